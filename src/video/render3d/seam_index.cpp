// The seam index: blocks of entries by key, their neighbours, the frames of
// the larger blocks, and the search and weighing of an edge's partners.
#include "video/render3d/seam_index.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>

// x86-64 always has SSE2; MSVC says so only by its target macro.
#if defined(__SSE2__) || defined(_M_X64)
#define KX_SEAM_INDEX_SSE2 1
#include <emmintrin.h>
#endif

#include "video/render3d/seam_vectors.h"

namespace render3d {

namespace {

using namespace seam_vectors;
using dvec3 = std::array<double, 3>;

dvec3 widen(const vec3& a) {
  return {a[0], a[1], a[2]};
}
double dot(const dvec3& a, const dvec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
dvec3 unit_or(const dvec3& a, const dvec3& fallback) {
  const double l = std::sqrt(dot(a, a));
  if (l > 0.0 && std::isfinite(l)) return {a[0] / l, a[1] / l, a[2] / l};
  return fallback;
}

// Blocks of at most this many entries are read whole, every entry weighed:
// that costs less than working out a window. Larger ones have extents on
// their frame, and beyond ordered_block they are ordered along its line and
// searched outwards from where the block's last search began.
constexpr uint32_t direct_block = 2;
constexpr uint32_t ordered_block = 8;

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
// cell): each field wraps within its width as the keys' masks make it.
uint64_t shifted_key(uint64_t key, int64_t dc, int64_t dg) {
  const uint64_t angle = ((key >> 48) + static_cast<uint64_t>(dc)) & 0xffff;
  const uint64_t offset = (((key >> 24) & 0xffffff) + static_cast<uint64_t>(dg)) & 0xffffff;
  return (angle << 48) | (offset << 24) | (key & 0xffffff);
}

// An edge's partners are looked for under the keys of the nine neighbouring
// angles and offsets of each of its own keys, cell by cell. Those are the
// same for every edge of a block, so each block's neighbours are found once:
// the blocks with those keys, each with its angle step (0 to 2 for -1 to 1)
// in the low two bits.
void link_neighbours(seam_state& st, unsigned bits) {
  const size_t slot_mask = (size_t{1} << bits) - 1;
  const uint64_t* table_keys = st.table_keys.data();
  const uint32_t* table_blocks = st.table_blocks.data();
  const size_t count = st.blocks.size();
  st.neighbour_begin.resize(count + 1);
  st.neighbours.resize(count * 9);
  uint32_t* out = st.neighbours.data();
  uint32_t written = 0;
  // The angles that have keys: most blocks have no neighbour of the next
  // angle either way, and those are not looked for.
  std::vector<uint64_t>& angles = st.key_angles;
  angles.resize(65536 / 64);
  for (size_t b = 0; b < count; ++b) {
    const uint64_t angle = st.block_keys[b] >> 48;
    angles[angle >> 6] |= uint64_t{1} << (angle & 63);
  }
  for (size_t b = 0; b < count; ++b) {
    st.neighbour_begin[b] = written;
    const uint64_t own = st.block_keys[b];
    for (int64_t dc = -1; dc <= 1; ++dc) {
      const uint64_t angle = ((own >> 48) + static_cast<uint64_t>(dc)) & 0xffff;
      if ((angles[angle >> 6] >> (angle & 63) & 1) == 0) continue;
      for (int64_t dg = -1; dg <= 1; ++dg) {
        const uint64_t key = shifted_key(own, dc, dg);
        for (size_t slot = first_slot(key, bits); table_blocks[slot] != 0;
             slot = (slot + 1) & slot_mask) {
          if (table_keys[slot] == key) {
            out[written++] = (table_blocks[slot] - 1) << 2 | static_cast<uint32_t>(dc + 1);
            break;
          }
        }
      }
    }
  }
  st.neighbour_begin[count] = written;
  for (size_t b = 0; b < count; ++b) angles[st.block_keys[b] >> 54] = 0;
}

// Orders a block's entries by their first position along the line. Ground
// drawn in rows gives a block a few runs already in that order (one per
// line and direction), so the runs are merged pairwise.
void order_block(seam_state& st, seam_block& b) {
  b.ordered = true;
  seam_entry* first = st.entries.data() + b.begin;
  const uint32_t count = b.end - b.begin;
  std::vector<uint32_t>& runs = st.block_runs;
  runs.clear();
  runs.push_back(0);
  for (uint32_t at = 1; at < count; ++at) {
    if (first[at].low < first[at - 1].low) runs.push_back(at);
  }
  if (runs.size() == 1) return;
  runs.push_back(count);
  std::vector<seam_entry>& moved = st.block_moved;
  moved.resize(count);
  seam_entry* from = first;
  seam_entry* to = moved.data();
  const auto by_low = [](const seam_entry& a, const seam_entry& c) { return a.low < c.low; };
  while (runs.size() > 2) {
    size_t kept = 0;
    for (size_t r = 0; r + 1 < runs.size(); r += 2) {
      const uint32_t lo = runs[r];
      const uint32_t mid = runs[r + 1];
      const uint32_t hi = r + 2 < runs.size() ? runs[r + 2] : mid;
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, by_low);
      runs[kept++] = lo;
    }
    runs[kept++] = count;
    runs.resize(kept);
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + count, first);
}

// The frame of a block's angle, set from the block's first edge when the
// angle is first met: its direction, and across it in that edge's plane.
seam_frame& frame_of(seam_state& st, const std::vector<view_seam_edge>& edges, size_t block) {
  const size_t at = frame_index(static_cast<int16_t>(st.block_keys[block] >> 48));
  seam_frame& f = st.frames[at];
  if (f.used) return f;
  f.used = true;
  f.reach = st.max_reach;
  st.used_frames.push_back(static_cast<uint32_t>(at));
  const view_seam_edge& first = edges[st.entries[st.blocks[block].begin].edge];
  const dvec3 s = widen(first.start), e = widen(first.end);
  const dvec3 g = unit_or({e[0] - s[0], e[1] - s[1], e[2] - s[2]}, {1.0, 0.0, 0.0});
  f.along = g;
  const dvec3 n = widen(first.normal);
  const dvec3 h{n[1] * g[2] - n[2] * g[1], n[2] * g[0] - n[0] * g[2], n[0] * g[1] - n[1] * g[0]};
  const double h_length = std::sqrt(dot(h, h));
  if (h_length > 0.0 && std::isfinite(h_length)) {
    f.across = {h[0] / h_length, h[1] / h_length, h[2] / h_length};
  } else {
    dvec3 other{-g[1], g[0], 0.0};
    if (other[0] == 0.0 && other[1] == 0.0) other = {0.0, 1.0, 0.0};
    f.across = unit_or(other, {0.0, 1.0, 0.0});
  }
  return f;
}

// Where a windowed block's entries lie on their frame's line and across it.
void place_block(seam_state& st, const std::vector<view_seam_edge>& edges, size_t index) {
  seam_block& b = st.blocks[index];
  b.windowed = true;
  seam_frame& f = frame_of(st, edges, index);
  const dvec3 g = f.along;
  const dvec3 h = f.across;
  double side_low = INFINITY, side_high = -INFINITY, span = 0.0;
  float tolerance = f.tolerance;
#if defined(KX_SEAM_INDEX_SSE2)
  // A point's place along the line and across it in the two halves of one
  // register, each summed as dot() sums it; std::min(a, b) is
  // _mm_min_pd(b, a) and std::max(a, b) is _mm_max_pd(b, a).
  const __m128d g0 = _mm_setr_pd(g[0], h[0]), g1 = _mm_setr_pd(g[1], h[1]),
                g2 = _mm_setr_pd(g[2], h[2]);
  const auto on_frame = [&](const vec3& p) {
    return _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_set1_pd(p[0]), g0), _mm_mul_pd(_mm_set1_pd(p[1]), g1)),
        _mm_mul_pd(_mm_set1_pd(p[2]), g2));
  };
  for (uint32_t at = b.begin; at < b.end; ++at) {
    seam_entry& entry = st.entries[at];
    const seam_line& e = st.lines[entry.edge];
    const __m128d from_start = on_frame(e.start), from_end = on_frame(e.end);
    const __m128d lows = _mm_min_pd(from_end, from_start);   // low, side_low
    const __m128d highs = _mm_max_pd(from_end, from_start);  // high, side_high
    _mm_storel_pd(&entry.low, lows);
    _mm_storel_pd(&entry.high, highs);
    _mm_storeh_pd(&entry.side_low, lows);
    _mm_storeh_pd(&entry.side_high, highs);
    side_low = std::min(side_low, entry.side_low);
    side_high = std::max(side_high, entry.side_high);
    span = std::max(span, entry.high - entry.low);
    tolerance = std::max(tolerance, e.tolerance);
  }
