// A small traced scene drawn by the CPU's ray-traced shading and by the
// traced GPU kernels: a ground, a row of posts, a panel standing on the
// ground, a lamp, a back wall and a mirror wall at the side, with the sun,
// its shadows, the lamp's light and the mirror's reflections. The GPU picture must stay
// within the limits a judged check allows, against the CPU drawing at full
// and at half resolution; the pictures and their difference are written to
// look at.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "host/pictures/png_writer.h"
#include "support/gpu_device.h"
#include "video/gpu3d/traced_gpu.h"
#include "video/gpu3d/traced_scene.h"
#include "video/raytrace/bvh.h"
#include "video/raytrace/quad_tracer.h"
#include "video/raytrace/shading.h"

namespace {

constexpr int width = 320;
constexpr int height = 240;
constexpr float focal = 200.0f;
const glm::vec3 sun(0.5f, -1.0f, -0.6f);

struct scene_quad {
  std::array<glm::vec3, 4> corners;  // view space
  uint32_t colour;
  int32_t mode;  // receiver bits; -1: not a receiver
  float emission = 0.0f;
  bool one_sided = false;
  bool no_shadow = false;
};

// An upright panel at depth z facing the camera (+y is down).
scene_quad panel(float x0, float x1, float y0, float y1, float z, uint32_t colour, int32_t mode) {
  return {{glm::vec3(x0, y0, z), glm::vec3(x1, y0, z), glm::vec3(x1, y1, z), glm::vec3(x0, y1, z)},
          colour,
          mode};
}

// In drawing order, far to near.
std::vector<scene_quad> scene_quads() {
  using raytrace::receiver_reflect_strong;
  using raytrace::receiver_reflect_weak;
  using raytrace::receiver_sun_shadow;
  std::vector<scene_quad> quads;
  quads.push_back(panel(-9.0f, 9.0f, -6.0f, 2.5f, 14.0f, 0x405070, receiver_sun_shadow));
  // The mirror stands on the right, facing the middle.
  quads.push_back({{glm::vec3(6.0f, -4.0f, 4.0f), glm::vec3(6.0f, -4.0f, 14.0f),
                    glm::vec3(6.0f, 2.5f, 14.0f), glm::vec3(6.0f, 2.5f, 4.0f)},
                   0x506050,
                   receiver_sun_shadow | receiver_reflect_strong});
  quads.push_back({{glm::vec3(-9.0f, 2.5f, 14.0f), glm::vec3(9.0f, 2.5f, 14.0f),
                    glm::vec3(9.0f, 2.5f, 2.6f), glm::vec3(-9.0f, 2.5f, 2.6f)},
                   0x608040,
                   receiver_sun_shadow});
  for (int post = 0; post < 12; ++post) {
    const float x = -6.0f + float(post);
    const float z = 12.0f - 0.25f * float(post);
    quads.push_back(panel(x, x + 0.4f, 1.6f, 2.5f, z, 0x3050a0 + uint32_t(post) * 0x0a0000,
                          receiver_sun_shadow));
  }
  scene_quad front =
      panel(-2.0f, 1.0f, 0.0f, 2.5f, 7.0f, 0xa03030, receiver_sun_shadow | receiver_reflect_weak);
  front.one_sided = true;
  quads.push_back(front);
  scene_quad lamp = panel(2.5f, 3.1f, 1.2f, 1.8f, 5.0f, 0xffffc0, -1);
  lamp.emission = 2.0f;
  lamp.no_shadow = true;
  quads.push_back(lamp);
  return quads;
}

glm::vec2 project(glm::vec3 p) {
  return glm::vec2(float(width) / 2 + focal * p.x / p.z, float(height) / 2 + focal * p.y / p.z);
}

// The quad's spans at pixel centres, clipped to the picture.
void add_spans(std::vector<render3d::gpu_span>& spans, uint32_t polygon,
               const std::array<glm::vec2, 4>& s) {
  for (int y = 0; y < height; ++y) {
    const float yc = float(y) + 0.5f;
    float low = INFINITY, high = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      glm::vec2 a = s[i], b = s[(i + 1) % 4];
      if (a.y > b.y) std::swap(a, b);
      if (a.y == b.y || yc < a.y || yc >= b.y) continue;
      const float x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
      low = std::min(low, x);
      high = std::max(high, x);
    }
    if (!(low <= high)) continue;
    const int first = std::max(0, int(std::ceil(std::max(low, -1.0f) - 0.5f)));
    const int last =
        std::min(width - 1, int(std::ceil(std::min(high, float(width) + 1.0f) - 0.5f)) - 1);
    if (first <= last) spans.push_back({polygon, y, first, last});
  }
}

struct traced_scene {
  traced_test::frame gpu;
  std::vector<raytrace::triangle> triangles;
  raytrace::bvh hierarchy;
  std::vector<raytrace::light> lights;
  std::vector<raytrace::quad_context> contexts;  // one per polygon
  std::vector<int32_t> modes;                    // -1: not a receiver
};

