// The space-combat game's scenario players: the factory's names, the scripted
// inputs, and the checks fed scripted RAM sequences through the milestones
// and failures of each kind of run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/game/auto_play.h"
#include "board/game/registry.h"
#include "games/zph/zph.h"
#include "support/temp_folder.h"
#include "zph_fixture.h"

namespace {

using zph_test::space_board;

// The scripts write mode 1 for attract, 13 for a game and 14 for game over. Within mode 13 they
// use sub-state 1 for play, 3 and 4 for a briefing, 5 for the next stage and 12 for a failed
// attempt with its continue offer.
constexpr uint32_t mode_byte = 0x40f008;
constexpr uint32_t sub_state = 0x40f009;
// A 16-bit count of thirtieths of a second, so 180 seconds is 5400. The scripts leave it at 0xffff
// while no clock runs.
constexpr uint32_t clock_word = 0x40f334;
// The aim words are signed 16-bit values, so negative aims are cast to uint16_t before they are
// written.
constexpr uint32_t aim_x = 0x40f340;
constexpr uint32_t aim_y = 0x40f342;
// Scores hold one decimal digit per hex digit: 0x100 is printed as 100, and 0x0999 plus 0x0001
// ranks as 0x1000.
constexpr uint32_t pilot_score = 0x40f410;
constexpr uint32_t gunner_score = 0x40f510;
constexpr uint32_t credits = 0x40f0e0;
// One-player rows are 8 bytes apart and two-player rows 12. The second table starts 0x50 bytes
// after the first, which leaves room for ten one-player rows.
constexpr uint32_t one_player_rankings = 0x40f100;
constexpr uint32_t two_player_rankings = 0x40f150;

// Returns null for a name the factory refuses, so tests that go on to use the player must pass a
// known name.
std::unique_ptr<game::auto_play> make(std::string_view name, int seed = 1, bool strict = true) {
  return zph::create_auto_play(name, seed, strict);
}

// A scripted run: RAM changes at given frames, with every frame's inputs and
// checks, the printed milestones and the first failure.
struct scripted_run {
  // The board keeps its RAM after a run, so each scenario builds its own scripted_run instead of
  // reusing one.
  space_board b;
  // Changes for one frame are kept in the order they were added, so a later write to the same
  // address wins. Tests use this to override a single value of a shared script.
  std::map<int, std::vector<std::function<void(space_board&)>>> events;

  void at(int frame, std::function<void(space_board&)> change) {
    events[frame].push_back(std::move(change));
  }
  void game_state(int frame, uint8_t mode, uint8_t sub, uint16_t clock) {
    // The lambda runs long after this call returns, so it must copy the arguments; capturing them
    // by reference would leave it reading dead variables.
    at(frame, [=](space_board& s) {
      s.put8(mode_byte, mode);
      s.put8(sub_state, sub);
      s.put16(clock_word, clock);
    });
  }
  void clock(int frame, uint16_t value) {
    at(frame, [=](space_board& s) { s.put16(clock_word, value); });
  }
  void put32(int frame, uint32_t address, uint32_t value) {
    at(frame, [=](space_board& s) { s.put32(address, value); });
  }
  void put8(int frame, uint32_t address, uint8_t value) {
    at(frame, [=](space_board& s) { s.put8(address, value); });
  }
  // Every game's opening: credited at 1300, the clock at `seconds` at 1400
  // and counting down from 1401.
  void opening(uint16_t seconds = 180) {
    // The game mode comes 100 frames before the clock, so that being credited and seeing the clock
    // appear are separate milestones.
    game_state(1300, 13, 1, 0xffff);
    // For the default 180 seconds this writes 5400 at frame 1400 and 5399 at 1401; the drop by one
    // is what the milestones report as flight. Training passes 120, which gives 3600.
    clock(1400, static_cast<uint16_t>(30 * seconds));
    clock(1401, static_cast<uint16_t>(30 * seconds - 1));
  }

  // An empty failure means the run got to its last frame, and failure_frame then stays 0. The
  // inputs include the failing frame but nothing after it, so reading a later frame with at()
  // throws.
  struct result {
    std::string failure;
    int failure_frame = 0;
    std::string printed;
    std::map<int, input_replay::input_frame> inputs;
  };

