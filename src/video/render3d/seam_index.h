// The index seam closing searches for an edge's partners. Every edge has
// keys (angle, offset, cell) of the lines it lies on (see close_seams); the
// partners of an edge are the edges with a key of a neighbouring angle and
// offset (one either way) in one of its own cells that pass the weighing.
// The entries of one line (angle and offset) form a block, each with its
// cells; each block's neighbouring blocks are found once. Every entry is
// placed on a line per angle (a frame), so that a query reads only those
// that come near its edge.
#pragma once

#include <cstdint>
#include <vector>

#include "video/render3d/seam_closing.h"

namespace render3d {

// Works out each edge's window and extents on its frames, groups
// st.line_keys into blocks and finds their neighbours (after
// key_seam_edges).
void build_seam_index(seam_state& st, const std::vector<view_seam_edge>& edges);

// Called for a valid edge j whose partners st.matches holds (at least one
// after j), each once; false ends the matching.
using seam_closer = bool (*)(void* context, uint32_t j);

// Finds the partners of every valid edge in turn: the edges under the
// neighbouring keys of its own keys that pass its weighing. False when
// `close` ended it.
bool match_seams(seam_state& st, const std::vector<view_seam_edge>& edges, seam_closer close,
                 void* context);

}  // namespace render3d
