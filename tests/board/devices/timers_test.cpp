// The two timers alone: periods in units of 2048 board cycles, the count
// read back, one expiry however far a step overshoots, and the state record.

#include "board/devices/timers.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t unit = board_timers::unit_cycles;

// run takes a step in board cycles and says whether a timer expired; read divides what is left by
// the unit and drops the remainder. With period 3, 6144 cycles are loaded; after 6143 one is left,
// which reads as 0.
TEST(board_timers, a_period_expires_after_its_units_and_reloads) {
  board_timers timers;
  timers.write(0, 3);
  EXPECT_EQ(timers.period[0], 3);
  EXPECT_EQ(timers.remaining[0], 3 * unit);
  EXPECT_EQ(timers.read(0), 3);
  EXPECT_FALSE(timers.run(3 * unit - 1));
  EXPECT_EQ(timers.read(0), 0) << "less than a whole unit left";
  EXPECT_TRUE(timers.run(1));
  EXPECT_EQ(timers.remaining[0], 3 * unit);
  // The expiry reloaded 6144, so 2048 cycles later 4096 are left and read gives 2.
  EXPECT_FALSE(timers.run(unit));
  EXPECT_EQ(timers.read(0), 2);
  EXPECT_EQ(timers.count[0], 2) << "the count last read is kept";
}

TEST(board_timers, a_long_step_expires_once_and_keeps_the_phase) {
  struct overshoot_case {
    uint16_t period;
    int64_t step;
    int64_t remaining_after;
  };
  // For period 1 a step of 5000 passes expiries at 2048 and 4096 and leaves 6144 - 5000 = 1144
  // cycles to the next one, yet run reports a single true.
  for (const overshoot_case& c : {
           overshoot_case{1, unit, unit},             // exactly one period
           overshoot_case{1, 5000, 3 * unit - 5000},  // two periods and a part
           overshoot_case{2, 4 * unit, 2 * unit},     // two whole periods
           overshoot_case{0xffff, board_timers::longest_wait + 1, board_timers::longest_wait - 1},
       }) {
    board_timers timers;
    timers.write(1, c.period);
    EXPECT_TRUE(timers.run(static_cast<int>(c.step))) << c.period << " " << c.step;
    EXPECT_EQ(timers.remaining[1], c.remaining_after) << c.period << " " << c.step;
    EXPECT_GT(timers.remaining[1], 0);
    EXPECT_LE(timers.remaining[1], c.period * unit);
  }
}

TEST(board_timers, a_stopped_timer_never_expires_and_the_two_are_independent) {
  board_timers timers;
  timers.write(0, 1);
  timers.write(1, 4);
  EXPECT_EQ(timers.read(1), 4);
  timers.write(1, 0);  // stopped: the count keeps what was last read
  for (int step = 0; step < 10; ++step) {
    EXPECT_EQ(timers.run(static_cast<int>(unit)), true) << "timer 0 expires every step";
  }
  EXPECT_EQ(timers.remaining[1], 0);
  EXPECT_EQ(timers.read(1), 4);

  board_timers idle;
  EXPECT_FALSE(idle.run(1 << 30));
  EXPECT_EQ(idle.read(0), 0);
}

TEST(board_timers, a_copied_state_record_expires_on_the_same_cycle) {
  board_timers source;
  source.write(0, 5);
  source.write(1, 2);
  // After 6161 cycles timer 0 has 4079 of its 10240 left and timer 1, past its first expiry, has
  // 2031. Both are in mid-period, so a copy that restarted the periods would part from the source
  // in the loop.
  source.run(3 * unit + 17);
  source.read(0);

  board_timers copy;
  static_cast<board_timers::state&>(copy) = source;
  EXPECT_EQ(copy.count, source.count);
  for (int step = 0; step < 40; ++step) {
    ASSERT_EQ(copy.run(1000), source.run(1000)) << step;
    ASSERT_EQ(copy.remaining, source.remaining) << step;
  }
}

}  // namespace
