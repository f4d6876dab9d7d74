// The program run as a player starts it: refused command lines, a start
// without ROM sets, and the import of a set picked in the file dialog (a
// stand-in zenity on PATH answers it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

namespace fs = std::filesystem;

namespace {

// The program with the test game in it, laid out with its own assets folder.
class program_start : public ::testing::Test {
 protected:
  temp_folder root;
  std::string program;
  std::string data = root.file("data");
  std::string assets = root.file("app/assets");

  void SetUp() override { program = place_program(KX_START_TEST_PROGRAM, root.file("app")); }

  std::map<std::string, std::string> environment() const {
    return {{"KX_HIDDEN", "1"},
            {"KX_DATA", data},
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"HOME", root.file("home")},
            {"PATH", "/usr/bin:/bin"},
            // A run that gets through the start ends after two passes of its
            // loop, with the saves of a normal end.
            {"KX_QUIT_AFTER", "2"},
            {"KX_SAVE", "1"}};
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(data + "/log.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

struct refusal {
  std::vector<std::string> arguments;
  int exit_code;
  std::string message;
};

const char* const two_cabinet_message =
    "two-cabinet modes require a game supporting local multiplayer and PC play without "
    "--link-player/--link-port, input replay, or KX_SCRIPT; --fullscreen requires "
    "--local-multiplayer/--split-screen";

TEST_F(program_start, refuses_bad_command_lines_before_making_anything) {
  const refusal table[] = {
      {{"--scale"}, 2, "unknown option --scale"},
      {{"--roms"}, 2, "unknown option --roms"},
      {{"--aspect"}, 2, "unknown option --aspect"},
      {{"--link-player"}, 2, "unknown option --link-player"},
      {{"--replay-inputs"}, 2, "unknown option --replay-inputs"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--Interp"}, 2, "unknown option --Interp"},
      {{"--link-player", "3"}, 2, "--link-player needs 1 or 2"},
      {{"--link-player", "1x"}, 2, "--link-player needs 1 or 2"},
      {{"--link-port", "1023"}, 2, "--link-port needs a port from 1024 to 65535"},
      {{"--link-port", "65536"}, 2, "--link-port needs a port from 1024 to 65535"},
      {{"--link-port", "2000"}, 2, "--link-port needs --link-player"},
      {{"--link-player", "1"},
       2,
       "--link-player is experimental QD-only, in PC play style, without input replay"},
      {{"--split-layout", "diagonal"}, 2, "--split-layout needs side-by-side or top-bottom"},
      {{"--split-layout"}, 2, "--split-layout needs side-by-side or top-bottom"},
      {{"--split-layout", "top-bottom"}, 2, "--split-layout needs --split-screen"},
      {{"--split-screen"}, 2, two_cabinet_message},
      {{"--local-multiplayer", "--arcade"}, 2, two_cabinet_message},
      {{"--recompiler-map", "-map.txt"}, 2, "--recompiler-map needs a file path"},
      {{"--recompiler-map"}, 2, "--recompiler-map needs a file path"},
      {{"--recompiler-map", "map.txt", "--interp"},
       2,
       "--recompiler-map requires single-cabinet native execution without --interp"},
      {{"--preview-credits"},
       2,
       "--preview-credits requires ZPH without input replay or recording options"},
      {{"--replay-inputs", "race.kxi"},
       2,
       "--replay-inputs supports ZPH and Ventrabe and cannot be combined with KX_SCRIPT"},
      {{"--record-inputs", "out.kxi"},
       2,
       "--record-inputs needs --replay-inputs: it records the replayed prefix plus the manual "
       "play after it"},
      {{"--replay-until", "0"}, 2, "--replay-until needs a frame number from 1 on"},
      {{"--replay-until", "12"}, 2, "--replay-until needs --replay-inputs"},
      {{"no-such-folder"}, 2, "no-such-folder: no such folder (options start with --)"},
      {{"-x"}, 2, "-x: no such folder (options start with --)"},
  };
  for (const refusal& row : table) {
    std::string line;
    for (const std::string& argument : row.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const program_result result = run_program(program, row.arguments, environment());
    EXPECT_EQ(result.exit_code, row.exit_code);
    EXPECT_EQ(result.error_output, row.message + "\n");
    EXPECT_FALSE(fs::exists(data));
  }
}

// The program itself carries the racing game: without its ROM set it says
// where it looked and ends with 1.
TEST_F(program_start, the_program_without_its_rom_set_ends_with_1) {
  const program_result result = run_program(KX_PROGRAM, {}, environment());
  EXPECT_EQ(result.exit_code, 1);
  const std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Quendrive PC v", 0), 0u) << lines[0];
  EXPECT_TRUE(has_line(lines, "no game found in " + data + "/roms (hidden: no picker)"));
}

TEST_F(program_start, without_a_rom_set_logs_where_it_looked_and_ends_with_1) {
  start_test_game::write_set(assets, root.file("elsewhere"));
  for (int run = 0; run < 2; ++run) {
    const program_result result = run_program(program, {}, environment());
    EXPECT_EQ(result.exit_code, 1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Start Test PC v", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" on Linux, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" logical processors, "), std::string::npos) << lines[0];
    EXPECT_TRUE(has_line(lines, "ROM folder: " + data + "/roms"));
    EXPECT_TRUE(has_line(lines, "no game found in " + data + "/roms (hidden: no picker)"));
  }
  // The first run's log was kept when the second opened its own.
  EXPECT_EQ(file_text(data + "/log.previous.txt").substr(0, 15), "Start Test PC v");
}

TEST_F(program_start, an_incomplete_set_is_explained_in_the_log) {
  start_test_game::write_set(assets, data + "/roms", start_test_game::zip_name, false);
  const program_result result = run_program(program, {}, environment());
  EXPECT_EQ(result.exit_code, 1);
  const std::vector<std::string> lines = log_lines();
  EXPECT_TRUE(has_line(lines, "Missing or damaged Karvex I/O BIOS kxs-io.ic3 (karvexio.zip)."));
  EXPECT_TRUE(has_line(lines, "no game found in " + data + "/roms (hidden: no picker)"));
}

TEST_F(program_start, a_folder_of_extracted_images_is_the_data_folder_and_gets_no_log) {
  const std::string development = root.file("extracted");
  fs::create_directories(development);
  for (const char* name : {"copro_tables", "polygons", "sndcpu", "pcm1", "pcm2"})
    put_file(development + "/" + name + ".bin", std::string(64, '\0'));
  const std::vector<uint8_t> image = start_test_game::main_program_image();
  put_file(development + "/maincpu.bin", std::string(image.begin(), image.end()));
  const program_result result = run_program(program, {development}, environment());
  EXPECT_EQ(result.exit_code, 0) << result.error_output;
  EXPECT_EQ(result.error_output.find("Start Test PC v"), std::string::npos);
  EXPECT_FALSE(fs::exists(development + "/log.txt"));
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(fs::file_size(development + "/nvram.sav"), 0x10000u);
  EXPECT_EQ(fs::file_size(development + "/eeprom.sav"), 128u);
}

TEST_F(program_start, a_video_start_that_fails_is_reported_and_writes_no_save) {
  start_test_game::write_set(assets, data + "/roms");
  std::map<std::string, std::string> env = environment();
  env["SDL_VIDEODRIVER"] = "no-such-driver";
  EXPECT_EQ(run_program(program, {}, env).exit_code, 1);
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  const std::string failure = lines[lines.size() - 2];
  EXPECT_EQ(failure.rfind("Couldn't start the video: ", 0), 0u) << failure;
  EXPECT_EQ(lines.back(), "(hidden: no dialog) " + failure);
  EXPECT_FALSE(fs::exists(data + "/nvram.sav"));
  EXPECT_FALSE(fs::exists(data + "/eeprom_93c46.sav"));
}

// A stand-in for zenity: it notes its arguments, answers the file dialog with
// the path it is given (or cancels it) and closes every other box at once.
void write_fake_zenity(const std::string& folder) {
  fs::create_directories(folder);
  const std::string path = folder + "/zenity";
  put_file(path,
           "#!/bin/sh\n"
           "printf '%s\\n' \"$*\" >> \"$FAKE_ZENITY_LOG\"\n"
           "for argument in \"$@\"; do\n"
           "  if [ \"$argument\" = --file-selection ]; then\n"
           "    [ -n \"$FAKE_ZENITY_CANCEL\" ] && exit 1\n"
           "    printf '%s\\n' \"$FAKE_ZENITY_PICK\"\n"
           "    exit 0\n"
           "  fi\n"
           "done\n"
           "exit 0\n");
  fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> temporary_files(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
  return found;
}

class picked_set : public program_start {
 protected:
  std::string downloads = root.file("downloads");
  std::string keep = root.file("keep");

  std::map<std::string, std::string> picker_environment() const {
    std::map<std::string, std::string> env = environment();
    env.erase("KX_HIDDEN");
    env["PATH"] = root.file("fake") + ":/usr/bin:/bin";
    env["KX_KEEP"] = keep;
    env["FAKE_ZENITY_LOG"] = root.file("zenity.log");
    env["FAKE_ZENITY_PICK"] = downloads + "/my copy (1).zip";
    return env;
  }
  void SetUp() override {
    program_start::SetUp();
    write_fake_zenity(root.file("fake"));
    start_test_game::write_set(assets, downloads, "my copy (1).zip");
  }
};

TEST_F(picked_set, is_copied_in_under_its_own_name_with_the_bios_beside_it) {
  const program_result result = run_program(program, {}, picker_environment());
  EXPECT_EQ(result.exit_code, 0) << file_text(data + "/log.txt");
  const std::string picked = file_text(downloads + "/my copy (1).zip");
  EXPECT_EQ(file_text(data + "/roms/kxstart.zip"), picked);
  EXPECT_EQ(file_text(data + "/roms/karvexio.zip"), file_text(downloads + "/karvexio.zip"));
  EXPECT_EQ(file_text(keep + "/roms/kxstart.zip"), picked);
  EXPECT_EQ(file_text(keep + "/roms/karvexio.zip"), file_text(downloads + "/karvexio.zip"));
  EXPECT_FALSE(fs::exists(data + "/roms/my copy (1).zip"));
  EXPECT_TRUE(temporary_files(root.path()).empty());
  // The run reached the end of the start-up and wrote the board's saves.
  EXPECT_EQ(fs::file_size(data + "/nvram.sav"), 0x10000u);
  EXPECT_EQ(fs::file_size(data + "/eeprom_93c46.sav"), 128u);
  EXPECT_NE(file_text(root.file("zenity.log")).find("--file-selection --title=Start Test"),
            std::string::npos);

  // The next start finds the set without asking.
  fs::remove(root.file("zenity.log"));
  EXPECT_EQ(run_program(program, {}, picker_environment()).exit_code, 0);
  EXPECT_EQ(file_text(root.file("zenity.log")).find("--file-selection"), std::string::npos);
}

TEST_F(picked_set, cancelling_the_dialog_ends_with_0_and_copies_nothing) {
  std::map<std::string, std::string> env = picker_environment();
  env["FAKE_ZENITY_CANCEL"] = "1";
  EXPECT_EQ(run_program(program, {}, env).exit_code, 0);
  EXPECT_FALSE(fs::exists(data + "/roms/kxstart.zip"));
}

TEST_F(picked_set, without_a_file_picker_the_start_ends_with_1) {
  std::map<std::string, std::string> env = picker_environment();
  env["PATH"] = "/usr/bin:/bin";
  EXPECT_EQ(run_program(program, {}, env).exit_code, 1);
  EXPECT_FALSE(fs::exists(data + "/roms/kxstart.zip"));
}

TEST_F(picked_set, a_final_save_that_fails_ends_with_1_and_says_why) {
  fs::create_directories(data + "/roms");
  fs::copy_file(downloads + "/my copy (1).zip", data + "/roms/kxstart.zip");
  fs::copy_file(downloads + "/karvexio.zip", data + "/roms/karvexio.zip");
  // A folder where the temporary file would go.
  fs::create_directories(data + "/nvram.sav.tmp");
  EXPECT_EQ(run_program(program, {}, environment()).exit_code, 1);
  const std::string log = file_text(data + "/log.txt");
  EXPECT_NE(log.find("saves: couldn't write " + data +
                     "/nvram.sav: can't create the temporary file (Is a directory)"),
            std::string::npos)
      << log;
  EXPECT_EQ(fs::file_size(data + "/eeprom_93c46.sav"), 128u);
}

}  // namespace
