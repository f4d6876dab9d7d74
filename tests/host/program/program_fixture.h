// What the tests that run a test program of the build lay out alike: its
// folders (the program beside its assets, the test game's set in the data
// folder, a working folder), the environment of a hidden run stepped by a
// fixed clock, a run in a window on a virtual X display, and the run's log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How often `part` stands in `text` (a log's lines, say).
inline size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The sanitizer's options of a run drawn on the Vulkan driver (a software
// one here). What the driver kept is nobody's to name once it is unloaded,
// so leaks are not looked for. The blocks it frees stand in the quarantine
// at many times the size the quarantine counts (they are aligned far beyond
// it), so the default quarantine grows such a run by gigabytes in a few
// dozen passes and pages in fresh memory for every block: the run keeps a
// small one, which still holds the blocks freed in the last few passes.
inline constexpr const char* vulkan_run_asan_options = "detect_leaks=0:quarantine_size_mb=16";

class program_fixture : public ::testing::Test {
 protected:
  // `built`: the test program as the build made it.
  explicit program_fixture(std::string built) : built_(std::move(built)) {}

  temp_folder root;
  std::string program;
  std::string data = root.file("data");
  std::string assets = root.file("app/assets");
  std::string work = root.file("work");
  // The single-cabinet way's runs: the test game withholds its local
  // multiplayer, so that a plain start takes that way.
  bool single_cabinet = true;

  void SetUp() override {
    program = place_program(built_, root.file("app"));
    start_test_game::write_set(assets, data + "/roms");
    std::filesystem::create_directories(work);
  }

  // A hidden run on SDL's dummy drivers without sound, stepped by a fixed
  // clock: the same passes always run the same machine frames. Its 3D is the
  // CPU's, so that no GPU starts and no 3D notice comes over the window.
  std::map<std::string, std::string> stepped_environment() const {
    std::map<std::string, std::string> env = {
        {"KX_HIDDEN", "1"},           {"KX_DATA", data},           {"KX_3D", "cpu"},
        {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "none"}, {"HOME", root.file("home")},
        {"PATH", "/usr/bin:/bin"},    {"KX_STEP_HZ", "100"},       {"KX_HZ", "100000"},
        {"KX_WINDOW", "640x480"}};
    if (single_cabinet) env["KX_TEST_SINGLE_CABINET"] = "1";
    return env;
  }

  // A visible run in a window on a virtual X display, its sound played into
  // a file; `extra` adds to the environment or replaces its entries.
  // `command` runs on the display in place of the program alone ("$0" names it).
  program_result run_on_display(const std::map<std::string, std::string>& extra,
                                const std::string& screen = "1280x720x24",
                                const std::string& command = "") {
    std::map<std::string, std::string> env = {{"KX_DATA", data},
                                              {"SDL_VIDEODRIVER", "x11"},
                                              {"SDL_RENDER_DRIVER", "software"},
                                              // The software picture straight to the X server.
                                              {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                              {"SDL_AUDIODRIVER", "disk"},
                                              {"SDL_DISKAUDIOFILE", root.file("sound.raw")},
                                              {"HOME", root.file("home")},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"KX_WINDOW", "640x480"},
                                              {"KX_SAVE", "1"}};
    for (const auto& [name, value] : extra) env[name] = value;
    return run_on_display_as_is(std::move(env), screen, command);
  }
  // The same with the environment given whole (no data folder of the test's).
  program_result run_on_display_as_is(std::map<std::string, std::string> env,
                                      const std::string& screen = "1280x720x24",
                                      const std::string& command = "") {
    if (single_cabinet) env["KX_TEST_SINGLE_CABINET"] = "1";
    std::vector<std::string> arguments = {"-a", "-s", "-screen 0 " + screen, program};
    if (!command.empty())
      arguments = {"-a", "-s", "-screen 0 " + screen, "/bin/sh", "-c", command, program};
    return run_program("/usr/bin/xvfb-run", arguments, env, work);
  }

  std::string log() const { return file_text(data + "/log.txt"); }

  // The build's assets folder (the menu's font and pictures) beside the
  // program, as the build lays it out; the test game's listings stay in
  // place of the shipped ones.
  void copy_build_assets() const {
    std::filesystem::copy(
        KX_ASSETS, assets,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
  }

 private:
  std::string built_;
};
