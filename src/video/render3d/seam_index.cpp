// The seam index: each edge's window and extents on its frames, blocks of
// entries by line, their neighbours, and the search and weighing of an
// edge's partners.
#include "video/render3d/seam_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>

// x86-64 always has SSE2; MSVC says so only by its target macro.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KX_SEAM_PLAIN)
#define KX_SEAM_INDEX_SSE2 1
#include <emmintrin.h>
#endif

#include "video/render3d/seam_keys.h"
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

// The block of a line key left out.
constexpr uint32_t no_block = ~0u;

// Blocks of more than this many entries are ordered along their frame's
// line and searched outwards from where the block's last search began.
constexpr uint32_t ordered_block = 16;

// A key's first slot in a table of 2^bits slots.
size_t first_slot(uint64_t key, unsigned bits) {
  return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - bits));
}

// The key of (angle + dc, offset + dg) from the key of (angle, offset):
// each field wraps within its width as the keys' masks make it.
uint64_t shifted_key(uint64_t key, int64_t dc, int64_t dg) {
  const uint64_t angle = ((key >> 48) + static_cast<uint64_t>(dc)) & 0xffff;
  const uint64_t offset = (((key >> 24) & 0xffffff) + static_cast<uint64_t>(dg)) & 0xffffff;
  return (angle << 48) | (offset << 24) | (key & 0xffffff);
}

// The largest float at most x, and the smallest at least x.
float float_below(double x) {
  const auto f = static_cast<float>(x);
  return static_cast<double>(f) > x ? std::nextafter(f, -INFINITY) : f;
}
float float_above(double x) {
  const auto f = static_cast<float>(x);
  return static_cast<double>(f) < x ? std::nextafter(f, INFINITY) : f;
}

// Whether an entry lies in a window (see seam_window).
[[gnu::always_inline]] inline bool in_window(const seam_extent& e, const seam_window& w) {
#if defined(KX_SEAM_INDEX_SSE2)
  return _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(e.data()), _mm_loadu_ps(w.data()))) == 15;
#else
  return (e[0] <= w[0]) & (e[1] <= w[1]) & (e[2] <= w[2]) & (e[3] <= w[3]);
#endif
}

// Whether two runs of cells (see seam_line_key) share a cell's field; the
// first's count less one is given apart. The runs are shorter than 2^23,
// so the difference of their first cells is taken modulo 2^24.
[[gnu::always_inline]] inline bool cells_meet(uint32_t a, uint32_t a_more, uint32_t b) {
  const uint32_t b_more = b >> 24 & 15;
  return ((b - a + b_more) & seam_cell_mask) <= a_more + b_more;
}

// An edge's window on a frame, worked out in double for the frames of the
// neighbouring angles (and for every frame where SSE2 is missing).
//
// For a partner s of P (direction d, normal n, tolerance t) and an end X
// of s, with x = X - P.start, the weighing splits x exactly into
//   x = n (n . x) + pos d + off,
// and a match needs |off| < reach, where reach >= t, the largest pos of
// the two ends above reach and the smallest below |P| - reach (their
// overlap along P, clamped to [0, |P|], exceeds reach). On a frame's
// direction g (of length 1 give or take a float's rounding), with a = d . g:
//   X . g = P.start . g + pos a + (n . x)(n . g) + off . g,
// |n . x| <= |n| |x| and |off . g| <= reach sin(angle of d and g) plus
// what |d| != 1 adds. So one end lies at or beyond P.start . g + t a and
// the other at or before P.start . g + (|P| - t) a (the other way round
// when a < 0), each give or take the terms above: the partner's extent
// on g reaches both bounds of the window below. The window is widened by
// 1/10000 of the distances involved, more than ten times the rounding of
// the float weighing (some fifty roundings of 2^-24 of those distances),
// and by 1/1000000 of them for the entries' extents, summed in float (a
// few roundings of 2^-24 of an end's distance), so only entries that
// cannot match are left out. Returns false when a bound is not finite:
// every entry is then weighed.
bool frame_window(const seam_state& st, const view_seam_edge& p, const seam_query& k,
                  const seam_frame& f, seam_window& w) {
  const dvec3 start = widen(p.start);
  const dvec3 direction = widen(k.direction);
  const dvec3 normal = widen(p.normal);
  const double normal_length = std::sqrt(dot(normal, normal));
  const double start_reach = std::sqrt(dot(start, start));
  const double direction_length = std::sqrt(dot(direction, direction));
  if (!(normal_length >= 0.5 && normal_length <= 2.0 && std::isfinite(start_reach) &&
        direction_length > 0.5 && direction_length < 2.0)) {
    return false;
  }
  const double inside = 0.999 * p.tolerance;  // t, less its rounding
  const double off_unit = std::fabs(1.0 - direction_length * direction_length) + 1e-4;
  const double distances = static_cast<double>(st.max_reach) + start_reach;
  const double reach = std::max<double>(p.tolerance, f.tolerance);
  const double common = distances * (off_unit + 1e-6) + 1e-30;
  const double p_length = k.length;
  const auto bounds = [&](const dvec3& g, double a, double sine, double& low, double& high) {
    const double start_on = dot(start, g);
    const double widen_by = reach * (1.001 * sine + 1e-6) +
                            distances * normal_length * std::fabs(dot(normal, g)) + common;
    const double near_start = inside * a;
    const double near_end = (p_length - inside) * a;
    low = start_on + (a >= 0.0 ? near_start : near_end) - widen_by;
    high = start_on + (a >= 0.0 ? near_end : near_start) + widen_by;
  };
  double low, high, side_low, side_high;
  const dvec3 along = widen(f.along), across = widen(f.across);
  // Across the line the sine is taken as 1, which it never exceeds.
  bounds(across, dot(direction, across), 1.0, side_low, side_high);
  const double a = dot(direction, along);
  const double cosine = a / direction_length;
  bounds(along, a, std::sqrt(std::max(0.0, 1.0 - cosine * cosine)), low, high);
  // Any bound infinite or not a number makes the sum so too.
  if (!std::isfinite((low - high) + (side_low - side_high))) return false;
  w = {float_above(high), -float_below(low), float_above(side_high), -float_below(side_low)};
  return true;
}

