// The index seam closing searches for an edge's partners. Every edge has
// keys (angle, offset, cell) of the lines it lies on (see close_seams); the
// partners of an edge are the edges with a key of a neighbouring angle and
// offset (one either way) in one of its own cells that pass the weighing.
// Entries of one key form a block; each block's neighbouring blocks are
// found once. Larger blocks have their entries placed on a line per angle
// (a frame), so that a query reads only those that come near its edge.
#pragma once

#include <cstdint>
#include <vector>

#include "video/render3d/seam_closing.h"

namespace render3d {

// Groups st.keys into blocks, finds their neighbours and places the entries
// of the larger ones; st.queries, st.lines and st.edge_first_key describe
// the edges.
void build_seam_index(seam_state& st, const std::vector<view_seam_edge>& edges);

// Leaves in st.matches the partners of valid edge j, each once: the edges
// under the neighbouring keys of its own keys that pass its weighing. When
// no partner comes after j, none are left (they would make no quad).
// st.weighed holds stamps of earlier edges (st.weighed_base + j + 1 for
// this one).
void find_seam_matches(seam_state& st, const std::vector<view_seam_edge>& edges, uint32_t j);

}  // namespace render3d
