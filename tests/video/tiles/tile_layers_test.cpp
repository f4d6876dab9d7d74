#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "layer_fixture.h"
#include "layer_scene.h"

namespace {

using tiles::no_pixel;
using tiles::opaque_flag;
using tiles_test::layer_fixture;

constexpr int side = 40;

// --- the HUD shift ---

TEST(hud_shift, pieces_and_centres_follow_the_rule_in_hud_scenes) {
  layer_fixture f;
  f.picture(1, 83, true);
  f.presentation.hud_shift = true;
  f.presentation.hud_window_centres = {{405.0f, 59.0f, 1}};
  f.presentation.hud_view_centres = {{100.0f, 20.0f, -1}};
  struct scene_case {
    uint8_t scene;
    bool active;
  };
  for (const scene_case c : {scene_case{3, true},
                             {7, true},
                             {18, true},
                             {22, true},
                             {25, true},
                             {26, true},
                             {4, false},
                             {23, false},
                             {27, false},
                             {0, false}}) {
    f.layers.inputs.scene = c.scene;
    EXPECT_EQ(f.layers.wide_hud_active(), c.active) << int{c.scene};
  }
  f.layers.inputs.scene = 3;
  struct piece_case {
    float min_x, max_x, shift;
  };
  for (const piece_case c : {piece_case{10, 215.9f, -83},
                             {10, 216, 0},
                             {280.5f, 300, 83},
                             {280, 300, 0},
                             {100, 400, 0}}) {
    EXPECT_EQ(f.layers.wide_hud_shift(c.min_x, c.max_x), c.shift) << c.min_x << " " << c.max_x;
  }
  EXPECT_EQ(f.layers.wide_shift_at(405.0f, 59.0f, true), 83.0f);
  EXPECT_EQ(f.layers.wide_shift_at(405.01f, 59.0f, true), 0.0f);
  EXPECT_EQ(f.layers.wide_shift_at(405.0f, 59.0f, false), 0.0f);
  EXPECT_EQ(f.layers.wide_shift_at(100.0f, 20.0f, false), -83.0f);
  f.layers.inputs.wide_frame = false;
  EXPECT_EQ(f.layers.wide_hud_shift(10, 100), 0.0f);
  f.layers.inputs.wide_frame = true;
  f.presentation.hud_shift = false;
  EXPECT_EQ(f.layers.wide_hud_shift(10, 100), 0.0f);
}

// Layer 1 pictures with HUD cells painted straight into them.
struct hud_picture {
  explicit hud_picture(layer_fixture& f) : fixture(f) {
    f.picture(1, side, true);
    f.presentation.hud_shift = true;
    picture.resize(496 + 2 * side, 384);
    std::fill(picture.pixels.begin(), picture.pixels.end(), no_pixel);
  }
  void cell(int column, int row, uint32_t colour, int character = 0) {
    for (int y = 0; y < 8; ++y)
      std::fill_n(picture.row(8 * row + y) + side + 8 * column, 8, colour);
    fixture.entry(0, row, column, static_cast<uint16_t>(character));
  }
  uint32_t at(int x, int y) const { return picture.row(y)[side + x]; }
  layer_fixture& fixture;
  bitmap_rgb32 picture;
};

TEST(hud_shift, layer_one_groups_move_by_their_extent) {
  struct group_case {
    const char* name;
    uint8_t scene;
    int first_column, last_column, row;
    int moved;  // the shift expected for the group
  };
  const group_case cases[] = {
      {"left group, max 215", 18, 0, 26, 10, -side},
      {"straddling group, max 231", 18, 26, 28, 10, 0},
      {"right group, min 288", 18, 36, 40, 10, side},
      {"left group above the first row of scene 7", 7, 0, 3, 40, 0},
      {"left group below it", 7, 0, 3, 44, -side},
      {"not a HUD scene", 4, 0, 3, 10, 0},
  };
  for (const group_case& c : cases) {
    SCOPED_TRACE(c.name);
    layer_fixture f;
    hud_picture hud(f);
    f.layers.inputs.scene = c.scene;
    for (int column = c.first_column; column <= c.last_column; ++column)
      hud.cell(column, c.row, 0x00112233);
    f.layers.shift_hud_tiles(hud.picture, 1);
    const int y = 8 * c.row + 3;
    const int x = 8 * c.first_column;
    EXPECT_EQ(hud.at(x + c.moved, y), 0x00112233u);
    if (c.moved != 0) {
      EXPECT_EQ(hud.at(x + (c.moved > 0 ? 0 : 8 * (c.last_column - c.first_column + 1) - 1), y),
                no_pixel);
    }
    // Other layers are never shifted.
    bitmap_rgb32 before = hud.picture;
    f.layers.shift_hud_tiles(hud.picture, 0);
    EXPECT_TRUE(before.pixels == hud.picture.pixels);
  }
}

TEST(hud_shift, cells_group_by_class_and_distance) {
  layer_fixture f;
  hud_picture hud(f);
  f.layers.inputs.scene = 18;
  f.presentation.hud_tile_groups = {{100, 199}, {200, 299}};
  // Cells 0..3 of row 5: class 2 (character 150), then touching cells 4..30 of
  // class 3 (character 250): two groups; the first stays left, the second
  // spans past 216 and stays.
  for (int c = 0; c <= 3; ++c) hud.cell(c, 5, 0x00aa0000, 150);
  for (int c = 4; c <= 30; ++c) hud.cell(c, 5, 0x0000bb00, 250);
  // Cells 0 and 2 of row 20 (one empty cell between): one group, moved.
  hud.cell(0, 20, 0x00000011, 150);
  hud.cell(2, 20, 0x00000022, 150);
  EXPECT_EQ(f.layers.hud_cell_class(hud.picture, 0, 5), 2);
  EXPECT_EQ(f.layers.hud_cell_class(hud.picture, 4, 5), 3);
  EXPECT_EQ(f.layers.hud_cell_class(hud.picture, 1, 20), 0);
  f.layers.shift_hud_tiles(hud.picture, 1);
  EXPECT_EQ(hud.at(-side, 40), 0x00aa0000u);
  EXPECT_EQ(hud.at(0, 40), no_pixel);
  EXPECT_EQ(hud.at(32, 40), 0x0000bb00u);
  EXPECT_EQ(hud.at(-side, 160), 0x00000011u);
  EXPECT_EQ(hud.at(16 - side, 160), 0x00000022u);
  EXPECT_EQ(hud.at(16, 160), no_pixel);
}

TEST(hud_shift, moved_cells_are_drawn_over_cells_that_stay) {
  layer_fixture f;
  hud_picture hud(f);
  f.layers.inputs.scene = 18;
  f.picture(1, 16, true);  // a narrow side: the moved group lands on its neighbours
  hud.picture.resize(496 + 32, 384);
  std::fill(hud.picture.pixels.begin(), hud.picture.pixels.end(), no_pixel);
  f.presentation.hud_tile_groups = {{1, 1}, {2, 2}};
  auto paint = [&](int column, int row, uint32_t colour, int character) {
    for (int y = 0; y < 8; ++y)
      std::fill_n(hud.picture.row(8 * row + y) + 16 + 8 * column, 8, colour);
    f.entry(0, row, column, static_cast<uint16_t>(character));
  };
  // A left group at columns 2..3 (moves left by 16 = two cells) and a group
  // of another class at columns 0..1 that spans to 231 with column 28: stays.
  paint(2, 1, 0x00000aaa, 1);
  paint(3, 1, 0x00000aaa, 1);
  paint(0, 1, 0x00000bbb, 2);
  paint(1, 1, 0x00000bbb, 2);
  paint(28, 0, 0x00000bbb, 2);
  paint(28, 1, 0x00000bbb, 2);
  f.layers.shift_hud_tiles(hud.picture, 1);
  EXPECT_EQ(hud.picture.row(10)[16 + 0], 0x00000aaau);
  EXPECT_EQ(hud.picture.row(10)[16 + 8], 0x00000aaau);
  EXPECT_EQ(hud.picture.row(10)[16 + 16], no_pixel);
}

// --- side fill ---

TEST(side_fill, uniform_colour_allows_one_pixel_in_a_hundred) {
  bitmap_rgb32 p;
  p.resize(496, 384);
  struct uniform_case {
    int differing;
    bool found;
    bool start_differs;  // the first pixel differs, so a vote must find the colour
  };
  for (const uniform_case c : {uniform_case{1904, true, false},
                               {1905, false, false},
                               {1904, true, true},
                               {1905, false, true},
                               {0, true, false}}) {
    std::fill(p.pixels.begin(), p.pixels.end(), 0x00123456u);
    for (int i = 0; i < c.differing; ++i)
      p.pixels[c.start_differs ? i : p.pixels.size() - 1 - i * 7] = i;
    const tiles::uniform_result r = tiles::uniform_colour(p, 0, 496, no_pixel);
    EXPECT_EQ(r.found, c.found) << c.differing << " " << c.start_differs;
    if (r.found) {
      EXPECT_EQ(r.colour, 0x00123456u);
    }
    EXPECT_EQ(tiles::uniform_colour(p, 0, 496, 0x00123456u).found, c.found);
  }
  EXPECT_FALSE(tiles::uniform_colour(p, 0, 496, 0x00999999u).found);
  EXPECT_FALSE(tiles::uniform_colour(p, 10, 10, no_pixel).found);
}

struct fill_picture {
  explicit fill_picture(layer_fixture& f) : fixture(f) {
    f.picture(1, side, true);
    picture.resize(496 + 2 * side, 384);
    std::fill(picture.pixels.begin(), picture.pixels.end(), no_pixel);
  }
  void area_row(int y, uint32_t left, uint32_t right) {
    std::fill_n(picture.row(y) + side, 248, left);
    std::fill_n(picture.row(y) + side + 248, 248, right);
  }
  uint32_t left(int y) const { return picture.row(y)[0]; }
  uint32_t right(int y) const { return picture.row(y)[picture.width - 1]; }
  layer_fixture& fixture;
  bitmap_rgb32 picture;
  bitmap_rgb32 working;
};

TEST(side_fill, edge_bands_and_per_side_colours) {
  struct band_case {
    const char* name;
    int band_rows;     // rows of each band of equal edge colours; 0: the rows below
    bool mixed_right;  // the right edge holds varying colours
    bool empty_left;   // the left edge holds nothing
  };
  const band_case cases[] = {
      {"bands of 8 rows", 8, false, false},
      {"bands of 7 rows", 7, false, false},
      {"mixed right edge", 0, true, false},
      {"empty left edge", 0, false, true},
  };
  for (const band_case& c : cases) {
    SCOPED_TRACE(c.name);
    layer_fixture f;
    fill_picture p(f);
    for (int y = 0; y < 384; ++y) {
      const uint32_t band = c.band_rows > 0 ? 0x00010000u * (1 + y / c.band_rows) : 0x00777777u;
      p.area_row(y, c.empty_left ? no_pixel : band,
                 c.mixed_right ? 0x00000100u * (1 + y % 3) : band);
    }
    f.layers.fill_side_areas(p.picture, -1, 0, p.working);
    for (int y : {0, 7, 8, 200, 383}) {
      const uint32_t band = c.band_rows > 0 ? 0x00010000u * (1 + y / c.band_rows) : 0x00777777u;
      if (c.band_rows == 8) {
        EXPECT_EQ(p.left(y), band);
        EXPECT_EQ(p.right(y), band);
      } else if (c.band_rows == 7) {
        EXPECT_EQ(p.left(y), 0u) << "mixed edge column: black";
        EXPECT_EQ(p.right(y), 0u);
      } else if (c.mixed_right) {
        EXPECT_EQ(p.left(y), 0x00777777u);
        EXPECT_EQ(p.right(y), 0u);
      } else {
        EXPECT_EQ(p.left(y), no_pixel);
        EXPECT_EQ(p.right(y), 0x00777777u);
      }
    }
  }
}

TEST(side_fill, a_one_colour_layer_gets_its_tilemap_continuation) {
  layer_fixture f;
  fill_picture p(f);
  f.turn_on(0);
  f.solid_character(1, 5);
  f.character(2, {5, 5, 5, 6, 5, 5, 5, 5});  // a few differing pixels in the sides
  f.fill_tilemap(0, 1);
  f.entry(0, 3, 64 - 2, 2);  // tile column 62: left side of the picture
  f.update();
  f.generator.draw_layer(p.picture, 0, 0, 0, 0, nullptr, side);
  f.layers.fill_side_areas(p.picture, 0, 0, p.working);
  const uint32_t five = f.colour(0, 5);
  EXPECT_EQ(p.picture.row(24)[side - 16 + 3], f.colour(0, 6));  // layer column -13
  EXPECT_EQ(p.picture.row(24)[side - 16 + 2], five);
  EXPECT_EQ(p.right(100), five);
  // With the game stretching its picture there is nothing to fill.
  fill_picture q(f);
  f.generator.draw_layer(q.picture, 0, 0, 0, 0, nullptr, side);
  f.presentation.stretch_sky = true;
  f.layers.fill_side_areas(q.picture, 0, 0, q.working);
  EXPECT_EQ(q.left(0), no_pixel);
}

TEST(side_fill, four_by_three_frames_ask_the_game) {
  layer_fixture f;
  fill_picture p(f);
  f.layers.inputs.wide_frame = false;
  int calls = 0;
  f.hooks.fill_layer_sides = [&](int layer, uint32_t* pixels, int width, int height, int s) {
    EXPECT_EQ(layer, 2);
    EXPECT_EQ(width, 496 + 2 * side);
    EXPECT_EQ(height, 384);
    EXPECT_EQ(s, side);
    pixels[0] = 0x00abcdef;
    ++calls;
    return true;
  };
  f.layers.fill_side_areas(p.picture, 2, 0, p.working);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p.left(0), 0x00abcdefu);
  f.hooks.allow_side_fill = [] { return false; };
  f.layers.fill_side_areas(p.picture, 2, 0, p.working);
  f.hooks.allow_side_fill = nullptr;
  f.layers.inputs.side_backdrop = true;
  f.layers.fill_side_areas(p.picture, 2, 0, p.working);
  EXPECT_EQ(calls, 1);
}

