#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sky_fixture.h"

namespace {

// A sky state whose art 0 (rows tile rows) is shown at scale s: picture
// pixel (x, y) = y << 12 | x, so that every frame pixel tells where it came
// from; the top and bottom rows are one colour each.
struct drawing_fixture : sky_test::sky_fixture {
  int32_t s;
  int32_t rows;
  bitmap_rgb32 frame;

  drawing_fixture(int32_t scale, int32_t side, int32_t art_rows = 4) : s(scale), rows(art_rows) {
    const sky_test::panorama p{.rows = rows, .word = sky_test::unique_word};
    write_panorama(p);
    add_entry("sky", p.table);
    sky.build_sky_list();
    sky.inputs.render_scale = s;
    sky.inputs.side_width = side;
    sky.inputs.wide_frame = true;
    const int32_t w = 2048 * s, h = 8 * rows * s;
    sky.sky_front.resize(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        sky.sky_front[static_cast<size_t>(y) * w + x] = y == 0 ? 0x00aa00u
                                                        : y == h - 1
                                                            ? 0x0000bbu
                                                            : static_cast<uint32_t>(y << 12 | x);
    sky.shown_sky = 0;
    sky.shown_sky_scale = s;
    sky.frame_sky = 0;
    frame.resize(s * (496 + 2 * side), s * 384);
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0x123456u);
  }
  uint32_t at(int32_t x, int32_t y) const { return frame.row(y)[x]; }
};

TEST(sky_drawing, rows_follow_the_backdrop_sources) {
  drawing_fixture f(2, 0);
  f.sky.sky_offset = 100;
  // Lines 0..100 show the sky tilemap; its row 6 (the sky's first) at line 0.
  f.record_sources(0, 0, 101, 48);
  f.sky.draw_sky(f.frame, 0.0f, 0.0f);
  EXPECT_EQ(f.at(0, 0), 0x00aa00u);  // picture row 0
  EXPECT_EQ(f.at(10, 5), static_cast<uint32_t>(5 << 12 | 210));
  EXPECT_EQ(f.at(10, 62), static_cast<uint32_t>(62 << 12 | 210));
  EXPECT_EQ(f.at(10, 201), 0x0000bbu);  // line 100, below the picture's 64 rows
  EXPECT_EQ(f.at(10, 202), 0x123456u);  // line 101: left alone
  EXPECT_EQ(f.at(10, 767), 0x123456u);
}

// The sky's first row lies 20 lines below the first sky line: those frame
// rows take the top colour; rows past the picture's end the bottom colour.
TEST(sky_drawing, above_and_below_the_art) {
  drawing_fixture f(1, 0, 2);
  f.record_sources(0, 0, 384, 48 - 20);
  f.sky.draw_sky(f.frame, 0.0f, 0.0f);
  EXPECT_EQ(f.at(0, 0), 0x00aa00u);
  EXPECT_EQ(f.at(300, 19), 0x00aa00u);
  EXPECT_EQ(f.at(7, 21), static_cast<uint32_t>(1 << 12 | 7));
  EXPECT_EQ(f.at(7, 36), 0x0000bbu);  // past the 16 picture rows
  EXPECT_EQ(f.at(7, 383), 0x0000bbu);
}

struct offset_case {
  const char* what;
  int32_t s;
  int32_t side;
  int32_t sky_offset;
  float dx;
  int32_t first_column;  // sky picture column at frame column 0
};

// Where frame column 0 reads the sky picture: offset, side, the sub-pixel
// step and the wrap of x0.
TEST(sky_drawing, first_column_and_sub_pixel_steps) {
  const offset_case cases[] = {
      {"offset less the side", 1, 80, 500, 0.0f, 420},
      {"dx 0.3 at scale 2", 2, 0, 10, 0.3f, 21},
      {"dx 0.0005 at scale 2", 2, 0, 10, 0.0005f, 20},
      {"x0 near the end", 1, 0, 2040, 0.0f, 2040},
      {"offset left of the picture", 1, 80, 30, 0.0f, 2048 - 50},
      {"offset not finite", 2, 0, 10, std::numeric_limits<float>::quiet_NaN(), 20},
      {"offset beyond any sky", 2, 0, 10, 3.0e6f, 20},
      {"offset infinite", 2, 0, 10, -std::numeric_limits<float>::infinity(), 20},
  };
  for (const offset_case& c : cases) {
    drawing_fixture f(c.s, c.side);
    f.sky.sky_offset = c.sky_offset;
    f.record_sources(0, 0, 384, 48);
    f.sky.draw_sky(f.frame, c.dx, 0.0f);
    const uint32_t row = 5;
    EXPECT_EQ(f.at(0, 5), row << 12 | static_cast<uint32_t>(c.first_column)) << c.what;
    const int32_t w = 2048 * c.s;
    const int32_t wrap_at = w - c.first_column;
    if (wrap_at < f.frame.width) {
      EXPECT_EQ(f.at(wrap_at - 1, 5), row << 12 | static_cast<uint32_t>(w - 1)) << c.what;
      EXPECT_EQ(f.at(wrap_at, 5), row << 12) << c.what << ": wraps to column 0";
    }
  }
}

// A stretched sky (enlarged-only games in wide frames) spreads the 496
// columns at the game area over the whole frame width.
TEST(sky_drawing, stretched_over_the_frame) {
  drawing_fixture f(2, 80);
  f.presentation.sky_enlarged_only = true;
  f.presentation.stretch_sky = true;
  f.sky.sky_offset = 2000;
  f.record_sources(0, 0, 384, 48);
  f.sky.draw_sky(f.frame, 0.0f, 0.0f);
  const int32_t fw = f.frame.width;
  for (int32_t j : {0, 1, fw / 2, fw - 1}) {
    const auto c = static_cast<int32_t>((static_cast<float>(j) + 0.5f) * 496.0f * 2.0f /
                                        static_cast<float>(fw));
    EXPECT_EQ(f.at(j, 9), 9u << 12 | static_cast<uint32_t>((c + 4000) % 4096)) << j;
  }
}

// The side backdrop, tinted to the game's edge pixels.
struct sides_fixture : sky_test::sky_fixture {
  bitmap_rgb32 layer;
  bitmap_rgb32 frame;
  sides_fixture(int32_t side, uint32_t game_colour, uint32_t picture_colour) {
    sky.inputs.side_width = side;
    sky.inputs.render_scale = 2;
    hooks.find_sky_art = [](std::string_view) { return std::vector<uint32_t>{1}; };
    EXPECT_TRUE(
        sky.load_backdrop_art("stage", std::vector<uint32_t>(64 * 48, picture_colour), 64, 48));
    sky.side_backdrop = 0;
    layer.resize(496 + 2 * side, 384);
    std::fill(layer.pixels.begin(), layer.pixels.end(), game_colour);
    frame.resize(2 * (496 + 2 * side), 768);
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0xff000000u);
  }
};

