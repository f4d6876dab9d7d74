// Seam closing: the open outer edges of a model's near-horizontal polygons,
// their view-space copies per drawn object, and at the flush the quads that
// fill the gaps between edges of different pieces on close parallel planes.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "video/render3d/render_state.h"
#include "video/render3d/rounding.h"

namespace render3d {

namespace {

using vec3 = std::array<float, 3>;

vec3 add(const vec3& a, const vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
vec3 sub(const vec3& a, const vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
vec3 mul(const vec3& a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
float dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const vec3& a) {
  return std::sqrt(dot(a, a));
}
bool finite(const vec3& a) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Ends and corners closer than this are the same; pieces must be longer.
constexpr float seam_reach = 2.0f;
// Models with more drawn polygons than this give no seam edges: the search
// compares every edge with every polygon.
constexpr size_t max_seam_polygons = 512;
// Nor do models whose records run on past this many: the decoder keeps a
// colour per polygon number of an object with seam edges.
constexpr uint32_t max_seam_records = 0x10000;

struct model_polygon {
  std::array<vec3, 4> corners;
  vec3 normal;
  uint32_t number = 0;
};

std::vector<model_polygon> read_polygons(const uint8_t* bytes, uint64_t start, uint64_t words,
                                         uint32_t size) {
  std::vector<model_polygon> polygons;
  const auto real = [bytes](uint64_t index) {
    uint32_t w;
    std::memcpy(&w, bytes + index * 4, 4);
    return std::bit_cast<float>(w);
  };
  const auto word = [bytes](uint64_t index) {
    uint32_t w;
    std::memcpy(&w, bytes + index * 4, 4);
    return w;
  };
  const auto corner = [&](uint64_t at) { return vec3{real(at), real(at + 1), real(at + 2)}; };
  if (bytes == nullptr || start > words || words - start <= 5) return polygons;
  vec3 edge_a = corner(start);
  vec3 edge_b = corner(start + 3);
  const uint32_t limit = size == 0 ? 0xffffffffu : size;
  uint64_t record = start + 6;
  for (uint32_t number = 0; number < limit; ++number, record += 10) {
    if (record >= words || words - record < 10) break;
    if (number == max_seam_records) return {};
    const uint32_t h = word(record);
    const uint32_t type = h & 3;
    if (type == 0) break;
    const vec3 a = corner(record + 4);
    const vec3 b = type == 2 ? a : corner(record + 7);
    const uint32_t link = (h >> 8) & 3;
    if (link == 0) {
      edge_a = a;
      edge_b = b;
      continue;
    }
    if (polygons.size() == max_seam_polygons) return {};
    polygons.push_back(
        {{edge_b, edge_a, a, b}, {real(record + 1), real(record + 2), real(record + 3)}, number});
    if (link == 1) {
      edge_b = a;
    } else if (link == 2) {
      edge_a = a;
      edge_b = b;
    } else {
      edge_a = b;
    }
  }
  return polygons;
}

bool ends_meet(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1) {
  const auto near = [](const vec3& p, const vec3& q) { return length(sub(p, q)) <= seam_reach; };
  return (near(a0, b0) && near(a1, b1)) || (near(a0, b1) && near(a1, b0));
}

std::vector<seam_edge> find_open_edges(const std::vector<model_polygon>& polygons) {
  std::vector<seam_edge> edges;
  std::vector<std::pair<float, float>> intervals;
  for (const model_polygon& p : polygons) {
    const float n_length = length(p.normal);
    if (!(n_length > 0.0f) || !std::isfinite(n_length) ||
        !(std::fabs(p.normal[1]) >= 0.95f * n_length)) {
      continue;
    }
    vec3 centre{};
    for (const vec3& c : p.corners) centre = add(centre, mul(c, 0.25f));
    const vec3 unit_normal = mul(p.normal, 1.0f / n_length);
    for (size_t k = 0; k < 4; ++k) {
      const vec3& start = p.corners[k];
      const vec3& end = p.corners[(k + 1) % 4];
      const float len = length(sub(end, start));
      if (!(len >= seam_reach) || !std::isfinite(len)) continue;
      bool shared = false;
      for (const model_polygon& q : polygons) {
        if (&q == &p) continue;
        for (size_t m = 0; m < 4 && !shared; ++m) {
          shared = ends_meet(start, end, q.corners[m], q.corners[(m + 1) % 4]);
        }
        if (shared) break;
      }
      if (shared) continue;
      const vec3 d = mul(sub(end, start), 1.0f / len);
      vec3 across{-d[2], 0.0f, d[0]};
      const float across_length = length(across);
      if (!(across_length > 0.0f)) continue;
      across = mul(across, 1.0f / across_length);
      intervals.clear();
      for (const model_polygon& q : polygons) {
        if (&q == &p) continue;
        bool in_plane = true;
        bool at_height = false;
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (const vec3& c : q.corners) {
          const vec3 r = sub(c, start);
          if (!(std::fabs(dot(r, across)) < seam_reach)) in_plane = false;
          if (std::fabs(c[1] - start[1]) < seam_reach) at_height = true;
          lo = std::min(lo, dot(r, d));
          hi = std::max(hi, dot(r, d));
        }
        if (!in_plane || !at_height) continue;
        const float s = std::min(len, lo), e = std::max(0.0f, hi);
        if (e > s) intervals.emplace_back(s, e);
      }
      std::sort(intervals.begin(), intervals.end());
      const auto piece = [&](float a, float b) {
        edges.push_back(
            {add(start, mul(d, a)), add(start, mul(d, b)), centre, unit_normal, p.number});
      };
      float h = 0.0f;
      for (const auto& [s, e] : intervals) {
        if (h < s && std::min(s, len) - h > seam_reach) piece(h, std::min(s, len));
        h = std::max(h, e);
      }
      if (h < len && len - h > seam_reach) piece(h, len);
    }
  }
  return edges;
}

uint64_t seam_key(int64_t angle, int64_t offset, int64_t cell) {
  return (static_cast<uint64_t>(angle) << 48) | ((static_cast<uint64_t>(offset) & 0xffffff) << 24) |
         (static_cast<uint64_t>(cell) & 0xffffff);
}

// lroundf of a value that fits the key fields; false for anything else.
[[gnu::always_inline]] inline bool bucket(float v, int64_t& out) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9f) return false;
  out = round_half_away(v);
  return true;
}

// floor(q) as a cell number; false when q is not finite or its floor lies
// beyond 1e12 either way. Below 4e15 (under 2^52) truncation is exact.
[[gnu::always_inline]] inline bool cell_floor(double q, int64_t& out) {
  if (!(std::fabs(q) < 4e15)) return false;
  auto cell = static_cast<int64_t>(q);
  if (static_cast<double>(cell) > q) cell -= 1;
  if (cell > 1000000000000 || cell < -1000000000000) return false;
  out = cell;
  return true;
}

std::array<double, 3> widen(const vec3& a) {
  return {a[0], a[1], a[2]};
}
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// At least the distance of the point from the eye.
[[gnu::always_inline]] inline double reach_of(const vec3& a) {
  const double largest =
      std::max({std::fabs(double{a[0]}), std::fabs(double{a[1]}), std::fabs(double{a[2]})});
  return largest * 1.7320509;
}

// Blocks of more entries than this are ordered along their line and searched
// by bisection; smaller ones are read whole.
constexpr uint32_t ordered_block = 24;

// The keys' angles lie within +-315 (they come from atan2); each has a frame.
constexpr int64_t angle_reach = 512;
size_t frame_index(int64_t angle) {
  return static_cast<size_t>(std::clamp<int64_t>(angle, -angle_reach, angle_reach - 1) +
                             angle_reach);
}

// A key's first slot in a table of 2^bits slots.
size_t first_slot(uint64_t key, unsigned bits) {
  return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - bits));
}

