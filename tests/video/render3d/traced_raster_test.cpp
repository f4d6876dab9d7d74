// Ray-traced shading through the CPU drawing of a flush: a ground quad seen
// through a pinhole camera, with a blocker and a lamp over it and a mirror
// wall behind it that cast and reflect through their triangles. The sun
// shadows against the tests' own brute force, which quads take tracing, the
// light direction argument, and the traced picture with half-resolution
// caches the same on every number of threads (the program runs again with
// KX_THREADS=1 and KX_THREADS=8 and must give the same hashes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <glm/geometric.hpp>

#include "base/switches/switches.h"
#include "base/threads/row_pool.h"
#include "host/pictures/png_writer.h"
#include "raster_rig.h"
#include "support/golden_picture.h"
#include "traced_rect.h"

namespace {

// This run's switches: the shared row pool made from them before any picture.
const program_switches run_switches = [] {
  const program_switches switches = read_switches();
  row_pool::start_shared(switches.host.threads);
  return switches;
}();

using rect = kx_test::traced_rect;
using kx_test::traced_scene::blocker;
using kx_test::traced_scene::ground;
using kx_test::traced_scene::lamp;
using kx_test::traced_scene::mirror;
using kx_test::traced_scene::sun;

struct traced_rig : kx_test::raster_rig {
  float focal, centre_x, centre_y;

