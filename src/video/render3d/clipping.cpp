#include "video/render3d/clipping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace render3d {

float min4(float a, float b, float c, float d) {
  return std::min(std::min(a, b), std::min(c, d));
}

float max4(float a, float b, float c, float d) {
  return std::max(std::max(a, b), std::max(c, d));
}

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

// The four plane bits of one corner: bit k set when it lies outside plane k.
[[gnu::always_inline]] inline uint32_t corner_codes(const view_t& v, const point& p) {
  return (outside_top(v, p) ? 1u : 0u) | (outside_bottom(v, p) ? 2u : 0u) |
         (outside_left(v, p) ? 4u : 0u) | (outside_right(v, p) ? 8u : 0u);
}

}  // namespace

uint32_t clip_codes(const view_t& v, int& plane, const quad& q) {
  if (plane >= plane_none) return 0;
  // Corner k's plane bits go to bits 4k..4k+3; then plane j's mask is bit j
  // of each nibble.
  const uint32_t codes = corner_codes(v, *q.p0) | corner_codes(v, *q.p1) << 4 |
                         corner_codes(v, *q.p2) << 8 | corner_codes(v, *q.p3) << 12;
  const uint32_t planes_hit =
      (codes | codes >> 4 | codes >> 8 | codes >> 12) & (0xfu << plane) & 0xfu;
  if (planes_hit == 0) {
    plane = plane_none;
    return 0;
  }
  plane = std::countr_zero(planes_hit);
  const uint32_t column = codes >> plane;
  return (column & 1u) | (column >> 3 & 2u) | (column >> 6 & 4u) | (column >> 9 & 8u);
}

point* clipper::intersect(int plane, const point& a, const point& b) {
  const double s = view.edge_slopes[plane];
  const bool vertical = plane == plane_top || plane == plane_bottom;
  const double ac = vertical ? a.y : a.x;
  const double bc = vertical ? b.y : b.x;
  const double g = (s * b.z - bc) / ((ac - bc) - s * (static_cast<double>(a.z) - b.z));
  point* n = store.take_points(1);
  *n = point{};
  n->x = static_cast<float>(static_cast<double>(a.x) * g + static_cast<double>(b.x) * (1.0 - g));
  n->y = static_cast<float>(static_cast<double>(a.y) * g + static_cast<double>(b.y) * (1.0 - g));
  n->z = static_cast<float>(static_cast<double>(a.z) * g + static_cast<double>(b.z) * (1.0 - g));
  project_point(view, *n);
  return n;
}

void clipper::store_quad(const quad& q) {
  if (!drawable_corner(*q.p0) || !drawable_corner(*q.p1) || !drawable_corner(*q.p2) ||
      !drawable_corner(*q.p3)) {
    if (!store.bad_corner_seen) {
      store.bad_corner_seen = true;
      std::fprintf(stderr,
                   "Karvex renderer: quads with corners off any screen left out (frame %llu)\n",
                   static_cast<unsigned long long>(frame));
    }
    return;
  }
  if (!store.check_capacity(0, 1)) return;
  *store.quad_cursor++ = q;
}

void clipper::clip_quad_from(int plane, const quad& q, point* p0, point* p1, point* p2, point* p3) {
  quad piece = q;
  piece.p0 = p0;
  piece.p1 = p1;
  piece.p2 = p2;
  piece.p3 = p3;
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
  for (; e < 4; ++e) {
    if ((mask >> e) & 1u && !((mask >> ((e + 3) & 3)) & 1u)) break;
  }
  point* o0 = corners[e];
  point* o1 = corners[(e + 1) & 3];
  point* o2 = corners[(e + 2) & 3];
  point* o3 = corners[(e + 3) & 3];
  const bool out1 = (mask >> ((e + 1) & 3)) & 1u;
  const bool out2 = (mask >> ((e + 2) & 3)) & 1u;
  if (!store.check_capacity(4, 0)) return;
  if (!out1 && !out2) {
    point* a = intersect(plane, *o0, *o1);
    point* b = intersect(plane, *o3, *o0);
    clip_quad_from(plane, q, a, o1, o2, o3);
    clip_quad_from(plane, q, o3, b, a, a);
  } else if (!out1 && out2) {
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
