#include "host/loop/interpolation_hold.h"

#include <cstdlib>

namespace {

// A hold in progress: whether it ends with this frame's count `g` (`f` the
// count two frames earlier); the hold count grows otherwise.
bool hold_ends(interpolation_hold& hold, int32_t g, int32_t f, int32_t sky) {
  if (g == 0) return true;
  if (g <= 0 || f <= 0) {
    hold.hold_count += 1;
  } else {
    // The count moved by more than a quarter in two frames.
    const bool fast = static_cast<int64_t>(g) < 4 * std::llabs(static_cast<int64_t>(g) - f);
    // Back at the sky from before the hold, or at a count unlike the one before it.
    const int64_t before = hold.count_before;
    const bool changed =
        sky == hold.sky_before || before <= 0 || 8 * std::llabs(before - g) > before;
    if (fast) {
      hold.hold_count += 1;
    } else if (changed || hold.hold_count > 9) {
      return true;
    } else {
      hold.hold_count += 2;
    }
  }
  return hold.hold_count > 12;
}

}  // namespace

hold_change step_interpolation_hold(interpolation_hold& hold, int32_t count, int32_t sky) {
  hold_change change = hold_change::none;
  if (hold.enabled) {
    const int32_t g = count;
    const int32_t f = hold.count_2;
    if (!hold.active) {
      const bool new_sky = hold.last_sky != -2 && sky != hold.last_sky;
      if (g > 0 && (new_sky || hold.count_1 == 0)) {
        hold.active = true;
        hold.sky_before = hold.last_sky;
        hold.count_before = hold.count_without_hold;
        hold.hold_count = 1;
        change = hold_change::began;
      }
    } else if (hold_ends(hold, g, f, sky)) {
      hold.active = false;
      hold.hold_count = 0;
      change = hold_change::ended;
    }
  }
  hold.last_sky = sky;
  hold.count_2 = hold.count_1;
  hold.count_1 = count;
  if (!hold.active) hold.count_without_hold = count;
  return change;
}
