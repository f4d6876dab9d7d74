// The keys of seam edges, four edges at a time: the float and double sums
// of each edge's plane basis, direction and cells are the same operations in
// the same order whether one edge or four are worked out, so the results
// are the same to the bit; only the rounding to buckets and cells, the angle
// and the entries are done edge by edge.
#include "video/render3d/seam_keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

// x86-64 always has SSE2; MSVC says so only by its target macro.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KX_SEAM_PLAIN)
#define KX_SEAM_KEYS_SSE2 1
#include <emmintrin.h>
#endif

#include "video/render3d/rounding.h"
#include "video/render3d/seam_vectors.h"

namespace render3d {

namespace {

using namespace seam_vectors;

// What the per-edge rounding needs of four edges.
struct seam_key_lanes {
  alignas(16) std::array<float, 4> bx, by, quotient, far;
  alignas(16) std::array<double, 4> first, last;
  unsigned ok = 0;  // a bit per lane
};

// The plane basis of the last normal met: the edges of one polygon, and
// often of a whole view, share it.
struct seam_key_basis {
  vec3 normal{};
  vec3 u{}, v{};
  bool ready = false;
  bool valid = false;

  void take(const vec3& n) {
    if (ready && std::memcmp(&n, &normal, sizeof n) == 0) return;
    ready = true;
    normal = n;
    u = {n[1], -n[0], 0.0f};
    if (length(u) < 0.1f) u = {0.0f, n[2], -n[1]};
    const float u_length = length(u);
    valid = u_length > 0.0f;
    if (valid) {
      u = mul(u, 1.0f / u_length);
      v = cross(n, u);
    }
  }
};

// One edge into lane k. Any edge input that is not finite fails the first
// two tests: a step with an infinite or NaN part makes n . step infinite or
// NaN, as does such a normal, and such a tolerance fails one of them.
void seam_key_lane(const view_seam_edge& e, seam_key_basis& basis, seam_key_lanes& l,
                   seam_lanes& out, size_t k) {
  l.ok &= ~(1u << k);
  out.sx[k] = e.start[0];
  out.sy[k] = e.start[1];
  out.sz[k] = e.start[2];
  out.ex[k] = e.end[0];
  out.ey[k] = e.end[1];
  out.ez[k] = e.end[2];
  out.nx[k] = e.normal[0];
  out.ny[k] = e.normal[1];
  out.nz[k] = e.normal[2];
  out.t[k] = e.tolerance;
  const vec3 step = sub(e.end, e.start);
  const float len = length(step);
  const float t = e.tolerance;
  if (!(t > std::fabs(dot(e.normal, step))) || !(t < len)) return;
  basis.take(e.normal);
  if (!basis.valid) return;
  const float sx = dot(e.start, basis.u), sy = dot(e.start, basis.v);
  const float ex = dot(e.end, basis.u), ey = dot(e.end, basis.v);
  float bx = ex - sx;
  float by = ey - sy;
  const float b_length = std::sqrt(bx * bx + by * by);
  if (!(b_length > 0.0f) || !std::isfinite(b_length)) return;
  bx /= b_length;
  by /= b_length;
  if (bx < 0.0f || (bx == 0.0f && by < 0.0f)) {
    bx = -bx;
    by = -by;
  }
  l.ok |= 1u << k;
  l.bx[k] = bx;
  l.by[k] = by;
  l.quotient[k] = (sy * bx - sx * by) / (4.0f * t);
  const double h = 512.0 * t;
  const double along_s = static_cast<double>(sx) * bx + static_cast<double>(sy) * by;
  const double along_e = static_cast<double>(ex) * bx + static_cast<double>(ey) * by;
  l.first[k] = (std::min(along_s, along_e) - t) / h;
  l.last[k] = (std::max(along_s, along_e) + t) / h;
  const float inverse = 1.0f / len;
  out.dx[k] = step[0] * inverse;
  out.dy[k] = step[1] * inverse;
  out.dz[k] = step[2] * inverse;
  out.len[k] = len;
  l.far[k] = std::max({std::fabs(e.start[0]), std::fabs(e.start[1]), std::fabs(e.start[2]),
                       std::fabs(e.end[0]), std::fabs(e.end[1]), std::fabs(e.end[2])});
}

#if defined(KX_SEAM_KEYS_SSE2)
// Four edges into the lanes, as seam_key_lane would put them: the same
// operations in the same order, each edge with its own plane basis.
void seam_key_four(const view_seam_edge* e, seam_key_lanes& l, seam_lanes& out) {
  static_assert(offsetof(view_seam_edge, end) == offsetof(view_seam_edge, start) + 12);
  static_assert(offsetof(view_seam_edge, tolerance) == offsetof(view_seam_edge, normal) + 12);
  // Each edge's start and end's x, end's y and z, and normal and
  // tolerance from three loads, turned into lanes.
  __m128 s0 = _mm_loadu_ps(e[0].start.data()), s1 = _mm_loadu_ps(e[1].start.data()),
         s2 = _mm_loadu_ps(e[2].start.data()), e0 = _mm_loadu_ps(e[3].start.data());
  _MM_TRANSPOSE4_PS(s0, s1, s2, e0);
  __m128 e1 = _mm_loadu_ps(e[0].end.data() + 1), e2 = _mm_loadu_ps(e[1].end.data() + 1),
         unused_0 = _mm_loadu_ps(e[2].end.data() + 1), unused_1 = _mm_loadu_ps(e[3].end.data() + 1);
  _MM_TRANSPOSE4_PS(e1, e2, unused_0, unused_1);
  __m128 n0 = _mm_loadu_ps(e[0].normal.data()), n1 = _mm_loadu_ps(e[1].normal.data()),
         n2 = _mm_loadu_ps(e[2].normal.data()), t = _mm_loadu_ps(e[3].normal.data());
  _MM_TRANSPOSE4_PS(n0, n1, n2, t);
  _mm_store_ps(out.sx.data(), s0);
  _mm_store_ps(out.sy.data(), s1);
  _mm_store_ps(out.sz.data(), s2);
  _mm_store_ps(out.ex.data(), e0);
  _mm_store_ps(out.ey.data(), e1);
  _mm_store_ps(out.ez.data(), e2);
  _mm_store_ps(out.t.data(), t);
  _mm_store_ps(out.nx.data(), n0);
  _mm_store_ps(out.ny.data(), n1);
  _mm_store_ps(out.nz.data(), n2);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 zero = _mm_setzero_ps();
  const auto select = [](__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  };
  const auto square_length = [](__m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
  };
  // The plane basis as seam_key_basis::take makes it.
  const __m128 a0 = n1, a1 = _mm_xor_ps(n0, sign), a2 = zero;
  const __m128 steep = _mm_cmplt_ps(_mm_sqrt_ps(square_length(a0, a1, a2)), _mm_set1_ps(0.1f));
  __m128 u0 = select(steep, zero, a0), u1 = select(steep, n2, a1),
         u2 = select(steep, _mm_xor_ps(n1, sign), a2);
  const __m128 u_length = _mm_sqrt_ps(square_length(u0, u1, u2));
  const __m128 u_inverse = _mm_div_ps(_mm_set1_ps(1.0f), u_length);
  u0 = _mm_mul_ps(u0, u_inverse);
  u1 = _mm_mul_ps(u1, u_inverse);
  u2 = _mm_mul_ps(u2, u_inverse);
  const __m128 v0 = _mm_sub_ps(_mm_mul_ps(n1, u2), _mm_mul_ps(n2, u1));
  const __m128 v1 = _mm_sub_ps(_mm_mul_ps(n2, u0), _mm_mul_ps(n0, u2));
  const __m128 v2 = _mm_sub_ps(_mm_mul_ps(n0, u1), _mm_mul_ps(n1, u0));
  const __m128 st0 = _mm_sub_ps(e0, s0), st1 = _mm_sub_ps(e1, s1), st2 = _mm_sub_ps(e2, s2);
  const __m128 len = _mm_sqrt_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(st0, st0), _mm_mul_ps(st1, st1)), _mm_mul_ps(st2, st2)));
  const __m128 across =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0, st0), _mm_mul_ps(n1, st1)), _mm_mul_ps(n2, st2));
  __m128 ok = _mm_and_ps(_mm_cmpgt_ps(t, _mm_andnot_ps(sign, across)), _mm_cmplt_ps(t, len));
  ok = _mm_and_ps(ok, _mm_cmpgt_ps(u_length, zero));
  const auto on = [](__m128 x, __m128 y, __m128 z, __m128 b0, __m128 b1, __m128 b2) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, b0), _mm_mul_ps(y, b1)), _mm_mul_ps(z, b2));
  };
  const __m128 sx = on(s0, s1, s2, u0, u1, u2), sy = on(s0, s1, s2, v0, v1, v2);
  const __m128 ex = on(e0, e1, e2, u0, u1, u2), ey = on(e0, e1, e2, v0, v1, v2);
  __m128 bx = _mm_sub_ps(ex, sx);
  __m128 by = _mm_sub_ps(ey, sy);
  const __m128 b_length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by)));
  ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpgt_ps(b_length, _mm_setzero_ps()),
                                 _mm_cmplt_ps(b_length, _mm_set1_ps(INFINITY))));
  bx = _mm_div_ps(bx, b_length);
  by = _mm_div_ps(by, b_length);
  const __m128 flip =
      _mm_or_ps(_mm_cmplt_ps(bx, zero), _mm_and_ps(_mm_cmpeq_ps(bx, zero), _mm_cmplt_ps(by, zero)));
  bx = _mm_xor_ps(bx, _mm_and_ps(flip, sign));
  by = _mm_xor_ps(by, _mm_and_ps(flip, sign));
  _mm_store_ps(l.bx.data(), bx);
  _mm_store_ps(l.by.data(), by);
  _mm_store_ps(l.quotient.data(), _mm_div_ps(_mm_sub_ps(_mm_mul_ps(sy, bx), _mm_mul_ps(sx, by)),
                                             _mm_mul_ps(_mm_set1_ps(4.0f), t)));
  _mm_store_ps(out.len.data(), len);
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), len);
  const __m128 dir_x = _mm_mul_ps(st0, inverse), dir_y = _mm_mul_ps(st1, inverse),
               dir_z = _mm_mul_ps(st2, inverse);
  _mm_store_ps(out.dx.data(), dir_x);
  _mm_store_ps(out.dy.data(), dir_y);
  _mm_store_ps(out.dz.data(), dir_z);
  const auto magnitude = [sign](__m128 x) { return _mm_andnot_ps(sign, x); };
  _mm_store_ps(l.far.data(),
               _mm_max_ps(_mm_max_ps(_mm_max_ps(magnitude(s0), magnitude(s1)), magnitude(s2)),
                          _mm_max_ps(_mm_max_ps(magnitude(e0), magnitude(e1)), magnitude(e2))));
  // The cells in double, two lanes at a time; std::min(a, b) is
  // _mm_min_pd(b, a) and std::max(a, b) is _mm_max_pd(b, a).
  for (size_t half = 0; half < 2; ++half) {
    const auto wide = [half](__m128 x) {
      return _mm_cvtps_pd(half == 0 ? x : _mm_movehl_ps(x, x));
    };
    const __m128d dbx = wide(bx), dby = wide(by), dt = wide(t);
    const __m128d along_s = _mm_add_pd(_mm_mul_pd(wide(sx), dbx), _mm_mul_pd(wide(sy), dby));
    const __m128d along_e = _mm_add_pd(_mm_mul_pd(wide(ex), dbx), _mm_mul_pd(wide(ey), dby));
    const __m128d h = _mm_mul_pd(_mm_set1_pd(512.0), dt);
    _mm_store_pd(l.first.data() + 2 * half,
                 _mm_div_pd(_mm_sub_pd(_mm_min_pd(along_e, along_s), dt), h));
    _mm_store_pd(l.last.data() + 2 * half,
                 _mm_div_pd(_mm_add_pd(_mm_max_pd(along_e, along_s), dt), h));
  }
  const int mask = _mm_movemask_ps(ok);
  l.ok = static_cast<unsigned>(mask);
}
#endif

