// The synthetic game's V60 program writes a display list, a palette and the
// list status; the board's walk turns them into the expected quads, and its
// draw step paints them into the frame.
#include <gtest/gtest.h>

#include <memory>

#include "machine/karvex.h"
#include "support/display_list_builder.h"
#include "tests/machine/synthetic_game.h"

namespace {

struct corner {
  float sx, sy, z;
};

// The cube scene: the program's list, palette and shading writes, and the model.
synthetic_game::display_scene cube_scene() {
  synthetic_game::display_scene scene;
  kx_test::display_list_builder list;
  list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
  // Unlit texture words for the six faces, palette entries 0x1001-0x1006.
  list.texture_words(0x40100, {0x401, 0x402, 0x403, 0x404, 0x405, 0x406});
  list.matrix(kx_test::translation_matrix(3, 3, 8)).draw_object(0x40100, 0x30000000, 0).end();
  scene.list = list.words();
  // Palette entries at 0x900000 and, in the shading table at 0x910000, the
  // full level (63) of component 31 in each of the three banks.
  const auto palette = [](uint32_t entry) { return 0x900000 + 2 * entry; };
  const auto shading = [](uint32_t bank) {
    return 0x910000 + 2 * (bank * 0x2000 + (31 << 8) + 63);
  };
  scene.writes = {{palette(0x1001), 0x801f}, {palette(0x1003), 0x83e0}, {palette(0x1006), 0xfc00},
                  {shading(0), 31 << 3},     {shading(1), 31 << 3},     {shading(2), 31 << 3}};
  scene.polygons = kx_test::cube_mesh(1).bytes();
  return scene;
}

TEST(board_display_list, the_programs_list_becomes_the_cube_it_draws) {
  auto board = std::make_unique<karvex>(synthetic_game::make_scene_regions(cube_scene()));
  board->create_sound_board();
  board->reset();
  board->run_frame();
  board->run_frame();
  ASSERT_EQ(board->read16(0x680002), 0x1f);
  // The frame-end pre-scan already carried out the list's texture command.
  EXPECT_EQ(board->renderer().texture_ram[0x100 * 2 + 1], 0x04);

  std::vector<std::vector<corner>> quads;
  std::vector<uint32_t> colours, polygons;
  board->renderer().quad_sink = [&](std::span<render3d::quad* const> pending,
                                    const render3d::view_t&, bitmap_rgb32&, const rectangle&) {
    for (const render3d::quad* q : pending) {
      std::vector<corner> corners;
      for (const render3d::point* p : {q->p0, q->p1, q->p2, q->p3}) {
        corners.push_back({p->sx, p->sy, p->z});
      }
      quads.push_back(corners);
      colours.push_back(q->colour);
      polygons.push_back(q->polygon_address);
    }
  };
  board->display_list_walk(board->compositor().geometry.frame_bitmap,
                           board->compositor().geometry.frame_bitmap.whole(), 0);

  // The cube of half size 1 round (3, 3, 8) seen from the origin shows its
  // front (z = 7), left (x = 2) and bottom (y = 2) faces; a corner (x, y, z)
  // lands at (248 + 256 x / z, 192 - 256 y / z).
  const auto at = [](double x, double y, double z) {
    return corner{static_cast<float>(248 + 256 * x / z), static_cast<float>(192 - 256 * y / z),
                  static_cast<float>(z)};
  };
  const std::vector<std::vector<corner>> expected = {
      {at(2, 2, 7), at(2, 4, 7), at(4, 4, 7), at(4, 2, 7)},
      {at(2, 2, 9), at(2, 4, 9), at(2, 4, 7), at(2, 2, 7)},
      {at(2, 2, 9), at(2, 2, 7), at(4, 2, 7), at(4, 2, 9)},
  };
  ASSERT_EQ(quads.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(quads[i][k].sx, expected[i][k].sx, 1e-3) << i << " " << k;
      EXPECT_NEAR(quads[i][k].sy, expected[i][k].sy, 1e-3) << i << " " << k;
      EXPECT_EQ(quads[i][k].z, expected[i][k].z) << i << " " << k;
    }
  }
  // Full-brightness red, green and blue from the V60's palette writes.
  EXPECT_EQ(colours, (std::vector<uint32_t>{0xff0000, 0x00ff00, 0x0000ff}));
  EXPECT_EQ(polygons, (std::vector<uint32_t>{0x30000000, 0x30000000, 0x30000000}));
}

TEST(board_display_list, the_board_draws_the_cube_into_its_frame) {
  auto board = std::make_unique<karvex>(synthetic_game::make_scene_regions(cube_scene()));
  board->create_sound_board();
  board->reset();
  board->run_frame();
  for (int scale : {1, 3}) {
    board->set_render_scale(scale);
    // Two pictures: unlit colours turn their components round in odd frames.
    for (int picture = 0; picture < 2; ++picture) {
      board->run_frame();
      const bool odd = ((board->frame_counter() - 1) & 1) != 0;  // the frame that drew
      const bitmap_rgb32& frame = board->picture();
      // Inside the front, left and bottom faces, at (248 + 256 x / z,
      // 192 - 256 y / z) for points on them; outside, the backdrop (palette
      // entry 0, black here).
      const auto pixel = [&](double x, double y) {
        return frame.row(static_cast<int>(y * scale))[static_cast<int>(x * scale)];
      };
      EXPECT_EQ(pixel(248 + 256 * 3 / 7.0, 192 - 256 * 3 / 7.0), odd ? 0x0000ffu : 0xff0000u);
      EXPECT_EQ(pixel(248 + 256 * 2 / 8.0, 192 - 256 * 3 / 8.0), odd ? 0xff0000u : 0x00ff00u);
      EXPECT_EQ(pixel(248 + 256 * 3 / 8.0, 192 - 256 * 2 / 8.0), odd ? 0x00ff00u : 0x0000ffu);
      EXPECT_EQ(pixel(10, 10), 0x000000u);
      EXPECT_EQ(board->renderer().raster.quads_drawn, 3);
    }
  }
}

}  // namespace

namespace {

TEST(board_display_list, picture_geometry_moves_the_3d_window_with_it) {
  karvex board{synthetic_game::make_regions()};
  board.renderer().view->set_window(248, 192, 0, 495, 0, 383);
  board.set_render_scale(3);
  board.set_aspect(16.0f / 9.0f);
  EXPECT_EQ(board.picture().width, 1986);
  EXPECT_EQ(board.picture().height, 1152);
  const render3d::view_t& v = *board.renderer().view;
  EXPECT_EQ(v.render_scale, 3.0f);
  EXPECT_EQ(v.side_margin, 83.0f);
  EXPECT_EQ(v.clip_min_x, 0);
  EXPECT_EQ(v.clip_max_x, 1985);  // the full-width window spans both sides
  EXPECT_EQ(v.clip_max_y, 1151);
  board.set_aspect(1.0f);
  EXPECT_EQ(v.window_x0, 0.0f);
  EXPECT_EQ(v.clip_max_x, 3 * 496 - 1);
  karvex other{synthetic_game::make_regions()};
  EXPECT_FALSE(board.copy_picture_from(other));  // scale 3 against scale 1
  other.set_render_scale(3);
  EXPECT_TRUE(board.copy_picture_from(other));
}

}  // namespace