traced_scene make_scene() {
  traced_scene s;
  const std::vector<scene_quad> quads = scene_quads();
  for (size_t k = 0; k < quads.size(); ++k) {
    const scene_quad& q = quads[k];
    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& corners : order) {
      raytrace::triangle t;
      for (int axis = 0; axis < 3; ++axis) {
        t.P[axis] = q.corners[corners[0]][axis];
        t.Q[axis] = q.corners[corners[1]][axis];
        t.R[axis] = q.corners[corners[2]][axis];
      }
      t.id = int32_t(k);
      t.colour = q.colour;
      t.one_sided = q.one_sided;
      t.no_shadow = q.no_shadow;
      t.emission = q.emission;
      s.triangles.push_back(t);
    }
  }
  s.hierarchy = raytrace::bvh(s.triangles);
  raytrace::collect_lights(s.lights, s.triangles);

  traced_test::frame& f = s.gpu;
  f.width = width;
  f.height = height;
  s.hierarchy.export_gpu(f.nodes, f.triangles);
  raytrace::batch_constants& batch = f.batch();
  batch.light_direction[0] = sun.x;
  batch.light_direction[1] = sun.y;
  batch.light_direction[2] = sun.z;
  batch.node_count = uint32_t(f.nodes.size());
  batch.light_count = uint32_t(s.lights.size());
  std::copy(s.lights.begin(), s.lights.end(), batch.lights);

  for (size_t k = 0; k < quads.size(); ++k) {
    const scene_quad& q = quads[k];
    glm::vec3 view[4];
    glm::vec2 screen[4];
    std::array<glm::vec2, 4> corners;
    render3d::gpu_poly poly{};
    for (int i = 0; i < 4; ++i) {
      view[i] = q.corners[i];
      screen[i] = corners[i] = project(q.corners[i]);
      poly.x[i] = screen[i].x;
      poly.y[i] = screen[i].y;
    }
    poly.clip_max_x = width - 1;
    poly.clip_max_y = height - 1;
    poly.colour = q.colour;
    f.polys.push_back(poly);
    add_spans(f.spans, uint32_t(k), corners);
    raytrace::quad_context context;
    context.build(view, screen, sun, int32_t(k), glm::vec3(0.0f));
    s.contexts.push_back(context);
    s.modes.push_back(q.mode);
    f.receiver_indices.push_back(-1);
    if (q.mode < 0) continue;
    raytrace::receiver packed;
    raytrace::pack_receiver(packed, context, 0, q.mode, false);
    f.receiver_indices.back() = int32_t(f.receivers.size());
    f.receivers.push_back(packed);
  }
  return s;
}

// The CPU's picture: every span in drawing order, receivers shaded pixel by
// pixel (through per-quad caches at half resolution) as the rasteriser does.
std::vector<uint32_t> cpu_picture(const traced_scene& s, bool half_resolution) {
  std::vector<uint32_t> picture(size_t(width) * height, 0xff000000u);
  raytrace::tracing_caches caches;
  for (const render3d::gpu_span& span : s.gpu.spans) {
    const uint32_t colour = s.gpu.polys[span.polygon].colour;
    for (int x = span.first; x <= span.last; ++x) picture[size_t(span.row) * width + x] = colour;
  }
  for (size_t k = 0; k < s.gpu.polys.size(); ++k) {
    const int32_t mode = s.modes[k];
    raytrace::quad_tracer tracer;
    tracer.hierarchy = &s.hierarchy;
    tracer.context = s.contexts[k];
    tracer.lights = s.lights;
    tracer.mode = mode;
    if (half_resolution) {
      caches.shadow.begin(width);
      caches.light.begin(width);
      caches.reflection.begin(width);
      tracer.shadow_cache = &caches.shadow;
      tracer.light_cache = &caches.light;
      tracer.reflection_cache = &caches.reflection;
    }
    for (const render3d::gpu_span& span : s.gpu.spans) {
      if (span.polygon != k) continue;
      const uint32_t colour = s.gpu.polys[k].colour;
      for (int x = span.first; x <= span.last; ++x) {
        picture[size_t(span.row) * width + x] =
            mode < 0 ? colour : tracer.shade(colour, x, span.row);
      }
    }
  }
  return picture;
}

// The pixel comparison of a picture check.
struct comparison {
  long differing = 0;
  long drawn_on_one_only = 0;
  long beyond_rounding = 0;
  int largest = 0;
};

// What a judged check lets pass at this size.
constexpr long pixel_count = long(width) * height;
constexpr long beyond_rounding_limit = std::max(64L, pixel_count / 100);
constexpr long drawn_on_one_only_limit = std::max(64L, pixel_count / 20);

comparison compare(const std::vector<uint32_t>& cpu, const std::vector<uint32_t>& gpu) {
  comparison result;
  for (size_t i = 0; i < cpu.size(); ++i) {
    const uint32_t c = cpu[i], g = gpu[i];
    if (c == g) continue;
    ++result.differing;
    if ((c >> 24) != (g >> 24) || ((c & 0xffffff) == 0) != ((g & 0xffffff) == 0)) {
      ++result.drawn_on_one_only;
      continue;
    }
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
      d = std::max(d, std::abs(int((c >> shift) & 0xff) - int((g >> shift) & 0xff)));
    result.largest = std::max(result.largest, d);
    if (d > 8) ++result.beyond_rounding;
  }
  return result;
}

