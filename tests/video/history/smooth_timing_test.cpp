// Smoothed picture timing: the blend weight of a picture time, the host's
// picture time, and the replay machine's step back into the older frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

#include "video/history/frame_history.h"

namespace {

history::logic_frame frame_numbered(int32_t number, uint16_t fill) {
  history::logic_frame frame;
  frame.frame = number;
  frame.list.assign(0x8000, fill);
  frame.slots.resize(static_cast<size_t>(fill % 5 + 1));
  frame.hash = 0x1000u + fill;
  return frame;
}

TEST(smooth_weight, follows_the_spacing_and_lag_of_the_two_frames) {
  struct weight_case {
    const char* name;
    int32_t older;
    int32_t newer;
    double t;
    double weight;
  };
  const weight_case cases[] = {
      // Frames one apart: the older frame shows until f + 2, the newer from f + 3.
      {"d=1 before the lag", 10, 11, 11.0, 0.0},
      {"d=1 at f + 2", 10, 11, 12.0, 0.0},
      {"d=1 half way", 10, 11, 12.5, 0.5},
      {"d=1 at f + 3", 10, 11, 13.0, 1.0},
      {"d=1 past the end", 10, 11, 20.0, 1.0},
      // Frames two apart: w rises from 0 at g to 1 at g + 2.
      {"d=2 at g", 10, 12, 12.0, 0.0},
      {"d=2 at g + 1", 10, 12, 13.0, 0.5},
      {"d=2 at g + 2", 10, 12, 14.0, 1.0},
      // Frames three apart: a lag of three.
      {"d=3 at g", 9, 12, 12.0, 0.0},
      {"d=3 at g + 1.5", 9, 12, 13.5, 0.5},
      {"d=3 at g + 3", 9, 12, 15.0, 1.0},
      // The older frame not before the newer one: the newer frame unblended.
      {"same frame", 12, 12, 12.5, 1.0},
      {"older after newer", 13, 12, 12.5, 1.0},
  };
  for (const weight_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(
        history::smooth_weight(frame_numbered(c.older, 1), frame_numbered(c.newer, 2), c.t),
        c.weight);
  }
}

TEST(smooth_weight, an_empty_older_frame_or_no_time_at_all) {
  history::logic_frame empty;
  empty.frame = 10;
  EXPECT_DOUBLE_EQ(history::smooth_weight(empty, frame_numbered(12, 2), 13.0), 1.0);
  EXPECT_DOUBLE_EQ(history::smooth_weight(frame_numbered(10, 1), frame_numbered(12, 2),
                                          std::numeric_limits<double>::quiet_NaN()),
                   0.0);
  // Frame numbers at the ends of their range do not overflow the spacing.
  EXPECT_DOUBLE_EQ(
      history::smooth_weight(frame_numbered(std::numeric_limits<int32_t>::min(), 1),
                             frame_numbered(std::numeric_limits<int32_t>::max(), 2), 0.0),
      0.0);
}

TEST(smooth_weight, older_equal_to_newer_after_the_frames_are_cleared) {
  history::frame_history frames;
  frames.older = frame_numbered(10, 1);
  frames.newer = frame_numbered(12, 2);
  EXPECT_DOUBLE_EQ(history::smooth_weight(frames.older, frames.newer, 13.0), 0.5);
  frames.clear_logic_frames();
  EXPECT_DOUBLE_EQ(history::smooth_weight(frames.older, frames.newer, 13.0), 1.0);
}

TEST(picture_time, counts_from_the_board_counter_with_the_loop_phase) {
  // With only one logic frame to show (no older frame), the time is the
  // counter less one plus the phase, at most the newest frame's number.
  struct time_case {
    const char* name;
    uint64_t counter;
    double machine_clock;
    int64_t frames_run;
    int32_t newest;
    double t;
  };
  const time_case cases[] = {
      // No frame outside the loop: (frames_run - 1) + phase.
      {"loop only, mid phase", 40, 40.25, 40, 60, 39.25},
      {"loop only, phase above one", 40, 42.5, 40, 60, 40.0},
      {"loop only, clock behind", 40, 39.5, 40, 60, 39.0},
      // 900 frames of fast boot before the loop started counting.
      {"after the fast boot", 940, 40.5, 40, 2000, 939.5},
      // Never past the newest logic frame.
      {"capped at the newest frame", 940, 40.5, 40, 938, 938.0},
  };
  const history::logic_frame none;
  for (const time_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(history::picture_time(c.counter, c.machine_clock, c.frames_run, none,
                                           frame_numbered(c.newest, 2)),
                     c.t);
  }
  EXPECT_DOUBLE_EQ(history::picture_time(40, std::numeric_limits<double>::quiet_NaN(), 40, none,
                                         frame_numbered(60, 2)),
                   39.0);
}

// The weight the loop's pictures get: counter c (the newest logic frame g ran
// at counter g, so c = g + 1 right after it), the loop a fast boot's 900
// frames behind the counter, the phase past the loop's last frame.
double weight_at(int32_t older, int32_t newer, uint64_t counter, double phase) {
  const history::logic_frame f = frame_numbered(older, 1), g = frame_numbered(newer, 2);
  const int64_t frames_run = static_cast<int64_t>(counter) - 900;
  const double t =
      history::picture_time(counter, static_cast<double>(frames_run) + phase, frames_run, f, g);
  return history::smooth_weight(f, g, t);
}

TEST(picture_time, the_weight_runs_once_from_0_to_1_over_every_spacing) {
  struct spacing_case {
    const char* name;
    int32_t older, newer;
    uint64_t counter;
    double phase;
    double weight;
  };
  const spacing_case cases[] = {
      // Every frame a logic frame: the newest one comes in over the frame after it.
      {"d=1 as the newest frame comes in", 1000, 1001, 1002, 0.0, 0.0},
      {"d=1 a quarter on", 1000, 1001, 1002, 0.25, 0.25},
      {"d=1 at the end of the frame", 1000, 1001, 1002, 1.0, 1.0},
      {"d=1 a frame late: newer whole", 1000, 1001, 1003, 0.5, 1.0},
      // A half-rate game: two frames to come in.
      {"d=2 as the newest frame comes in", 1000, 1002, 1003, 0.0, 0.0},
      {"d=2 half way through the first frame", 1000, 1002, 1003, 0.5, 0.25},
      {"d=2 half way through the second frame", 1000, 1002, 1004, 0.5, 0.75},
      {"d=2 later: newer whole", 1000, 1002, 1006, 0.5, 1.0},
      {"d=3 after one frame", 999, 1002, 1004, 0.0, 1.0 / 3.0},
  };
  for (const spacing_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(weight_at(c.older, c.newer, c.counter, c.phase), c.weight, 1e-12);
  }
}

TEST(picture_time, the_picture_moves_on_without_a_jump_when_a_new_frame_comes_in) {
  // The frame shown, as a fractional frame number f + w * d, just before a
  // new logic frame and just after it: the same, for both spacings.
  for (const int32_t d : {1, 2}) {
    SCOPED_TRACE(d);
    const int32_t g = 1000;
    const uint64_t last_counter = static_cast<uint64_t>(g + d);  // the last frame before the next
    const double before = (g - d) + weight_at(g - d, g, last_counter, 1.0) * d;
    const double after = g + weight_at(g, g + d, last_counter + 1, 0.0) * d;
    EXPECT_DOUBLE_EQ(before, after);
    EXPECT_DOUBLE_EQ(before, static_cast<double>(g));
  }
}

TEST(newest_picture_time, shows_the_newest_frame_whole_at_every_spacing) {
  for (const int32_t d : {1, 2, 3}) {
    SCOPED_TRACE(d);
    const history::logic_frame f = frame_numbered(1000 - d, 1), g = frame_numbered(1000, 2);
    const double t = history::newest_picture_time(f, g);
    EXPECT_DOUBLE_EQ(history::smooth_weight(f, g, t), 1.0);
    EXPECT_LT(history::smooth_weight(f, g, t - 0.5), 1.0);  // the earliest such time
  }
  history::logic_frame empty;
  EXPECT_DOUBLE_EQ(history::newest_picture_time(empty, frame_numbered(12, 2)), 12.0);
}

bool same_frame(const history::logic_frame& a, const history::logic_frame& b) {
  return a.frame == b.frame && a.list == b.list && a.hash == b.hash &&
         a.slots.size() == b.slots.size();
}

struct rewind_case {
  const char* name;
  bool isolated;
  int32_t oldest, older, newer;
  double t;
  bool rewinds;
};

TEST(replay_rewind, steps_back_only_on_the_playback_machine_and_puts_the_history_back) {
  const rewind_case cases[] = {
      {"early picture on the replay machine", true, 8, 10, 12, 11.0, true},
      {"d=1 uses at least two frames", true, 9, 10, 11, 11.5, true},
      {"time reached the newest pair", true, 8, 10, 12, 12.0, false},
      {"not the replay machine", false, 8, 10, 12, 11.0, false},
      {"frames out of order", true, 10, 10, 12, 11.0, false},
  };
  for (const rewind_case& c : cases) {
    SCOPED_TRACE(c.name);
    history::frame_history frames;
    frames.oldest = frame_numbered(c.oldest, 1);
    frames.older = frame_numbered(c.older, 2);
    frames.newer = frame_numbered(c.newer, 3);
    const history::logic_frame oldest = frames.oldest, older = frames.older, newer = frames.newer;
    {
      history::replay_rewind rewind(frames, c.isolated, c.t);
      EXPECT_EQ(rewind.active(), c.rewinds);
      if (c.rewinds) {
        EXPECT_TRUE(same_frame(frames.newer, older));
        EXPECT_TRUE(same_frame(frames.older, oldest));
        EXPECT_TRUE(frames.oldest.list.empty());
      } else {
        EXPECT_TRUE(same_frame(frames.newer, newer));
      }
    }
    EXPECT_TRUE(same_frame(frames.oldest, oldest));
    EXPECT_TRUE(same_frame(frames.older, older));
    EXPECT_TRUE(same_frame(frames.newer, newer));
  }
}

TEST(replay_rewind, a_throwing_draw_leaves_the_history_as_it_was) {
  history::frame_history frames;
  frames.oldest = frame_numbered(8, 1);
  frames.older = frame_numbered(10, 2);
  frames.newer = frame_numbered(12, 3);
  const history::logic_frame oldest = frames.oldest, older = frames.older, newer = frames.newer;
  EXPECT_THROW(
      {
        history::replay_rewind rewind(frames, true, 11.0);
        ASSERT_TRUE(rewind.active());
        throw std::bad_alloc();
      },
      std::bad_alloc);
  EXPECT_TRUE(same_frame(frames.oldest, oldest));
  EXPECT_TRUE(same_frame(frames.older, older));
  EXPECT_TRUE(same_frame(frames.newer, newer));
}

}  // namespace
