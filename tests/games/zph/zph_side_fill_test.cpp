#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "host/pictures/png_writer.h"
#include "zph_fixture.h"

namespace {

using zph_test::space_board;

constexpr uint32_t transparent = 0xff000000;
constexpr uint32_t sentinel = 0x12345678;

// A layer picture: `rows` rows of 2·side + 496 pixels, the side areas holding
// the sentinel, each picture pixel given by colour(row, picture column).
struct layer_picture {
  int rows, side, stride;
  std::vector<uint32_t> pixels;
  layer_picture(int rows_, int side_, const std::function<uint32_t(int, int)>& colour)
      : rows(rows_),
        side(side_),
        stride(2 * side_ + 496),
        pixels(size_t(rows_) * stride, sentinel) {
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < 496; ++x) at(r, side + x) = colour(r, x);
  }
  uint32_t& at(int row, int column) { return pixels[size_t(row) * stride + column]; }
  // Side column f (1 = next to the picture) of the left or right area.
  uint32_t side_pixel(bool left, int row, int f) {
    return at(row, left ? side - f : side + 495 + f);
  }
};

// Colour A above an edge line, B below: the left line runs through row
// left_y at picture column 0 with `left_slope` rows per column, the right one
// through right_y at column 495.
std::function<uint32_t(int, int)> two_edges(float left_y, float left_slope, float right_y,
                                            float right_slope, uint32_t a, uint32_t b) {
  return [=](int r, int x) {
    const float line = x < 248 ? left_y + left_slope * x : right_y + right_slope * (x - 495);
    return static_cast<float>(r) < line ? a : b;
  };
}

// Where colour A gives way to B in a filled side column, in rows from the
// top (A blue, B red): the first row holding B, plus the shares of A in it and
// the rows after.
float boundary(layer_picture& p, bool left, int f) {
  for (int r = 0; r < p.rows; ++r) {
    if (((p.side_pixel(left, r, f) >> 16) & 0xff) == 0) continue;
    float share = 0;
    for (int t = r; t < std::min(p.rows, r + 4); ++t) {
      const uint32_t v = p.side_pixel(left, t, f);
      const float a = static_cast<float>(v & 0xff), b = static_cast<float>((v >> 16) & 0xff);
      share += a / (a + b);
    }
    return static_cast<float>(r) + share;
  }
  return -1;
}

TEST(zph_side_fill, the_filled_sides_continue_each_edge_line) {
  struct slope_case {
    float left_slope, right_slope;
  };
  // Slopes whose 12-column steps are whole rows; the right line's slope is
  // per picture column, so outward the edge moves by right_slope per column.
  const slope_case cases[] = {
      {0.25f, -0.5f}, {-1.0f / 3.0f, 1.0f / 6.0f}, {0.0f, 0.75f}, {1.5f, -1.5f}};
  for (const slope_case& c : cases) {
    layer_picture p(160, 40, two_edges(80, c.left_slope, 80, c.right_slope, 0x0000ff, 0xff0000));
    ASSERT_EQ(zph::measure_rows(p.pixels.data(), p.stride, p.rows, p.side), 3u);
    for (int f : {1, 10, 25, 40}) {
      // The line continued f columns beyond the picture's edge column.
      EXPECT_NEAR(boundary(p, true, f), 80 - c.left_slope * f, 0.5)
          << c.left_slope << " left column " << f;
      EXPECT_NEAR(boundary(p, false, f), 80 + c.right_slope * f, 0.5)
          << c.right_slope << " right column " << f;
    }
    for (int f = 1; f <= p.side; ++f) {
      const int edge = static_cast<int>(80 - c.left_slope * f);
      EXPECT_EQ(p.side_pixel(true, edge - 3, f), 0x0000ffu) << f;  // above the edge: A
      EXPECT_EQ(p.side_pixel(true, edge + 3, f), 0xff0000u) << f;  // below: B
    }
  }
}

TEST(zph_side_fill, transparent_edge_pixels_contribute_nothing) {
  layer_picture p(120, 24, two_edges(60, 0.25f, 60, -0.25f, transparent, 0x00ff00));
  ASSERT_EQ(zph::measure_rows(p.pixels.data(), p.stride, p.rows, p.side), 3u);
  for (int f : {1, 12, 24}) {
    // Rows above the first covered one count whole, then each row's uncovered share.
    int first = 0;
    while (first < p.rows && p.side_pixel(true, first, f) == transparent) ++first;
    float edge = static_cast<float>(first);
    for (int r = first; r < std::min(p.rows, first + 4); ++r)
      edge += static_cast<float>(p.side_pixel(true, r, f) >> 24) / 255.0f;
    EXPECT_NEAR(edge, 60 - 0.25f * f, 0.5) << f;
    for (int r = 0; r < p.rows; ++r) {
      const uint32_t v = p.side_pixel(true, r, f);
      if (v != transparent) {
        EXPECT_EQ(v & 0xffffff, 0x00ff00u) << r;  // only the opaque colour is taken
      }
    }
    EXPECT_EQ(p.side_pixel(true, 0, f), transparent);  // no coverage: transparent
  }
}

