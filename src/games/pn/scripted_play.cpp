// Playing the fighting game without a player: the scenario player, which
// inserts coins, presses both starts and throws random moves in a cycle of
// 6000 frames, and three test-script commands that append whole runs of
// input frames: "mash" (a fixed pattern), "brawl" (random held buttons) and
// "fight" (weighted sequences of real moves for both players).
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "games/pn/pn.h"

namespace game::pn {
namespace {

// Port 0 and a player's port, as the game's controls name the bits.
constexpr uint8_t coin_1 = 0x01;
constexpr uint8_t start_1 = 0x10;
constexpr uint8_t start_2 = 0x20;
constexpr uint8_t punch = 0x01;
constexpr uint8_t kick = 0x02;
constexpr uint8_t guard = 0x04;
// The scenario player masks this bit out of its random bytes, and brawl_table has no entry that
// contains it.
constexpr uint8_t no_button = 0x08;
constexpr uint8_t down = 0x10;
constexpr uint8_t up = 0x20;
constexpr uint8_t right = 0x40;
constexpr uint8_t left = 0x80;

// Unsigned arithmetic wraps at 32 bits, as the generator needs. Its low bits repeat after short
// periods, so callers take their values from bit 8 or 16 upwards.
constexpr uint32_t lcg(uint32_t x) {
  return x * 1103515245u + 12345u;
}

// The random state moves on only at frames that draw a move, so repeating a run needs the same
// seed and the same frames asked for in order.
class play : public game::auto_play {
 public:
  explicit play(uint32_t seed) : state_(seed) {}

  input_replay::input_frame script_inputs(int frame) override {
    input_replay::input_frame inputs;
    const int b = frame % 6000;
    if ((b >= 3000 && b <= 3005) || (b >= 3060 && b <= 3065)) {
      inputs.buttons[0] = coin_1;
      return inputs;
    }
    // Coins and the first start return early, so nothing else is pressed with them. The second
    // start does not, and may share a frame with random moves.
    if (b >= 3120 && b <= 3125) {
      inputs.buttons[0] = start_1;
      return inputs;
    }
    if (b >= 3200 && b <= 3205) inputs.buttons[0] = start_2;
    // A random press lasts one frame, and the six frames after it are empty. The multiple of 7 is
    // taken of the whole frame number, not of the place in the cycle: frame 9135 is place 3135 and
    // draws a move.
    if (b >= 3130 && frame % 7 == 0) {
      state_ = lcg(state_);
      inputs.buttons[2] = static_cast<uint8_t>((state_ >> 8) & ~uint32_t{no_button});
      inputs.buttons[1] = static_cast<uint8_t>((state_ >> 16) & ~uint32_t{no_button});
    }
    return inputs;
  }

 private:
  uint32_t state_;
};

// One player's button byte for "brawl", drawn with equal weight.
constexpr std::array<uint8_t, 21> brawl_table{64, 64, 128, 2,   2, 4,  4,  6,  3, 18, 20,
                                              36, 66, 68,  130, 1, 70, 32, 16, 5, 0};

struct fight_step {
  uint8_t buttons;
  int32_t frames;
};
struct fight_sequence {
  int32_t weight;
  // There must be at least one step, because append_fight_inputs reads the first without a check.
  std::vector<fight_step> steps;
  bool extra_frames;  // the first step is held 0-11 frames longer
};

// The sequences, written for player 1 (player 2 exchanges Right and Left).
const std::vector<fight_sequence>& fight_sequences() {
  static const std::vector<fight_sequence> table{
      {5, {{right, 14}}, true},
      {3, {{right, 2}, {0, 2}, {right, 6}}, false},
      {7, {{punch, 3}, {0, 4}, {punch, 3}, {0, 4}, {punch, 3}, {0, 4}, {kick, 3}, {0, 10}}, false},
      {3, {{punch, 3}, {0, 4}, {punch, 3}, {0, 4}, {punch, 3}, {0, 8}}, false},
      {5, {{punch, 3}, {0, 4}, {kick, 3}, {0, 10}}, false},
      {5, {{punch | right, 3}, {0, 6}, {kick | right, 3}, {0, 10}}, false},
      {3, {{punch | right, 3}, {0, 10}}, false},
      {3, {{punch | guard, 4}, {0, 20}}, false},
      {3, {{right, 6}, {punch | guard, 4}, {0, 20}}, false},
      {3, {{kick | down, 3}, {0, 12}}, false},
      {2, {{kick | down | left, 3}, {0, 16}}, false},
      {2, {{up | right, 3}, {0, 10}, {kick, 3}, {0, 24}}, false},
      {3, {{kick | right, 3}, {0, 12}}, false},
      {2, {{kick, 3}, {0, 4}, {kick, 3}, {0, 10}}, false},
      {5, {{guard, 18}}, true},
      {3, {{guard | down, 14}}, true},
      {2, {{left, 10}}, true},
  };
  return table;
}

// This must equal the sum of the weights above. A smaller number would put the last sequences out
// of reach, and a larger one would favour the last through the fallback in sequence_for.
constexpr int32_t fight_weight_total = 59;

// The sequence whose weight range holds w (0 to 58).
size_t sequence_for(uint32_t w) {
  const std::vector<fight_sequence>& table = fight_sequences();
  // The running end turns weights into ranges: the first sequence holds 0 to 4, the second 5 to 7,
  // so 7 gives index 1 and 8 gives index 2.
  uint32_t end = 0;
  for (size_t k = 0; k < table.size(); ++k) {
    end += static_cast<uint32_t>(table[k].weight);
    if (w < end) return k;
  }
  return table.size() - 1;
}

// A sequence's byte on a player's port: player 2 faces the other way.
uint8_t for_player(uint8_t buttons, int player) {
  const auto moves = static_cast<uint8_t>(buttons & (punch | kick | guard | down | up));
  auto sides = static_cast<uint8_t>(buttons & (right | left));
  // Exclusive or with both side bits swaps a single direction, turning 0x40 into 0x80. With
  // neither or both pressed there is nothing to swap.
  if (player == 1 && (sides == right || sides == left)) sides ^= right | left;
  return moves | sides;
}

// Buttons change every four frames: right, kick, guard, kick, guard, kick, and then from the start
// again after 24 frames. Player 2 stays idle.
void append_mash(int count, game::script_frames& frames) {
  for (int i = 0; i < count; ++i) {
    const uint8_t button = (i & 4) != 0 ? kick : ((i >> 2) % 3 == 0 ? right : guard);
    frames.push_back({0, button, 0});
  }
}

void append_brawl(int count, uint32_t seed, int players, game::script_frames& frames) {
  players = std::min(players, 2);
  // The added 1 keeps seed 0 from starting at zero. Both players draw from this one generator, so
  // player 1's inputs also depend on the number of players.
  uint32_t x = 0x9e3779b1u * seed + 1;
  std::array<uint8_t, 2> current{};
  std::array<int32_t, 2> counter{};
  for (int i = 0; i < count; ++i) {
    std::array<uint8_t, 3> frame{};
    for (int p = 0; p < players; ++p) {
      counter[p] -= 1;
      if (counter[p] <= 0) {
        // A held button is always followed by a release of 1 to 4 frames, so the next press is a
        // new one. Presses last 3 to 12 frames, and drawing the table's 0 adds another short
        // pause.
        if (current[p] != 0) {
          current[p] = 0;
          x = lcg(x);
          counter[p] = static_cast<int32_t>((x >> 16) & 3) + 1;
        } else {
          x = lcg(x);
          current[p] = brawl_table[(x >> 16) % brawl_table.size()];
          x = lcg(x);
          counter[p] = current[p] != 0 ? static_cast<int32_t>((x >> 16) % 10) + 3
                                       : static_cast<int32_t>((x >> 16) & 3) + 1;
        }
      }
      frame[static_cast<size_t>(p) + 1] = current[p];
    }
    frames.push_back(frame);
  }
}

// A decimal number from the rest of the line; `fallback` when none can be read.
template <typename number>
number read_number(std::istringstream& rest, number fallback) {
  // A failed read leaves the stream failed, so later numbers on the line fall back too: "brawl x
  // 5" gives count 0, seed 0 and two players.
  number value{};
  return rest >> value ? value : fallback;
}

}  // namespace

// Only an empty scenario name gets the scenario player; other names give null.
std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int seed,
                                                  bool) {
  if (!scenario.empty()) return nullptr;
  return std::make_unique<play>(static_cast<uint32_t>(seed));
}

