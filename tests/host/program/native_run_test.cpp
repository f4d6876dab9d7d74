// The game on native code in the real program, with the interpreter as its
// independent oracle: the same machine frames under a fixed clock give the
// same NVRAM and RAM hash recompiled and interpreted; a code map that cannot
// be read gives its warning once and the interpreter's run; a reset after
// the game patched its code builds the native code again, and not on the
// interpreter; the entries it missed are noted in the data folder only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "machine/input_replay/recording.h"
#include "tests/host/program/program_fixture.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"
#include "tests/machine/synthetic_game.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* recompiled_line = "recompiled ";
constexpr const char* fallback_line =
    " missing or unusable, or no executable memory): running it on the slower interpreter "
    "instead.";

class native_run : public program_fixture {
 protected:
  native_run() : program_fixture(KX_START_TEST_PROGRAM) {}

  std::string code_map = root.file("game_map.txt");
  // The "zph" program, which replays input recordings, in a folder of its own.
  std::string replayer;
  std::string replay_data = root.file("replay_data");

  void SetUp() override {
    program_fixture::SetUp();
    replayer = place_program(KX_ZPH_TEST_PROGRAM, root.file("replay_app"));
    start_test_game::write_set(root.file("replay_app/assets"), replay_data + "/roms");
    std::string inputs = "KXINPUT 1 zph 200 0\n";
    // Button byte 0 counts up (the game copies it into its RAM).
    for (int i = 0; i < 200; ++i)
      inputs += std::to_string(i % 7) + " 0 0 128 48 -1 -1 -1 -1 -1 -1 \n";
    std::ofstream(root.file("play.inputs")) << inputs;
    // The synthetic program's entry and its three interrupt handlers.
    std::FILE* file = std::fopen(code_map.c_str(), "w");
    ASSERT_NE(file, nullptr);
    for (uint32_t pc :
         {synthetic_game::boot_address, synthetic_game::vblank_handler_address,
          synthetic_game::timer_handler_address, synthetic_game::uart_handler_address})
      std::fprintf(file, "entry %06x\n", pc);
    std::fclose(file);
  }

  // 120 passes of 1/100 s: 69 machine frames, whatever runs them. Both runs
  // take the single-cabinet way (the test game withholds its local
  // multiplayer), where native code is built.
  std::map<std::string, std::string> stepped_environment() const {
    std::map<std::string, std::string> env = program_fixture::stepped_environment();
    env["KX_QUIT_AFTER"] = "120";
    env["KX_SAVE"] = "1";
    return env;
  }

  struct outcome {
    std::string log;
    std::vector<uint8_t> nvram;
  };

  // One run of the start test game from its saves' power-on state.
  outcome run(const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = stepped_environment();
    for (const auto& [name, value] : extra) env[name] = value;
    fs::remove(data + "/nvram.sav");
    fs::remove(data + "/log.txt");
    const program_result result = run_program(program, arguments, env, work);
    outcome out;
    out.log = bytes_text(data + "/log.txt");
    EXPECT_EQ(result.exit_code, 0) << out.log;
    out.nvram = file_bytes(data + "/nvram.sav");
    return out;
  }

  // The RAM hash after an input replay of 150 frames from a cold boot, and
  // the run's log.
  std::string replayed_hash(std::vector<std::string> arguments, std::string& log) {
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_DATA"] = replay_data;
    env["KX_QUIT_AFTER"] = "5";
    fs::remove(replay_data + "/log.txt");
    arguments.insert(arguments.end(),
                     {"--replay-inputs", root.file("play.inputs"), "--replay-until", "150"});
    const program_result result = run_program(replayer, arguments, env, work);
    log = bytes_text(replay_data + "/log.txt");
    EXPECT_EQ(result.exit_code, 0) << log << result.error_output;
    const std::string said = "input replay: replayed the first 150 frames, RAM hash ";
    const size_t at = log.find(said);
    if (at == std::string::npos) return "none";
    return log.substr(at + said.size(), 16);
  }

  // The interpreter's run of the fixture's set-up, the oracle of more than
  // one case: every case lays out the same set and code map, so the suite
  // runs it once.
  const outcome& interpreted_run() {
    static const outcome shared = run({"--interp"});
    return shared;
  }