#if defined(KX_SEAM_INDEX_SSE2)
// The floats of the frames of four edges, lane by lane.
struct frame_lanes {
  __m128 gx, gy, gz, hx, hy, hz, tolerance;
};

[[gnu::always_inline]] inline frame_lanes frame_lanes_of(const seam_frame* frames,
                                                         const std::array<uint16_t, 4>& at) {
  static_assert(offsetof(seam_frame, across) == offsetof(seam_frame, along) + 12);
  static_assert(offsetof(seam_frame, tolerance) == offsetof(seam_frame, across) + 12);
  const seam_frame& a = frames[at[0]];
  if (at[1] == at[0] && at[2] == at[0] && at[3] == at[0]) {
    return {_mm_set1_ps(a.along[0]),  _mm_set1_ps(a.along[1]),  _mm_set1_ps(a.along[2]),
            _mm_set1_ps(a.across[0]), _mm_set1_ps(a.across[1]), _mm_set1_ps(a.across[2]),
            _mm_set1_ps(a.tolerance)};
  }
  // Each frame's seven floats from two loads, turned into lanes.
  __m128 g0 = _mm_loadu_ps(frames[at[0]].along.data()),
         g1 = _mm_loadu_ps(frames[at[1]].along.data()),
         g2 = _mm_loadu_ps(frames[at[2]].along.data()),
         g3 = _mm_loadu_ps(frames[at[3]].along.data());
  __m128 h0 = _mm_loadu_ps(frames[at[0]].across.data() + 1),
         h1 = _mm_loadu_ps(frames[at[1]].across.data() + 1),
         h2 = _mm_loadu_ps(frames[at[2]].across.data() + 1),
         h3 = _mm_loadu_ps(frames[at[3]].across.data() + 1);
  _MM_TRANSPOSE4_PS(g0, g1, g2, g3);  // along x, y, z, across x
  _MM_TRANSPOSE4_PS(h0, h1, h2, h3);  // across y, z, tolerance, the next field
  return {g0, g1, g2, g3, h0, h1, h2};
}

__m128 dot3(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}

// Four edges' extents on their frames, stored by edge for the lanes set in
// `wanted`.
[[gnu::always_inline]] inline void store_extents(const seam_lanes& l, const frame_lanes& f,
                                                 unsigned wanted, seam_extent* out) {
  const __m128 sx = _mm_load_ps(l.sx.data()), sy = _mm_load_ps(l.sy.data()),
               sz = _mm_load_ps(l.sz.data());
  const __m128 ex = _mm_load_ps(l.ex.data()), ey = _mm_load_ps(l.ey.data()),
               ez = _mm_load_ps(l.ez.data());
  const __m128 along_s = dot3(sx, sy, sz, f.gx, f.gy, f.gz);
  const __m128 along_e = dot3(ex, ey, ez, f.gx, f.gy, f.gz);
  const __m128 side_s = dot3(sx, sy, sz, f.hx, f.hy, f.hz);
  const __m128 side_e = dot3(ex, ey, ez, f.hx, f.hy, f.hz);
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128 r0 = _mm_min_ps(along_s, along_e);
  __m128 r1 = _mm_xor_ps(_mm_max_ps(along_s, along_e), sign);
  __m128 r2 = _mm_min_ps(side_s, side_e);
  __m128 r3 = _mm_xor_ps(_mm_max_ps(side_s, side_e), sign);
  // x - x is 0 only for a finite x.
  const __m128 zero = _mm_setzero_ps();
  const auto finite = [zero](__m128 x) { return _mm_cmpeq_ps(_mm_sub_ps(x, x), zero); };
  const __m128 ok = _mm_and_ps(_mm_and_ps(finite(along_s), finite(along_e)),
                               _mm_and_ps(finite(side_s), finite(side_e)));
  const __m128 every = _mm_andnot_ps(ok, _mm_set1_ps(-INFINITY));
  r0 = _mm_or_ps(_mm_and_ps(ok, r0), every);
  r1 = _mm_or_ps(_mm_and_ps(ok, r1), every);
  r2 = _mm_or_ps(_mm_and_ps(ok, r2), every);
  r3 = _mm_or_ps(_mm_and_ps(ok, r3), every);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  const __m128 rows[4] = {r0, r1, r2, r3};
  for (size_t k = 0; k < 4; ++k) {
    if ((wanted >> k & 1) != 0) _mm_storeu_ps(out[k].data(), rows[k]);
  }
}