TEST(side_fill, the_side_panel_draws_on_playback_machines_only) {
  layer_fixture f;
  f.picture(1, side, true);
  f.solid_character(7, 3);
  f.solid_character(7 | 2 << 7, 3);  // the bank's low bits are character bits too
  f.hooks.side_panel = [] {
    return std::vector<game::side_panel_item>{
        {0, 2, 3, 1, {7, 7, 7}}, {36, 4, 1, 1, {7 | (2 << 7)}}, {10, 47, 2, 2, {7}}};
  };
  bitmap_rgb32 panel;
  uint64_t key = 0, version = 0;
  EXPECT_FALSE(f.layers.draw_side_panel(panel, key, version));
  f.layers.inputs.isolated_playback = true;
  f.layers.inputs.free_camera_on = true;
  EXPECT_FALSE(f.layers.draw_side_panel(panel, key, version));
  EXPECT_EQ(panel.width, 0);
  f.layers.inputs.free_camera_on = false;
  ASSERT_TRUE(f.layers.draw_side_panel(panel, key, version));
  EXPECT_EQ(version, 1u);
  // Cells 0..2 (right end 23) move left by the side width; x = 36 (288) moves right.
  EXPECT_EQ(panel.row(16)[0], f.colour(0, 3));
  EXPECT_EQ(panel.row(16)[23], f.colour(0, 3));
  EXPECT_EQ(panel.row(16)[24], no_pixel);
  EXPECT_EQ(panel.row(32)[side + 288 + side], f.colour(2, 3));
  // Row 47's item holds one tile of four cells: the rest is skipped.
  EXPECT_EQ(panel.row(380)[80], f.colour(0, 3));
  EXPECT_EQ(panel.row(380)[88], no_pixel);
  // Unchanged: not redrawn; a character change redraws.
  ASSERT_TRUE(f.layers.draw_side_panel(panel, key, version));
  EXPECT_EQ(version, 1u);
  f.solid_character(7, 4);
  ASSERT_TRUE(f.layers.draw_side_panel(panel, key, version));
  EXPECT_EQ(version, 2u);
  EXPECT_EQ(panel.row(16)[0], f.colour(0, 4));
}