// Black where both agree, the channel differences eight times over, magenta
// where only one drew.
std::vector<uint32_t> difference_picture(const std::vector<uint32_t>& cpu,
                                         const std::vector<uint32_t>& gpu) {
  std::vector<uint32_t> out(cpu.size(), 0);
  for (size_t i = 0; i < cpu.size(); ++i) {
    if ((cpu[i] >> 24) != (gpu[i] >> 24)) {
      out[i] = 0xff00ff;
      continue;
    }
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = std::abs(int((cpu[i] >> shift) & 0xff) - int((gpu[i] >> shift) & 0xff));
      out[i] |= uint32_t(std::min(255, d * 8)) << shift;
    }
  }
  return out;
}

std::vector<uint32_t> shown(std::vector<uint32_t> picture) {
  for (uint32_t& p : picture) {
    if (p == 0xff000000u) p = 0;
  }
  return picture;
}

class traced_fixture : public kx_test::gpu_test {};

// traced_fixture_<what>[_<resolution>].png beside the test program.
std::string output_path(const char* what, const char* resolution) {
  std::string path = KX_TEST_OUTPUT_DIR;
  path += "/traced_fixture_";
  path += what;
  if (resolution) {
    path += '_';
    path += resolution;
  }
  return path + ".png";
}

TEST_F(traced_fixture, the_gpu_picture_is_within_a_judged_checks_limits_of_the_cpus) {
  traced_test::gpu_rig& rig = traced_test::gpu_rig::get(dev);
  ASSERT_TRUE(rig.ready()) << rig.why_not();
  const traced_scene s = make_scene();
  ASSERT_GT(s.gpu.nodes.size(), 1u) << "the scene should need an inner node";
  ASSERT_EQ(s.lights.size(), 1u);
  const std::vector<uint32_t> gpu = rig.draw_read_back(s.gpu);
  ASSERT_FALSE(gpu.empty());

  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "the CPU at half resolution" : "the CPU at full resolution");
    const std::vector<uint32_t> cpu = cpu_picture(s, half);
    const comparison c = compare(cpu, gpu);
    std::printf(
        "traced fixture, CPU at %s resolution: %ld of %ld pixels differ, %ld drawn on one "
        "only, %ld by more than 8, colours by %d at most\n",
        half ? "half" : "full", c.differing, pixel_count, c.drawn_on_one_only, c.beyond_rounding,
        c.largest);
    EXPECT_LE(c.beyond_rounding, beyond_rounding_limit);
    EXPECT_LE(c.drawn_on_one_only, drawn_on_one_only_limit);
    EXPECT_EQ(c.drawn_on_one_only, 0) << "both draw the same spans";

    const char* resolution = half ? "half" : "full";
    EXPECT_TRUE(write_png(output_path("cpu", resolution), shown(cpu).data(), width, height));
    EXPECT_TRUE(write_png(output_path("difference", resolution),
                          difference_picture(cpu, gpu).data(), width, height));
  }
  EXPECT_TRUE(write_png(output_path("gpu", nullptr), shown(gpu).data(), width, height));

  // The target road traces the same picture: drawn pixels (R, G, B, 0) in
  // memory order, empty ones (0, 0, 0, 255).
  if (!rig.has_target_road()) return;
  const std::vector<uint32_t> target = rig.draw_target(s.gpu);
  ASSERT_EQ(target.size(), gpu.size());
  long mismatched = 0;
  for (size_t i = 0; i < gpu.size(); ++i) {
    const uint32_t p = gpu[i];
    const uint32_t wanted =
        p == 0xff000000u ? 0xff000000u : ((p >> 16) & 0xff) | (p & 0xff00) | ((p & 0xff) << 16);
    mismatched += target[i] != wanted;
  }
  EXPECT_EQ(mismatched, 0) << "target pixels unlike the read-back picture";
}

// Without the half-resolution pass every pixel traces its own rays, in the
// CPU's arithmetic step for step: on the software device, whose operations
// round as the host's do, the picture is the CPU's to the last bit.
TEST_F(traced_fixture, tracing_mode_0_traces_every_pixel_as_the_cpu_does) {
  traced_test::gpu_rig& rig = traced_test::gpu_rig::get(dev);
  ASSERT_TRUE(rig.ready()) << rig.why_not();
  traced_scene s = make_scene();
  s.gpu.shadows_on = 0;
  s.gpu.reflections_on = 0;
  const std::vector<uint32_t> gpu = rig.draw_read_back(s.gpu);
  ASSERT_FALSE(gpu.empty());
  const comparison c = compare(cpu_picture(s, false), gpu);
  EXPECT_EQ(c.drawn_on_one_only, 0);
  if (rig.backend().software()) {
    EXPECT_EQ(c.differing, 0);
  } else {
    EXPECT_LE(c.beyond_rounding, beyond_rounding_limit);
  }
}

}  // namespace
