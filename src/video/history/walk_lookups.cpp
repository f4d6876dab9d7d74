// The renderer's queries as the 3D walk asks them: the walk hands its
// matrix-load counter with every call, and the blend entries the history
// points to for that slot become the decoder's blend matrices.
#include "video/history/frame_history.h"

namespace history {

bool walk_lookups::smoothed_matrix(int32_t slot, uint32_t, render3d::matrix34& out,
                                   render3d::blend_matrices& blend) {
  history.walk_slot = slot;
  if (!history.smoothed_matrix(out)) return false;
  if (history.current_source_pose != nullptr && history.current_target_pose != nullptr) {
    blend.active = true;
    blend.first = *history.current_source_pose;
    blend.second = *history.current_target_pose;
    blend.light = history.current_partner_light != nullptr ? *history.current_partner_light
                                                           : std::array<float, 4>{};
  }
  return true;
}

void walk_lookups::lookup_view_override(const std::array<uint32_t, 8>& key, float& a, float& b) {
  history.lookup_view_override(key, a, b);
}

void walk_lookups::smoothed_object_matrix(int32_t slot, int32_t record,
                                          const render3d::matrix34& in, render3d::matrix34& out) {
  history.walk_slot = slot;
  history.smoothed_object_matrix(record, in, out);
}

bool walk_lookups::record_counterpart(int32_t slot, int32_t record, render3d::blend_matrices& load,
                                      render3d::matrix34& counterpart) {
  const frame_history& h = history;
  if (!h.smooth_drawing || h.draw_from_older || h.extrapolation_valid || slot < 0) return false;
  const auto k = static_cast<size_t>(slot);
  if (k >= h.blended.size() || h.blended[k] == 0 || k >= h.annotation_matches.size() ||
      k >= h.partner_annotations.size() || h.partner_annotations[k] == nullptr || record < 0) {
    return false;
  }
  // The annotation the pairing matched with this record in the other frame.
  const std::vector<int32_t>& matches = h.annotation_matches[k];
  const auto r = static_cast<size_t>(record);
  if (r >= matches.size() || matches[r] < 0 ||
      static_cast<size_t>(matches[r]) >= h.partner_annotations[k]->size()) {
    return false;
  }
  counterpart = (*h.partner_annotations[k])[static_cast<size_t>(matches[r])].matrix;
  load.active = true;
  load.first = h.source_poses[k];
  load.second = h.target_poses[k];
  load.light = h.partner_lights[k];
  return true;
}

}  // namespace history