// --- curtain analysis and stitch ---

TEST(curtain_stitch, the_cache_is_emptied_past_thirty_one_entries) {
  tiles::stitch_cache cache;
  for (uint64_t key = 0; key < 32; ++key) cache.insert(key, {int32_t(key), {}});
  EXPECT_EQ(cache.results.size(), 32u);
  cache.insert(5, {99, {}});  // present: kept as it was
  EXPECT_EQ(cache.results.at(5).step, 5);
  cache.insert(100, {7, {}});
  EXPECT_EQ(cache.results.size(), 1u);
  EXPECT_EQ(cache.results.at(100).step, 7);
}

TEST(curtain_stitch, search_results_stay_inside_the_band_and_repeat) {
  std::mt19937 random(3);
  for (const int cols : {64, 100, 239, 240, 248}) {
    const int rows = 6;
    std::vector<uint8_t> ids(rows * cols);
    for (uint8_t& v : ids) v = random() % 16;
    const tiles::curtain_stitch a = tiles::stitch_curtain(ids.data(), rows, cols);
    const tiles::curtain_stitch b = tiles::stitch_curtain(ids.data(), rows, cols);
    const int band = 2 * cols < 480 ? 2 * cols / 5 : 96;
    const int step_max = cols - band;
    const int step_min = 2 * cols < 480 ? std::max(band, step_max - 60) : std::max(96, cols - 156);
    SCOPED_TRACE(cols);
    EXPECT_GE(a.step, step_min);
    EXPECT_LE(a.step, step_max);
    ASSERT_EQ(a.seams.size(), size_t(rows));
    for (int r = 0; r < rows; ++r) {
      EXPECT_GE(a.seams[r], 1);
      EXPECT_LE(a.seams[r], band);
      if (r > 0) {
        EXPECT_LE(std::abs(a.seams[r] - a.seams[r - 1]), 4);
      }
    }
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.seams, b.seams);
  }
  EXPECT_EQ(tiles::stitch_curtain(nullptr, 0, 100).step, 0);
  EXPECT_EQ(tiles::stitch_curtain(nullptr, 4, 63).step, 0);
}