void append_fight_inputs(int count, uint32_t seed, game::script_frames& frames) {
  const std::vector<fight_sequence>& table = fight_sequences();
  uint32_t x = 0x9e3779b1u * seed + 7;
  // A sequence of -1 means the player is between sequences. The starting counter of 0 makes both
  // players draw on the first frame.
  struct player_state {
    int32_t sequence = -1;
    size_t step = 0;
    int32_t counter = 0;
    uint8_t buttons = 0;
  };
  std::array<player_state, 2> players{};
  for (int i = 0; i < count; ++i) {
    std::array<uint8_t, 3> frame{};
    for (int p = 0; p < 2; ++p) {
      player_state& s = players[static_cast<size_t>(p)];
      if (s.counter <= 0) {
        if (s.sequence < 0) {
          x = lcg(x);
          const size_t k = sequence_for((x >> 16) % fight_weight_total);
          s.sequence = static_cast<int32_t>(k);
          s.step = 0;
          s.buttons = table[k].steps[0].buttons;
          s.counter = table[k].steps[0].frames;
          if (table[k].extra_frames) {
            x = lcg(x);
            s.counter += static_cast<int32_t>((x >> 16) % 12);
          }
        } else {
          const std::vector<fight_step>& steps = table[static_cast<size_t>(s.sequence)].steps;
          s.step += 1;
          if (s.step < steps.size()) {
            s.buttons = steps[s.step].buttons;
            s.counter = steps[s.step].frames;
          } else {
            // After the last step the player stands neutral for 2 to 8 frames. The -1 then leads
            // to a new draw.
            x = lcg(x);
            s.sequence = -1;
            s.buttons = 0;
            s.counter = static_cast<int32_t>((x >> 16) % 7) + 2;
          }
        }
      }
      // Counting down after the choice makes a step of 3 frames fill exactly 3 output frames.
      s.counter -= 1;
      // Mirroring happens only on output, so the stored buttons stay in player 1's terms.
      frame[static_cast<size_t>(p) + 1] = for_player(s.buttons, p);
    }
    frames.push_back(frame);
  }
}

// Returns false for a word it does not know and leaves the stream and the frames untouched. A
// missing count reads as 0 and appends nothing.
bool parse_script_command(std::string_view word, std::istringstream& rest,
                          game::script_frames& frames) {
  if (word == "mash") {
    append_mash(read_number(rest, 0), frames);
    return true;
  }
  if (word == "brawl") {
    const int count = read_number(rest, 0);
    const auto seed = read_number<uint32_t>(rest, 0);
    const int players = read_number(rest, 2);
    append_brawl(count, seed, players, frames);
    return true;
  }
  if (word == "fight") {
    const int count = read_number(rest, 0);
    const auto seed = read_number<uint32_t>(rest, 0);
    append_fight_inputs(count, seed, frames);
    return true;
  }
  return false;
}

}  // namespace game::pn