#else
  for (uint32_t at = b.begin; at < b.end; ++at) {
    seam_entry& entry = st.entries[at];
    const seam_line& e = st.lines[entry.edge];
    const dvec3 s = widen(e.start), t = widen(e.end);
    const double along_s = dot(s, g), along_t = dot(t, g);
    const double side_s = dot(s, h), side_t = dot(t, h);
    entry.low = std::min(along_s, along_t);
    entry.high = std::max(along_s, along_t);
    entry.side_low = std::min(side_s, side_t);
    entry.side_high = std::max(side_s, side_t);
    side_low = std::min(side_low, entry.side_low);
    side_high = std::max(side_high, entry.side_high);
    span = std::max(span, entry.high - entry.low);
    tolerance = std::max(tolerance, e.tolerance);
  }
#endif
  b.side_low = side_low;
  b.side_high = side_high;
  b.span = span;
  f.tolerance = tolerance;
  if (b.end - b.begin > ordered_block) order_block(st, b);
}

// The first entry of [first, last) (ordered by `low`) whose low is at least
// `from`, looked for outwards from `at`: queries of a block mostly come in
// order along its line, each near the last.
const seam_entry* first_from(const seam_entry* first, const seam_entry* last, const seam_entry* at,
                             double from) {
  const auto before = [](const seam_entry& e, double value) { return e.low < value; };
  size_t step = 1;
  if (at < last && at->low < from) {
    // The answer lies beyond `at`.
    for (const seam_entry* low = at;; step *= 2) {
      if (static_cast<size_t>(last - low) <= step)
        return std::lower_bound(low + 1, last, from, before);
      const seam_entry* probe = low + step;
      if (!(probe->low < from)) return std::lower_bound(low + 1, probe, from, before);
      low = probe;
    }
  }
  // The answer lies at or before `at`.
  for (const seam_entry* high = at;; step *= 2) {
    if (static_cast<size_t>(high - first) <= step)
      return std::lower_bound(first, high, from, before);
    const seam_entry* probe = high - step;
    if (probe->low < from) return std::lower_bound(probe + 1, high, from, before);
    high = probe;
  }
}

