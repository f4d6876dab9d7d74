/*
 * Places screen-space points and cuts quads at the window's four edge planes, writing what remains
 * to the geometry store. clip_quad finds the first plane with a corner outside, cuts there and
 * sends each piece through clip_quad_from to the planes after it; a piece that passes the last
 * plane is copied by store_quad. New corners come from the store and are projected as they are
 * made. A triangular piece is a quad whose last two corners are the same point.
 */
#include "video/render3d/clipping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/log/log.h"

namespace render3d {

void place_screen_point(const view_t& v, point& p, float x, float y, float z) {
  p.x = x;
  p.y = y;
  p.z = z;
  p.px = x;
  p.py = y;
  p.sx = (x + static_cast<float>(v.centre_x) + v.side_margin) * v.render_scale;
  p.sy = (static_cast<float>(v.centre_y) - y) * v.render_scale;
  set_screen_integers(p);
}

namespace {

// The four corners of a quad side by side, so that one comparison tests all
// of them (the same single-precision products and comparisons per corner).
using float4 = float __attribute__((vector_size(16)));
using int4 = int32_t __attribute__((vector_size(16)));

// Bit k set when lane k of a comparison holds.
[[gnu::always_inline]] inline uint32_t lane_bits(int4 t) {
  // A lane that holds is all ones, so each AND leaves just that lane's bit.
  return (t[0] & 1u) | (t[1] & 2u) | (t[2] & 4u) | (t[3] & 8u);
}

}  // namespace

uint32_t clip_codes(const view_t& v, int& plane, const quad& q) {
  if (plane >= plane_none) return 0;
  const point &a = *q.p0, &b = *q.p1, &c = *q.p2, &d = *q.p3;
  const float4 x = {a.x, b.x, c.x, d.x};
  const float4 y = {a.y, b.y, c.y, d.y};
  const float4 z = {a.z, b.z, c.z, d.z};
  // Plane j's outside mask, bit k for corner k.
  const uint32_t masks[4] = {
      lane_bits(y > z * v.edge_slopes[edge_top]), lane_bits(y < z * v.edge_slopes[edge_bottom]),
      lane_bits(x < z * v.edge_slopes[edge_left]), lane_bits(x > z * v.edge_slopes[edge_right])};
  for (int j = plane; j < plane_none; ++j) {
    if (masks[j] != 0) {
      plane = j;
      return masks[j];
    }
  }
  plane = plane_none;
  return 0;
}

point* clipper::intersect(int plane, const point& a, const point& b) {
  const double s = view.edge_slopes[plane];
  const bool vertical = plane == plane_top || plane == plane_bottom;
  const double ac = vertical ? a.y : a.x;
  const double bc = vertical ? b.y : b.x;
  // g is the weight of a at the point where the edge meets coordinate = s * z; callers pass ends
  // on opposite sides. With s = 1, a at x = 0 and b at x = 4, both at z = 2, g is (2 - 4) / -4 =
  // 0.5 and the cut lies at x = 2.
  const double g = (s * b.z - bc) / ((ac - bc) - s * (static_cast<double>(a.z) - b.z));
  point* n = store.take_points(1);
  *n = point{};
  n->x = static_cast<float>(static_cast<double>(a.x) * g + static_cast<double>(b.x) * (1.0 - g));
  n->y = static_cast<float>(static_cast<double>(a.y) * g + static_cast<double>(b.y) * (1.0 - g));
  n->z = static_cast<float>(static_cast<double>(a.z) * g + static_cast<double>(b.z) * (1.0 - g));
  screen.apply(*n);
  return n;
}

void clipper::store_quad(const quad& q) {
  // drawable_corner for the four corners at once: |s| <= limit and z finite.
  const point &a = *q.p0, &b = *q.p1, &c = *q.p2, &d = *q.p3;
  const float4 sx = {a.sx, b.sx, c.sx, d.sx};
  const float4 sy = {a.sy, b.sy, c.sy, d.sy};
  const float4 z = {a.z, b.z, c.z, d.z};
  // Infinite and NaN z both fail the comparison with the largest float, which stands in for
  // isfinite on four lanes.
  const float most = std::numeric_limits<float>::max();
  const int4 drawable = (sx <= screen_limit) & (sx >= -screen_limit) & (sy <= screen_limit) &
                        (sy >= -screen_limit) & (z <= most) & (z >= -most);
  if (lane_bits(drawable) != 15) {
    if (!store.bad_corner_seen) {
      store.bad_corner_seen = true;
      log_once({"renderer", "quads with corners off any screen"},
               "Karvex renderer: quads with corners off any screen left out (frame %llu)\n",
               static_cast<unsigned long long>(frame));
    }
    return;
  }
  if (quad* to = take_quad()) *to = q;
}

void clipper::clip_coded_planes(int plane, const quad& q, uint32_t c0, uint32_t c1, uint32_t c2,
                                uint32_t c3) {
  // Drops planes before the starting one. clip_coded calls this only when a bit is left, so
  // countr_zero yields a real plane. From plane 1 with c0 = 8 and c1 = 2, the plane is 1 and the
  // mask is 2.
  const uint32_t planes_hit = (c0 | c1 | c2 | c3) & (0xfu << plane) & 0xfu;
  plane = std::countr_zero(planes_hit);
  const uint32_t mask = (c0 >> plane & 1u) | (c1 >> plane & 1u) << 1 | (c2 >> plane & 1u) << 2 |
                        (c3 >> plane & 1u) << 3;
  clip_quad(plane, q, mask);
}

void clipper::clip_quad_from(int plane, const quad& q, point* p0, point* p1, point* p2, point* p3) {
  quad piece = q;
  piece.p0 = p0;
  piece.p1 = p1;
  piece.p2 = p2;
  piece.p3 = p3;
  // Mask 0 has the new corners tested afresh. Starting at plane + 1 leaves the plane just cut
  // untested, so rounding in a new corner cannot cause a second cut there.
  clip_quad(plane + 1, piece, 0);
}

void clipper::clip_quad(int plane, const quad& q, uint32_t known_mask) {
  const uint32_t mask = known_mask != 0 ? known_mask : clip_codes(view, plane, q);
  if (plane >= plane_none) {
    store_quad(q);
    return;
  }
  if (mask == 15) return;
  point* const corners[4] = {q.p0, q.p1, q.p2, q.p3};
  int e = 0;
  // Finds an outside corner whose predecessor is inside; the mask is neither 0 nor 15 here, so one
  // exists. Mask 9 (corners 0 and 3) gives e = 3. Hence o0 is outside and o3 inside in the cases
  // below.
  for (; e < 4; ++e) {
    if ((mask >> e) & 1u && !((mask >> ((e + 3) & 3)) & 1u)) break;
  }
  point* o0 = corners[e];
  point* o1 = corners[(e + 1) & 3];
  point* o2 = corners[(e + 2) & 3];
  point* o3 = corners[(e + 3) & 3];
  const bool out1 = (mask >> ((e + 1) & 3)) & 1u;
  const bool out2 = (mask >> ((e + 2) & 3)) & 1u;
  // No case makes more than four points, so one check covers the intersect calls below.
  if (!store.check_capacity(4, 0)) return;
  if (!out1 && !out2) {
    // One corner outside leaves five sides: a quad and the triangle o3, b, a.
    point* a = intersect(plane, *o0, *o1);
    point* b = intersect(plane, *o3, *o0);
    clip_quad_from(plane, q, a, o1, o2, o3);
    clip_quad_from(plane, q, o3, b, a, a);
  } else if (!out1 && out2) {
    // Opposite corners outside leave two separate triangles, at o1 and o3.
    point* a = intersect(plane, *o0, *o1);
    point* b = intersect(plane, *o1, *o2);
    point* ee = intersect(plane, *o2, *o3);
    point* f = intersect(plane, *o3, *o0);
    clip_quad_from(plane, q, a, o1, b, b);
    clip_quad_from(plane, q, ee, o3, f, f);
  } else if (out1 && !out2) {
    point* a = intersect(plane, *o1, *o2);
    point* b = intersect(plane, *o3, *o0);
    clip_quad_from(plane, q, a, o2, o3, b);
  } else {
    point* ee = intersect(plane, *o2, *o3);
    point* f = intersect(plane, *o3, *o0);
    clip_quad_from(plane, q, ee, o3, f, f);
  }
}

}  // namespace render3d
