// Seam closing in blended pictures: each object drawn with its own blended
// matrix can open thin gaps between ground pieces that met exactly in both
// logic frames. The open outer edges of a model's near-horizontal polygons
// are found once per model, moved into view space per object, and matched at
// the flush: edges of different pieces on close parallel planes get a quad
// between them, drawn behind everything else.
#pragma once

#include <array>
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
  int32_t angle = 0;   // its angle bucket
  uint32_t cells = 0;  // the cells along its line; 0 for an edge left out
};

// A partner of an edge: its index, the distance between their planes and
// their overlap along the edge.
struct seam_match {
  uint32_t partner = 0;
  float d = 0.0f;
  float lo = 0.0f;
  float hi = 0.0f;
};

// The entries of one key (see seam_index.h): where they lie across the line
// of their angle's frame, the longest of them along it, and how they are
// searched.
struct seam_block {
  uint32_t begin = 0;  // its entries in seam_state::entries
  uint32_t end = 0;
  double span = 0.0;      // the longest entry along the frame's line
  double side_low = 0.0;  // the extent of its entries across the line
  double side_high = 0.0;
  uint32_t hint = 0;      // where the last search of an ordered block began
  bool windowed = false;  // its entries have extents on the frame
  bool ordered = false;   // ... and are ordered by their first position
};

// The line every windowed entry of one angle bucket is placed on, and what
// the window of a query must allow for.
struct seam_frame {
  std::array<double, 3> along{};   // unit direction the entries are placed on
  std::array<double, 3> across{};  // unit direction across it
  double reach = 0.0;              // at least the distance of any edge's end from the eye
  float tolerance = 0.0f;          // the largest tolerance of its edges
  bool used = false;
};

// One entry of a block: its edge and, in a windowed block, its extent along
// the frame's line and across it.
struct seam_entry {
  double low = 0.0;
  double high = 0.0;
  double side_low = 0.0;
  double side_high = 0.0;
  uint32_t edge = 0;
};

// What placing an edge on a frame reads of it, kept close together.
struct seam_line {
  std::array<float, 3> start{};
  std::array<float, 3> end{};
  float tolerance = 0.0f;
  float unused = 0.0f;
};

// An edge's window on its own angle's frame (see seam_index.cpp), worked
// out for every edge before the search, in float with its bounds moved
// outwards past their rounding.
struct seam_window {
  float low = 0.0f;
  float high = 0.0f;
  float side_low = 0.0f;
  float side_high = 0.0f;
};

struct seam_state {
  // Model edges by polygon address, kept for the board's life.
  std::unordered_map<uint32_t, std::vector<seam_edge>> model_cache;
  // The edges of the view being decoded; emptied by every flush.
  std::vector<view_seam_edge> edges;
  uint32_t object_serial = 0;
  // The matching's working storage, kept between flushes.
  std::vector<std::pair<uint64_t, uint32_t>> keys;  // (key, edge) in edge order
  size_t key_count = 0;                             // the entries of `keys` in use
  // By edge, the stamp of the last edge it was weighed against: that edge
  // plus one plus weighed_base, which every flush moves past its edges.
  std::vector<uint32_t> weighed;
  uint32_t weighed_base = 0;
  std::vector<uint32_t> earlier;    // partners before the edge, weighed last
  std::vector<edge_keys> placed;    // spare, for a search that keeps keys in full
  std::vector<seam_query> queries;  // by edge
  std::vector<seam_line> lines;     // by edge, for the valid ones
  double max_reach = 0.0;           // the largest reach of a valid edge
  std::vector<seam_match> matches;
  std::vector<uint32_t> edge_first_key;  // by edge: its first key's place in `keys`
  // The index (seam_index.cpp): blocks by key in the order the keys first
  // appear, the block of every key, each block's neighbouring blocks from
  // neighbour_begin[b] to neighbour_begin[b + 1], and the frames by angle.
  std::vector<uint64_t> table_keys;
  std::vector<uint32_t> table_blocks;  // block + 1, 0 for an empty slot
  std::vector<uint32_t> block_slots;   // by block, its slot in the table
  std::vector<uint64_t> key_angles;    // a bit per angle field, all clear between flushes
  std::vector<uint64_t> block_keys;
  std::vector<seam_block> blocks;
  std::vector<uint32_t> entry_block;
  std::vector<uint32_t> neighbour_begin;
  std::vector<uint32_t> neighbours;
  std::vector<seam_entry> entries;
  std::vector<seam_frame> frames;
  std::vector<uint32_t> used_frames;
  std::vector<uint32_t> block_runs;
  std::vector<seam_entry> block_moved;
  // By edge: its window on its own angle's frame, and whether it holds one
  // (own_window_bounded), allows every entry (own_window_every) or was not
  // worked out (own_window_none).
  std::vector<seam_window> own_windows;
  std::vector<std::array<float, 8>> frame_rows;  // by frame, its floats for the windows
  std::vector<uint8_t> own_window_kind;
};

inline constexpr uint8_t own_window_none = 0;
inline constexpr uint8_t own_window_bounded = 1;
inline constexpr uint8_t own_window_every = 2;

}  // namespace render3d