// Every edge's window on its own angle's frame, as the search's window()
// gives it but four edges at a time in float. Each bound is moved outwards
// by 2/100000 of the distances and the edge's length and 1/100000 of the
// widening, far more than the float sums' rounding (a few dozen roundings of
// 2^-24 of those), so the float window holds the double one. The sine of
// the edge's angle to the frame's line comes from its cosine; 2e-6 is added
// under the root for the rounding of that square. The lengths of the normal
// and the direction are held to bounds a little inside the double window's,
// and a bound that is not finite in float allows every entry.
void window_own_frames(seam_state& st, const std::vector<view_seam_edge>& edges) {
  const size_t count = edges.size();
  st.own_windows.resize(count);
  st.own_window_kind.assign(count, own_window_none);
#if defined(KX_SEAM_INDEX_SSE2)
  const seam_query* queries = st.queries.data();
  const view_seam_edge* edge_data = edges.data();
  static_assert(offsetof(view_seam_edge, tolerance) == offsetof(view_seam_edge, normal) + 12);
  static_assert(offsetof(seam_query, length) == offsetof(seam_query, direction) + 12);
  uint8_t* kind = st.own_window_kind.data();
  seam_window* out = st.own_windows.data();
  const __m128 sign = _mm_set1_ps(-0.0f);
  const auto magnitude = [sign](__m128 x) { return _mm_andnot_ps(sign, x); };
  const auto dot3 = [](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
  };
  const auto select = [](__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  };
  const seam_frame* frames = st.frames.data();
  // The floats of the frames in use: along, reach, across, tolerance.
  st.frame_rows.resize(st.frames.size());
  for (const uint32_t used : st.used_frames) {
    const seam_frame& f = frames[used];
    st.frame_rows[used] = {static_cast<float>(f.along[0]),  static_cast<float>(f.along[1]),
                           static_cast<float>(f.along[2]),  static_cast<float>(f.reach),
                           static_cast<float>(f.across[0]), static_cast<float>(f.across[1]),
                           static_cast<float>(f.across[2]), f.tolerance};
  }
  const std::array<float, 8>* frame_rows = st.frame_rows.data();
  for (size_t group = 0; group < count; group += 4) {
    const size_t in_group = std::min<size_t>(4, count - group);
    std::array<size_t, 4> at{};
    std::array<size_t, 4> frame_at{};
    unsigned wanted = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Short groups repeat their last edge.
      at[k] = group + std::min(k, in_group - 1);
      frame_at[k] = frame_index(static_cast<int16_t>(queries[at[k]].angle));
      if (k < in_group && queries[at[k]].cells != 0 && frames[frame_at[k]].used) wanted |= 1u << k;
    }
    if (wanted == 0) continue;
    // Four floats of each edge from one load, turned into lanes: start and
    // the end's x; normal and tolerance; direction and length.
    const auto columns = [](const float* first, size_t stride, __m128& c0, __m128& c1, __m128& c2,
                            __m128& c3, const std::array<size_t, 4>& index) {
      const auto row = [&](size_t k) {
        return _mm_loadu_ps(reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) +
                                                           stride * index[k]));
      };
      c0 = row(0);
      c1 = row(1);
      c2 = row(2);
      c3 = row(3);
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    };
    __m128 sx, sy, sz, unused, nx, ny, nz, t, dx, dy, dz, len;
    columns(edge_data->start.data(), sizeof(view_seam_edge), sx, sy, sz, unused, at);
    columns(edge_data->normal.data(), sizeof(view_seam_edge), nx, ny, nz, t, at);
    columns(queries->direction.data(), sizeof(seam_query), dx, dy, dz, len, at);
    // The frames' floats the same way: along and reach; across and tolerance.
    __m128 gx, gy, gz, frame_reach, hx, hy, hz, frame_tolerance;
    columns(frame_rows->data(), sizeof(frame_rows[0]), gx, gy, gz, frame_reach, frame_at);
    columns(frame_rows->data() + 4, sizeof(frame_rows[0]), hx, hy, hz, frame_tolerance, frame_at);
    const __m128 normal_length = _mm_sqrt_ps(dot3(nx, ny, nz, nx, ny, nz));
    const __m128 start_reach = _mm_sqrt_ps(dot3(sx, sy, sz, sx, sy, sz));
    const __m128 direction_square = dot3(dx, dy, dz, dx, dy, dz);
    const __m128 direction_length = _mm_sqrt_ps(direction_square);
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    __m128 bounded = _mm_and_ps(_mm_cmpge_ps(normal_length, _mm_set1_ps(0.5001f)),
                                _mm_cmple_ps(normal_length, _mm_set1_ps(1.9999f)));
    bounded = _mm_and_ps(bounded, _mm_cmple_ps(start_reach, largest));
    bounded = _mm_and_ps(bounded, _mm_and_ps(_mm_cmpgt_ps(direction_length, _mm_set1_ps(0.5001f)),
                                             _mm_cmplt_ps(direction_length, _mm_set1_ps(1.9999f))));
    const __m128 inside = _mm_mul_ps(_mm_set1_ps(0.999f), t);
    const __m128 inverse_length = _mm_div_ps(_mm_set1_ps(1.0f), direction_length);
    const __m128 off_unit =
        _mm_add_ps(magnitude(_mm_sub_ps(_mm_set1_ps(1.0f), direction_square)), _mm_set1_ps(1e-4f));
    const __m128 distances = _mm_add_ps(frame_reach, start_reach);
    const __m128 reach = _mm_max_ps(t, frame_tolerance);
    const __m128 common = _mm_add_ps(_mm_mul_ps(distances, off_unit), _mm_set1_ps(1e-30f));
    const __m128 slack = _mm_mul_ps(_mm_set1_ps(2e-5f), _mm_add_ps(distances, len));
    const auto bounds = [&](__m128 ux, __m128 uy, __m128 uz, __m128 a, __m128 sine, __m128& low,
                            __m128& high) {
      const __m128 start_on = dot3(sx, sy, sz, ux, uy, uz);
      const __m128 widen_by =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(reach, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.001f), sine),
                                                             _mm_set1_ps(1e-6f))),
                                _mm_mul_ps(_mm_mul_ps(distances, normal_length),
                                           magnitude(dot3(nx, ny, nz, ux, uy, uz)))),
                     common);
      const __m128 near_start = _mm_mul_ps(inside, a);
      const __m128 near_end = _mm_mul_ps(_mm_sub_ps(len, inside), a);
      const __m128 forward = _mm_cmpge_ps(a, _mm_setzero_ps());
      const __m128 outwards =
          _mm_add_ps(_mm_add_ps(widen_by, slack), _mm_mul_ps(_mm_set1_ps(1e-5f), widen_by));
      low = _mm_sub_ps(_mm_add_ps(start_on, select(forward, near_start, near_end)), outwards);
      high = _mm_add_ps(_mm_add_ps(start_on, select(forward, near_end, near_start)), outwards);
    };
    __m128 side_low, side_high, low, high;
    bounds(hx, hy, hz, dot3(dx, dy, dz, hx, hy, hz), _mm_set1_ps(1.0f), side_low, side_high);
    const __m128 cosine = _mm_mul_ps(dot3(dx, dy, dz, gx, gy, gz), inverse_length);
    const __m128 sine = _mm_sqrt_ps(_mm_add_ps(
        _mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(cosine, cosine)), _mm_setzero_ps()),
        _mm_set1_ps(2e-6f)));
    bounds(gx, gy, gz, dot3(dx, dy, dz, gx, gy, gz), sine, low, high);
    const __m128 spread = _mm_add_ps(_mm_sub_ps(low, high), _mm_sub_ps(side_low, side_high));
    bounded = _mm_and_ps(bounded, _mm_cmple_ps(magnitude(spread), largest));
    const int bounded_lanes = _mm_movemask_ps(bounded);
    _MM_TRANSPOSE4_PS(low, high, side_low, side_high);
    const __m128 windows[4] = {low, high, side_low, side_high};
    for (size_t k = 0; k < in_group; ++k) {
      if ((wanted >> k & 1) == 0) continue;
      _mm_storeu_ps(&out[group + k].low, windows[k]);
      kind[group + k] = (bounded_lanes >> k & 1) != 0 ? own_window_bounded : own_window_every;
    }
  }