  // Runs frames 1 to `last`, stopping at the first failure.
  result run(game::auto_play& play, int last) {
    result out;
    // The run starts in attract with no clock and both scores at all ones. The credited milestone
    // is still expected to print both scores as 0, so all ones must not be taken for points.
    b.put8(mode_byte, 1);
    b.put16(clock_word, 0xffff);
    b.put32(pilot_score, 0xffffffff);
    b.put32(gunner_score, 0xffffffff);
    // Capturing starts here and must end before the function returns, because gtest allows one
    // stdout capture at a time. That is why a failure leaves the loop with break and not with a
    // return.
    testing::internal::CaptureStdout();
    for (int frame = 1; frame <= last; ++frame) {
      // Changes go in before the player sees the frame, so an event at frame 1300 is reported as
      // frame 1300 and not one later.
      if (auto it = events.find(frame); it != events.end())
        for (auto& change : it->second) change(b);
      // The inputs are asked for first and the check follows on the same RAM, once per frame and
      // in rising order, since the player carries state from frame to frame.
      out.inputs[frame] = play.inputs(frame, b.machine());
      std::string failure = play.check_frame(frame, b.machine());
      if (!failure.empty()) {
        out.failure = std::move(failure);
        out.failure_frame = frame;
        break;
      }
    }
    out.printed = testing::internal::GetCapturedStdout();
    return out;
  }
};

bool printed(const scripted_run::result& r, const std::string& milestone) {
  // The fixed prefix and the closing " (" pin both ends of the name, so "game over" is not found
  // inside "attract after game over".
  return r.printed.find("ZPH scenario reached: " + milestone + " (") != std::string::npos;
}

// A one-player game: credited at 1300, the 180-second clock at 1400, flight
// from 1401, the first hit at 1500, game over at 2000 and attract at 2100.
void one_player_game(scripted_run& s, uint32_t ranked_score = 0x100) {
  s.opening();
  // This score also becomes the final one, which the rankings must hold once the game returns to
  // attract.
  s.put32(1500, pilot_score, 0x100);
  s.game_state(2000, 14, 0, 0xffff);
  // The score goes into the fourth row, beyond the three that the failure message lists, so the
  // search has to cover more than the top three. It is written between game over and attract
  // because the table is judged at attract.
  s.put32(2050, one_player_rankings + 8 * 3, ranked_score);
  s.game_state(2100, 1, 0, 0xffff);
}

TEST(zph_scripted_play, the_factory_knows_its_names) {
  for (const char* name : {"", "gunner", "training", "continue", "progression"})
    EXPECT_NE(make(name), nullptr) << name;
  // Names must match exactly: a capital letter or a trailing space is enough to be refused.
  for (const char* name : {"attract", "boot", "Gunner", "complete ", "x"})
    EXPECT_EQ(make(name), nullptr) << name;
  // The registry reaches the factory.
  EXPECT_NE(game::create_game_auto_play(zph::game_id, "gunner", 1, true), nullptr);
  EXPECT_EQ(game::create_game_auto_play(zph::game_id, "boot", 1, true), nullptr);
  struct limit_case {
    const char* name;
    int strict_limit;
  };
  for (const limit_case& c : std::vector<limit_case>{
           {"", 22000}, {"gunner", 22000}, {"training", 22000}, {"continue", 36000},
           {"progression", 10000}}) {
    // The limit depends on the scenario only when strict; the same name with strict off reports 0.
    EXPECT_EQ(make(c.name)->frame_limit(), c.strict_limit) << c.name;
    EXPECT_EQ(make(c.name, 1, false)->frame_limit(), 0) << c.name;
  }
}

TEST(zph_scripted_play, the_recorded_scenarios_play_their_recordings_from_the_current_folder) {
  temp_folder folder;
  // Both players are declared outside the block so that they outlive the stay in the temporary
  // folder and can be used after it.
  std::unique_ptr<game::auto_play> complete;
  std::unique_ptr<game::auto_play> recording;
  {
    // The recordings are opened by relative path, so the files must be created and the players
    // made while this object is alive.
    const current_folder inside(folder.path());
    // One capture covers both failed attempts, so the text is searched for each recording's path
    // in turn.
    testing::internal::CaptureStderr();
    EXPECT_EQ(make("complete"), nullptr);
    EXPECT_EQ(make("recording"), nullptr);
    const std::string missing = testing::internal::GetCapturedStderr();
    EXPECT_NE(missing.find("ZPH recording scenario (run from the repository's folder): cannot "
                           "open input replay: tests/games/zph/recordings/"
                           "manual-complete-game.inputs"),
              std::string::npos);
    EXPECT_NE(missing.find("tests/games/zph/recordings/manual-trench-to-continue.inputs"),
              std::string::npos);
    std::filesystem::create_directories("tests/games/zph/recordings");
    // Each input line has three button numbers followed by eight analog ones. The 16 comes back as
    // buttons[0] of frame 1, and the two lines give the frame limit of 2.
    put_file("tests/games/zph/recordings/manual-complete-game.inputs",
             "KXINPUT 1 zph 2 0\n16 0 0 -1 -1 -1 -1 -1 -1 -1 -1 \n0 1 0 -1 -1 -1 -1 -1 -1 -1 -1 \n");
    // The fourth number, 9, is the first analog channel and comes back as analog[0].
    put_file("tests/games/zph/recordings/manual-trench-to-continue.inputs",
             "KXINPUT 1 zph 1 0\n0 0 0 9 -1 -1 -1 -1 -1 -1 -1 \n");
    complete = make("complete");
    recording = make("recording");
  }
  ASSERT_NE(complete, nullptr);
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(complete->frame_limit(), 2);
  EXPECT_EQ(complete->script_inputs(1).buttons[0], 16);
  EXPECT_EQ(recording->script_inputs(1).analog[0], 9);
}

TEST(zph_scripted_play, the_same_seed_gives_the_same_inputs) {
  for (const char* name : {"", "gunner", "training"}) {
    SCOPED_TRACE(name);
    auto first = make(name, 7);
    auto second = make(name, 7);
    auto other = make(name, 8);
    bool differs = false;
    // The long range is needed because the opening frames follow a fixed script whatever the seed;
    // random steering shows only from frame 1600.
    for (int frame = 1; frame <= 6000; ++frame) {
      const input_replay::input_frame a = first->script_inputs(frame);
      const input_replay::input_frame b = second->script_inputs(frame);
      ASSERT_EQ(a.buttons, b.buttons) << frame;
      ASSERT_EQ(a.analog, b.analog) << frame;
      // The |= always evaluates its right side, so the third player also advances on each frame. A
      // short-circuiting || would stop calling it after the first difference.
      differs |= a.analog != other->script_inputs(frame).analog;
    }
    EXPECT_TRUE(differs);
  }
}

TEST(zph_scripted_play, the_script_before_flight) {
  auto plain = make("");
  auto gunner = make("gunner");
  auto training = make("training");
  // The frames below are asked for out of order on the same players, so these buttons must depend
  // on the frame number alone.
  const auto port0 = [](game::auto_play& p, int frame) { return p.script_inputs(frame).buttons[0]; };
  // The coin bit is held for six frames at a time: 1300 to 1305, then 1340 to 1345. Only the
  // gunner scenario inserts a third coin, at 1380.
  for (int frame : {1300, 1305, 1340, 1345}) EXPECT_EQ(port0(*plain, frame), 0x01) << frame;
  for (int frame : {1299, 1306, 1380}) EXPECT_EQ(port0(*plain, frame), 0) << frame;
  EXPECT_EQ(port0(*gunner, 1380), 0x01);
  for (int frame : {1400, 1490, 1560, 1565}) EXPECT_EQ(port0(*plain, frame), 0x10) << frame;

  const input_replay::input_frame idle = plain->script_inputs(1000);
  // The plain player drives channels 0 and 1, centred at 127, and leaves the others at -1. The
  // gunner scenario also centres channels 4 and 5.
  EXPECT_EQ(idle.analog, (std::array<int32_t, 8>{127, 127, -1, -1, -1, -1, -1, -1}));
  // The push of channel 1 to 227 tells the scenarios apart: the gunner player makes it at 1420 and
  // is centred again by 1510, while the training player is centred at 1420 and pushes at 1510.
  EXPECT_EQ(gunner->script_inputs(1420).analog, (std::array<int32_t, 8>{127, 227, -1, -1, 127, 127, -1, -1}));
  EXPECT_EQ(gunner->script_inputs(1510).analog[1], 127);
  EXPECT_EQ(training->script_inputs(1510).analog[1], 227);
  EXPECT_EQ(training->script_inputs(1420).analog[1], 127);

  // The gunner's sweep from frame 3700: channel 4 low, high, then channel 5.
  struct sweep_case {
    int frame;
    int32_t x;
    int32_t y;
  };
  // Each position lasts 120 frames, so the four take 480 and frame 4180 is back at the first one.
  for (const sweep_case& c : std::vector<sweep_case>{
           {3699, -2, -2}, {3700, 27, 127}, {3820, 227, 127}, {3940, 127, 27}, {4060, 127, 227},
           {4180, 27, 127}}) {
    // The frame is played even for the row whose values are skipped, so the player still passes
    // through 3699 before the sweep begins.
    const input_replay::input_frame f = gunner->script_inputs(c.frame);
    if (c.x == -2) continue;  // before the sweep the stick is wherever the script left it
    EXPECT_EQ(f.analog[4], c.x) << c.frame;
    EXPECT_EQ(f.analog[5], c.y) << c.frame;
  }
}

TEST(zph_scripted_play, the_stick_moves_an_eighth_of_the_way_and_stops_up_to_7_short) {
  for (int seed : {1, 2, 99}) {
    SCOPED_TRACE(seed);
    auto play = make("", seed);
    // Plays up to the frame before flight, so that the first random draws fall exactly at 1600.
    for (int frame = 1; frame < 1600; ++frame) play->script_inputs(frame);
    // Repeats the player's generator: the seed is spread by a multiplication, then each draw steps
    // a 32-bit linear congruential sequence and returns its upper 16 bits. Unsigned wraparound is
    // part of the sequence, so the type must stay uint32_t.
    uint32_t x = static_cast<uint32_t>(seed) * 0x9e3779b1u + 1;
    const auto value = [&x] {
      x = x * 1103515245u + 12345u;
      return x >> 16;
    };
    // The draws must stay in the player's order, x, y, throttle, then time, because each one moves
    // the shared sequence on. Both targets lie from 27 to 227, that is 100 either side of the
    // centre.
    const int target_x = static_cast<int>(value() % 201) + 27;
    const int target_y = static_cast<int>(value() % 201) + 27;
    int throttle = 60;
    // The throttle value, 28 to 128, is drawn only when the deciding draw is divisible by 3.
    // Drawing it every time would shift the retarget draw that follows.
    if (value() % 3 == 0) throttle = static_cast<int>(value() % 101) + 28;
    // The next target comes 60 to 119 frames later; the loop stops just before it because new
    // draws start there.
    const int retarget = 1600 + static_cast<int>(value() % 60) + 60;
    int sx = 127;
    int sy = 127;
    for (int frame = 1600; frame < retarget; ++frame) {
      const input_replay::input_frame f = play->script_inputs(frame);
      // Integer division rounds toward zero. From 127 toward 227 the stick goes 139, 150, 159, 167
      // and so on, and it stops once less than 8 remains, as the step is then 0.
      sx += (target_x - sx) / 8;
      sy += (target_y - sy) / 8;
      ASSERT_EQ(f.analog[0], sx) << frame;
      ASSERT_EQ(f.analog[1], sy) << frame;
      ASSERT_EQ(f.analog[2], throttle) << frame;
    }
    // Sixty frames bring it to rest within 7 of the target.
    EXPECT_LE(std::abs(target_x - sx), 7);
    EXPECT_LE(std::abs(target_y - sy), 7);
    // Asking again for the last frame must not move a stick that has come to rest.
    EXPECT_EQ(play->script_inputs(retarget - 1).analog[0], sx);
  }
}

TEST(zph_scripted_play, fire_in_flight) {
  auto plain = make("");
  auto gunner = make("gunner");
  struct fire_case {
    // The two expected values are the whole of port 1 in each scenario, so the gunner column also
    // contains the pilot's bits. Bit 0 is the pilot's laser, bit 1 the pilot's torpedo, bit 2 the
    // gunner's laser and bit 3 the gunner's torpedo.
    int frame;
    uint8_t plain;
    uint8_t gunner;
  };
  // "Bit 3" in the row notes is bit 3 of the frame number, which flips every 8 frames: 1608 / 8 =
  // 201 is odd, so it is set, and 1616 / 8 = 202 is even, so it is clear. The lasers take turns on
  // it, the pilot's when set and the gunner's when clear. The pilot's torpedo returns after 300
  // frames, at 1900.
  for (const fire_case& c : std::vector<fire_case>{
           {1600, 0x02, 0x06},  // f = 0, bit 3 clear: torpedo (and the gunner's laser)
           {1605, 0x02, 0x06},
           {1608, 0x01, 0x01},  // bit 3 set: the laser
           {1616, 0x00, 0x04},
           {1624, 0x01, 0x01},
           {1750, 0x00, 0x0c},  // (frame - 1450) % 300 = 0: the gunner's torpedo
           {1900, 0x03, 0x03}}) {  // f = 0 with bit 3 set: laser and torpedo
    EXPECT_EQ(plain->script_inputs(c.frame).buttons[1], c.plain) << c.frame;
    EXPECT_EQ(gunner->script_inputs(c.frame).buttons[1], c.gunner) << c.frame;
  }
}

TEST(zph_scripted_play, a_run_that_is_not_strict_only_plays) {
  scripted_run s;
  // The ranked 0x999 differs from the final score 0x100, which is a second reason for a strict run
  // to fail.
  one_player_game(s, 0x999);
  s.game_state(2200, 13, 1, 0xffff);  // another game: a failure when strict
  auto play = make("", 1, false);
  const scripted_run::result r = s.run(*play, 2300);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.printed, "");
  EXPECT_EQ(play->verdict(), "");
  EXPECT_EQ(play->frame_limit(), 0);
}

