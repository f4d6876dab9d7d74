// Playing the space-combat game without a player: the scenario players. A
// scripted run inserts coins, starts a game and flies it with a wandering
// pilot stick and timed fire (with the gunner sweeping the four directions in
// two-player runs), and, when strict, watches the game's RAM for the run's
// milestones and reports where it leaves its expected course. The recorded
// scenarios play an input recording back.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"
#include "machine/input_replay/recorded_play.h"

namespace game::zph {
namespace {

// Port 0 and port 1 bits, as the game's controls name them.
constexpr uint8_t coin_1 = 0x01;
constexpr uint8_t start_button = 0x10;
constexpr uint8_t pilot_laser = 0x01;
constexpr uint8_t pilot_torpedo = 0x02;
constexpr uint8_t gunner_laser = 0x04;
constexpr uint8_t gunner_torpedo = 0x08;
// Analog channels.
constexpr size_t pilot_x = 0;
constexpr size_t pilot_y = 1;
constexpr size_t throttle = 2;
constexpr size_t gunner_x = 4;
constexpr size_t gunner_y = 5;

// The game's RAM the checks read.
constexpr uint32_t mode_address = 0x40f008;  // 13 in a game, 14 at game over, 1 in attract
constexpr uint32_t sub_state_address = 0x40f009;
constexpr uint32_t clock_address = 0x40f334;  // frames; 0xffff: no clock
constexpr uint32_t gunner_aim_x_address = 0x40f340;
constexpr uint32_t gunner_aim_y_address = 0x40f342;
constexpr uint32_t pilot_score_address = 0x40f410;
constexpr uint32_t gunner_score_address = 0x40f510;
constexpr uint32_t credits_address = 0x40f0e0;
constexpr uint32_t rankings_address = 0x40f100;
// Ten one-player entries of 8 bytes, then ten two-player entries of 12 bytes: 80 + 120 = 200. That
// is why the two-player table starts 0x50 bytes after the first.
constexpr size_t rankings_bytes = 200;
constexpr uint32_t two_player_rankings = 0x40f150;

constexpr uint8_t mode_attract = 1;
constexpr uint8_t mode_game = 13;
constexpr uint8_t mode_game_over = 14;
constexpr uint16_t no_clock = 0xffff;
constexpr uint32_t no_score = 0xffffffff;
// Frames before this one go to coins, Start presses and menu choices in script_inputs. From this
// frame on the script flies, and follow_continue starts looking for an offer after it.
constexpr int first_flight_frame = 1600;

// Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
constexpr uint32_t lcg(uint32_t x) {
  return x * 1103515245u + 12345u;
}

// True for six frames, first to first + 5 inclusive, which is how long the script holds each coin
// or Start press.
bool held(int frame, int first) {
  return frame >= first && frame <= first + 5;
}

// Eight decimal digits of a and b (one per hex digit) added with carry.
uint32_t decimal_sum(uint32_t a, uint32_t b) {
  uint32_t sum = 0;
  uint32_t carry = 0;
  for (int digit = 0; digit < 8; ++digit) {
    // Each digit has its own four bits and carries at ten, not sixteen. For 0x1950 + 0x0275 the
    // digits give 5, then 12 (write 2, carry 1), 12 again and 2, making 0x2225. A carry out of the
    // eighth digit is dropped.
    const uint32_t s = ((a >> (4 * digit)) & 15) + ((b >> (4 * digit)) & 15) + carry;
    carry = s / 10;
    sum |= (s % 10) << (4 * digit);
  }
  return sum;
}

uint32_t or_zero(uint32_t score) {
  return score == no_score ? 0 : score;
}

// Both zero and the no_score marker count as not having scored, so the marker's large value cannot
// pass for a hit.
bool scored(uint32_t score) {
  return score != 0 && score != no_score;
}

// Zero and 0xffff are excluded because neither is a countdown in progress. Taking 0xffff as a time
// would also spoil highest_clock_, since every later clock would look lower.
bool clock_runs(uint16_t clock) {
  return clock != 0 && clock != no_clock;
}

// What the checks read of the game each frame.
struct game_view {
  uint8_t mode;
  uint8_t sub_state;
  uint16_t clock;
  uint32_t pilot;
  uint32_t gunner;
  uint8_t credits;

