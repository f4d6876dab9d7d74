// The board's GPU frames through the real backend give exactly the CPU's
// pictures: seeded random scenes (opaque and translucent quads, lines,
// one-point quads, shadow depth on and off, several viewports in a frame) at
// render scales 1 (the CPU's spans), 2 and 3 (the rows kernel), and the
// start-up scene with no pixel apart.
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "gpu3d_test_rig.h"
#include "support/test_sample.h"
#include "video/render3d/gpu_rig.h"

namespace {

using kx_test::at;
using kx_test::box_quad;
using kx_test::quad_spec;

class gpu_frames : public kx_test::gpu3d_test {
 protected:
  // The program's backend, held by the board as it holds any backend.
  void use_backend(kx_test::gpu_rig& g) {
    g.gpu.backend = std::shared_ptr<render3d::gpu3d>(std::shared_ptr<void>(), backend);
  }
};

std::vector<std::vector<quad_spec>> random_scene(uint32_t seed, int scale) {
  std::mt19937 random(seed);
  const float s = static_cast<float>(scale);
  std::uniform_real_distribution<float> x(-30, 526), y(-30, 414), size(0, 40), unit(0, 1);
  std::vector<std::vector<quad_spec>> flushes(3);
  for (int i = 0; i < 400; ++i) {
    const float cx = x(random), cy = y(random);
    quad_spec q;
    const int kind = i % 10;
    if (kind == 0) {
      // A line: two integer positions.
      const float ex = cx + size(random) - 20, ey = cy + size(random) - 20;
      q.corners = {at(cx * s, cy * s), at(ex * s, ey * s), at(ex * s, ey * s), at(cx * s, cy * s)};
    } else if (kind == 1) {
      // One point.
      q.corners = {at(cx * s, cy * s), at(cx * s, cy * s), at(cx * s + 0.2f, cy * s),
                   at(cx * s, cy * s + 0.3f)};
    } else {
      for (int k = 0; k < 4; ++k) {
        const float a = unit(random) * 1.5f + 1.5708f * static_cast<float>(k);
        const float r = 3 + size(random);
        q.corners[k] = at((cx + r * std::cos(a)) * s, (cy + r * std::sin(a)) * s);
      }
      if (kind == 2) q.corners[3] = q.corners[2];
    }
    q.colour = static_cast<uint32_t>(random()) & 0xffffff;
    if (i % 4 == 1) q.colour |= 0x01000000;
    q.polygon_address = (i % 3 == 0) ? 0x10 : 0x800;
    q.depth = unit(random) * 1000;
    flushes[static_cast<size_t>(i) % 3].push_back(q);
  }
  return flushes;
}

TEST_F(gpu_frames, random_scenes_are_the_cpus_pictures) {
  kx_test::gpu_rig g(1);
  size_t index = 0;
  for (const int scale : {1, 2, 3}) {
    for (const uint32_t bound : {0u, 0x100u}) {
      for (const uint32_t seed : {1u, 2u}) {
        // The sanitizer build draws a fixed sample of the scenes.
        if (!kx_test::in_sample(index++)) continue;
        g.start_again(scale);
        use_backend(g);
        g.r.rig.presentation.shadow_receiver_bound = bound;
        const auto flushes = random_scene(seed * 7 + static_cast<uint32_t>(scale), scale);
        const int32_t w = g.r.bitmap.width, h = g.r.bitmap.height;
        // Viewports: the whole picture, the left half, a band of rows.
        const std::vector<rectangle> clips = {
            {0, w - 1, 0, h - 1}, {0, w / 2, 0, h - 1}, {0, w - 1, h / 4, h / 2}};
        const auto draw = [&] {
          for (size_t f = 0; f < flushes.size(); ++f) g.r.flush(flushes[f], &clips[f]);
        };
        g.r.clear();
        draw();
        const bitmap_rgb32 cpu = g.r.bitmap;
        g.r.clear();
        g.open();
        draw();
        g.renderer.gpu3d_frame(g.r.bitmap);
        const std::string what = "scale " + std::to_string(scale) + " bound " +
                                 std::to_string(bound) + " seed " + std::to_string(seed);
        ASSERT_TRUE(g.gpu.gpu_drew) << what;
        EXPECT_EQ(g.gpu.failures, 0u) << what;
        const render3d::picture_difference d = render3d::compare_pictures(cpu, g.r.bitmap);
        EXPECT_EQ(d.differing, 0) << what << ": first at " << d.first_index;
      }
    }
  }
}

TEST_F(gpu_frames, the_startup_scene_has_no_pixel_apart) {
  kx_test::gpu_rig g(1);
  for (const int scale : {1, 2}) {
    g.start_again(scale);
    use_backend(g);
    double cpu_ms = -1, gpu_ms = -1;
    int64_t differing = -1;
    EXPECT_TRUE(g.renderer.gpu3d_startup_test(g.r.bitmap.width, g.r.bitmap.height, 1, &cpu_ms,
                                              &gpu_ms, &differing))
        << scale;
    EXPECT_EQ(differing, 0) << scale;
    EXPECT_GE(gpu_ms, 0.0);
  }
}

}  // namespace