TEST(zph_scripted_play, a_one_player_game_reaches_every_milestone) {
  scripted_run s;
  one_player_game(s);
  auto play = make("");
  const scripted_run::result r = s.run(*play, 2200);
  EXPECT_EQ(r.failure, "");
  for (const char* m : {"credited", "main mode (180-second clock)", "flight (time counting down)",
                        "pilot's first hit", "game over", "attract after game over",
                        "rankings entry"})
    EXPECT_TRUE(printed(r, m)) << m << "\n" << r.printed;
  EXPECT_NE(r.printed.find("ZPH scenario reached: credited (frame 1300, time 0, pilot 0, gunner 0)"),
            std::string::npos);
  // The clock still holds 5399 at frame 1500, and 5399 / 30 rounds down to 179.
  EXPECT_NE(r.printed.find("pilot's first hit (frame 1500, time 179, pilot 100, gunner 0)"),
            std::string::npos);
  EXPECT_EQ(play->verdict(), "");
}

TEST(zph_scripted_play, one_player_failures) {
  // A failure stops the run at once with its own text, while the verdict is asked for after a run
  // that went through and names what was never reached.
  struct failure_case {
    const char* name;
    std::function<void(scripted_run&)> script;
    int last;
    std::string failure;
    std::string verdict;
  };
  const std::vector<failure_case> cases{
      {"final_score_not_ranked",
       [](scripted_run& s) {
         one_player_game(s, 0x99);
         s.put32(2050, one_player_rankings, 0x5000);
         // An all-ones row counts as empty: the expected message shows this second row as 0.
         s.put32(2050, one_player_rankings + 8, 0xffffffff);
       },
       2200, "ZPH PILOT rankings at frame 2100 lack the final score 100 (top three 5000, 0, 0)", ""},
      {"another_game_after_game_over",
       [](scripted_run& s) {
         one_player_game(s);
         s.game_state(2150, 13, 1, 0xffff);
       },
       2200, "ZPH started another game after game over", ""},
      {"no_game_over",
       [](scripted_run& s) {
         s.opening();
         s.put32(1500, pilot_score, 0x100);
       },
       2200, "", "ZPH scenario did not reach every required checkpoint"},
      {"credited_before_1300_is_not_counted",
       [](scripted_run& s) {
         // A whole game is squeezed in before frame 1300, and the run ends at 1299, so none of it
         // may count toward the checkpoints.
         s.game_state(1200, 13, 1, 0xffff);
         s.clock(1250, 5400);
         s.clock(1251, 5399);
         s.put32(1260, pilot_score, 0x100);
         s.game_state(1270, 14, 0, 0xffff);
       },
       1299, "", "ZPH scenario did not reach every required checkpoint"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_run s;
    c.script(s);
    auto play = make("");
    const scripted_run::result r = s.run(*play, c.last);
    EXPECT_EQ(r.failure, c.failure);
    // The verdict is compared only for runs that got through, since a failed run has already given
    // its reason.
    if (c.failure.empty()) {
      EXPECT_EQ(play->verdict(), c.verdict);
    }
  }
}

// A two-player game: the gunner scores and aims every way; the ranked score
// is the decimal sum of both.
void gunner_game(scripted_run& s, bool all_directions = true, bool gunner_scores = true) {
  s.opening();
  // The two scores are picked to force a decimal carry: 999 + 1 is 1000, while plain binary
  // addition would give 0x099a and miss the ranked row.
  s.put32(1500, pilot_score, 0x0999);
  if (gunner_scores) s.put32(1510, gunner_score, 0x0001);
  // Each of these four frames exceeds the aim range in one direction, so leaving out the last one
  // gives a gunner who aimed in just three.
  s.at(1600, [](space_board& b) { b.put16(aim_y, static_cast<uint16_t>(-4001)); });
  s.at(1601, [](space_board& b) { b.put16(aim_y, 4001); });
  s.at(1602, [](space_board& b) { b.put16(aim_x, static_cast<uint16_t>(-3001)); });
  if (all_directions) s.at(1603, [](space_board& b) { b.put16(aim_x, 3001); });
  s.game_state(2000, 14, 0, 0xffff);
  // The score sits in the tenth row, so the whole two-player table has to be searched. Without a
  // gunner score the pilot's 0x0999 is the total.
  s.put32(2050, two_player_rankings + 12 * 9, gunner_scores ? 0x1000 : 0x0999);
  s.game_state(2100, 1, 0, 0xffff);
}

TEST(zph_scripted_play, a_gunner_game_and_its_verdicts) {
  struct gunner_case {
    const char* name;
    bool all_directions;
    bool gunner_scores;
    std::string verdict;
  };
  for (const gunner_case& c : std::vector<gunner_case>{
           {"complete", true, true, ""},
           {"three_directions", false, true,
            "ZPH gunner scenario: the Gunner did not aim in all four directions"},
           {"no_gunner_score", true, false, "ZPH gunner scenario: the Gunner never scored"}}) {
    SCOPED_TRACE(c.name);
    scripted_run s;
    gunner_game(s, c.all_directions, c.gunner_scores);
    auto play = make("gunner");
    const scripted_run::result r = s.run(*play, 2200);
    EXPECT_EQ(r.failure, "");
    // The rankings are satisfied in all three cases, so a missing direction or score shows only in
    // the verdict.
    EXPECT_TRUE(printed(r, "rankings entry")) << r.printed;
    EXPECT_EQ(printed(r, "gunner aimed in all four directions"), c.all_directions);
    EXPECT_EQ(play->verdict(), c.verdict);
  }
  // One player's table does not hold a two-player score.
  scripted_run s;
  gunner_game(s);
  // Added after the script's own write for frame 2050, this one clears the ranked row, and the
  // next line puts the score in the wrong table.
  s.put32(2050, two_player_rankings + 12 * 9, 0);
  s.put32(2050, one_player_rankings, 0x1000);
  auto play = make("gunner");
  EXPECT_EQ(s.run(*play, 2200).failure,
            "ZPH PILOT & GUNNER rankings at frame 2100 lack the final score 1000 (top three 0, 0, 0)");
}

TEST(zph_scripted_play, training_keeps_the_rankings) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    scripted_run s;
    // Frame 1 fills the table before the player's first check, so the run has a ranking to
    // preserve.
    s.put32(1, one_player_rankings, 0x4000);
    s.opening(120);
    s.put32(1500, pilot_score, 0x100);
    s.game_state(2000, 14, 0, 0xffff);
    // The new entry equals the training score, which would be correct after a main-mode game and
    // is a failure here.
    if (changed) s.put32(2050, one_player_rankings + 8, 0x100);
    s.game_state(2100, 1, 0, 0xffff);
    auto play = make("training");
    const scripted_run::result r = s.run(*play, 2200);
    if (changed) {
      EXPECT_EQ(r.failure, "ZPH Training changed the main mode's rankings");
    } else {
      EXPECT_EQ(r.failure, "");
      EXPECT_TRUE(printed(r, "Training (120-second clock)"));
      EXPECT_TRUE(printed(r, "attract after Training (rankings unchanged)"));
      EXPECT_FALSE(printed(r, "rankings entry"));
      EXPECT_EQ(play->verdict(), "");
    }
  }
}