// A frame's line along the edge, and across it in the edge's plane, worked
// out in double and kept as floats.
void set_seam_frame(seam_frame& f, const view_seam_edge& edge) {
  using dvec3 = std::array<double, 3>;
  const auto dot = [](const dvec3& a, const dvec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const auto unit_or = [&](const dvec3& a, const dvec3& fallback) {
    const double l = std::sqrt(dot(a, a));
    if (l > 0.0 && std::isfinite(l)) return dvec3{a[0] / l, a[1] / l, a[2] / l};
    return fallback;
  };
  const dvec3 s{edge.start[0], edge.start[1], edge.start[2]};
  const dvec3 e{edge.end[0], edge.end[1], edge.end[2]};
  const dvec3 g = unit_or({e[0] - s[0], e[1] - s[1], e[2] - s[2]}, {1.0, 0.0, 0.0});
  const dvec3 n{edge.normal[0], edge.normal[1], edge.normal[2]};
  const dvec3 h{n[1] * g[2] - n[2] * g[1], n[2] * g[0] - n[0] * g[2], n[0] * g[1] - n[1] * g[0]};
  dvec3 across;
  const double h_length = std::sqrt(dot(h, h));
  if (h_length > 0.0 && std::isfinite(h_length)) {
    across = {h[0] / h_length, h[1] / h_length, h[2] / h_length};
  } else {
    dvec3 other{-g[1], g[0], 0.0};
    if (other[0] == 0.0 && other[1] == 0.0) other = {0.0, 1.0, 0.0};
    across = unit_or(other, {0.0, 1.0, 0.0});
  }
  for (size_t k = 0; k < 3; ++k) {
    f.along[k] = static_cast<float>(g[k]);
    f.across[k] = static_cast<float>(across[k]);
  }
}

uint64_t seam_key_of(int64_t angle, int64_t offset, int64_t cell) {
  return (static_cast<uint64_t>(angle) << 48) | ((static_cast<uint64_t>(offset) & 0xffffff) << 24) |
         (static_cast<uint64_t>(cell) & 0xffffff);
}

// lroundf of a value that fits the key fields; false for anything else.
[[gnu::always_inline]] inline bool seam_bucket(float v, int64_t& out) {
  if (!(std::fabs(v) <= 1e9f)) return false;
  out = round_half_away(v);
  return true;
}

// floor(q) and ceil(q) of a q that lies within 1e12 + 1 of zero (under
// 2^52, where truncation is exact).
[[gnu::always_inline]] inline int64_t seam_cell_below(double q) {
  auto cell = static_cast<int64_t>(q);
  if (static_cast<double>(cell) > q) cell -= 1;
  return cell;
}
[[gnu::always_inline]] inline int64_t seam_cell_above(double q) {
  auto cell = static_cast<int64_t>(q);
  if (static_cast<double>(cell) < q) cell += 1;
  return cell;
}

// The cells of a line in one word (see seam_line_key).
[[gnu::always_inline]] inline uint32_t seam_cells_of(int64_t from, int64_t to) {
  return (static_cast<uint32_t>(from) & seam_cell_mask) | static_cast<uint32_t>(to - from) << 24;
}

// An edge's offset bucket and cells, as the lane loop needs them.
struct seam_key_fields {
  int64_t offset = 0;
  uint32_t cells = 0;        // its own line's
  uint32_t twice_cells = 0;  // its reversed line's
  bool twice = false;
};

// The buckets and cells of one lane, or false when the edge gets no keys.
bool seam_lane_fields(const seam_key_lanes& l, size_t lane, seam_key_fields& out) {
  if ((l.ok >> lane & 1) == 0) return false;
  if (!seam_bucket(l.quotient[lane], out.offset)) return false;
  // The cells run from floor(first) to floor(last), each within 1e12 of
  // zero: as first < last (h and t are positive), that holds when first
  // is at least -1e12 and last below 1e12 + 1 (NaN fails both).
  const double first = l.first[lane], last = l.last[lane];
  if (!(first >= -1e12) || !(last < 1e12 + 1.0)) return false;
  const int64_t first_cell = seam_cell_below(first);
  const int64_t last_cell = seam_cell_below(last);
  if (last_cell - first_cell >= max_seam_cells) return false;
  out.cells = seam_cells_of(first_cell, last_cell);
  // A near-upright direction is keyed a second time the other way
  // round. Negating the direction negates every product and sum above
  // exactly, so that line's offset is -offset and its cells run from
  // floor(-last) = -ceil(last) to floor(-first) = -ceil(first); those
  // lie within 1e12 of zero when last is at most 1e12.
  out.twice = std::fabs(l.bx[lane]) < 0.02f;
  if (out.twice) {
    if (!(last <= 1e12)) return false;
    const int64_t twice_first = -seam_cell_above(last);
    const int64_t twice_last = -seam_cell_above(first);
    if (twice_last - twice_first >= max_seam_cells) return false;
    out.twice_cells = seam_cells_of(twice_first, twice_last);
  }
  return true;
}

#if defined(KX_SEAM_KEYS_SSE2)
// seam_lane_fields for the four lanes at once where the cells lie within
// 2^30 of zero (fast), with the same values: the offset is rounded half
// away from zero from its exact fraction, floor and ceil from the
// truncation, exact there. `keyed` gets the fast lanes that get keys.
struct seam_key_settled {
  alignas(16) std::array<int32_t, 4> offset;
  alignas(16) std::array<uint32_t, 4> cells, twice_cells;
  unsigned fast = 0, keyed = 0, twice = 0;
};

void settle_seam_lanes(const seam_key_lanes& l, seam_key_settled& out) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 q = _mm_load_ps(l.quotient.data());
  const __m128 in_range = _mm_cmple_ps(_mm_andnot_ps(sign, q), _mm_set1_ps(1e9f));
  __m128i offset = _mm_cvttps_epi32(q);
  const __m128 fraction = _mm_sub_ps(q, _mm_cvtepi32_ps(offset));
  const __m128i half =
      _mm_castps_si128(_mm_cmpge_ps(_mm_andnot_ps(sign, fraction), _mm_set1_ps(0.5f)));
  const __m128i away =
      _mm_or_si128(_mm_castps_si128(_mm_cmplt_ps(q, _mm_setzero_ps())), _mm_set1_epi32(1));
  offset = _mm_add_epi32(offset, _mm_and_si128(half, away));
  _mm_store_si128(reinterpret_cast<__m128i*>(out.offset.data()), offset);
  const __m128d first_lo = _mm_load_pd(l.first.data()), first_hi = _mm_load_pd(l.first.data() + 2);
  const __m128d last_lo = _mm_load_pd(l.last.data()), last_hi = _mm_load_pd(l.last.data() + 2);
  // Both within 2^30 of zero, as four 32-bit masks.
  const __m128d bound = _mm_set1_pd(1073741824.0), magnitude = _mm_set1_pd(-0.0);
  const auto small = [&](__m128d lo, __m128d hi) {
    return _mm_shuffle_ps(_mm_castpd_ps(_mm_cmplt_pd(_mm_andnot_pd(magnitude, lo), bound)),
                          _mm_castpd_ps(_mm_cmplt_pd(_mm_andnot_pd(magnitude, hi), bound)),
                          _MM_SHUFFLE(2, 0, 2, 0));
  };
  const __m128 fast = _mm_and_ps(small(first_lo, first_hi), small(last_lo, last_hi));
  const auto floor_ceil = [](__m128d lo, __m128d hi, __m128i& below, __m128i& above) {
    const __m128i t_lo = _mm_cvttpd_epi32(lo), t_hi = _mm_cvttpd_epi32(hi);
    const __m128d back_lo = _mm_cvtepi32_pd(t_lo), back_hi = _mm_cvtepi32_pd(t_hi);
    const __m128i t = _mm_unpacklo_epi64(t_lo, t_hi);
    const __m128i over = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(back_lo, lo)),
                                                         _mm_castpd_ps(_mm_cmpgt_pd(back_hi, hi)),
                                                         _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i under = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmplt_pd(back_lo, lo)),
                                                          _mm_castpd_ps(_mm_cmplt_pd(back_hi, hi)),
                                                          _MM_SHUFFLE(2, 0, 2, 0)));
    below = _mm_add_epi32(t, over);  // a mask is -1
    above = _mm_sub_epi32(t, under);
  };
  __m128i first_below, first_above, last_below, last_above;
  floor_ceil(first_lo, first_hi, first_below, first_above);
  floor_ceil(last_lo, last_hi, last_below, last_above);
  const __m128i most = _mm_set1_epi32(static_cast<int32_t>(max_seam_cells));
  const __m128i spans = _mm_cmplt_epi32(_mm_sub_epi32(last_below, first_below), most);
  const __m128 twice =
      _mm_cmplt_ps(_mm_andnot_ps(sign, _mm_load_ps(l.bx.data())), _mm_set1_ps(0.02f));
  const __m128i twice_spans = _mm_cmplt_epi32(_mm_sub_epi32(last_above, first_above), most);
  const __m128i twice_ok =
      _mm_or_si128(_mm_andnot_si128(_mm_castps_si128(twice), _mm_set1_epi32(-1)), twice_spans);
  // The cells' words as seam_cells_of makes them.
  const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(seam_cell_mask));
  const auto cells_of = [mask](__m128i from, __m128i to) {
    return _mm_or_si128(_mm_and_si128(from, mask), _mm_slli_epi32(_mm_sub_epi32(to, from), 24));
  };
  const __m128i zero_i = _mm_setzero_si128();
  _mm_store_si128(reinterpret_cast<__m128i*>(out.cells.data()), cells_of(first_below, last_below));
  _mm_store_si128(reinterpret_cast<__m128i*>(out.twice_cells.data()),
                  cells_of(_mm_sub_epi32(zero_i, last_above), _mm_sub_epi32(zero_i, first_above)));
  const unsigned ok = l.ok;
  const auto bits = [](__m128i m) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m)));
  };
  // A lane out of range gets no keys either way.
  const unsigned ranged = ok & static_cast<unsigned>(_mm_movemask_ps(in_range));
  out.fast = ranged & static_cast<unsigned>(_mm_movemask_ps(fast));
  out.keyed = out.fast & bits(spans) & bits(twice_ok);
  out.twice = static_cast<unsigned>(_mm_movemask_ps(twice));
}
#endif

}  // namespace

