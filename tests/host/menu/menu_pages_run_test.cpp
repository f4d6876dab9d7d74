// The menu's pages in the program: the test game in a window on a virtual
// X display (SDL's software renderer, its sound written to a file), keys
// sent by KX_MENU_KEYS from pass 30, one every sixth pass. Each page's
// window is kept as a picture and held to its golden hash; afterwards the
// settings file holds what the pages changed, the sound after Volume 0 is
// silent, and Reset game and a play-style change boot the machine again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/golden_picture.h"
#include "tests/host/program/program_fixture.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

namespace fs = std::filesystem;

namespace {

using window_picture = kx_test::decoded_png;

// FNV-1a over the window's RGB bytes above its bottom band, where the
// menu's version text carries the build's date.
uint64_t page_hash(const window_picture& window) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const size_t end = static_cast<size_t>(window.width) * (window.height - 24) * 3;
  for (size_t i = 0; i < end && i < window.rgb.size(); ++i)
    hash = (hash ^ window.rgb[i]) * 0x100000001b3ull;
  return hash;
}

uint32_t nvram_word(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

std::string joined_keys(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) text += (text.empty() ? "" : ",") + key;
  return text;
}

// A settings file's value by key; empty when it has none.
std::string setting(const std::string& text, const std::string& key) {
  const std::string start = key + " = ";
  size_t at = text.rfind("\n" + start);
  if (at == std::string::npos) {
    if (text.compare(0, start.size(), start) != 0) return {};
    at = 0;
  } else {
    at += 1;
  }
  const size_t from = at + start.size();
  return text.substr(from, text.find('\n', from) - from);
}

class menu_pages_run : public program_fixture {
 protected:
  menu_pages_run() : program_fixture(KX_START_TEST_PROGRAM) {}

  void SetUp() override {
    program_fixture::SetUp();
    copy_build_assets();
  }

  // Runs with `keys`, ending `passes_after` passes after the last one, and
  // keeps the window at the end as `menu_page_<name>.png` in the working
  // folder; with `shot_key`, also the window three passes after that key
  // as `menu_page_<shot_name>.png`. `command` runs on the display in place
  // of the program alone ("$0" names it).
  struct run_pictures {
    window_picture shot;
    window_picture end;
  };
  run_pictures run_keys(const std::vector<std::string>& keys, const std::string& name,
                        int passes_after = 3, int shot_key = -1, const std::string& shot_name = "",
                        const std::string& command = "") {
    const int quit = 30 + 6 * (static_cast<int>(keys.size()) - 1) + passes_after + 1;
    std::map<std::string, std::string> env = {{"KX_MENU_KEYS", joined_keys(keys)},
                                              {"KX_QUIT_AFTER", std::to_string(quit)},
                                              {"KX_3D", "cpu"},
                                              {"KX_STEP_HZ", "100"}};
    if (shot_key >= 0) env["KX_SHOT_AT"] = std::to_string(30 + 6 * shot_key + 3);
    for (const auto& [name, value] : extra_env) env[name] = value;
    const program_result result = run_on_display(env, "1280x720x24", command);
    EXPECT_EQ(result.exit_code, 0) << log();
    run_pictures pictures;
    const auto keep = [&](const std::string& file, const std::string& as) {
      const std::string path = data + "/build/" + file;
      fs::copy_file(path, "menu_page_" + as + ".png", fs::copy_options::overwrite_existing);
      return kx_test::read_png(path);
    };
    pictures.end = keep("host_window.png", name);
    if (shot_key >= 0) pictures.shot = keep("host_window_at.png", shot_name);
    return pictures;
  }

  std::map<std::string, std::string> extra_env;

  // A run of the cabinet session runner, where a plain start plays, with
  // `keys` at the passes KX_EVENTS_AT names from pass 30, one every sixth,
  // and `command` on the display. Stepped at 100 passes a second, 17 frames
  // run before the first key opens the menu, which holds the session until
  // its last key closes it; the run ends 40 frames after.
  program_result run_session_keys(const std::vector<std::string>& keys,
                                  const std::string& command) {
    std::string events;
    for (size_t k = 0; k < keys.size(); ++k)
      events += (k ? "," : "") + std::to_string(30 + 6 * k) + ":" + keys[k];
    const int quit = 17 + 40;
    return run_on_display({{"KX_EVENTS_AT", events},
                           {"KX_QUIT_AFTER", std::to_string(quit)},
                           {"KX_3D", "cpu"},
                           {"KX_STEP_HZ", "100"}},
                          "1280x720x24", command);
  }

  void expect_page(const window_picture& window, uint64_t golden, const std::string& name) {
    ASSERT_EQ(window.width, 640) << name;
    ASSERT_EQ(window.height, 480) << name;
    EXPECT_EQ(page_hash(window), golden)
        << name << ": the window is "
        << kx_test::keep_got_picture("menu_page_" + name + ".png", name);
  }
};

// The keys to each page from the running game: the root page reads
// Resume, Display, Sound, Game, Controls, Quit.
const std::vector<std::string> to_display = {"esc", "down", "enter"};

