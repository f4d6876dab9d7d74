// How a smoothed picture is drawn after the main blend: the steady boost and
// the choice between the blend and carrying the older frame on.
#include <gtest/gtest.h>

#include <limits>

#include "video/history/frame_history.h"

namespace {

TEST(steady_boost, raises_the_weight_only_after_a_passed_extrapolation) {
  struct boost_case {
    const char* name;
    bool older_steady;
    int32_t extrapolation_frame;
    double steady_motion;
    double newer_motion;
    double w;
    double boosted;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const boost_case cases[] = {
      {"a quarter of the motion", true, 10, 1.0, 2.0, 0.2, 0.2 + 0.25 * 0.8},
      {"at most half the rest", true, 10, 8.0, 2.0, 0.2, 0.2 + 0.5 * 0.8},
      {"older not steady", false, 10, 1.0, 2.0, 0.2, 0.2},
      {"another frame passed the probe", true, 12, 1.0, 2.0, 0.2, 0.2},
      {"already the newer frame", true, 10, 1.0, 2.0, 1.0, 1.0},
      {"newer frame not moving", true, 10, 1.0, 0.0, 0.2, 0.2},
      {"no measured motion", true, 10, nan, 2.0, 0.2, 0.2},
  };
  for (const boost_case& c : cases) {
    SCOPED_TRACE(c.name);
    history::logic_frame older, newer;
    // The extrapolation frame counts for the older frame, so 10 matches here, while the case with
    // 12 names the newer frame and gets no boost.
    older.frame = 10;
    older.steady = c.older_steady;
    older.steady_motion = c.steady_motion;
    newer.frame = 12;
    newer.motion = c.newer_motion;
    // NaN compares equal to nothing, so an unmeasured motion that leaked into the result would
    // fail here.
    EXPECT_DOUBLE_EQ(history::steady_boost(older, newer, c.extrapolation_frame, c.w), c.boosted);
  }
}

TEST(choose_smoothing, blends_carries_on_or_falls_back_to_the_cut) {
  struct choice_case {
    const char* name;
    bool cut;
    double w;
    bool newer_steady;
    bool evenly_spaced;
    history::smooth_choice choice;
  };
  // Both eases start out at full speed and slow down: steady motion uses w - w * w / 2, so w = 0.5
  // gives 0.375, and a cut uses w - w * w / 4, giving 0.4375. Members left out of an initialiser
  // keep their defaults, so {} stands for the plain blend.
  const choice_case cases[] = {
      {"no cut, no steady motion", false, 0.5, false, true, {}},
      {"steady motion, even frames: half a step at w = 1",
       false,
       1.0,
       true,
       true,
       {.draw_from_older = true, .extrapolate = true, .ease = 0.5}},
      {"steady motion, even frames, w = 0.5",
       false,
       0.5,
       true,
       true,
       {.draw_from_older = true, .extrapolate = true, .ease = 0.375}},
      {"steady motion, uneven frames: older as recorded",
       false,
       0.5,
       true,
       false,
       {.draw_from_older = true}},
      {"cut, even frames: carried by w - w * w / 4",
       true,
       0.5,
       false,
       true,
       {.draw_from_older = true, .extrapolate = true, .ease = 0.5 - 0.0625}},
      {"cut, uneven frames: older as recorded, a cut",
       true,
       0.5,
       true,
       false,
       {.draw_from_older = true, .cut_after = true}},
  };
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.name);
    const history::smooth_choice got =
        history::choose_smoothing(c.cut, c.w, c.newer_steady, c.evenly_spaced);
    EXPECT_EQ(got.draw_from_older, c.choice.draw_from_older);
    EXPECT_EQ(got.extrapolate, c.choice.extrapolate);
    EXPECT_DOUBLE_EQ(got.ease, c.choice.ease);
    EXPECT_EQ(got.cut_after, c.choice.cut_after);
  }
}

}  // namespace

namespace {

TEST(log_smoothed_picture, tells_a_blended_picture_only_with_the_log_on) {
  history::frame_history frames;
  frames.unmatched_count = 3;
  frames.jumped_count = 1;
  frames.blended_count = 7;
  // Captures frames by reference, so switching the log on between calls changes what the next call
  // prints.
  const auto logged = [&](double t, double w) {
    testing::internal::CaptureStderr();
    frames.log_smoothed_picture(t, w);
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(logged(12.5, 0.25), "");
  frames.board.log_smooth = true;
  EXPECT_EQ(logged(12.5, 0.25), "R 12.50 a=0.25 unmatched 3 jumped 1 blended 7\n");
  // At w = 1 the newer frame is shown whole, so nothing is logged even with the log on.
  EXPECT_EQ(logged(13.0, 1.0), "");
}

}  // namespace

namespace {

TEST(mean_position, averages_the_drawn_objects_with_their_blended_poses) {
  history::frame_history frames;
  history::logic_frame frame;
  frame.slots.resize(3);
  frame.slots[0].identities = {5};
  frame.slots[0].pose[9] = 2.0f;
  frame.slots[1].pose[9] = 100.0f;  // draws nothing: not counted
  frame.slots[2].identities = {6};
  frame.slots[2].pose[9] = 4.0f;
  frame.slots[2].pose[11] = 8.0f;
  // A nonzero entry marks a slot whose blended pose replaces its own, here slot 2 alone.
  frames.blended = {0, 0, 1};
  frames.blended_poses.resize(3);
  frames.blended_poses[2][9] = 6.0f;
  frames.blended_poses[2][10] = -2.0f;

  // Slots 0 and 2 count: x is (2 + 4) / 2 = 3 and z is (0 + 8) / 2 = 4.
  EXPECT_EQ(frames.mean_position(frame, false), (std::array<float, 3>{3.0f, 0.0f, 4.0f}));
  // Slot 2 now brings (6, -2, 0) and slot 0 keeps its own pose, so x is (2 + 6) / 2 = 4 and y is
  // (0 - 2) / 2 = -1.
  EXPECT_EQ(frames.mean_position(frame, true), (std::array<float, 3>{4.0f, -1.0f, 0.0f}));
  // Blend results sized for a smaller frame leave the other slots' own poses.
  frames.blended.resize(2);
  // blended_poses still has three entries, so it is the length of blended that must keep slot 2 on
  // its own pose.
  EXPECT_EQ(frames.mean_position(frame, true), (std::array<float, 3>{3.0f, 0.0f, 4.0f}));
  // With no object to count the mean is zero, not a division by zero.
  EXPECT_EQ(frames.mean_position(history::logic_frame{}, true), (std::array<float, 3>{}));
}

}  // namespace
