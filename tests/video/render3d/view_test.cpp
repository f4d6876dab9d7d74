/*
 * Checks how a view turns a window given in game pixels into a clip rectangle in frame pixels and
 * into four edge slopes, and how it reads light and colour values. The cases set the public fields
 * or call the setters, then compare the derived fields; no window is placed again after a geometry
 * change.
 */
#include "video/render3d/view.h"

#include <gtest/gtest.h>

namespace {

using render3d::view_t;

struct clip {
  int min_x, max_x, min_y, max_y;
  // Lets EXPECT_EQ compare all four edges at once; the maxima are inclusive pixels.
  bool operator==(const clip&) const = default;
};

clip clip_of(const view_t& v) {
  return {v.clip_min_x, v.clip_max_x, v.clip_min_y, v.clip_max_y};
}

TEST(render3d_view, window_becomes_a_clip_rectangle_in_frame_pixels) {
  struct row {
    float scale, margin;
    float x0, x1;
    clip expected;
    float window_x0, window_x1;
  };
  // A maximum covers its whole scaled pixel: at scale 2, 495 becomes (495 + 1) * 2 - 1 = 991. The
  // margin is added before truncation, so 1.5 + 40 gives 41. Widening needs both edges near the
  // frame's sides, so missing one leaves both unwidened.
  for (const row& r : {
           row{1, 0, 0, 495, {0, 495, 0, 383}, 0, 495},
           row{2, 0, 0, 495, {0, 991, 0, 767}, 0, 495},
           row{1, 40, 0, 495, {0, 575, 0, 383}, -40, 535},       // widened over both sides
           row{1, 40, 1.0f, 494, {1, 574, 0, 383}, -39, 534},    // both tests inclusive
           row{1, 40, 1.5f, 495, {41, 535, 0, 383}, 1.5f, 495},  // not widened: shifted right
           row{1, 40, 0, 493.9f, {40, 533, 0, 383}, 0, 493.9f},
       }) {
    view_t v;
    v.render_scale = r.scale;
    v.side_margin = r.margin;
    v.scale_x = v.scale_y = 256;
    v.set_window(248, 192, r.x0, r.x1, 0, 383);
    EXPECT_EQ(clip_of(v), r.expected) << r.scale << " " << r.margin << " " << r.x0;
    EXPECT_EQ(v.window_x0, r.window_x0);
    EXPECT_EQ(v.window_x1, r.window_x1);
    EXPECT_EQ(v.centre_x, 248);
  }
}

TEST(render3d_view, slopes_follow_window_centre_offset_and_scale) {
  view_t v;
  v.set_scale(200, 100);
  v.set_window(248.9f, 192, 0, 495, 0, 383);  // the centre truncates to 248
  EXPECT_EQ(v.centre_x, 248);
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_top], 192.0f / 100);
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_bottom], (192.0f - 383) / 100);
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_left], -248.0f / 200);
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_right], (495.0f - 248) / 200);
  v.set_projection_centre(10, -20);
  // The centre offset is subtracted along with the centre: 192 - (-20) = 212 over 100 at the top.
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_top], (192.0f + 20) / 100);
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_left], (-248.0f - 10) / 200);
  // High-resolution edges move only the bottom and right slopes, not the clip.
  const auto before = v.edge_slopes;
  const int max_x = v.clip_max_x;
  v.hi_res_edges = 1;
  // Assigning the field alone derives nothing; this call recomputes the slopes, with 384 and 496
  // in place of 383 and 495.
  v.update_projection();
  EXPECT_EQ(v.edge_slopes[render3d::edge_top], before[render3d::edge_top]);
  EXPECT_EQ(v.edge_slopes[render3d::edge_left], before[render3d::edge_left]);
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_bottom], (192.0f - 384 + 20) / 100);
  EXPECT_FLOAT_EQ(v.edge_slopes[render3d::edge_right], (496.0f - 248 - 10) / 200);
  EXPECT_EQ(v.clip_max_x, max_x);
}

TEST(render3d_view, frame_geometry_change_keeps_the_window) {
  view_t v;
  v.set_window(248, 192, 0, 495, 0, 383);
  v.take_frame_geometry(2, true, 83);
  EXPECT_EQ(v.window_x0, -83);
  EXPECT_EQ(v.window_x1, 578);
  // The widened frame is 496 + 2 * 83 = 662 pixels across, doubled by the render scale.
  EXPECT_EQ(clip_of(v), (clip{0, 2 * 662 - 1, 0, 767}));
  v.take_frame_geometry(1, false, 0);  // back to 4:3: the widening is undone
  EXPECT_EQ(v.window_x0, 0);
  EXPECT_EQ(v.window_x1, 495);
  EXPECT_EQ(clip_of(v), (clip{0, 495, 0, 383}));
}

TEST(render3d_view, light_rule_and_colour_entries) {
  struct row {
    std::array<float, 3> in, out;
  };
  // (3, 0, 4) has length 5 and is made unit, while (0, 2, 0) keeps its length and zero stays zero.
  for (const row& r : {row{{0, 2, 0}, {0, 2, 0}}, row{{3, 0, 4}, {0.6f, 0, 0.8f}},
                       row{{0, -2, 0}, {0, -1, 0}}, row{{0, 0, 0}, {0, 0, 0}}}) {
    const auto l = render3d::light_vector(r.in[0], r.in[1], r.in[2]);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(l[k], r.out[k]) << r.in[0] << r.in[1] << r.in[2];
  }
  // From the top byte down: class 3, specular 0xff, ambient 0x80, diffuse 0x33.
  const render3d::colour_entry e = render3d::colour_entry_from_item(0x03ff8033);
  EXPECT_FLOAT_EQ(e.ambient, 128.0f / 255);
  EXPECT_FLOAT_EQ(e.diffuse, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(e.specular, 1.0f);
  EXPECT_EQ(e.specular_class, 3u);
  view_t v;
  v.set_specular_on(3);
  EXPECT_EQ(v.specular_on, 1);
  // A nonzero value can still switch specular off.
  v.set_specular_on(2);
  EXPECT_EQ(v.specular_on, 0);
}

}  // namespace