// The key of (angle + dc, offset + dg, cell) from the key of (angle, offset,
// cell): each field wraps within its width as seam_key's masks make it.
uint64_t shifted_key(uint64_t key, int64_t dc, int64_t dg) {
  const uint64_t angle = ((key >> 48) + static_cast<uint64_t>(dc)) & 0xffff;
  const uint64_t offset = (((key >> 24) & 0xffffff) + static_cast<uint64_t>(dg)) & 0xffffff;
  return (angle << 48) | (offset << 24) | (key & 0xffffff);
}

// An edge's partners are looked for under the keys of the nine neighbouring
// angles and offsets of each of its own keys, cell by cell. Those are the
// same for every edge of a block, so each block's neighbours are found once,
// here, rather than searched for by every edge: the blocks with those keys,
// each with its angle step (0 to 2 for -1 to 1) in the low two bits.
// `table` holds the blocks' first places by key (see group_keys) and
// `first_keys` their keys in that order.
void link_neighbours(seam_state& st, const std::vector<uint32_t>& table, unsigned bits,
                     const std::vector<uint64_t>& first_keys) {
  const size_t slot_mask = (size_t{1} << bits) - 1;
  const auto find = [&](uint64_t key) -> int64_t {
    for (size_t slot = first_slot(key, bits); table[slot] != 0; slot = (slot + 1) & slot_mask) {
      if (first_keys[table[slot] - 1] == key) return st.block_rank[table[slot] - 1];
    }
    return -1;
  };
  st.neighbour_begin.resize(st.blocks.size() + 1);
  st.neighbours.clear();
  for (size_t b = 0; b < st.blocks.size(); ++b) {
    st.neighbour_begin[b] = static_cast<uint32_t>(st.neighbours.size());
    for (int64_t dc = -1; dc <= 1; ++dc) {
      for (int64_t dg = -1; dg <= 1; ++dg) {
        const int64_t found = find(shifted_key(st.block_keys[b], dc, dg));
        if (found >= 0) st.neighbours.push_back(static_cast<uint32_t>(found) << 2 | (dc + 1));
      }
    }
  }
  st.neighbour_begin[st.blocks.size()] = static_cast<uint32_t>(st.neighbours.size());
}