#endif
}

}  // namespace

// The blocks in the order their keys first appear, each with its entries in
// edge order; the entries of every angle's larger blocks are then placed on
// the direction of the first edge met of that angle.
void build_seam_index(seam_state& st, const std::vector<view_seam_edge>& edges) {
  const std::vector<std::pair<uint64_t, uint32_t>>& keys = st.keys;
  std::vector<uint64_t>& block_keys = st.block_keys;
  std::vector<seam_block>& blocks = st.blocks;
  block_keys.clear();
  blocks.clear();
  unsigned bits = 4;
  while ((size_t{1} << bits) < st.key_count * 2) ++bits;
  // Only the slots the last flush filled need clearing in a table of the
  // same size.
  if (st.table_blocks.size() == size_t{1} << bits) {
    for (const uint32_t slot : st.block_slots) st.table_blocks[slot] = 0;
  } else {
    st.table_blocks.assign(size_t{1} << bits, 0);
  }
  st.block_slots.clear();
  st.table_keys.resize(size_t{1} << bits);
  uint64_t* table_keys = st.table_keys.data();
  uint32_t* table_blocks = st.table_blocks.data();
  const size_t slot_mask = (size_t{1} << bits) - 1;
  st.entry_block.resize(st.key_count);
  // `end` counts a block's entries at first.
  for (size_t e = 0; e < st.key_count; ++e) {
    const uint64_t key = keys[e].first;
    size_t slot = first_slot(key, bits);
    while (table_blocks[slot] != 0 && table_keys[slot] != key) slot = (slot + 1) & slot_mask;
    if (table_blocks[slot] == 0) {
      table_keys[slot] = key;
      block_keys.push_back(key);
      st.block_slots.push_back(static_cast<uint32_t>(slot));
      blocks.emplace_back();
      table_blocks[slot] = static_cast<uint32_t>(blocks.size());
    }
    const uint32_t b = table_blocks[slot] - 1;
    blocks[b].end += 1;
    st.entry_block[e] = b;
  }
  uint32_t at = 0;
  for (seam_block& b : blocks) {
    const uint32_t count = b.end;
    b.begin = at;
    b.end = at;
    at += count;
  }
  st.entries.resize(st.key_count);
  for (size_t e = 0; e < st.key_count; ++e) {
    st.entries[blocks[st.entry_block[e]].end++].edge = keys[e].second;
  }
  link_neighbours(st, bits);
  // Only the frames the last flush used need clearing.
  st.frames.resize(2 * angle_reach);
  for (const uint32_t used : st.used_frames) st.frames[used] = seam_frame{};
  st.used_frames.clear();
  for (size_t index = 0; index < blocks.size(); ++index) {
    if (blocks[index].end - blocks[index].begin > direct_block) place_block(st, edges, index);
  }
  window_own_frames(st, edges);
}