// A continued game: the first attempt scores and fails at 1700 with no
// credits; a coin (credits 1) and Start take the offer; the continued attempt
// resumes at 1860, is accepted at 2050 with its clock, flies, scores, fails
// again at 2100 and the game ends at 2200.
struct continue_options {
  // The defaults describe a run that succeeds; each test case changes one field to break one rule.
  uint8_t credits_at_offer = 0;
  uint8_t credits_at_accept = 0;
  bool game_over_before_second_offer = false;
  bool attract_early = false;
  bool continued_hit = true;
};

void continued_game(scripted_run& s, const continue_options& o = {}) {
  s.opening();
  s.put32(1500, pilot_score, 0x50);
  s.put8(1500, credits, 0);
  // The offer counts only when it follows a scored attempt and finds no credits, so this write and
  // the score at 1500 are both preconditions for it.
  s.put8(1700, credits, o.credits_at_offer);
  s.game_state(1700, 13, 12, 0xffff);
  // The credit appears one frame after the player presses the coin button at 1730, which is 30
  // frames after the offer.
  s.put8(1731, credits, 1);
  // Start is pressed at 1850 and the game resumes ten frames later. Credits back at 0 and the
  // score back at 0 are the signs that the coin was spent on a new attempt.
  s.put8(1860, credits, o.credits_at_accept);
  s.put32(1860, pilot_score, 0);
  s.game_state(1860, 13, 1, 0xffff);
  if (o.attract_early) s.game_state(1950, 1, 0, 0xffff);
  // The continued clock starts at 5410 and not 5400, so acceptance cannot rest on the opening's
  // exact value.
  s.clock(2050, 5410);
  s.clock(2051, 5409);
  if (o.continued_hit) s.put32(2060, pilot_score, 0x20);
  if (o.game_over_before_second_offer) s.game_state(2090, 14, 0, 0xffff);
  s.game_state(2100, 13, 12, 0xffff);
  s.game_state(2200, 14, 0, 0xffff);
  // The ranked score is the continued attempt's 0x20, not the 0x50 of the first attempt.
  s.put32(2250, one_player_rankings + 8, 0x20);
  s.game_state(2300, 1, 0, 0xffff);
}

