#include "video/render3d/transforms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "video/render3d/render_switches.h"

namespace {

using render3d::camera_state;
using render3d::point;
using render3d::view_t;

point point_at(float x, float y, float z) {
  point p{};
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

view_t plain_view() {
  view_t v;
  v.reset_matrix();
  v.update_turn();
  v.scale_x = v.scale_y = 256;
  v.set_window(248, 192, 0, 495, 0, 383);
  return v;
}

TEST(render3d_transforms, compose_is_rotation_product_and_turned_translation) {
  // a: a quarter turn about z (x -> y) moved by (1, 2, 3); b: moved by (4, 0, 0).
  const render3d::matrix34 a{0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3};
  const render3d::matrix34 b{1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0};
  const render3d::matrix34 ab = render3d::compose_matrix(a, b);
  const render3d::matrix34 expected{0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 6, 3};
  EXPECT_EQ(ab, expected);
  const render3d::matrix34 ba = render3d::compose_matrix(b, a);
  EXPECT_EQ(ba, (render3d::matrix34{0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 2, 3}));
}

TEST(render3d_transforms, object_box_kept_at_one_unit_behind_a_plane_culled_beyond) {
  view_t v = plain_view();
  // The eye plane z >= 0: a box whose nearest face lies 1 unit behind it is
  // kept, 1.01 units behind is culled.
  render3d::object_box box{{0, 0, -2}, {1, 1, 1}};
  EXPECT_FALSE(render3d::cull_object_box(v, box));
  box.centre[2] = -2.01f;
  EXPECT_TRUE(render3d::cull_object_box(v, box));
  // Far to the right of the window at depth 10, and inside it.
  render3d::object_box right{{100, 0, 10}, {1, 1, 1}};
  EXPECT_TRUE(render3d::cull_object_box(v, right));
  right.centre[0] = 0;
  EXPECT_FALSE(render3d::cull_object_box(v, right));
  // The view matrix moves the box into view.
  v.matrix[9] = -100;
  right.centre[0] = 100;
  EXPECT_FALSE(render3d::cull_object_box(v, right));
}

TEST(render3d_transforms, point_cache_serves_identical_points_only) {
  view_t v = plain_view();
  v.matrix[11] = 8;
  camera_state cameras;
  render3d::point_cache cache;
  point p = point_at(1, 2, 3);
  render3d::transform_point_cached(true, cache, cameras, v, p, false, false);
  EXPECT_EQ(p.z, 11.0f);
  EXPECT_EQ(std::popcount(cache.valid), 1);
  // The cache hands back what it stored for the same bits: change the view
  // and the cached point still gives the old result.
  v.matrix[11] = 100;
  point same = point_at(1, 2, 3);
  render3d::transform_point_cached(true, cache, cameras, v, same, false, false);
  EXPECT_EQ(same.z, 11.0f);
  point other = point_at(1, 2, 4);
  render3d::transform_point_cached(true, cache, cameras, v, other, false, false);
  EXPECT_EQ(other.z, 104.0f);
  EXPECT_EQ(render3d::point_cache_slot(1, 2, 3), render3d::point_cache_slot(1, 2, 3));
}

TEST(render3d_transforms, camera_adjustments) {
  view_t v = plain_view();
  camera_state cameras;
  point p = point_at(1, 2, 3);
  render3d::transform_point(cameras, v, p, true, true);  // look-back half turn about (0, 1, 0)
  EXPECT_FLOAT_EQ(p.x, -1);
  EXPECT_FLOAT_EQ(p.y, 2);
  EXPECT_FLOAT_EQ(p.z, -3);
  // The replay camera (a shift by 10 in x) applies to world points instead of the turn.
  cameras.replay_camera_active = true;
  cameras.replay_camera = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
  point q = point_at(1, 2, 3);
  render3d::transform_point(cameras, v, q, true, true);
  EXPECT_FLOAT_EQ(q.x, 11);
  EXPECT_FLOAT_EQ(q.z, 3);
  render3d::transform_point(cameras, v, q, false, false);  // not a world point: unchanged
  EXPECT_FLOAT_EQ(q.x, 11);
  // The free camera comes last, on every point.
  cameras = {};
  cameras.free_camera_on = true;
  cameras.free_camera = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 5};  // rows: (x, y) -> (y, -x)
  point r = point_at(1, 2, 3);
  render3d::transform_point(cameras, v, r, false, true);
  EXPECT_FLOAT_EQ(r.x, 2);
  EXPECT_FLOAT_EQ(r.y, -1);
  EXPECT_FLOAT_EQ(r.z, 8);
}

TEST(render3d_transforms, shading_light_is_the_negated_unit_light_or_zero) {
  view_t v = plain_view();
  camera_state cameras;
  v.light = {0, 0, 0};
  EXPECT_EQ(render3d::shading_light(cameras, v), (std::array<float, 3>{0, 0, 0}));
  v.light = {0, 0, 2};
  EXPECT_EQ(render3d::shading_light(cameras, v), (std::array<float, 3>{0, 0, -1}));
  cameras.look_back_view = true;  // half turn about y: z flips
  EXPECT_EQ(render3d::shading_light(cameras, v), (std::array<float, 3>{0, 0, 1}));
}

TEST(render3d_transforms, specular_powers_by_class) {
  view_t v = plain_view();
  v.specular_on = 1;
  // n = (0, 0, 1), l = (0, 0.5, 0.5): n.l = 0.5, c = 2 * 0.5 * 1 - 0.5 = 0.5.
  const std::array<float, 3> n{0, 0, 1};
  const std::array<float, 3> l{0, 0.5f, 0.5f};
  struct row {
    uint32_t specular_class;
    float factor;
  };
  for (const row& r : {row{0, 0}, row{1, 0.5f}, row{2, 0.25f}, row{3, 0.25f}, row{4, 0.0625f},
                       row{6, 0.0625f}, row{7, 0.00390625f}}) {
    const render3d::colour_entry e{0, 0, 1, r.specular_class};
    EXPECT_EQ(render3d::specular_term(v, n, l, 0.5f, e), r.factor) << r.specular_class;
  }
  const render3d::colour_entry strong{0, 0, 8, 1};
  EXPECT_EQ(render3d::specular_term(v, n, l, 0.5f, strong), 1.0f);
  EXPECT_EQ(render3d::specular_term(v, n, l, -0.5f, strong), 0.0f);
  v.specular_on = 0;
  EXPECT_EQ(render3d::specular_term(v, n, l, 0.5f, strong), 0.0f);
}

TEST(render3d_switches, overrides_the_start_switches_and_copies) {
  render3d::render_switches a;
  a.from_start.rt_shadows = true;
  EXPECT_TRUE(a.rt_shadows_on(true));
  EXPECT_FALSE(a.rt_shadows_on(false));  // the game does not allow it
  EXPECT_FALSE(a.rt_reflections_on(true));
  a.rt_shadows_override = {1, 1};
  EXPECT_TRUE(a.rt_shadows_on(true));
  EXPECT_FALSE(a.rt_shadows_on(false));  // the game does not allow it
  a.rt_shadows_override = {0, 1};
  EXPECT_FALSE(a.rt_shadows_on(true));
  render3d::render_switches b = a;
  EXPECT_FALSE(b.copy_from(a, nullptr));
  EXPECT_TRUE(b.copy_from(a, [] { return true; }));
  render3d::render_switches c;
  c.shadow_half_res = true;
  EXPECT_TRUE(b.copy_from(c, nullptr));
  EXPECT_TRUE(b.shadow_half_res);
  EXPECT_EQ(b.rt_shadows_override, (render3d::switch_override{0, 0}));
  // A value that differs while the override is not set does not count.
  render3d::render_switches d = b, e = b;
  d.rt_reflections_override = {1, 0};
  EXPECT_FALSE(e.copy_from(d, nullptr));
}

}  // namespace