// Four edges' windows on their own angle's frames, as frame_window gives
// them but in float. Each bound is moved outwards by 3/100000 of the
// distances and the edge's length and 1/100000 of the widening, far more
// than the float sums' rounding (a few dozen roundings of 2^-24 of those),
// so the float window holds the double one. The sine of the edge's angle
// to the frame's line comes from its cosine; 2e-6 is added under the root
// for the rounding of that square. The lengths of the normal and the
// direction are held to bounds a little inside the double window's, and a
// bound that is not finite in float allows every entry.
void store_windows(const seam_lanes& l, const frame_lanes& f, float max_reach, unsigned wanted,
                   seam_window* out, uint8_t* kind) {
  const __m128 sx = _mm_load_ps(l.sx.data()), sy = _mm_load_ps(l.sy.data()),
               sz = _mm_load_ps(l.sz.data());
  const __m128 nx = _mm_load_ps(l.nx.data()), ny = _mm_load_ps(l.ny.data()),
               nz = _mm_load_ps(l.nz.data());
  const __m128 dx = _mm_load_ps(l.dx.data()), dy = _mm_load_ps(l.dy.data()),
               dz = _mm_load_ps(l.dz.data());
  const __m128 t = _mm_load_ps(l.t.data()), len = _mm_load_ps(l.len.data());
  const __m128 sign = _mm_set1_ps(-0.0f);
  const auto magnitude = [sign](__m128 x) { return _mm_andnot_ps(sign, x); };
  const auto select = [](__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  };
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
  const __m128 distances = _mm_add_ps(_mm_set1_ps(max_reach), start_reach);
  const __m128 reach = _mm_max_ps(t, f.tolerance);
  const __m128 common = _mm_add_ps(_mm_mul_ps(distances, off_unit), _mm_set1_ps(1e-30f));
  const __m128 slack = _mm_mul_ps(_mm_set1_ps(3e-5f), _mm_add_ps(distances, len));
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
  bounds(f.hx, f.hy, f.hz, dot3(dx, dy, dz, f.hx, f.hy, f.hz), _mm_set1_ps(1.0f), side_low,
         side_high);
  const __m128 along = dot3(dx, dy, dz, f.gx, f.gy, f.gz);
  const __m128 cosine = _mm_mul_ps(along, inverse_length);
  const __m128 sine = _mm_sqrt_ps(_mm_add_ps(
      _mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(cosine, cosine)), _mm_setzero_ps()),
      _mm_set1_ps(2e-6f)));
  bounds(f.gx, f.gy, f.gz, along, sine, low, high);
  const __m128 spread = _mm_add_ps(_mm_sub_ps(low, high), _mm_sub_ps(side_low, side_high));
  bounded = _mm_and_ps(bounded, _mm_cmple_ps(magnitude(spread), largest));
  const int bounded_lanes = _mm_movemask_ps(bounded);
  __m128 r0 = high, r1 = _mm_xor_ps(low, sign), r2 = side_high, r3 = _mm_xor_ps(side_low, sign);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  const __m128 rows[4] = {r0, r1, r2, r3};
  for (size_t k = 0; k < 4; ++k) {
    if ((wanted >> k & 1) == 0) continue;
    _mm_storeu_ps(out[k].data(), rows[k]);
    kind[k] = (bounded_lanes >> k & 1) != 0 ? own_window_bounded : own_window_every;
  }
}
#endif

// Every valid edge's window on its own angle's frame and its extents on
// the frames of its lines.
void place_edges(seam_state& st, const std::vector<view_seam_edge>& edges) {
  const size_t count = edges.size();
  st.own_windows.resize(count);
  st.own_window_kind.resize(count);
  st.extents.resize(count);
  st.reversed_extents.resize(count);
  const seam_frame* frames = st.frames.data();
  const seam_query* queries = st.queries.data();
  for (size_t group = 0; group < count; group += 4) {
    const seam_lanes& l = st.lanes[group / 4];
    if (l.valid == 0) continue;
#if defined(KX_SEAM_INDEX_SSE2)
    const frame_lanes own = frame_lanes_of(frames, l.frame);
    store_windows(l, own, st.max_reach, l.valid, st.own_windows.data() + group,
                  st.own_window_kind.data() + group);
    store_extents(l, own, l.valid, st.extents.data() + group);
    // A reversed line that no search meets needs no extent (nor entry).
    unsigned twice = 0;
    for (size_t k = 0; k < 4; ++k) {
      if ((l.twice >> k & 1) != 0 && seam_angle_searched(st, l.reversed[k])) twice |= 1u << k;
    }
    if (twice != 0) {
      store_extents(l, frame_lanes_of(frames, l.reversed), twice,
                    st.reversed_extents.data() + group);
    }
#else
    for (size_t k = 0; k < 4; ++k) {
      if ((l.valid >> k & 1) == 0) continue;
      const size_t i = group + k;
      st.own_window_kind[i] =
          frame_window(st, edges[i], queries[i], frames[l.frame[k]], st.own_windows[i])
              ? own_window_bounded
              : own_window_every;
      const auto extent = [&](const seam_frame& f, seam_extent& out) {
        const auto on = [&](float x, float y, float z, const std::array<float, 3>& g) {
          return x * g[0] + y * g[1] + z * g[2];
        };
        const float along_s = on(l.sx[k], l.sy[k], l.sz[k], f.along);
        const float along_e = on(l.ex[k], l.ey[k], l.ez[k], f.along);
        const float side_s = on(l.sx[k], l.sy[k], l.sz[k], f.across);
        const float side_e = on(l.ex[k], l.ey[k], l.ez[k], f.across);
        out = {std::min(along_s, along_e), -std::max(along_s, along_e), std::min(side_s, side_e),
               -std::max(side_s, side_e)};
        if (!std::isfinite(along_s) || !std::isfinite(along_e) || !std::isfinite(side_s) ||
            !std::isfinite(side_e)) {
          out = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
        }
      };
      extent(frames[l.frame[k]], st.extents[i]);
      if ((l.twice >> k & 1) != 0 && seam_angle_searched(st, l.reversed[k])) {
        extent(frames[l.reversed[k]], st.reversed_extents[i]);
      }
    }
#endif
  }
  (void)queries;
}

