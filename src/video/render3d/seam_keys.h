// The keys of seam edges (see close_seams): an edge's angle and offset
// buckets and the cells along its line, worked out four edges at a time,
// and the frames their lines are placed on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/render3d/seam_closing.h"

namespace render3d {

// The keys' angles lie within +-315 (they come from atan2); each has a frame.
inline constexpr int64_t seam_angle_reach = 512;
inline size_t seam_frame_index(int64_t angle) {
  return static_cast<size_t>(std::clamp<int64_t>(angle, -seam_angle_reach, seam_angle_reach - 1) +
                             seam_angle_reach);
}

// Whether the lines of a frame's angle can be met by a search: whether an
// edge's own line lies at that angle or the next either way.
inline bool seam_angle_searched(const seam_state& st, size_t frame) {
  return (st.searched_angles[frame >> 6] >> (frame & 63) & 1) != 0;
}

// Fills st.queries and st.lanes for every edge, sets the
// frames of the angles met (st.frames, st.used_frames, st.max_reach), and
// writes the edges' lines into st.line_keys in edge order: each valid edge's
// own line, then, for a near-upright one, its reversed line. st.line_keys
// may be left longer than the lines; st.line_key_count counts them.
// st.own_angles gets the angles of the edges' own lines, st.searched_angles
// those and the next either way.
void key_seam_edges(seam_state& st, const std::vector<view_seam_edge>& edges);

}  // namespace render3d