  explicit traced_rig(int scale) : raster_rig(scale) {
    focal = 0.8f * bitmap.height;
    centre_x = bitmap.width / 2.0f;
    centre_y = bitmap.height / 2.0f;
    rig.presentation.raytrace_allowed = 1;
    rig.renderer.switches.from_start.rt_shadows = true;
    // The view keeps the light's opposite direction; no turn.
    rig.renderer.view->light = {-sun.x, -sun.y, -sun.z};
    rig.renderer.view->update_turn();
  }
  glm::vec2 project(const glm::vec3& p) const {
    return {centre_x + focal * p.x / p.z, centre_y - focal * p.y / p.z};
  }
  // The rectangle's two triangles, as the decoder makes them; returns their pair number.
  int32_t add_triangles(const rect& r, uint8_t one_sided = 1) {
    return kx_test::add_rect_triangles(rig.renderer.rt_triangles, r, one_sided);
  }
  // A pending quad of the rectangle (and its triangles unless `ray_triangle` says otherwise).
  render3d::quad& add_rect_quad(const rect& r, float depth, int32_t ray_triangle) {
    kx_test::quad_spec spec;
    for (int k = 0; k < 4; ++k) {
      const glm::vec3 p = r.corner(k);
      const glm::vec2 s = project(p);
      spec.corners[k] = {s.x, s.y, p.x, p.y, p.z};
    }
    spec.colour = r.colour;
    spec.depth = depth;
    render3d::quad& q = kx_test::add_quad(rig.renderer, spec);
    q.ray_triangle = ray_triangle;
    return q;
  }
  // The scene: the ground drawn and traced; blocker, lamp and mirror traced
  // only, as quads that the view culled would be. An unlit lamp only blocks.
  render3d::quad& ground_scene(bool lamp_lit = true) {
    render3d::quad& q = add_rect_quad(ground, 10, add_triangles(ground));
    add_triangles(blocker);
    rect shown_lamp = lamp;
    if (!lamp_lit) shown_lamp.emission = 0;
    add_triangles(shown_lamp, 0);
    add_triangles(mirror);
    return q;
  }
  void draw(const glm::vec3* light = nullptr) {
    render3d::renderer_state& r = rig.renderer;
    r.order_quads();
    if (light != nullptr) {
      r.raster_quads(bitmap, *r.view, static_cast<int>(r.store.pending_quads()), light);
    } else {
      r.flush_quads(bitmap, bitmap.whole());
    }
    r.rt_triangles.clear();
    r.store.end_segment(false);
  }
  // The ground point under a pixel's centre, away from the ground's borders.
  std::optional<glm::vec3> ground_point(int x, int y) const {
    const glm::vec3 d{(x + 0.5f - centre_x) / focal, -(y + 0.5f - centre_y) / focal, 1.0f};
    if (d.y >= 0) return std::nullopt;
    const glm::vec3 p = d * (-1.0f / d.y);
    if (p.x < -4.95f || p.x > 4.95f || p.z < 2.05f || p.z > 13.95f) return std::nullopt;
    return p;
  }
};

// The sun's answer at a ground point: blocked by the blocker or the lamp
// (both level) or the mirror wall, or unknown within a margin of an edge.
std::optional<bool> brute_force_shadow(const glm::vec3& p) {
  bool blocked = false;
  for (const rect* r : {&blocker, &lamp}) {
    const glm::vec3 q = p + sun * ((r->origin.y - p.y) / sun.y);
    const float a = glm::dot(q - r->origin, r->u) / glm::dot(r->u, r->u);
    const float b = glm::dot(q - r->origin, r->v) / glm::dot(r->v, r->v);
    const float margin = 0.01f;
    if (a > -margin && a < 1 + margin && b > -margin && b < 1 + margin &&
        !(a > margin && a < 1 - margin && b > margin && b < 1 - margin)) {
      return std::nullopt;
    }
    blocked = blocked || (a > 0 && a < 1 && b > 0 && b < 1);
  }
  // The wall stands at z = 11 from x = -5 to 5, up to y = 3.
  if (p.z < mirror.origin.z) {
    const glm::vec3 w = p + sun * ((mirror.origin.z - p.z) / sun.z);
    if (std::fabs(w.y - 3) < 0.02f || std::fabs(std::fabs(w.x) - 5) < 0.02f) return std::nullopt;
    blocked = blocked || (w.y < 3 && std::fabs(w.x) < 5);
  }
  return blocked;
}

TEST(traced_raster, sun_shadows_on_the_ground_match_the_brute_force) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    traced_rig r(scale);
    r.ground_scene(false);  // the sun alone
    r.draw();
    const uint32_t lit = ground.colour, shadowed = raytrace::shade_shadow(ground.colour);
    int judged = 0, in_shadow = 0;
    for (int y = 0; y < r.bitmap.height; ++y) {
      for (int x = 0; x < r.bitmap.width; ++x) {
        const std::optional<glm::vec3> p = r.ground_point(x, y);
        if (!p) continue;
        const std::optional<bool> want = brute_force_shadow(*p);
        if (!want) continue;
        ++judged;
        in_shadow += *want;
        ASSERT_EQ(r.bitmap.row(y)[x], *want ? shadowed : lit) << x << "," << y;
      }
    }
    EXPECT_GT(judged, 20000 * scale * scale);
    EXPECT_GT(in_shadow, 1000 * scale * scale);
  }
}

TEST(traced_raster, which_quads_take_tracing) {
  struct tracing_case {
    const char* what;
    bool traced;
    bool shadows = true;
    bool reflections = false;
    bool allowed = true;
    uint32_t colour_bits = 0;
    bool own_triangles = true;
    bool any_triangles = true;
    int32_t reflect_kind = 0;
    bool light_from_below = false;
  } cases[] = {
      {.what = "an opaque quad with triangles under the sun", .traced = true},
      {.what = "a translucent quad", .traced = false, .colour_bits = 0x01000000},
      {.what = "a quad without triangles", .traced = false, .own_triangles = false},
      {.what = "a flush without triangles", .traced = false, .any_triangles = false},
      {.what = "shadows not allowed by the game", .traced = false, .allowed = false},
      {.what = "reflections only, the quad reflects nothing",
       .traced = false,
       .shadows = false,
       .reflections = true},
      {.what = "reflections only, a reflecting quad",
       .traced = true,
       .shadows = false,
       .reflections = true,
       .reflect_kind = 2},
      {.what = "the light given from below the ground", .traced = false, .light_from_below = true},
  };
  const glm::vec3 below{0, -1, 0};
  traced_rig r(1);
  for (const tracing_case& c : cases) {
    bitmap_rgb32 pictures[2];
    for (const bool tracing : {false, true}) {
      r.clear();
      r.rig.renderer.switches.from_start.rt_shadows = tracing && c.shadows;
      r.rig.renderer.switches.from_start.rt_reflections = tracing && c.reflections;
      r.rig.presentation.raytrace_allowed = c.allowed;
      render3d::quad& q = r.ground_scene(false);
      q.colour |= c.colour_bits;
      q.reflect_kind = c.reflect_kind;
      if (!c.own_triangles) q.ray_triangle = -1;
      if (!c.any_triangles) r.rig.renderer.rt_triangles.clear();
      r.draw(c.light_from_below ? &below : nullptr);
      pictures[tracing] = r.bitmap;
    }
    EXPECT_EQ(pictures[0].pixels != pictures[1].pixels, c.traced) << c.what;
  }
}