// Orders a large block's entries by their first position along the line,
// and among equal ones in edge order (the order they are in). Ground drawn in
// rows gives a block one or two runs already in that order, so the runs are
// looked for first: one run is left as it is, two are merged, and anything
// else is sorted. Each way gives the one order there is.
void order_block(seam_state& st, seam_block& b) {
  b.ordered = true;
  const std::vector<double>& low = st.entry_low;
  const auto run_end = [&](uint32_t at) {
    while (at + 1 < b.end && low[at] <= low[at + 1]) ++at;
    return at + 1;
  };
  const uint32_t first_run = run_end(b.begin);
  if (first_run == b.end) return;
  std::vector<std::pair<double, uint32_t>>& order = st.block_order;
  order.clear();
  for (uint32_t at = b.begin; at < b.end; ++at) order.emplace_back(low[at], at);
  if (run_end(first_run) == b.end) {
    std::vector<std::pair<double, uint32_t>>& merged = st.block_merged;
    merged.resize(order.size());
    const auto middle = order.begin() + (first_run - b.begin);
    std::merge(order.begin(), middle, middle, order.end(), merged.begin());
    order.swap(merged);
  } else {
    std::sort(order.begin(), order.end());
  }
  std::vector<seam_entry>& moved = st.block_moved;
  moved.clear();
  for (const auto& [first, at] : order) {
    moved.push_back({first, st.entry_high[at], st.entry_side[at], st.entry_edge[at]});
  }
  for (uint32_t k = 0; k < moved.size(); ++k) {
    st.entry_low[b.begin + k] = moved[k].low;
    st.entry_high[b.begin + k] = moved[k].high;
    st.entry_side[b.begin + k] = moved[k].side;
    st.entry_edge[b.begin + k] = moved[k].edge;
  }
}

