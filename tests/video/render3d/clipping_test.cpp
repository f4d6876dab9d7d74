/*
 * Checks how corners are projected, how quads are cut at the four sides of a view window, and how
 * the resulting pieces are kept in a store of fixed size. The tests share a fixture that turns
 * view-space corners into a projected quad, runs the clipper on it and reads the pieces back from
 * the store. The quad only points at the fixture's four corners, so building another one changes
 * the points under the first. The last tests turn to the store itself: what it does when full, and
 * how it keeps or reuses the space of a finished segment.
 */
#include "video/render3d/clipping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using render3d::clipper;
using render3d::geometry_store;
using render3d::point;
using render3d::quad;
using render3d::view_t;

// A 496 x 384 window centred at (248, 192) with scale 256: the slopes are
// top 0.75, bottom -191/256, left -248/256, right 247/256.
struct clip_fixture : testing::Test {
  view_t view;
  geometry_store store;
  std::vector<point> corners = std::vector<point>(4);

  void SetUp() override {
    view.scale_x = view.scale_y = 256;
    // The slopes follow from these numbers: top 192 / 256, bottom -(383 - 192) / 256, left -248 /
    // 256, right (495 - 248) / 256. At z = 8, the depth used in most tests, that puts the top at y
    // = 6 and the left side at x = -7.75.
    view.set_window(248, 192, 0, 495, 0, 383);
    store.allocate();
  }
  // Each corner is reset before it is filled, so nothing from an earlier quad survives. The
  // colour, depth and address are arbitrary marks that the tests look for in the pieces.
  quad make(std::array<std::array<float, 3>, 4> at) {
    for (int k = 0; k < 4; ++k) {
      corners[k] = point{};
      corners[k].x = at[k][0];
      corners[k].y = at[k][1];
      corners[k].z = at[k][2];
      render3d::project_point(view, corners[k]);
    }
    quad q;
    q.p0 = &corners[0];
    q.p1 = &corners[1];
    q.p2 = &corners[2];
    q.p3 = &corners[3];
    q.colour = 0x123456;
    q.depth = 5;
    q.polygon_address = 0x800010;
    return q;
  }
  // Copies the quads from the start of the store up to the cursor. The copies still point at the
  // same corner points, so tests can compare addresses.
  std::vector<quad> stored() const { return {store.quads.data(), store.quad_cursor}; }
  // Multiplies the slopes by z instead of dividing by it. The slopes are in the order top, bottom,
  // left, right.
  bool inside_all(const point& p, float tolerance) const {
    const auto& s = view.edge_slopes;
    return p.y <= p.z * s[0] + tolerance && p.y >= p.z * s[1] - tolerance &&
           p.x >= p.z * s[2] - tolerance && p.x <= p.z * s[3] + tolerance;
  }
};

// The crossing of segment a->b with the plane x = s z, as a parameter along
// the segment from a.
std::array<double, 3> crossing_x(const point& a, const point& b, double s) {
  // Solves a.x + t (b.x - a.x) = s (a.z + t (b.z - a.z)) for t. From (-9, 1, 8) to (-1, -1, 8)
  // with s = -0.96875 this gives t = 1.25 / 8 = 0.15625, so y = 0.6875. The segment must not run
  // parallel to the plane, or the divisor is 0.
  const double t = (s * a.z - a.x) / ((static_cast<double>(b.x) - a.x) - s * (b.z - a.z));
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

void expect_at(const point& p, const std::array<double, 3>& at) {
  EXPECT_NEAR(p.x, at[0], 1e-5);
  EXPECT_NEAR(p.y, at[1], 1e-5);
  EXPECT_NEAR(p.z, at[2], 1e-5);
}

TEST_F(clip_fixture, projection_matches_the_window_formula) {
  point p;
  p.x = 1;
  p.y = -2;
  p.z = 8;
  // The inputs are chosen to come out exact in binary, which allows exact comparison: x / z =
  // 0.125 times 256 is 32, and y / z = -0.25 times 256 is -64.
  view.set_projection_centre(4, 6);
  render3d::project_point(view, p);
  EXPECT_EQ(p.px, 0.125f);
  EXPECT_EQ(p.py, -0.25f);
  EXPECT_EQ(p.sx, 248 + 4 + 32);
  EXPECT_EQ(p.sy, 192 - (6 - 64));
  EXPECT_EQ(p.sx_int, 284);
  EXPECT_EQ(p.sy_int, 250);
}

TEST_F(clip_fixture, inside_quad_is_stored_once_unchanged) {
  const quad q = make({{{-1, 1, 8}, {1, 1, 8}, {1, -1, 8}, {-1, -1, 8}}});
  clipper{store, view}.clip_quad(0, q, 0);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].p0, q.p0);
  EXPECT_EQ(stored()[0].p3, q.p3);
  EXPECT_EQ(stored()[0].colour, 0x123456u);
  // No new points: the stored quad uses the caller's corners.
  EXPECT_EQ(store.points_in_use(), 0u);
}

