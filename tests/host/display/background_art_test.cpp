// Background art from the two folders and the window icon: which file of a
// name is taken, which folder wins, what is logged, and pictures whose
// stated size is too large.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "tests/host/pictures/picture_files.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "host/display/background_art.h"
#include "host/display/window_icon.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/machine/synthetic_game.h"

namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, because an ofstream does not. The stream is a
// temporary that closes at the end of its statement, so the file is complete before a loader opens
// it.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The last argument of encoded picks the format, false for PNG and true for JPEG. Tests that offer
// two pictures give them different sizes, so the size alone tells which one was taken.
std::vector<uint8_t> png(int width, int height, uint32_t colour = 0x3060c0) {
  return picture_files::encoded(width, height, colour, false);
}
std::vector<uint8_t> jpeg(int width, int height) {
  return picture_files::encoded(width, height, 0x3060c0, true);
}

// The synthetic game with its clouded sky, one sky-art name.
struct art_fixture {
  art_fixture() {
    board = std::make_unique<karvex>(synthetic_game::make_sky_picture_regions());
    board->create_sound_board();
    board->reset();
  }
  // The board's picture of the sky art (0 x 0 while it draws its own).
  std::pair<int, int> taken() {
    // Finding the name is not enough: art with from_tiles set is still the board's own drawing,
    // and only art that came from a file counts.
    for (const sky::sky_art& art : board->sky().sky_arts)
      if (art.name == synthetic_game::sky_name && !art.from_tiles) return {art.width, art.height};
    return {0, 0};
  }
  // The extension is passed with its dot.
  std::string stage(const std::string& folder, const char* extension) const {
    return folder + "/stage_" + std::string(synthetic_game::sky_name) + extension;
  }
  // Declared before folder, whose initialiser calls it; members are set up in declaration order.
  temp_folder root;
  std::string folder = root.file("backgrounds");
  std::unique_ptr<karvex> board;
  // Filled only while a log_scope over its record is alive, so each test wraps just the call it
  // studies.
  log_capture log;
};

