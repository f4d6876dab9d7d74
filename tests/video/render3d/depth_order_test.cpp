// The painter's order of a flush: the order rule on both sort paths, their
// agreement on random flushes, and the object-group pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "quad_fixture.h"
#include "support/render_rig.h"
#include "video/render3d/depth_order.h"

namespace {

using kx_test::at;
using kx_test::quad_spec;
using render3d::quad;

quad_spec square(float depth, uint8_t draw_last = 0) {
  quad_spec s;
  s.corners = {at(0, 0), at(10, 0), at(10, 10), at(0, 10)};
  s.depth = depth;
  s.draw_last = draw_last;
  return s;
}

// Store indices in painter's order, from a stable sort on the rule itself.
std::vector<int> reference_order(const std::vector<quad_spec>& specs) {
  std::vector<int> out(specs.size());
  std::iota(out.begin(), out.end(), 0);
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
    if ((specs[a].draw_last != 0) != (specs[b].draw_last != 0)) return specs[b].draw_last != 0;
    return specs[a].depth > specs[b].depth;
  });
  return out;
}

std::vector<int> ordered(kx_test::render_rig& rig, const std::vector<quad_spec>& specs) {
  for (const quad_spec& s : specs) kx_test::add_quad(rig.renderer, s);
  render3d::geometry_store& store = rig.renderer.store;
  const size_t n = store.fill_store_order();
  render3d::order_quads(std::span<quad*>(store.order.data(), n), store.radix_a, store.radix_b,
                        rig.renderer.board.presentation);
  return kx_test::order_indices(rig.renderer);
}

TEST(depth_order, the_rule_on_the_comparison_and_the_radix_path) {
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    const char* name;
    std::vector<float> depths;
    std::vector<uint8_t> last;
    std::vector<int> expected;
  };
  const std::vector<row> rows = {
      {"farther first", {1, 7, 3}, {0, 0, 0}, {1, 2, 0}},
      {"equal depths keep store order", {5, 5, 7, 5}, {0, 0, 0, 0}, {2, 0, 1, 3}},
      {"-0 and +0 are equal", {0.0f, -0.0f, 0.0f, -0.0f}, {0, 0, 0, 0}, {0, 1, 2, 3}},
      {"negative depths", {-1, 3, -5, 0}, {0, 0, 0, 0}, {1, 3, 0, 2}},
      {"draw-last after the farthest", {1, 100, 2}, {0, 1, 0}, {2, 0, 1}},
      {"infinite depths", {inf, 1, -inf, 2}, {0, 0, 0, 0}, {0, 3, 1, 2}},
  };
  for (const row& r : rows) {
    // Each row as it is (comparison sort) and repeated 100 times (radix sort
    // above 255 quads, except with infinite depths).
    for (int copies : {1, 100}) {
      kx_test::render_rig rig;
      std::vector<quad_spec> specs;
      for (int c = 0; c < copies; ++c) {
        for (size_t i = 0; i < r.depths.size(); ++i)
          specs.push_back(square(r.depths[i], r.last[i]));
      }
      const std::vector<int> got = ordered(rig, specs);
      EXPECT_EQ(got, reference_order(specs)) << r.name << " x" << copies;
      if (copies == 1) {
        EXPECT_EQ(got, r.expected) << r.name;
      }
    }
  }
}

TEST(depth_order, radix_and_comparison_sorts_agree_on_random_flushes) {
  std::mt19937 random(18);
  const std::vector<float> common = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, 1e-30f, -1e30f, 65536.0f};
  kx_test::render_rig rig;
  std::vector<quad_spec> specs;
  for (int i = 0; i < 10000; ++i) {
    quad_spec s = square(0);
    const uint32_t pick = random() % 4;
    if (pick == 0) {
      s.depth = common[random() % common.size()];
    } else if (pick == 1) {
      s.depth = static_cast<float>(static_cast<int>(random() % 50));  // many ties
    } else {
      std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
      s.depth = wide(random);
    }
    s.draw_last = random() % 10 == 0;
    specs.push_back(s);
    kx_test::add_quad(rig.renderer, s);
  }
  const size_t n = rig.renderer.store.fill_store_order();
  std::vector<quad*> by_radix(rig.renderer.store.order.data(), rig.renderer.store.order.data() + n);
  std::vector<quad*> by_comparison = by_radix;
  std::vector<uint64_t> a, b;
  render3d::sort_quads_radix(by_radix, a, b);
  render3d::sort_quads_compare(by_comparison);
  EXPECT_EQ(by_radix, by_comparison);
  std::vector<int> indices;
  for (const quad* q : by_radix)
    indices.push_back(static_cast<int>(q - rig.renderer.store.quad_segment));
  EXPECT_EQ(indices, reference_order(specs));
}

TEST(depth_order, depths_that_are_not_numbers_stay_within_the_order) {
  for (int count : {20, 256, 3000}) {
    kx_test::render_rig rig;
    std::vector<quad_spec> specs;
    for (int i = 0; i < count; ++i) {
      specs.push_back(square(i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                        : static_cast<float>(i % 17)));
    }
    std::vector<int> got = ordered(rig, specs);
    std::sort(got.begin(), got.end());
    std::vector<int> all(count);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(got, all) << count;  // every quad exactly once
  }
}

