/*
 * Builds one small view-space scene in two forms, as ray-tracing data for the CPU and as a frame
 * for the GPU, and draws it with the CPU's tracer for comparison. A list of quads first becomes
 * triangles, a hierarchy and lights, then projected polygons, spans and packed receivers. A quad's
 * place in the list is also its polygon number, its triangles' id and its index among the contexts
 * and modes, so the list's order ties the scene together. cpu_picture then walks the finished
 * polygons and spans and shades the receivers through their contexts.
 */
#include "video/gpu3d/traced_fixture_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "video/raytrace/quad_tracer.h"

namespace traced_test {

namespace {

constexpr int width = fixture_width;
constexpr int height = fixture_height;
constexpr float fixture_focal = 200.0f;
// Points from the scene toward the sun: with +y down and +z away from the camera, it stands high,
// to the right and behind the viewer.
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
  // The corners run so that the cross product of the first two edges points to +z, away from the
  // camera, which matters once a panel is one-sided.
  return {{glm::vec3(x0, y0, z), glm::vec3(x1, y0, z), glm::vec3(x1, y1, z), glm::vec3(x0, y1, z)},
          colour,
          mode};
}

// In drawing order, far to near.
std::vector<scene_quad> scene_quads() {
  using raytrace::receiver_reflect_strong;
  using raytrace::receiver_reflect_weak;
  using raytrace::receiver_sun_shadow;
  // Nothing sorts the quads later and no depth is compared when drawing: a nearer quad hides a
  // farther one only by coming after it.
  std::vector<scene_quad> quads;
  quads.push_back(panel(-9.0f, 9.0f, -6.0f, 2.5f, 14.0f, 0x405070, receiver_sun_shadow));
  // The mirror stands on the right, facing the middle.
  quads.push_back({{glm::vec3(6.0f, -4.0f, 4.0f), glm::vec3(6.0f, -4.0f, 14.0f),
                    glm::vec3(6.0f, 2.5f, 14.0f), glm::vec3(6.0f, 2.5f, 4.0f)},
                   0x506050,
                   receiver_sun_shadow | receiver_reflect_strong});
  // The near edge stops at depth 2.6, in front of the eye, so the projection does not divide by
  // zero. It lands at row 120 + 200 x 2.5 / 2.6 = 312, below the picture's 240 rows, so the ground
  // reaches the bottom edge.
  quads.push_back({{glm::vec3(-9.0f, 2.5f, 14.0f), glm::vec3(9.0f, 2.5f, 14.0f),
                    glm::vec3(9.0f, 2.5f, 2.6f), glm::vec3(-9.0f, 2.5f, 2.6f)},
                   0x608040,
                   receiver_sun_shadow});
  for (int post = 0; post < 12; ++post) {
    const float x = -6.0f + float(post);
    // Each post is 0.25 nearer than the one before, which keeps the far-to-near order. Red grows
    // from 0x30 to 0x30 + 11 x 0x0a = 0x9e and so stays within its byte.
    const float z = 12.0f - 0.25f * float(post);
    quads.push_back(panel(x, x + 0.4f, 1.6f, 2.5f, z, 0x3050a0 + uint32_t(post) * 0x0a0000,
                          receiver_sun_shadow));
  }
  scene_quad front =
      panel(-2.0f, 1.0f, 0.0f, 2.5f, 7.0f, 0xa03030, receiver_sun_shadow | receiver_reflect_weak);
  front.one_sided = true;
  quads.push_back(front);
  // The negative mode has the lamp drawn in its flat colour; its emission makes it the one light
  // the test expects.
  scene_quad lamp = panel(2.5f, 3.1f, 1.2f, 1.8f, 5.0f, 0xffffc0, -1);
  lamp.emission = 2.0f;
  lamp.no_shadow = true;
  quads.push_back(lamp);
  return quads;
}

glm::vec2 project(glm::vec3 p) {
  return glm::vec2(float(width) / 2 + fixture_focal * p.x / p.z,
                   float(height) / 2 + fixture_focal * p.y / p.z);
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
      // An edge covers its upper end but not its lower one, so quads that meet at a level edge do
      // not both claim a row. Level edges add nothing and would divide by zero below.
      if (a.y == b.y || yc < a.y || yc >= b.y) continue;
      const float x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
      low = std::min(low, x);
      high = std::max(high, x);
    }
    // A row that no edge crosses still has low at infinity and high at minus infinity.
    if (!(low <= high)) continue;
    // A pixel belongs when its centre lies in [low, high): low 2.5 and high 5.5 give pixels 2 to
    // 4, since pixel 5 has its centre on the right edge. Limiting low on the left and high on the
    // right before the casts keeps far-off corners within int range.
    const int first = std::max(0, int(std::ceil(std::max(low, -1.0f) - 0.5f)));
    const int last =
        std::min(width - 1, int(std::ceil(std::min(high, float(width) + 1.0f) - 0.5f)) - 1);
    if (first <= last) spans.push_back({polygon, y, first, last});
  }
}

}  // namespace

fixture_scene make_fixture_scene() {
  fixture_scene s;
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
      // Both halves of a quad carry its index, the same id its context is built with, so a
      // receiver's own triangles can be told from the others.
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

  frame& f = s.gpu;
  f.width = width;
  f.height = height;
  // The export fills the nodes and triangles, so the node count below can be read only after it.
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
    // Every polygon gets an entry, -1 unless it receives. The lamp, polygon 16, keeps -1, while
    // polygons 0 to 15 get receivers 0 to 15.
    f.receiver_indices.push_back(-1);
    if (q.mode < 0) continue;
    raytrace::receiver packed;
    raytrace::pack_receiver(packed, context, 0, q.mode, false);
    f.receiver_indices.back() = int32_t(f.receivers.size());
    f.receivers.push_back(packed);
  }
  return s;
}

std::vector<uint32_t> cpu_picture(const fixture_scene& s, bool half_resolution) {
  std::vector<uint32_t> picture(size_t(width) * height, 0xff000000u);
  raytrace::tracing_caches caches;
  for (const render3d::gpu_span& span : s.gpu.spans) {
    const uint32_t colour = s.gpu.polys[span.polygon].colour;
    for (int x = span.first; x <= span.last; ++x) picture[size_t(span.row) * width + x] = colour;
  }
  // Polygons go in drawing order and each shades its own flat colour, so a later one simply
  // replaces the pixels of those behind it.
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

}  // namespace traced_test