TEST(zph_scripted_play, a_continued_game_takes_the_offer_and_finishes_a_second_attempt) {
  scripted_run s;
  continued_game(s);
  auto play = make("continue");
  const scripted_run::result r = s.run(*play, 2400);
  // This has to stop the test, because a failed run records no later inputs and the at() calls
  // below would throw.
  ASSERT_EQ(r.failure, "");
  for (const char* m :
       {"continue offered after mission failure", "one continue credit accepted",
        "continued attempt (credits spent, score reset)", "continued flight (time counting down)",
        "continued attempt's first hit", "second continue offer (no more coins)", "game over",
        "attract after game over", "rankings entry"})
    EXPECT_TRUE(printed(r, m)) << m << "\n" << r.printed;
  EXPECT_EQ(play->verdict(), "");

  // The controls while the offer stands: still, a coin at offer + 30, Start
  // at offer + 150 and at resume + 180; the script's own again once accepted,
  // and still again while the second offer shows.
  struct input_case {
    int frame;
    uint8_t port0;
    uint8_t port1;
    int32_t stick_x;
  };
  // With the offer at 1700 and the resume at 1860, the coin is due at 1730 and Start at 1850 and
  // 2040. The rows at 1736 and 2046 check that each press has ended six frames later.
  for (const input_case& c : std::vector<input_case>{{1700, 0x00, 0x00, 127},
                                                     {1730, 0x01, 0x00, 127},
                                                     {1736, 0x00, 0x00, 127},
                                                     {1850, 0x10, 0x00, 127},
                                                     {2040, 0x10, 0x00, 127},
                                                     {2046, 0x00, 0x00, 127},
                                                     {2150, 0x00, 0x00, 127}}) {
    EXPECT_EQ(r.inputs.at(c.frame).buttons[0], c.port0) << c.frame;
    EXPECT_EQ(r.inputs.at(c.frame).buttons[1], c.port1) << c.frame;
    EXPECT_EQ(r.inputs.at(c.frame).analog[0], c.stick_x) << c.frame;
  }
  EXPECT_EQ(r.inputs.at(2056).buttons[1], 0x01);  // bit 3 set: the pilot's laser
}

