#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "games/qd/qd.h"

namespace qd = game::qd;

namespace {

constexpr float frame = 0.017384f;

// Drives the filter for `frames` frames with the same inputs; the last value.
int drive(qd::steering_filter& filter, int frames, bool neg, bool pos, unsigned value, float speed,
          bool standard = true) {
  int out = 0;
  for (int n = 0; n < frames; ++n) {
    out = filter.update(qd::steering_drive, neg, pos, value, standard, speed, frame);
  }
  return out;
}

// How the game reads a wheel value on initials entry: the letter 0..28.
int letter_of(int value) {
  const int i = value - 128;
  const int d = std::clamp(std::abs(i) - 5, 0, 75);
  const int magnitude = static_cast<int>(std::floor(d * 255.0 / 150.0));
  return std::clamp((128 + (i < 0 ? -magnitude : magnitude)) / 8 - 1, 0, 28);
}

// The wheel's values: 128 + (round(75 |p|) + 5) with p's sign, 128 at rest.
TEST(qd_steering, keys_and_stick_settle_at_their_speed_dependent_limits) {
  struct case_ {
    float speed;
    bool neg, pos;
    unsigned stick;
    int settled;
  };
  const case_ cases[] = {
      {0, false, true, 128, 208},     // keys reach 1
      {0, true, false, 128, 48},      //
      {160, false, true, 128, 187},   // 1 - 0.55 x 0.5 = 0.725
      {160, true, false, 128, 69},    //
      {320, false, true, 128, 167},   // 0.45
      {640, false, true, 128, 167},   // the speed counts up to 320
      {-50, false, true, 128, 208},   // and from 0
      {0, false, false, 255, 208},    // a full stick reaches 1 - 0.25u
      {0, false, false, 0, 48},       //
      {160, false, false, 255, 199},  // 0.875
      {320, false, false, 255, 189},  // 0.75
      {320, false, false, 0, 67},     //
      {0, false, false, 192, 161},    // e = 64/127: target (0.5e + 0.5) e = 0.37895
      {0, true, true, 255, 208},      // both keys: the stick decides
  };
  for (const case_& c : cases) {
    qd::steering_filter filter;
    EXPECT_EQ(drive(filter, 120, c.neg, c.pos, c.stick, c.speed), c.settled)
        << c.speed << " " << c.neg << c.pos << " " << c.stick;
  }
}

TEST(qd_steering, ramps_by_frame) {
  struct case_ {
    float speed;
    bool pos;
    unsigned stick;
    int frames;
    int value;
  };
  const case_ cases[] = {
      {0, true, 128, 1, 141},     // 6/s: 0.104304 a frame
      {0, true, 128, 6, 180},     // 0.625824
      {320, true, 128, 6, 147},   // 1.8/s: 0.187747
      {0, false, 255, 3, 164},    // 8/s: 0.417216
      {320, false, 255, 3, 153},  // 5/s: 0.26076
  };
  for (const case_& c : cases) {
    qd::steering_filter filter;
    EXPECT_EQ(drive(filter, c.frames, false, c.pos, c.stick, c.speed), c.value)
        << c.speed << " " << c.pos << " " << c.frames;
  }
  qd::steering_filter filter;
  drive(filter, 6, false, true, 128, 0);
  EXPECT_NEAR(filter.position, 6 * 6 * frame, 1e-6);
}

TEST(qd_steering, returning_to_the_centre) {
  struct case_ {
    bool by_keys;         // keys brought the wheel to 1, else the stick
    unsigned then_stick;  // what follows with no key held
    int first_frame;
  };
  const case_ cases[] = {
      {true, 128, 200},   // the key rate, 6/s: 0.895696
      {false, 128, 187},  // twice the stick rate, 16/s: 0.721856
      {false, 0, 187},    // towards the other side: doubled too
      {false, 192, 187},  // further out than the target: doubled
      {true, 192, 187},   // a stick takes over from the keys
  };
  for (const case_& c : cases) {
    qd::steering_filter filter;
    drive(filter, 120, false, c.by_keys, c.by_keys ? 128 : 255, 0);
    EXPECT_EQ(drive(filter, 1, false, false, c.then_stick, 0), c.first_frame)
        << c.by_keys << " " << c.then_stick;
  }
  qd::steering_filter filter;
  drive(filter, 120, false, true, 128, 0);
  EXPECT_EQ(drive(filter, 120, false, false, 128, 0), 128);
  EXPECT_EQ(filter.position, 0.0f);
}

TEST(qd_steering, the_arcade_curve_passes_values_and_jumps_on_keys) {
  struct case_ {
    bool neg, pos;
    unsigned value;
    int out;
  };
  const case_ cases[] = {
      {false, false, 77, 77}, {true, true, 200, 200}, {true, false, 200, 0}, {false, true, 3, 255}};
  for (const case_& c : cases) {
    qd::steering_filter filter;
    filter.position = 0.5f;
    EXPECT_EQ(filter.update(qd::steering_drive, c.neg, c.pos, c.value, false, 100, frame), c.out);
    EXPECT_EQ(filter.position, 0.0f);
  }
}

TEST(qd_steering, course_selection_steps_once_per_tap) {
  struct step {
    bool neg, pos;
    unsigned stick;
    int value;
  };
  const std::vector<step> steps = {
      {false, false, 128, 128},  // course 0
      {true, false, 128, 128},   // Left at course 0 stays there
      {false, false, 128, 128},  //
      {false, true, 128, 168},   // tapped: course 1
      {false, false, 128, 168},  //
      {false, false, 200, 190},  // the stick taps too: course 2
      {false, false, 128, 190},  //
      {false, true, 128, 190},   // the last course
      {false, false, 128, 190},  //
      {false, false, 90, 168},   //
  };
  qd::steering_filter filter;
  for (size_t n = 0; n < steps.size(); ++n) {
    const step& s = steps[n];
    EXPECT_EQ(filter.update(qd::steering_course_select, s.neg, s.pos, s.stick, true, 0, frame),
              s.value)
        << n;
  }
  // A new mode starts again from its first position.
  EXPECT_EQ(filter.update(qd::steering_initials, false, false, 128, true, 0, frame), 128);
  EXPECT_EQ(filter.update(qd::steering_course_select, false, false, 128, true, 0, frame), 128);
}

TEST(qd_steering, a_held_direction_repeats_after_14_frames_then_every_5) {
  qd::steering_filter filter;
  EXPECT_EQ(filter.update(qd::steering_initials, false, false, 128, true, 0, frame), 128);
  std::vector<int> letters;
  for (int n = 0; n < 30; ++n) {
    letters.push_back(
        letter_of(filter.update(qd::steering_initials, false, true, 128, true, 0, frame)));
  }
  std::vector<int> expected(30);
  for (int n = 0; n < 30; ++n) expected[n] = 16 + (n >= 14) + (n >= 19) + (n >= 24) + (n >= 29);
  EXPECT_EQ(letters, expected);

  // Held far left the letters stop at 0, far right at 28, the last one.
  for (int n = 0; n < 400; ++n)
    filter.update(qd::steering_initials, true, false, 128, true, 0, frame);
  EXPECT_EQ(filter.index, 0);
  EXPECT_EQ(letter_of(filter.update(qd::steering_initials, false, false, 128, true, 0, frame)), 0);
  for (int n = 0; n < 400; ++n)
    filter.update(qd::steering_initials, false, true, 128, true, 0, frame);
  EXPECT_EQ(filter.index, 28);
  EXPECT_EQ(letter_of(filter.update(qd::steering_initials, false, false, 128, true, 0, frame)), 28);
  // Every letter's value reads back as that letter.
  for (int letter = 0; letter <= 28; ++letter) {
    qd::steering_filter at;
    at.update(qd::steering_initials, false, false, 128, true, 0, frame);
    at.index = letter;
    EXPECT_EQ(letter_of(at.update(qd::steering_initials, false, false, 128, true, 0, frame)),
              letter);
  }
}

}  // namespace
