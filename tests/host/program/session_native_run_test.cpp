// The cabinet session on native code in the test program: with a code map
// in the assets folder every cabinet builds its own native code and runs it,
// ending as the interpreter does; a map that is not there keeps the
// interpreter, one that does not read ends the session with 1, and code
// that cannot be built leaves that cabinet on the interpreter. Two players,
// a reset and the frame thread run on the cabinets' own runtimes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/host/program/program_fixture.h"
#include "tests/machine/synthetic_game.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* compiled_line = " compiled ";

class session_native : public program_fixture {
 protected:
  session_native() : program_fixture(KX_START_TEST_PROGRAM) {}

  // Where the session looks for the game's code map.
  std::string code_map = assets + "/games/kxstart/kxstart_map.txt";

  void SetUp() override {
    program_fixture::SetUp();
    single_cabinet = false;
  }

  // The synthetic program's entry and its handlers; without the vertical
  // blank's, the runtimes interpret it and note it as a missed entry.
  void write_code_map(bool with_vblank = true) const {
    std::FILE* file = std::fopen(code_map.c_str(), "w");
    ASSERT_NE(file, nullptr);
    for (uint32_t pc :
         {synthetic_game::boot_address, synthetic_game::vblank_handler_address,
          synthetic_game::timer_handler_address, synthetic_game::uart_handler_address})
      if (with_vblank || pc != synthetic_game::vblank_handler_address)
        std::fprintf(file, "entry %06x\n", pc);
    std::fclose(file);
  }

  struct outcome {
    int exit_code = -1;
    std::string log;
    std::vector<uint8_t> nvram;
  };

  // A hidden run of `frames` machine frames from the saves' power-on state,
  // its saves kept.
  outcome run_hidden(const std::vector<std::string>& arguments, int frames,
                     const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_QUIT_AFTER"] = std::to_string(frames);
    env["KX_SAVE"] = "1";
    for (const auto& [name, value] : extra) env[name] = value;
    fs::remove(data + "/nvram.sav");
    fs::remove(data + "/log.txt");
    const program_result result = run_program(program, arguments, env, work);
    outcome out;
    out.exit_code = result.exit_code;
    out.log = log();
    out.nvram = file_bytes(data + "/nvram.sav");
    return out;
  }

  static std::string compiled(int cabinet) {
    return "two cabinets: cabinet " + std::to_string(cabinet) + " compiled ";
  }
};

// One cabinet on native code and on the interpreter: the same frames end in
// the same NVRAM (the game's own pass counter, the host's frame and
// sound-sample counts among it). In PC play on the main thread, and in
// arcade play (whose set-up resets the booted machine cold and attaches its
// code again) on the frame thread.
TEST_F(session_native, one_cabinet_on_native_code_ends_as_the_interpreter_does) {
  write_code_map();
  for (const bool arcade : {false, true}) {
    SCOPED_TRACE(arcade ? "arcade play on the frame thread" : "PC play on the main thread");
    fs::create_directories(data);
    std::ofstream(data + "/settings.ini") << "arcade_mode = " << (arcade ? 1 : 0) << "\n";
    std::map<std::string, std::string> extra;
    if (arcade) extra["KX_MULTIPLAYER_GAME_THREAD"] = "1";
    const outcome native = run_hidden({}, 60, extra);
    const outcome interpreted = run_hidden({"--interp"}, 60, extra);
    ASSERT_EQ(native.exit_code, 0) << native.log;
    ASSERT_EQ(interpreted.exit_code, 0) << interpreted.log;
    EXPECT_EQ(count_of(native.log, compiled(1) + "5 functions ("), 1u) << native.log;
    EXPECT_EQ(count_of(native.log, compiled_line), 1u) << native.log;
    EXPECT_EQ(count_of(native.log, "recompiler map"), 0u) << native.log;
    EXPECT_EQ(count_of(interpreted.log, compiled_line), 0u) << interpreted.log;
    EXPECT_EQ(count_of(interpreted.log, "recompiler map"), 0u) << interpreted.log;
    EXPECT_NE(native.log.find("two cabinets: 60 frames, 1 cabinet(s) running"), std::string::npos)
        << native.log;
    ASSERT_EQ(native.nvram.size(), 0x10000u);
    EXPECT_EQ(native.nvram, interpreted.nvram);
  }
}

