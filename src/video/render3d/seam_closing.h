// Seam closing in blended pictures: each object drawn with its own blended
// matrix can open thin gaps between ground pieces that met exactly in both
// logic frames. The open outer edges of a model's near-horizontal polygons
// are found once per model, moved into view space per object, and matched at
// the flush: edges of different pieces on close parallel planes get a quad
// between them, drawn behind everything else.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace render3d {

// An open edge of a model's polygon, in model space.
struct seam_edge {
  std::array<float, 3> start{};
  std::array<float, 3> end{};
  std::array<float, 3> centre{};  // the polygon's centre (mean of its corners)
  std::array<float, 3> normal{};  // the polygon's unit normal
  uint32_t polygon_number = 0;    // the polygon record's index in the model
};

// An edge of one drawn object, in view space.
struct view_seam_edge {
  std::array<float, 3> start{};
  std::array<float, 3> end{};
  std::array<float, 3> centre{};
  std::array<float, 3> normal{};
  float tolerance = 0.0f;
  int64_t colour = -1;  // the colour its polygon was given, -1 none
  uint32_t object_serial = 0;
  uint32_t polygon_number = 0;
  uint8_t draw_last = 0;
};

// A real seam spans one to three cells along its line; an edge that would
// span more is hostile data and is skipped.
inline constexpr int64_t max_seam_cells = 16;

// An edge's keys in full: its unit direction and length, its angle
// and offset buckets and the cells along its line.
struct edge_keys {
  bool valid = false;
  std::array<float, 3> direction{};
  float length = 0.0f;
  int64_t angle = 0;
  int64_t offset = 0;
  int64_t first_cell = 0;
  int64_t last_cell = 0;
  double reach = 0.0;  // at least the distance of either end from the eye
};

// What the partner search and the quads need of an edge's keys, packed.
struct seam_query {
  std::array<float, 3> direction{};  // unit direction
  float length = 0.0f;
  int32_t angle = 0;  // its angle bucket
};

// A partner of an edge: its index, the distance between their planes and
// their overlap along the edge.
struct seam_match {
  uint32_t partner = 0;
  float d = 0.0f;
  float lo = 0.0f;
  float hi = 0.0f;
};

// Where an edge's partners lie in seam_state::found_matches.
struct seam_found {
  uint32_t begin = 0;
  uint32_t count = 0;
};

// The cells of a line entry in one word: the first cell's field (24 bits)
// and the count less one above it (4 bits). An index entry marks its
// edge's reversed line in the top bit, which the cells' sums leave alone.
inline constexpr uint32_t seam_cell_mask = 0xffffff;
inline constexpr uint32_t seam_entry_reversed = 0x80000000u;

// One line an edge is keyed on: the angle and offset fields of its keys
// (the cell field clear), the edge and its cells there.
struct seam_line_key {
  uint64_t line = 0;
  uint32_t edge = 0;
  uint32_t cells = 0;
};

// Where an edge lies on the frame of its line's angle (see seam_index.cpp),
// kept so that one comparison of four floats weighs it against a window:
// low, -high along the frame's line, side_low, -side_high across it. An
// extent that is not finite in float is (-inf, -inf, -inf, -inf), which
// every window holds.
using seam_extent = std::array<float, 4>;

// A window on a frame in the same order: high, -low, side_high, -side_low.
// An extent lies in it when each of its floats is at most the window's.
using seam_window = std::array<float, 4>;

// One entry of a line's block: where its edge lies on the frame, the edge
// and its cells on that line.
struct seam_entry {
  seam_extent extent{};
  uint32_t edge = 0;
  uint32_t cells = 0;
};

// The entries of one line (see seam_index.h).
struct seam_block {
  uint32_t begin = 0;  // its entries in seam_state::entries
  uint32_t end = 0;
  float span = 0.0f;      // the longest entry along the frame's line
  float side_low = 0.0f;  // the extent of its entries across the line
  float side_high = 0.0f;
  // Where the windows of the edges whose own line it is lie across it:
  // from the lowest low to the highest high, and the highest low and the
  // lowest high (a window that allows every entry spans the line).
  float query_side_low = INFINITY;
  float query_side_high = -INFINITY;
  float query_side_greatest_low = -INFINITY;
  float query_side_least_high = INFINITY;
  uint32_t hint = 0;     // where the last search of an ordered block began
  bool ordered = false;  // its entries are ordered by their first position
};

// A slot of the index's table of lines: a line's key and its block + 1,
// 0 for an empty slot; one read finds both.
struct seam_slot {
  uint64_t key = 0;
  uint32_t block = 0;
};