// An edge's partners are looked for under the keys of the nine neighbouring
// angles and offsets of its own line. Those are the same for every edge of
// a block, so each block's neighbours are found once: the blocks with those
// keys, each with its angle step (0 to 2 for -1 to 1) in the low two bits.
void link_neighbours(seam_state& st, unsigned bits) {
  const size_t slot_mask = (size_t{1} << bits) - 1;
  const seam_slot* table = st.table.data();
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
        for (size_t slot = first_slot(key, bits); table[slot].block != 0;
             slot = (slot + 1) & slot_mask) {
          if (table[slot].key == key) {
            // On the block's own frame, a block that lies beside every
            // window of its edges holds no partner of theirs.
            const seam_block& other = st.blocks[table[slot].block - 1];
            const bool beside = dc == 0 && (other.side_low > st.blocks[b].query_side_high ||
                                            other.side_high < st.blocks[b].query_side_low);
            if (!beside) {
              out[written++] = (table[slot].block - 1) << 2 | static_cast<uint32_t>(dc + 1);
            }
            break;
          }
        }
      }
    }
  }
  st.neighbour_begin[count] = written;
  for (size_t b = 0; b < count; ++b) angles[st.block_keys[b] >> 54] = 0;
}

#if defined(KX_SEAM_INDEX_SSE2)
// Blocks up to this many entries in more than two runs are ordered by rank.
constexpr uint32_t max_ranked_block = 64;

// Orders a small block's entries by their first position along the line
// without a branch on the data: an entry's place follows from the number
// of entries with a lower first position (the first positions are finite
// or -inf, never NaN, so each pair is ordered one way exactly).
void rank_block(seam_state& st, seam_entry* first, uint32_t count) {
  alignas(16) std::array<float, max_ranked_block> lows;
  const uint32_t padded = (count + 3) & ~3u;
  for (uint32_t at = 0; at < count; ++at) lows[at] = first[at].extent[0];
  // Past the block: above every first position, so never before one.
  for (uint32_t at = count; at < padded; ++at) lows[at] = INFINITY;
  // The next free place of the entries with r lower first positions: the
  // r of them fill the places before r, so those with the same first
  // position take r, r + 1 and on, in the block's order.
  std::array<uint8_t, max_ranked_block> next;
  for (uint32_t r = 0; r < count; ++r) next[r] = static_cast<uint8_t>(r);
  std::vector<seam_entry>& moved = st.block_moved;
  moved.resize(count);
  for (uint32_t at = 0; at < count; ++at) {
    const __m128 own = _mm_set1_ps(lows[at]);
    __m128i lower = _mm_setzero_si128();
    for (uint32_t other = 0; other < padded; other += 4) {
      // A mask is -1 in a lane below.
      lower = _mm_sub_epi32(lower,
                            _mm_castps_si128(_mm_cmplt_ps(_mm_load_ps(lows.data() + other), own)));
    }
    lower = _mm_add_epi32(lower, _mm_shuffle_epi32(lower, _MM_SHUFFLE(1, 0, 3, 2)));
    lower = _mm_add_epi32(lower, _mm_shuffle_epi32(lower, _MM_SHUFFLE(2, 3, 0, 1)));
    moved[next[static_cast<uint32_t>(_mm_cvtsi128_si32(lower))]++] = first[at];
  }
  std::copy(moved.begin(), moved.end(), first);
}
#endif

// Orders a block's entries by their first position along the line. Ground
// drawn in rows gives a block a few runs already in that order (one per
// line and direction), so the runs are merged pairwise.
void order_block(seam_state& st, seam_block& b) {
  b.ordered = true;
  seam_entry* first = st.entries.data() + b.begin;
  const uint32_t count = b.end - b.begin;
  std::vector<uint32_t>& runs = st.block_runs;
  // Where each run begins, each place written and kept when one begins.
  runs.resize(count + 1);
  uint32_t* run_starts = runs.data();
  run_starts[0] = 0;
  size_t run_count = 1;
  for (uint32_t at = 1; at < count; ++at) {
    run_starts[run_count] = at;
    run_count += first[at].extent[0] < first[at - 1].extent[0] ? 1 : 0;
  }
  runs.resize(run_count);
  if (run_count == 1) return;
  const auto by_low = [](const seam_entry& a, const seam_entry& c) {
    return a.extent[0] < c.extent[0];
  };
#if defined(KX_SEAM_INDEX_SSE2)
  if (count <= max_ranked_block && runs.size() > 2) {
    rank_block(st, first, count);
    return;
  }
#endif
  if (runs.size() > 8) {
    std::sort(first, first + count, by_low);
    return;
  }
  runs.push_back(count);
  std::vector<seam_entry>& moved = st.block_moved;
  moved.resize(count);
  seam_entry* from = first;
  seam_entry* to = moved.data();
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

}  // namespace