void key_seam_edges(seam_state& st, const std::vector<view_seam_edge>& edges) {
  const size_t edge_count = edges.size();
  if (st.queries.size() < edge_count) st.queries.resize(edge_count);
  const size_t groups = (edge_count + 3) / 4;
  if (st.lanes.size() < groups) st.lanes.resize(groups);
  if (st.line_keys.size() < 2 * edge_count) st.line_keys.resize(2 * edge_count);
  // Only the frames the last flush used need clearing.
  st.frames.resize(2 * seam_angle_reach);
  for (const uint32_t used : st.used_frames) st.frames[used] = seam_frame{};
  st.used_frames.clear();
  st.own_angles = {};
  seam_frame* frames = st.frames.data();
  seam_line_key* out = st.line_keys.data();
  const view_seam_edge* edge_data = edges.data();
  seam_query* queries = st.queries.data();
  float farthest = 0.0f;
  seam_key_basis basis;
  // The angles of the last few directions met.
  struct recent_angle {
    uint64_t direction_bits = 0;
    long angle = 0;
    long twice_angle = 0;
    uint16_t frame = 0;  // the frames of the angles
    uint16_t twice_frame = 0;
  };
  std::array<recent_angle, 4> recent{};
  size_t recent_count = 0, recent_next = 0;
  seam_key_lanes lanes;
  // The frame of an angle, set from the first edge keyed there.
  const auto frame_for = [&](long angle, const view_seam_edge& e) {
    const size_t at = seam_frame_index(angle);
    seam_frame& f = frames[at];
    if (!f.used) {
      f.used = true;
      st.used_frames.push_back(static_cast<uint32_t>(at));
      set_seam_frame(f, e);
    }
    return static_cast<uint16_t>(at);
  };
  float tolerance = 0.0f;
#if defined(KX_SEAM_KEYS_SSE2)
  // The same largest values for the groups keyed in lanes.
  __m128 farthest_v = _mm_setzero_ps(), tolerance_v = _mm_setzero_ps();
#endif
  for (size_t group = 0; group < edge_count; group += 4) {
    const size_t in_group = std::min<size_t>(4, edge_count - group);
    const view_seam_edge* e = edge_data + group;
    seam_lanes& lane_out = st.lanes[group / 4];
    lane_out.valid = 0;
    lane_out.twice = 0;
    lane_out.frame = {};
    lane_out.reversed = {};
#if defined(KX_SEAM_KEYS_SSE2)
    if (in_group == 4) {
      seam_key_four(e, lanes, lane_out);
    } else {
      for (size_t k = 0; k < in_group; ++k) seam_key_lane(e[k], basis, lanes, lane_out, k);
    }
#else
    for (size_t k = 0; k < in_group; ++k) seam_key_lane(e[k], basis, lanes, lane_out, k);
#endif
    // Every edge's direction and length, for the search and the quads.
#if defined(KX_SEAM_KEYS_SSE2)
    seam_key_settled settled;
    settle_seam_lanes(lanes, settled);
    static_assert(offsetof(seam_query, length) == offsetof(seam_query, direction) + 12);
    __m128 r0 = _mm_load_ps(lane_out.dx.data()), r1 = _mm_load_ps(lane_out.dy.data()),
           r2 = _mm_load_ps(lane_out.dz.data()), r3 = _mm_load_ps(lane_out.len.data());
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 rows[4] = {r0, r1, r2, r3};
    for (size_t k = 0; k < in_group; ++k)
      _mm_storeu_ps(queries[group + k].direction.data(), rows[k]);
    // Four fast lanes whose keyed directions all have their angles among
    // the recent ones: their keys as the lane loop below writes them, in
    // lanes. A line key is two words: (offset & 0xff) << 24, and the angle
    // above the offset's other 16 bits.
    if (in_group == 4 && settled.fast == 15) {
      const __m128i bx_bits = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.bx.data()));
      const __m128i by_bits = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.by.data()));
      __m128i angle_v = _mm_setzero_si128(), twice_angle_v = _mm_setzero_si128();
      __m128i frames_v = _mm_setzero_si128();
      unsigned matched = 0;
      for (size_t r = 0; r < recent_count; ++r) {
        const recent_angle& known = recent[r];
        const __m128i hit = _mm_and_si128(
            _mm_cmpeq_epi32(bx_bits, _mm_set1_epi32(static_cast<int32_t>(known.direction_bits))),
            _mm_cmpeq_epi32(by_bits,
                            _mm_set1_epi32(static_cast<int32_t>(known.direction_bits >> 32))));
        angle_v = _mm_or_si128(
            angle_v, _mm_and_si128(hit, _mm_set1_epi32(static_cast<int32_t>(known.angle))));
        twice_angle_v = _mm_or_si128(
            twice_angle_v,
            _mm_and_si128(hit, _mm_set1_epi32(static_cast<int32_t>(known.twice_angle))));
        frames_v = _mm_or_si128(
            frames_v,
            _mm_and_si128(hit, _mm_set1_epi32(static_cast<int32_t>(
                                   uint32_t{known.frame} | uint32_t{known.twice_frame} << 16))));
        matched |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(hit)));
      }
      const unsigned keyed = settled.keyed;
      if ((keyed & ~matched) == 0) {
        const __m128i lane_bits = _mm_setr_epi32(1, 2, 4, 8);
        const auto lanes_of = [lane_bits](unsigned mask) {
          return _mm_cmpeq_epi32(
              _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(mask)), lane_bits), lane_bits);
        };
        const unsigned twice = keyed & settled.twice;
        const __m128i keyed_v = lanes_of(keyed), twice_v = lanes_of(twice);
        const __m128i offset =
            _mm_load_si128(reinterpret_cast<const __m128i*>(settled.offset.data()));
        const __m128i low_16 = _mm_set1_epi32(0xffff);
        const __m128i edge_v =
            _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(group)), _mm_setr_epi32(0, 1, 2, 3));
        const auto line_rows = [&](__m128i angles, __m128i offsets, __m128i cells, __m128 rows[4]) {
          __m128 w0 = _mm_castsi128_ps(_mm_slli_epi32(offsets, 24));
          __m128 w1 = _mm_castsi128_ps(_mm_or_si128(
              _mm_slli_epi32(angles, 16), _mm_and_si128(_mm_srli_epi32(offsets, 8), low_16)));
          __m128 w2 = _mm_castsi128_ps(edge_v), w3 = _mm_castsi128_ps(cells);
          _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
          rows[0] = w0;
          rows[1] = w1;
          rows[2] = w2;
          rows[3] = w3;
        };
        static_assert(sizeof(seam_line_key) == 16 && offsetof(seam_line_key, edge) == 8 &&
                      offsetof(seam_line_key, cells) == 12);
        __m128 own_rows[4], twice_rows[4];
        line_rows(angle_v, offset,
                  _mm_load_si128(reinterpret_cast<const __m128i*>(settled.cells.data())), own_rows);
        line_rows(twice_angle_v, _mm_sub_epi32(_mm_setzero_si128(), offset),
                  _mm_load_si128(reinterpret_cast<const __m128i*>(settled.twice_cells.data())),
                  twice_rows);
        // Each row is written where the next key goes; only a lane's own
        // keys move `out` on, so the others are overwritten.
        for (size_t k = 0; k < 4; ++k) {
          _mm_storeu_ps(reinterpret_cast<float*>(out), own_rows[k]);
          out += keyed >> k & 1;
          _mm_storeu_ps(reinterpret_cast<float*>(out), twice_rows[k]);
          out += twice >> k & 1;
        }
        alignas(16) std::array<int32_t, 4> angles;
        _mm_store_si128(reinterpret_cast<__m128i*>(angles.data()), angle_v);
        for (size_t k = 0; k < 4; ++k) {
          if ((keyed >> k & 1) != 0) queries[group + k].angle = angles[k];
        }
        lane_out.valid = static_cast<uint8_t>(keyed);
        lane_out.twice = static_cast<uint8_t>(twice);
        const __m128i own_frames = _mm_and_si128(_mm_and_si128(frames_v, keyed_v), low_16);
        const __m128i twice_frames = _mm_srli_epi32(_mm_and_si128(frames_v, twice_v), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lane_out.frame.data()),
                         _mm_packs_epi32(own_frames, own_frames));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lane_out.reversed.data()),
                         _mm_packs_epi32(twice_frames, twice_frames));
        // std::max(m, x) keeps m unless m < x: _mm_max_ps(x, m) in a lane.
        const __m128 keyed_f = _mm_castsi128_ps(keyed_v);
        farthest_v = _mm_max_ps(_mm_and_ps(keyed_f, _mm_load_ps(lanes.far.data())), farthest_v);
        tolerance_v = _mm_max_ps(_mm_and_ps(keyed_f, _mm_load_ps(lane_out.t.data())), tolerance_v);
        continue;
      }
    }
