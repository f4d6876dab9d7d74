// The interpolation hold: across a scene cut the loop shows each machine
// frame's own picture instead of a blend, until the object count of the
// newest logic frame has settled. The rule alone, stepped once per machine
// frame with that count and the sky chosen for the frame; the loop draws and
// drops what the rule's answer asks for.
#pragma once

#include <cstdint>

struct interpolation_hold {
  bool enabled = true;
  bool active = false;
  int32_t hold_count = 0;
  // The newest logic frame's object count one and two frames back.
  int32_t count_1 = 0;
  int32_t count_2 = 0;
  int32_t last_sky = -2;  // -2: no sky chosen yet
  int32_t sky_before = -2;
  int32_t count_without_hold = 0;  // of the last frame without a hold
  int32_t count_before = 0;        // the count before the hold
};

enum class hold_change { none, began, ended };

// One machine frame: `count` is the newest logic frame's object count and
// `sky` the sky chosen for the frame (-1 none).
hold_change step_interpolation_hold(interpolation_hold& hold, int32_t count, int32_t sky);

// When a hold ends, the logic-frame history goes unless the older frame of
// the last blend came in after the frame at which the hold began.
inline bool hold_drops_history(bool older_present, int64_t older_frame, uint64_t hold_start_frame) {
  return !older_present || older_frame < static_cast<int64_t>(hold_start_frame) + 1;
}