// A wide layer-0 picture built through the cache with curtain sides on.
struct curtain_layer {
  curtain_layer() {
    f.picture(1, side, true);
    f.presentation.curtain_sides = true;
    f.turn_on(0);
  }
  const tiles::layer_cache_entry& build() {
    f.update();
    f.layers.inputs.frame_counter += 1;
    return f.layers.layer_cache(0, 0);
  }
  layer_fixture f;
};

TEST(curtain_stitch, row_analysis_cases) {
  struct row_case {
    const char* name;
    int filled;       // pixels drawn from column 0 of the 4:3 area
    bool last_pixel;  // the row's last 4:3 pixel is drawn as well
    uint8_t flagged;  // expected edge-repeat flag
  };
  const row_case cases[] = {
      {"446 pixels", 445, true, 0},
      {"447 pixels", 446, true, 1},
      {"full but the last pixel empty", 495, false, 0},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.name);
    curtain_layer l;
    l.f.presentation.curtain_sides = false;  // no steady-edge rule
    l.f.solid_character(1, 5);
    l.f.character(2, {5, 5, 5, 5, 5, 0, 0, 0});
    l.f.character(3, {0, 0, 0, 0, 0, 0, 0, 5});
    // Row 0 of the tilemap: solid tiles up to the fill, then empty.
    const int full_tiles = c.filled / 8;
    for (int col = 0; col < full_tiles; ++col) l.f.entry(0, 0, col, 1);
    if (c.filled % 8 == 5) l.f.entry(0, 0, full_tiles, 2);
    if (c.filled % 8 == 6)
      l.f.character(4, {5, 5, 5, 5, 5, 5, 0, 0}), l.f.entry(0, 0, full_tiles, 4);
    if (c.filled % 8 == 7)
      l.f.character(4, {5, 5, 5, 5, 5, 5, 5, 0}), l.f.entry(0, 0, full_tiles, 4);
    if (c.last_pixel) l.f.entry(0, 0, 61, 3);
    const tiles::layer_cache_entry& e = l.build();
    EXPECT_EQ(e.row_flags[3], c.flagged);
  }
}