// Groups the (key, edge) entries by key: the blocks in key order, each with
// its entries in edge order, which is the order sorting the pairs gives. The
// entries of every angle are then placed on the direction of the first edge
// of that angle, in its first block.
void group_keys(seam_state& st, const std::vector<view_seam_edge>& edges) {
  const std::vector<std::pair<uint64_t, uint32_t>>& keys = st.keys;
  std::vector<uint64_t>& block_keys = st.block_keys;
  std::vector<seam_block>& blocks = st.blocks;
  block_keys.clear();
  blocks.clear();
  unsigned bits = 4;
  while ((size_t{1} << bits) < keys.size() * 2) ++bits;
  std::vector<uint32_t>& table = st.block_table;
  table.assign(size_t{1} << bits, 0);
  const size_t slot_mask = (size_t{1} << bits) - 1;
  st.entry_block.resize(keys.size());
  // Blocks in the order their keys first appear; `end` counts the entries.
  for (size_t e = 0; e < keys.size(); ++e) {
    const uint64_t key = keys[e].first;
    size_t slot = first_slot(key, bits);
    while (table[slot] != 0 && block_keys[table[slot] - 1] != key) slot = (slot + 1) & slot_mask;
    if (table[slot] == 0) {
      block_keys.push_back(key);
      blocks.push_back(seam_block{});
      table[slot] = static_cast<uint32_t>(blocks.size());
    }
    const uint32_t b = table[slot] - 1;
    blocks[b].end += 1;
    st.entry_block[e] = b;
  }
  // Blocks in key order; `rank` maps a block's first place to its place
  // in that order.
  std::vector<uint32_t>& rank = st.block_rank;
  rank.resize(blocks.size());
  {
    std::vector<uint32_t>& ids = st.block_ids;
    ids.resize(blocks.size());
    for (uint32_t b = 0; b < blocks.size(); ++b) ids[b] = b;
    std::sort(ids.begin(), ids.end(),
              [&block_keys](uint32_t a, uint32_t b) { return block_keys[a] < block_keys[b]; });
    std::vector<seam_block>& sorted = st.sorted_blocks;
    sorted.resize(blocks.size());
    std::vector<uint64_t>& sorted_keys = st.sorted_keys;
    sorted_keys.resize(blocks.size());
    uint32_t at = 0;
    for (uint32_t r = 0; r < ids.size(); ++r) {
      rank[ids[r]] = r;
      sorted[r] = seam_block{};
      sorted[r].begin = at;
      sorted[r].end = at;
      at += blocks[ids[r]].end;
      sorted_keys[r] = block_keys[ids[r]];
    }
    blocks.swap(sorted);
    block_keys.swap(sorted_keys);
  }
  st.entry_edge.resize(keys.size());
  st.entry_low.resize(keys.size());
  st.entry_high.resize(keys.size());
  st.entry_side.resize(keys.size());
  for (size_t e = 0; e < keys.size(); ++e) {
    st.entry_block[e] = rank[st.entry_block[e]];
    seam_block& b = blocks[st.entry_block[e]];
    st.entry_edge[b.end++] = keys[e].second;
  }
  // After the swap `sorted_keys` holds the keys in first-place order.
  link_neighbours(st, table, bits, st.sorted_keys);
  std::vector<seam_frame>& frames = st.frames;
  // Only the frames the last flush used need clearing.
  frames.resize(2 * angle_reach);
  for (const uint32_t used : st.used_frames) frames[used] = seam_frame{};
  st.used_frames.clear();
  for (size_t index = 0; index < blocks.size(); ++index) {
    seam_block& b = blocks[index];
    const size_t frame_at = frame_index(static_cast<int16_t>(block_keys[index] >> 48));
    seam_frame& f = frames[frame_at];
    if (!f.used) {
      f.used = true;
      st.used_frames.push_back(static_cast<uint32_t>(frame_at));
      const view_seam_edge& first = edges[st.entry_edge[b.begin]];
      std::array<double, 3> g = widen(sub(first.end, first.start));
      const double g_length = std::sqrt(dot(g, g));
      if (g_length > 0.0 && std::isfinite(g_length)) {
        g = {g[0] / g_length, g[1] / g_length, g[2] / g_length};
      } else {
        g = {1.0, 0.0, 0.0};
      }
      f.along = g;
      // Across the line, in the first edge's plane.
      const std::array<double, 3> n = widen(first.normal);
      std::array<double, 3> h{n[1] * g[2] - n[2] * g[1], n[2] * g[0] - n[0] * g[2],
                              n[0] * g[1] - n[1] * g[0]};
      const double h_length = std::sqrt(dot(h, h));
      if (h_length > 0.0 && std::isfinite(h_length)) {
        h = {h[0] / h_length, h[1] / h_length, h[2] / h_length};
      } else {
        h = {-g[1], g[0], 0.0};
        if (h[0] == 0.0 && h[1] == 0.0) h = {0.0, 1.0, 0.0};
        const double l = std::sqrt(dot(h, h));
        h = {h[0] / l, h[1] / l, h[2] / l};
      }
      f.across = h;
    }
    const std::array<double, 3> g = f.along;
    const std::array<double, 3> h = f.across;
    double side_low = INFINITY, side_high = -INFINITY, span = 0.0, reach = f.reach;
    float tolerance = f.tolerance;
    for (uint32_t at = b.begin; at < b.end; ++at) {
      const view_seam_edge& e = edges[st.entry_edge[at]];
      const std::array<double, 3> s = widen(e.start), t = widen(e.end);
      const double along_s = dot(s, g), along_t = dot(t, g);
      const double side_s = dot(s, h), side_t = dot(t, h);
      st.entry_low[at] = std::min(along_s, along_t);
      st.entry_high[at] = std::max(along_s, along_t);
      st.entry_side[at] = {std::min(side_s, side_t), std::max(side_s, side_t)};
      side_low = std::min({side_low, side_s, side_t});
      side_high = std::max({side_high, side_s, side_t});
      span = std::max(span, std::fabs(along_s - along_t));
      reach = std::max(reach, st.placed[st.entry_edge[at]].reach);
      tolerance = std::max(tolerance, e.tolerance);
    }
    b.side_low = side_low;
    b.side_high = side_high;
    b.span = span;
    f.reach = reach;
    f.tolerance = tolerance;
    if (b.end - b.begin > ordered_block) order_block(st, b);
  }
}
}  // namespace

