// Seam closing: the open outer edges of a model's near-horizontal polygons,
// their view-space copies per drawn object, and at the flush the quads that
// fill the gaps between edges of different pieces on close parallel planes.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

// x86-64 always has SSE2; MSVC says so only by its target macro.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KX_SEAM_PLAIN)
#define KX_SEAM_QUADS_SSE2 1
#include <emmintrin.h>
#endif

#include "video/render3d/render_state.h"
#include "video/render3d/seam_index.h"
#include "video/render3d/seam_keys.h"
#include "video/render3d/seam_vectors.h"

namespace render3d {

namespace {

using namespace seam_vectors;

#if defined(KX_SEAM_QUADS_SSE2)
// A seam quad's four corners in lanes (x, y, z of a, b, b + shift, a +
// shift): the outside tests of the view's edges, bit k for corner k, in the
// order of the clip planes.
struct seam_corner_lanes {
  __m128 x, y, z;
  std::array<uint32_t, 4> outside{};  // top, bottom, left, right
  uint32_t behind = 0;                // z <= 0
};

// Each edge of the view is tested as x or y against z times a slope, so nothing is divided and
// corners at or behind the eye need no special case here.
seam_corner_lanes seam_corners(const vec3& a, const vec3& b, const vec3& shift, const view_t& v) {
  seam_corner_lanes c;
  // Lanes 0 and 1 are a and b as they are; 2 and 3 are b + shift and
  // a + shift, each sum as the plain code does it.
  const auto lane = [](float a_value, float b_value, float shift_value) {
    const __m128 ends = _mm_setr_ps(a_value, b_value, 0.0f, 0.0f);
    const __m128 shifted = _mm_add_ps(ends, _mm_set1_ps(shift_value));
    // The selector takes lanes 0 and 1 of `ends`, then lanes 1 and 0 of `shifted`. That gives a,
    // b, b + shift, a + shift, a ring in the same order as `corners` in close_seams.
    return _mm_shuffle_ps(ends, shifted, _MM_SHUFFLE(0, 1, 1, 0));
  };
  c.x = lane(a[0], b[0], shift[0]);
  c.y = lane(a[1], b[1], shift[1]);
  c.z = lane(a[2], b[2], shift[2]);
  const auto bits = [](__m128 m) { return static_cast<uint32_t>(_mm_movemask_ps(m)); };
  const auto slope = [&](int e) { return _mm_mul_ps(c.z, _mm_set1_ps(v.edge_slopes[e])); };
  // The comparisons are strict, so a corner exactly on an edge counts as inside. The order of the
  // four entries matters, since close_seams indexes them with plane_top, plane_bottom, plane_left
  // and plane_right.
  c.outside = {
      bits(_mm_cmpgt_ps(c.y, slope(edge_top))), bits(_mm_cmplt_ps(c.y, slope(edge_bottom))),
      bits(_mm_cmplt_ps(c.x, slope(edge_left))), bits(_mm_cmpgt_ps(c.x, slope(edge_right)))};
  c.behind = bits(_mm_cmple_ps(c.z, _mm_setzero_ps()));
  return c;
}

// The four points of the corners, each as a point of the store is made:
// the screen position of a corner in front of the eye (projection::apply,
// the same operations in the same order), zeros for one behind it.
void store_seam_points(const seam_corner_lanes& c, const projection& screen, point* out) {
  // The loop at the end writes eight consecutive floats over the start of a point and then sy at
  // byte 32. A change to the layout of `point` must fail here rather than scatter values into the
  // wrong fields.
  static_assert(sizeof(point) == 44 && offsetof(point, px) == 12 && offsetof(point, sy) == 32);
  const __m128 zero = _mm_setzero_ps();
  const __m128 front = _mm_cmpgt_ps(c.z, zero);
  // The division runs in all four lanes, even where z is zero or negative; the mask then turns
  // those results into plain zeros.
  const __m128 px = _mm_and_ps(front, _mm_div_ps(c.x, c.z));
  const __m128 py = _mm_and_ps(front, _mm_div_ps(c.y, c.z));
  // The additions stay nested in this order because float addition is not associative: regrouping
  // them could change the last bit and part these corners from points placed by projection::apply.
  const __m128 sx = _mm_and_ps(
      front,
      _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(px, _mm_set1_ps(screen.scale_x)),
                                                  _mm_set1_ps(screen.centre_offset_x)),
                                       _mm_set1_ps(screen.centre_x)),
                            _mm_set1_ps(screen.side_margin)),
                 _mm_set1_ps(screen.render_scale)));
  const __m128 sy = _mm_and_ps(
      front, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(screen.centre_y),
                                   _mm_add_ps(_mm_mul_ps(py, _mm_set1_ps(screen.scale_y)),
                                              _mm_set1_ps(screen.centre_offset_y))),
                        _mm_set1_ps(screen.render_scale)));
  // drawable_corner: both within the limit and z finite (z - z is 0).
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 limit = _mm_set1_ps(screen_limit);
  // Clearing the sign bit gives the absolute value. A NaN fails both comparisons, and an infinite
  // z gives NaN for z - z, which fails the equality.
  const __m128 drawable = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, sx), limit),
                                                _mm_cmple_ps(_mm_andnot_ps(sign, sy), limit)),
                                     _mm_cmpeq_ps(_mm_sub_ps(c.z, c.z), zero));
  const __m128 whole = _mm_and_ps(front, drawable);
  // The conversion truncates toward zero, so -1.7 becomes -1. Lanes that are not drawable are
  // masked to 0 afterwards, which discards whatever an out-of-range conversion left. The integers
  // travel on as raw bits in float registers and are never used as floats.
  const __m128 sx_int = _mm_and_ps(whole, _mm_castsi128_ps(_mm_cvttps_epi32(sx)));
  const __m128 sy_int = _mm_and_ps(whole, _mm_castsi128_ps(_mm_cvttps_epi32(sy)));
  // The lanes hold one field for four corners; the two transposes turn them into one corner per
  // register: x, y, z, px in the first set and py, sx_int, sy_int, sx in the second.
  __m128 r0 = c.x, r1 = c.y, r2 = c.z, r3 = px;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  __m128 q0 = py, q1 = sx_int, q2 = sy_int, q3 = sx;
  _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
  const __m128 first[4] = {r0, r1, r2, r3};
  const __m128 second[4] = {q0, q1, q2, q3};
  alignas(16) std::array<float, 4> last_sy;
  _mm_store_ps(last_sy.data(), sy);
  for (size_t k = 0; k < 4; ++k) {
    auto* bytes = reinterpret_cast<float*>(out + k);
    // Points lie 44 bytes apart, so these stores cannot rely on 16-byte alignment.
    _mm_storeu_ps(bytes, first[k]);
    _mm_storeu_ps(bytes + 4, second[k]);
    out[k].sy = last_sy[k];
    out[k].near_cross = 0;
    out[k].cross_distance = 0.0f;
  }
}
#endif