TEST(curtain_stitch, a_repeated_tile_row_is_continued_by_plain_repetition) {
  curtain_layer l;
  l.f.character(1, {1, 2, 3, 4, 5, 6, 7, 8});
  l.f.solid_character(2, 9);
  for (int col = 0; col < 64; ++col) l.f.entry(0, 0, col, 2);  // rows 0..7: constant
  for (int col = 0; col < 64; ++col) l.f.entry(0, 1, col, 1);  // rows 8..15: period 8
  const tiles::layer_cache_entry& e = l.build();
  for (int c = 0; c < e.picture.width; ++c) {
    const int layer_column = c - side;
    EXPECT_EQ(e.picture.row(10)[c], l.f.colour(0, 1 + ((layer_column % 8) + 8) % 8)) << c;
  }
  EXPECT_EQ(e.row_flags[10], 0);
  EXPECT_EQ(e.row_start[10], 0);
  EXPECT_EQ(e.row_end[10], e.picture.width);
  // The constant row keeps period 1 and its edge-repeat flag; its sides stay empty.
  EXPECT_EQ(e.row_flags[2], 1);
  EXPECT_EQ(e.picture.row(2)[0], no_pixel);
}

TEST(curtain_stitch, a_run_with_an_unsteady_edge_loses_its_flags) {
  curtain_layer l;
  l.f.solid_character(2, 9);
  l.f.character(3, {9, 9, 9, 4, 9, 9, 9, 9});
  for (int row = 1; row <= 2; ++row)
    for (int col = 0; col < 64; ++col) l.f.entry(0, row, col, 2);
  l.f.entry(0, 2, 0, 3);  // rows 16..23: a different pixel at 4:3 column 3
  for (int col = 0; col < 64; ++col) l.f.entry(0, 4, col, 2);  // rows 32..39: steady run
  const tiles::layer_cache_entry& e = l.build();
  for (int y = 8; y < 24; ++y) EXPECT_EQ(e.row_flags[y], 0) << y;
  for (int y = 32; y < 40; ++y) EXPECT_EQ(e.row_flags[y], 1) << y;
}

// A group of rows with a long period whose colours do not repeat exactly (the
// banks differ), so its sides are stitched by a seam search.
void paint_long_period(layer_fixture& f, int rows_of_tiles) {
  std::mt19937 random(11);
  for (int k = 0; k < 10; ++k) {
    std::array<uint8_t, 8> values{};
    for (int x = 0; x < 8; ++x) values[x] = static_cast<uint8_t>(1 + random() % 15);
    f.character(10 + k, values);
  }
  for (int row = 0; row < rows_of_tiles; ++row) {
    for (int col = 0; col < 64; ++col) {
      // Bit 14 is the one bank bit that is no character bit.
      const int bank_bit = col / 10 % 2;
      f.entry(0, row, col, static_cast<uint16_t>((10 + col % 10) | bank_bit << 14));
    }
  }
}

TEST(curtain_stitch, a_long_period_is_stitched_and_cached) {
  curtain_layer l;
  paint_long_period(l.f, 2);
  const tiles::layer_cache_entry& e = l.build();
  EXPECT_EQ(l.f.layers.stitches.results.size(), 2u);  // one search per side
  for (int y = 0; y < 16; ++y) {
    EXPECT_NE(e.picture.row(y)[0], no_pixel) << y;
    EXPECT_NE(e.picture.row(y)[e.picture.width - 1], no_pixel) << y;
  }
  EXPECT_EQ(e.picture.row(16)[0], no_pixel);
  // A rebuild of the same pattern finds both results in the cache.
  const auto cached = l.f.layers.stitches.results;
  l.build();
  EXPECT_EQ(l.f.layers.stitches.results.size(), cached.size());
}

TEST(curtain_stitch, a_stitch_without_a_step_or_with_short_seams_fills_nothing) {
  for (const tiles::curtain_stitch& broken :
       {tiles::curtain_stitch{0, {}}, tiles::curtain_stitch{0, std::vector<int16_t>(16, 1)},
        tiles::curtain_stitch{70, std::vector<int16_t>(3, 1)}}) {
    curtain_layer l;
    paint_long_period(l.f, 2);
    // Stand-ins in the cache under each side's key, as an earlier search may leave them.
    const tiles::layer_cache_entry& first = l.build();
    ASSERT_EQ(l.f.layers.stitches.results.size(), 2u);
    (void)first;
    for (auto& [key, result] : l.f.layers.stitches.results) result = broken;
    const tiles::layer_cache_entry& e = l.build();
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(e.picture.row(y)[0], no_pixel) << y;
      EXPECT_EQ(e.picture.row(y)[e.picture.width - 1], no_pixel) << y;
    }
  }
}