const std::vector<seam_edge>& renderer_state::extract_seam_edges(const uint8_t* model_bytes,
                                                                 uint64_t start,
                                                                 uint64_t memory_words,
                                                                 uint32_t size,
                                                                 uint32_t polygon_address) {
  const auto found = seams.model_cache.find(polygon_address);
  if (found != seams.model_cache.end()) return found->second;
  std::vector<seam_edge> edges =
      find_open_edges(read_polygons(model_bytes, start, memory_words, size));
  return seams.model_cache.emplace(polygon_address, std::move(edges)).first->second;
}

void renderer_state::store_object_seams(const std::vector<seam_edge>& edges,
                                        const std::vector<int64_t>& polygon_colours,
                                        bool draw_last) {
  const view_transform transform(*view);
  const auto place = [&](const vec3& p) { return transform.apply(p[0], p[1], p[2]); };
  const vec3 origin = place({0.0f, 0.0f, 0.0f});
  const float scale = length(sub(place({1.0f, 0.0f, 0.0f}), origin));
  seams.object_serial += 1;
  if (!(16000.0f * scale >= length(origin))) return;
  for (const seam_edge& e : edges) {
    view_seam_edge out;
    out.start = place(e.start);
    out.end = place(e.end);
    out.centre = place(e.centre);
    const vec3 n = sub(place(e.normal), origin);
    const float n_length = length(n);
    out.normal = n_length > 0.0f ? mul(n, 1.0f / n_length) : n;
    out.tolerance = seam_reach * scale;
    out.colour = e.polygon_number < polygon_colours.size() ? polygon_colours[e.polygon_number] : -1;
    out.object_serial = seams.object_serial;
    out.polygon_number = e.polygon_number;
    out.draw_last = draw_last ? 1 : 0;
    seams.edges.push_back(out);
  }
}

