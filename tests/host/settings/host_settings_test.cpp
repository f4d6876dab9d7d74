/*
 * Checks that a settings text becomes a host_settings record and the record becomes text again,
 * with bad values corrected, refused or left out on the way. Most tests put a text in a temporary
 * folder, read it into a fresh record, then compare the fields, the messages on stderr and the
 * text written back. A small game host stands in for a real game, so that the game's own key
 * travels through the same file. Other tests cover paths that cannot be read or written, where the
 * old content has to survive, and the line parser's length limits.
 */
#include "host/settings/host_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/settings/build_info.h"
#include "host/settings/settings_lines.h"
#include "support/temp_folder.h"

namespace {

// A game that keeps one key of its own in the settings file.
class course_host : public game_host {
 public:
  const ::romset& romset() const override { return set; }
  const ::control_layout& control_layout() override { return no_inputs; }
  const ::romset set{.id = "course", .title = "Course"};
  const ::control_layout no_inputs{};
  void read_settings(const std::map<std::string, std::string>& settings) override {
    auto found = settings.find("course");
    // Without the key the old value stays, so a fresh host writes course = 1.
    if (found != settings.end()) course = std::atoi(found->second.c_str());
  }
  void write_settings(FILE* file) const override { std::fprintf(file, "course = %d\n", course); }
  int course = 1;
};

// The players' lines of a layout without inputs: the pad choice and the analog sources.
std::string unbound_player_lines() {
  // Eighteen lines in all: for each of the two prefixes one pad line and analog_0 to analog_7.
  // They end the written file, so the byte-for-byte comparison needs them in this order.
  std::string lines;
  for (const char* prefix : {"p1_", "p2_"}) {
    lines += std::string(prefix) + "pad = auto\n";
    for (int n = 0; n < 8; ++n) lines += prefix + ("analog_" + std::to_string(n)) + " = none\n";
  }
  return lines;
}

// Reads a settings text over a fresh record, and gives what was printed.
std::string read_text(host_settings& settings, const std::string& text, game_host* host = nullptr) {
  temp_folder folder;
  put_file(folder.file("settings.ini"), text);
  // Googletest allows one stderr capture at a time, so this helper must not be called while a test
  // has its own capture open.
  testing::internal::CaptureStderr();
  settings.read(folder.file("settings.ini").c_str(), host);
  return testing::internal::GetCapturedStderr();
}

TEST(host_settings, edge_values_read_and_written_back_byte_for_byte) {
  // Each line is an edge case. Numbers out of range go to the nearest limit (scale 9 to 6,
  // brightness 20 to 50, gamma 300 to 200, renderer_3d -4 to 0), and a number too big for an int
  // ends at the upper limit, 5. Keys are case-sensitive, or "Scale = 1" would undo the 6. Of two
  // volume lines the later wins. The folder loses its leading blanks and the carriage return but
  // keeps its trailing blanks.
  const std::string file =
      "# Game settings (the in-game menu writes these)\n"
      "scale = 9\n"
      "  picture_shape=5\n"
      "Scale = 1\n"
      "fullscreen = 1\n"
      "volume = 40\n"
      "volume = 70\n"
      "brightness = 20\n"
      "gamma = 300\n"
      "antialiasing = abc\n"
      "crt_colours = 99999999999999999999\n"
      "renderer_3d = -4\n"
      "fps = 90\n"
      "lan_name = Car\n"
      "auto_3d = gpu fast\n"
      "roms_folder =   /games/roms with blanks  \r\n"
      "course = 3\n"
      "unknown_key = dropped\n";
  host_settings settings;
  course_host host;
  std::string told = read_text(settings, file, &host);
  // The auto_3d finding has no auto_3d_build line beside it, so it counts as another build's and
  // is dropped. Clamped numbers and unknown keys are not reported.
  EXPECT_EQ(told,
            "Invalid fps '90'; expected 30, 60 or 120 (keeping 120)\n"
            "settings: Auto's findings (gpu fast) by an older build forgotten: this build looks "
            "again\n"
            "settings: invalid LAN name; a new name will be generated\n");
  EXPECT_EQ(host.course, 3);

  temp_folder folder;
  // Neither nested nor data exists yet, so the write has to create both folders.
  std::string path = folder.file("nested/data/settings.ini");
  ASSERT_TRUE(settings.write(path, host));
  // The order is the writer's own, not that of the file read: the game's line comes after
  // live_monitor and before crt_colours.
  EXPECT_EQ(file_text(path),
            "# Game settings (the in-game menu writes these)\n"
            "scale = 6\n"
            "picture_shape = 5\n"
            "fullscreen = 1\n"
            "frame_timings = 0\n"
            "volume = 70\n"
            "arcade_mode = 0\n"
            "background_filter = 0\n"
            "music_volume = 100\n"
            "effects_volume = 100\n"
            "antialiasing = 0\n"
            "show_fps = 0\n"
            "screen_filter = 0\n"
            "renderer_3d = 0\n"
            "fps = 120\n"
            "live_monitor = 0\n"
            "course = 3\n"
            "crt_colours = 5\n"
            "brightness = 50\n"
            "gamma = 200\n"
            "roms_folder = /games/roms with blanks  \n" +
                unbound_player_lines());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // What was written reads back to the same record and the same bytes.
  host_settings again;
  course_host host_again;
  // No message this time, since the refused values were replaced or left out when written.
  EXPECT_EQ(read_text(again, file_text(path), &host_again), "");
  ASSERT_TRUE(again.write(folder.file("second.ini"), host_again));
  EXPECT_EQ(file_text(folder.file("second.ini")), file_text(path));
}

TEST(host_settings, optional_lines_and_the_build_that_found_auto_3d) {
  host_settings settings;
  course_host host;
  settings.graphics = 1;
  settings.auto_3d = "gpu 1.5 ms";
  settings.lan_name = "CAR-2";
  temp_folder folder;
  ASSERT_TRUE(settings.write(folder.file("settings.ini"), host));
  std::string text = file_text(folder.file("settings.ini"));
  EXPECT_NE(text.find("live_monitor = 0\ngraphics = 1\ncourse = 1\n"), std::string::npos) << text;
  // The build is stored next to the finding. It matches when this same program reads the text
  // again, so the finding is kept below.
  EXPECT_NE(text.find("gamma = 100\nauto_3d = gpu 1.5 ms\nauto_3d_build = " + build_string() +
                      "\nlan_name = CAR-2\n"),
            std::string::npos)
      << text;

  host_settings again;
  EXPECT_EQ(read_text(again, text), "");
  EXPECT_EQ(again.graphics, 1);
  EXPECT_EQ(again.auto_3d, "gpu 1.5 ms");
  EXPECT_EQ(again.lan_name, "CAR-2");

  // A fresh record writes none of the optional lines.
  host_settings plain;
  std::string plain_text = plain.text(host);
  // The search covers the whole text, so auto_3d also rules out an auto_3d_build line.
  for (const char* key : {"graphics", "auto_3d", "roms_folder", "lan_name"}) {
    EXPECT_EQ(plain_text.find(key), std::string::npos) << key;
  }
}

// A settings.ini that is there but cannot be read (here a folder) leaves the
// record as it was, and no write replaces it; a missing one is no error.
TEST(host_settings, a_file_it_cannot_read_is_kept_and_never_written_over) {
  temp_folder folder;
  course_host host;
  host_settings missing;
  EXPECT_TRUE(missing.read(folder.file("settings.ini").c_str(), &host).empty());
  EXPECT_FALSE(missing.keep_file);

  std::filesystem::create_directories(folder.file("settings.ini/inside"));
  host_settings settings;
  // Differs from the default of 2, so a read that reset the record would show.
  settings.scale = 4;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(settings.read(folder.file("settings.ini").c_str(), &host).empty());
  // Read twice on purpose: the message below must appear only once.
  EXPECT_TRUE(settings.read(folder.file("settings.ini").c_str(), &host).empty());
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told,
            "settings: couldn't read " + folder.file("settings.ini") +
                " (Is a directory): playing with the defaults and leaving the file as it is\n");
  EXPECT_TRUE(settings.keep_file);
  EXPECT_EQ(settings.scale, 4);
  EXPECT_FALSE(settings.write(folder.file("settings.ini"), host));
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("settings.ini/inside")));
}