  static std::string bytes_text(const std::string& path) {
    const std::vector<uint8_t> bytes = file_bytes(path);
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(native_run, recompiled_and_interpreted_runs_end_alike) {
  const outcome native = run({"--recompiler-map", code_map});
  const outcome& interpreted = interpreted_run();
  EXPECT_EQ(count_of(native.log, recompiled_line), 1u) << native.log;
  EXPECT_NE(native.log.find("functions ("), std::string::npos) << native.log;
  EXPECT_EQ(count_of(interpreted.log, recompiled_line), 0u) << interpreted.log;
  EXPECT_EQ(count_of(interpreted.log, fallback_line), 0u) << interpreted.log;
  ASSERT_EQ(native.nvram.size(), 0x10000u);
  EXPECT_EQ(native.nvram, interpreted.nvram);
  EXPECT_EQ(native.nvram[0], 69u) << "machine frames";

  std::string native_log;
  std::string interpreted_log;
  const std::string native_hash = replayed_hash({"--recompiler-map", code_map}, native_log);
  const std::string interpreted_hash = replayed_hash({"--interp"}, interpreted_log);
  EXPECT_EQ(count_of(native_log, recompiled_line), 1u) << native_log;
  EXPECT_EQ(count_of(interpreted_log, recompiled_line), 0u) << interpreted_log;
  EXPECT_NE(native_hash, "none") << native_log;
  EXPECT_EQ(native_hash, interpreted_hash);
}

TEST_F(native_run, an_unreadable_code_map_warns_once_and_runs_the_interpreter) {
  const outcome& interpreted = interpreted_run();
  const outcome missing = run({"--recompiler-map", root.file("no_such_map.txt")});
  EXPECT_EQ(count_of(missing.log, fallback_line), 2u) << missing.log;  // the line and the box's
  EXPECT_EQ(count_of(missing.log, "(hidden: no dialog) Couldn't recompile the game (" +
                                      root.file("no_such_map.txt")),
            1u)
      << missing.log;
  EXPECT_EQ(count_of(missing.log, recompiled_line), 0u) << missing.log;
  EXPECT_EQ(missing.nvram, interpreted.nvram);
}

TEST_F(native_run, a_reset_after_patched_code_recompiles_once_and_not_on_the_interpreter) {
  const std::map<std::string, std::string> patched = {{"KX_TEST_PATCHED_CODE", "1"},
                                                      {"KX_EVENTS_AT", "60:F3"}};
  const outcome native = run({"--recompiler-map", code_map}, patched);
  EXPECT_EQ(count_of(native.log, recompiled_line), 2u) << native.log;
  const outcome interpreted = run({"--interp"}, patched);
  EXPECT_EQ(count_of(interpreted.log, recompiled_line), 0u) << interpreted.log;
  EXPECT_EQ(count_of(interpreted.log, "Couldn't recompile"), 0u) << interpreted.log;
}

TEST_F(native_run, missed_entries_are_noted_only_in_the_data_folders_coverage_folder) {
  // A map without the handlers: the runtime interprets them and notes them.
  std::FILE* file = std::fopen(code_map.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "entry %06x\n", synthetic_game::boot_address);
  std::fclose(file);
  run({"--recompiler-map", code_map});
  const std::string noted = data + "/cov/kxstart/runtime_entries.txt";
  EXPECT_FALSE(fs::exists(noted));
  EXPECT_FALSE(fs::exists(work + "/build"));
  fs::create_directories(data + "/cov/kxstart");
  run({"--recompiler-map", code_map});
  char handler[32];
  std::snprintf(handler, sizeof handler, "entry %06x\n", synthetic_game::vblank_handler_address);
  EXPECT_NE(bytes_text(noted).find(handler), std::string::npos) << bytes_text(noted);
  // The switch names a file of its own instead.
  const std::string chosen = root.file("chosen_entries.txt");
  run({"--recompiler-map", code_map}, {{"REC_RUNTIME_ENTRIES", chosen}});
  EXPECT_NE(bytes_text(chosen).find(handler), std::string::npos);
}

}  // namespace
