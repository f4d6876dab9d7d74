// The program run as a player starts it: refused command lines, a start
// without ROM sets, the import of a set picked in the file dialog (a
// stand-in zenity on PATH answers it), signals, the folder cases and what a
// start without a set says in a terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
            {"KX_SAVE", "1"},
            // The start's own cases are a game's without local multiplayer,
            // so that the two-cabinet modes are refused; which way each start
            // takes after it is the window tests' (host_cabinet_run_test).
            {"KX_TEST_SINGLE_CABINET", "1"}};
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

// The program finds the build's assets beside itself from any folder, and
// its shipped listings, empty, say what they need and which tool prints it.
TEST_F(program_start, the_program_reads_the_builds_listings_and_says_what_they_need) {
  fs::create_directories(data + "/roms");
  put_file(data + "/roms/qd.zip", "not filled in");
  put_file(data + "/roms/karvexio.zip", "not filled in");
  fs::create_directories(root.file("elsewhere"));
  const program_result result = run_program(KX_PROGRAM, {}, environment(), root.file("elsewhere"));
  EXPECT_EQ(result.exit_code, 1);
  const std::string listing =
      fs::path(KX_ASSETS).lexically_normal().string() + "/games/common.romset";
  EXPECT_TRUE(has_line(log_lines(), "The ROM listing " + listing +
                                        " names no files yet: it needs one line for each of the 9 "
                                        "files, with the name and CRC-32 from your set's published "
                                        "listing (tools/romset.py --list on your zip prints its "
                                        "members in that form)."))
      << file_text(data + "/log.txt");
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
// the path it is given (or cancels it, or stays open until it is ended) and
// closes every other box at once; a broken one complains and shows nothing.
void write_fake_zenity(const std::string& folder) {
  fs::create_directories(folder);
  const std::string path = folder + "/zenity";
  put_file(path,
           "#!/bin/sh\n"
           "printf '%s\\n' \"$*\" >> \"$FAKE_ZENITY_LOG\"\n"
           "if [ -n \"$FAKE_ZENITY_BROKEN\" ]; then\n"
           "  echo 'Gtk-WARNING: cannot open display' >&2\n"
           "  exit 255\n"
           "fi\n"
           "for argument in \"$@\"; do\n"
           "  if [ \"$argument\" = --file-selection ]; then\n"
           "    [ -n \"$FAKE_ZENITY_WAIT\" ] && exec sleep 600\n"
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

// Waits for a text to appear in a file the program writes, woken by the
// file's folder changing or the program ending; false when the program ended
// first. A minute without either ends the wait: a guard against a hung test,
// not a measure of speed.
bool wait_for_text(const std::string& path, const std::string& text, pid_t program) {
  const int changes = ::inotify_init1(IN_CLOEXEC);
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
  if (changes < 0 || ended < 0) return false;
  ::inotify_add_watch(changes, fs::path(path).parent_path().c_str(),
                      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  bool found = false;
  for (;;) {
    if (file_text(path).find(text) != std::string::npos) {
      found = true;
      break;
    }
    pollfd fds[2] = {{changes, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(fds, 2, 60000) <= 0 || (fds[1].revents & POLLIN)) {
      found = file_text(path).find(text) != std::string::npos;
      if (!found && !(fds[1].revents & POLLIN)) ::kill(program, SIGKILL);
      break;
    }
    char events[4096];
    while (::read(changes, events, sizeof events) < 0 && errno == EINTR) {
    }
  }
  ::close(changes);
  ::close(ended);
  return found;
}

int exit_code_of(pid_t program) {
  int status = 0;
  while (::waitpid(program, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with its standard error stream on a pseudo-terminal: its
// exit code, and what it wrote there with the terminal's carriage returns
// taken out of the line ends.
program_result run_in_terminal(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment) {
  program_result result;
  int terminal = -1, inside = -1;
  if (::openpty(&terminal, &inside, nullptr, nullptr, nullptr) != 0) return result;
  const pid_t running = start_program(program, arguments, environment, "", inside);
  ::close(inside);
  if (running > 0) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
      result.error_output.append(buffer, static_cast<size_t>(got));
    result.exit_code = exit_code_of(running);
  }
  ::close(terminal);
  std::string& said = result.error_output;
  for (size_t at; (at = said.find("\r\n")) != std::string::npos;) said.replace(at, 2, "\n");
  return result;
}

// SIGTERM and SIGINT end the run at once with the normal shutdown: in the
// file dialog nothing is copied and the run ends with 0; in the main loop the
// saves are written.
TEST_F(picked_set, a_signal_ends_the_run_with_the_normal_shutdown) {
  struct signal_case {
    const char* what;
    int signal;
    bool in_dialog;
  };
  const signal_case cases[] = {{"SIGTERM in the file dialog", SIGTERM, true},
                               {"SIGINT in the file dialog", SIGINT, true},
                               {"SIGTERM in the main loop", SIGTERM, false}};
  for (const signal_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    fs::remove(root.file("zenity.log"));
    std::map<std::string, std::string> env = picker_environment();
    env.erase("KX_QUIT_AFTER");
    env["FAKE_ZENITY_WAIT"] = "1";
    if (!c.in_dialog) {
      fs::create_directories(data + "/roms");
      fs::copy_file(downloads + "/my copy (1).zip", data + "/roms/kxstart.zip");
      fs::copy_file(downloads + "/karvexio.zip", data + "/roms/karvexio.zip");
    }
    const pid_t running = start_program(program, {}, env);
    ASSERT_GT(running, 0);
    const bool reached =
        c.in_dialog ? wait_for_text(root.file("zenity.log"), "--file-selection", running)
                    : wait_for_text(data + "/log.txt", "pictures drawn on the CPU", running);
    ASSERT_TRUE(reached) << file_text(data + "/log.txt");
    ::kill(running, c.signal);
    EXPECT_EQ(exit_code_of(running), 0) << file_text(data + "/log.txt");
    if (c.in_dialog) {
      EXPECT_NE(file_text(data + "/log.txt")
                    .find("asked to end while asking for the game's ROM set: ending\n"),
                std::string::npos)
          << file_text(data + "/log.txt");
      EXPECT_FALSE(fs::exists(data + "/roms/kxstart.zip"));
    } else {
      EXPECT_EQ(fs::file_size(data + "/nvram.sav"), 0x10000u);
      EXPECT_EQ(fs::file_size(data + "/eeprom_93c46.sav"), 128u);
    }
    EXPECT_TRUE(temporary_files(root.path()).empty());
  }
}

// The folders a start chooses, and what it must not make: an empty HOME
// names no folder at the root, a relative XDG_DATA_HOME is ignored, KX_DATA
// leaves the per-user folder unmade, a --roms folder that is not there is no
// place to copy a set into, and a data folder that cannot be written is told
// at the start.
TEST_F(picked_set, folder_cases_choose_their_folders_and_make_nothing_else) {
  const std::string home = root.file("home");
  const std::string per_user = home + "/.local/share/Start Test PC";
  const std::string work = root.file("work");
  const std::string nowhere = root.file("no such roms");
  put_file(root.file("a file"), "");
  struct folder_case {
    const char* what;
    std::map<std::string, std::string> env;  // "" erases the variable
    std::vector<std::string> arguments;
    int exit_code;
    std::string line;  // in the log file or the standard error stream
    std::vector<std::string> not_made;
  };
  const folder_case cases[] = {
      {"an empty HOME",
       {{"KX_DATA", ""}, {"HOME", ""}, {"KX_KEEP", ""}},
       {},
       1,
       "no data folder: set KX_DATA, XDG_DATA_HOME or HOME to a folder\n",
       {"/.local/share/Start Test PC", work + "/.local"}},
      {"a relative XDG_DATA_HOME",
       {{"KX_DATA", ""}, {"XDG_DATA_HOME", "relative"}, {"KX_KEEP", ""}, {"KX_HIDDEN", "1"}},
       {},
       1,
       "no game found in " + per_user + "/roms (hidden: no picker)\n",
       {work + "/relative"}},
      {"KX_DATA",
       {{"KX_HIDDEN", "1"}, {"KX_KEEP", ""}},
       {},
       1,
       "no game found in " + data + "/roms (hidden: no picker)\n",
       {per_user}},
      {"a --roms folder that is not there",
       {{"FAKE_ZENITY_CANCEL", "1"}},
       {"--roms", nowhere},
       0,
       "dialog: Choose your copy of Start Test: The \"kxstart\" set (kxstart.zip). Keep "
       "karvexio.zip beside kxstart.zip; both are required. It's copied into " +
           data + "/roms, so you only do this once.\n",
       {nowhere}},
      {"a data folder that cannot be written",
       {{"KX_DATA", root.file("a file") + "/data"}, {"KX_HIDDEN", "1"}},
       {},
       1,
       "the data folder " + root.file("a file") +
           "/data can't be written (Not a directory): this run keeps no settings.ini, "
           "nvram.sav, EEPROM or game saves, and no copy of a picked set\n",
       {}},
  };
  fs::create_directories(work);
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    fs::remove_all(home);
    fs::create_directories(home);
    const bool root_folder_there = fs::exists("/.local/share/Start Test PC");
    std::map<std::string, std::string> env = picker_environment();
    for (const auto& [name, value] : c.env) {
      if (value.empty() && name != "HOME") {
        env.erase(name);
      } else {
        env[name] = value;
      }
    }
    const program_result result = run_program(program, c.arguments, env, work);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.error_output;
    std::string told = result.error_output;
    for (const std::string& folder : {data, per_user}) told += file_text(folder + "/log.txt");
    EXPECT_NE(told.find(c.line), std::string::npos) << told;
    for (const std::string& path : c.not_made) {
      if (path == "/.local/share/Start Test PC" && root_folder_there) continue;
      EXPECT_FALSE(fs::exists(path)) << path;
    }
  }
}

// A settings.ini that is a folder is told in one line; the run plays with
// the defaults, writes its saves and leaves the folder as it was.
TEST_F(picked_set, a_settings_file_it_cannot_read_is_told_once_and_left_alone) {
  fs::create_directories(data + "/roms");
  fs::copy_file(downloads + "/my copy (1).zip", data + "/roms/kxstart.zip");
  fs::copy_file(downloads + "/karvexio.zip", data + "/roms/karvexio.zip");
  fs::create_directories(data + "/settings.ini/inside");
  const program_result result = run_program(program, {}, environment());
  EXPECT_EQ(result.exit_code, 0) << file_text(data + "/log.txt");
  const std::string log = file_text(data + "/log.txt");
  const std::string line = "settings: couldn't read " + data +
                           "/settings.ini (Is a directory): playing with the defaults and leaving "
                           "the file as it is\n";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "told once";
  EXPECT_TRUE(fs::is_directory(data + "/settings.ini/inside"));
  EXPECT_EQ(fs::file_size(data + "/nvram.sav"), 0x10000u);
}

// What a start without a set says where the player reads it: in a terminal
// (a pseudo-terminal here) and in the log file, one line of which files go
// into which folder, with no file chooser promised and no zenity complaints.
TEST_F(picked_set, without_a_dialog_one_line_says_which_zips_go_where) {
  const std::string line = "put kxstart.zip and karvexio.zip into " + data +
                           "/roms, then start the game again (no dialog can be shown here)\n";
  struct where_case {
    const char* what;
    bool terminal;
    const char* path;  // PATH: with a broken zenity, or none
  };
  const where_case cases[] = {{"a terminal, a broken zenity", true, "fake"},
                              {"a terminal, no zenity", true, ""},
                              {"the log file", false, "fake"}};
  for (const where_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    std::map<std::string, std::string> env = picker_environment();
    env["FAKE_ZENITY_BROKEN"] = "1";
    env["PATH"] = *c.path ? root.file(c.path) + ":/usr/bin:/bin" : "/usr/bin:/bin";
    std::string said;
    int exit_code = -1;
    if (c.terminal) {
      const program_result result = run_in_terminal(program, {}, env);
      said = result.error_output;
      exit_code = result.exit_code;
      EXPECT_FALSE(fs::exists(data + "/log.txt"));
    } else {
      exit_code = run_program(program, {}, env).exit_code;
      said = file_text(data + "/log.txt");
    }
    EXPECT_EQ(exit_code, 1) << said;
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("Choose your copy"), std::string::npos) << said;
    EXPECT_EQ(said.find("Gtk-WARNING"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_directory(data + "/roms"));
  }
}

}  // namespace
