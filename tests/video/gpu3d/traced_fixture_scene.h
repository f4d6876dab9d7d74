// A small traced scene for the traced kernels' tests and benchmark: a
// ground, a row of posts, a panel standing on the ground, a lamp, a back wall
// and a mirror wall at the side, under the sun. Its triangles, hierarchy,
// lights and receivers are made by the CPU's ray tracer, so the CPU's shading
// of the same scene is at hand.
#pragma once

#include <cstdint>
#include <vector>

#include "video/gpu3d/traced_scene.h"
#include "video/raytrace/bvh.h"
#include "video/raytrace/shading.h"

namespace traced_test {

inline constexpr int fixture_width = 320;
inline constexpr int fixture_height = 240;

struct fixture_scene {
  frame gpu;  // the GPU's frame: polygons, spans and tracing records
  std::vector<raytrace::triangle> triangles;
  raytrace::bvh hierarchy;
  std::vector<raytrace::light> lights;
  std::vector<raytrace::quad_context> contexts;  // one per polygon
  std::vector<int32_t> modes;                    // -1: not a receiver
};

fixture_scene make_fixture_scene();

// The CPU's picture: every span in drawing order, receivers shaded pixel by
// pixel (through per-quad caches at half resolution) as the rasteriser does.
std::vector<uint32_t> cpu_picture(const fixture_scene& s, bool half_resolution);

}  // namespace traced_test
