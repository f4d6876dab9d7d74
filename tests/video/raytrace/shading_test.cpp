// The ray-traced shading of one quad against the tests' own brute force on a
// small scene seen through a pinhole camera: a ground, a blocker hovering over
// it, a lamp and a mirror wall. Also the light list, the colour operators, the
// half-resolution caches and the receiver packing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>

#include "video/raytrace/quad_tracer.h"
#include "video/raytrace/shading.h"

namespace {

using raytrace::light;
using raytrace::triangle;

// --- The scene: rectangles origin + a u + b v (a, b in [0, 1]). ---

struct rect {
  glm::vec3 origin, u, v;
  int32_t id;
  uint32_t colour;
  uint8_t one_sided;
  float emission = 0;
  glm::vec3 corner(int k) const {
    const glm::vec3 c[4] = {origin, origin + u, origin + u + v, origin + v};
    return c[k];
  }
  // The face normal of its first triangle, (Q - P) x (R - P).
  glm::vec3 face() const { return glm::cross(u, u + v); }
};

const rect ground{{-4, -1, 2}, {0, 0, 10}, {8, 0, 0}, 0, 0x608040, 1};
const rect blocker{{-1, 0.5f, 5}, {0, 0, 2}, {2, 0, 0}, 1, 0xc02020, 1};
const rect mirror{{-4, -1, 11}, {8, 0, 0}, {0, 4, 0}, 2, 0x8080c0, 1};
const rect lamp{{-0.25f, 2, 3}, {0.5f, 0, 0}, {0, 0, 0.5f}, 3, 0xffffff, 0, 1.5f};
const rect scene[] = {ground, blocker, mirror, lamp};
const glm::vec3 sun{0.3f, 1.0f, 0.2f};  // toward the sun

constexpr float focal = 200, centre_x = 160, centre_y = 120;
constexpr int width = 320, height = 240;

glm::vec2 project(const glm::vec3& p) {
  return {centre_x + focal * p.x / p.z, centre_y - focal * p.y / p.z};
}

// The rectangle's two triangles, (0, 1, 2) and (0, 2, 3), as the decoder makes them.
void append_triangles(std::vector<triangle>& out, const rect& r, int32_t light_group = -1) {
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& c : corners) {
    triangle tri;
    for (int a = 0; a < 3; ++a) {
      tri.P[a] = r.corner(c[0])[a];
      tri.Q[a] = r.corner(c[1])[a];
      tri.R[a] = r.corner(c[2])[a];
    }
    tri.id = r.id;
    tri.colour = r.colour;
    tri.one_sided = r.one_sided;
    tri.emission = r.emission;
    tri.light_group = light_group;
    out.push_back(tri);
  }
}

std::vector<triangle> scene_triangles() {
  std::vector<triangle> out;
  for (const rect& r : scene) append_triangles(out, r);
  return out;
}

raytrace::quad_context context_of(const rect& r, glm::vec3 light_direction,
                                  glm::vec3 normal = glm::vec3(0.0f)) {
  glm::vec3 view[4];
  glm::vec2 screen[4];
  for (int k = 0; k < 4; ++k) {
    view[k] = r.corner(k);
    screen[k] = project(view[k]);
  }
  raytrace::quad_context context;
  context.build(view, screen, light_direction, r.id, normal);
  return context;
}

// The brute force's answer for one ray against the scene's rectangles.
struct rect_hit {
  const rect* what = nullptr;
  float t = FLT_MAX;
  bool from_back = false;
  bool near_edge = false;  // too close to a border or a tie to be judged
};