// Ends and corners closer than this are the same; pieces must be longer.
constexpr float seam_reach = 2.0f;
// Models with more drawn polygons than this give no seam edges: the search
// compares every edge with every polygon.
constexpr size_t max_seam_polygons = 512;
// Nor do models whose records run on past this many: the decoder keeps a
// colour per polygon number of an object with seam edges.
constexpr uint32_t max_seam_records = 0x10000;

// The corners run round the outline. `number` counts records, including those that draw nothing,
// and is later the index into the object's polygon colours.
struct model_polygon {
  std::array<vec3, 4> corners;
  vec3 normal;
  uint32_t number = 0;
};

// Decodes a strip: two starting corners in six words, then records of ten words holding a header,
// a normal and two corners. A polygon joins the current edge to the record's corners, and the link
// field picks which of its sides the next one continues from. Over either limit the result is
// empty rather than cut short, as a missing neighbour would make a shared side look open.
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
  // `start > words` is tested first, so that the unsigned subtraction cannot wrap; the two
  // starting corners need six words.
  if (bytes == nullptr || start > words || words - start <= 5) return polygons;
  vec3 edge_a = corner(start);
  vec3 edge_b = corner(start + 3);
  // A size of zero sets no count, leaving a type 0 record, the end of memory or the limits to stop
  // the loop.
  const uint32_t limit = size == 0 ? 0xffffffffu : size;
  uint64_t record = start + 6;
  for (uint32_t number = 0; number < limit; ++number, record += 10) {
    if (record >= words || words - record < 10) break;
    if (number == max_seam_records) return {};
    const uint32_t h = word(record);
    const uint32_t type = h & 3;
    if (type == 0) break;
    const vec3 a = corner(record + 4);
    // A type 2 record yields a triangle stored as a quad with its last corner repeated. The side
    // of length zero this makes is dropped later by the length test in find_open_edges.
    const vec3 b = type == 2 ? a : corner(record + 7);
    const uint32_t link = (h >> 8) & 3;
    // A record with link 0 adds no polygon; it only moves the current edge, but still uses up a
    // number.
    if (link == 0) {
      edge_a = a;
      edge_b = b;
      continue;
    }
    if (polygons.size() == max_seam_polygons) return {};
    polygons.push_back(
        {{edge_b, edge_a, a, b}, {real(record + 1), real(record + 2), real(record + 3)}, number});
    // Link 1 continues from the side edge_a to a, link 2 from a to b, and link 3 from b to edge_b.
    // The next polygon runs along that side in the opposite direction.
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

// Both pairings are tried because neighbours in a strip run along their common side in opposite
// directions.
bool ends_meet(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1) {
  const auto near = [](const vec3& p, const vec3& q) { return length(sub(p, q)) <= seam_reach; };
  return (near(a0, b0) && near(a1, b1)) || (near(a0, b1) && near(a1, b0));
}

// Takes the sides of near-horizontal polygons, drops those that another polygon shares, and cuts
// out the stretches where another polygon stands against the side. What remains is given out as
// pieces. Neighbours of any slope count, so a floor side shared whole with a wall is not open.
std::vector<seam_edge> find_open_edges(const std::vector<model_polygon>& polygons) {
  std::vector<seam_edge> edges;
  std::vector<std::pair<float, float>> intervals;
  for (const model_polygon& p : polygons) {
    const float n_length = length(p.normal);
    // The tests are negated so that a NaN is rejected too. The factor 0.95 admits normals within
    // about 18 degrees of vertical: (0.6, 0.8, 0) has length 1 and fails, as 0.8 is below 0.95.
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
      // The horizontal direction at right angles to the side. A vertical side has none, and is
      // skipped below.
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
        // A polygon covers part of the side when its corners all lie close to the vertical plane
        // through the side and at least one is near the height of the side's start. Its extent
        // along `d` is then the covered interval.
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
      // `h` is how far the side is covered so far, which works only because the intervals are
      // sorted by start. With a length of 100 and intervals (-10, 30), (25, 40) and (70, 80), the
      // pieces are 40 to 70 and 80 to 100. The maximum keeps a nested interval from moving `h`
      // back.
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

}  // namespace

const std::vector<seam_edge>& renderer_state::extract_seam_edges(const uint8_t* model_bytes,
                                                                 uint64_t start,
                                                                 uint64_t memory_words,
                                                                 uint32_t size,
                                                                 uint32_t polygon_address) {
  // The address alone is the key, so the first result for it is returned whatever the other
  // arguments are later. Empty results are kept as well, which spares rereading models that gave
  // no edges.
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
  // The scale is measured on the x axis alone and then stands for the whole transform, both in the
  // distance test and in the tolerance.
  const float scale = length(sub(place({1.0f, 0.0f, 0.0f}), origin));
  // Counted before the distance test, so an object that stores nothing still uses up a serial.
  seams.object_serial += 1;
  // Objects whose origin is more than 16000 model units from the eye add no edges: at a scale of
  // 0.5 that is 8000 view units. A NaN also ends here.
  if (!(16000.0f * scale >= length(origin))) return;
  for (const seam_edge& e : edges) {
    view_seam_edge out;
    out.start = place(e.start);
    out.end = place(e.end);
    out.centre = place(e.centre);
    // The normal is a direction, so the transformed origin is subtracted to remove the
    // translation.
    const vec3 n = sub(place(e.normal), origin);
    const float n_length = length(n);
    out.normal = n_length > 0.0f ? mul(n, 1.0f / n_length) : n;
    out.tolerance = seam_reach * scale;
    // -1 marks an edge without a colour; the wider signed type keeps it apart from any 32-bit
    // colour word.
    out.colour = e.polygon_number < polygon_colours.size() ? polygon_colours[e.polygon_number] : -1;
    out.object_serial = seams.object_serial;
    out.polygon_number = e.polygon_number;
    out.draw_last = draw_last ? 1 : 0;
    seams.edges.push_back(out);
  }
}

// The edges gathered since the last flush are keyed, indexed and matched in that order, and the
// list is emptied at the end. Matches refer to edges by position and `closing` holds a raw pointer
// to them, so the list must not grow or be reordered in between.
void renderer_state::close_seams() {
  std::vector<view_seam_edge>& edges = seams.edges;
  if (edges.empty()) return;
  key_seam_edges(seams, edges);
  build_seam_index(seams, edges);
  const view_t& view_now = *view;
  clipper writer{store, view_now, frame()};
  // The quads of edge j from its matches, in edge order; false when the
  // store is full for this frame, so that nothing more can be drawn.
  struct closing {
    renderer_state& r;
    const view_t& view_now;
    clipper& writer;
    const view_seam_edge* edge_data;
    bool close(uint32_t j, seam_match* first_match, size_t match_count) {
      const std::span<seam_match> matches(first_match, match_count);
      const seam_query& k = r.seams.queries[j];
      const view_seam_edge& p = edge_data[j];
      const vec3& d_unit = k.direction;
      // Sorting by partner makes the order of the quads independent of the order in which the
      // matches were found.
      if (match_count > 1)
        std::sort(matches.begin(), matches.end(),
                  [](const seam_match& a, const seam_match& b) { return a.partner < b.partner; });
      for (const seam_match& m : matches) {
        // A pair is left to its lower-numbered edge, so it is not drawn twice. Matches skipped
        // here still take part in the nearer-partner test below.
        if (m.partner < j) continue;
        bool nearer_partner = false;
        for (const seam_match& other : matches) {
          if (&other == &m) continue;
          // A match gives way to a closer one on the same side whose range overlaps it, even in
          // part: at distance 3 over 0 to 50 it is dropped for one at distance 1 over 40 to 90. At
          // equal distances neither gives way, and ranges that only touch do not overlap.
          if ((other.d > 0.0f) == (m.d > 0.0f) && std::fabs(other.d) < std::fabs(m.d) &&
              other.lo < m.hi && m.lo < other.hi) {
            nearer_partner = true;
            break;
          }
        }
        if (nearer_partner) continue;
        const view_seam_edge& s = edge_data[m.partner];
        // When the partner lies on the side p's normal points to, p gives the colour, otherwise
        // the partner does. An edge without a colour hands the role to the other, which then also
        // supplies the centre and draw_last.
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
        // The eye is the origin of view space, so this is its side of the quad's plane. The quad
        // is drawn only if the giver's centre is on the same side. For a plane z = 10 with normal
        // (0, 0, 1), a centre at z = 4 gives -6 times -10 and passes; one at z = 15 gives 5 times
        // -10 and is dropped.
        const float eye_side = -dot(plane, corners[0]);
        if (!(centre_side * eye_side > 0.0f)) continue;

        geometry_store& store = r.store;
        // Asked before any point is taken, so stopping here leaves no half-made quad in the store.
        if (!store.check_capacity(4, 0)) return false;
#if defined(KX_SEAM_QUADS_SSE2)
        const seam_corner_lanes lanes = seam_corners(a, b, shift, view_now);
        // Dropped when every corner lies outside one edge or behind the eye.
        if (lanes.outside[plane_top] == 15 || lanes.outside[plane_bottom] == 15 ||
            lanes.outside[plane_left] == 15 || lanes.outside[plane_right] == 15 ||
            lanes.behind == 15) {
          continue;
        }
        point* first = store.take_points(4);
        store_seam_points(lanes, writer.screen, first);
        // The first plane with a corner outside, as clip_codes finds it.
        int clip_from = plane_top;
        // An outside mask of 4 for the left edge, with top and bottom at 0, stops the search at
        // plane_left with only corner 2, b + shift, outside. If no corner is outside an edge, the
        // search ends at plane_none and the mask is 0.
        while (clip_from < plane_none && lanes.outside[static_cast<size_t>(clip_from)] == 0) {
          ++clip_from;
        }
        const uint32_t clip_mask =
            clip_from < plane_none ? lanes.outside[static_cast<size_t>(clip_from)] : 0;
#else
        point* first = store.take_points(4);
        uint32_t shared = 0x1f;
        for (size_t c = 0; c < 4; ++c) {
          point& pt = first[c];
          pt = point{};
          pt.x = corners[c][0];
          pt.y = corners[c][1];
          pt.z = corners[c][2];
          const uint32_t bits =
              (outside_left(view_now, pt) ? 1u : 0u) | (outside_right(view_now, pt) ? 2u : 0u) |
              (outside_top(view_now, pt) ? 4u : 0u) | (outside_bottom(view_now, pt) ? 8u : 0u) |
              (pt.z <= 0.0f ? 16u : 0u);
          // A bit survives only if every corner has it, meaning the whole quad is beyond that one
          // edge or behind the eye. Corners outside different edges leave 0 and the quad goes on
          // to the clipper.
          shared &= bits;
        }
        if (shared != 0) {
          // The points were taken before the test in this branch, so a dropped quad gives its four
          // back.
          store.point_cursor -= 4;
          continue;
        }
        for (size_t c = 0; c < 4; ++c) {
          // Corners at or behind the eye keep the zero screen position from `point{}`, which also
          // avoids dividing by their z.
          if (first[c].z > 0.0f) writer.screen.apply(first[c]);
        }
        const int clip_from = plane_top;
        const uint32_t clip_mask = 0;
#endif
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
        writer.clip_quad(clip_from, q, clip_mask);
      }
      return true;
    }
  };
  closing work{*this, view_now, writer, edges.data()};
  match_seams(
      seams, edges,
      [](void* context, uint32_t j, seam_match* matches, size_t count) {
        // The lambda captures nothing, so its state arrives through the context pointer, which
        // must be the `closing` passed below; that object lives on this stack frame until
        // match_seams returns.
        return static_cast<closing*>(context)->close(j, matches, count);
      },
      &work);
  // Reached also when a full store ended the matching early, so edges left undrawn are not carried
  // over to the next flush.
  edges.clear();
}

}  // namespace render3d