// The line every entry of one angle bucket is placed on, set from the first
// edge keyed at that angle: its direction and across it in the edge's plane
// (floats, which the windows take as exact), and the largest tolerance of
// any edge.
struct seam_frame {
  std::array<float, 3> along{};
  std::array<float, 3> across{};
  float tolerance = 0.0f;
  bool used = false;
};

// What the windows and extents read of four edges, lane by lane.
struct seam_lanes {
  alignas(16) std::array<float, 4> sx, sy, sz, ex, ey, ez, nx, ny, nz, t, dx, dy, dz, len;
  std::array<uint16_t, 4> frame;     // the frame of the edge's angle
  std::array<uint16_t, 4> reversed;  // of its reversed angle, when keyed twice
  uint8_t valid = 0;                 // a bit per lane
  uint8_t twice = 0;
};

// One of a block's own edges in its search: its windows on the frames of
// the three angles (angle step 0 to 2), the own one worked out with the
// edges' keys, the others when a block of their angle is met (kind 0 for
// one not yet worked out); the edge and its own line's cells.
struct seam_search_windows {
  std::array<seam_window, 3> windows;
  std::array<uint8_t, 3> kinds;
  uint32_t edge = 0;
  uint32_t cells = 0;
};

struct seam_state {
  // Model edges by polygon address, kept for the board's life.
  std::unordered_map<uint32_t, std::vector<seam_edge>> model_cache;
  // The edges of the view being decoded; emptied by every flush.
  std::vector<view_seam_edge> edges;
  uint32_t object_serial = 0;
  // The matching's working storage, kept between flushes. close_seams
  // reads neither `keys` nor `placed`: they hold the keys in full of the
  // plain reference search the tests compare it with.
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  std::vector<edge_keys> placed;
  std::vector<seam_query> queries;       // by edge
  std::vector<seam_lanes> lanes;         // by four edges
  std::vector<seam_line_key> line_keys;  // in edge order
  size_t line_key_count = 0;
  float max_reach = 0.0f;          // at least the distance of any valid edge's end from the eye
  std::vector<seam_frame> frames;  // by angle
  std::vector<uint32_t> used_frames;
  std::vector<uint64_t> key_angles;  // a bit per angle field, all clear between flushes
  // A bit per frame of an angle some edge's own line has: the only angles
  // whose neighbours are searched.
  std::array<uint64_t, 16> own_angles{};
  std::array<uint64_t, 16> searched_angles{};  // and the next either way
  // By edge: its window on its own angle's frame, and whether it holds one
  // (own_window_bounded) or allows every entry (own_window_every); its
  // extents on the frames of its lines.
  std::vector<seam_window> own_windows;
  std::vector<uint8_t> own_window_kind;
  std::vector<seam_extent> extents;           // on its own line's frame
  std::vector<seam_extent> reversed_extents;  // on its reversed line's, when keyed twice
  // The index (seam_index.cpp): a block per line in the order the lines
  // first appear, its entries marking the reversed lines, each block's
  // neighbouring blocks from neighbour_begin[b] to neighbour_begin[b + 1].
  std::vector<seam_slot> table;       // sized for the blocks, not the keys
  std::vector<uint32_t> block_slots;  // by block, its slot in the table
  std::vector<uint64_t> block_keys;
  std::vector<seam_block> blocks;
  std::vector<uint32_t> key_block;  // by line key, its block
  std::vector<uint32_t> neighbour_begin;
  std::vector<uint32_t> neighbours;
  std::vector<seam_entry> entries;
  std::vector<seam_entry> block_moved;
  std::vector<uint32_t> block_runs;
  // The search of one block's own edges (seam_index.cpp): their windows;
  // the partners after their edge, each with its own edge's place among
  // them; those gathered by own edge.
  std::vector<seam_search_windows> search_windows;
  std::vector<float> search_sides;  // their windows' sides across the line, in lanes
  std::vector<seam_match> matches;
  std::vector<uint32_t> match_owners;
  std::vector<uint32_t> match_counts;
  std::vector<uint32_t> match_starts;
  std::vector<seam_match> block_matches;
  std::vector<uint64_t> earlier_pairs;  // the partners before their edge met
  std::vector<uint32_t> earlier_starts;
  std::vector<uint32_t> earlier_fill;
  std::vector<uint32_t> earlier_sorted;
  // The edges with partners as the search meets them (block by block):
  // a bit per edge, and by edge where its partners lie in found_matches,
  // so that they are closed afterwards in edge order.
  std::vector<uint64_t> found_bits;
  std::vector<seam_found> found;
  std::vector<seam_match> found_matches;
};

inline constexpr uint8_t own_window_bounded = 1;
inline constexpr uint8_t own_window_every = 2;

}  // namespace render3d