TEST_F(clip_fixture, a_point_on_an_edge_counts_as_inside) {
  const quad q = make({{{0, 6, 8}, {1, 6, 8}, {1, 5, 8}, {0, 5, 8}}});  // 6 = 8 * 0.75
  clipper{store, view}.clip_quad(0, q, 0);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(store.points_in_use(), 0u);
}

TEST_F(clip_fixture, quad_wholly_above_the_top_is_dropped_untouched) {
  const quad q = make({{{-1, 7, 8}, {1, 7, 8}, {1, 6.5f, 8}, {-1, 6.5f, 8}}});
  clipper{store, view}.clip_quad(0, q, 0);
  EXPECT_EQ(store.quads_in_use(), 0u);
  EXPECT_EQ(store.points_in_use(), 0u);
}

TEST_F(clip_fixture, one_corner_left_gives_a_quad_and_a_triangle) {
  // Corner 1 lies left of x = -0.96875 z.
  const quad q = make({{{0, 1, 8}, {-9, 1, 8}, {-1, -1, 8}, {1, -1, 8}}});
  clipper{store, view}.clip_quad(0, q, 0);
  const std::vector<quad> out = stored();
  ASSERT_EQ(out.size(), 2u);
  // One new point for each of the two crossings. The five-sided rest is split into two pieces that
  // share point A, so a third point is not needed.
  EXPECT_EQ(store.points_in_use(), 2u);
  const double s = view.edge_slopes[render3d::edge_left];
  // o0 = corner 1; A on edge o0-o1 (to corner 2), B on edge o3-o0 (from corner 0).
  const point* a = out[0].p0;
  expect_at(*a, crossing_x(corners[1], corners[2], s));
  EXPECT_EQ(out[0].p1, &corners[2]);
  EXPECT_EQ(out[0].p2, &corners[3]);
  EXPECT_EQ(out[0].p3, &corners[0]);
  EXPECT_EQ(out[1].p0, &corners[0]);
  expect_at(*out[1].p1, crossing_x(corners[0], corners[1], s));
  // A triangle is stored as a quad with its last corner repeated.
  EXPECT_EQ(out[1].p2, a);
  EXPECT_EQ(out[1].p3, a);
  for (const quad& piece : out) {
    EXPECT_EQ(piece.colour, 0x123456u);
    EXPECT_EQ(piece.depth, 5.0f);
    EXPECT_EQ(piece.polygon_address, 0x800010u);
  }
  // New corners are projected at once.
  EXPECT_NEAR(a->sx, 248 + 256 * a->x / a->z, 1e-3);
}

TEST_F(clip_fixture, the_cut_patterns_keep_only_what_is_inside) {
  struct row {
    std::array<std::array<float, 3>, 4> at;
    size_t pieces;
  };
  const row rows[] = {
      {{{{-1, 1, 8}, {-9, 1, 8}, {-1, -1, 8}, {-9, -1, 8}}}, 2},  // two opposite corners out
      {{{{-9, 1, 8}, {-9, -1, 8}, {1, -1, 8}, {1, 1, 8}}}, 1},    // two neighbours out
      {{{{-9, 1, 8}, {-9, -1, 8}, {-9, -2, 8}, {1, 1, 8}}}, 1},   // three out
      {{{{-9, 9, 8}, {1, 9, 8}, {1, 1, 8}, {-9, 1, 8}}}, 1},      // top, then left
  };
  for (const row& r : rows) {
    // Empties the store, so that stored() returns this row's pieces alone.
    store.rewind();
    const quad q = make(r.at);
    clipper{store, view}.clip_quad(0, q, 0);
    const std::vector<quad> out = stored();
    EXPECT_EQ(out.size(), r.pieces) << r.at[0][0] << " " << r.at[0][1];
    for (const quad& piece : out) {
      for (const point* p : {piece.p0, piece.p1, piece.p2, piece.p3}) {
        EXPECT_TRUE(inside_all(*p, 1e-4f)) << p->x << " " << p->y << " " << p->z;
      }
    }
  }
}

