// The fighting game's scenario player and its script commands "mash",
// "brawl" and "fight", reached through the registry's call as the host's
// test script reaches them, against references written here from the rules.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "board/game/registry.h"
#include "games/pn/pn.h"

namespace {

// The first word is split off and the stream is handed on standing right behind it, so the command
// reads only its arguments. A failed check on the return value does not stop the test; it names
// the line and the frames come back as they are.
game::script_frames run_line(const std::string& line) {
  std::istringstream text(line);
  std::string word;
  text >> word;
  game::script_frames frames;
  EXPECT_TRUE(game::parse_game_script_command("pn", word, text, frames)) << line;
  return frames;
}

// A linear congruential step: the state wraps modulo 2^32 and the result is its upper 16 bits.
// From x = 1 it returns 16838, 38526, then 10113. The caller owns the state, so one draw more or
// less shifts all later ones.
uint32_t next(uint32_t& x) {
  x = x * 1103515245u + 12345u;
  return x >> 16;
}

TEST(pn_scenario, coins_starts_and_random_moves_in_a_cycle_of_6000_frames) {
  EXPECT_EQ(game::create_game_auto_play("pn", "demo", 1, false), nullptr);
  EXPECT_EQ(game::create_game_auto_play("pn", " ", 1, true), nullptr);
  const uint32_t seed = 0xc0ffee;
  std::unique_ptr<game::auto_play> player = game::create_game_auto_play("pn", "", seed, true);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->frame_limit(), 0);
  EXPECT_EQ(player->verdict(), "");

