// How a smoothed picture is drawn once the main blend is known: the boost a
// steadily moving picture gets, and the choice between the blend of the two
// newest frames and carrying the older frame on along its motion.
#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "video/history/frame_history.h"

namespace history {

double steady_boost(const logic_frame& older, const logic_frame& newer, int32_t extrapolation_frame,
                    double w) {
  // Only once the frame whose extrapolation passed the probe has become the
  // older one: its motion is then known to carry on.
  if (!older.steady || extrapolation_frame != older.frame || !(w < 1.0) || !(newer.motion > 0.0))
    return w;
  const double share = 0.5 * older.steady_motion / newer.motion;
  if (!std::isfinite(share)) return w;
  return w + std::min(share, 0.5) * (1.0 - w);
}

smooth_choice choose_smoothing(bool cut, double w, bool newer_steady, bool evenly_spaced) {
  smooth_choice choice;
  if (!cut && !newer_steady) return choice;  // the blend of older and newer as it is
  if (cut && w >= 1.0 && !newer_steady) {
    // A cut with nothing moving steadily: the newer frame as recorded.
    choice.cut_after = true;
    return choice;
  }
  choice.draw_from_older = true;
  if (!evenly_spaced) {
    choice.cut_after = cut;
    return choice;
  }
  choice.extrapolate = true;
  if (cut && w < 1.0) {
    choice.ease = w - w * w / 4.0;
  } else {
    const double e = std::min(1.0, w);
    choice.ease = cut ? e - e * e / 4.0 : (1.0 - (1.0 - e) * (1.0 - e)) / 2.0;
  }
  return choice;
}

std::array<float, 3> frame_history::mean_position(const logic_frame& frame,
                                                  bool blended_poses_apply) const {
  std::array<double, 3> sum{};
  int64_t count = 0;
  for (size_t k = 0; k < frame.slots.size(); ++k) {
    const logic_slot& slot = frame.slots[k];
    if (slot.identities.empty()) continue;
    const bool use_blend =
        blended_poses_apply && k < blended.size() && blended[k] != 0 && k < blended_poses.size();
    const pose_matrix& pose = use_blend ? blended_poses[k] : slot.pose;
    for (int axis = 0; axis < 3; ++axis) sum[axis] += pose[9 + axis];
    ++count;
  }
  if (count == 0) return {};
  return {static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
          static_cast<float>(sum[2] / count)};
}

void frame_history::log_smoothed_picture(double t, double w) const {
  if (!board.log_smooth || !(w < 1.0)) return;
  log_event("smooth", "R %.2f a=%.2f unmatched %d jumped %d blended %d\n", t, w, unmatched_count,
            jumped_count, blended_count);
}

}  // namespace history