// The code maps that do not give native code play on the interpreter, each
// with its one line, as the interpreter's own run plays.
TEST_F(session_native, code_maps_that_give_no_native_code) {
  // The interpreter's own run, beside a map that does not read: --interp
  // reads no map at all.
  std::ofstream(code_map) << "entry f80000\nram 2000 1000\n";
  const outcome interpreted = run_hidden({"--interp"}, 30);
  ASSERT_EQ(interpreted.exit_code, 0) << interpreted.log;
  EXPECT_EQ(count_of(interpreted.log, "recompiler map"), 0u) << interpreted.log;
  struct map_case {
    const char* what;
    const char* text;  // null: no map
    std::string line;
  };
  const map_case cases[] = {
      {"no map", nullptr,
       "two cabinets: no recompiler map " + code_map + "; running the interpreter\n"},
      {"a map that does not read", "entry f80000\nram 2000 1000\n",
       "two cabinets: could not read recompiler map " + code_map + "; running the interpreter\n"},
      // A RAM code range in the ROM: the map reads, the code is not built.
      {"code that cannot be built", "entry f80000\nram 000100 000200\n",
       "two cabinets: could not compile cabinet 1; running it on the interpreter\n"},
  };
  for (const map_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(code_map);
    if (c.text) std::ofstream(code_map) << c.text;
    const outcome run = run_hidden({}, 30);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_EQ(count_of(run.log, c.line), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, compiled_line), 0u) << run.log;
    EXPECT_EQ(run.nvram, interpreted.nvram);
  }
}

// A game that changed its code is built again at the reset, on native code
// only; the reset's machine goes on natively.
TEST_F(session_native, a_reset_after_code_changes_builds_the_code_again) {
  write_code_map();
  const std::map<std::string, std::string> patched = {{"KX_TEST_PATCHED_CODE", "1"},
                                                      {"KX_EVENTS_AT", "10:F3"}};
  const outcome native = run_hidden({}, 90, patched);
  ASSERT_EQ(native.exit_code, 0) << native.log;
  EXPECT_EQ(count_of(native.log, compiled(1)), 2u) << native.log;
  const size_t reset = native.log.find("two cabinets: reset complete, 1 cabinet(s) running\n");
  ASSERT_NE(reset, std::string::npos) << native.log;
  EXPECT_LT(native.log.rfind(compiled(1)), reset) << native.log;
  const outcome interpreted = run_hidden({"--interp"}, 90, patched);
  ASSERT_EQ(interpreted.exit_code, 0) << interpreted.log;
  EXPECT_EQ(count_of(interpreted.log, compiled_line), 0u) << interpreted.log;
  EXPECT_NE(interpreted.log.find("two cabinets: reset complete"), std::string::npos);
}

// In a window, with the frame thread on: player 2 joins on a runtime of its
// own, F3 goes back to solo play (player 1's cabinet reset and attached
// again), and player 2 joins again on a new cabinet. Every cabinet's
// runtime dispatches the game's code: each notes the vertical blank's
// handler, which its map leaves out, in the data folder's entries file.
// Stepped at 100 passes a second, the status at pass 80 comes about 46
// frames in, before the limit's 120.
TEST_F(session_native, two_players_a_reset_and_the_frame_thread_in_a_window) {
  write_code_map(false);
  fs::create_directories(data + "/cov/kxstart");
  const program_result result =
      run_on_display({{"KX_QUIT_AFTER", "120"},
                      {"KX_STEP_HZ", "100"},
                      {"KX_3D", "cpu"},
                      {"KX_MULTIPLAYER_GAME_THREAD", "1"},
                      {"KX_EVENTS_AT", "2:fourpads,4:tap1,8:tap2,40:F3,50:tap2,80:status"}});
  const std::string text = log();
  ASSERT_EQ(result.exit_code, 0) << text << result.error_output;
  EXPECT_EQ(count_of(text, compiled(1) + "4 functions ("), 1u) << text;
  EXPECT_EQ(count_of(text, compiled(2) + "4 functions ("), 2u) << text;
  EXPECT_EQ(count_of(text, "two cabinets: player 2 joined"), 2u) << text;
  EXPECT_NE(text.find("two cabinets: reset complete, 1 cabinet(s) running\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" frames, 2 cabinet(s) running, "), std::string::npos) << text;
  // Player 1's runtime and each of player 2's two.
  char handler[32];
  std::snprintf(handler, sizeof handler, "entry %06x\n", synthetic_game::vblank_handler_address);
  EXPECT_EQ(count_of(file_text(data + "/cov/kxstart/runtime_entries.txt"), handler), 3u);
  // Both cabinets ran their game: its pass counter (the NVRAM marks' second
  // word) moved on in each.
  for (const std::string& nvram : {data + "/nvram.sav", data + "/two-cabinets/2/nvram.sav"}) {
    const std::vector<uint8_t> bytes = file_bytes(nvram);
    ASSERT_EQ(bytes.size(), 0x10000u) << nvram;
    EXPECT_NE(bytes[4] | bytes[5] << 8 | bytes[6] << 16, 0) << nvram;
  }
}

}  // namespace