TEST(depth_order, screen_outlines_overlap_by_separating_axes) {
  struct row {
    const char* name;
    std::array<kx_test::corner, 4> a, b;
    bool overlap;
  };
  const auto box = [](float x0, float y0, float x1, float y1) {
    return std::array<kx_test::corner, 4>{at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
  };
  const std::vector<row> rows = {
      {"overlapping squares", box(0, 0, 10, 10), box(5, 5, 15, 15), true},
      {"touching edges are apart", box(0, 0, 10, 10), box(10, 0, 20, 10), false},
      {"one inside the other", box(0, 0, 10, 10), box(2, 2, 3, 3), true},
      // Two triangles whose boxes overlap but whose outlines do not.
      {"triangles across a diagonal",
       {at(0, 0), at(10, 0), at(0, 10), at(0, 10)},
       {at(10, 1), at(10, 10), at(1, 10), at(1, 10)},
       false},
  };
  for (const row& r : rows) {
    kx_test::render_rig rig;
    quad_spec sa, sb;
    sa.corners = r.a;
    sb.corners = r.b;
    const quad& qa = kx_test::add_quad(rig.renderer, sa);
    const quad& qb = kx_test::add_quad(rig.renderer, sb);
    EXPECT_EQ(render3d::quads_overlap(qa, qb), r.overlap) << r.name;
    EXPECT_EQ(render3d::quads_overlap(qb, qa), r.overlap) << r.name;
  }
}

// A quad on the screen square (0..10) whose view-space corners are given.
quad_spec member(std::array<std::array<float, 3>, 4> view, float depth, uint16_t group,
                 uint32_t polygon = 0) {
  quad_spec s;
  const float screen[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int k = 0; k < 4; ++k) {
    s.corners[k] = {screen[k][0], screen[k][1], view[k][0], view[k][1], view[k][2]};
  }
  s.depth = depth;
  s.object_group = group;
  s.polygon_address = polygon;
  return s;
}

// Facing the eye at distance z.
quad_spec facing(float z, float depth, uint16_t group, uint32_t polygon = 0) {
  return member({{{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}}, depth, group, polygon);
}

struct group_fixture : testing::Test {
  kx_test::render_rig rig;
  void SetUp() override {
    rig.presentation.object_group = [](uint32_t) -> uint16_t { return 0; };
  }
};

TEST_F(group_fixture, planes_reorder_a_group_unless_the_polygons_are_one) {
  // The nearer quad carries the greater depth; its plane and the other's say
  // it goes last. Quads of one polygon keep the depth order.
  EXPECT_EQ(ordered(rig, {facing(5, 20, 1, 1), facing(10, 10, 1, 2)}), (std::vector<int>{1, 0}));
  kx_test::render_rig same;
  same.presentation.object_group = rig.presentation.object_group;
  EXPECT_EQ(ordered(same, {facing(5, 20, 1, 0x44), facing(10, 10, 1, 0x44)}),
            (std::vector<int>{0, 1}));
  kx_test::render_rig plain;  // no object_group function: the depth order
  EXPECT_EQ(ordered(plain, {facing(5, 20, 1, 1), facing(10, 10, 1, 2)}), (std::vector<int>{0, 1}));
}

TEST_F(group_fixture, a_cycle_keeps_its_depth_order_while_another_group_is_reordered) {
  // Q must precede P (P lies in front of Q's plane), P must precede R (P lies
  // behind R's plane x = 5), R must precede Q (R behind Q's plane): a cycle.
  const quad_spec p = member({{{6, 0, 8}, {7, 0, 8}, {7, 1, 9}, {6, 1, 8.5f}}}, 30, 1, 1);
  const quad_spec q = facing(10, 20, 1, 2);
  const quad_spec r = member({{{5, 0, 20}, {5, 1, 20}, {5, 1, 30}, {5, 0, 30}}}, 10, 1, 3);
  EXPECT_EQ(ordered(rig, {p, q, r, facing(5, 5, 2, 4), facing(10, 4, 2, 5)}),
            (std::vector<int>{0, 1, 2, 4, 3}));
}

TEST_F(group_fixture, ground_moves_before_the_car_standing_on_it) {
  const auto at_box = [](quad_spec s, float x0, float y0, float x1, float y1) {
    const float screen[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 4; ++k) {
      s.corners[k].sx = screen[k][0];
      s.corners[k].sy = screen[k][1];
    }
    return s;
  };
  // A car polygon above the road plane y = -1, the road (group 0) after it.
  const quad_spec car =
      at_box(member({{{0, 0, 10}, {1, 0, 10}, {1, 1, 10}, {0, 1, 10}}}, 40, 1), 10, 10, 20, 20);
  const quad_spec road = at_box(
      member({{{-10, -1, 5}, {10, -1, 5}, {10, -1, 50}, {-10, -1, 50}}}, 10, 0), 0, 0, 100, 100);
  // Something under the road that overlaps it, and something elsewhere.
  const quad_spec under =
      at_box(member({{{-1, -2, 6}, {1, -2, 6}, {1, -2, 7}, {-1, -2, 7}}}, 30, 0), 40, 40, 60, 60);
  const quad_spec apart = at_box(facing(3, 20, 0), 200, 200, 210, 210);
  EXPECT_EQ(ordered(rig, {car, apart, road}), (std::vector<int>{2, 0, 1}));
  kx_test::render_rig other;
  other.presentation.object_group = rig.presentation.object_group;
  EXPECT_EQ(ordered(other, {car, under, apart, road}), (std::vector<int>{0, 1, 3, 2}));
}

}  // namespace