TEST(zph_scripted_play, continue_failures) {
  struct failure_case {
    const char* name;
    continue_options options;
    std::string failure;
    int frame;
  };
  // The frame shows when each rule is judged. Three failures come on the frame of the wrong
  // change, but a credit left over at 1860 is reported at 2050, when the clock appears and the
  // attempt is accepted.
  for (const failure_case& c : std::vector<failure_case>{
           {"credits_left_at_the_offer", {.credits_at_offer = 2},
            "ZPH continue: first offer lacked a scored failed attempt with zero credits", 1700},
           {"credit_not_spent", {.credits_at_accept = 1},
            "ZPH continue at frame 2050: credit accepted 1, spent 0, score reset 1 (credits 1, "
            "score 0)",
            2050},
           {"game_over_too_early", {.game_over_before_second_offer = true},
            "ZPH continue: game over before the continued attempt finished", 2090},
           {"attract_before_game_over", {.attract_early = true},
            "ZPH returned to attract before the continued attempt's game over", 1950}}) {
    SCOPED_TRACE(c.name);
    scripted_run s;
    continued_game(s, c.options);
    auto play = make("continue");
    const scripted_run::result r = s.run(*play, 2400);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.failure_frame, c.frame);
  }
  // A game over without a continue fails; a continued attempt that never
  // scores finishes the game but not the scenario.
  scripted_run plain;
  one_player_game(plain);
  auto play = make("continue");
  EXPECT_EQ(plain.run(*play, 2200).failure,
            "ZPH continue: game over before the continued attempt finished");
  scripted_run idle;
  continued_game(idle, {.continued_hit = false});
  // Without a hit the final score stays 0, so the 0x20 that the shared script would rank is
  // replaced.
  idle.put32(2250, one_player_rankings + 8, 0);
  auto idle_play = make("continue");
  EXPECT_EQ(idle.run(*idle_play, 2400).failure, "");
  EXPECT_EQ(idle_play->verdict(),
            "ZPH continue scenario did not resume, score and finish a second attempt");
}

