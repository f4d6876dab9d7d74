// The interpolation hold's rule as a table of object counts and skies.
#include "host/loop/interpolation_hold.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A frame of the table: the newest logic frame's object count, the sky
// chosen, and what the rule should say and leave.
struct frame_step {
  int32_t count;
  int32_t sky;
  hold_change change;
  bool active;
};

struct hold_case {
  const char* name;
  interpolation_hold start;
  std::vector<frame_step> frames;
};

// A running scene of 100 objects under sky 1, no hold.
interpolation_hold settled() {
  interpolation_hold h;
  h.count_1 = h.count_2 = h.count_without_hold = 100;
  h.last_sky = 1;
  return h;
}

// A hold begun on a new sky after that scene.
interpolation_hold holding(int32_t count_1, int32_t count_2) {
  interpolation_hold h = settled();
  h.active = true;
  h.hold_count = 1;
  h.sky_before = 1;
  h.count_before = 100;
  h.last_sky = 2;
  h.count_1 = count_1;
  h.count_2 = count_2;
  return h;
}

constexpr hold_change none = hold_change::none, began = hold_change::began,
                      ended = hold_change::ended;

TEST(interpolation_hold, follows_its_rule_through_counts_and_skies) {
  interpolation_hold disabled = settled();
  disabled.enabled = false;
  const hold_case cases[] = {
      {"a start from a count of 0 begins a hold at the first objects",
       interpolation_hold{},
       {{0, -1, none, false}, {0, -1, none, false}, {40, -1, began, true}}},
      {"the first sky chosen is no change of sky",
       [] {
         interpolation_hold h;
         h.count_1 = h.count_2 = 100;
         return h;
       }(),
       {{100, 3, none, false}, {100, 3, none, false}}},
      {"a new sky begins a hold", settled(), {{100, 2, began, true}}},
      {"the same sky and objects begin none",
       settled(),
       {{100, 1, none, false}, {90, 1, none, false}}},
      {"no objects begin none, even on a new sky", settled(), {{0, 2, none, false}}},
      {"a count of 0 ends it", holding(100, 100), {{0, 2, ended, false}}},
      {"back at the sky from before (changed) ends it",
       holding(100, 100),
       {{100, 1, ended, false}}},
      {"a count unlike the one before (more than an eighth) ends it",
       holding(120, 120),
       {{120, 2, ended, false}}},
      {"steady and like the one before: 2 a frame, ended once above 9",
       holding(110, 110),
       {{110, 2, none, true},
        {110, 2, none, true},
        {110, 2, none, true},
        {110, 2, none, true},
        {110, 2, none, true},
        {110, 2, ended, false}}},
      {"fast (by more than a quarter in two frames): 1 a frame, ended above 12",
       holding(50, 50),
       {{100, 2, none, true},
        {100, 2, none, true},
        {50, 2, none, true},
        {50, 2, none, true},
        {100, 2, none, true},
        {100, 2, none, true},
        {50, 2, none, true},
        {50, 2, none, true},
        {100, 2, none, true},
        {100, 2, none, true},
        {50, 2, none, true},
        {50, 2, ended, false}}},
      {"a count two frames back of 0: 1 a frame", holding(100, 0), {{100, 2, none, true}}},
      {"disabled: never a hold", disabled, {{100, 2, none, false}, {0, 2, none, false}}},
  };
  for (const hold_case& c : cases) {
    SCOPED_TRACE(c.name);
    interpolation_hold h = c.start;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const frame_step& f = c.frames[i];
      EXPECT_EQ(step_interpolation_hold(h, f.count, f.sky), f.change);
      EXPECT_EQ(h.active, f.active);
      EXPECT_EQ(h.count_1, f.count);
      EXPECT_EQ(h.last_sky, f.sky);
    }
  }
}

TEST(interpolation_hold, a_hold_keeps_what_came_before_it_and_counts_its_frames) {
  interpolation_hold h = settled();
  h.count_1 = 90;
  h.count_without_hold = 90;
  ASSERT_EQ(step_interpolation_hold(h, 100, 2), began);
  EXPECT_EQ(h.sky_before, 1);
  EXPECT_EQ(h.count_before, 90);
  EXPECT_EQ(h.hold_count, 1);
  EXPECT_EQ(h.count_without_hold, 90);  // not moved while the hold lasts
  // Not fast, like the count before: the hold count grows by 2.
  ASSERT_EQ(step_interpolation_hold(h, 95, 2), none);
  EXPECT_EQ(h.hold_count, 3);
  EXPECT_EQ(h.count_2, 100);
  ASSERT_EQ(step_interpolation_hold(h, 0, 2), ended);
  EXPECT_EQ(h.count_without_hold, 0);
}

TEST(interpolation_hold, the_history_goes_when_the_hold_ends_before_a_newer_frame_came) {
  struct drop_case {
    bool older_present;
    int64_t older_frame;
    uint64_t hold_start;
    bool drops;
  };
  const drop_case cases[] = {
      {false, 0, 10, true},   // no older frame
      {true, 9, 10, true},    // from before the hold
      {true, 10, 10, true},   // the frame the hold began at
      {true, 11, 10, false},  // came in after it
  };
  for (const drop_case& c : cases)
    EXPECT_EQ(hold_drops_history(c.older_present, c.older_frame, c.hold_start), c.drops)
        << c.older_frame;
}

}  // namespace
