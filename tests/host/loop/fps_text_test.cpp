/*
 * Checks the frame rate text: pictures shown divided by the seconds they took, rounded to a whole
 * number, and empty when switched off or when no time has passed.
 */
#include "host/loop/fps_text.h"

#include <gtest/gtest.h>

namespace {

TEST(fps_text, the_pictures_of_half_a_second_rounded_or_nothing) {
  struct text_case {
    int64_t shown;
    double seconds;
    bool on;
    const char* text;
  };
  // 29 pictures in 0.501 s are 57.9 a second, so "58 FPS" needs rounding where cutting off would
  // give 57. Zero pictures still give a text, but zero seconds give none, as there is nothing to
  // divide by.
  const text_case cases[] = {
      {60, 0.5, true, "120 FPS"}, {30, 0.5, true, "60 FPS"}, {29, 0.501, true, "58 FPS"},
      {0, 0.5, true, "0 FPS"},    {60, 0.5, false, ""},      {60, 0.0, true, ""},
      {15, 0.25, true, "60 FPS"},
  };
  for (const text_case& c : cases)
    EXPECT_EQ(fps_text(c.shown, c.seconds, c.on), c.text) << c.shown << " in " << c.seconds;
}

}  // namespace
