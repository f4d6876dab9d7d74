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

TEST(session_thread, runs_the_same_frames_on_the_frame_thread) {
  temp_folder root;
  const std::string program = place_program(KX_START_TEST_PROGRAM, root.file("app"));
  const std::string data = root.file("data");
  start_test_game::write_set(root.file("app/assets"), data + "/roms");
  std::vector<std::vector<uint8_t>> saves;
  for (const bool thread : {false, true}) {
    SCOPED_TRACE(thread ? "frame thread" : "main thread");
    fs::remove(data + "/nvram.sav");
    std::map<std::string, std::string> env = {{"KX_HIDDEN", "1"},
                                              {"KX_DATA", data},
                                              {"KX_3D", "cpu"},
                                              {"SDL_VIDEODRIVER", "dummy"},
                                              {"SDL_AUDIODRIVER", "dummy"},
                                              {"HOME", root.file("home")},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"KX_QUIT_AFTER", "60"},
                                              {"KX_SAVE", "1"}};
    if (thread) env["KX_MULTIPLAYER_GAME_THREAD"] = "1";
    const program_result result = run_program(program, {}, env, root.path());
    const std::string log = file_text(data + "/log.txt");
    ASSERT_EQ(result.exit_code, 0) << log << result.error_output;
    EXPECT_NE(log.find("two cabinets: 60 frames, 1 cabinet(s) running"), std::string::npos)
        << log;
    saves.push_back(file_bytes(data + "/nvram.sav"));
    ASSERT_EQ(saves.back().size(), 0x10000u);
    // The first mark is the machine's frame count.
    EXPECT_EQ(saves.back()[0], 60);
  }
  EXPECT_EQ(saves[0], saves[1]);
}

}  // namespace