TEST(host_settings, values_taken_and_refused) {
  struct case_ {
    const char* line;
    // What the record holds after the line; 2 and 120 are the defaults, so they mean the line
    // changed nothing.
    int scale, fps;
    const char* lan_name;
    bool told;
  };
  // Scale takes leading digits ("3x" gives 3) and text without any ends at the lower limit 1, but
  // an empty value leaves the default. The frame rate must match exactly: "60 " keeps its trailing
  // blank and "060" its zero, so both are refused with a message. LAN names with lower-case
  // letters, a trailing blank or eleven characters are refused too.
  const case_ cases[] = {
      {"scale=0", 1, 120, "", false},
      {"\t scale \t=\t 4", 4, 120, "", false},
      {"scale = abc", 1, 120, "", false},
      {"scale = 3x", 3, 120, "", false},
      {"scale =", 2, 120, "", false},
      {"scale =    ", 2, 120, "", false},
      {"# scale = 5", 2, 120, "", false},
      {"scale : 5", 2, 120, "", false},
      {"fps = 60", 2, 60, "", false},
      {"fps = 30", 2, 30, "", false},
      {"fps = 60 ", 2, 120, "", true},
      {"fps = 060", 2, 120, "", true},
      {"lan_name = CAR-2", 2, 120, "CAR-2", false},
      {"lan_name = A.B 9", 2, 120, "A.B 9", false},
      {"lan_name = CAR ", 2, 120, "", true},
      {"lan_name = ABCDEFGHIJK", 2, 120, "", true},
      {"lan_name = Car", 2, 120, "", true},
  };
  for (const case_& c : cases) {
    host_settings settings;
    std::string told = read_text(settings, std::string(c.line) + "\n");
    EXPECT_EQ(settings.scale, c.scale) << c.line;
    EXPECT_EQ(settings.fps, c.fps) << c.line;
    EXPECT_EQ(settings.lan_name, c.lan_name) << c.line;
    EXPECT_EQ(!told.empty(), c.told) << c.line << ": " << told;
  }
}