  // Copies the values out of RAM at construction, so one view describes a single moment and has to
  // be built anew for each frame.
  explicit game_view(const karvex& board)
      : mode(mem8(board, mode_address)),
        sub_state(mem8(board, sub_state_address)),
        clock(mem16(board, clock_address)),
        pilot(mem32(board, pilot_score_address)),
        gunner(mem32(board, gunner_score_address)),
        credits(mem8(board, credits_address)) {}

  // Sub-state 12 counts as an offer only within a game and with the clock marked absent.
  // follow_continue relies on this to decide when to take the controls.
  bool offer_showing() const { return mode == mode_game && sub_state == 12 && clock == no_clock; }
};

// The values index reached_, so milestone_count has to stay last to size that array. The order
// does not enforce a sequence; the checks do that themselves.
enum milestone : size_t {
  credited,
  clock_shown,
  flight,
  pilot_hit,
  gunner_hit,
  gunner_aimed,
  offered,
  credit_accepted,
  continued_attempt,
  continued_flight_seen,
  continued_hit,
  second_offer_seen,
  game_over,
  attract,
  rankings_entry,
  briefing_seen,
  briefing_done,
  next_stage,
  next_stage_flight,
  milestone_count
};

// With every flag false this is a one-pilot main game. The progression scenario also sets gunner,
// because its checks demand a score from both players.
struct scenario {
  bool gunner = false;
  bool training = false;
  bool continued = false;
  bool progression = false;
};

class play : public game::auto_play {
 public:
  // Multiplying spreads neighbouring seeds far apart, and the added 1 gives seed 0 a non-zero
  // start. The same seed repeats the same flight as long as script_inputs is called for the same
  // frames in order.
  play(scenario mode, uint32_t seed, bool strict)
      : mode_(mode), random_(seed * 0x9e3779b1u + 1), strict_(strict) {}

  input_replay::input_frame script_inputs(int b) override;
  input_replay::input_frame inputs(int b, karvex& board) override;
  std::string check_frame(int b, karvex& board) override;
  std::string verdict() override;
  // Strict runs get a limit by scenario, with the continue run longest because it plays two
  // attempts. A run that is not strict returns 0.
  int frame_limit() override {
    if (!strict_) return 0;
    if (mode_.progression) return 10000;
    return mode_.continued ? 36000 : 22000;
  }

 private:
  // Takes the upper 16 bits because the low bits of a generator modulo a power of two repeat after
  // very short periods. Results lie between 0 and 65535.
  uint32_t next_value() {
    random_ = lcg(random_);
    return random_ >> 16;
  }
  void aim_at_target(const karvex& board);
  void follow_continue(int b, const game_view& game, input_replay::input_frame& frame);
  // Prints a milestone the first time it is reached.
  void reach(milestone m, const char* text, int b, const game_view& game);
  bool has(milestone m) const { return reached_[m]; }
  std::string check_continue(int b, const game_view& game);
  std::string check_after_game_over(int b, const karvex& board, const game_view& game);
  std::string check_progression(int b, const game_view& game);

  scenario mode_;
  uint32_t random_;
  bool strict_;

  // The pilot stick's wander.
  int next_retarget_ = 0;
  int target_x_ = 127;
  int target_y_ = 127;
  int stick_x_ = 127;
  int stick_y_ = 127;
  int throttle_ = 60;

  // Highest running clock seen so far; the first lower reading is what proves that time is
  // counting down.
  uint16_t highest_clock_ = 0;
  int aim_x_ = 127;
  int aim_y_ = 127;

  // The continue: its offer and resume frames, what the game showed then.
  int offer_frame_ = -1;
  // First frame after the scripted Start press at which the game is in sub-state 1. The second
  // Start press is timed from it; -1 means not seen yet.
  int resume_frame_ = -1;
  uint16_t resume_clock_ = 0;
  uint32_t offer_score_ = 0;
  bool credits_zero_at_offer_ = false;
  bool accepted_ = false;
  // Taken at the moment the continued attempt's clock appears, along with credits_spent_, so
  // check_continue judges that instant and not a later frame.
  bool score_reset_ = false;
  bool credits_spent_ = false;
  bool continued_flight_ = false;
  bool second_offer_ = false;