// The blocks in the order their lines first appear, each with its entries
// in edge order, then ordered along the frame's line when large.
void build_seam_index(seam_state& st, const std::vector<view_seam_edge>& edges) {
  place_edges(st, edges);
  const seam_line_key* keys = st.line_keys.data();
  const size_t key_count = st.line_key_count;
  std::vector<uint64_t>& block_keys = st.block_keys;
  std::vector<seam_block>& blocks = st.blocks;
  // The table is sized for twice the last flush's blocks (at most twice the
  // keys), and grows when half full; lines are far fewer than keys, so a
  // small table stays in the cache.
  const size_t last_blocks = blocks.size();
  block_keys.clear();
  blocks.clear();
  unsigned bits = 4;
  while ((size_t{1} << bits) < std::min(last_blocks, key_count) * 2) ++bits;
  std::vector<seam_slot>& table_store = st.table;
  // Only the slots the last flush filled need clearing in a table of the
  // same size.
  if (table_store.size() == size_t{1} << bits) {
    for (const uint32_t slot : st.block_slots) table_store[slot] = seam_slot{};
  } else {
    table_store.assign(size_t{1} << bits, seam_slot{});
  }
  st.block_slots.clear();
  seam_slot* table = table_store.data();
  size_t slot_mask = (size_t{1} << bits) - 1;
  const auto grow = [&] {
    bits += 1;
    table_store.assign(size_t{1} << bits, seam_slot{});
    table = table_store.data();
    slot_mask = (size_t{1} << bits) - 1;
    for (size_t b = 0; b < block_keys.size(); ++b) {
      size_t slot = first_slot(block_keys[b], bits);
      while (table[slot].block != 0) slot = (slot + 1) & slot_mask;
      table[slot] = {block_keys[b], static_cast<uint32_t>(b + 1)};
      st.block_slots[b] = static_cast<uint32_t>(slot);
    }
  };
  st.key_block.resize(key_count);
  uint32_t* key_block = st.key_block.data();
  // `end` counts a block's entries at first.
  uint64_t last_key = ~uint64_t{0};
  uint32_t last_block = 0;
  uint32_t previous_edge = ~0u;
  for (size_t e = 0; e < key_count; ++e) {
    const uint64_t key = keys[e].line;
    // An edge's own line comes first, its reversed line after it; a
    // reversed line at an angle no search meets is left out.
    const bool reversed = keys[e].edge == previous_edge;
    previous_edge = keys[e].edge;
    if (reversed && !seam_angle_searched(st, seam_frame_index(static_cast<int16_t>(key >> 48)))) {
      key_block[e] = no_block;
      continue;
    }
    if (key != last_key) {
      size_t slot = first_slot(key, bits);
      while (table[slot].block != 0 && table[slot].key != key) slot = (slot + 1) & slot_mask;
      if (table[slot].block == 0) {
        if ((blocks.size() + 1) * 2 > slot_mask + 1) {
          grow();
          slot = first_slot(key, bits);
          while (table[slot].block != 0) slot = (slot + 1) & slot_mask;
        }
        block_keys.push_back(key);
        st.block_slots.push_back(static_cast<uint32_t>(slot));
        blocks.emplace_back();
        table[slot] = {key, static_cast<uint32_t>(blocks.size())};
      }
      last_key = key;
      last_block = table[slot].block - 1;
    }
    blocks[last_block].end += 1;
    key_block[e] = last_block;
  }
  uint32_t at = 0;
  for (seam_block& b : blocks) {
    const uint32_t count = b.end;
    b.begin = at;
    b.end = at;
    at += count;
    b.side_low = INFINITY;
    b.side_high = -INFINITY;
  }
  st.entries.resize(key_count);
  seam_entry* entries = st.entries.data();
  const seam_extent* extents = st.extents.data();
  const seam_extent* reversed_extents = st.reversed_extents.data();
  const seam_window* own_windows = st.own_windows.data();
  const uint8_t* own_kinds = st.own_window_kind.data();
  previous_edge = ~0u;
  for (size_t e = 0; e < key_count; ++e) {
    const uint32_t edge = keys[e].edge;
    const uint32_t b = key_block[e];
    const bool reversed = edge == previous_edge;
    previous_edge = edge;
    if (b == no_block) continue;
    seam_block& block = blocks[b];
    const seam_extent& x = reversed ? reversed_extents[edge] : extents[edge];
    entries[block.end++] = {x, edge, keys[e].cells | (reversed ? seam_entry_reversed : 0u)};
    // The block's extent across its line and its longest entry, and where
    // the windows of the edges whose own line it is lie across it (a
    // bounded window's floats are finite, so the order does not matter).
    block.side_low = std::min(block.side_low, x[2]);
    block.side_high = std::max(block.side_high, -x[3]);
    block.span = std::max(block.span, -x[1] - x[0]);
    if (reversed) continue;
    const seam_window& w = own_windows[edge];
    if (own_kinds[edge] == own_window_bounded) {
      block.query_side_low = std::min(block.query_side_low, -w[3]);
      block.query_side_high = std::max(block.query_side_high, w[2]);
      block.query_side_greatest_low = std::max(block.query_side_greatest_low, -w[3]);
      block.query_side_least_high = std::min(block.query_side_least_high, w[2]);
    } else {
      block.query_side_low = -INFINITY;
      block.query_side_high = INFINITY;
    }
  }
  for (seam_block& b : blocks) {
    if (b.end - b.begin > ordered_block) order_block(st, b);
  }
  link_neighbours(st, bits);
}