  const auto buttons = [&](int frame) { return player->script_inputs(frame).buttons; };
  using ports = std::array<uint8_t, 3>;
  EXPECT_EQ(buttons(3000), (ports{0x01, 0, 0}));
  EXPECT_EQ(buttons(3065), (ports{0x01, 0, 0}));
  EXPECT_EQ(buttons(3066), (ports{0, 0, 0}));
  EXPECT_EQ(buttons(3122), (ports{0x10, 0, 0}));
  EXPECT_EQ(buttons(3126), (ports{0, 0, 0}));
  EXPECT_EQ(buttons(3129), (ports{0, 0, 0}));  // below 3130, a multiple of 7, nothing drawn
  // The reference starts from the bare seed and steps once for each drawing frame. 3136 = 7 * 448
  // is the first such frame asked for; had 3129 = 7 * 447 drawn, the player would be a step ahead
  // here. Both ports take their byte from the same step, bits 16-23 and 8-15, with bit 3 masked
  // out.
  uint32_t x = seed;
  next(x);
  const ports drawn{0, static_cast<uint8_t>((x >> 16) & 0xf7),
                    static_cast<uint8_t>((x >> 8) & 0xf7)};
  const input_replay::input_frame at_3136 = player->script_inputs(3136);
  EXPECT_EQ(at_3136.buttons, drawn);
  EXPECT_EQ(at_3136.analog, (std::array<int32_t, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(at_3136.cheat_bits, 0u);
  EXPECT_EQ(buttons(3137), (ports{0, 0, 0}));
  EXPECT_EQ(buttons(3203), (ports{0x20, 0, 0}));  // no multiple of 7
  next(x);
  // 3199 = 7 * 457 gets the second step: the generator advances with the calls that draw, not with
  // the frame number.
  EXPECT_EQ(buttons(3199), (ports{0, static_cast<uint8_t>((x >> 16) & 0xf7),
                                  static_cast<uint8_t>((x >> 8) & 0xf7)}));
  EXPECT_EQ(buttons(9000), (ports{0x01, 0, 0}));
  EXPECT_EQ(buttons(2999), (ports{0, 0, 0}));
  // Wrapped into the cycle, -3000 would land on 3000 and press 0x01; negative frames stay empty
  // instead.
  EXPECT_EQ(buttons(-3000), (ports{0, 0, 0}));
}

TEST(pn_scripts, mash_repeats_a_24_frame_pattern) {
  const game::script_frames frames = run_line("mash 48");
  ASSERT_EQ(frames.size(), 48u);
  // Each entry lasts four frames: frame 5 takes pattern[1], 0x02, and frame 24 starts again at
  // 0x40.
  const uint8_t pattern[6] = {0x40, 0x02, 0x04, 0x02, 0x04, 0x02};  // Right, Kick, Guard, ...
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(frames[i], (std::array<uint8_t, 3>{0, pattern[(i % 24) / 4], 0})) << i;
  EXPECT_TRUE(run_line("mash").empty());
  EXPECT_TRUE(run_line("mash 0").empty());
  EXPECT_TRUE(run_line("mash -4").empty());
  EXPECT_TRUE(run_line("mash lots").empty());
  // Extracting a number too large for its type sets failbit but stores the type's maximum, so the
  // failure has to count, not the value. The word itself is still accepted, as run_line checks.
  EXPECT_TRUE(run_line("mash 99999999999999999999").empty());
}

// "brawl": each player holds a drawn button byte for 3-12 frames (nothing
// for 1-4), then lets go for 1-4 frames.
game::script_frames reference_brawl(int count, uint32_t seed, int players) {
  // Values listed twice (64, 2 and 4) are drawn twice as often; the single 0 is a drawn "nothing".
  static const uint8_t table[21] = {64, 64, 128, 2,   2, 4,  4,  6,  3, 18, 20,
                                    36, 66, 68,  130, 1, 70, 32, 16, 5, 0};
  uint32_t x = 0x9e3779b1u * seed + 1;
  int held[2] = {0, 0};
  int left_frames[2] = {0, 0};
  game::script_frames frames(static_cast<size_t>(count));
  for (auto& frame : frames) {
    // Both players share one generator and the first draws before the second within a frame, so
    // the loop order is part of the rule. With 0 players nothing is drawn and the frames stay
    // zero.
    for (int p = 0; p < std::min(players, 2); ++p) {
      // The count includes the frame that sets it: a 3 set on frame f covers f to f + 2, and f + 3
      // draws again. Starting from 0 makes the first frame draw.
      if (--left_frames[p] <= 0) {
        if (held[p] != 0) {
          held[p] = 0;
          left_frames[p] = static_cast<int>(next(x) % 4) + 1;
        } else {
          // Only a nonzero button is followed by a release. After a drawn 0 this branch runs
          // again, and button and length cost two draws whichever range applies.
          held[p] = table[next(x) % 21];
          const uint32_t length = next(x);
          left_frames[p] =
              held[p] != 0 ? static_cast<int>(length % 10) + 3 : static_cast<int>(length % 4) + 1;
        }
      }
      frame[static_cast<size_t>(p) + 1] = static_cast<uint8_t>(held[p]);
    }
  }
  return frames;
}

TEST(pn_scripts, brawl_frames_follow_the_rule) {
  struct {
    const char* line;
    int count;
    uint32_t seed;
    int players;
  } const cases[] = {{"brawl 1 0", 1, 0, 2},
                     {"brawl 400 7", 400, 7, 2},
                     {"brawl 300 123456 1", 300, 123456, 1},
                     {"brawl 50 9 5", 50, 9, 2},
                     {"brawl 50 4294967295 2", 50, 4294967295u, 2},
                     {"brawl 20 9 0", 20, 9, 0},
                     {"brawl 20", 20, 0, 2}};
  // The cases cover a missing seed (0), a missing player count (2), a count above two (taken as 2)
  // and the largest 32-bit seed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const game::script_frames frames = run_line(c.line);
    EXPECT_EQ(frames, reference_brawl(c.count, c.seed, c.players));
    for (const auto& frame : frames) EXPECT_EQ(frame[0], 0);
    if (c.players < 2) {
      for (const auto& frame : frames) EXPECT_EQ(frame[2], 0);
    }
  }
  // One frame, seed 0: both players hold their first draw.
  static const uint8_t table[21] = {64, 64, 128, 2,   2, 4,  4,  6,  3, 18, 20,
                                    36, 66, 68,  130, 1, 70, 32, 16, 5, 0};
  // Seed 0 gives the state 0 + 1. The draws are 16838 % 21 = 17, so 32 for the first player, and
  // 10113 % 21 = 12, so 66 for the second; the call between them uses up the first player's
  // length.
  uint32_t x = 1;
  const uint8_t first = table[next(x) % 21];
  next(x);
  const uint8_t second = table[next(x) % 21];
  EXPECT_EQ(run_line("brawl 1 0"), (game::script_frames{{0, first, second}}));
  // The same line twice gives the same frames twice.
  EXPECT_EQ(run_line("brawl 200 31"), run_line("brawl 200 31"));
}

// "fight": the sequences expanded into frames when one is chosen.
struct sequence {
  int weight;
  std::vector<std::pair<uint8_t, int>> steps;
  bool longer;
};
const std::vector<sequence>& sequences() {
  enum : uint8_t { P = 1, K = 2, G = 4, D = 16, U = 32, R = 64, L = 128 };
  static const std::vector<sequence> list = {
      {5, {{R, 14}}, true},
      {3, {{R, 2}, {0, 2}, {R, 6}}, false},
      {7, {{P, 3}, {0, 4}, {P, 3}, {0, 4}, {P, 3}, {0, 4}, {K, 3}, {0, 10}}, false},
      {3, {{P, 3}, {0, 4}, {P, 3}, {0, 4}, {P, 3}, {0, 8}}, false},
      {5, {{P, 3}, {0, 4}, {K, 3}, {0, 10}}, false},
      {5, {{P | R, 3}, {0, 6}, {K | R, 3}, {0, 10}}, false},
      {3, {{P | R, 3}, {0, 10}}, false},
      {3, {{P | G, 4}, {0, 20}}, false},
      {3, {{R, 6}, {P | G, 4}, {0, 20}}, false},
      {3, {{K | D, 3}, {0, 12}}, false},
      {2, {{K | D | L, 3}, {0, 16}}, false},
      {2, {{U | R, 3}, {0, 10}, {K, 3}, {0, 24}}, false},
      {3, {{K | R, 3}, {0, 12}}, false},
      {2, {{K, 3}, {0, 4}, {K, 3}, {0, 10}}, false},
      {5, {{G, 18}}, true},
      {3, {{G | D, 14}}, true},
      {2, {{L, 10}}, true},
  };
  return list;
}

// Exchanges bits 64 and 128 when just one of them is set, so 66 becomes 130; with both or neither
// the byte is unchanged.
uint8_t mirrored(uint8_t b) {
  const bool r = b & 64, l = b & 128;
  if (r == l) return b;
  return static_cast<uint8_t>((b & 0x3f) | (r ? 128 : 64));
}

game::script_frames reference_fight(int count, uint32_t seed, std::vector<int>* pauses = nullptr) {
  uint32_t x = 0x9e3779b1u * seed + 7;
  std::array<std::deque<uint8_t>, 2> queued;  // the frames still to come of each player
  game::script_frames frames(static_cast<size_t>(count));
  std::array<bool, 2> in_sequence{false, false};
  for (auto& frame : frames) {
    for (size_t p = 0; p < 2; ++p) {
      if (queued[p].empty()) {
        if (!in_sequence[p]) {
          // The weights add up to 59, so the walk below always ends inside the list. Seed 0 starts
          // at x = 7 and draws 52332 % 59 = 58, which passes the first 57 and lands on the last
          // entry.
          uint32_t w = next(x) % 59;
          size_t k = 0;
          while (w >= static_cast<uint32_t>(sequences()[k].weight)) w -= sequences()[k++].weight;
          const sequence& s = sequences()[k];
          // The extra 0-11 frames go to the first step only, and the draw is made only for entries
          // marked longer. For seed 0 it is 9806 % 12 = 2, so the first player holds 128 for 12
          // frames.
          int extra = s.longer ? static_cast<int>(next(x) % 12) : 0;
          for (const auto& [buttons, length] : s.steps) {
            queued[p].insert(queued[p].end(), static_cast<size_t>(length + extra), buttons);
            extra = 0;
          }
          in_sequence[p] = true;
        } else {
          const int pause = static_cast<int>(next(x) % 7) + 2;
          if (pauses && p == 0) pauses->push_back(pause);
          queued[p].insert(queued[p].end(), static_cast<size_t>(pause), uint8_t{0});
          in_sequence[p] = false;
        }
      }
      const uint8_t b = queued[p].front();
      queued[p].pop_front();
      // The second player's sequences are queued unmirrored and turned around only on output.
      frame[p + 1] = p == 0 ? b : mirrored(b);
    }
  }
  return frames;
}

TEST(pn_scripts, fight_frames_follow_the_weighted_sequences) {
  for (const auto& [line, count, seed] :
       {std::tuple{"fight 1 0", 1, 0u}, std::tuple{"fight 2000 5", 2000, 5u},
        std::tuple{"fight 777 4000000000", 777, 4000000000u}, std::tuple{"fight 30", 30, 0u}}) {
    SCOPED_TRACE(line);
    const game::script_frames frames = run_line(line);
    EXPECT_EQ(frames, reference_fight(count, seed));
    game::script_frames direct;
    game::pn::append_fight_inputs(count, seed, direct);
    EXPECT_EQ(direct, frames);
  }
  // This checks the reference's own pauses, draw % 7 + 2, collected for the first player only.
  std::vector<int> pauses;
  reference_fight(5000, 11, &pauses);
  ASSERT_FALSE(pauses.empty());
  for (int pause : pauses) {
    EXPECT_GE(pause, 2);
    EXPECT_LE(pause, 8);
  }
  EXPECT_EQ(run_line("fight 600 3"), run_line("fight 600 3"));
  EXPECT_TRUE(run_line("fight").empty());
  EXPECT_TRUE(run_line("fight x 3").empty());
}

TEST(pn_scripts, other_words_are_the_hosts) {
  for (const char* word : {"hold", "Mash", "fights", ""}) {
    // The arguments would suit a known command, so the refusal rests on the word alone, matched
    // whole and by case.
    std::istringstream rest("10 2");
    game::script_frames frames;
    EXPECT_FALSE(game::parse_game_script_command("pn", word, rest, frames)) << word;
    EXPECT_TRUE(frames.empty());
  }
}

}  // namespace