TEST_F(clip_fixture, quads_with_undrawable_corners_are_left_out_with_one_line_a_frame) {
  quad q = make({{{-1, 1, 8}, {1, 1, 8}, {1, -1, 8}, {-1, -1, 8}}});
  // Changed after make(), and seen by the clipper because the quad points at this corner. Each
  // call uses a new clipper, yet the log has one line, so the note that it was written does not
  // live in the clipper.
  corners[2].sx = 9e6f;
  testing::internal::CaptureStderr();
  clipper{store, view, 41}.clip_quad(0, q, 0);
  corners[2].sx = std::numeric_limits<float>::quiet_NaN();
  clipper{store, view, 41}.clip_quad(0, q, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "Karvex renderer: quads with corners off any screen left out (frame 41)\n");
  EXPECT_EQ(store.quads_in_use(), 0u);
  corners[2].sx = 8388608.0f;  // 2^23 itself is drawable
  clipper{store, view}.clip_quad(0, q, 0);
  EXPECT_EQ(store.quads_in_use(), 1u);
}

TEST_F(clip_fixture, full_store_refuses_without_ending_the_process) {
  // Moves the cursor to the end instead of adding two million points.
  store.point_cursor = store.points.data() + geometry_store::point_capacity;
  EXPECT_TRUE(store.check_capacity(0, 0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store.check_capacity(2, 0));
  // Even a request for nothing fails now, although the same request passed above: a refusal holds
  // until begin_frame().
  EXPECT_FALSE(store.check_capacity(0, 0));  // the frame adds nothing more
  const quad q = make({{{-1, 1, 8}, {1, 1, 8}, {1, -1, 8}, {-1, -1, 8}}});
  clipper{store, view}.clip_quad(0, q, 0);
  // One line for three refusals. The numbers are what the store held, not what was asked for.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex renderer: geometry capacity exceeded (2000000 points, 0 quads)\n");
  EXPECT_EQ(store.quads_in_use(), 0u);
  store.begin_frame();
  store.rewind();
  EXPECT_TRUE(store.check_capacity(2, 1));
  // Leaves room for a single quad, so one fits and two do not.
  store.quad_cursor = store.quads.data() + geometry_store::quad_capacity - 1;
  EXPECT_TRUE(store.check_capacity(0, 1));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store.check_capacity(0, 2));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex renderer: geometry capacity exceeded (0 points, 999999 quads)\n");
}

TEST_F(clip_fixture, segments_are_kept_for_a_gpu_frame_and_reused_otherwise) {
  const quad q = make({{{-1, 1, 8}, {1, 1, 8}, {1, -1, 8}, {-1, -1, 8}}});
  clipper c{store, view};
  c.clip_quad(0, q, 0);
  c.clip_quad(0, q, 0);
  EXPECT_EQ(store.fill_store_order(), 2u);
  EXPECT_EQ(store.order[1], store.quads.data() + 1);
  // True keeps the segment's quads, so the next one starts behind them at slot 2. False, further
  // down, puts the cursor back to the start of the segment, and the count returns from 3 to 2.
  store.end_segment(true);
  EXPECT_EQ(store.pending_quads(), 0u);
  c.clip_quad(0, q, 0);
  EXPECT_EQ(store.fill_store_order(), 1u);
  EXPECT_EQ(store.order[0], store.quads.data() + 2);  // after the first segment
  store.end_segment(false);
  EXPECT_EQ(store.quads_in_use(), 2u);  // the second segment's slot is reused
  EXPECT_EQ(store.fill_store_order(), 0u);
}

}  // namespace