namespace {

// Weighs edge s against edge j (direction and length k), and appends it to
// `out` when it is j's partner.
[[gnu::noinline]] void weigh_seam_partner(const std::vector<view_seam_edge>& edges,
                                          const seam_query& k, uint32_t j, uint32_t s_index,
                                          std::vector<seam_match>& out) {
  const view_seam_edge& p = edges[j];
  const vec3& d_unit = k.direction;
#if defined(KX_SEAM_INDEX_SSE2)
  static_assert(offsetof(view_seam_edge, end) == offsetof(view_seam_edge, start) + 12);
  static_assert(offsetof(view_seam_edge, centre) == offsetof(view_seam_edge, end) + 12);
#endif
  const view_seam_edge& s = edges[s_index];
  if (s.object_serial == p.object_serial && s.polygon_number == p.polygon_number) return;
  if (!(seam_vectors::dot(p.normal, s.normal) >= 0.999f)) return;
  const float reach = std::max(p.tolerance, s.tolerance);
  const float p_length = k.length;
#if defined(KX_SEAM_INDEX_SSE2)
  // The weighing below with both ends of s in two lanes: the same float
  // operations in the same order, so the same values.
  const __m128 px = _mm_set1_ps(p.start[0]), py = _mm_set1_ps(p.start[1]),
               pz = _mm_set1_ps(p.start[2]);
  const __m128 nx = _mm_set1_ps(p.normal[0]), ny = _mm_set1_ps(p.normal[1]),
               nz = _mm_set1_ps(p.normal[2]);
  const __m128 dx = _mm_set1_ps(d_unit[0]), dy = _mm_set1_ps(d_unit[1]),
               dz = _mm_set1_ps(d_unit[2]);
  // Start and end: (sx, sy, sz, ex) and (ex, ey, ez, centre x).
  const __m128 first = _mm_loadu_ps(s.start.data());
  const __m128 second = _mm_loadu_ps(s.end.data());
  const __m128 low = _mm_unpacklo_ps(first, second);  // sx, ex, sy, ey
  const __m128 xx = _mm_sub_ps(low, px);
  const __m128 xy = _mm_sub_ps(_mm_movehl_ps(low, low), py);
  const __m128 xz = _mm_sub_ps(_mm_unpackhi_ps(first, second), pz);
  const __m128 across =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, xx), _mm_mul_ps(ny, xy)), _mm_mul_ps(nz, xz));
  const float d = _mm_cvtss_f32(across);
  if (!(std::fabs(d) > reach)) return;
  const __m128 ix = _mm_sub_ps(xx, _mm_mul_ps(nx, across));
  const __m128 iy = _mm_sub_ps(xy, _mm_mul_ps(ny, across));
  const __m128 iz = _mm_sub_ps(xz, _mm_mul_ps(nz, across));
  const __m128 position =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(ix, dx), _mm_mul_ps(iy, dy)), _mm_mul_ps(iz, dz));
  alignas(16) std::array<float, 4> positions;
  _mm_store_ps(positions.data(), position);
#else
  const float d = seam_vectors::dot(p.normal, sub(s.start, p.start));
  if (!(std::fabs(d) > reach)) return;
  std::array<vec3, 2> in_plane{};
  std::array<float, 2> positions{};
  for (size_t end = 0; end < 2; ++end) {
    const vec3 x = sub(end == 0 ? s.start : s.end, p.start);
    in_plane[end] = sub(x, mul(p.normal, seam_vectors::dot(p.normal, x)));
    positions[end] = seam_vectors::dot(in_plane[end], d_unit);
  }
#endif
  // The overlap along the edge is cheaper than the distances off its
  // line, so it is weighed first.
  const float lo = std::max(0.0f, std::min(positions[0], positions[1]));
  const float hi = std::min(p_length, std::max(positions[0], positions[1]));
  if (!(hi - lo > reach)) return;
#if defined(KX_SEAM_INDEX_SSE2)
  const __m128 ox = _mm_sub_ps(ix, _mm_mul_ps(dx, position));
  const __m128 oy = _mm_sub_ps(iy, _mm_mul_ps(dy, position));
  const __m128 oz = _mm_sub_ps(iz, _mm_mul_ps(dz, position));
  const __m128 off = _mm_sqrt_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), _mm_mul_ps(oz, oz)));
  if ((_mm_movemask_ps(_mm_cmplt_ps(off, _mm_set1_ps(reach))) & 3) != 3) return;
#else
  for (size_t end = 0; end < 2; ++end) {
    const vec3 off_line = sub(in_plane[end], mul(d_unit, positions[end]));
    if (!(length(off_line) < reach)) return;
  }
#endif
  out.push_back({s_index, d, lo, hi});
}

// A bit for each of `count` own edges (up to 64, the lanes after them
// padded to four) whose window's sides (side_high and
// -side_low, see match_seams) reach a block's extent across the line: the
// block lies beside the window when side_low > side_high of the window or
// side_high < its side_low, so it reaches when neither holds.
uint64_t reaching_sides(const float* side_highs, const float* side_lows, size_t count,
                        float block_low, float block_high) {
  uint64_t bits = 0;
#if defined(KX_SEAM_INDEX_SSE2)
  const __m128 low = _mm_set1_ps(block_low);
  const __m128 high = _mm_set1_ps(-block_high);
  for (size_t at = 0; at < count; at += 4) {
    const __m128 reach = _mm_and_ps(_mm_cmple_ps(low, _mm_loadu_ps(side_highs + at)),
                                    _mm_cmple_ps(high, _mm_loadu_ps(side_lows + at)));
    bits |= static_cast<uint64_t>(_mm_movemask_ps(reach)) << at;
  }
#else
  for (size_t at = 0; at < count; ++at) {
    const bool reach = block_low <= side_highs[at] && -block_high <= side_lows[at];
    bits |= static_cast<uint64_t>(reach) << at;
  }
#endif
  return bits;
}

}  // namespace