  uint32_t final_pilot_ = 0;
  uint32_t final_gunner_ = 0;
  uint16_t briefing_clock_ = 0;
  std::array<uint8_t, rankings_bytes> rankings_{};
  // One bit for each direction the gunner's aim has reached, gathered over the whole flight; 15
  // means all four.
  uint8_t aim_directions_ = 0;
  std::array<bool, milestone_count> reached_{};
};

// Advances the random state and the eased stick position, so it has to run once per frame in
// rising order. Calling it twice for a frame can change the rest of the flight.
input_replay::input_frame play::script_inputs(int b) {
  input_replay::input_frame frame;
  frame.analog[pilot_x] = 0;
  frame.analog[pilot_y] = 0;
  if (mode_.gunner) {
    frame.analog[gunner_x] = 127;
    frame.analog[gunner_y] = 127;
    if (b >= 3700) {
      // Each step lasts 120 frames and the pattern repeats every 480. Steps 0 and 1 put gunner_x
      // at 27 and then 227, steps 2 and 3 do the same for gunner_y, and the idle axis stays
      // centred at 127.
      const int step = (b - 3700) / 120;
      frame.analog[(step & 2) == 0 ? gunner_x : gunner_y] = (step & 1) != 0 ? 227 : 27;
    }
  }
  if (held(b, 1300) || held(b, 1340) || (mode_.gunner && held(b, 1380)))
    frame.buttons[0] |= coin_1;
  if (held(b, 1400) || held(b, 1490) || held(b, 1560)) frame.buttons[0] |= start_button;

  if (b < first_flight_frame) {
    // The pulls fall between Start presses: 1420 to 1469 lies between the presses at 1400 and
    // 1490, and 1510 to 1539 between those at 1490 and 1560. Moving a press means moving its pull
    // too.
    const bool pull = (mode_.gunner && b >= 1420 && b <= 1469) ||
                      (mode_.training && b >= 1510 && b <= 1539);
    frame.analog[pilot_x] = 127;
    frame.analog[pilot_y] = pull ? 227 : 127;
    return frame;
  }

  // This branch steers by aim_at_target instead of the wander, replaces the gunner sweep set above
  // and draws no random numbers.
  if (mode_.progression) {
    frame.analog[throttle] = 28;
    frame.analog[pilot_x] = 127;
    frame.analog[pilot_y] = 127;
    frame.analog[gunner_x] = aim_x_;
    frame.analog[gunner_y] = aim_y_;
    // Lasers stay held throughout, while both torpedo buttons go down for six frames of every 90.
    // The release between bursts makes each one a new press.
    frame.buttons[1] = b % 90 < 6 ? (pilot_laser | pilot_torpedo | gunner_laser | gunner_torpedo)
                                  : (pilot_laser | gunner_laser);
    return frame;
  }

  // next_retarget_ starts at 0, so the first flight frame picks a target at once. Targets range
  // from 27 to 227, 100 either side of centre, and each lasts 60 to 119 frames.
  if (b >= next_retarget_) {
    target_x_ = static_cast<int>(next_value() % 201) + 27;
    target_y_ = static_cast<int>(next_value() % 201) + 27;
    // About one retarget in three also changes the throttle, to a value from 28 to 128. The extra
    // draw shifts later numbers, so reordering these calls changes the flight of every seed.
    if (next_value() % 3 == 0) throttle_ = static_cast<int>(next_value() % 101) + 28;
    next_retarget_ = b + static_cast<int>(next_value() % 60) + 60;
  }
  // Moves an eighth of the remaining way each frame. From 127 towards 227 the first step is 100 /
  // 8 = 12, giving 139. Integer division stops the stick once it is within 7 of the target.
  stick_x_ += (target_x_ - stick_x_) / 8;
  stick_y_ += (target_y_ - stick_y_) / 8;
  frame.analog[throttle] = throttle_;
  frame.analog[pilot_x] = stick_x_;
  frame.analog[pilot_y] = stick_y_;
  const bool torpedo = (b - first_flight_frame) % 300 <= 5;
  // Bit 3 flips every eight frames, so the pilot's laser is pulsed, and in two-player runs the
  // gunner fires during the pilot's pauses.
  if ((b & 8) != 0) {
    frame.buttons[1] = pilot_laser | (torpedo ? pilot_torpedo : 0);
  } else {
    frame.buttons[1] = (torpedo ? pilot_torpedo : 0) | (mode_.gunner ? gunner_laser : 0);
  }
  // Counting from 1450 instead of 1600 places the gunner's torpedoes half a period, 150 frames,
  // from the pilot's.
  if (mode_.gunner && (b - 1450) % 300 <= 5) frame.buttons[1] |= gunner_torpedo;
  return frame;
}

// The target nearest the screen's centre: a reddish pixel of the last
// picture inside the playfield, searched in game-screen coordinates.
void play::aim_at_target(const karvex& board) {
  constexpr int centre_row = 191;
  constexpr int centre_column = 248;
  int best_row = centre_row;
  int best_column = centre_column;
  const bitmap_rgb32& picture = board.picture();
  const int64_t width = picture.width;
  const int64_t height = picture.height;
  // Without a complete picture the search is skipped and the best point stays at the centre, which
  // maps to a centred stick.
  if (width > 0 && height > 0 && picture.pixels.size() >= static_cast<size_t>(width * height)) {
    int64_t best_distance = -1;
    for (int row = 75; row <= 274; ++row) {
      // The search runs in a 496 by 384 space and is scaled to the picture's real size, so the aim
      // does not depend on the output resolution.
      const uint32_t* line = picture.row(static_cast<int32_t>(height * row / 384));
      for (int column = 105; column <= 389; ++column) {
        const uint32_t pixel = line[width * column / 496];
        const double red = pixel & 0xff;
        const double green = (pixel >> 8) & 0xff;
        const double blue = (pixel >> 16) & 0xff;
        // Reddish means red of at least 100, at least 1.5 times blue and at least 1.2 times green.
        // Red sits in the lowest byte of the pixel.
        if (red < 100 || red < 1.5 * blue || red < 1.2 * green) continue;
        const int64_t dr = row - centre_row;
        const int64_t dc = column - centre_column;
        const int64_t distance = dr * dr + dc * dc;
        // A strict comparison keeps the first of equally distant pixels, that is the higher row
        // and then the column further left.
        if (best_distance < 0 || distance < best_distance) {
          best_distance = distance;
          best_row = row;
          best_column = column;
        }
      }
    }
  }
  // Maps a screen position to a stick value, with higher columns giving lower values. Column 248
  // gives 17907 / 141 = 127, the centre; column 389 gives 27; column 105 would give 228 and is
  // capped at 227.
  aim_x_ = best_column > 389 ? 27 : std::min(227, (42707 - 100 * best_column) / 141);
  aim_y_ = best_row > 284 ? 27 : std::min(227, (30911 - 100 * best_row) / 93);
}

input_replay::input_frame play::inputs(int b, karvex& board) {
  // The picture is searched every fourth frame, and the aim found is kept in between. It comes
  // before script_inputs so that a new aim is used in the same frame.
  if (mode_.progression && b > 3300 && b % 4 == 1) aim_at_target(board);
  input_replay::input_frame frame = script_inputs(b);
  // Comes after script_inputs because it overwrites parts of that frame. It also gathers the state
  // check_continue reads, so inputs has to be called for each frame even though the checks are
  // separate.
  if (mode_.continued) follow_continue(b, game_view(board), frame);
  return frame;
}

// The continue: take the offer with a coin and Start, start the continued
// attempt, and keep the controls still whenever an offer shows.
void play::follow_continue(int b, const game_view& game, input_replay::input_frame& frame) {
  const bool offer = game.offer_showing();
  // Waits for the first offer and records its score and credits once. Until then the scripted
  // controls pass through unchanged.
  if (offer_frame_ < 0) {
    if (!offer || b <= first_flight_frame) return;
    offer_frame_ = b;
    offer_score_ = or_zero(game.pilot);
    credits_zero_at_offer_ = game.credits == 0;
  }
  // The wait of more than 150 frames keeps an earlier sub-state 1 from counting as the resume; by
  // then the Start press at offer + 150 has begun.
  if (resume_frame_ < 0 && b > offer_frame_ + 150 && game.mode == mode_game &&
      game.sub_state == 1) {
    resume_frame_ = b;
  }
  // Clock values 5400 to 5429 are those that divide by 30 to 180 seconds, a fresh main-mode clock.
  // Seeing one after the resume shows that the new attempt has begun.
  if (resume_frame_ >= 0 && !accepted_ && game.clock >= 5400 && game.clock <= 5429) {
    accepted_ = true;
    resume_clock_ = game.clock;
    score_reset_ = !scored(game.pilot);
    credits_spent_ = game.credits == 0;
  }
  // A clock below the one recorded at acceptance shows time running again. An offer after that
  // must be the second one, which is left to expire without a coin.
  if (accepted_ && !continued_flight_ && game.clock < resume_clock_) continued_flight_ = true;
  if (continued_flight_ && offer) second_offer_ = true;

  // Once the attempt is accepted the script flies again, except while an offer shows, when fire is
  // released and the stick centred.
  if (accepted_ && !offer) return;
  frame.buttons[1] = 0;
  frame.analog[pilot_x] = 127;
  frame.analog[pilot_y] = 127;
  if (accepted_) return;
  frame.buttons[0] = 0;
  // Coin at offer + 30, Start at offer + 150, then Start again 180 frames after the resume. The
  // script's own coin and Start buttons were cleared just above, so these are the only presses.
  if (held(b, offer_frame_ + 30)) frame.buttons[0] |= coin_1;
  if (held(b, offer_frame_ + 150)) frame.buttons[0] |= start_button;
  if (resume_frame_ >= 0 && held(b, resume_frame_ + 180)) frame.buttons[0] |= start_button;
}

void play::reach(milestone m, const char* text, int b, const game_view& game) {
  if (reached_[m]) return;
  reached_[m] = true;
  // Scores hold one decimal digit per four bits, so printing them in hex shows the decimal score.
  // The clock is divided by 30 to give seconds.
  std::printf("ZPH scenario reached: %s (frame %d, time %u, pilot %x, gunner %x)\n", text, b,
              game.clock == no_clock ? 0u : game.clock / 30u, or_zero(game.pilot),
              or_zero(game.gunner));
  std::fflush(stdout);
}

// Returns an empty string while the run is on course and a message at the first departure.
// Milestones are recorded along the way for verdict to judge at the end.
std::string play::check_frame(int b, karvex& board) {
  if (!strict_) return {};
  const game_view game(board);

  // The rankings are copied on the first game frame, before this game can change them, for the
  // later comparison in Training runs.
  if (!has(credited) && b >= 1300 && game.mode == mode_game) {
    for (size_t n = 0; n < rankings_bytes; ++n)
      rankings_[n] = mem8(board, rankings_address + static_cast<uint32_t>(n));
    reach(credited, "credited", b, game);
  }
  if (has(credited)) {
    // An absent clock gives 65535 / 30 = 2184, which matches neither 120 nor 180, so it needs no
    // separate test.
    const uint16_t seconds = game.clock / 30;
    if (mode_.training && seconds == 120) {
      reach(clock_shown, "Training (120-second clock)", b, game);
    } else if (!mode_.training && seconds == 180) {
      reach(clock_shown, "main mode (180-second clock)", b, game);
    }
    if (clock_runs(game.clock)) {
      if (game.clock < highest_clock_) reach(flight, "flight (time counting down)", b, game);
      highest_clock_ = std::max(highest_clock_, game.clock);
    }
    if (scored(game.pilot)) reach(pilot_hit, "pilot's first hit", b, game);
    if (mode_.gunner) {
      if (scored(game.gunner)) reach(gunner_hit, "gunner's first hit", b, game);
      if (has(flight) && !has(game_over)) {
        // The aim words are read as signed, since the directions lie on either side of zero. The
        // thresholds differ by axis: 4000 for y and 3000 for x.
        const auto x = static_cast<int16_t>(mem16(board, gunner_aim_x_address));
        const auto y = static_cast<int16_t>(mem16(board, gunner_aim_y_address));
        aim_directions_ |= (y < -4000 ? 1 : 0) | (y > 4000 ? 2 : 0) | (x < -3000 ? 4 : 0) |
                           (x > 3000 ? 8 : 0);
        if (aim_directions_ == 15) reach(gunner_aimed, "gunner aimed in all four directions", b, game);
      }
    }
  }

  if (mode_.continued && offer_frame_ >= 0) {
    std::string failure = check_continue(b, game);
    if (!failure.empty()) return failure;
  }

  if (game.mode == mode_game_over && has(flight) && !has(game_over)) {
    if (mode_.continued && !second_offer_)
      return "ZPH continue: game over before the continued attempt finished";
    // Scores are saved on the first game-over frame, because the rankings are checked later, once
    // attract mode returns.
    final_pilot_ = or_zero(game.pilot);
    final_gunner_ = or_zero(game.gunner);
    reach(game_over, "game over", b, game);
  }
  if (has(game_over)) {
    std::string failure = check_after_game_over(b, board, game);
    if (!failure.empty()) return failure;
  }
  if (mode_.progression) return check_progression(b, game);
  return {};
}

std::string play::check_continue(int b, const game_view& game) {
  // A non-zero score and zero credits at the offer are needed for the later tests to mean
  // anything; otherwise a score reset or a spent credit could not be told from no change.
  if (!credits_zero_at_offer_ || offer_score_ == 0)
    return "ZPH continue: first offer lacked a scored failed attempt with zero credits";
  reach(offered, "continue offered after mission failure", b, game);
  if (game.credits == 1) reach(credit_accepted, "one continue credit accepted", b, game);
  if (accepted_ && !has(continued_attempt)) {
    // The credit must have been seen as 1 on some frame and be 0 when the new clock appears, with
    // the score cleared. The message lists which of the three failed.
    if (!has(credit_accepted) || !credits_spent_ || !score_reset_) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "ZPH continue at frame %d: credit accepted %d, spent %d, score reset %d "
                    "(credits %u, score %x)",
                    b, has(credit_accepted) ? 1 : 0, credits_spent_ ? 1 : 0, score_reset_ ? 1 : 0,
                    unsigned{game.credits}, game.pilot);
      return text;
    }
    reach(continued_attempt, "continued attempt (credits spent, score reset)", b, game);
  }
  if (has(continued_attempt)) {
    if (continued_flight_)
      reach(continued_flight_seen, "continued flight (time counting down)", b, game);
    if (continued_flight_ && scored(game.pilot) && clock_runs(game.clock))
      reach(continued_hit, "continued attempt's first hit", b, game);
    if (second_offer_) reach(second_offer_seen, "second continue offer (no more coins)", b, game);
  }
  if (game.mode == mode_attract && !has(game_over))
    return "ZPH returned to attract before the continued attempt's game over";
  return {};
}