rect_hit trace(const glm::vec3& o, const glm::vec3& d, int32_t ignore, float t_max = FLT_MAX) {
  rect_hit best;
  for (const rect& r : scene) {
    if (r.id == ignore) continue;
    const glm::vec3 n = glm::cross(r.u, r.v);
    const float along = glm::dot(d, n);
    if (std::fabs(along) < 1e-9f) continue;
    const float t = glm::dot(r.origin - o, n) / along;
    if (!(t > 0.0f)) continue;
    const glm::vec3 p = o + d * t - r.origin;
    const float a = glm::dot(p, r.u) / glm::dot(r.u, r.u);
    const float b = glm::dot(p, r.v) / glm::dot(r.v, r.v);
    const float margin = 2e-3f;
    const bool inside = a >= 0 && a <= 1 && b >= 0 && b <= 1;
    const bool border = std::fabs(a) < margin || std::fabs(a - 1) < margin ||
                        std::fabs(b) < margin || std::fabs(b - 1) < margin;
    const bool counted_in = inside && t < t_max;
    if (border && (a > -margin && a < 1 + margin && b > -margin && b < 1 + margin)) {
      best.near_edge = true;
    }
    if (std::fabs(t - t_max) < 1e-3f * t_max) best.near_edge = true;
    if (counted_in && t < best.t) {
      best.what = &r;
      best.t = t;
      best.from_back = glm::dot(r.face(), d) > 0;
    }
  }
  return best;
}

// The camera ray through a pixel's centre meets the rectangle at this point.
std::optional<glm::vec3> seen_point(const rect& r, float sx, float sy) {
  const glm::vec3 d{(sx - centre_x) / focal, -(sy - centre_y) / focal, 1.0f};
  const glm::vec3 n = glm::cross(r.u, r.v);
  const float t = glm::dot(r.origin, n) / glm::dot(d, n);
  const glm::vec3 p = d * t - r.origin;
  const float a = glm::dot(p, r.u) / glm::dot(r.u, r.u);
  const float b = glm::dot(p, r.v) / glm::dot(r.v, r.v);
  if (a < 0.01f || a > 0.99f || b < 0.01f || b > 0.99f) return std::nullopt;
  return d * t;
}

glm::vec3 camera_facing_normal(const rect& r, const glm::vec3& p) {
  glm::vec3 n = glm::normalize(glm::cross(r.u, r.v));
  return glm::dot(n, -p) < 0 ? -n : n;
}

// Calls f(sx, sy, point) for every pixel centre from which the camera sees
// the inside of the rectangle.
template <typename function_type>
void for_seen_pixels(const rect& r, const function_type& f) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float sx = x + 0.5f, sy = y + 0.5f;
      if (const std::optional<glm::vec3> p = seen_point(r, sx, sy)) f(sx, sy, *p);
    }
  }
}

TEST(shading, sun_shadows_match_the_brute_force_on_the_ground) {
  const raytrace::bvh tree(scene_triangles());
  const raytrace::quad_context context = context_of(ground, sun);
  int judged = 0, shadowed = 0;
  for_seen_pixels(ground, [&](float sx, float sy, const glm::vec3& p) {
    const rect_hit want = trace(p, sun, ground.id);
    if (want.near_edge) return;
    ++judged;
    shadowed += want.what != nullptr;
    EXPECT_EQ(context.in_shadow(tree, sx, sy), want.what != nullptr) << sx << "," << sy;
  });
  EXPECT_GT(judged, 10000);
  EXPECT_GT(shadowed, 300);
}