// A progression run: both players score, the opening objective's briefing
// (sub-states 3 and 4), the next stage with its 60-second bonus and its flight.
struct progression_options {
  bool gunner_scores = true;
  // The bonus is in clock units: 60 seconds at 30 per second is 1800.
  int bonus = 1800;
  bool fails_early = false;
};

void progression_game(scripted_run& s, const progression_options& o = {}) {
  s.opening();
  s.put32(1500, pilot_score, 0x10);
  if (o.gunner_scores) s.put32(1510, gunner_score, 0x10);
  // Sub-state 12 comes before the briefing at 1600, so the failure falls inside the first flight.
  if (o.fails_early) s.put8(1550, sub_state, 12);
  s.put8(1600, sub_state, 3);
  s.put8(1700, sub_state, 4);
  s.clock(1700, 5000);
  s.put8(1800, sub_state, 5);
  // The default takes the clock from 5000 to 6800, and the next frame's 6799 is the drop that
  // counts as flight. A bonus of 1801 gives 6801 and is refused.
  s.clock(1800, static_cast<uint16_t>(5000 + o.bonus));
  s.clock(1801, 6799);
}

TEST(zph_scripted_play, progression_through_the_opening_objective) {
  scripted_run s;
  progression_game(s);
  auto play = make("progression");
  const scripted_run::result r = s.run(*play, 1900);
  ASSERT_EQ(r.failure, "");
  for (const char* m : {"opening objective complete (objective briefing)",
                        "next stage (60-second bonus)", "next-stage flight (time counting down)"})
    EXPECT_TRUE(printed(r, m)) << m << "\n" << r.printed;
  EXPECT_EQ(play->verdict(), "");

  struct failure_case {
    const char* name;
    progression_options options;
    std::string failure;
  };
  for (const failure_case& c : std::vector<failure_case>{
           {"briefing_without_the_gunners_score", {.gunner_scores = false},
            "ZPH progression: objective briefing without both scores and a live clock"},
           {"bonus_not_exact", {.bonus = 1801},
            "ZPH progression: next stage without the briefing and exact 60-second bonus"},
           {"failed_in_flight", {.fails_early = true},
            "ZPH progression: failed before next-stage flight"}}) {
    SCOPED_TRACE(c.name);
    scripted_run failing;
    progression_game(failing, c.options);
    auto p = make("progression");
    EXPECT_EQ(failing.run(*p, 1900).failure, c.failure);
    // Here the verdict also stays negative after a failure, because the next stage's flight was
    // never reached.
    EXPECT_EQ(p->verdict(),
              "ZPH progression did not complete the opening objective and enter next-stage flight");
  }
}

