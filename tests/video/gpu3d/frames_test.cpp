// The board's GPU frames through the real backend give exactly the CPU's
// pictures: seeded random scenes (opaque and translucent quads, lines,
// one-point quads, shadow depth on and off, several viewports in a frame) at
// render scales 1 (the CPU's spans), 2 and 3 (the rows kernel), read back or
// drawn into a render target (whose texels follow the target rule), and the
// start-up scene with no pixel apart. Traced frames pass the judged check
// against the CPU's redraw of their batches.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gpu3d_test_rig.h"
#include "support/test_sample.h"
#include "video/picture/picture_parts.h"
#include "video/raytrace/records.h"
#include "video/render3d/gpu_rig.h"
#include "video/render3d/traced_rect.h"

namespace {

using kx_test::at;
using kx_test::box_quad;
using kx_test::quad_spec;

class gpu_frames : public kx_test::gpu3d_test {
 public:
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

// Every random scene of the table (the sanitizer build a fixed sample of
// them) with a fresh GPU 3D on the program's backend: the CPU's picture of the
// scene over an empty picture, then the same flushes batched into an open GPU
// frame over an empty picture, which `finish` draws and judges.
template <typename finish_frame>
void for_each_random_scene(gpu_frames& test, kx_test::gpu_rig& g, const finish_frame& finish) {
  size_t index = 0;
  for (const int scale : {1, 2, 3}) {
    for (const uint32_t bound : {0u, 0x100u}) {
      for (const uint32_t seed : {1u, 2u}) {
        const size_t case_index = index++;
        if (!kx_test::in_sample(case_index)) continue;
        g.start_again(scale);
        test.use_backend(g);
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
        finish("scale " + std::to_string(scale) + " bound " + std::to_string(bound) + " seed " +
                   std::to_string(seed),
               cpu, case_index);
      }
    }
  }
}

TEST_F(gpu_frames, random_scenes_are_the_cpus_pictures) {
  kx_test::gpu_rig g(1);
  for_each_random_scene(*this, g, [&](const std::string& what, const bitmap_rgb32& cpu, size_t) {
    g.renderer.gpu3d_frame(g.r.bitmap);
    ASSERT_TRUE(g.gpu.gpu_drew) << what;
    EXPECT_EQ(g.gpu.failures, 0u) << what;
    const render3d::picture_difference d = render3d::compare_pictures(cpu, g.r.bitmap);
    EXPECT_EQ(d.differing, 0) << what << ": first at " << d.first_index;
  });
}

// The texel the target road writes where the CPU's picture over an empty
// picture has `pixel`: drawn pixels keep their colour with alpha 0 (drawn),
// empty ones are (0, 0, 0, 255), a shadow over nothing is widened by 255/127
// with alpha 128. Any other top byte is not a picture the CPU draws over
// an empty one: no texel matches it.
std::array<uint8_t, 4> target_texel(uint32_t pixel) {
  const uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  const uint32_t top = pixel >> 24;
  if (pixel == kx_test::empty_pixel) return {0, 0, 0, 255};
  if (top == 0xfd) {
    return {kx_test::widened_shadow_channel(r), kx_test::widened_shadow_channel(g),
            kx_test::widened_shadow_channel(b), 128};
  }
  if (top == 0x00 || top == 0x01) {
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
  }
  return {1, 2, 3, 77};  // an alpha the target never writes
}

TEST_F(gpu_frames, the_target_road_texture_is_the_cpus_picture_by_the_target_rule) {
  kx_test::gpu_rig g(1);
  picture::gpu_parts parts;
  for_each_random_scene(
      *this, g, [&](const std::string& what, const bitmap_rgb32& cpu, size_t index) {
        g.gpu.straight_into_textures = true;
        g.gpu.next_target = static_cast<int32_t>(index % 2);  // both targets over the table
        parts.gpu_3d_texture = -1;
        render3d::gpu_frame_picture target;
        target.parts = &parts;
        g.renderer.gpu3d_frame(g.r.bitmap, target);
        ASSERT_EQ(g.gpu.into_texture, 1u) << what;
        ASSERT_TRUE(g.gpu.gpu_drew) << what;
        ASSERT_EQ(parts.gpu_3d_texture, static_cast<int32_t>(index % 2)) << what;
        EXPECT_EQ(g.gpu.next_target, static_cast<int32_t>((index + 1) % 2)) << what;
        // The 3D went into the texture: the bitmap is as it was.
        EXPECT_TRUE(std::all_of(g.r.bitmap.pixels.begin(), g.r.bitmap.pixels.end(), [](uint32_t p) {
          return p == kx_test::empty_pixel;
        })) << what;

        const std::vector<uint8_t> texels =
            kx_test::read_target(dev, backend->target(parts.gpu_3d_texture));
        ASSERT_EQ(texels.size(), cpu.pixels.size() * 4) << what;
        int64_t differing = 0, first = -1;
        for (size_t i = 0; i < cpu.pixels.size(); ++i) {
          const std::array<uint8_t, 4> want = target_texel(cpu.pixels[i]);
          if (std::equal(want.begin(), want.end(),
                         texels.begin() + static_cast<ptrdiff_t>(4 * i))) {
            continue;
          }
          if (differing++ == 0) first = static_cast<int64_t>(i);
        }
        EXPECT_EQ(differing, 0) << what << ": first at " << first << " (cpu " << std::hex
                                << (first >= 0 ? cpu.pixels[static_cast<size_t>(first)] : 0) << ")";
      });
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

using kx_test::traced_rect;
namespace scene = kx_test::traced_scene;
constexpr int ground_tiles = 16;  // along each side

// One flush of the shared traced scene: the ground drawn in tiles (which give
// the frame the polygons a judged check asks for) and traced; the blocker and
// the lamp traced only, as quads the view culled would be; the mirror wall
// drawn over the far ground, reflecting.
void traced_scene_flush(kx_test::gpu_rig& g) {
  render3d::renderer_state& r = g.renderer;
  const bitmap_rgb32& bitmap = g.r.bitmap;
  const float focal = 0.8f * static_cast<float>(bitmap.height);
  const glm::vec2 centre{static_cast<float>(bitmap.width) / 2,
                         static_cast<float>(bitmap.height) / 2};
  const auto add_quad = [&](const traced_rect& rect, float depth, int32_t id) -> render3d::quad& {
    quad_spec spec;
    for (int k = 0; k < 4; ++k) {
      const glm::vec3 p = rect.corner(k);
      spec.corners[k] = {centre.x + focal * p.x / p.z, centre.y - focal * p.y / p.z, p.x, p.y, p.z};
    }
    spec.colour = rect.colour;
    spec.depth = depth;
    render3d::quad& q = kx_test::add_quad(r, spec);
    q.ray_triangle = id;
    return q;
  };
  const int32_t ground = kx_test::add_rect_triangles(r.rt_triangles, scene::ground);
  kx_test::add_rect_triangles(r.rt_triangles, scene::blocker);
  kx_test::add_rect_triangles(r.rt_triangles, scene::lamp, 0);
  const int32_t mirror = kx_test::add_rect_triangles(r.rt_triangles, scene::mirror);
  const glm::vec3 du = scene::ground.u / float(ground_tiles);
  const glm::vec3 dv = scene::ground.v / float(ground_tiles);
  for (int a = 0; a < ground_tiles; ++a) {
    for (int b = 0; b < ground_tiles; ++b) {
      const traced_rect tile{scene::ground.origin + float(a) * du + float(b) * dv, du, dv,
                             (a + b) % 2 ? scene::ground.colour : 0x507038};
      add_quad(tile, 10, ground);
    }
  }
  add_quad(scene::mirror, 5, mirror).reflect_kind = raytrace::receiver_reflect_strong;
  r.order_quads();
  r.flush_quads(g.r.bitmap, g.r.bitmap.whole());
  r.rt_triangles.clear();
  r.store.end_segment(r.gpu_frame_open);
}

TEST_F(gpu_frames, traced_frames_pass_a_judged_check_against_the_cpus_redraw) {
  struct traced_case {
    int scale;
    bool half_resolution;  // the CPU's caches for shadows and reflections
  };
  // The GPU caches every block of 2 x 2 pixels that one polygon owns, at any
  // setting. At render scale 1 the spans come from the corners' integer
  // positions, so a tile's edge pixels can lie outside its triangles: the
  // CPU tracing every pixel leaves them unshaded where the GPU's block takes
  // its shading, more pixels than a judged check lets pass over this many
  // tiles. So scale 1 is judged against the CPU's own caches only.
  const traced_case cases[] = {{1, true}, {2, false}, {2, true}};
  kx_test::gpu_rig g(1);
  size_t index = 0;
  for (const traced_case& c : cases) {
    if (!kx_test::in_sample(index++)) continue;
    const std::string what = "scale " + std::to_string(c.scale) +
                             (c.half_resolution ? ", half resolution" : ", full resolution");
    g.start_again(c.scale);
    use_backend(g);
    render3d::renderer_state& r = g.renderer;
    // Tracing on through the machine's overrides alone.
    g.r.rig.presentation.raytrace_allowed = 1;
    r.switches.rt_shadows_override = {1, 1};
    r.switches.rt_reflections_override = {1, 1};
    r.switches.shadow_half_res = c.half_resolution;
    r.switches.reflection_half_res = c.half_resolution;
    // The view keeps the light's opposite direction; no turn.
    r.view->light = {-scene::sun.x, -scene::sun.y, -scene::sun.z};
    r.view->update_turn();
    r.reset_gpu3d_checks();
    const int32_t checks = g.gpu.checks_left;
    ASSERT_GE(checks, 1);

    g.r.clear();
    g.open();
    ASSERT_TRUE(g.lists.tracing) << what;
    traced_scene_flush(g);
    ASSERT_GE(g.lists.polys.size(), 200u) << what << ": too few polygons to be judged";
    ASSERT_FALSE(g.lists.receivers.empty()) << what;
    g.renderer.gpu3d_frame(g.r.bitmap);
    ASSERT_TRUE(g.gpu.gpu_drew) << what;
    EXPECT_EQ(g.gpu.checked, 1u) << what;
    EXPECT_EQ(g.gpu.checks_left, checks - 1) << what;
    EXPECT_EQ(g.gpu.wrong_pictures, 0u) << what;
    EXPECT_EQ(g.gpu.failures, 0u) << what;

    // The figures the check judged: the CPU's redraw is the check picture.
    const render3d::picture_difference d =
        render3d::compare_pictures(g.gpu.check_picture, g.r.bitmap);
    std::printf(
        "traced board frame, %s: %lld of %d x %d pixels differ, %lld drawn on one only, "
        "%lld by more than %d, colours by %d at most\n",
        what.c_str(), static_cast<long long>(d.differing), g.r.bitmap.width, g.r.bitmap.height,
        static_cast<long long>(d.drawn_on_one_only), static_cast<long long>(d.beyond_rounding),
        render3d::rounding_step, d.largest);
    EXPECT_EQ(d.drawn_on_one_only, 0) << what << ": both draw the same spans";

    // The GPU's picture is traced: the same flush untraced differs wherever
    // the lamp lights the ground and the mirror, more than a fifth of it.
    const bitmap_rgb32 gpu = g.r.bitmap;
    r.switches.rt_shadows_override = {0, 1};
    r.switches.rt_reflections_override = {0, 1};
    g.r.clear();
    traced_scene_flush(g);
    int64_t shaded = 0;
    for (size_t i = 0; i < gpu.pixels.size(); ++i) shaded += g.r.bitmap.pixels[i] != gpu.pixels[i];
    EXPECT_GT(shaded, static_cast<int64_t>(gpu.pixels.size()) / 5)
        << what << ": " << shaded << " pixels traced";
  }
}

}  // namespace