TEST(shading, mirror_reflections_match_the_brute_force) {
  const raytrace::bvh tree(scene_triangles());
  const raytrace::quad_context context = context_of(mirror, sun);
  int judged = 0, blocker_fronts = 0, back_faces = 0;
  for_seen_pixels(mirror, [&](float sx, float sy, const glm::vec3& p) {
    const glm::vec3 n = camera_facing_normal(mirror, p);
    const glm::vec3 d = glm::normalize(p);
    const rect_hit want = trace(p, d - 2 * glm::dot(d, n) * n, mirror.id);
    if (want.near_edge) return;
    ++judged;
    const raytrace::hit got = context.reflection(tree, sx, sy);
    EXPECT_EQ(got.hit, want.what != nullptr) << sx << "," << sy;
    if (!got.hit || !want.what) return;
    EXPECT_EQ(got.id, want.what->id) << sx << "," << sy;
    EXPECT_EQ(got.colour, want.from_back && want.what->one_sided ? raytrace::back_face_colour
                                                                 : want.what->colour)
        << sx << "," << sy;
    back_faces += got.colour == raytrace::back_face_colour;
    blocker_fronts += got.id == blocker.id && got.colour == blocker.colour;
  });
  EXPECT_GT(judged, 5000);
  EXPECT_GT(back_faces, 10);  // the blocker seen from below
  EXPECT_EQ(blocker_fronts, 0);
  // A reflection normal given with the quad replaces the triangle's: tilted
  // down, the whole mirror shows the ground.
  const raytrace::quad_context tilted =
      context_of(mirror, sun, glm::normalize(glm::vec3{0, -0.5f, -1}));
  const raytrace::hit down = tilted.reflection(tree, 160.5f, 100.5f);
  ASSERT_TRUE(down.hit);
  EXPECT_EQ(down.id, ground.id);
}

TEST(shading, lamp_light_matches_the_brute_force) {
  const std::vector<triangle> tris = scene_triangles();
  const raytrace::bvh tree(tris);
  std::vector<light> lights;
  raytrace::collect_lights(lights, tris);
  ASSERT_EQ(lights.size(), 1u);
  const glm::vec3 lamp_at{lights[0].position[0], lights[0].position[1], lights[0].position[2]};
  const raytrace::quad_context context = context_of(ground, sun);
  int judged = 0, lit = 0, blocked = 0;
  for_seen_pixels(ground, [&](float sx, float sy, const glm::vec3& p) {
    // The light is measured from the point moved off the ground, as the
    // shading does.
    const glm::vec3 n = camera_facing_normal(ground, p);
    const glm::vec3 o = p + n * std::max(glm::length(p) * 1e-4f, 0.002f);
    const glm::vec3 v = lamp_at - o;
    const float distance = glm::length(v);
    float want = 0;
    const rect_hit between = trace(o, v / distance, ground.id, distance);
    if (between.near_edge || std::fabs(distance - 16) < 0.01f) return;
    const float cosine = glm::dot(v / distance, n);
    if (distance < 16 && cosine > 0 && between.what == nullptr) {
      const float falloff = 1 - distance / 16;
      want = lights[0].strength * 2 * cosine * falloff * falloff;
    }
    ++judged;
    lit += want > 0;
    blocked += between.what != nullptr;
    EXPECT_NEAR(context.light_sum(tree, lights, sx, sy), want, 2e-3f) << sx << "," << sy;
  });
  EXPECT_GT(judged, 10000);
  EXPECT_GT(lit, 1000);
  EXPECT_GT(blocked, 300);  // the blocker stands between the lamp and the ground
}

