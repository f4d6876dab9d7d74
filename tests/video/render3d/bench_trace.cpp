// One ray-traced frame of the CPU 3D at render scale 2: 5,000 quads (a
// ground of 2,500 tiles under 2,500 small tilted squares that shadow it),
// sun shadows at half resolution, on a row pool of eight threads. Each
// frame takes its hierarchy from the cache (refitted) and draws every quad
// with its tracing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <glm/geometric.hpp>

#include "base/threads/row_pool.h"
#include "raster_rig.h"

namespace {

// Builds the scene once, then orders and flushes the same stored quads in each pass. Quads and
// triangles are not added again, so the loop relies on both staying in the renderer.
void traced_frame(benchmark::State& state) {
  row_pool::start_shared(8);
  kx_test::raster_rig r(2);
  render3d::renderer_state& renderer = r.rig.renderer;
  r.rig.presentation.raytrace_allowed = 1;
  renderer.switches.from_start.rt_shadows = true;
  renderer.switches.shadow_half_res = true;
  renderer.view->light = {-0.3f, -1.0f, -0.2f};
  renderer.view->update_turn();
  // At 0.8 of the height, a point reaches the top or bottom edge when |y| / z = 0.625.
  const float focal = 0.8f * r.bitmap.height;
  const float cx = r.bitmap.width / 2.0f, cy = r.bitmap.height / 2.0f;
  std::mt19937 random(2500);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Adds a quad for the picture and two triangles for the rays from the same corners. The division
  // needs z above 0, which both loops below keep.
  const auto add = [&](const std::array<glm::vec3, 4>& corners, uint32_t colour) {
    kx_test::quad_spec spec;
    float depth = 0;
    for (int k = 0; k < 4; ++k) {
      const glm::vec3& p = corners[k];
      spec.corners[k] = {cx + focal * p.x / p.z, cy - focal * p.y / p.z, p.x, p.y, p.z};
      depth = std::max(depth, p.z);
    }
    spec.depth = depth;
    spec.colour = colour;
    render3d::quad& q = kx_test::add_quad(renderer, spec);
    // Taken before the triangles are pushed: two per quad make it the quad's index, so the third
    // quad finds 4 triangles and gets 2. Both of its triangles carry that id.
    q.ray_triangle = static_cast<int32_t>(renderer.rt_triangles.size() / 2);
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : tris) {
      raytrace::triangle tri;
      for (int a = 0; a < 3; ++a) {
        tri.P[a] = corners[t[0]][a];
        tri.Q[a] = corners[t[1]][a];
        tri.R[a] = corners[t[2]][a];
      }
      tri.id = q.ray_triangle;
      tri.one_sided = 1;
      renderer.rt_triangles.push_back(tri);
    }
  };
  for (int i = 0; i < 50; ++i) {
    for (int j = 0; j < 50; ++j) {
      const float x = -12.0f + 0.48f * i, z = 2.0f + 0.6f * j;
      add({glm::vec3{x, -1, z}, {x, -1, z + 0.6f}, {x + 0.48f, -1, z + 0.6f}, {x + 0.48f, -1, z}},
          0x406030 + static_cast<uint32_t>((i + j) % 2) * 0x101010);
    }
  }
  for (int i = 0; i < 2500; ++i) {
    // The lowest corner is about -0.975, just above the ground at -1.
    const glm::vec3 c{-10 + 20 * unit(random), -0.8f + 2.5f * unit(random), 3 + 28 * unit(random)};
    const float s = 0.1f + 0.25f * unit(random), turn = 6.2832f * unit(random);
    const glm::vec3 u{s * std::cos(turn), 0.3f * s, s * std::sin(turn)};
    const glm::vec3 v{-s * std::sin(turn), 0.2f * s, s * std::cos(turn)};
    add({c - u - v, c + u - v, c + u + v, c - u + v}, static_cast<uint32_t>(random()) & 0xffffff);
  }
  for (auto _ : state) {
    state.PauseTiming();
    r.clear();
    state.ResumeTiming();
    // Starts each pass at the same cache position as the first.
    renderer.bvh_cache_next = 0;
    renderer.order_quads();
    renderer.flush_quads(r.bitmap, r.bitmap.whole());
    benchmark::DoNotOptimize(r.bitmap.pixels.data());
  }
  // Written by hand: 50 x 50 tiles plus 2,500 squares.
  state.counters["quads"] = 5000;
}
// Wall time, because the work of the pool's threads is missing from the main thread's CPU time.
BENCHMARK(traced_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