TEST(traced_raster, lamps_light_and_mirrors_reflect) {
  {
    traced_rig r(2);
    r.ground_scene();
    r.draw();
    // Under the lamp the ground is brighter by the light's full tint.
    const glm::vec2 under = r.project({1.75f, -1, 3.75f});
    const uint32_t bright = r.bitmap.row(static_cast<int>(under.y))[static_cast<int>(under.x)];
    EXPECT_EQ(bright, raytrace::shade_light(ground.colour, 1.0f));
  }
  traced_rig r(2);
  r.rig.renderer.switches.from_start.rt_reflections = true;
  r.ground_scene(false);
  render3d::quad& wall = r.add_rect_quad(mirror, 5, 3);
  wall.reflect_kind = 2;
  wall.colour = mirror.colour;
  r.draw();
  // The mirror wall, drawn over the far ground, shows the ground in its
  // lower part and the blocker's underside as grey.
  int ground_seen = 0, underside_seen = 0;
  for (int y = 0; y < r.bitmap.height; ++y) {
    for (int x = 0; x < r.bitmap.width; ++x) {
      const uint32_t p = r.bitmap.row(y)[x];
      ground_seen += p == raytrace::shade_blend(mirror.colour, ground.colour, 96);
      underside_seen += p == raytrace::shade_blend(mirror.colour, 0x202020, 96);
    }
  }
  EXPECT_GT(ground_seen, 1000);
  EXPECT_GT(underside_seen, 10);
}

// --- The hierarchy cache. ---

// One flush's triangles: `count` pairs along x, moved by `shift`.
std::vector<raytrace::triangle> strip_triangles(int count, float shift) {
  std::vector<raytrace::triangle> out;
  for (int i = 0; i < 2 * count; ++i) {
    const float x = static_cast<float>(i / 2) + shift;
    raytrace::triangle t{{x, 0, 5}, {x + 1, 0, 5}, {x + (i % 2), 1, 5}};
    t.id = i / 2;
    out.push_back(t);
  }
  return out;
}

TEST(hierarchy_cache, four_slots_then_the_spare) {
  traced_rig r(1);
  render3d::renderer_state& board = r.rig.renderer;
  raytrace::bvh spare;
  board.begin_walk_hierarchies();
  for (int n = 0; n < 6; ++n) {
    board.rt_triangles = strip_triangles(n + 1, 0);
    raytrace::bvh* got = board.acquire_bvh(spare);
    EXPECT_EQ(got, n < 4 ? &board.bvh_cache[n] : &spare) << n;
    EXPECT_EQ(got->built_count, static_cast<uint64_t>(2 * (n + 1))) << n;
  }
  EXPECT_EQ(board.bvh_cache.size(), 4u);
  EXPECT_EQ(board.bvh_cache_next, 6u);

  // The next frame: the count starts again and the slots are kept. A slot
  // given the same triangles moved a little is refitted (its centroids stay
  // where they were built); one given more triangles is rebuilt.
  board.begin_walk_hierarchies();
  EXPECT_EQ(board.bvh_cache_next, 0u);
  ASSERT_EQ(board.bvh_cache.size(), 4u);
  const glm::vec3 built_centre = board.bvh_cache[0].centroids[0];
  board.rt_triangles = strip_triangles(1, 0.01f);
  EXPECT_EQ(board.acquire_bvh(spare), &board.bvh_cache[0]);
  EXPECT_EQ(board.bvh_cache[0].centroids[0], built_centre);
  EXPECT_EQ(board.bvh_cache[0].triangles[0].P[0], 0.01f);
  board.rt_triangles = strip_triangles(5, 0);
  EXPECT_EQ(board.acquire_bvh(spare), &board.bvh_cache[1]);
  EXPECT_EQ(board.bvh_cache[1].built_count, 10u);

  // The walk's end keeps the slots it took.
  board.end_walk_hierarchies();
  EXPECT_EQ(board.bvh_cache.size(), 2u);
  // A walk that takes none keeps none.
  r.rig.load_list(0, {0xffff, 0xffff});
  r.rig.walk();
  EXPECT_TRUE(board.bvh_cache.empty());
  // With tracing off the cache is let go when a walk starts, even before the
  // list is found incomplete.
  board.rt_triangles = strip_triangles(2, 0);
  board.acquire_bvh(spare);
  board.switches.from_start.rt_shadows = false;
  board.list_control[1] = 0;
  r.rig.walk();
  EXPECT_TRUE(board.bvh_cache.empty());
}