TEST(zph_side_fill, an_edge_without_crossings_leaves_its_side_alone) {
  // The left edge column is one colour; the right one has an edge.
  layer_picture p(80, 16, [](int r, int x) { return x < 248 || r < 40 ? 0x0000ffu : 0xff0000u; });
  EXPECT_EQ(zph::measure_rows(p.pixels.data(), p.stride, p.rows, p.side), 2u);
  for (int r = 0; r < p.rows; ++r)
    for (int f = 1; f <= p.side; ++f) EXPECT_EQ(p.side_pixel(true, r, f), sentinel);
  EXPECT_EQ(zph::measure_rows(p.pixels.data(), p.stride - 1, p.rows, p.side), 0u);
  EXPECT_EQ(zph::measure_rows(p.pixels.data(), p.stride, 0, p.side), 0u);
  EXPECT_EQ(zph::measure_rows(p.pixels.data(), 496, p.rows, 0), 0u);
  EXPECT_FALSE(zph::extend_rows(p.pixels.data(), p.stride - 1, p.rows, p.side));
}

TEST(zph_side_fill, the_cache_serves_repeated_pictures_and_drops_the_oldest) {
  std::array<zph::side_cache_entry, 4> cache{};
  uint64_t runs = 0;
  const auto picture = [](float y) {
    return layer_picture(64, 8, two_edges(y, 0.25f, y, 0.5f, 0x0000ff, 0xff0000));
  };
  const auto fill = [&](layer_picture& p) {
    return zph::fill_sides(cache, runs, p.pixels.data(), p.stride, p.rows, p.side);
  };
  layer_picture first = picture(20);
  ASSERT_TRUE(fill(first));
  EXPECT_EQ(runs, 1u);
  // The same picture again: copied, not computed.
  layer_picture again = picture(20);
  ASSERT_TRUE(fill(again));
  EXPECT_EQ(runs, 1u);
  EXPECT_EQ(again.pixels, first.pixels);
  // Four more pictures: the first is the least recently used and goes.
  for (float y : {24.0f, 28.0f, 32.0f}) {
    layer_picture p = picture(y);
    fill(p);
  }
  EXPECT_EQ(runs, 4u);
  layer_picture hit = picture(20);  // still cached: moves to the front
  fill(hit);
  EXPECT_EQ(runs, 4u);
  for (int r = 0; r < 64; ++r) EXPECT_EQ(cache[0].signature[r][0], first.at(r, 8)) << r;
  layer_picture fifth = picture(36);
  fill(fifth);
  EXPECT_EQ(runs, 5u);
  layer_picture evicted = picture(24);  // the least recently used was 24
  fill(evicted);
  EXPECT_EQ(runs, 6u);
  layer_picture kept = picture(20);
  fill(kept);
  EXPECT_EQ(runs, 6u);
  // Other sizes never match and bad layouts write nothing.
  layer_picture narrow(64, 9, two_edges(20, 0.25f, 20, 0.5f, 0x0000ff, 0xff0000));
  fill(narrow);
  EXPECT_EQ(runs, 7u);
  EXPECT_FALSE(zph::fill_sides(cache, runs, narrow.pixels.data(), narrow.stride + 1, 64, 9));
  EXPECT_EQ(runs, 7u);
}

// Tile RAM for the hook: vertical scroll 8 (rows y >> 3), no horizontal
// scroll, the counting tile code at picture columns 0 and 495 of `rows`
// sampled rows.
void put_edge_tiles(space_board& b, int left_rows, int right_rows) {
  std::vector<uint16_t>& tiles = b.machine().tiles().tile_ram;
  tiles[0x5005] = 8;
  tiles[0x5001] = 0;
  for (int n = 0; n < left_rows; ++n) tiles[0x1000 + 64 * ((12 + 8 * n) >> 3)] = 0x2000 + n;
  for (int n = 0; n < right_rows; ++n)
    tiles[0x1000 + 64 * ((12 + 8 * n) >> 3) + (495 >> 3)] = 0x22ff | 0x4000;
}

