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
#include <cstring>

// x86-64 always has SSE2; MSVC says so only by its target macro.
#if defined(__SSE2__) || defined(_M_X64)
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
  alignas(16) std::array<float, 4> bx, by, quotient, length, far;
  alignas(16) std::array<float, 4> dir_x, dir_y, dir_z;
  alignas(16) std::array<double, 4> first, last;
  std::array<bool, 4> ok;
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
  bool holds(const vec3& n) const {
    return ready && std::memcmp(&n, &normal, sizeof n) == 0;
  }
};

// One edge into lane k. Any edge input that is not finite fails the first
// two tests: a step with an infinite or NaN part makes n . step infinite or
// NaN, as does such a normal, and such a tolerance fails one of them.
void seam_key_lane(const view_seam_edge& e, seam_key_basis& basis, seam_key_lanes& l, size_t k) {
  l.ok[k] = false;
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
  l.ok[k] = true;
  l.bx[k] = bx;
  l.by[k] = by;
  l.quotient[k] = (sy * bx - sx * by) / (4.0f * t);
  const double h = 512.0 * t;
  const double along_s = static_cast<double>(sx) * bx + static_cast<double>(sy) * by;
  const double along_e = static_cast<double>(ex) * bx + static_cast<double>(ey) * by;
  l.first[k] = (std::min(along_s, along_e) - t) / h;
  l.last[k] = (std::max(along_s, along_e) + t) / h;
  l.length[k] = len;
  const float inverse = 1.0f / len;
  l.dir_x[k] = step[0] * inverse;
  l.dir_y[k] = step[1] * inverse;
  l.dir_z[k] = step[2] * inverse;
  l.far[k] = std::max({std::fabs(e.start[0]), std::fabs(e.start[1]), std::fabs(e.start[2]),
                       std::fabs(e.end[0]), std::fabs(e.end[1]), std::fabs(e.end[2])});
}

#if defined(KX_SEAM_KEYS_SSE2)
// Four edges of one normal (the basis's) into the lanes, as seam_key_lane
// would put them.
void seam_key_four(const view_seam_edge* e, const seam_key_basis& basis, seam_key_lanes& l) {
  const auto gather = [e](auto field) {
    return _mm_setr_ps(field(e[0]), field(e[1]), field(e[2]), field(e[3]));
  };
  const __m128 s0 = gather([](const view_seam_edge& x) { return x.start[0]; });
  const __m128 s1 = gather([](const view_seam_edge& x) { return x.start[1]; });
  const __m128 s2 = gather([](const view_seam_edge& x) { return x.start[2]; });
  const __m128 e0 = gather([](const view_seam_edge& x) { return x.end[0]; });
  const __m128 e1 = gather([](const view_seam_edge& x) { return x.end[1]; });
  const __m128 e2 = gather([](const view_seam_edge& x) { return x.end[2]; });
  const __m128 t = gather([](const view_seam_edge& x) { return x.tolerance; });
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 n0 = _mm_set1_ps(basis.normal[0]), n1 = _mm_set1_ps(basis.normal[1]),
               n2 = _mm_set1_ps(basis.normal[2]);
  const __m128 st0 = _mm_sub_ps(e0, s0), st1 = _mm_sub_ps(e1, s1), st2 = _mm_sub_ps(e2, s2);
  const __m128 len = _mm_sqrt_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(st0, st0), _mm_mul_ps(st1, st1)), _mm_mul_ps(st2, st2)));
  const __m128 across =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0, st0), _mm_mul_ps(n1, st1)), _mm_mul_ps(n2, st2));
  __m128 ok = _mm_and_ps(_mm_cmpgt_ps(t, _mm_andnot_ps(sign, across)), _mm_cmplt_ps(t, len));
  const auto on = [](__m128 x, __m128 y, __m128 z, const vec3& a) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(a[0])), _mm_mul_ps(y, _mm_set1_ps(a[1]))),
                      _mm_mul_ps(z, _mm_set1_ps(a[2])));
  };
  const __m128 sx = on(s0, s1, s2, basis.u), sy = on(s0, s1, s2, basis.v);
  const __m128 ex = on(e0, e1, e2, basis.u), ey = on(e0, e1, e2, basis.v);
  __m128 bx = _mm_sub_ps(ex, sx);
  __m128 by = _mm_sub_ps(ey, sy);
  const __m128 b_length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by)));
  ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpgt_ps(b_length, _mm_setzero_ps()),
                                 _mm_cmplt_ps(b_length, _mm_set1_ps(INFINITY))));
  bx = _mm_div_ps(bx, b_length);
  by = _mm_div_ps(by, b_length);
  const __m128 zero = _mm_setzero_ps();
  const __m128 flip = _mm_or_ps(_mm_cmplt_ps(bx, zero),
                                _mm_and_ps(_mm_cmpeq_ps(bx, zero), _mm_cmplt_ps(by, zero)));
  bx = _mm_xor_ps(bx, _mm_and_ps(flip, sign));
  by = _mm_xor_ps(by, _mm_and_ps(flip, sign));
  _mm_store_ps(l.bx.data(), bx);
  _mm_store_ps(l.by.data(), by);
  _mm_store_ps(l.quotient.data(),
               _mm_div_ps(_mm_sub_ps(_mm_mul_ps(sy, bx), _mm_mul_ps(sx, by)),
                          _mm_mul_ps(_mm_set1_ps(4.0f), t)));
  _mm_store_ps(l.length.data(), len);
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), len);
  _mm_store_ps(l.dir_x.data(), _mm_mul_ps(st0, inverse));
  _mm_store_ps(l.dir_y.data(), _mm_mul_ps(st1, inverse));
  _mm_store_ps(l.dir_z.data(), _mm_mul_ps(st2, inverse));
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
  for (size_t k = 0; k < 4; ++k) l.ok[k] = (mask >> k & 1) != 0;
}
#endif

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

}  // namespace