TEST(background_art, the_first_file_of_a_name_that_decodes_is_taken) {
  struct file {
    const char* extension;
    std::vector<uint8_t> bytes;
  };
  struct art_case {
    const char* name;
    std::vector<file> files;
    std::pair<int, int> taken;
    const char* line;  // the extension logged as taken, none when null
  };
  // Four bytes that are neither a PNG nor a JPEG, so decoding them fails.
  const std::vector<uint8_t> nothing = {'n', 'o', 'p', 'e'};
  // Within a folder .png is tried before .jpg and .jpeg last, and a file that doesn't decode or
  // states too large a size passes the turn on. A picture that decodes ends the search even if the
  // board then refuses it: at 16385 x 1 the PNG decodes, so the good JPEG stays unused and the
  // count is 0.
  const std::vector<art_case> cases = {
      {"a PNG", {{".png", png(40, 20)}}, {40, 20}, ".png"},
      {"an undecodable PNG beside a good JPEG: the JPEG",
       {{".png", nothing}, {".jpg", jpeg(32, 16)}},
       {32, 16},
       ".jpg"},
      {"the PNG before the JPEG",
       {{".png", png(40, 20)}, {".jpg", jpeg(32, 16)}},
       {40, 20},
       ".png"},
      {"a .jpeg last", {{".jpg", nothing}, {".jpeg", jpeg(24, 8)}}, {24, 8}, ".jpeg"},
      {"a PNG the board refuses (wider than it takes): its JPEG not tried",
       {{".png", png(16385, 1)}, {".jpg", jpeg(32, 16)}},
       {0, 0},
       nullptr},
      {"a header stating 40000 x 2 pixels: left out, the JPEG taken",
       {{".png", picture_files::png_header(40000, 2)}, {".jpg", jpeg(32, 16)}},
       {32, 16},
       ".jpg"},
      {"nothing that decodes", {{".png", nothing}, {".jpg", nothing}}, {0, 0}, nullptr},
  };
  for (const art_case& c : cases) {
    SCOPED_TRACE(c.name);
    art_fixture f;
    for (const file& each : c.files) write_bytes(f.stage(f.folder, each.extension), each.bytes);
    {
      log_scope scope(f.log.record());
      // The result counts the pictures taken, and with a single art name it can only be 0 or 1.
      EXPECT_EQ(load_background_art(*f.board, f.folder), c.line ? 1 : 0);
    }
    EXPECT_EQ(f.taken(), c.taken);
    const std::string text = f.log.text();
    if (c.line) {
      const std::string line = "background: " + f.stage(f.folder, c.line) + " (" +
                               std::to_string(c.taken.first) + "x" +
                               std::to_string(c.taken.second) + ")\n";
      EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    // Our one line a name; the board speaks of a picture it refuses itself.
    EXPECT_EQ(text.find(")\n") == std::string::npos, c.line == nullptr) << text;
  }
}

TEST(background_art, a_too_large_header_is_logged_and_left_out) {
  art_fixture f;
  const std::string path = f.stage(f.folder, ".png");
  // Only a header is needed, because the stated size is judged before the pixels. A width of 9000
  // is below the 16385 that gets as far as the board in the table above, so width alone is not
  // what rules this one out; it states 81 million pixels.
  write_bytes(path, picture_files::png_header(9000, 9000));
  {
    log_scope scope(f.log.record());
    EXPECT_EQ(load_background_art(*f.board, f.folder), 0);
  }
  // The whole log is compared, so a second line about the same file would fail the test.
  EXPECT_EQ(f.log.text(), "background: " + path + " is 9000x9000, too large: left out\n");
  EXPECT_EQ(f.taken(), std::make_pair(0, 0));
}

TEST(background_art, the_data_folders_picture_wins_and_both_are_logged) {
  art_fixture f;
  const std::string assets = f.root.file("assets");
  const std::string data = f.root.file("data");
  // Shipped art lies under the game's id, while the data folder's backgrounds have no id in their
  // path.
  const std::string shipped = f.stage(assets + "/games/kxtest/backgrounds", ".png");
  const std::string own = f.stage(data + "/backgrounds", ".jpg");
  write_bytes(shipped, png(40, 20));
  // A JPEG here beats a PNG in the assets, so the order of extensions counts only inside one
  // folder.
  write_bytes(own, jpeg(64, 32));
  {
    log_scope scope(f.log.record());
    load_all_background_art(*f.board, assets, data, "kxtest");
  }
  EXPECT_EQ(f.taken(), std::make_pair(64, 32));
  // The assets picture is loaded first and the data one then replaces it. Loading them the other
  // way round would change the winner.
  EXPECT_EQ(f.log.text(), "background: " + shipped + " (40x20)\nbackground: " + own + " (64x32)\n");
}

// The icon on a window of SDL's dummy video driver.
struct icon_fixture {
  icon_fixture() {
    // SDL reads the hint when the video subsystem starts, so it has to be set first. The dummy
    // driver needs no display.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ready = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // After a failed start the window stays null, which the tests assert on before they use it.
    if (ready) window = SDL_CreateWindow("icon", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  }
  // Undoes only what succeeded, with the window going before the subsystem it depends on.
  ~icon_fixture() {
    if (window) SDL_DestroyWindow(window);
    if (ready) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool set(std::string& text) {
    bool done = false;
    {
      // The inner block ends the capture before the text is read.
      log_scope scope(log.record());
      // The program's folder is passed with a trailing slash, the form SDL_GetBasePath returns,
      // and the assets folder without one.
      done = set_window_icon(window, base + "/", assets, "kxtest");
    }
    text = log.text();
    return done;
  }
  temp_folder root;
  std::string base = root.file("app");
  std::string assets = root.file("app/assets");
  std::string shipped = assets + "/games/kxtest/icon/icon.png";
  bool ready = false;
  SDL_Window* window = nullptr;
  log_capture log;
};

TEST(window_icon, the_icon_beside_the_program_wins_over_the_assets_one) {
  icon_fixture f;
  ASSERT_NE(f.window, nullptr) << SDL_GetError();
  write_bytes(f.base + "/icon.png", png(32, 32));
  // The assets' icon would be refused: it is not the one taken.
  write_bytes(f.shipped, picture_files::png_header(10000, 10000));
  std::string text;
  EXPECT_TRUE(f.set(text));
  // An empty log shows that the oversized assets icon was not even tried, since its header would
  // have brought a line.
  EXPECT_EQ(text, "");
}

TEST(window_icon, the_assets_icon_else_a_line_for_what_went_wrong) {
  struct icon_case {
    const char* name;
    std::vector<uint8_t> shipped;  // empty: no file
    bool set;
    std::string line;  // with the assets' path
  };
  // Each failure case expects one line that names the assets path, even when the program's folder
  // has no icon either.
  const icon_case cases[] = {
      {"the assets' icon", png(16, 16), true, ""},
      {"no icon anywhere", {}, false, "window icon: couldn't load %s: can't fopen\n"},
      {"an icon stating 10000 x 10000 pixels", picture_files::png_header(10000, 10000), false,
       "window icon: invalid image dimensions in %s\n"},
  };
  for (const icon_case& c : cases) {
    SCOPED_TRACE(c.name);
    icon_fixture f;
    ASSERT_NE(f.window, nullptr) << SDL_GetError();
    if (!c.shipped.empty()) write_bytes(f.shipped, c.shipped);
    std::string text;
    EXPECT_EQ(f.set(text), c.set);
    std::string line = c.line;
    // The path is known only once the fixture has made its folder, so it is put in here. The
    // success case has no placeholder and its expected text stays empty.
    if (const size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, f.shipped);
    EXPECT_EQ(text, line);
  }
}

}  // namespace
