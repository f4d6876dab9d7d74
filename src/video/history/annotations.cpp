// The annotations of paired slots: the sub-object records a game attaches to
// an object matrix. Anchored records of the two frames are paired so that the
// renderer can blend the sub-object matrices while it draws.
#include <algorithm>
#include <cmath>

#include "video/history/frame_history.h"

namespace history {

namespace {

// Finds partners in the earlier frame for the anchored records of blended slots, and later moves a
// sub-object matrix from its partner towards its own value while the slot is drawn.
// match_annotations leaves its result in partner_annotations and annotation_matches, and
// smoothed_object_matrix reads both for the slot in walk_slot. A record without a partner there
// falls back to annotation_sources, looked up by key. The blended flags must be set before the
// pairing runs, because unblended slots are passed over.
bool anchored(const object_record& record) {
  return record.has_matrix != 0 && record.anchor != 0;
}

double position_length(const pose_matrix& m) {
  return std::sqrt(double{m[9]} * m[9] + double{m[10]} * m[10] + double{m[11]} * m[11]);
}

double position_distance(const pose_matrix& a, const pose_matrix& b) {
  const float dx = a[9] - b[9], dy = a[10] - b[10], dz = a[11] - b[11];
  return std::sqrt(double{dx} * dx + double{dy} * dy + double{dz} * dz);
}

}  // namespace

// Keeps a pointer into the slots of a, so that frame has to stay in place as long as the matches
// are used. Skipped slots keep whatever their entries held before the call.
void frame_history::match_annotations(const logic_frame& a, const logic_frame& b,
                                      const std::vector<int32_t>& pairing) {
  const size_t count = std::min({b.slots.size(), pairing.size(), blended.size()});
  for (size_t j = 0; j < count; ++j) {
    const int32_t p = pairing[j];
    if (blended[j] == 0 || p < 0 || static_cast<size_t>(p) >= a.slots.size()) continue;
    const std::vector<object_record>& later = b.slots[j].annotations;
    const std::vector<object_record>& earlier = a.slots[p].annotations;
    if (later.empty() || earlier.empty()) continue;
    if (std::none_of(earlier.begin(), earlier.end(), anchored)) continue;
    partner_annotations[j] = &earlier;
    std::vector<int32_t>& matches = annotation_matches[j];
    matches.assign(later.size(), -1);
    for (size_t e = 0; e < later.size(); ++e) {
      const object_record& record = later[e];
      if (!anchored(record)) continue;
      const double own_length = position_length(record.matrix);
      int32_t best = -1;
      double best_distance = 0.0;
      for (size_t m = 0; m < earlier.size(); ++m) {
        const object_record& candidate = earlier[m];
        if (!anchored(candidate) || candidate.anchor != record.anchor) continue;
        const double d = position_distance(record.matrix, candidate.matrix);
        // The allowed distance grows with the offsets: lengths 5 and 4 allow 0.6 * 5 = 3, while
        // offsets shorter than 1 still allow 0.6. The negated test below also refuses a NaN
        // distance.
        const double limit = 0.6 * std::max({1.0, own_length, position_length(candidate.matrix)});
        if (!(d <= limit)) continue;
        if (best < 0 || d < best_distance) {
          best = static_cast<int32_t>(m);
          best_distance = d;
        }
      }
      if (best < 0) continue;
      // The same object part (identity and group word) wins when it is clearly nearer.
      for (size_t m = 0; m < earlier.size(); ++m) {
        const object_record& candidate = earlier[m];
        if (!anchored(candidate) || candidate.polygon != record.polygon) continue;
        if (candidate.object_number != record.object_number && record.object_number != 0) continue;
        // Because of the factor a candidate wins only below a quarter of the best distance:
        // against 2.0, one at 0.4 counts as 1.6 and wins, one at 0.6 counts as 2.4 and loses.
        // best_distance then keeps the scaled value, so later candidates compare on the same
        // scale.
        const double d4 = position_distance(record.matrix, candidate.matrix) * 4.0;
        if (d4 < best_distance) {
          best = static_cast<int32_t>(m);
          best_distance = d4;
        }
      }
      matches[e] = best;
    }
  }
}

void frame_history::smoothed_object_matrix(int annotation, const pose_matrix& in,
                                           pose_matrix& out) const {
  // Copied first, so that each early return below hands back the matrix unblended.
  out = in;
  if (!smooth_drawing || (draw_from_older && !extrapolation_valid)) return;
  const int32_t k = walk_slot;
  if (k < 0 || static_cast<size_t>(k) >= blended.size() || blended[k] == 0 ||
      static_cast<size_t>(k) >= annotation_matches.size()) {
    return;
  }
  const pose_matrix* source = nullptr;
  const std::vector<int32_t>& matches = annotation_matches[k];
  if (annotation >= 0 && static_cast<size_t>(annotation) < matches.size() &&
      matches[annotation] >= 0 && partner_annotations[k] != nullptr &&
      static_cast<size_t>(matches[annotation]) < partner_annotations[k]->size()) {
    source = &(*partner_annotations[k])[matches[annotation]].matrix;
  } else {
    const uint64_t key = annotation_key(k, annotation);
    // The binary search needs annotation_sources in ascending key order; camera_blend sorts the
    // list after filling it.
    const auto found = std::lower_bound(
        annotation_sources.begin(), annotation_sources.end(), key,
        [](const std::pair<uint64_t, pose_matrix>& entry, uint64_t v) { return entry.first < v; });
    if (found == annotation_sources.end() || found->first != key) return;
    source = &found->second;
  }
  const pose_matrix& src = *source;
  // Factor 0 gives the source and 1 the incoming matrix: from 2 to 4 at 0.25 gives 2.5.
  for (int i = 0; i < 12; ++i) {
    const float d = in[i] - src[i];
    out[i] = static_cast<float>(src[i] + double{d} * blend_factor);
  }
  if (basis_turned(src.data(), in.data())) turn_blend(src, in, blend_factor, out);
}

}  // namespace history
