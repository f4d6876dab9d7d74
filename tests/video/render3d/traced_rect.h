// Rectangles in view space for the traced scenes of the tests, their two
// ray-tracing triangles as the decoder makes them, and the scene the tests
// share: a ground seen through a pinhole camera, a blocker and a lamp over
// it and a mirror wall behind it, under the sun.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "video/raytrace/records.h"

namespace kx_test {

// origin + a u + b v; its corners run origin, +u, +u+v, +v.
struct traced_rect {
  glm::vec3 origin, u, v;
  uint32_t colour;
  float emission = 0;
  glm::vec3 corner(int k) const {
    const glm::vec3 c[4] = {origin, origin + u, origin + u + v, origin + v};
    return c[k];
  }
};

// Appends the rectangle's triangle pair (corners 0 1 2 and 0 2 3) to the
// list; returns the pair's number, its triangles' id.
inline int32_t add_rect_triangles(std::vector<raytrace::triangle>& triangles, const traced_rect& r,
                                  uint8_t one_sided = 1) {
  const int32_t id = static_cast<int32_t>(triangles.size() / 2);
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& c : corners) {
    raytrace::triangle t;
    for (int a = 0; a < 3; ++a) {
      t.P[a] = r.corner(c[0])[a];
      t.Q[a] = r.corner(c[1])[a];
      t.R[a] = r.corner(c[2])[a];
    }
    t.id = id;
    t.colour = r.colour;
    t.one_sided = one_sided;
    t.emission = r.emission;
    triangles.push_back(t);
  }
  return id;
}

namespace traced_scene {
inline const traced_rect ground{{-5, -1, 2}, {0, 0, 12}, {10, 0, 0}, 0x608040};
inline const traced_rect blocker{{-1, 0.5f, 5}, {0, 0, 2}, {2, 0, 0}, 0xc02020};
inline const traced_rect lamp{{1.5f, 1.2f, 3.5f}, {0.5f, 0, 0}, {0, 0, 0.5f}, 0xffffff, 2.0f};
inline const traced_rect mirror{{-5, -1, 11}, {10, 0, 0}, {0, 4, 0}, 0x8080c0};
inline const glm::vec3 sun{0.3f, 1.0f, 0.2f};  // toward the sun
}  // namespace traced_scene

}  // namespace kx_test
