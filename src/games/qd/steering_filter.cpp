// Keys and a gamepad stick turned into a wheel position the game accepts:
// a speed-dependent ramp while driving, and one course or letter per tap (with
// repeat while held) on course selection and initials entry.

#include <algorithm>
#include <cmath>

#include "games/qd/qd.h"

namespace game::qd {
namespace {

constexpr int course_start_index = 0;
constexpr int letter_start_index = 15;
constexpr int last_course = 2;
constexpr int last_letter = 28;
// A held direction steps again after this many frames, then every repeat_interval.
constexpr int repeat_delay = 14;
constexpr int repeat_interval = 5;

// The course or letter the game reads from wheel value v.
int selection_for(int mode, int v) {
  const int i = v - 128;
  const int d = std::min(std::max(std::abs(i) - 5, 0), 75);
  if (mode == steering_course_select) {
    if (i < 0 || d * 255 <= 4349) return 0;
    return d * 255 > 13349 ? 2 : 1;
  }
  const int magnitude = (d * 255) / 150;
  const int signed_value = i < 0 ? -magnitude : magnitude;
  // signed_value + 128 is positive, so the division rounds down.
  return std::min(std::max((signed_value + 128) / 8 - 1, 0), last_letter);
}

// The wheel value in the middle of the values the game reads as `index`.
int value_for(int mode, int index) {
  const int start = mode == steering_initials ? letter_start_index : course_start_index;
  if (index == start) return 128;
  int first = -1;
  int last = -1;
  for (int v = 0; v <= 255; ++v) {
    if (selection_for(mode, v) != index) continue;
    if (first < 0) first = v;
    last = v;
  }
  if (first < 0) return 128;
  const int low = first == 0 ? std::max(last - 8, 0) : first;
  const int high = last == 255 ? std::min(low + 8, 255) : last;
  return (low + high) / 2;
}

}  // namespace

int steering_filter::update(int new_mode, bool neg, bool pos, unsigned value, bool standard,
                            float speed, float time_step) {
  if (new_mode != steering_drive) return step_selection(new_mode, neg, pos, value);

  mode = steering_drive;
  if (!standard) {
    position = 0.0f;
    key_steered = false;
    if (neg == pos) return static_cast<int>(value & 0xff);
    return neg ? 0 : 255;
  }

  const float u = std::clamp(speed / 320.0f, 0.0f, 1.0f);
  const float key_limit = 1.0f - 0.55f * u;
  const float key_rate = 6.0f - 4.2f * u;
  const float stick_limit = 1.0f - 0.25f * u;
  float target = 0.0f;
  float rate = 0.0f;
  float limit = stick_limit;
  if (neg != pos) {
    key_steered = true;
    target = neg ? -key_limit : key_limit;
    rate = key_rate;
    limit = key_limit;
  } else if (value == 128 && position == 0.0f) {
    key_steered = false;
  } else if (value == 128 && key_steered) {
    rate = key_rate;
    limit = key_limit;
  } else if (value == 128) {
    rate = 2.0f * (8.0f - 3.0f * u);
  } else {
    key_steered = false;
    const float offset = static_cast<float>(static_cast<int>(value) - 128);
    const float e = value >= 128 ? offset / 127.0f : offset * (1.0f / 128.0f);
    target = (0.5f * std::fabs(e) + 0.5f) * e * stick_limit;
    rate = 8.0f - 3.0f * u;
    if (target * position < 0.0f || std::fabs(position) > std::fabs(target)) rate *= 2.0f;
  }

  const float reach = rate * time_step;
  const float step = std::clamp(target - position, -reach, reach);
  position = std::clamp(position + step, -limit, limit);

  const int d = static_cast<int>(std::round(std::fabs(position) * 75.0f));
  if (d == 0) return 128;
  return position > 0.0f ? 128 + (d + 5) : 128 - (d + 5);
}

int steering_filter::step_selection(int new_mode, bool neg, bool pos, unsigned value) {
  position = 0.0f;
  key_steered = false;
  if (mode != new_mode) {
    mode = new_mode;
    repeat = 0;
    index = new_mode == steering_initials ? letter_start_index : course_start_index;
  }
  if (!neg && !pos) {
    neg = value <= 95;
    pos = value > 160;
  }
  if (neg == pos) {
    if (direction != 0) {
      repeat = 0;
      direction = 0;
    }
    return value_for(mode, index);
  }

  const int d = neg ? -1 : 1;
  bool step = false;
  if (direction != d) {
    direction = d;
    step = true;
    repeat = 1;
  } else if (repeat == 0) {
    step = true;
    repeat = 1;
  } else {
    const int held = repeat;
    ++repeat;
    // A direction held for ever keeps its cadence without the count overflowing.
    if (repeat >= repeat_delay + 1000 * repeat_interval) repeat -= 1000 * repeat_interval;
    step = held >= repeat_delay && (held - repeat_delay) % repeat_interval == 0;
  }
  if (step) {
    const int last = mode == steering_initials ? last_letter : last_course;
    index = std::clamp(index + d, 0, last);
  }
  return value_for(mode, index);
}

}  // namespace game::qd