TEST(shading, surface_lookup_and_lights_at_their_limits) {
  const std::vector<triangle> tris = scene_triangles();
  const raytrace::bvh tree(tris);
  const raytrace::quad_context context = context_of(ground, sun);
  // A sample point outside both screen triangles by more than the tolerance
  // finds no surface; within it, the surface is found.
  const glm::vec2 left_near = project(ground.corner(0));
  const glm::vec2 left_far = project(ground.corner(1));
  const glm::vec2 mid = (left_near + left_far) * 0.5f;
  EXPECT_TRUE(context.surface_at(mid.x + 0.5f, mid.y, false).found);
  EXPECT_FALSE(context.surface_at(mid.x - 30, mid.y, false).found);
  EXPECT_FALSE(context.in_shadow(tree, mid.x - 30, mid.y));
  EXPECT_FALSE(context.reflection(tree, mid.x - 30, mid.y).hit);

  // A sun below the ground: neither triangle is lit, nothing is shadowed.
  const raytrace::quad_context unlit = context_of(ground, {0, -1, 0});
  EXPECT_FALSE(unlit.triangles[0].lit || unlit.triangles[1].lit);
  for (int x = 0; x < width; x += 7) EXPECT_FALSE(unlit.in_shadow(tree, x + 0.5f, 200.5f));

  // One light straight above a ground point at several distances.
  const float sx = 160.5f, sy = 200.5f;
  const glm::vec3 p = context.surface_at(sx, sy, false).point;
  const glm::vec3 origin = p + glm::vec3(0, std::max(glm::length(p) * 1e-4f, 0.002f), 0);
  const raytrace::bvh empty(std::vector<triangle>{});
  struct light_case {
    const char* what;
    float distance;
    int32_t id;
    bool adds;
  } cases[] = {{"within reach", 15.99f, 9, true},
               {"just past the reach", 16.001f, 9, false},
               {"beyond", 17.0f, 9, false},
               {"at the origin", 5e-5f, 9, false},
               {"the quad's own", 2.0f, ground.id, false}};
  for (const light_case& c : cases) {
    const glm::vec3 at = origin + glm::vec3(0, c.distance, 0);
    const light l{{at.x, at.y, at.z}, c.id, 1.0f};
    const float sum = context.light_sum(empty, std::span<const light>(&l, 1), sx, sy);
    EXPECT_EQ(sum > 0, c.adds) << c.what;
  }
}

// --- The light list. ---

// An emissive quad's two triangles (a small square in the x-y plane at `at`).
void add_lamp(std::vector<triangle>& out, glm::vec3 at, int32_t id, float emission,
              int32_t group = -1) {
  append_triangles(out, {at, {0.2f, 0, 0}, {0, 0.2f, 0}, id, 0, 0, emission}, group);
}

TEST(shading, light_list_rules) {
  std::vector<triangle> tris;
  add_lamp(tris, {1, 2, 3}, 0, 2.0f);
  add_lamp(tris, {5, 0, 8}, 1, 1.0f, 7);
  add_lamp(tris, {-1, 0, 4}, 2, 0.0f);    // not emissive
  add_lamp(tris, {7, 0, 8}, 3, 3.0f, 7);  // joins group 7
  add_lamp(tris, {0, 0, 9}, 4, 1.0f);
  tris[9].id = 5;  // a pair of two ids: no light
  add_lamp(tris, {0, 0, 9}, 6, 1.0f, 2);
  tris[11].light_group = 3;  // two groups in one pair: no light
  add_lamp(tris, {0, 1, 2}, 7, 1.0f);
  tris[12].Q[0] = tris[12].P[0] + 1e-4f, tris[12].Q[1] = tris[12].P[1];  // no usable normal
  tris[12].R[0] = tris[12].P[0], tris[12].R[1] = tris[12].P[1] + 1e-4f;
  std::vector<light> lights;
  raytrace::collect_lights(lights, tris);
  ASSERT_EQ(lights.size(), 2u);
  // The single light: the quad's corner mean, moved 0.15 along the normal.
  const glm::vec3 p{1, 2, 3}, q{1.2f, 2, 3}, r{1.2f, 2.2f, 3}, r2{1, 2.2f, 3};
  const glm::vec3 m = glm::cross(q - p, r - p);
  const glm::vec3 want = (((p + q) + r) + r2) * 0.25f + m * (0.15f / glm::length(m));
  EXPECT_EQ(lights[0].id, 0);
  EXPECT_EQ(lights[0].strength, 2.0f);
  EXPECT_FLOAT_EQ(lights[0].position[0], want.x);
  EXPECT_FLOAT_EQ(lights[0].position[2], want.z);
  // The group comes after the singles: the mean of its first triangles'
  // centroids and emissions, with its first pair's id.
  EXPECT_EQ(lights[1].id, 1);
  EXPECT_FLOAT_EQ(lights[1].strength, 2.0f);
  const glm::vec3 c1 = raytrace::centroid(tris[2]), c2 = raytrace::centroid(tris[6]);
  EXPECT_FLOAT_EQ(lights[1].position[0], (c1.x + c2.x) / 2);

  std::vector<triangle> one(tris.begin(), tris.begin() + 1);
  raytrace::collect_lights(lights, one);
  EXPECT_TRUE(lights.empty());
}