// --- caches and drawing ---

TEST(layer_caches, scale_one_without_sides_draws_straight_into_the_frame) {
  layer_fixture f;
  f.picture(1, 0, false);
  f.turn_on(0);
  f.solid_character(1, 3);
  f.fill_tilemap(0, 1);
  f.update();
  f.layers.prepare_layers();
  for (const auto& e : f.layers.caches) EXPECT_EQ(e.built_frame, -1);
  f.layers.draw_tiles(f.frame, f.frame.whole(), 0, 0);
  EXPECT_EQ(f.layers.caches[0].built_frame, -1);
  EXPECT_EQ(f.frame.row(100)[100], f.colour(0, 3));
}

TEST(layer_caches, prepare_builds_only_batches_of_two_or_more) {
  layer_fixture f;
  f.picture(2, side, true);
  f.update();
  f.layers.prepare_layers();
  for (int n : {6, 2, 0, 7, 5, 3, 1}) EXPECT_EQ(f.layers.caches[n].built_frame, 0) << n;
  EXPECT_EQ(f.layers.caches[4].built_frame, -1);
  EXPECT_EQ(f.layers.rebuilt_layers, 7u);
  // Every layer but 5 survives frames; the next frame lists only layer 5.
  f.hooks.tile_layer_reuse = [](int n, bool) { return n == 5 ? 0 : 2; };
  f.layers.inputs.frame_counter = 1;
  f.layers.prepare_layers();
  EXPECT_EQ(f.layers.caches[5].built_frame, 0);
  EXPECT_EQ(f.layers.rebuilt_layers, 7u);
  f.layers.draw_tiles(f.frame, f.frame.whole(), 5, 0);
  EXPECT_EQ(f.layers.caches[5].built_frame, 1);
}

TEST(layer_caches, the_reuse_answer_decides_what_a_colour_change_does) {
  struct reuse_case {
    int answer;
    bool rebuilt_on_colour_change;
    bool rebuilt_next_frame;
  };
  for (const reuse_case c : {reuse_case{0, false, true}, {1, true, false}, {2, false, false}}) {
    SCOPED_TRACE(c.answer);
    layer_fixture f;
    f.picture(2, 0, false);
    f.hooks.tile_layer_reuse = [&](int, bool) { return c.answer; };
    f.update();
    const uint64_t first = f.layers.layer_cache(2, 0).version;
    f.layers.inputs.colour_changes += 1;
    EXPECT_EQ(f.layers.layer_cache(2, 0).version != first, c.rebuilt_on_colour_change);
    const uint64_t second = f.layers.layer_cache(2, 0).version;
    f.layers.inputs.frame_counter += 1;
    EXPECT_EQ(f.layers.layer_cache(2, 0).version != second, c.rebuilt_next_frame);
    // With a reuse answer, a changed scene byte or game key rebuilds.
    if (c.answer == 0) continue;
    const uint64_t third = f.layers.layer_cache(2, 0).version;
    f.layers.inputs.scene = 9;
    EXPECT_NE(f.layers.layer_cache(2, 0).version, third);
    const uint64_t fourth = f.layers.layer_cache(2, 0).version;
    f.hooks.tile_layer_key = [](int) { return uint64_t{5}; };
    EXPECT_NE(f.layers.layer_cache(2, 0).version, fourth);
  }
}

TEST(layer_caches, backdrop_offsets_beyond_24_pixels_are_dropped) {
  struct offset_case {
    float x;
    int source_column;  // the one-scale column frame column 0 shows
  };
  for (const offset_case c : {offset_case{24.0f, 24}, {24.5f, 0}, {-3.0f, 0}}) {
    layer_fixture f;
    f.picture(2, 0, false);
    f.turn_on(2);
    for (int k = 0; k < 8; ++k) f.character(20 + k, {uint8_t(1 + k), 1, 2, 3, 4, 5, 6, 7});
    for (int col = 0; col < 64; ++col)
      for (int row = 0; row < 64; ++row)
        f.entry(2, row, col, static_cast<uint16_t>((20 + col % 8) | (col / 8) << 7));
    f.update();
    f.layers.inputs.smoothed_scroll_x = c.x;
    f.layers.draw_tiles(f.frame, f.frame.whole(), 4, opaque_flag);
    SCOPED_TRACE(c.x);
    EXPECT_EQ(f.frame.row(5)[0], f.layers.layer_pass.row(2)[c.source_column]);
    if (c.x == -3.0f) {
      // Columns left of the 4:3 area clamp to its first column.
      EXPECT_EQ(f.frame.row(5)[6], f.layers.layer_pass.row(2)[0]);
      EXPECT_EQ(f.frame.row(5)[8], f.layers.layer_pass.row(2)[1]);
    }
  }
}

