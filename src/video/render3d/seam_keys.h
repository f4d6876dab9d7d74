// The keys of seam edges (see close_seams): an edge's angle and offset
// buckets and the cells along its line, worked out four edges at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "video/render3d/seam_closing.h"

namespace render3d {

// Fills st.queries, st.lines and st.edge_first_key for every edge and writes the
// (key, edge) entries into st.keys in edge order: each valid edge's cells
// under its own direction, then, for a near-upright one, under the reversed
// direction. st.keys may be left longer than the entries; their count is
// returned.
size_t key_seam_edges(seam_state& st, const std::vector<view_seam_edge>& edges);

}  // namespace render3d