TEST(shading, more_than_64_lights_keep_the_nearest_in_distance_order) {
  for (const int count : {64, 65}) {
    std::vector<triangle> tris;
    // Alternately near and far, so the construction order is not the distance order.
    for (int i = 0; i < count; ++i) {
      const float z = i % 2 ? 10.0f + i : 100.0f - i;
      add_lamp(tris, {0, 0, z}, i, 1.0f);
    }
    std::vector<light> lights;
    raytrace::collect_lights(lights, tris);
    ASSERT_EQ(lights.size(), 64u);
    if (count == 64) {
      for (int i = 0; i < 64; ++i) EXPECT_EQ(lights[i].id, i);
      continue;
    }
    for (int i = 1; i < 64; ++i) EXPECT_LT(lights[i - 1].position[2], lights[i].position[2]);
    for (const light& l : lights) EXPECT_NE(l.id, 0);  // the farthest, z = 100, is dropped
  }
}

// --- Colour operators. ---

TEST(shading, colour_operators) {
  struct shadow_case {
    uint32_t in, out;
  } shadows[] = {{0xffffffff, 0xff808080},
                 {0x00000000, 0x00000000},
                 {0x12ff0001, 0x12800001},
                 {0x00020304, 0x00010202}};
  for (const shadow_case& c : shadows)
    EXPECT_EQ(raytrace::shade_shadow(c.in), c.out) << std::hex << c.in;

  struct light_case {
    uint32_t in;
    float amount;
    uint32_t out;
  } lights[] = {{0xff000000, 1.0f, 0xff645208}, {0x00000000, 0.5f, 0x00322904},
                {0x00000000, 2.0f, 0x00645208}, {0x00102030, -1.0f, 0x00102030},
                {0x00102030, NAN, 0x00102030},  {0x00f0f0f0, 1.0f, 0x00fffff8},
                {0x01a0fff8, 0.25f, 0x01b9fffa}};
  for (const light_case& c : lights) {
    EXPECT_EQ(raytrace::shade_light(c.in, c.amount), c.out) << std::hex << c.in << " " << c.amount;
  }

  struct blend_case {
    uint32_t a, b;
    int weight;
    uint32_t out;
  } blends[] = {
      {0x00000000, 0x00ffffff, 96, 0x00606060},  {0x00000000, 0x00ffffff, 64, 0x00404040},
      {0xab000000, 0xffffffff, 96, 0xab606060},  {0x00123456, 0x00abcdef, 0, 0x00123456},
      {0x00123456, 0x00abcdef, 255, 0x00abcdef}, {0x00ff0000, 0x000000ff, 128, 0x007f0080}};
  for (const blend_case& c : blends) {
    EXPECT_EQ(raytrace::shade_blend(c.a, c.b, c.weight), c.out) << std::hex << c.a << " " << c.b;
  }
}

// --- The per-pixel procedure and its caches. ---

TEST(shading, half_resolution_answers_each_block_from_its_first_pixel) {
  const std::vector<triangle> tris = scene_triangles();
  const raytrace::bvh tree(tris);
  std::vector<light> lights;
  raytrace::collect_lights(lights, tris);
  raytrace::tracing_caches caches;
  raytrace::quad_tracer full, half;
  for (raytrace::quad_tracer* t : {&full, &half}) {
    t->hierarchy = &tree;
    t->context = context_of(ground, sun);
    t->lights = lights;
    t->mode = raytrace::receiver_sun_shadow;
  }
  caches.shadow.begin(width);
  caches.light.begin(width);
  half.shadow_cache = &caches.shadow;
  half.light_cache = &caches.light;
  const uint32_t colour = 0x00608040;
  int differing_blocks = 0;
  for (int y = 120; y < 240; ++y) {
    for (int x = 0; x < width; ++x) {
      // The block's first pixel in drawing order: its top left.
      const uint32_t want = full.shade(colour, x & ~1, y & ~1);
      ASSERT_EQ(half.shade(colour, x, y), want) << x << "," << y;
      differing_blocks += (x & 1) && (y & 1) && full.shade(colour, x, y) != want;
    }
  }
  EXPECT_GT(differing_blocks, 0);  // the caches really answered for other pixels

  // A new quad starts afresh: the same block is asked again.
  caches.shadow.begin(width);
  int asked = 0;
  const auto query = [&] {
    ++asked;
    return true;
  };
  caches.shadow.get(4, 4, query);
  caches.shadow.get(5, 5, query);
  caches.shadow.begin(width);
  caches.shadow.get(5, 5, query);
  EXPECT_EQ(asked, 2);
}