TEST(sky_drawing, side_tints) {
  struct tint_case {
    const char* what;
    uint32_t game;
    uint32_t picture;
    uint32_t drawn;  // the side pixel
  };
  const tint_case cases[] = {
      // 110 against 100: ratio 0.909 on red, 110 * 0.909 + 0.5 = 100.
      {"red 10 % brighter", 0x646464, 0x6e6464, 0x646464},
      // 105 against 100: within 8 %, the ratio stays 1.
      {"red 5 % brighter", 0x646464, 0x696464, 0x696464},
      // ratios 1, 1.8, 0.6: the side is drawn black.
      {"only green fits", 0x6eb442, 0x6e646e, 0x000000},
      {"the same colours", 0x305070, 0x305070, 0x305070},
  };
  for (const tint_case& c : cases) {
    sides_fixture f(40, c.game, c.picture);
    f.sky.draw_screen_sides(f.frame, f.layer);
    EXPECT_EQ(f.frame.row(10)[0], c.drawn) << c.what;
    EXPECT_EQ(f.frame.row(700)[2 * (40 + 496) + 5], c.drawn) << c.what << ": right side";
    EXPECT_EQ(f.frame.row(10)[2 * 40], 0xff000000u) << c.what << ": game area not written";
  }
}

TEST(sky_drawing, side_bitmap_drawn_only_on_a_change_and_no_sides) {
  sides_fixture f(40, 0x646464, 0x646464);
  bitmap_rgb32& sides = f.sky.side_picture(f.frame.width, f.frame.height);
  f.sky.draw_screen_sides(sides, f.layer);
  const uint64_t version = f.sky.side_version;
  sides.row(0)[0] = 1;
  f.sky.draw_screen_sides(sides, f.layer);
  EXPECT_EQ(f.sky.side_version, version);
  EXPECT_EQ(sides.row(0)[0], 1u) << "not drawn again";

  sides_fixture none(0, 0x646464, 0x646464);
  none.sky.draw_screen_sides(none.frame, none.layer);
  EXPECT_TRUE(std::all_of(none.frame.pixels.begin(), none.frame.pixels.end(),
                          [](uint32_t v) { return v == 0xff000000u; }));
}

// As parts: strips that wrap at the picture's end, colour bands above and
// below, nothing where the backdrop does not show.
TEST(sky_drawing, parts_strips_wrap_and_bands) {
  drawing_fixture f(1, 0, 2);
  picture::gpu_parts parts;
  f.sky.inputs.parts = &parts;
  f.sky.sky_offset = 2000;
  f.record_sources(0, 10, 300, 48 - 30);  // lines 10..299; the art starts at line 30
  f.sky.draw_sky(f.frame, 0.0f, 0.0f);
  ASSERT_EQ(parts.slots[6].width, 2048);
  std::vector<picture::part_placement> strips, bands;
  for (const picture::part_placement& p : parts.placements)
    (p.slot == 6 ? strips : bands).push_back(p);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].dst_y, 10.0f);
  EXPECT_EQ(bands[0].dst_h, 20.0f);
  EXPECT_EQ(bands[0].colour, 0x00aa00u);
  EXPECT_EQ(bands[1].dst_y, 46.0f);
  EXPECT_EQ(bands[1].dst_h, 300.0f - 46.0f);
  EXPECT_EQ(bands[1].colour, 0x0000bbu);
  ASSERT_EQ(strips.size(), 2u);
  EXPECT_EQ(strips[0].src_x, 2000.0f);
  EXPECT_EQ(strips[0].src_w, 48.0f);
  EXPECT_EQ(strips[1].src_x, 0.0f);
  EXPECT_EQ(strips[1].dst_x, 48.0f);
  EXPECT_EQ(strips[1].dst_w, 496.0f - 48.0f);
  EXPECT_EQ(strips[0].src_y, 0.0f);
  EXPECT_EQ(strips[0].dst_y, 30.0f);
  EXPECT_EQ(strips[0].src_h, 16.0f);
}

}  // namespace