TEST(host_settings, a_missing_file_changes_nothing) {
  host_settings settings;
  settings.scale = 5;
  EXPECT_TRUE(settings.read("/nonexistent/kx/settings.ini", nullptr).empty());
  EXPECT_EQ(settings.scale, 5);
}

TEST(settings_lines, a_long_line_is_ignored_whole) {
  // Read in pieces, the tail of this comment would count as a line of its own.
  std::string comment = "# " + std::string(1097, 'x') + "scale = 5";
  std::string long_value = "roms_folder = " + std::string(1030, 'r');
  // The last line has no line break and must still count.
  std::istringstream in(comment + "\nvolume = 7\n" + long_value + "\n" + "gamma = 60");
  auto settings = read_settings_lines(in);
  // Comparing the whole map also shows that the overlong folder is dropped, not cut to fit.
  EXPECT_EQ(settings, (std::map<std::string, std::string>{{"volume", "7"}, {"gamma", "60"}}));

  // The longest value taken is 1023 bytes; the longest key 63.
  EXPECT_TRUE(parse_settings_line("k = " + std::string(1023, 'v')));
  EXPECT_FALSE(parse_settings_line("k = " + std::string(1024, 'v')));
  EXPECT_TRUE(parse_settings_line(std::string(63, 'k') + "=1"));
  EXPECT_FALSE(parse_settings_line(std::string(64, 'k') + "=1"));
  // The length is given because a plain literal would end at the zero byte; a line holding one is
  // refused.
  EXPECT_FALSE(parse_settings_line(std::string("scale = \0 5", 11)));
}

TEST(host_settings, a_text_value_with_a_line_break_is_not_written) {
  host_settings settings;
  course_host host;
  // Written as it is, this value would read back as two lines, the second setting the scale.
  settings.roms_folder = "/roms\nscale = 6";
  // A lone carriage return counts as a line break too.
  settings.lan_name = "AB\rC";
  settings.auto_3d = "cpu\n";
  testing::internal::CaptureStderr();
  std::string text = settings.text(host);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "settings: auto_3d holds a line break and is not written\n"
            "settings: roms_folder holds a line break and is not written\n"
            "settings: lan_name holds a line break and is not written\n");
  EXPECT_EQ(text.find("roms_folder"), std::string::npos);
  // A fresh record has scale 2, so this text could only come from the folder's value.
  EXPECT_EQ(text.find("scale = 6"), std::string::npos);
  EXPECT_EQ(text.find("lan_name"), std::string::npos);
  EXPECT_EQ(text.find("auto_3d"), std::string::npos);
}

TEST(host_settings, a_failed_write_keeps_the_old_file_and_is_told_once) {
  temp_folder folder;
  course_host host;
  host_settings settings;
  // A file where the folder should be: the temporary file cannot be opened.
  put_file(folder.file("data"), "not a folder");
  std::string blocked = folder.file("data/settings.ini");
  // A folder where the file should be: everything but the final move works.
  std::filesystem::create_directory(folder.file("settings.ini"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(settings.write(blocked, host));
  EXPECT_FALSE(settings.write(folder.file("settings.ini"), host));
  // Both writes fail, but only the first is reported: the record tells of a failed save once.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "couldn't save the settings to " + blocked + ": Not a directory\n");
  EXPECT_EQ(file_text(folder.file("data")), "not a folder");
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("settings.ini")));
  // The temporary file was written before the move failed, so the write has to remove it again.
  EXPECT_FALSE(std::filesystem::exists(folder.file("settings.ini.tmp")));
}

}  // namespace