void find_seam_matches(seam_state& st, const std::vector<view_seam_edge>& edges, uint32_t j) {
  std::vector<seam_match>& matches = st.matches;
  matches.clear();
  const seam_query& k = st.queries[j];
  const view_seam_edge& p = edges[j];
  const float p_length = k.length;
  const vec3& d_unit = k.direction;
  const auto weigh = [&](uint32_t s_index) __attribute__((noinline)) {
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
  // Each partner is weighed once however many of its keys the search meets.
  uint32_t* weighed = st.weighed.data();
  const seam_entry* entries = st.entries.data();
  const uint32_t stamp = st.weighed_base + j + 1;
  // Only a partner after the edge makes a quad; those before it only show
  // a nearer partner, so they are weighed once one after it is found.
  // Each partner is met once, so st.earlier (as long as the edges) holds them.
  uint32_t* earlier = st.earlier.data();
  uint32_t earlier_count = 0;
  const auto consider = [&](uint32_t s_index) __attribute__((always_inline)) {
    if (s_index != j && weighed[s_index] != stamp) {
      weighed[s_index] = stamp;
      if (s_index > j) {
        weigh(s_index);
      } else {
        earlier[earlier_count++] = s_index;
      }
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
  //
  // What the window takes from the edge alone is worked out when the first
  // windowed block is met.
  struct edge_terms {
    dvec3 start, direction, normal;
    double normal_length, start_reach, direction_length, inverse_length, off_unit, inside;
    bool windowed;
  };
  edge_terms terms;
  bool terms_ready = false;
  const auto edge_terms_of = [&] {
    terms.start = widen(p.start);
    terms.direction = widen(k.direction);
    terms.normal = widen(p.normal);
    terms.normal_length = std::sqrt(dot(terms.normal, terms.normal));
    terms.start_reach = std::sqrt(dot(terms.start, terms.start));
    terms.direction_length = std::sqrt(dot(terms.direction, terms.direction));
    terms.windowed = terms.normal_length >= 0.5 && terms.normal_length <= 2.0 &&
                     std::isfinite(terms.start_reach) && terms.direction_length > 0.5 &&
                     terms.direction_length < 2.0;
    terms.inside = 0.999 * p.tolerance;  // t, less its rounding
    terms.inverse_length = 1.0 / terms.direction_length;
    terms.off_unit = std::fabs(1.0 - terms.direction_length * terms.direction_length) + 1e-4;
    terms_ready = true;
  };
  // The window on one frame, shared by every block of its angle: where a
  // partner's extent along the frame's line and across it must reach.
  struct frame_window {
    bool every;    // no bound: every entry is weighed
    double reach;  // the frame's
    double low, high, side_low, side_high;
  };
  const auto window = [&](const seam_frame& f) {
    frame_window w;
    w.reach = f.reach;
    if (!terms.windowed) {
      w.every = true;
      w.low = w.high = w.side_low = w.side_high = 0.0;
      return w;
    }
    const double distances = f.reach + terms.start_reach;
    const double reach = std::max<double>(p.tolerance, f.tolerance);
    const double common = distances * terms.off_unit + 1e-30;
    const auto bounds = [&](const dvec3& g, double a, double sine, double& low, double& high) {
      const double start_on = dot(terms.start, g);
      const double widen_by = reach * (1.001 * sine + 1e-6) +
                              distances * terms.normal_length * std::fabs(dot(terms.normal, g)) +
                              common;
      const double near_start = terms.inside * a;
      const double near_end = (p_length - terms.inside) * a;
      low = start_on + (a >= 0.0 ? near_start : near_end) - widen_by;
      high = start_on + (a >= 0.0 ? near_end : near_start) + widen_by;
    };
    // Across the line the sine is taken as 1, which it never exceeds.
    bounds(f.across, dot(terms.direction, f.across), 1.0, w.side_low, w.side_high);
    const double along = dot(terms.direction, f.along);
    const double cosine = along * terms.inverse_length;
    bounds(f.along, along, std::sqrt(std::max(0.0, 1.0 - cosine * cosine)), w.low, w.high);
    // Any bound infinite or not a number makes the sum so too.
    w.every = !std::isfinite((w.low - w.high) + (w.side_low - w.side_high));
    return w;
  };
  // The stamps and the partners before the edge are written while the
  // index's words are read, so those are taken into locals first.
  const auto search_block = [&](seam_block& b, const frame_window& w) {
    const uint32_t begin = b.begin, end = b.end;
    if (w.every) {
      for (uint32_t at = begin; at < end; ++at) consider(entries[at].edge);
      return;
    }
    const double low = w.low, high = w.high, side_low = w.side_low, side_high = w.side_high;
    // No entry of the block comes near the edge's line.
    if (b.side_low > side_high || b.side_high < side_low) return;
    const auto near = [&](const seam_entry& e) {
      return (e.high >= low) & (e.side_low <= side_high) & (e.side_high >= side_low);
    };
    const seam_entry* const first = entries + begin;
    const seam_entry* const last = entries + end;
    if (b.ordered) {
      // Nothing before an entry starting a span below the window reaches it.
      const double from = low - b.span - 1e-9 * (std::fabs(low) + b.span + w.reach);
      const seam_entry* at = first_from(first, last, first + b.hint, from);
      b.hint = static_cast<uint32_t>(at - first);
      for (; at < last && at->low <= high; ++at) {
        if (near(*at)) consider(at->edge);
      }
      return;
    }
    for (const seam_entry* e = first; e < last; ++e) {
      if ((e->low <= high) & near(*e)) consider(e->edge);
    }
  };
  // The neighbours of each of the edge's own blocks; the window on a frame
  // is worked out when a windowed block of its angle is first met.
  std::array<frame_window, 3> windows;
  std::array<bool, 3> ready{};
  const uint32_t first_key = st.edge_first_key[j];
  const uint32_t cells = k.cells;
  const uint32_t* const entry_block = st.entry_block.data();
  const uint32_t* const neighbour_begin = st.neighbour_begin.data();
  const uint32_t* const neighbours = st.neighbours.data();
  seam_block* const blocks = st.blocks.data();
  for (uint32_t cell = 0; cell < cells; ++cell) {
    const uint32_t own = entry_block[first_key + cell];
    const uint32_t links_end = neighbour_begin[own + 1];
    for (uint32_t n = neighbour_begin[own]; n < links_end; ++n) {
      const uint32_t link = neighbours[n];
      seam_block& b = blocks[link >> 2];
      if (!b.windowed) {
        const uint32_t end = b.end;
        for (uint32_t at = b.begin; at < end; ++at) consider(entries[at].edge);
        continue;
      }
      const uint32_t step = link & 3;
      if (!ready[step]) {
        const int64_t angle = int64_t{k.angle} + static_cast<int64_t>(step) - 1;
        const seam_frame& f = st.frames[frame_index(static_cast<int16_t>(angle))];
        const uint8_t own_kind = step == 1 ? st.own_window_kind[j] : own_window_none;
        if (own_kind != own_window_none) {
          const seam_window& own_window = st.own_windows[j];
          windows[step] = {own_kind == own_window_every,
                           f.reach,
                           own_window.low,
                           own_window.high,
                           own_window.side_low,
                           own_window.side_high};
        } else {
          if (!terms_ready) edge_terms_of();
          windows[step] = window(f);
        }
        ready[step] = true;
      }
      search_block(b, windows[step]);
    }
  }
  if (matches.empty()) return;
  for (uint32_t at = 0; at < earlier_count; ++at) weigh(earlier[at]);
}

}  // namespace render3d