std::string play::check_after_game_over(int b, const karvex& board, const game_view& game) {
  if (game.mode == mode_game) return "ZPH started another game after game over";
  // The rankings are judged once, on the first attract frame after game over; later frames return
  // at once.
  if (game.mode != mode_attract || has(attract)) return {};
  if (mode_.training) {
    for (size_t n = 0; n < rankings_bytes; ++n) {
      if (mem8(board, rankings_address + static_cast<uint32_t>(n)) != rankings_[n])
        return "ZPH Training changed the main mode's rankings";
    }
    reach(attract, "attract after Training (rankings unchanged)", b, game);
    return {};
  }
  // Two-player rankings are searched for the team total, which has to be added digit by digit
  // because the scores are packed decimal.
  const uint32_t final_score =
      mode_.gunner ? decimal_sum(final_pilot_, final_gunner_) : final_pilot_;
  const uint32_t table = mode_.gunner ? two_player_rankings : rankings_address;
  const uint32_t entry_bytes = mode_.gunner ? 12 : 8;
  std::array<uint32_t, 10> scores{};
  bool found = false;
  for (uint32_t k = 0; k < scores.size(); ++k) {
    // The score is the first four bytes of each entry, so the step is the entry size: 8 bytes for
    // one player, 12 for two.
    scores[k] = mem32(board, table + entry_bytes * k);
    found |= scores[k] == final_score;
  }
  if (!found) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "ZPH %s rankings at frame %d lack the final score %x (top three %x, %x, %x)",
                  mode_.gunner ? "PILOT & GUNNER" : "PILOT", b, final_score, or_zero(scores[0]),
                  or_zero(scores[1]), or_zero(scores[2]));
    return text;
  }
  reach(attract, "attract after game over", b, game);
  reach(rankings_entry, "rankings entry", b, game);
  return {};
}