TEST(zph_side_fill, the_hook_fills_layer_3_when_both_edges_show_the_scenery_tiles) {
  struct hook_case {
    int layer, left_rows, right_rows;
    bool side_fill, vertical_bit;
    bool filled;
  };
  const hook_case cases[] = {{3, 4, 4, true, false, true},   {2, 4, 4, true, false, false},
                             {3, 4, 4, false, false, false}, {3, 4, 4, true, true, false},
                             {3, 3, 8, true, false, false},  {3, 8, 3, true, false, false}};
  for (const hook_case& c : cases) {
    space_board b;
    put_edge_tiles(b, c.left_rows, c.right_rows);
    if (c.vertical_bit) b.machine().tiles().tile_ram[0x5005] |= 0x8000;
    zph::set_side_fill(b.machine(), c.side_fill);
    layer_picture p(384, 32, two_edges(100, 0.25f, 100, 0.5f, 0x0000ff, 0xff0000));
    const std::vector<uint32_t> before = p.pixels;
    EXPECT_EQ(b.hooks().fill_layer_sides(c.layer, p.pixels.data(), p.stride, p.rows, p.side),
              c.filled)
        << c.layer << " " << c.left_rows << " " << c.right_rows;
    EXPECT_EQ(p.pixels != before, c.filled);
    EXPECT_EQ(b.state().side_fill_runs, c.filled ? 1u : 0u);
  }
  // Row scroll: with bit 15 of the scroll word each row's own word counts.
  space_board b;
  put_edge_tiles(b, 0, 0);
  std::vector<uint16_t>& tiles = b.machine().tiles().tile_ram;
  tiles[0x5001] = 0x8000;
  for (int n = 0; n < 4; ++n) {
    const int y = 12 + 8 * n;
    tiles[0x41f8 + y] = 16;  // column (0 - 16) >> 3 = -2 → 62, (495 - 16) >> 3 = 59
    tiles[0x1000 + 64 * (y >> 3) + 62] = 0x2100;
    tiles[0x1000 + 64 * (y >> 3) + 59] = 0x2100;
  }
  layer_picture p(384, 32, two_edges(100, 0.25f, 100, 0.5f, 0x0000ff, 0xff0000));
  EXPECT_TRUE(b.hooks().fill_layer_sides(3, p.pixels.data(), p.stride, p.rows, p.side));
}

TEST(zph_side_fill, the_layer_hooks_and_the_sky_rule) {
  space_board b;
  EXPECT_EQ(b.hooks().tile_layer_key(3), 1u);
  EXPECT_EQ(b.hooks().tile_layer_key(2), 0u);
  zph::set_side_fill(b.machine(), false);
  EXPECT_EQ(b.hooks().tile_layer_key(3), 0u);
  EXPECT_EQ(b.hooks().tile_layer_reuse(6, false), 1);
  b.machine().tiles().tile_ram[0x5007] = 0x8000;
  EXPECT_EQ(b.hooks().tile_layer_reuse(6, true), 2);
  EXPECT_EQ(b.hooks().tile_layer_reuse(5, true), 1);
  EXPECT_TRUE(b.hooks().backdrop_is_sky(0, false));
  b.put8(0x40f008, 3);
  b.put8(0x40f009, 3);
  EXPECT_TRUE(b.hooks().backdrop_is_sky(0, false));
  b.put8(0x40f783, 1);
  EXPECT_FALSE(b.hooks().backdrop_is_sky(0, true));
  b.put8(0x40f009, 2);
  EXPECT_TRUE(b.hooks().backdrop_is_sky(0, false));
}

// A 21:9 layer with slanted bands, filled, written over a checkerboard for a
// person to look at.
TEST(zph_side_fill, a_filled_wide_layer_picture) {
  const int side = 207;
  layer_picture p(384, side, [](int r, int x) -> uint32_t {
    const float band = (static_cast<float>(r) - 5.0f / 12.0f * static_cast<float>(x)) / 40.0f;
    const int n = static_cast<int>(std::floor(band));
    if (((n % 3) + 3) % 3 == 2) return transparent;
    return (n & 1) ? 0x3060d0u : 0xe0a040u;
  });
  for (uint32_t& v : p.pixels)
    if (v == sentinel) v = transparent;
  ASSERT_EQ(zph::measure_rows(p.pixels.data(), p.stride, p.rows, side), 3u);
  std::vector<uint32_t> shown(p.pixels.size());
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.stride; ++c) {
      const uint32_t v = p.at(r, c);
      const uint32_t back = ((r / 8 + c / 8) & 1) ? 0x404040 : 0x606060;
      const uint32_t a = 255 - (v >> 24);
      uint32_t out = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const uint32_t fg = (v >> (8 * ch)) & 0xff, bg = (back >> (8 * ch)) & 0xff;
        out |= ((fg * a + bg * (255 - a) + 127) / 255) << (8 * ch);
      }
      shown[size_t(r) * p.stride + c] = out;
    }
  }
  const std::string path = (std::filesystem::current_path() / "zph_side_fill.png").string();
  EXPECT_TRUE(write_png(path, shown.data(), p.stride, p.rows));
  // The bands run on into both sides: 120 columns beyond an edge column the
  // bands lie 50 rows further along (slope 5/12), as they would in the picture.
  int left_same = 0, right_same = 0;
  for (int r = 60; r < 300; ++r) {
    left_same += p.at(r, side - 120) == p.at(r + 50, side);
    right_same += p.at(r, side + 495 + 120) == p.at(r - 50, side + 495);
  }
  EXPECT_GE(left_same, 216);  // 90 %: the rows between bands are blends
  EXPECT_GE(right_same, 216);
}

}  // namespace
