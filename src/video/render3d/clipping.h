// Projection of view-space points and whole-quad clipping against the four
// edge planes of the view's window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "video/render3d/geometry_store.h"
#include "video/render3d/view.h"

namespace render3d {

// Plane numbers in the order they are tried; 4 = past the last plane.
enum clip_plane : int { plane_top = 0, plane_bottom = 1, plane_left = 2, plane_right = 3 };
inline constexpr int plane_none = 4;

inline bool outside_top(const view_t& v, const point& p) {
  return p.y > p.z * v.edge_slopes[edge_top];
}
inline bool outside_bottom(const view_t& v, const point& p) {
  return p.y < p.z * v.edge_slopes[edge_bottom];
}
inline bool outside_left(const view_t& v, const point& p) {
  return p.x < p.z * v.edge_slopes[edge_left];
}
inline bool outside_right(const view_t& v, const point& p) {
  return p.x > p.z * v.edge_slopes[edge_right];
}

inline float min4(float a, float b, float c, float d) {
  return std::min(std::min(a, b), std::min(c, d));
}
inline float max4(float a, float b, float c, float d) {
  return std::max(std::max(a, b), std::max(c, d));
}

// The view's projection values, copied once so that writing points does not
// read them again for every point.
struct projection {
  float scale_x;
  float scale_y;
  float centre_offset_x;
  float centre_offset_y;
  float centre_x;
  float centre_y;
  float side_margin;
  float render_scale;

  explicit projection(const view_t& v)
      : scale_x(v.scale_x),
        scale_y(v.scale_y),
        centre_offset_x(v.centre_offset_x),
        centre_offset_y(v.centre_offset_y),
        centre_x(static_cast<float>(v.centre_x)),
        centre_y(static_cast<float>(v.centre_y)),
        side_margin(v.side_margin),
        render_scale(v.render_scale) {}
  // Screen position of a view-space point with z > 0; returns whether it can
  // be drawn (drawable_corner).
  inline bool apply(point& p) const;
};

// Screen position of a view-space point with z > 0.
inline void project_point(const view_t& v, point& p);
// Screen position of a screen-space point (x, y taken as the native picture's).
void place_screen_point(const view_t& v, point& p, float x, float y, float z);
// Truncated screen position when both coordinates are finite and within
// +-2^23; otherwise 0 (the quad holding it is dropped when stored). Returns
// drawable_corner.
inline bool set_screen_integers(point& p);
inline bool drawable_corner(const point& p) {
  // Without short cuts: three tests and no branches.
  const int in_x = std::fabs(p.sx) <= screen_limit;
  const int in_y = std::fabs(p.sy) <= screen_limit;
  const int finite = std::isfinite(p.z);
  return (in_x & in_y & finite) != 0;
}

// The outside mask of the first plane from `plane` on that has a corner
// outside; `plane` becomes that plane, or plane_none with mask 0.
uint32_t clip_codes(const view_t& v, int& plane, const quad& q);

// One corner's codes for clipper::clip_coded: bit j set when it lies outside
// plane j, bit 4 when its screen position cannot be drawn.
inline constexpr uint32_t code_undrawable = 0x10;
inline uint32_t corner_codes(const view_t& v, const point& p, bool drawable) {
  return (outside_top(v, p) ? 1u : 0u) | (outside_bottom(v, p) ? 2u : 0u) |
         (outside_left(v, p) ? 4u : 0u) | (outside_right(v, p) ? 8u : 0u) |
         (drawable ? 0u : code_undrawable);
}

inline bool set_screen_integers(point& p) {
  if (drawable_corner(p)) {
    p.sx_int = static_cast<int32_t>(p.sx);
    p.sy_int = static_cast<int32_t>(p.sy);
    return true;
  }
  p.sx_int = 0;
  p.sy_int = 0;
  return false;
}

inline bool projection::apply(point& p) const {
  p.px = p.x / p.z;
  p.py = p.y / p.z;
  p.sx = (p.px * scale_x + centre_offset_x + centre_x + side_margin) * render_scale;
  p.sy = (centre_y - (p.py * scale_y + centre_offset_y)) * render_scale;
  return set_screen_integers(p);
}

inline void project_point(const view_t& v, point& p) {
  projection(v).apply(p);
}

// Writes quads into the store; a quad with a corner that cannot be drawn is
// dropped (one line per frame).
struct clipper {
  geometry_store& store;
  const view_t& view;
  uint64_t frame = 0;
  projection screen{view};

  // Clips from `plane` on; `known_mask` 0 lets clip_codes find the mask.
  void clip_quad(int plane, const quad& q, uint32_t known_mask);
  // The quad of these corners (other fields from `q`) from plane + 1 on.
  void clip_quad_from(int plane, const quad& q, point* p0, point* p1, point* p2, point* p3);
  // clip_quad for a quad whose corners' corner_codes are known (the same
  // planes tried, the same pieces stored).
  void clip_coded(int plane, const quad& q, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    if (stores_whole(plane, c0, c1, c2, c3)) {
      if (quad* to = take_quad()) *to = q;
    } else if (plane >= plane_none || ((c0 | c1 | c2 | c3) & 0xfu) >> plane == 0) {
      store_quad(q);
    } else {
      clip_coded_planes(plane, q, c0, c1, c2, c3);
    }
  }
  // Whether clip_coded stores the quad as it is: no corner outside a plane
  // from `plane` on, and every corner drawable.
  static bool stores_whole(int plane, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    const uint32_t all = c0 | c1 | c2 | c3;
    return (all & code_undrawable) == 0 && (plane >= plane_none || (all & 0xfu) >> plane == 0);
  }
  // The next quad of the store for the caller to fill (capacity checked as
  // store_quad checks it), or null when the store is full.
  quad* take_quad() {
    if (!store.check_capacity(0, 1)) return nullptr;
    return store.quad_cursor++;
  }
  // Copies the quad into the store at the write cursor.
  void store_quad(const quad& q);

 private:
  point* intersect(int plane, const point& a, const point& b);
  // clip_coded when a plane from `plane` on has a corner outside.
  void clip_coded_planes(int plane, const quad& q, uint32_t c0, uint32_t c1, uint32_t c2,
                         uint32_t c3);
};

}  // namespace render3d