std::string play::check_progression(int b, const game_view& game) {
  if (game.mode == mode_game) {
    // Set directly and not through reach, so this intermediate state is remembered without
    // printing a line.
    if (has(flight) && game.sub_state == 3) reached_[briefing_seen] = true;
    if (has(briefing_seen) && !has(briefing_done) && game.sub_state == 4) {
      if (!has(pilot_hit) || !has(gunner_hit) || !clock_runs(game.clock))
        return "ZPH progression: objective briefing without both scores and a live clock";
      briefing_clock_ = game.clock;
      reach(briefing_done, "opening objective complete (objective briefing)", b, game);
    }
    // 60 seconds at 30 frames each is 1800. With 3000 frames left at the briefing, the next stage
    // must start at exactly 4800. Held as an int so the sum cannot wrap at 16 bits.
    const int bonus_clock = briefing_clock_ + 1800;
    if (!has(next_stage) && game.sub_state == 5) {
      if (!has(briefing_done) || game.clock != bonus_clock)
        return "ZPH progression: next stage without the briefing and exact 60-second bonus";
      reach(next_stage, "next stage (60-second bonus)", b, game);
    }
    if (has(next_stage) && game.clock < bonus_clock)
      reach(next_stage_flight, "next-stage flight (time counting down)", b, game);
  }
  // Between first flight and next-stage flight, attract, game over and sub-states 11 and 12 all
  // end the run as a failure. This follows the block above so that a milestone reached this frame
  // counts first.
  if (has(flight) && !has(next_stage_flight) &&
      (game.mode == mode_attract || game.mode == mode_game_over ||
       (game.mode == mode_game && (game.sub_state == 11 || game.sub_state == 12)))) {
    return "ZPH progression: failed before next-stage flight";
  }
  return {};
}

