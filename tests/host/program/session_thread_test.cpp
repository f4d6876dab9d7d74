// The cabinet session's frames on the frame thread (KX_MULTIPLAYER_GAME_THREAD)
// run the same machine frames as on the main thread: the program's saves of
// a hidden run are the same bytes either way. Run under ThreadSanitizer in
// its build, this is the session's check of the hand-over between the two.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A hidden run's environment on SDL's dummy drivers, its saves kept, the
// frames on the frame thread when `thread`.
std::map<std::string, std::string> hidden_run(const temp_folder& root, const std::string& data,
                                              int frames, bool thread) {
  std::map<std::string, std::string> env = {{"KX_HIDDEN", "1"},
                                            {"KX_DATA", data},
                                            {"KX_3D", "cpu"},
                                            {"SDL_VIDEODRIVER", "dummy"},
                                            {"SDL_AUDIODRIVER", "dummy"},
                                            {"HOME", root.file("home")},
                                            {"PATH", "/usr/bin:/bin"},
                                            {"KX_QUIT_AFTER", std::to_string(frames)},
                                            {"KX_SAVE", "1"}};
  if (thread) env["KX_MULTIPLAYER_GAME_THREAD"] = "1";
  return env;
}

TEST(session_thread, runs_the_same_frames_on_the_frame_thread) {
  temp_folder root;
  const std::string program = place_program(KX_START_TEST_PROGRAM, root.file("app"));
  const std::string data = root.file("data");
  start_test_game::write_set(root.file("app/assets"), data + "/roms");
  std::vector<std::vector<uint8_t>> saves;
  for (const bool thread : {false, true}) {
    SCOPED_TRACE(thread ? "frame thread" : "main thread");
    fs::remove(data + "/nvram.sav");
    const std::map<std::string, std::string> env = hidden_run(root, data, 60, thread);
    const program_result result = run_program(program, {}, env, root.path());
    const std::string log = file_text(data + "/log.txt");
    ASSERT_EQ(result.exit_code, 0) << log << result.error_output;
    EXPECT_NE(log.find("two cabinets: 60 frames, 1 cabinet(s) running"), std::string::npos) << log;
    saves.push_back(file_bytes(data + "/nvram.sav"));
    ASSERT_EQ(saves.back().size(), 0x10000u);
    // The first mark is the machine's frame count.
    EXPECT_EQ(saves.back()[0], 60);
  }
  EXPECT_EQ(saves[0], saves[1]);
}

// Two linked cabinets (a second player joined with the test pads) run
// their group frames on the frame thread: both cabinets advance, and under
// ThreadSanitizer the hand-over of the group's frame is checked.
TEST(session_thread, runs_two_linked_cabinets_on_the_frame_thread) {
  temp_folder root;
  const std::string program = place_program(KX_START_TEST_PROGRAM, root.file("app"));
  const std::string data = root.file("data");
  start_test_game::write_set(root.file("app/assets"), data + "/roms");
  std::map<std::string, std::string> env = hidden_run(root, data, 90, true);
  env["SDL_AUDIODRIVER"] = "none";
  env["KX_EVENTS_AT"] = "2:fourpads,4:tap1,8:tap2";
  const program_result result = run_program(program, {}, env, root.path());
  const std::string log = file_text(data + "/log.txt");
  ASSERT_EQ(result.exit_code, 0) << log << result.error_output;
  EXPECT_NE(log.find("two cabinets: player 2 joined"), std::string::npos) << log;
  EXPECT_NE(log.find("two cabinets: 90 frames, 2 cabinet(s) running"), std::string::npos) << log;
  const std::vector<uint8_t> first = file_bytes(data + "/nvram.sav");
  const std::vector<uint8_t> second = file_bytes(data + "/two-cabinets/2/nvram.sav");
  ASSERT_EQ(first.size(), 0x10000u);
  ASSERT_EQ(second.size(), 0x10000u);
  // The first mark is the machine's frame count.
  EXPECT_EQ(first[0], 90);
  EXPECT_GT(second[0], 0);
}

}  // namespace
