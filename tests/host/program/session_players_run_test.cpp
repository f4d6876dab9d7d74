// Players joining and leaving the cabinet session in the test program:
// the test pads of the timeline claim player 1 and join players 2 to 4 with
// Start, unplugging a pad retires its player, and the Live Monitor's
// cabinet comes and goes with the players; the test pads' other commands
// and the pad's replay commands act as a player's pad would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/golden_picture.h"
#include "support/test_sample.h"
#include "tests/host/program/program_fixture.h"
#include "tests/host/program/start_test_replay.h"
#include "tests/host/program/test_game_bars.h"

namespace fs = std::filesystem;

namespace {

uint32_t word_of(const std::vector<uint8_t>& bytes, size_t offset) {
  if (bytes.size() < offset + 4) return 0;
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The NVRAM marks' words the tests read: the sample frames the cabinet's
// host counted, and its player.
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
      run_stepped("2:fourpads,4:tap1,8:tap2,40:status,50:unplug2,90:status,91:close", 1000);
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
  // Out of play, the retired cabinet's game is no longer shown.
  EXPECT_EQ(count_of(text, "start test game: a retired cabinet's game shown: 0\n"), 1u) << text;
  EXPECT_FALSE(has(text, "start test game: a retired cabinet's game shown: 1")) << text;
}

// A join saves every cabinet first: when that fails (the second player's
// folder cannot be made), no player joins and the session ends with 1,
// player 1's saves written.
TEST_F(session_players, a_join_whose_saves_fail_ends_the_session_with_1) {
  fs::create_directories(data + "/two-cabinets");
  std::ofstream(data + "/two-cabinets/2") << "not a folder\n";
  const program_result result = run_stepped("2:fourpads,4:tap1,8:tap2", 200);
  const std::string text = log();
  EXPECT_EQ(result.exit_code, 1) << text;
  EXPECT_TRUE(has(text, "local multiplayer: cannot create " + data + "/two-cabinets/2")) << text;
  EXPECT_FALSE(has(text, "player 2 joined")) << text;
  EXPECT_TRUE(has(text, " frames, 1 cabinet(s) running, ")) << text;
  EXPECT_EQ(nvram_player(1), 1u);
}

// A joining cabinet whose saves cannot be read ends the session with 1, and
// the half-made cabinet is not saved at the end.
TEST_F(session_players, a_join_whose_cabinet_cannot_be_made_ends_the_session_with_1) {
  fs::create_directories(data + "/two-cabinets/2/nvram.sav");
  const program_result result = run_stepped("2:fourpads,4:tap1,8:tap2", 200);
  const std::string text = log();
  EXPECT_EQ(result.exit_code, 1) << text;
  EXPECT_FALSE(has(text, "player 2 joined")) << text;
  EXPECT_FALSE(has(text, "two cabinets: could not save")) << text;
  EXPECT_TRUE(has(text, " frames, 1 cabinet(s) running, ")) << text;
  EXPECT_EQ(nvram_player(1), 1u);
}

// The fourth player turns the Live Monitor off, once; with three players
// the monitor moves from its spectator window into the players' window.
TEST_F(session_players, the_live_monitor_follows_the_players_and_the_fourth_turns_it_off) {
  fs::create_directories(data);
  std::ofstream(data + "/settings.ini") << "live_monitor = 2\n";
  const program_result result =
      run_stepped("2:fourpads,4:tap1,8:tap2,30:tap3,40:status,60:tap4,80:status,81:close", 1000);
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

// The Live Monitor's own window: resized and closed from the timeline
// (closing it turns the Live Monitor off and resets the cabinets without
// it); while it shares the players' window the commands that need its own
// end the session with 2. A keyboard join request queues player 2.
TEST_F(session_players, the_live_monitor_window_commands_and_a_keyboard_join) {
  struct window_case {
    const char* what;
    const char* events;
    int frames;
    int exit_code;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const window_case cases[] = {
      {"closed",
       "2:resize-monitor,4:close-monitor,20:status,21:close",
       1000,
       0,
       {"two cabinets: reset complete, 1 cabinet(s) running\n", "live_monitor = 0\n"},
       {"Live Monitor: status"}},
      {"above the players: no window to close",
       "2:fourpads,4:tap1,8:tap2,30:tap3,50:close-monitor",
       300,
       2,
       {"Live Monitor: above players", "Live Monitor: no spectator window to close\n"},
       {}},
      {"one player's pad unplugged: nothing retires",
       "2:fourpads,4:tap1,10:unplug1,20:status,21:close",
       1000,
       0,
       {"test: pass 10: unplug1\n", " cabinets=1 "},
       {"controller disconnected"}},
      {"Start held on a pad that came late claims player 1 once the pads are opened",
       "2:latepads,200:close",
       1000,
       0,
       {"test: pass 2: latepads\n", " claimed player 1; starting solo play\n"},
       {"join requested"}},
      {"F3 with two players: back to solo play",
       "2:fourpads,4:tap1,8:tap2,30:F3,40:status,41:close",
       1000,
       0,
       {"two cabinets: player 2 joined", "two cabinets: reset complete, 1 cabinet(s) running\n",
        " cabinets=1 "},
       {"two cabinets: player=2 "}},
      {"a keyboard join",
       "1:pad2,3:status,4:close",
       1000,
       0,
       {"test: pass 1: pad2\ntwo cabinets: player 2 join requested; waiting for attract mode\n",
        "two cabinets: player 2 joined, two cabinets running, split-screen enabled\n",
        "two cabinets: status frame=", " cabinets=2 ", "Live Monitor: status role=3 "},
       {}},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    // The sanitizer build takes a sample of the cases.
    if (!kx_test::in_sample(n)) continue;
    const window_case& c = cases[n];
    SCOPED_TRACE(c.what);
    fs::remove_all(data + "/two-cabinets");
    fs::create_directories(data);
    std::ofstream(data + "/settings.ini") << "live_monitor = 2\n";
    const program_result result = run_stepped(c.events, c.frames);
    const std::string text = log() + file_text(data + "/settings.ini");
    EXPECT_EQ(result.exit_code, c.exit_code) << text;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(text, line)) << line << text;
    for (const std::string& line : c.absent) EXPECT_FALSE(has(text, line)) << line << text;
  }
}

// A join waits while the game is not ready for it (the status says it is
// queued), and the removal of the controller that asked for it cancels it.
TEST_F(session_players, a_queued_join_waits_and_its_controllers_removal_cancels_it) {
  std::map<std::string, std::string> env =
      players_environment("1:pad2,3:status,5:disconnect2,8:status,9:close", 1000);
  env["KX_TEST_READY_AFTER"] = "1000";
  fs::remove(data + "/log.txt");
  const program_result result = run_program(program, {}, env, work);
  const std::string text = log();
  ASSERT_EQ(result.exit_code, 0) << text;
  const size_t second = text.find("test: pass 8: status");
  ASSERT_NE(second, std::string::npos) << text;
  const std::string first_status = text.substr(0, second);
  EXPECT_TRUE(has(first_status, " cabinets=1 ")) << text;
  EXPECT_TRUE(has(first_status, " join=1 ")) << text;
  EXPECT_TRUE(
      has(text, "two cabinets: player 2 disconnected before joining; cancelled queued join\n"))
      << text;
  EXPECT_TRUE(has(text.substr(second), " join=0 ")) << text;
  EXPECT_FALSE(has(text, "player 2 joined")) << text;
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
       "2:fourpads,4:tap1,8:tap2,30:tap3,50:unplug2,90:close",
       {1, 3, 2},
       "two cabinets: player 2 controller disconnected; keeping split-screen session (2 player(s) "
       "remain)\n"},
      {"player 1 of 2",
       "2:fourpads,4:tap1,8:tap2,40:unplug1,80:close",
       {2, 1},
       "two cabinets: player 1 controller disconnected; returned to solo play (1 player(s) "
       "remain)\n"},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    if (!kx_test::in_sample(n)) continue;
    const retire_case& c = cases[n];
    SCOPED_TRACE(c.what);
    fs::remove_all(data + "/two-cabinets");
    for (const char* name : {"nvram.sav", "eeprom_93c46.sav", "kxstart.sav", "settings.ini"})
      fs::remove(data + "/" + name);
    const program_result result = run_stepped(c.events, 1000);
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

// The sound the disk driver played: its left channel, silence left out
// (both channels 0); a frame whose channels differ fails.
std::vector<int> played_left(const std::vector<uint8_t>& played) {
  std::vector<int> left;
  for (size_t at = 0; at + 3 < played.size(); at += 4) {
    const auto l = static_cast<int16_t>(played[at] | played[at + 1] << 8);
    const auto r = static_cast<int16_t>(played[at + 2] | played[at + 3] << 8);
    if (l == 0 && r == 0) continue;
    EXPECT_EQ(l, r) << "sample frame " << at / 4;
    left.push_back(l);
  }
  return left;
}

// After the second player joined, the one stream is the mix of the two
// cabinets' ramps: each sample frame (ramp one + ramp two) / 2, so the sound
// climbs by one a frame and falls by half the ramp's height where either
// ramp wraps, and its last frame is the mix of both cabinets' last ramp
// values, a queue's length before their counters' ends. Player 2 joins at
// pass 8, at most 32 frames in (four a pass): of the 160 frames' 133,000
// sample frames, at least 80,000 after the join are played.
TEST_F(session_players, after_a_join_the_sound_is_the_mix_of_both_cabinets) {
  const program_result result = run_on_display(
      {{"KX_QUIT_AFTER", "160"}, {"KX_EVENTS_AT", "2:fourpads,4:tap1,8:tap2"}, {"KX_3D", "cpu"}});
  const std::string text = log();
  ASSERT_EQ(result.exit_code, 0) << text << result.error_output;
  const size_t joined = text.find("two cabinets: player 2 joined");
  ASSERT_NE(joined, std::string::npos) << text;
  const std::string after = text.substr(joined);
  const bool dropped = has(after, "reopening the default playback device") ||
                       has(after, "clock: sleep-inclusive clock detected a gap");
  const std::vector<int> left = played_left(file_bytes(root.file("sound.raw")));
  ASSERT_GT(left.size(), 60000u) << text;
  // The last 60,000 frames (the joined cabinets' part): steps of +1 and
  // halves of the ramp's fall, never a whole one.
  // A frame in which one cabinet made one sample frame fewer ends with a
  // frame of the other's ramp alone, halved: the line goes on after it.
  const size_t from = left.size() - 60000;
  int halves = 0;
  int single = 0;
  const auto on_line = [](int step) { return step >= 0 && step <= 3; };
  const auto half_fall = [](int step) { return std::abs(step + 15000) <= 3; };
  for (size_t i = from + 1; i + 1 < left.size(); ++i) {
    const int step = left[i] - left[i - 1];
    if (on_line(step)) continue;
    if (half_fall(step)) {
      halves += 1;
      continue;
    }
    const int over = left[i + 1] - left[i - 1];
    // Sound dropped where the log says so (a gap between passes, a stalled
    // device) leaves the line, which goes on further along.
    if (!on_line(over) && !half_fall(over) && dropped) continue;
    EXPECT_TRUE(on_line(over) || half_fall(over)) << "at " << i << ": " << step << ", " << over;
    halves += half_fall(over) ? 1 : 0;
    single += 1;
    ++i;
  }
  EXPECT_GE(halves, 3);
  // At most one such frame in each machine frame's sound.
  EXPECT_LE(single, 60000 / 800);
  // The last frame played: both cabinets' counters (their NVRAM marks) less
  // the frames still queued at the end.
  const uint32_t first = word_of(file_bytes(data + "/nvram.sav"), sample_frames_word);
  const uint32_t second =
      word_of(file_bytes(data + "/two-cabinets/2/nvram.sav"), sample_frames_word);
  ASSERT_GT(first, second);
  bool found = false;
  for (uint32_t queued = 1; queued < 48000 && !found; ++queued) {
    const int mixed = (start_test_game::ramp_value(first - queued) +
                       start_test_game::ramp_value(second - queued)) /
                      2;
    found = std::abs(mixed - left.back()) <= 1;
  }
  EXPECT_TRUE(found) << left.back() << " from " << first << " and " << second;
}

// The Live Monitor is never heard: with its cabinet running beside player
// 1's, the stream is player 1's ramp alone, climbing by one a frame and
// falling by its whole height where it wraps (every 36 frames): 100 frames
// make 83,000 sample frames.
TEST_F(session_players, the_live_monitor_is_never_heard) {
  fs::create_directories(data);
  std::ofstream(data + "/settings.ini") << "live_monitor = 2\n";
  const program_result result = run_on_display({{"KX_QUIT_AFTER", "100"}, {"KX_3D", "cpu"}});
  const std::string text = log();
  ASSERT_EQ(result.exit_code, 0) << text << result.error_output;
  ASSERT_TRUE(has(text, "Live Monitor: spectator window")) << text;
  const bool dropped = has(text, "reopening the default playback device") ||
                       has(text, "clock: sleep-inclusive clock detected a gap");
  const std::vector<int> left = played_left(file_bytes(root.file("sound.raw")));
  ASSERT_GT(left.size(), 40000u) << text;
  int wraps = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    const int step = left[i] - left[i - 1];
    // Step 2 over the ramp's 0, which reads as silence.
    if (step == 1 || (step == 2 && left[i - 1] == -1)) continue;
    if (step == -29999) {
      wraps += 1;
      continue;
    }
    EXPECT_TRUE(dropped) << "at " << i << ": " << step << "\n" << text;
    if (!dropped) break;
  }
  EXPECT_GE(wraps, 1);
}

using test_game_bars::picture_in;
using test_game_bars::pixel_is;
using test_game_bars::shot_rect;
using test_game_bars::shows_bars;

// The test game's eight bars across the picture on the row `y`, read at the
// middle of each bar; with `band` the row shows the player band over all of
// them instead.
bool shows_bars_at(const kx_test::decoded_png& shot, const shot_rect& picture, int y, bool band) {
  for (int bar = 0; bar < 8; ++bar) {
    const int x = picture.x + (2 * bar + 1) * picture.w / 16;
    if (!pixel_is(shot, x, y,
                  band ? start_test_game::player_band_colour : start_test_game::bar_colours[bar]))
      return false;
  }
  return true;
}

// Player `player`'s picture: the bars, crossed by that player's band alone
// (read at the middle of each player's band), so that a view showing another
// player's cabinet, or a share of another view, fails.
::testing::AssertionResult shows_player(const kx_test::decoded_png& shot, const shot_rect& picture,
                                        uint32_t player) {
  if (!shows_bars(shot, picture)) return ::testing::AssertionFailure() << "no bars";
  for (uint32_t band = 1; band <= 4; ++band) {
    const int y = picture.y + static_cast<int>((2 * band + 1) * static_cast<uint32_t>(picture.h) /
                                               (2 * start_test_game::player_band_parts));
    if (!shows_bars_at(shot, picture, y, band == player))
      return ::testing::AssertionFailure()
             << "player " << band << "'s band " << (band == player ? "missing" : "shown")
             << " at row " << y;
  }
  return ::testing::AssertionSuccess();
}

// The players' window with two, three and four players, and beside it the
// Live Monitor's spectator window: each player's picture (the test game's
// bars with that player's band) where the split screen puts its view, and
// the Live Monitor's (its bars in the reverse order) where its view is, or
// in its own window. The bands tell four quarters from two halves, and each
// player's view from the others'.
TEST_F(session_players, test_shots_show_each_player_where_the_split_screen_puts_it) {
  struct shot_case {
    const char* what;
    const char* events;
    int shot_at;
    const char* settings;
    std::vector<shot_rect> players;  // the players' views, player 1's first
    std::vector<shot_rect> monitor;  // the Live Monitor's view in the players' window
    bool spectator = false;
  };
  const shot_rect left{0, 0, 640, 480}, right{640, 0, 640, 480};
  const shot_rect q0{0, 0, 640, 240}, q1{640, 0, 640, 240}, q2{0, 240, 640, 240},
      q3{640, 240, 640, 240};
  const shot_case cases[] = {
      {"two players", "2:fourpads,4:tap1,8:tap2", 60, "", {left, right}, {}},
      {"three players",
       "2:fourpads,4:tap1,8:tap2,30:tap3",
       80,
       "",
       {{0, 0, 1280, 240}, q2, q3},
       {}},
      {"four players", "2:fourpads,4:tap1,8:tap2,30:tap3,60:tap4", 100, "", {q0, q1, q2, q3}, {}},
      {"three players and the Live Monitor above",
       "2:fourpads,4:tap1,8:tap2,30:tap3",
       80,
       "live_monitor = 2\n",
       {q1, q2, q3},
       {q0}},
      {"two players and the spectator window",
       "2:fourpads,4:tap1,8:tap2",
       60,
       "live_monitor = 2\n",
       {left, right},
       {},
       true},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    // The sanitizer build takes a sample of the shots.
    if (!kx_test::in_sample(n)) continue;
    const shot_case& c = cases[n];
    SCOPED_TRACE(c.what);
    fs::remove_all(data + "/build");
    fs::remove_all(data + "/two-cabinets");
    fs::create_directories(data);
    // At 30 pictures a second the board's picture is the one its frame
    // ended with, under the test game's bars. Stepped at 100 passes a
    // second, the players join at passes 8, 30 and 60 (frames 5, 17 and
    // 35): each shot comes at least 50 frames after the last join.
    std::ofstream(data + "/settings.ini") << c.settings << "fps = 30\n";
    const program_result result = run_on_display({{"KX_QUIT_AFTER", std::to_string(c.shot_at + 20)},
                                                  {"KX_STEP_HZ", "100"},
                                                  {"KX_EVENTS_AT", c.events},
                                                  {"KX_SHOT_AT", std::to_string(c.shot_at)},
                                                  {"KX_3D", "cpu"},
                                                  {"KX_TEST_PLAYER_BANDS", "1"},
                                                  {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    std::string name = std::string("session_players_") + c.what;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
    std::error_code kept;
    fs::copy_file(data + "/build/host_window_at.png", name + ".png",
                  fs::copy_options::overwrite_existing, kept);
    const kx_test::decoded_png shot = kx_test::read_png(data + "/build/host_window_at.png");
    ASSERT_EQ(shot.width, 1280) << log();
    ASSERT_EQ(shot.height, 480);
    for (size_t player = 0; player < c.players.size(); ++player) {
      const shot_rect& view = c.players[player];
      EXPECT_TRUE(shows_player(shot, picture_in(view), static_cast<uint32_t>(player + 1)))
          << "player " << player + 1 << " at " << view.x << "," << view.y << " " << log();
    }
    for (const shot_rect& view : c.monitor) {
      EXPECT_FALSE(shows_bars(shot, picture_in(view))) << view.x << "," << view.y;
      EXPECT_TRUE(shows_bars(shot, picture_in(view), start_test_game::monitor_bar_colours))
          << view.x << "," << view.y;
    }
    EXPECT_EQ(fs::exists(data + "/build/host_monitor_at.png"), c.spectator);
    if (!c.spectator) continue;
    fs::copy_file(data + "/build/host_monitor_at.png", name + "_monitor.png",
                  fs::copy_options::overwrite_existing, kept);
    const kx_test::decoded_png monitor = kx_test::read_png(data + "/build/host_monitor_at.png");
    ASSERT_EQ(monitor.width, 640);
    ASSERT_EQ(monitor.height, 480);
    EXPECT_TRUE(
        shows_bars(monitor, picture_in({0, 0, 640, 480}), start_test_game::monitor_bar_colours));
  }
}

// Whether `parts` stand in `text` one after another, each after the end of
// the one before; the first that does not is named in the failure.
::testing::AssertionResult in_order(const std::string& text,
                                    const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << part << "\" not found after offset " << at;
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

// The test pads' commands as a player sees them, in a window: a pad that
// came after the start claims player 1 with its Start; two pads attached
// with nothing pressed claim nothing until Start; Back tapped on player 1's
// pad opens the menu while the session is paused, and not when the
// shoulder pressed during the hold used it, nor over the running game
// (the test game's menu pad button is not Back). In solo play whose race
// restarts quickly (its menu pad button Back) Back tapped opens the menu
// over the running game, and so does Start on player 1's pad.
TEST_F(session_players, the_test_pads_commands_claim_and_open_the_menu_as_a_players_pad_would) {
  copy_build_assets();
  struct pad_case {
    const char* what;
    const char* events;
    std::vector<std::string> in_order;  // log parts, in this order
    bool quick_restart = false;         // KX_TEST_QUICK_RESTART and the test replays
    size_t claims = 1;                  // the claims of player 1
  };
  const pad_case cases[] = {
      {"tappads: the pad came after the start; its Start claims player 1",
       "2:tappads,10:status,11:close",
       {"test: pass 2: tappads\n",
        "two cabinets: controller 1 claimed player 1; starting solo play\n",
        "test: pass 10: status\n", " cabinets=1 "}},
      {"testpads: two pads, nothing pressed, nothing claimed until Start",
       "2:testpads,6:status,8:tap2,12:status,13:close",
       {"test: pass 2: testpads\n", "test: pass 6: status\n", "test: pass 8: tap2\n",
        "two cabinets: controller 1 claimed player 1; starting solo play\n"}},
      {"menu1 while paused: the menu opens",
       "2:fourpads,4:tap1,8:P,10:menu1,12:status,13:close",
       {"local session: paused at frame ", "test: pass 10: menu1\n", "test: pass 12: status\n",
        " menu=1\n"}},
      {"menucombo1 while paused: the shoulder used the hold, no menu",
       "2:fourpads,4:tap1,8:P,10:menucombo1,12:status,13:close",
       {"local session: paused at frame ", "test: pass 10: menucombo1\n", "test: pass 12: status\n",
        " menu=0\n"}},
      {"menu1 over the running game: no menu",
       "2:fourpads,4:tap1,10:menu1,12:status,13:close",
       {"test: pass 10: menu1\n", "test: pass 12: status\n", " menu=0\n"}},
      {"menu1 in solo play with a quick restart: the menu opens",
       "2:fourpads,10:menu1,12:status,13:close",
       {"test: pass 10: menu1\n", "test: pass 12: status\n", " menu=1\n"},
       true,
       0},
      {"menucombo1 there: the shoulder used the hold, no menu",
       "2:fourpads,10:menucombo1,12:status,13:close",
       {"test: pass 10: menucombo1\n", "test: pass 12: status\n", " menu=0\n"},
       true,
       0},
      {"tap1 there: Start on player 1's pad opens the menu",
       "2:fourpads,10:tap1,12:status,13:close",
       {"test: pass 10: tap1\n", "test: pass 12: status\n", " menu=1\n"},
       true,
       0},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    if (!kx_test::in_sample(n)) continue;
    const pad_case& c = cases[n];
    SCOPED_TRACE(c.what);
    fs::remove(data + "/log.txt");
    std::map<std::string, std::string> env = {{"KX_QUIT_AFTER", "1000"},
                                              {"KX_EVENTS_AT", c.events},
                                              {"KX_3D", "cpu"},
                                              {"SDL_AUDIODRIVER", "dummy"}};
    if (c.quick_restart) env["KX_TEST_QUICK_RESTART"] = env["KX_TEST_REPLAY_SESSION"] = "1";
    const program_result result = run_on_display(env);
    const std::string text = log();
    EXPECT_EQ(result.exit_code, 0) << text << result.error_output;
    EXPECT_TRUE(in_order(text, c.in_order)) << text;
    EXPECT_EQ(count_of(text, " claimed player 1;"), c.claims) << text;
  }
}

// The replay status line of player 1's cabinet that a status command printed.
struct replay_line {
  bool shown = false;
  int position = -1;
  double speed = 0;
  int paused = -1;
  int direction = 0;
  int view = -1;
  int menu = -1;   // from the status line before it
  int frame = -1;  // the session's frames run, from that line too
};
replay_line replay_line_in(const std::string& part) {
  replay_line line;
  const size_t status = part.find("two cabinets: status frame=");
  const size_t menu = part.find(" menu=", status);
  if (status != std::string::npos && menu != std::string::npos) {
    line.frame = std::atoi(part.c_str() + status + std::strlen("two cabinets: status frame="));
    line.menu = std::atoi(part.c_str() + menu + 6);
  }
  const size_t at = part.find("two cabinets: replay player=1 ");
  if (at == std::string::npos) return line;
  unsigned long long elapsed = 0;
  size_t length = 0;
  line.shown = std::sscanf(part.c_str() + at,
                           "two cabinets: replay player=1 position=%d speed=%lf paused=%d "
                           "elapsed_ms=%llu length=%zu direction=%d view=%d",
                           &line.position, &line.speed, &line.paused, &elapsed, &length,
                           &line.direction, &line.view) == 7;
  return line;
}

// The pad's replay commands over the test game's replay (which P opens,
// paused at its end, holding the session), one step after another in one
// run, each followed by a status: what the replay does, whether the menu
// opened, and the toast it showed.
TEST_F(session_players, the_pads_replay_commands_drive_the_replay) {
  copy_build_assets();
  // The position: against the step before, or at or short of the
  // recording's end.
  enum class moved { any, same, one_on, back, at_end, short_of_end };
  struct replay_step {
    const char* what;
    std::vector<const char*> commands;  // one a pass
    moved position = moved::any;
    int paused = -1;         // -1: either
    int direction = 0;       // 0: either
    double speed = 0;        // 0: any
    int view = -1;           // -1: any
    int menu = 0;            // the menu open
    const char* toast = "";  // "": none looked for
    bool shown = true;
  };
  const replay_step steps[] = {
      {.what = "P opens the replay paused at its end",
       .commands = {"P"},
       .position = moved::at_end,
       .paused = 1,
       .direction = 1,
       .speed = 1.0,
       .view = 0},
      {.what = "d-pad left plays it backwards",
       .commands = {"dpadleft"},
       .paused = 0,
       .direction = -1},
      {.what = "A pauses it where it played back to",
       .commands = {"replaypause"},
       .position = moved::short_of_end,
       .paused = 1,
       .direction = -1},
      {.what = "d-pad right steps one frame",
       .commands = {"dpadright"},
       .position = moved::one_on,
       .paused = 1},
      {.what = "the left shoulder slows it",
       .commands = {"replayslower"},
       .position = moved::same,
       .speed = 0.5},
      {.what = "the right shoulder twice speeds it up",
       .commands = {"replayfaster", "replayfaster"},
       .position = moved::same,
       .speed = 2.0},
      {.what = "Y rewinds it and plays forwards",
       .commands = {"replayrestart"},
       .position = moved::back,
       .paused = 0,
       .direction = 1},
      {.what = "A with Back held pauses it, and Back's release opens no menu",
       .commands = {"holdmenu1", "replaypause", "upmenu1"},
       .paused = 1},
      {.what = "d-pad down asks for the next car, which is not there",
       .commands = {"dpaddown"},
       .position = moved::same,
       .toast = "two cabinets: toast: No other captured car is available\n"},
      {.what = "the right trigger held picks camera 1",
       .commands = {"replaylive"},
       .position = moved::same,
       .view = 1},
      {.what = "the left trigger held picks camera 2",
       .commands = {"up-replaylive", "replayview"},
       .position = moved::same,
       .view = 2},
      {.what = "the left trigger let go: camera 2 stays",
       .commands = {"up-replayview"},
       .position = moved::same,
       .view = 2},
      {.what = "Back tapped opens the menu over the replay",
       .commands = {"holdmenu1", "upmenu1"},
       .position = moved::same,
       .menu = 1},
      {.what = "Escape closes it", .commands = {"esc"}, .position = moved::same},
      {.what = "X, B and Share of a pad whose face labels are unknown do nothing",
       .commands = {"replayx", "replayend", "share"},
       .position = moved::same,
       .paused = 1,
       .view = 2},
      {.what = "Start with Back held opens the menu at once",
       .commands = {"holdmenu1", "tap1"},
       .position = moved::same,
       .menu = 1},
      {.what = "Escape, and Back's release opens no menu",
       .commands = {"esc", "upmenu1"},
       .position = moved::same},
      {.what = "Start closes the replay",
       .commands = {"tap1"},
       .toast = "two cabinets: toast: Replay closed; live race restored\n",
       .shown = false},
  };
  // Each step's commands a pass apart from pass 10 on (player 1 claimed
  // before), its status two passes after the last.
  std::string events = "2:fourpads,4:tap1";
  std::vector<int> status_passes;
  int pass = 10;
  for (const replay_step& step : steps) {
    for (const char* command : step.commands)
      events += "," + std::to_string(pass++) + ":" + command;
    pass += 1;
    status_passes.push_back(pass);
    events += "," + std::to_string(pass++) + ":status";
    pass += 1;
  }
  // A few passes more for the race to run on before the end.
  events += "," + std::to_string(pass + 6) + ":close";
  const program_result result = run_on_display({{"KX_TEST_REPLAY_SESSION", "1"},
                                                {"KX_QUIT_AFTER", "1000"},
                                                {"KX_EVENTS_AT", events},
                                                {"KX_3D", "cpu"},
                                                {"SDL_AUDIODRIVER", "dummy"}});
  const std::string text = log();
  ASSERT_EQ(result.exit_code, 0) << text << result.error_output;
  size_t step_from = text.find("test: pass 10: ");
  ASSERT_NE(step_from, std::string::npos) << text;
  replay_line before;
  int opened_at = -1;
  for (size_t n = 0; n < std::size(steps); ++n) {
    const replay_step& step = steps[n];
    SCOPED_TRACE(step.what);
    const std::string marker = "test: pass " + std::to_string(status_passes[n]) + ": status\n";
    const size_t status = text.find(marker, step_from);
    ASSERT_NE(status, std::string::npos) << text;
    const size_t next = text.find("test: pass ", status + marker.size());
    const replay_line line = replay_line_in(text.substr(status, next - status));
    const std::string commands = text.substr(step_from, status - step_from);
    step_from = next;
    EXPECT_EQ(line.menu, step.menu) << commands;
    if (*step.toast) {
      EXPECT_TRUE(has(commands, step.toast)) << commands;
    }
    ASSERT_EQ(line.shown, step.shown) << commands;
    if (!step.shown) break;
    if (step.paused >= 0) {
      EXPECT_EQ(line.paused, step.paused) << commands;
    }
    if (step.direction != 0) {
      EXPECT_EQ(line.direction, step.direction) << commands;
    }
    if (step.speed != 0) {
      EXPECT_DOUBLE_EQ(line.speed, step.speed) << commands;
    }
    if (step.view >= 0) {
      EXPECT_EQ(line.view, step.view) << commands;
    }
    if (step.position == moved::same) {
      EXPECT_EQ(line.position, before.position) << commands;
    }
    if (step.position == moved::one_on) {
      EXPECT_EQ(line.position, before.position + 1) << commands;
    }
    if (step.position == moved::back) {
      EXPECT_LT(line.position, before.position) << commands;
    }
    const int end = static_cast<int>(start_test_game::test_replay_frames);
    if (step.position == moved::at_end) {
      EXPECT_EQ(line.position, end) << commands;
    }
    if (step.position == moved::short_of_end) {
      EXPECT_LT(line.position, end) << commands;
    }
    // The replay holds the session: its frames stand still.
    if (opened_at < 0) opened_at = line.frame;
    EXPECT_EQ(line.frame, opened_at) << commands;
    before = line;
  }
  // Once the replay closed, the race ran on.
  const size_t end = text.find(" frames, 1 cabinet(s) running, ");
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_GT(std::atoi(text.c_str() + text.rfind(": ", end) + 2), opened_at) << text;
}

}  // namespace