TEST(layer_caches, empty_rows_leave_the_frame_alone) {
  layer_fixture f;
  f.picture(2, side, true);
  f.presentation.stretch_sky = true;
  f.solid_character(1, 3);
  for (int col = 0; col < 64; ++col) f.entry(0, 5, col, 1);  // rows 40..47 only
  f.turn_on(0);
  f.update();
  std::fill(f.frame.pixels.begin(), f.frame.pixels.end(), 0x00555555u);
  f.layers.draw_tiles(f.frame, f.frame.whole(), 0, 0);
  EXPECT_EQ(f.frame.row(2 * 39)[2 * side + 10], 0x00555555u);
  EXPECT_EQ(f.frame.row(2 * 40 + 1)[2 * side + 10], f.colour(0, 3));
  EXPECT_EQ(f.frame.row(2 * 48)[2 * side + 10], 0x00555555u);
  // A stretched opaque layer whose tilemap is off leaves every row unchanged.
  f.layers.draw_tiles(f.frame, f.frame.whole(), 6, opaque_flag);
  EXPECT_EQ(f.frame.row(0)[0], 0x00555555u);
  EXPECT_EQ(f.frame.row(767)[f.frame.width - 1], 0x00555555u);
}

TEST(layer_caches, edge_repeat_rows_reach_the_frame_sides) {
  layer_fixture f;
  f.picture(2, side, true);
  f.turn_on(0);
  f.solid_character(1, 3);
  f.solid_character(2, 4);
  for (int col = 0; col < 64; ++col) f.entry(0, 0, col, 1);
  f.entry(0, 0, 0, 2);
  f.entry(0, 0, 61, 2);
  f.update();
  f.layers.draw_tiles(f.frame, f.frame.whole(), 0, 0);
  EXPECT_EQ(f.layers.caches[0].row_flags[0], 1);
  EXPECT_EQ(f.frame.row(1)[0], f.colour(0, 4));
  EXPECT_EQ(f.frame.row(1)[f.frame.width - 1], f.colour(0, 4));
  EXPECT_EQ(f.frame.row(1)[2 * side + 100], f.colour(0, 3));
}

TEST(layer_caches, layer_blend_mixes_translucent_pixels) {
  struct blend_case {
    uint32_t destination, pixel, result;
  };
  const blend_case cases[] = {
      {0x00102030, no_pixel, 0x00102030},
      {0x00102030, 0xff405060, 0x00102030},
      {0x00102030, 0x00405060, 0x00405060},
      {no_pixel, 0x80405060, 0x80405060},
      // b = 0, a = 0x80: m = 32640, k = 32385, t = 65025 -> alpha 0
      {0x00000000, 0x80ff00ff, 0x007f007f},
  };
  for (const blend_case& c : cases) {
    uint32_t d = c.destination;
    tiles::layer_blend(d, c.pixel);
    EXPECT_EQ(d, c.result) << std::hex << c.destination << " " << c.pixel;
  }
}

