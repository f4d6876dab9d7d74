// Seam closing: the open edges a model gives, the quads between the edges of
// two ground pieces drawn apart by their blended matrices, and edges made of
// hostile numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <vector>

#include "support/display_list_builder.h"
#include "support/render_rig.h"

namespace seam_closing_tests {

using kx_test::display_list_builder;
using kx_test::model_builder;
using kx_test::render_rig;
using kx_test::translation_matrix;
using kx_test::vec3;

constexpr uint32_t texture_address = 0x40100;

// Appends a free-standing quad c0..c3 facing up: a link-0 record places the
// edge (c1, c0), a link-2 record closes it with c2, c3.
void add_flat_quad(model_builder& mesh, vec3 c0, vec3 c1, vec3 c2, vec3 c3) {
  mesh.record(kx_test::polygon_bits{.type = 1, .link = 0}, {0, 1, 0}, c1, c0);
  mesh.record(kx_test::polygon_bits{.type = 1, .link = 2, .double_sided = true}, {0, 1, 0}, c2, c3);
}

model_builder flat_model(const std::vector<std::array<vec3, 4>>& quads) {
  model_builder mesh({0, 0, 0}, {0, 0, 0});
  for (const auto& q : quads) add_flat_quad(mesh, q[0], q[1], q[2], q[3]);
  mesh.end();
  return mesh;
}

struct seam_fixture : testing::Test {
  render_rig rig;
  std::vector<uint8_t> rom;

  // Model words at byte offset 0 as polygon ROM.
  const std::vector<render3d::seam_edge>& extract(const model_builder& mesh, uint32_t address) {
    rom = mesh.bytes();
    return rig.renderer.extract_seam_edges(rom.data(), 0, rom.size() / 4, 0, address);
  }
  // The pieces of the edges that run along y = 0, z = 0.
  static std::vector<std::pair<float, float>> pieces_on_x_axis(
      const std::vector<render3d::seam_edge>& edges) {
    std::vector<std::pair<float, float>> out;
    for (const render3d::seam_edge& e : edges) {
      if (e.start[1] == 0 && e.end[1] == 0 && e.start[2] == 0 && e.end[2] == 0) {
        out.emplace_back(std::min(e.start[0], e.end[0]), std::max(e.start[0], e.end[0]));
      }
    }
    return out;
  }
};

TEST_F(seam_fixture, open_edges_are_the_pieces_longer_than_two_that_nothing_covers) {
  const std::array<vec3, 4> ground{vec3{0, 0, 0}, vec3{10, 0, 0}, vec3{10, 0, -5}, vec3{0, 0, -5}};
  struct row {
    const char* name;
    std::vector<std::array<vec3, 4>> others;  // beside the ground's edge along x
    std::vector<std::pair<float, float>> pieces;
  };
  const auto cover = [](float a, float b) {
    return std::array<vec3, 4>{vec3{a, 0, 0.5f}, vec3{b, 0, 0.5f}, vec3{b, 0, 1}, vec3{a, 0, 1}};
  };
  const row rows[] = {
      {"alone", {}, {{0, 10}}},
      {"a gap of exactly 2 between covers", {cover(0, 4), cover(6, 10)}, {}},
      {"a gap of 2.5", {cover(0, 4), cover(6.5f, 10)}, {{4, 6.5f}}},
      {"covered from 1 on", {cover(1, 10)}, {}},
      {"covered up to 7", {cover(0, 7)}, {{7, 10}}},
  };
  uint32_t address = 0x100;
  for (const row& r : rows) {
    std::vector<std::array<vec3, 4>> quads{ground};
    quads.insert(quads.end(), r.others.begin(), r.others.end());
    const auto& edges = extract(flat_model(quads), address++);
    const auto pieces = pieces_on_x_axis(edges);
    ASSERT_EQ(pieces.size(), r.pieces.size()) << r.name;
    for (size_t k = 0; k < pieces.size(); ++k) {
      EXPECT_NEAR(pieces[k].first, r.pieces[k].first, 1e-5) << r.name;
      EXPECT_NEAR(pieces[k].second, r.pieces[k].second, 1e-5) << r.name;
    }
    for (const render3d::seam_edge& e : edges) {
      if (pieces_on_x_axis({e}).empty()) continue;
      EXPECT_EQ(e.polygon_number, 1u) << r.name;  // the ground's record
      EXPECT_EQ(e.normal, (std::array<float, 3>{0, 1, 0}));
      EXPECT_EQ(e.centre, (std::array<float, 3>{5, 0, -2.5f}));
    }
  }
}

TEST_F(seam_fixture, short_shared_and_steep_edges_give_none_and_the_cache_keeps_a_model) {
  // A square of side 1.9: every edge is too short.
  EXPECT_TRUE(extract(flat_model({{vec3{0, 0, 0}, vec3{1.9f, 0, 0}, vec3{1.9f, 0, -1.9f},
                                   vec3{0, 0, -1.9f}}}),
                      0x200)
                  .empty());
  // Two squares sharing an edge: only the six outer edges are open.
  const auto& shared =
      extract(flat_model({{vec3{0, 0, 0}, vec3{4, 0, 0}, vec3{4, 0, -4}, vec3{0, 0, -4}},
                          {vec3{4, 0, 0}, vec3{8, 0, 0}, vec3{8, 0, -4}, vec3{4, 0, -4}}}),
              0x201);
  EXPECT_EQ(shared.size(), 6u);
  // A wall (normal along x) is not near-horizontal.
  model_builder wall({0, 0, 0}, {0, 0, 0});
  wall.record(kx_test::polygon_bits{.type = 1, .link = 0}, {1, 0, 0}, {0, 4, 0}, {0, 0, 0});
  wall.record(kx_test::polygon_bits{.type = 1, .link = 2}, {1, 0, 0}, {0, 4, 4}, {0, 0, 4});
  wall.end();
  EXPECT_TRUE(extract(wall, 0x202).empty());
  // The cache answers for the address whatever the memory holds now.
  const std::vector<render3d::seam_edge>* first = &shared;
  EXPECT_EQ(&extract(wall, 0x201), first);
  EXPECT_EQ(first->size(), 6u);
}

// Two ground squares of different objects side by side, 4 units wide, the
// second drawn `dy` higher than the first.
struct seam_walk_fixture : seam_fixture {
  std::vector<uint16_t> list_copy;
  std::vector<render3d::smoothed_slot> slots{3};

