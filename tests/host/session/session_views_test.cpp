// Where the session's pictures go: the windows per layout, a view's
// rectangle and its machine's aspect and the picture deadlines.
#include "host/session/session_views.h"

#include <gtest/gtest.h>

namespace {

// Layouts 1 and 2 get their own sizes and high density; layout 0 gets a plain 640 by 480 window.
TEST(session_views, windows_per_layout) {
  struct case_ {
    int layout, width, height;
    bool high_density;
  } cases[] = {{1, 1280, 480, true}, {2, 800, 600, true}, {0, 640, 480, false}};
  for (const case_& c : cases) {
    const session_window_shape shape = session_window_for(c.layout);
    EXPECT_EQ(shape.width, c.width) << c.layout;
    EXPECT_EQ(shape.height, c.height) << c.layout;
    EXPECT_EQ(shape.high_density, c.high_density) << c.layout;
  }
  EXPECT_EQ(session_window_title("Brumvale", 1, 0), "Brumvale");
  // The index counts from 0, so index 1 is named Cabinet 2.
  EXPECT_EQ(session_window_title("Brumvale", 0, 1),
            "Brumvale - Cabinet 2 (P/Esc pause both, F3 reset both)");
}

TEST(session_views, a_view_fits_its_shape_and_tells_its_machine_the_aspect) {
  struct case_ {
    const char* what;
    int layout, width, height, shape, index, count;
    bool monitor_shared, monitor_view;
    SDL_Rect rect;
    float aspect;
  } cases[] = {
      {"one player, 4:3 in the wide window", 1, 1280, 480, 1, 0, 1, false, false,
       {320, 0, 640, 480}, 4.0f / 3.0f},
      {"one player, auto fills between 4:3 and 32:9", 1, 1280, 480, 0, 0, 1, false, false,
       {0, 0, 1280, 480}, 1280.0f / 480.0f},
      {"auto in a very wide window stops at 32:9", 1, 3000, 480, 0, 0, 1, false, false,
       {647, 0, 1707, 480}, 3.5555556f},
      {"auto in a tall window starts at 4:3", 2, 800, 900, 0, 0, 1, false, false,
       {0, 150, 800, 600}, 4.0f / 3.0f},
      {"the second of two side by side at 16:9", 1, 1280, 480, 3, 1, 2, false, false,
       {639, 0, 427, 480}, 4.0f / 3.0f},
      {"the second of two top and bottom, auto", 2, 800, 600, 0, 1, 2, false, false,
       {0, 300, 800, 300}, 800.0f / 300.0f},
      {"index 1 of 1 has no place", 1, 1280, 480, 1, 1, 1, false, false, {0, 0, 0, 0}, 0.0f},
      {"a window of no height", 1, 1280, 0, 1, 0, 1, false, false, {0, 0, 0, 0}, 0.0f},
      {"the Live Monitor above one player may be wider than 32:9", 1, 1280, 480, 0, 1, 1, true,
       true, {0, 0, 1280, 240}, 1280.0f / 240.0f},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    const view_place place = place_view(c.layout, c.width, c.height, c.shape, c.index, c.count,
                                        c.monitor_shared, c.monitor_view);
    EXPECT_EQ(place.rect.x, c.rect.x);
    EXPECT_EQ(place.rect.y, c.rect.y);
    EXPECT_EQ(place.rect.w, c.rect.w);
    EXPECT_EQ(place.rect.h, c.rect.h);
    // The tolerance absorbs whole-pixel rounding: 1707 / 480 is 3.55625 against 3.55556 for 32:9.
    EXPECT_NEAR(place.machine_aspect, c.aspect, 1e-3f);
  }
}

TEST(session_views, pictures_are_due_at_the_frame_rate_by_whole_periods) {
  constexpr uint64_t ms = 1'000'000;
  uint64_t next = 0;
  EXPECT_TRUE(picture_due(next, 1000 * ms, 60)) << "a deadline of 0 is due at once";
  // The period is a second divided by the rate, cut to whole nanoseconds: 16,666,666 at 60.
  EXPECT_EQ(next, 1000 * ms + 16'666'666);
  EXPECT_FALSE(picture_due(next, 1010 * ms, 60));
  // A picture that is not due leaves the deadline alone.
  EXPECT_EQ(next, 1000 * ms + 16'666'666);
  // Late by two and a half periods: the next deadline lies past now.
  EXPECT_TRUE(picture_due(next, 1000 * ms + 16'666'666 * 3 + 8 * ms, 60));
  // Now is about 58 ms after the start. Three periods end at 50 ms and four at 66.7 ms, so the
  // fourth is next and the missed ones are not made up.
  EXPECT_EQ(next, 1000 * ms + 16'666'666 * 4);
  uint64_t slow = 0;
  EXPECT_TRUE(picture_due(slow, 5, 30));
  // From a deadline of 0 the count starts at now, here 5, and not at a multiple of the period.
  EXPECT_EQ(slow, 5 + 33'333'333u);
}

}  // namespace