std::vector<std::string> then(std::vector<std::string> keys, const std::vector<std::string>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

TEST_F(menu_pages_run, the_display_pages_change_the_settings_the_file_keeps) {
  // Picture: Frame rate stepped (30 to 60); Quality: Render scale stepped
  // (2 to 3); Screen filter and colours: Scanlines and the first profile;
  // then Back to the root page.
  const std::vector<std::string> picture = then(to_display, {"enter", "down", "right"});
  const std::vector<std::string> quality = then(picture, {"esc", "down", "enter", "right"});
  const std::vector<std::string> back =
      then(quality, {"esc", "down", "enter", "right", "down", "right", "esc", "down", "enter"});
  // Three runs, each showing two pages: one three passes after a key, the
  // other at the end.
  struct pages_case {
    std::vector<std::string> keys;
    int shot_key;
    const char* shot_name;
    uint64_t shot_golden;
    const char* end_name;
    uint64_t end_golden;
  };
  const pages_case runs[] = {
      {to_display, 0, "root", 12699971609983296156ull, "display", 10674516173274313769ull},
      {quality, 5, "picture", 18434608441355284467ull, "quality", 14235146040523255119ull},
      {back, 15, "screen", 7047728875981325074ull, "back_to_root", 14573806027554289035ull},
  };
  for (const pages_case& run : runs) {
    SCOPED_TRACE(run.end_name);
    put_file(data + "/settings.ini", "fps = 30\n");
    const run_pictures pictures = run_keys(run.keys, run.end_name, 3, run.shot_key, run.shot_name);
    expect_page(pictures.shot, run.shot_golden, run.shot_name);
    expect_page(pictures.end, run.end_golden, run.end_name);
  }
  // The last run quit with every change made.
  const std::string settings = file_text(data + "/settings.ini");
  EXPECT_EQ(setting(settings, "fps"), "60") << settings;
  EXPECT_EQ(setting(settings, "scale"), "3") << settings;
  EXPECT_EQ(setting(settings, "screen_filter"), "1") << settings;
  EXPECT_EQ(setting(settings, "crt_colours"), "1") << settings;
  EXPECT_NE(log().find("render state (the player's frame rate)"), std::string::npos) << log();
}

// Volume stepped to 0 in ten steps, the menu closed and the game run on:
// what was played before is the game's ramp at full level, and nothing is
// heard of the sound made afterwards.
TEST_F(menu_pages_run, volume_0_silences_the_sound_from_then_on) {
  std::vector<std::string> keys = {"esc", "down", "down", "enter"};
  for (int step = 0; step < 10; ++step) keys.push_back("left");
  keys.push_back("esc");
  keys.push_back("esc");
  const run_pictures pictures = run_keys(keys, "sound_closed", 90, 13, "sound");
  expect_page(pictures.shot, 12041474522639788778ull, "sound");
  EXPECT_EQ(setting(file_text(data + "/settings.ini"), "volume"), "0");
  const std::vector<uint8_t> played = file_bytes(root.file("sound.raw"));
  const uint32_t made = nvram_word(file_bytes(data + "/nvram.sav"), 8);
  uint64_t heard = 0;
  for (size_t frame = 0; frame + 1 < played.size() / 4; ++frame) {
    const auto sample = [&](int channel) {
      return static_cast<int16_t>(played[frame * 4 + channel * 2] |
                                  played[frame * 4 + channel * 2 + 1] << 8);
    };
    // Silence wherever nothing was queued, or nothing heard; the ramp's own
    // zero counts.
    if (sample(0) == 0 && sample(1) == 0 && start_test_game::ramp_value(heard) != 0) continue;
    // Every sample heard is the ramp's own, unscaled.
    ASSERT_EQ(sample(0), start_test_game::ramp_value(heard)) << "sample frame " << frame;
    ASSERT_EQ(sample(1), sample(0));
    heard += 1;
  }
  // The 30 passes before the menu played; the 90 after it made sound that
  // was not heard.
  EXPECT_GT(heard, 10u * 834u) << heard << " heard of " << made;
  EXPECT_GT(made, heard + 40u * 834u) << heard << " heard of " << made;
}

// Reset game from the Game page boots the machine a second time.
TEST_F(menu_pages_run, reset_game_on_the_game_page_boots_the_machine_again) {
  const std::vector<std::string> game = {"esc", "down", "down", "down", "enter", "enter"};
  const run_pictures pictures = run_keys(game, "game_reset", 30, 4, "game");
  expect_page(pictures.shot, 17380894812653445029ull, "game");
  const std::vector<uint8_t> nvram = file_bytes(data + "/nvram.sav");
  EXPECT_EQ(nvram_word(nvram, 16), 2u) << "boots";
}

// A game with the PC and Arcade play styles, started in Arcade: Play style
// on its Game page turns it to PC and resets the machine once, which in PC
// play boots it fast (the test game counts those boots).
TEST_F(menu_pages_run, the_play_style_change_resets_the_machine_once) {
  put_file(data + "/settings.ini", "arcade_mode = 1\n");
  extra_env["KX_TEST_PLAY_STYLE"] = "1";
  const std::vector<std::string> game = {"esc", "down", "down", "down", "enter", "enter"};
  const run_pictures pictures = run_keys(game, "play_style_changed", 30, 4, "game_play_style");
  expect_page(pictures.shot, 5860352242950104760ull, "game_play_style");
  EXPECT_EQ(setting(file_text(data + "/settings.ini"), "arcade_mode"), "0");
  EXPECT_EQ(nvram_word(file_bytes(data + "/nvram.sav"), 16), 1u) << "boots";
}

// Controls, Player 1, Keyboard: Cycle camera captures X, Delete clears
// Steer Left, and Esc goes back to the game. X is held on the display from
// the start; only once it is bound does it press the camera's bit.
TEST_F(menu_pages_run, a_key_bound_on_the_keyboard_page_presses_its_input) {
  const std::vector<std::string> keyboard = {"esc",   "down",  "down", "down", "down",
                                             "enter", "enter", "down", "enter"};
  const std::vector<std::string> capture = then(keyboard, {"down", "down", "down", "enter"});
  const run_pictures prompt = run_keys(capture, "capture_prompt", 3, 6, "controls_player");
  expect_page(prompt.shot, 9124673219355538536ull, "controls_player");
  expect_page(prompt.end, 17987687589164019599ull, "capture_prompt");
  EXPECT_EQ(nvram_word(file_bytes(data + "/nvram.sav"), 12) & 0xff0000u, 0u) << "nothing held";

  const char* source = std::getenv("KX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string press = std::string(source) + "/tests/host/program/press_key.py";
  const std::vector<std::string> bound =
      then(capture, {"x", "up", "up", "up", "delete", "esc", "esc", "esc", "esc"});
  const run_pictures pictures =
      run_keys(bound, "controls_closed", 60, 17, "controls_keyboard",
               "\"$0\" & program=$!; python3 '" + press +
                   "' x & presser=$!; wait $program; status=$?; kill $presser; exit $status");
  expect_page(pictures.shot, 7462151119618963170ull, "controls_keyboard");
  const std::string settings = file_text(data + "/settings.ini");
  EXPECT_EQ(setting(settings, "p1_key_camera"), "X") << settings;
  EXPECT_EQ(setting(settings, "p1_key_left"), "none") << settings;
  EXPECT_EQ(nvram_word(file_bytes(data + "/nvram.sav"), 12),
            uint32_t{start_test_game::camera_button} << 16)
      << log();
}

// The session's Controls row opens the players' pages, Cycle camera
// captures X, and once the menu is closed the held X presses the camera's
// bit; the player's settings file keeps the binding.
TEST_F(menu_pages_run, the_sessions_controls_pages_bind_a_key_that_presses_its_input) {
  single_cabinet = false;
  const char* source = std::getenv("KX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string press = std::string(source) + "/tests/host/program/press_key.py";
  // The root page reads Resume, Display, Sound, Controls, Game and so on.
  const program_result result = run_session_keys(
      {"esc", "down", "down", "down", "enter", "enter", "down", "enter", "down", "down", "down",
       "enter", "x", "esc", "esc", "esc", "esc"},
      "\"$0\" & program=$!; python3 '" + press +
          "' x & presser=$!; wait $program; status=$?; kill $presser; exit $status");
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  EXPECT_EQ(setting(file_text(data + "/settings.ini"), "p1_key_camera"), "X")
      << file_text(data + "/settings.ini");
  EXPECT_EQ(nvram_word(file_bytes(data + "/nvram.sav"), 12),
            uint32_t{start_test_game::camera_button} << 16)
      << log();
}

// The session's Display row opens the cabinets' Display page: its Quality
// page's Render scale steps from 2 to 3, and the player's settings file
// keeps it.
TEST_F(menu_pages_run, the_sessions_display_page_steps_the_render_scale_the_file_keeps) {
  single_cabinet = false;
  put_file(data + "/settings.ini", "scale = 2\n");
  const program_result result =
      run_session_keys({"esc", "down", "enter", "down", "enter", "right", "esc", "esc", "esc"}, "");
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  EXPECT_EQ(setting(file_text(data + "/settings.ini"), "scale"), "3")
      << file_text(data + "/settings.ini");
}

// The session's Sound page sets the volume every cabinet keeps, and Reset
// game on its Game page restarts the cabinets when the menu closes (no F3
// is pressed, so the reset the log tells of is the page's).
TEST_F(menu_pages_run, the_sessions_sound_and_game_pages_set_the_volume_and_restart) {
  single_cabinet = false;
  const program_result result = run_session_keys(
      {"esc", "down", "down", "enter", "left", "esc", "down", "down", "enter", "enter"}, "");
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  EXPECT_EQ(setting(file_text(data + "/settings.ini"), "volume"), "90");
  EXPECT_NE(log().find("two cabinets: reset complete, 1 cabinet(s) running"), std::string::npos)
      << log();
}

}  // namespace