// Each pixel of a layer is a block of the render scale in the frame (2 x 2
// at scale 2; at scale 1 with side areas through the layer's cache), laid
// over what the frame held (every third colour translucent), and the frame
// keeps its pixels where the layer has none, side areas included: random
// tilemaps, against the pixels read straight from the RAMs.
TEST(layer_caches, each_layer_pixel_is_a_block_of_the_render_scale) {
  struct scale_case {
    int scale, side;
  };
  std::vector<uint32_t> colours = test_colours();
  for (size_t i = 0; i < colours.size(); i += 3) colours[i] = (colours[i] & 0xffffff) | 0x80000000u;
  for (const scale_case c : {scale_case{2, 0}, scale_case{1, 40}}) {
    for (uint32_t seed = 0; seed < 3; ++seed) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << " seed " << seed);
      std::mt19937 random(seed);
      layer_fixture f;
      f.picture(c.scale, c.side, false);
      tiles_test::random_tile_state(f.generator, random, 0);
      f.generator.update(colours.data());
      for (size_t i = 0; i < f.frame.pixels.size(); ++i)
        f.frame.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00ffffff;
      const auto before = f.frame.pixels;
      f.layers.draw_tiles(f.frame, f.frame.whole(), 0, 0);
      int wrong = 0;
      for (int y = 0; y < f.frame.height; ++y) {
        for (int x = 0; x < f.frame.width; ++x) {
          uint32_t want = before[static_cast<size_t>(y) * f.frame.width + x];
          const int column = x / c.scale - c.side;
          const std::optional<uint32_t> pixel =
              column >= 0 && column < 496
                  ? tiles_test::reference_pixel(f.generator.tile_ram, f.generator.char_ram, colours,
                                                0, column, y / c.scale, 0)
                  : std::nullopt;
          if (pixel) tiles::layer_blend(want, *pixel);
          if (f.frame.row(y)[x] != want && ++wrong <= 3)
            ADD_FAILURE() << "pixel " << x << ", " << y;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// A rebuilt cache holds what a first build of the same state holds (its
// picture, row spans and row flags), whatever the build before it drew: the
// wide scene at render scale 1, and the same in a 4:3 frame with side areas,
// changed at random frame by frame and every tilemap scrolled anywhere.
TEST(layer_caches, a_rebuild_keeps_nothing_of_the_picture_before) {
  const std::vector<uint32_t>& colours = tiles_test::scene_colours();
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "4:3");
    layer_fixture running;
    tiles_test::build_scene(running, 1);
    running.layers.inputs.wide_frame = wide;
    std::mt19937 random(5);
    for (int frame = 1; frame <= 12; ++frame) {
      tiles_test::change_tile_state(running.generator, random);
      for (unsigned t = 0; t < 4; ++t) {
        running.generator.write_tile_ram(0x5000 + t, random() % 512, 0xffff);
        running.generator.write_tile_ram(0x5004 + t, random() % 512, 0xffff);
      }
      running.generator.update(colours.data());
      running.layers.inputs.frame_counter = frame;
      std::fill(running.frame.pixels.begin(), running.frame.pixels.end(), no_pixel);
      tiles_test::draw_scene(running);
      layer_fixture fresh;
      tiles_test::build_scene(fresh, 1);
      fresh.layers.inputs.wide_frame = wide;
      ASSERT_TRUE(
          fresh.generator.restore({running.generator.char_ram, running.generator.tile_ram}));
      fresh.generator.update(colours.data());
      fresh.layers.inputs.frame_counter = frame;
      tiles_test::draw_scene(fresh);
      ASSERT_TRUE(running.frame.pixels == fresh.frame.pixels) << "frame " << frame;
      for (int n = 0; n < 8; ++n) {
        const tiles::layer_cache_entry& a = running.layers.caches[n];
        const tiles::layer_cache_entry& b = fresh.layers.caches[n];
        EXPECT_TRUE(a.picture.pixels == b.picture.pixels) << "frame " << frame << " layer " << n;
        EXPECT_TRUE(a.row_start == b.row_start && a.row_end == b.row_end &&
                    a.row_flags == b.row_flags)
            << "frame " << frame << " layer " << n;
      }
    }
  }
}

// Pixels a game's side drawing puts into a layer that draws nothing itself
// (its tilemap off) are found by the row spans: through the wide frame's own
// hook call (layer 0), and through the side fill of a 4:3 frame (layer 6).
TEST(layer_caches, a_game_s_side_pixels_in_an_empty_layer_are_in_its_spans) {
  struct hook_case {
    bool wide;
    int layer, flags;
  };
  for (const hook_case c : {hook_case{true, 0, 0}, hook_case{false, 6, opaque_flag}}) {
    SCOPED_TRACE(c.layer);
    layer_fixture f;
    f.picture(1, side, c.wide);
    f.update();
    f.hooks.fill_layer_sides = [](int, uint32_t* pixels, int width, int, int) {
      pixels[100 * width + 3] = 0x00abcdef;
      return true;
    };
    f.layers.inputs.frame_counter = 1;
    const tiles::layer_cache_entry& e = f.layers.layer_cache(c.layer, c.flags);
    EXPECT_EQ(e.row_start[100], 3);
    EXPECT_EQ(e.row_end[100], 4);
    EXPECT_EQ(e.row_end[99], e.row_start[99]);
  }
}

// A build that a game hook ends with an exception leaves pixels that no
// row span records: the next build empties the whole picture.
TEST(layer_caches, a_build_cut_short_is_emptied_whole_next_time) {
  layer_fixture f;
  f.picture(1, side, true);
  f.turn_on(0);
  f.solid_character(1, 3);
  f.entry(0, 10, 10, 1);
  f.update();
  f.layers.inputs.frame_counter = 1;
  f.layers.layer_cache(0, 0);
  bool fail = true;
  f.hooks.fill_layer_sides = [&fail](int, uint32_t*, int, int, int) {
    if (fail) throw std::runtime_error("hook failed");
    return false;
  };
  f.fill_tilemap(0, 1);
  f.update();
  f.layers.inputs.frame_counter = 2;
  EXPECT_THROW(f.layers.layer_cache(0, 0), std::runtime_error);
  fail = false;
  f.fill_tilemap(0, 0);
  f.update();
  f.layers.inputs.frame_counter = 3;
  const bitmap_rgb32& picture = f.layers.layer_cache(0, 0).picture;
  EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), no_pixel),
            static_cast<std::ptrdiff_t>(picture.pixels.size()));
}

TEST(layer_caches, playback_machines_draw_only_the_side_panel_on_layer_one) {
  layer_fixture f;
  f.picture(1, side, true);
  f.turn_on(0);
  f.solid_character(1, 3);
  f.fill_tilemap(0, 1);
  f.update();
  f.layers.inputs.isolated_playback = true;
  f.hooks.side_panel = [] { return std::vector<game::side_panel_item>{{0, 0, 1, 1, {1}}}; };
  for (int n : {0, 2, 3, 5, 7, 1}) f.layers.draw_tiles(f.frame, f.frame.whole(), n, 0);
  EXPECT_EQ(f.frame.row(0)[0], f.colour(0, 3));  // the panel cell, moved left
  EXPECT_EQ(f.frame.row(100)[side + 100], no_pixel);
}

}  // namespace
