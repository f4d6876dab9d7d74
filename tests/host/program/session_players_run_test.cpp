// Players joining and leaving the cabinet session in the test program:
// the test pads of the timeline claim player 1 and join players 2 to 4 with
// Start, unplugging a pad retires its player, and the Live Monitor's
// cabinet comes and goes with the players.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/host/program/program_fixture.h"

namespace fs = std::filesystem;

namespace {

uint32_t word_of(const std::vector<uint8_t>& bytes, size_t offset) {
  if (bytes.size() < offset + 4) return 0;
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The NVRAM marks' words the tests read: the frames and sample frames the
// cabinet's host counted, and its player.
constexpr size_t frames_word = 0;
constexpr size_t sample_frames_word = 8;
constexpr size_t player_word = 44;

class session_players : public program_fixture {
 protected:
  session_players() : program_fixture(KX_START_TEST_PROGRAM) {}
  void SetUp() override {
    program_fixture::SetUp();
    single_cabinet = false;
  }

  // A stepped run of the session on SDL's dummy drivers, its saves kept,
  // each cabinet's save file naming its player.
  std::map<std::string, std::string> players_environment(const std::string& events,
                                                         int frames) const {
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_QUIT_AFTER"] = std::to_string(frames);
    env["KX_SAVE"] = "1";
    env["KX_EVENTS_AT"] = events;
    env["KX_TEST_PLAYER_SAVES"] = "1";
    return env;
  }
  program_result run_stepped(const std::string& events, int frames) {
    fs::remove(data + "/log.txt");
    return run_program(program, {}, players_environment(events, frames), work);
  }

  std::string folder_of(int player) const {
    return player == 1 ? data : data + "/two-cabinets/" + std::to_string(player);
  }
  // The player whose files a folder holds: its NVRAM marks' and its save's.
  uint32_t nvram_player(int folder) const {
    return word_of(file_bytes(folder_of(folder) + "/nvram.sav"), player_word);
  }
  std::string save_text(int folder) const { return file_text(folder_of(folder) + "/kxstart.sav"); }

  static bool has(const std::string& text, const std::string& words) {
    return text.find(words) != std::string::npos;
  }
};

TEST_F(session_players, a_second_player_joins_with_start_and_leaves_by_unplugging) {
  const program_result result =
      run_stepped("2:fourpads,4:tap1,8:tap2,40:status,50:unplug2,90:status", 300);
  const std::string text = log();
  ASSERT_EQ(result.exit_code, 0) << text;
  EXPECT_TRUE(has(text, "two cabinets: controller ")) << text;
  EXPECT_TRUE(has(text, " claimed player 1; starting solo play\n")) << text;
  EXPECT_TRUE(has(text, "two cabinets: player 2 join requested; waiting for attract mode\n"))
      << text;
  EXPECT_TRUE(
      has(text, "two cabinets: player 2 joined, two cabinets running, split-screen enabled\n"))
      << text;
  EXPECT_TRUE(has(text, "two cabinets: player=2 phase=")) << text;
  EXPECT_TRUE(has(text,
                  "two cabinets: player 2 controller disconnected; returned to solo play (1 "
                  "player(s) remain)\n"))
      << text;
  EXPECT_TRUE(has(text, "two cabinets: reset complete, 1 cabinet(s) running\n")) << text;
}

// The fourth player turns the Live Monitor off, once; with three players
// the monitor moves from its spectator window into the players' window.
TEST_F(session_players, the_live_monitor_follows_the_players_and_the_fourth_turns_it_off) {
  fs::create_directories(data);
  std::ofstream(data + "/settings.ini") << "live_monitor = 2\n";
  const program_result result =
      run_stepped("2:fourpads,4:tap1,8:tap2,30:tap3,40:status,60:tap4,80:status", 320);
  const std::string text = log();
  ASSERT_EQ(result.exit_code, 0) << text;
  // One player and two: a window of its own; three: above the players.
  const size_t window =
      text.find("Live Monitor: spectator window, player audio only (monitor muted)\n");
  const size_t above =
      text.find("Live Monitor: above players, player audio only (monitor muted)\n");
  const size_t third = text.find("local multiplayer: player 3 joined, 3 cabinets running");
  ASSERT_NE(window, std::string::npos) << text;
  ASSERT_NE(third, std::string::npos) << text;
  EXPECT_LT(window, above) << text;
  EXPECT_LT(above, third) << text;
  EXPECT_TRUE(has(text, "Live Monitor: status role=3 ")) << text;
  EXPECT_TRUE(has(text, " layout=above audio=muted ")) << text;
  EXPECT_EQ(count_of(text, "Live Monitor: disabled for four players\n"), 1u) << text;
  EXPECT_TRUE(
      has(text, "local multiplayer: player 4 joined, 4 cabinets running, split-screen enabled\n"))
      << text;
  // No monitor at the last status, and the setting saved off.
  const std::string last_status = text.substr(text.rfind("test: pass 80: status"));
  EXPECT_FALSE(has(last_status, "Live Monitor: status")) << text;
  EXPECT_TRUE(has(file_text(data + "/settings.ini"), "live_monitor = 0\n"));
}

// Each folder holds one player's whole set of saves after a retirement:
// retiring player 2 of 3 moves player 3's cabinet (and its saves) to
// "/two-cabinets/2" and player 2's to "/two-cabinets/3"; retiring player 1
// of 2 makes player 2's cabinet save into the data folder itself.
TEST_F(session_players, a_retired_players_saves_stay_with_that_player) {
  struct retire_case {
    const char* what;
    const char* events;
    std::vector<uint32_t> players;  // the player of each folder's files, from player 1's
    const char* line;
  };
  const retire_case cases[] = {
      {"player 2 of 3",
       "2:fourpads,4:tap1,8:tap2,30:tap3,50:unplug2",
       {1, 3, 2},
       "two cabinets: player 2 controller disconnected; keeping split-screen session (2 player(s) "
       "remain)\n"},
      {"player 1 of 2",
       "2:fourpads,4:tap1,8:tap2,40:unplug1",
       {2, 1},
       "two cabinets: player 1 controller disconnected; returned to solo play (1 player(s) "
       "remain)\n"},
  };
  for (const retire_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data + "/two-cabinets");
    for (const char* name : {"nvram.sav", "eeprom_93c46.sav", "kxstart.sav", "settings.ini"})
      fs::remove(data + "/" + name);
    const program_result result = run_stepped(c.events, 360);
    const std::string text = log();
    ASSERT_EQ(result.exit_code, 0) << text;
    EXPECT_TRUE(has(text, c.line)) << text;
    EXPECT_TRUE(has(text, "two cabinets: reset complete, ")) << text;
    for (size_t folder = 0; folder < c.players.size(); ++folder) {
      const int n = static_cast<int>(folder) + 1;
      SCOPED_TRACE(folder_of(n));
      EXPECT_EQ(nvram_player(n), c.players[folder]);
      EXPECT_EQ(save_text(n), "player " + std::to_string(c.players[folder]) + "\n");
      EXPECT_TRUE(fs::exists(folder_of(n) + "/eeprom_93c46.sav"));
      EXPECT_TRUE(fs::exists(folder_of(n) + "/settings.ini"));
      // No file is left under its name of the move.
      for (const auto& entry : fs::directory_iterator(folder_of(n)))
        EXPECT_NE(entry.path().extension(), ".moving") << entry.path();
    }
  }
}

}  // namespace