// Catches runs that ended without a failure yet missed something. An empty string means success,
// and it is also the answer for runs that are not strict.
std::string play::verdict() {
  if (!strict_) return {};
  if (mode_.progression) {
    // Progression has its own list because its goal is the second stage; it requires neither game
    // over nor attract.
    for (milestone m : {credited, clock_shown, flight, pilot_hit, gunner_hit, briefing_seen,
                        briefing_done, next_stage, next_stage_flight}) {
      if (!has(m))
        return "ZPH progression did not complete the opening objective and enter next-stage "
               "flight";
    }
    return {};
  }
  for (milestone m : {credited, clock_shown, flight, pilot_hit, game_over, attract}) {
    if (!has(m)) return "ZPH scenario did not reach every required checkpoint";
  }
  // Training is exempt because its rankings must stay unchanged, so that milestone is not reached
  // there.
  if (!mode_.training && !has(rankings_entry))
    return "ZPH scenario did not reach every required checkpoint";
  if (mode_.gunner && !has(gunner_hit)) return "ZPH gunner scenario: the Gunner never scored";
  if (mode_.gunner && !has(gunner_aimed))
    return "ZPH gunner scenario: the Gunner did not aim in all four directions";
  if (mode_.continued) {
    for (milestone m : {continued_attempt, continued_flight_seen, continued_hit,
                        second_offer_seen}) {
      if (!has(m)) return "ZPH continue scenario did not resume, score and finish a second attempt";
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario_name, int seed,
                                                  bool strict) {
  // The two recorded scenarios take their inputs from a file, so seed and strict have no effect on
  // them.
  if (scenario_name == "complete") {
    return input_replay::make_recorded_play(
        "tests/games/zph/recordings/manual-complete-game.inputs", game_id, "ZPH");
  }
  if (scenario_name == "recording") {
    return input_replay::make_recorded_play(
        "tests/games/zph/recordings/manual-trench-to-continue.inputs", game_id, "ZPH");
  }
  scenario mode;
  if (scenario_name == "gunner") {
    mode.gunner = true;
  } else if (scenario_name == "training") {
    mode.training = true;
  } else if (scenario_name == "continue") {
    mode.continued = true;
  } else if (scenario_name == "progression") {
    mode.gunner = true;
    mode.progression = true;
  } else if (!scenario_name.empty()) {
    // An unknown name gives a null pointer, which the caller must handle; an empty name gives the
    // one-pilot main game.
    return nullptr;
  }
  return std::make_unique<play>(mode, static_cast<uint32_t>(seed), strict);
}

}  // namespace game::zph