TEST(hierarchy_cache, the_triangle_list_empties_at_every_flush_end) {
  traced_rig r(2);
  render3d::renderer_state& board = r.rig.renderer;
  for (const bool with_quads : {false, true}) {
    board.rt_triangles = strip_triangles(3, 0);
    if (with_quads) r.ground_scene();
    board.flush_view(r.bitmap, r.bitmap.whole());
    EXPECT_TRUE(board.rt_triangles.empty()) << with_quads;
  }
  board.redraw_pass = true;
  board.rt_triangles = strip_triangles(3, 0);
  board.flush_view(r.bitmap, r.bitmap.whole());
  EXPECT_TRUE(board.rt_triangles.empty());
}

// The whole scene with half-resolution caches, drawn between two rows.
bitmap_rgb32 half_resolution_picture(bool serial, int first_row, int last_row) {
  traced_rig r(2);
  r.rig.renderer.switches.from_start.rt_reflections = true;
  r.rig.renderer.switches.shadow_half_res = true;
  r.rig.renderer.switches.reflection_half_res = true;
  r.rig.renderer.switches.from_start.serial_polys = serial;
  render3d::view_t& v = *r.rig.renderer.view;
  v.clip_min_y = first_row;
  v.clip_max_y = last_row;
  r.ground_scene();
  r.add_rect_quad(mirror, 5, 3).reflect_kind = 4;
  r.draw();
  return r.bitmap;
}

TEST(traced_raster, half_resolution_pictures_are_the_same_on_any_number_of_threads) {
  // From an odd row, through the mirror's foot and both shadows.
  const bitmap_rgb32 parallel = half_resolution_picture(false, 401, 641);
  const bitmap_rgb32 serial = half_resolution_picture(true, 401, 641);
  size_t differing = 0;
  for (size_t i = 0; i < parallel.pixels.size(); ++i)
    differing += parallel.pixels[i] != serial.pixels[i];
  EXPECT_EQ(differing, 0u);
  EXPECT_TRUE(kx_test::matches_golden(
      parallel, "6dd5dd649050d33192ad0932c0eabf2f83ba1436a2de40f525853fae17a73b78",
      "traced_half_resolution"));
}

TEST(traced_raster, the_traced_scene_as_a_picture_to_look_at) {
  const bitmap_rgb32 got = half_resolution_picture(false, 0, 767);
  std::vector<uint32_t> shown(got.pixels.size());
  std::transform(got.pixels.begin(), got.pixels.end(), shown.begin(), [](uint32_t p) {
    return p == picture::pixel_empty ? 0xff000000u : p | 0xff000000u;
  });
  const std::string path = KX_TEST_OUTPUT_DIR "/traced_scene_x2.png";
  EXPECT_TRUE(write_png(path, shown.data(), got.width, got.height)) << path;
}

}  // namespace