  void SetUp() override {
    // Model A at ROM word 0, model B at word 0x40.
    const model_builder a =
        flat_model({{vec3{-4, 0, -2}, vec3{0, 0, -2}, vec3{0, 0, 2}, vec3{-4, 0, 2}}});
    const model_builder b =
        flat_model({{vec3{0, 0, -2}, vec3{4, 0, -2}, vec3{4, 0, 2}, vec3{0, 0, 2}}});
    rig.polygon_rom.assign(0x80 * 4, 0);
    const auto a_bytes = a.bytes(), b_bytes = b.bytes();
    std::copy(a_bytes.begin(), a_bytes.end(), rig.polygon_rom.begin());
    std::copy(b_bytes.begin(), b_bytes.end(), rig.polygon_rom.begin() + 0x40 * 4);
    rig.renderer.texture_ram[(texture_address - 0x40000) * 2] = 0x05;
    rig.renderer.texture_ram[(texture_address - 0x40000) * 2 + 1] = 0x04;  // unlit 0x1005
    rig.set_palette(0x1005, 31 | 16 << 5 | 5 << 10);
    rig.presentation.seam_ranges[0] = {0, 0x100};
  }
  display_list_builder scene(float dy) {
    display_list_builder list;
    list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
    list.matrix(translation_matrix(1, -2, 8)).draw_object(texture_address, 0, 0);
    list.matrix(translation_matrix(1, -2 + dy, 8)).draw_object(texture_address, 0x40, 0);
    list.end();
    return list;
  }
  void walk(float dy, bool smoothed, float w) {
    rig.flushes.clear();
    rig.renderer.smooth = {};
    if (smoothed) {
      list_copy = scene(dy).ring();
      rig.renderer.smooth.on = true;
      rig.renderer.smooth.weight = w;
      rig.renderer.smooth.list = list_copy.data();
      rig.renderer.smooth.slots = slots;
    } else {
      rig.load_list(0, scene(dy).words());
    }
    rig.walk();
  }
};

TEST_F(seam_walk_fixture, a_gap_between_blended_pieces_is_closed_behind_everything) {
  struct row {
    const char* name;
    float dy;
    bool smoothed;
    float w;
    size_t seams;
  };
  const row rows[] = {
      {"5 apart", 5.0f, true, 0.5f, 1},
      {"0.5 apart: within the tolerance", 0.5f, true, 0.5f, 0},
      {"an exact logic frame", 5.0f, true, 1.0f, 0},
      {"normal drawing", 5.0f, false, 1.0f, 0},
  };
  for (const row& r : rows) {
    walk(r.dy, r.smoothed, r.w);
    const auto quads = rig.all_quads();
    size_t seams = 0;
    for (const auto& q : quads) seams += q.depth == FLT_MAX ? 1 : 0;
    EXPECT_EQ(seams, r.seams) << r.name;
    EXPECT_TRUE(rig.renderer.seams.edges.empty()) << r.name;
    if (r.seams == 0) continue;
    // Painter's order: the seam quad comes first, in the lower piece's colour,
    // standing between the two pieces at x = 1.
    ASSERT_GE(quads.size(), 3u);
    EXPECT_EQ(quads[0].depth, FLT_MAX);
    EXPECT_EQ(quads[0].colour, quads[1].colour);
    for (const auto& c : quads[0].corners) {
      EXPECT_NEAR(c.x, 1.0f, 1e-4) << r.name;
      EXPECT_TRUE(std::fabs(c.y + 2) < 1e-4 || std::fabs(c.y - 3) < 1e-4) << c.y;
    }
  }
  // The models' edges were found once and are kept across frames.
  EXPECT_EQ(rig.renderer.seams.model_cache.size(), 2u);
  std::fill(rig.polygon_rom.begin() + 0x40 * 4 + 24, rig.polygon_rom.begin() + 0x40 * 4 + 64, 0);
  walk(5.0f, true, 0.5f);
  EXPECT_EQ(rig.renderer.seams.model_cache.at(0x40).size(), 4u);
}

TEST_F(seam_fixture, hostile_edges_are_skipped_and_the_flush_ends) {
  render3d::view_t& v = *rig.renderer.view;
  v.set_scale(256, 256);
  v.set_window(248, 192, 0, 495, 0, 383);
  rig.renderer.store.begin_frame();
  const auto edge = [](std::array<float, 3> s, std::array<float, 3> e, float t) {
    render3d::view_seam_edge out;
    out.start = s;
    out.end = e;
    out.centre = s;
    out.normal = {0, 1, 0};
    out.tolerance = t;
    out.colour = 0x123456;
    return out;
  };
  const float nan = std::nanf("");
  rig.renderer.seams.edges = {
      // A tiny tolerance along a long edge: billions of cells.
      edge({0, 0, 10}, {0, 0, 1e6f}, 1e-6f), edge({0, 0, 10}, {0, 0, 3e38f}, 1.0f),
      edge({nan, 0, 10}, {0, 0, 20}, 2.0f),  edge({0, 0, 10}, {0, 0, 20}, nan),
      edge({0, 0, 10}, {0, 0, 20}, FLT_MAX),
  };
  render3d::quad* const before = rig.renderer.store.quad_cursor;
  rig.renderer.close_seams();
  EXPECT_EQ(rig.renderer.store.quad_cursor, before);
  EXPECT_TRUE(rig.renderer.seams.edges.empty());
}

// A store already full for the frame: the seam that would be drawn is not,
// and the flush still drops every edge, so none is left for the next view.
TEST_F(seam_fixture, a_full_store_ends_the_flush_with_the_edges_dropped) {
  render3d::view_t& v = *rig.renderer.view;
  v.set_scale(256, 256);
  v.set_window(248, 192, 0, 495, 0, 383);
  const auto edge = [](float y, uint32_t serial) {
    render3d::view_seam_edge out;
    out.start = {-4, y, 20};
    out.end = {4, y, 20};
    out.centre = {0, y, 18};
    out.normal = {0, 1, 0};
    out.tolerance = 2.0f;
    out.colour = 0x123456;
    out.object_serial = serial;
    return out;
  };
  for (const bool full : {false, true}) {
    rig.renderer.store.rewind();
    rig.renderer.store.begin_frame();
    rig.renderer.store.exhausted = full;
    rig.renderer.seams.edges = {edge(-5, 1), edge(0, 2)};
    render3d::quad* const before = rig.renderer.store.quad_cursor;
    rig.renderer.close_seams();
    EXPECT_EQ(rig.renderer.store.quad_cursor - before, full ? 0 : 1) << full;
    EXPECT_TRUE(rig.renderer.seams.edges.empty()) << full;
  }
}

// Every corner of the seam quads is a store point as the clipper makes one:
// in front of the eye, its screen position as the projection gives it (to
// the bit, integers too); behind it, none. The seams lie in the view, across
// its left edge, and from behind the eye to in front of it.
TEST_F(seam_fixture, seam_corners_are_placed_on_the_screen_as_the_projection_places_them) {
  render3d::view_t& v = *rig.renderer.view;
  v.set_scale(256, 256);
  v.set_window(248, 192, 0, 495, 0, 383);
  const render3d::projection screen(v);
  using point3 = std::array<float, 3>;
  const auto edge = [](point3 s, point3 e, point3 centre, uint32_t serial) {
    render3d::view_seam_edge out;
    out.start = s;
    out.end = e;
    out.centre = centre;
    out.normal = {0, 1, 0};
    out.tolerance = 2.0f;
    out.colour = 0x123456;
    out.object_serial = serial;
    return out;
  };
  struct seam_case {
    const char* name;
    point3 start, end, centre;
  };
  const seam_case cases[] = {
      {"in the view", {-4, 0, 20}, {4, 0, 20}, {0, 0, 18}},
      {"across the left edge", {-90, 0, 20}, {4, 0, 20}, {-40, 0, 18}},
      {"from behind the eye", {2, 0, -6}, {2, 0, 30}, {0, 0, 12}},
  };
  size_t corners_seen = 0;
  for (const seam_case& c : cases) {
    rig.renderer.store.rewind();
    rig.renderer.store.begin_frame();
    const auto lifted = [](point3 p) { return point3{p[0], p[1] - 5.0f, p[2]}; };
    rig.renderer.seams.edges = {edge(lifted(c.start), lifted(c.end), lifted(c.centre), 1),
                                edge(c.start, c.end, c.centre, 2)};
    rig.renderer.close_seams();
    const render3d::quad* first =
        rig.renderer.store.quad_cursor - rig.renderer.store.pending_quads();
    for (const render3d::quad* q = first; q < rig.renderer.store.quad_cursor; ++q) {
      for (const render3d::point* p : {q->p0, q->p1, q->p2, q->p3}) {
        render3d::point want{};
        want.x = p->x;
        want.y = p->y;
        want.z = p->z;
        if (want.z > 0.0f) screen.apply(want);
        const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
        EXPECT_EQ(bits(p->px), bits(want.px)) << c.name;
        EXPECT_EQ(bits(p->py), bits(want.py)) << c.name;
        EXPECT_EQ(bits(p->sx), bits(want.sx)) << c.name;
        EXPECT_EQ(bits(p->sy), bits(want.sy)) << c.name;
        EXPECT_EQ(p->sx_int, want.sx_int) << c.name;
        EXPECT_EQ(p->sy_int, want.sy_int) << c.name;
        EXPECT_EQ(p->near_cross, 0) << c.name;
        EXPECT_EQ(bits(p->cross_distance), 0u) << c.name;
        corners_seen += 1;
      }
    }
    EXPECT_TRUE(rig.renderer.store.pending_quads() > 0) << c.name;
  }
  EXPECT_GT(corners_seen, 0u);
}

}  // namespace seam_closing_tests