void renderer_state::close_seams() {
  std::vector<view_seam_edge>& edges = seams.edges;
  if (edges.empty()) return;
  std::vector<std::pair<uint64_t, uint32_t>>& keys = seams.keys;
  keys.clear();
  std::vector<edge_keys>& placed = seams.placed;
  placed.resize(edges.size());
  seams.edge_first_key.resize(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    placed[i].valid = false;
    const view_seam_edge& e = edges[i];
    const vec3 step = sub(e.end, e.start);
    const float len = length(step);
    const float t = e.tolerance;
    if (!finite(e.start) || !finite(e.end) || !finite(e.normal) || !std::isfinite(t) ||
        !(t > std::fabs(dot(e.normal, step))) || !(t < len)) {
      continue;
    }
    const vec3& n = e.normal;
    vec3 u{n[1], -n[0], 0.0f};
    if (length(u) < 0.1f) u = {0.0f, n[2], -n[1]};
    const float u_length = length(u);
    if (!(u_length > 0.0f)) continue;
    u = mul(u, 1.0f / u_length);
    const vec3 v = cross(n, u);
    // The edge's ends in the plane basis, and its unit direction there,
    // pointing right (or up).
    const float sx = dot(e.start, u), sy = dot(e.start, v);
    const float ex = dot(e.end, u), ey = dot(e.end, v);
    float bx = ex - sx;
    float by = ey - sy;
    const float b_length = std::sqrt(bx * bx + by * by);
    if (!(b_length > 0.0f) || !std::isfinite(b_length)) continue;
    bx /= b_length;
    by /= b_length;
    if (bx < 0.0f || (bx == 0.0f && by < 0.0f)) {
      bx = -bx;
      by = -by;
    }
    // The offset of its line and the cells it covers along it.
    edge_keys k;
    if (!bucket((sy * bx - sx * by) / (4.0f * t), k.offset)) continue;
    const double h = 512.0 * t;
    const double along_s = static_cast<double>(sx) * bx + static_cast<double>(sy) * by;
    const double along_e = static_cast<double>(ex) * bx + static_cast<double>(ey) * by;
    const double first = (std::min(along_s, along_e) - t) / h;
    const double last = (std::max(along_s, along_e) + t) / h;
    if (!cell_floor(first, k.first_cell) || !cell_floor(last, k.last_cell) ||
        k.last_cell - k.first_cell >= max_seam_cells) {
      continue;
    }
    // A near-upright direction is keyed a second time the other way round.
    // Negating the direction negates every product and sum above exactly, so
    // that line's offset is -offset and its cells run from floor(-last) to
    // floor(-first).
    const bool twice = std::fabs(bx) < 0.02f;
    int64_t twice_first = 0, twice_last = 0;
    if (twice && (!cell_floor(-last, twice_first) || !cell_floor(-first, twice_last) ||
                  twice_last - twice_first >= max_seam_cells)) {
      continue;
    }
    k.angle = rounded_angle(by, bx, 0.01f);
    k.valid = true;
    k.direction = mul(step, 1.0f / len);
    k.length = len;
    k.reach = std::max(reach_of(e.start), reach_of(e.end));
    placed[i] = k;
    const auto index = static_cast<uint32_t>(i);
    seams.edge_first_key[i] = static_cast<uint32_t>(keys.size());
    for (int64_t cell = k.first_cell; cell <= k.last_cell; ++cell) {
      keys.emplace_back(seam_key(k.angle, k.offset, cell), index);
    }
    if (twice) {
      const int64_t angle = rounded_angle(-by, -bx, 0.01f);
      for (int64_t cell = twice_first; cell <= twice_last; ++cell) {
        keys.emplace_back(seam_key(angle, -k.offset, cell), index);
      }
    }
  }
  group_keys(seams, edges);
  const std::vector<seam_block>& blocks = seams.blocks;
  const std::vector<seam_frame>& frames = seams.frames;

  std::vector<seam_match>& matches = seams.matches;
  // The last edge (plus one) each edge was weighed against.
  std::vector<uint32_t>& weighed = seams.weighed;
  weighed.assign(edges.size(), 0);
  const view_t& view_now = *view;
  clipper writer{store, view_now, frame()};
  for (size_t j = 0; j < edges.size(); ++j) {
    const edge_keys& k = placed[j];
    if (!k.valid) continue;
    const view_seam_edge& p = edges[j];
    const float p_length = k.length;
    const vec3& d_unit = k.direction;
    matches.clear();
    // Each partner is weighed once however many of its keys the search
    // meets; the matches are put back in edge order afterwards.
    const auto weigh = [&](uint32_t s_index) {
      const view_seam_edge& s = edges[s_index];
      if (s.object_serial == p.object_serial && s.polygon_number == p.polygon_number) return;
      if (!(dot(p.normal, s.normal) >= 0.999f)) return;
      const float d = dot(p.normal, sub(s.start, p.start));
      const float reach = std::max(p.tolerance, s.tolerance);
      if (!(std::fabs(d) > reach)) return;
      std::array<vec3, 2> in_plane{};
      std::array<float, 2> positions{};
      for (size_t end = 0; end < 2; ++end) {
        const vec3 x = sub(end == 0 ? s.start : s.end, p.start);
        in_plane[end] = sub(x, mul(p.normal, dot(p.normal, x)));
        positions[end] = dot(in_plane[end], d_unit);
      }
      // The overlap along the edge is cheaper than the distances off its
      // line, so it is weighed first.
      const float lo = std::max(0.0f, std::min(positions[0], positions[1]));
      const float hi = std::min(p_length, std::max(positions[0], positions[1]));
      if (!(hi - lo > reach)) return;
      for (size_t end = 0; end < 2; ++end) {
        const vec3 off_line = sub(in_plane[end], mul(d_unit, positions[end]));
        if (!(length(off_line) < reach)) return;
      }
      matches.push_back({s_index, d, lo, hi});
    };
    const uint32_t stamp = static_cast<uint32_t>(j) + 1;
    const auto consider = [&](uint32_t s_index) {
      if (s_index != j && weighed[s_index] != stamp) {
        weighed[s_index] = stamp;
        weigh(s_index);
      }
    };
    // For a partner s of P (direction d, normal n, tolerance t) and an end X
    // of s, with x = X - P.start, the weighing splits x exactly into
    //   x = n (n . x) + pos d + off,
    // and a match needs |off| < reach, where reach >= t, the largest pos of
    // the two ends above reach and the smallest below |P| - reach (their
    // overlap along P, clamped to [0, |P|], exceeds reach). On a frame's unit
    // direction g, with a = d . g:
    //   X . g = P.start . g + pos a + (n . x)(n . g) + off . g,
    // |n . x| <= |n| |x| and |off . g| <= reach sin(angle of d and g) plus
    // what |d| != 1 adds. So one end lies at or beyond P.start . g + t a and
    // the other at or before P.start . g + (|P| - t) a (the other way round
    // when a < 0), each give or take the terms above: the partner's extent
    // on g reaches both bounds of the window below. The window is widened by
    // 1/10000 of the distances involved, more than ten times the rounding of
    // the float weighing (some fifty roundings of 2^-24 of those distances),
    // so only entries that cannot match are left out.
    const std::array<double, 3> p_start = widen(p.start);
    const std::array<double, 3> p_direction = widen(d_unit);
    const std::array<double, 3> p_normal = widen(p.normal);
    const double normal_length = std::sqrt(dot(p_normal, p_normal));
    const double start_reach = std::sqrt(dot(p_start, p_start));
    const double direction_length = std::sqrt(dot(p_direction, p_direction));
    const bool windowed = normal_length >= 0.5 && normal_length <= 2.0 &&
                          std::isfinite(start_reach) && direction_length > 0.5 &&
                          direction_length < 2.0;
    const double inside = 0.999 * p.tolerance;  // t, less its rounding
    const double inverse_length = 1.0 / direction_length;
    // The window on one frame, shared by every block of its angle: where a
    // partner's extent along the frame's line and across it must reach.
    // (No member initializers: three are made per edge, and window() sets
    // every member.)
    struct frame_window {
      bool every;    // no bound: every entry is weighed
      double reach;  // the frame's
      double low, high, side_low, side_high;
    };
    const double off_unit = std::fabs(1.0 - direction_length * direction_length) + 1e-4;
    const auto window = [&](const seam_frame& f) {
      frame_window w;
      w.reach = f.reach;
      if (!windowed) {
        w.every = true;
        w.low = w.high = w.side_low = w.side_high = 0.0;
        return w;
      }
      const double distances = f.reach + start_reach;
      const double reach = std::max<double>(p.tolerance, f.tolerance);
      const double common = distances * off_unit + 1e-30;
      const auto bounds = [&](const std::array<double, 3>& g, double a, double sine, double& low,
                              double& high) {
        const double start_on = dot(p_start, g);
        const double widen_by = reach * (1.001 * sine + 1e-6) +
                                distances * normal_length * std::fabs(dot(p_normal, g)) + common;
        const double near_start = inside * a;
        const double near_end = (p_length - inside) * a;
        low = start_on + (a >= 0.0 ? near_start : near_end) - widen_by;
        high = start_on + (a >= 0.0 ? near_end : near_start) + widen_by;
      };
      // Across the line the sine is taken as 1, which it never exceeds.
      bounds(f.across, dot(p_direction, f.across), 1.0, w.side_low, w.side_high);
      const double along = dot(p_direction, f.along);
      const double cosine = along * inverse_length;
      bounds(f.along, along, std::sqrt(std::max(0.0, 1.0 - cosine * cosine)), w.low, w.high);
      // Any bound infinite or not a number makes the sum so too.
      w.every = !std::isfinite((w.low - w.high) + (w.side_low - w.side_high));
      return w;
    };
    const auto search_block = [&](const seam_block& b, const frame_window& w) {
      if (w.every) {
        for (uint32_t at = b.begin; at < b.end; ++at) consider(seams.entry_edge[at]);
        return;
      }
      // No entry of the block comes near the edge's line.
      if (b.side_low > w.side_high || b.side_high < w.side_low) return;
      const auto near = [&](uint32_t at) {
        const std::pair<double, double>& side = seams.entry_side[at];
        return seams.entry_high[at] >= w.low && side.first <= w.side_high &&
               side.second >= w.side_low;
      };
      uint32_t at = b.begin;
      if (b.ordered) {
        // Nothing before an entry starting a span below the window reaches it.
        const double from = w.low - b.span - 1e-9 * (std::fabs(w.low) + b.span + w.reach);
        at = static_cast<uint32_t>(std::lower_bound(seams.entry_low.begin() + b.begin,
                                                    seams.entry_low.begin() + b.end, from) -
                                   seams.entry_low.begin());
        for (; at < b.end && seams.entry_low[at] <= w.high; ++at) {
          if (near(at)) consider(seams.entry_edge[at]);
        }
        return;
      }
      for (; at < b.end; ++at) {
        if (seams.entry_low[at] <= w.high && near(at)) consider(seams.entry_edge[at]);
      }
    };
    // The neighbours of each of the edge's own blocks (link_neighbours); the
    // window on a frame is worked out when a block of its angle is first met.
    std::array<frame_window, 3> windows;
    std::array<bool, 3> ready{};
    const uint32_t first_key = seams.edge_first_key[j];
    const auto cells = static_cast<uint32_t>(k.last_cell - k.first_cell + 1);
    for (uint32_t cell = 0; cell < cells; ++cell) {
      const uint32_t own = seams.entry_block[first_key + cell];
      for (uint32_t n = seams.neighbour_begin[own]; n < seams.neighbour_begin[own + 1]; ++n) {
        const uint32_t link = seams.neighbours[n];
        const uint32_t step = link & 3;
        if (!ready[step]) {
          const int64_t angle = k.angle + static_cast<int64_t>(step) - 1;
          windows[step] = window(frames[frame_index(static_cast<int16_t>(angle))]);
          ready[step] = true;
        }
        search_block(blocks[link >> 2], windows[step]);
      }
    }
    std::sort(matches.begin(), matches.end(),
              [](const seam_match& a, const seam_match& b) { return a.partner < b.partner; });
    for (const seam_match& m : matches) {
      if (m.partner < j) continue;
      bool nearer_partner = false;
      for (const seam_match& other : matches) {
        if (&other == &m) continue;
        if ((other.d > 0.0f) == (m.d > 0.0f) && std::fabs(other.d) < std::fabs(m.d) &&
            other.lo < m.hi && m.lo < other.hi) {
          nearer_partner = true;
          break;
        }
      }
      if (nearer_partner) continue;
      const view_seam_edge& s = edges[m.partner];
      const view_seam_edge* giver = m.d > 0.0f ? &p : &s;
      const view_seam_edge* other = m.d > 0.0f ? &s : &p;
      if (giver->colour < 0) std::swap(giver, other);
      if (giver->colour < 0) continue;
      const vec3 a = add(p.start, mul(d_unit, m.lo));
      const vec3 b = add(p.start, mul(d_unit, m.hi));
      const vec3 shift = mul(p.normal, m.d);
      const std::array<vec3, 4> corners{a, b, add(b, shift), add(a, shift)};
      const vec3 plane = cross(sub(corners[1], corners[0]), sub(corners[3], corners[0]));
      const float centre_side = dot(plane, sub(giver->centre, corners[0]));
      const float eye_side = -dot(plane, corners[0]);
      if (!(centre_side * eye_side > 0.0f)) continue;

      if (!store.check_capacity(4, 0)) {
        // The store is full for this frame: nothing more can be drawn.
        edges.clear();
        return;
      }
      point* first = store.take_points(4);
      uint32_t shared = 0x1f;
      for (size_t c = 0; c < 4; ++c) {
        point& pt = first[c];
        pt = point{};
        pt.x = corners[c][0];
        pt.y = corners[c][1];
        pt.z = corners[c][2];
        const uint32_t bits = (outside_left(view_now, pt) ? 1u : 0u) |
                              (outside_right(view_now, pt) ? 2u : 0u) |
                              (outside_top(view_now, pt) ? 4u : 0u) |
                              (outside_bottom(view_now, pt) ? 8u : 0u) | (pt.z <= 0.0f ? 16u : 0u);
        shared &= bits;
      }
      if (shared != 0) {
        store.point_cursor -= 4;
        continue;
      }
      for (size_t c = 0; c < 4; ++c) {
        if (first[c].z > 0.0f) writer.screen.apply(first[c]);
      }
      quad q;
      q.p0 = first;
      q.p1 = first + 1;
      q.p2 = first + 2;
      q.p3 = first + 3;
      q.depth = FLT_MAX;
      q.colour = static_cast<uint32_t>(giver->colour);
      q.draw_last = giver->draw_last;
      q.object_group = 0;
      q.ray_triangle = -1;
      writer.clip_quad(plane_top, q, 0);
    }
  }
  edges.clear();
}

}  // namespace render3d