TEST(shading, traced_pixels_combine_shadow_light_and_reflection) {
  const std::vector<triangle> tris = scene_triangles();
  const raytrace::bvh tree(tris);
  std::vector<light> lights;
  raytrace::collect_lights(lights, tris);
  raytrace::quad_tracer tracer;
  tracer.hierarchy = &tree;
  tracer.context = context_of(mirror, sun);
  tracer.lights = lights;
  for (const int mode : {raytrace::receiver_sun_shadow | raytrace::receiver_reflect_strong,
                         raytrace::receiver_reflect_weak}) {
    tracer.mode = mode;
    for (int y = 0; y < height; y += 3) {
      for (int x = 0; x < width; x += 3) {
        const float sx = x + 0.5f, sy = y + 0.5f;
        const uint32_t c0 = 0x5a8080c0;
        uint32_t want = c0;
        if ((mode & 1) && tracer.context.in_shadow(tree, sx, sy)) want = raytrace::shade_shadow(c0);
        want = raytrace::shade_light(want, tracer.context.light_sum(tree, lights, sx, sy));
        const raytrace::hit h = tracer.context.reflection(tree, sx, sy);
        if (h.hit) want = raytrace::shade_blend(want, h.colour, mode & 2 ? 96 : 64);
        ASSERT_EQ(tracer.shade(c0, x, y), want) << x << "," << y;
      }
    }
  }
}

TEST(shading, receivers_pack_the_context) {
  const raytrace::quad_context context = context_of(ground, {0.0f, 1.0f, 0.0f}, glm::vec3{0, 0, 3});
  raytrace::quad_context half_lit = context;
  half_lit.triangles[1].lit = false;
  struct pack_case {
    int32_t mode;
    bool keep_all;
    bool second_kept;
  } cases[] = {{raytrace::receiver_sun_shadow, false, false},
               {raytrace::receiver_sun_shadow, true, true},
               {raytrace::receiver_reflect_weak, false, true},
               {raytrace::receiver_reflect_strong | 1, false, true}};
  for (const pack_case& c : cases) {
    raytrace::receiver out;
    std::memset(&out, 0xcd, sizeof out);
    raytrace::pack_receiver(out, half_lit, 5, c.mode, c.keep_all);
    EXPECT_EQ(out.id, ground.id);
    EXPECT_EQ(out.batch, 5);
    EXPECT_EQ(out.mode, c.mode);
    EXPECT_EQ(out.normal[2], 1.0f);  // unit length
    EXPECT_EQ(out.triangles[0].inv_det, context.triangles[0].inv_det);
    EXPECT_NE(out.triangles[0].inv_det, 0.0f);
    EXPECT_EQ(out.triangles[1].inv_det, c.second_kept ? context.triangles[1].inv_det : 0.0f);
    const raytrace::screen_triangle& t = context.triangles[1];
    EXPECT_EQ(out.triangles[1].R[2], t.R.z);
    EXPECT_EQ(out.triangles[1].s0[1], t.s0.y);
    EXPECT_EQ(out.triangles[1].e2[0], t.e2.x);
    EXPECT_EQ(out.triangles[1].n[1], t.n.y);
  }
}

}  // namespace