size_t key_seam_edges(seam_state& st, const std::vector<view_seam_edge>& edges) {
  const size_t edge_count = edges.size();
  std::vector<std::pair<uint64_t, uint32_t>>& keys = st.keys;
  if (st.queries.size() < edge_count) st.queries.resize(edge_count);
  if (st.edge_first_key.size() < edge_count) st.edge_first_key.resize(edge_count);
  if (st.lines.size() < edge_count) st.lines.resize(edge_count);
  seam_line* lines = st.lines.data();
  float farthest = 0.0f;
  // Room for a group's most keys beyond the entries of two per edge.
  const size_t most = 2 * static_cast<size_t>(max_seam_cells);
  if (keys.size() < edge_count * 2 + 4 * most) keys.resize(edge_count * 2 + 4 * most);
  std::pair<uint64_t, uint32_t>* key_store = keys.data();
  size_t key_room = keys.size();
  size_t key_count = 0;
  const view_seam_edge* edge_data = edges.data();
  seam_query* queries = st.queries.data();
  uint32_t* first_keys = st.edge_first_key.data();
  seam_key_basis basis;
  // The angles of the last few directions met.
  struct recent_angle {
    uint64_t direction_bits = 0;
    long angle = 0;
    long twice_angle = 0;
  };
  std::array<recent_angle, 4> recent{};
  size_t recent_count = 0, recent_next = 0;
  seam_key_lanes lanes;
  for (size_t group = 0; group < edge_count; group += 4) {
    const size_t in_group = std::min<size_t>(4, edge_count - group);
    const view_seam_edge* e = edge_data + group;
#if defined(KX_SEAM_KEYS_SSE2)
    bool together = false;
    if (in_group == 4) {
      basis.take(e[0].normal);
      together = basis.valid && basis.holds(e[1].normal) && basis.holds(e[2].normal) &&
                 basis.holds(e[3].normal);
    }
    if (together) {
      seam_key_four(e, basis, lanes);
    } else {
      for (size_t k = 0; k < in_group; ++k) seam_key_lane(e[k], basis, lanes, k);
    }
#else
    for (size_t k = 0; k < in_group; ++k) seam_key_lane(e[k], basis, lanes, k);
#endif
    if (key_room < key_count + 4 * most) {
      keys.resize(std::max(key_room * 2, key_count + 4 * most));
      key_store = keys.data();
      key_room = keys.size();
    }
    for (size_t lane = 0; lane < in_group; ++lane) {
      const size_t i = group + lane;
      seam_query& query = queries[i];
      query.cells = 0;
      if (!lanes.ok[lane]) continue;
      int64_t offset = 0;
      if (!seam_bucket(lanes.quotient[lane], offset)) continue;
      // The cells run from floor(first) to floor(last), each within 1e12 of
      // zero: as first < last (h and t are positive), that holds when first
      // is at least -1e12 and last below 1e12 + 1 (NaN fails both).
      const double first = lanes.first[lane], last = lanes.last[lane];
      if (!(first >= -1e12) || !(last < 1e12 + 1.0)) continue;
      const int64_t first_cell = seam_cell_below(first);
      const int64_t last_cell = seam_cell_below(last);
      if (last_cell - first_cell >= max_seam_cells) continue;
      // A near-upright direction is keyed a second time the other way
      // round. Negating the direction negates every product and sum above
      // exactly, so that line's offset is -offset and its cells run from
      // floor(-last) = -ceil(last) to floor(-first) = -ceil(first); those
      // lie within 1e12 of zero when last is at most 1e12.
      const float bx = lanes.bx[lane], by = lanes.by[lane];
      const bool twice = std::fabs(bx) < 0.02f;
      int64_t twice_first = 0, twice_last = 0;
      if (twice) {
        if (!(last <= 1e12)) continue;
        twice_first = -seam_cell_above(last);
        twice_last = -seam_cell_above(first);
        if (twice_last - twice_first >= max_seam_cells) continue;
      }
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
        } else {
          r.angle = rounded_angle(by, bx, 0.01f);
        }
        known = static_cast<size_t>(&r - recent.data());
      }
      const long angle = recent[known].angle;
      const long twice_angle = recent[known].twice_angle;
      query.direction = {lanes.dir_x[lane], lanes.dir_y[lane], lanes.dir_z[lane]};
      query.length = lanes.length[lane];
      query.angle = static_cast<int32_t>(angle);
      query.cells = static_cast<uint32_t>(last_cell - first_cell + 1);
      farthest = std::max(farthest, lanes.far[lane]);
      lines[i] = {e[lane].start, e[lane].end, e[lane].tolerance, 0.0f};
      const auto index = static_cast<uint32_t>(i);
      first_keys[i] = static_cast<uint32_t>(key_count);
      std::pair<uint64_t, uint32_t>* out = key_store + key_count;
      const uint64_t line = seam_key_of(angle, offset, 0);
      for (int64_t cell = first_cell; cell <= last_cell; ++cell) {
        *out++ = {line | (static_cast<uint64_t>(cell) & 0xffffff), index};
      }
      if (twice) {
        const uint64_t reversed = seam_key_of(twice_angle, -offset, 0);
        for (int64_t cell = twice_first; cell <= twice_last; ++cell) {
          *out++ = {reversed | (static_cast<uint64_t>(cell) & 0xffffff), index};
        }
      }
      key_count = static_cast<size_t>(out - key_store);
    }
  }
  st.max_reach = static_cast<double>(farthest) * 1.7320509;
  return key_count;
}

}  // namespace render3d