#else
    for (size_t k = 0; k < in_group; ++k) {
      queries[group + k].direction = {lane_out.dx[k], lane_out.dy[k], lane_out.dz[k]};
      queries[group + k].length = lane_out.len[k];
    }
#endif
    for (size_t lane = 0; lane < in_group; ++lane) {
      const size_t i = group + lane;
      seam_query& query = queries[i];
      seam_key_fields fields;
#if defined(KX_SEAM_KEYS_SSE2)
      if ((settled.fast >> lane & 1) != 0) {
        if ((settled.keyed >> lane & 1) == 0) continue;
        fields.offset = settled.offset[lane];
        fields.cells = settled.cells[lane];
        fields.twice = (settled.twice >> lane & 1) != 0;
        fields.twice_cells = settled.twice_cells[lane];
      } else if (!seam_lane_fields(lanes, lane, fields)) {
        continue;
      }
#else
      if (!seam_lane_fields(lanes, lane, fields)) continue;
#endif
      const int64_t offset = fields.offset;
      const bool twice = fields.twice;
      const float bx = lanes.bx[lane], by = lanes.by[lane];
      // The angles depend on the direction alone; ground pieces share a few.
      const uint64_t direction_bits =
          uint64_t{std::bit_cast<uint32_t>(by)} << 32 | std::bit_cast<uint32_t>(bx);
      size_t known = 0;
      while (known < recent_count && recent[known].direction_bits != direction_bits) ++known;
      if (known == recent_count) {
        recent_angle& r = recent[recent_next];
        recent_next = (recent_next + 1) % recent.size();
        recent_count = std::min(recent_count + 1, recent.size());
        r.direction_bits = direction_bits;
        r.twice_angle = 0;
        if (twice) {
          rounded_angles(by, bx, 0.01f, r.angle, r.twice_angle);
          r.twice_frame = frame_for(r.twice_angle, e[lane]);
        } else {
          r.angle = rounded_angle(by, bx, 0.01f);
        }
        r.frame = frame_for(r.angle, e[lane]);
        st.own_angles[r.frame >> 6] |= uint64_t{1} << (r.frame & 63);
        known = static_cast<size_t>(&r - recent.data());
      }
      const long angle = recent[known].angle;
      const long twice_angle = recent[known].twice_angle;
      query.angle = static_cast<int32_t>(angle);
      farthest = std::max(farthest, lanes.far[lane]);
      tolerance = std::max(tolerance, e[lane].tolerance);
      const auto index = static_cast<uint32_t>(i);
      *out++ = {seam_key_of(angle, offset, 0), index, fields.cells};
      lane_out.valid |= static_cast<uint8_t>(1u << lane);
      lane_out.frame[lane] = recent[known].frame;
      if (twice) {
        *out++ = {seam_key_of(twice_angle, -offset, 0), index, fields.twice_cells};
        lane_out.twice |= static_cast<uint8_t>(1u << lane);
        lane_out.reversed[lane] = recent[known].twice_frame;
      }
    }
  }
#if defined(KX_SEAM_KEYS_SSE2)
  alignas(16) std::array<float, 4> lane_farthest, lane_tolerance;
  _mm_store_ps(lane_farthest.data(), farthest_v);
  _mm_store_ps(lane_tolerance.data(), tolerance_v);
  for (size_t k = 0; k < 4; ++k) {
    farthest = std::max(farthest, lane_farthest[k]);
    tolerance = std::max(tolerance, lane_tolerance[k]);
  }
#endif
  st.line_key_count = static_cast<size_t>(out - st.line_keys.data());
  const std::array<uint64_t, 16>& own = st.own_angles;
  for (size_t w = 0; w < own.size(); ++w) {
    st.searched_angles[w] = own[w] | own[w] << 1 | own[w] >> 1 | (w > 0 ? own[w - 1] >> 63 : 0) |
                            (w + 1 < own.size() ? own[w + 1] << 63 : 0);
  }
  // Every frame allows for the largest tolerance of any edge.
  for (const uint32_t used : st.used_frames) frames[used].tolerance = tolerance;
  // Above sqrt(3) by more than a float product's rounding.
  st.max_reach = farthest * 1.7320513f;
}

}  // namespace render3d