TEST(zph_scripted_play, the_progression_aim_follows_the_target_nearest_the_centre) {
  space_board b;
  // The test paints targets straight into the picture that the player searches, so no game has to
  // be drawn.
  bitmap_rgb32& picture = b.machine().compositor().geometry.frame_bitmap;
  const int32_t width = picture.width;
  const int32_t height = picture.height;
  ASSERT_GT(width, 0);
  std::fill(picture.pixels.begin(), picture.pixels.end(), 0);
  const auto put = [&](int row, int column, uint32_t pixel) {
    // Positions are given on a grid of 384 rows by 496 columns and scaled to the picture's real
    // size, so the test holds at other resolutions.
    picture.row(height * row / 384)[width * column / 496] = pixel;
  };
  const auto aim = [&b](game::auto_play& play) {
    // Frame 3301 is one on which the player searches the picture; asking for it again after each
    // repaint makes it search again.
    const input_replay::input_frame f = play.inputs(3301, b.machine());
    return std::pair{f.analog[4], f.analog[5]};
  };

  auto play = make("progression");
  EXPECT_EQ(play->inputs(3300, b.machine()).analog[4], 127);
  EXPECT_EQ(aim(*play), (std::pair{127, 127}));  // no target: the centre
  put(150, 300, 0x0000c8);  // red: (42707 - 30000) / 141, (30911 - 15000) / 93
  // From the centre at row 192, column 248, the first target is 42 rows and 52 columns away and
  // this one 92 rows and 48 columns, so the first must win although this one is brighter.
  put(100, 200, 0x0000ff);  // red, farther from the centre
  // This pixel and the next lie closer to the centre than either red one, so accepting their
  // colours would visibly move the aim.
  put(180, 250, 0xc8c8c8);  // grey: no target
  put(190, 248, 0x00c8a0);  // too much green
  EXPECT_EQ(aim(*play), (std::pair{90, 171}));
  // Between searches the aim holds.
  EXPECT_EQ(play->inputs(3302, b.machine()).analog[4], 90);

  // An empty picture is a picture without targets.
  picture.resize(0, 0);
  EXPECT_EQ(aim(*play), (std::pair{127, 127}));
  b.machine().alloc_frame_buffer();
}

}  // namespace