// Finds the partners of every valid edge, block by block: for each of a
// block's neighbouring blocks, the entries that lie in the windows of the
// block's own edges (in the block's order) and share a cell with them. A
// partner after the edge is weighed as it is met; only those make quads,
// and the partners before an edge only show a nearer partner, so they are
// kept as they are met and weighed only for the edges that have a partner
// after them. Each edge meets each partner at most once: its lines are the only
// ones it has within an angle or two of the edge's (its reversed line lies
// half a turn away).
bool match_seams(seam_state& st, const std::vector<view_seam_edge>& edges, seam_closer close,
                 void* context) {
  std::vector<uint64_t>& found_bits = st.found_bits;
  found_bits.assign((edges.size() + 63) / 64, 0);
  if (st.found.size() < edges.size()) st.found.resize(edges.size());
  seam_found* found = st.found.data();
  std::vector<seam_match>& found_matches = st.found_matches;
  found_matches.clear();
  const seam_entry* const entries = st.entries.data();
  const uint32_t* const neighbours = st.neighbours.data();
  seam_block* const blocks = st.blocks.data();
  const seam_query* const queries = st.queries.data();
  std::vector<seam_search_windows>& windows = st.search_windows;
  std::vector<seam_match>& later = st.matches;  // partners after their edge
  std::vector<uint32_t>& later_of = st.match_owners;
  std::vector<uint32_t>& later_count = st.match_counts;
  // The partners before their edge met in a block's search, with the own
  // edge's place above them, up to a bound.
  std::vector<uint64_t>& earlier_pairs = st.earlier_pairs;
  constexpr size_t max_earlier_pairs = size_t{1} << 20;
  const auto before_from = [](const seam_entry& e, float value) { return e.extent[0] < value; };
  const size_t block_count = st.blocks.size();
  for (size_t own_block = 0; own_block < block_count; ++own_block) {
    const seam_block& home = blocks[own_block];
    if (windows.size() < home.end - home.begin) windows.resize(home.end - home.begin);
    size_t own_count = 0;
    for (uint32_t at = home.begin; at < home.end; ++at) {
      const seam_entry& x = entries[at];
      // A reversed line's entry: its edge is searched from its own line.
      if ((x.cells & seam_entry_reversed) != 0) continue;
      seam_search_windows& sw = windows[own_count++];
      sw.kinds = {0, st.own_window_kind[x.edge], 0};
      sw.windows[1] = st.own_windows[x.edge];
      sw.edge = x.edge;
      sw.cells = x.cells;
    }
    if (own_count == 0) continue;
    // Where the own edges' windows on their own angle's frame end across
    // the line, side_high and -side_low, in lanes: +inf for a window that
    // allows every entry, NaN past the last edge (no comparison holds);
    // set when a block first needs them.
    const size_t own_padded = (own_count + 3) & ~size_t{3};
    float* side_highs = nullptr;
    float* side_lows = nullptr;
    const auto set_sides = [&] {
      if (st.search_sides.size() < 2 * own_padded) st.search_sides.resize(2 * own_padded);
      side_highs = st.search_sides.data();
      side_lows = side_highs + own_padded;
      for (size_t t = 0; t < own_count; ++t) {
        const bool every = windows[t].kinds[1] == own_window_every;
        side_highs[t] = every ? INFINITY : windows[t].windows[1][2];
        side_lows[t] = every ? INFINITY : windows[t].windows[1][3];
      }
      for (size_t t = own_count; t < own_padded; ++t) side_highs[t] = side_lows[t] = NAN;
    };
    // The entries of neighbouring block `link` that lie in own edge t's
    // window and share a cell with it, each handed to `visit`.
    // What a scan reads of a neighbouring block, taken once for all the own
    // edges; its hint is written back after them.
    struct neighbour_view {
      const seam_entry* first;
      const seam_entry* last;
      uint32_t step;
      bool ordered;
      float side_low, side_high, span;
      uint32_t hint;
    };
    const auto view_of = [&](uint32_t link) {
      const seam_block& b = blocks[link >> 2];
      return neighbour_view{entries + b.begin, entries + b.end, link & 3, b.ordered,
                            b.side_low,        b.side_high,     b.span,   b.hint};
    };
    // `reaches`: the block is known to reach the window across its line.
    const auto scan = [&](neighbour_view & b, size_t t, bool reaches, auto&& visit)
        __attribute__((always_inline)) {
      const uint32_t step = b.step;
      seam_search_windows& sw = windows[t];
      const uint32_t own_cells = sw.cells;
      const uint32_t own_more = own_cells >> 24 & 15;
      const auto consider = [&](const seam_entry& e) __attribute__((always_inline)) {
        if (cells_meet(own_cells, own_more, e.cells)) visit(e.edge);
      };
      if (sw.kinds[step] == 0) {
        const uint32_t j = sw.edge;
        const seam_query& k = queries[j];
        const int64_t angle = int64_t{k.angle} + static_cast<int64_t>(step) - 1;
        const seam_frame& f = st.frames[seam_frame_index(angle)];
        sw.kinds[step] = frame_window(st, edges[j], k, f, sw.windows[step]) ? own_window_bounded
                                                                            : own_window_every;
      }
      const seam_entry* const first = b.first;
      const seam_entry* const last = b.last;
      if (sw.kinds[step] == own_window_every) {
        for (const seam_entry* e = first; e < last; ++e) consider(*e);
        return;
      }
      const seam_window& w = sw.windows[step];
      // No entry of the block comes near the edge's line.
      if (!reaches && (b.side_low > w[2] || b.side_high < -w[3])) return;
      if (!b.ordered) {
        for (const seam_entry* e = first; e < last; ++e) {
          if (in_window(e->extent, w)) consider(*e);
        }
        return;
      }
      // Nothing before an entry starting a span below the window reaches
      // it. An entry's high is at most its low plus the span and a rounding
      // of 2^-24 of it, and the two float sums each round by at most 2^-24
      // of |low| + span: a millionth of those covers all three.
      const float low = -w[1];
      const float from = (low - b.span) - 1e-6f * (std::fabs(low) + b.span);
      const float high = w[0];
      // The first entry from `from` on: a few steps on from where the
      // block's last search began (searches mostly come in order along the
      // line), else by bisection.
      const seam_entry* at = first + b.hint;
      if (at != first && !(at[-1].extent[0] < from)) {
        at = std::lower_bound(first, at, from, before_from);
      } else {
        const seam_entry* const near_end = last - at > 4 ? at + 4 : last;
        while (at < near_end && at->extent[0] < from) ++at;
        if (at == near_end && at < last && at->extent[0] < from) {
          at = std::lower_bound(at, last, from, before_from);
        }
      }
      b.hint = static_cast<uint32_t>(at - first);
      for (; at < last && at->extent[0] <= high; ++at) {
        if (in_window(at->extent, w)) consider(*at);
      }
    };
    const uint32_t links_begin = st.neighbour_begin[own_block];
    const uint32_t links_end = st.neighbour_begin[own_block + 1];
    later.clear();
    later_of.clear();
    earlier_pairs.clear();
    // Each neighbouring block in turn against every own edge, in the
    // block's order: an ordered block's search moves along its line.
    for (uint32_t n = links_begin; n < links_end; ++n) {
      neighbour_view neighbour = view_of(neighbours[n]);
      const auto search = [&](size_t t) __attribute__((always_inline)) {
        const uint32_t j = windows[t].edge;
        scan(
            neighbour, t,
            neighbour.step == 1, [&](uint32_t s_index) __attribute__((always_inline)) {
              if (s_index > j) {
                weigh_seam_partner(edges, queries[j], j, s_index, later);
                if (later.size() > later_of.size()) later_of.push_back(static_cast<uint32_t>(t));
              } else if (s_index < j && earlier_pairs.size() < max_earlier_pairs) {
                earlier_pairs.push_back(uint64_t{t} << 32 | s_index);
              }
            });
      };
      // A block that reaches the nearest sides of the windows reaches
      // every window.
      if (neighbour.step != 1 || (neighbour.side_low <= home.query_side_least_high &&
                                  neighbour.side_high >= home.query_side_greatest_low)) {
        for (size_t t = 0; t < own_count; ++t) search(t);
      } else {
        if (side_highs == nullptr) set_sides();
        // On the own angle's frame: only the own edges whose windows reach
        // across to the block's entries, found 64 at a time with no branch
        // on each (the scan's own test then always passes).
        for (size_t from = 0; from < own_count; from += 64) {
          const uint64_t reaching = reaching_sides(side_highs + from, side_lows + from,
                                                   std::min<size_t>(64, own_count - from),
                                                   neighbour.side_low, neighbour.side_high);
          for (uint64_t bits = reaching; bits != 0; bits &= bits - 1) {
            search(from + static_cast<size_t>(std::countr_zero(bits)));
          }
        }
      }
      blocks[neighbours[n] >> 2].hint = neighbour.hint;
    }
    if (later.empty()) continue;
    // The partners of each own edge together, in the order they were met,
    // then those before it, from the candidates kept or, when there were
    // too many to keep, met again.
    later_count.assign(own_count, 0);
    for (const uint32_t t : later_of) later_count[t] += 1;
    const bool earlier_kept = earlier_pairs.size() < max_earlier_pairs;
    std::vector<uint32_t>& earlier_starts = st.earlier_starts;
    std::vector<uint32_t>& earlier_sorted = st.earlier_sorted;
    if (earlier_kept) {
      earlier_starts.assign(own_count + 1, 0);
      for (const uint64_t pair : earlier_pairs) earlier_starts[(pair >> 32) + 1] += 1;
      for (size_t t = 0; t < own_count; ++t) earlier_starts[t + 1] += earlier_starts[t];
      earlier_sorted.resize(earlier_pairs.size());
      std::vector<uint32_t>& fill = st.earlier_fill;
      fill.assign(earlier_starts.begin(), earlier_starts.end() - 1);
      for (const uint64_t pair : earlier_pairs) {
        earlier_sorted[fill[pair >> 32]++] = static_cast<uint32_t>(pair);
      }
    }
    std::vector<uint32_t>& starts = st.match_starts;
    starts.resize(own_count + 1);
    uint32_t total = 0;
    for (size_t t = 0; t < own_count; ++t) {
      starts[t] = total;
      total += later_count[t];
    }
    starts[own_count] = total;
    std::vector<seam_match>& sorted = st.block_matches;
    sorted.resize(total);
    for (size_t m = 0; m < later.size(); ++m) sorted[starts[later_of[m]]++] = later[m];
    for (size_t t = 0; t < own_count; ++t) {
      if (later_count[t] == 0) continue;
      const uint32_t j = windows[t].edge;
      const auto begin = static_cast<uint32_t>(found_matches.size());
      const uint32_t end_of_t = starts[t];
      found_matches.insert(found_matches.end(), sorted.begin() + (end_of_t - later_count[t]),
                           sorted.begin() + end_of_t);
      if (earlier_kept) {
        for (uint32_t e = earlier_starts[t]; e < earlier_starts[t + 1]; ++e) {
          weigh_seam_partner(edges, queries[j], j, earlier_sorted[e], found_matches);
        }
      } else {
        for (uint32_t n = links_begin; n < links_end; ++n) {
          neighbour_view neighbour = view_of(neighbours[n]);
          scan(
              neighbour, t, false, [&](uint32_t s_index) __attribute__((always_inline)) {
                if (s_index < j) weigh_seam_partner(edges, queries[j], j, s_index, found_matches);
              });
          blocks[neighbours[n] >> 2].hint = neighbour.hint;
        }
      }
      found_bits[j >> 6] |= uint64_t{1} << (j & 63);
      found[j] = {begin, static_cast<uint32_t>(found_matches.size()) - begin};
    }
  }
  for (size_t w = 0; w < found_bits.size(); ++w) {
    for (uint64_t bits = found_bits[w]; bits != 0; bits &= bits - 1) {
      const auto j = static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
      if (!close(context, j, found_matches.data() + found[j].begin, found[j].count)) return false;
    }
  }
  return true;
}

}  // namespace render3d
