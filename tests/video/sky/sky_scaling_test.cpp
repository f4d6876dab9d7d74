#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sky_fixture.h"

namespace {

const sky::row_runner serial = [](int rows, const sky::row_job& job) { job(0, rows); };

std::vector<uint32_t> pattern(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint32_t> p(static_cast<size_t>(width) * height);
  uint32_t x = seed;
  for (uint32_t& v : p) {
    x = x * 1664525u + 1013904223u;
    v = (x >> 8) & 0xffffff;
  }
  return p;
}

// The weights of one output sample along one axis, written from the filter
// definitions in double precision: the box as the overlap of the sample's
// footprint with each source pixel, the linear and Catmull-Rom kernels at
// the sample's centre. Indices wrap (cyclic) or clamp.
std::vector<std::pair<int64_t, double>> reference_taps(int32_t n, int32_t m, int32_t i,
                                                       sky::filter_type type, bool wrap) {
  const double f = static_cast<double>(n) / m;
  const auto index = [&](int64_t k) -> int64_t {
    return wrap ? ((k % n) + n) % n : std::clamp<int64_t>(k, 0, n - 1);
  };
  std::vector<std::pair<int64_t, double>> taps;
  if (type == sky::filter_type::nearest) {
    taps.push_back({index(static_cast<int64_t>((i + 0.5) * f)), 1.0});
  } else if (f > 1.0) {
    const double lo = i * f, hi = (i + 1) * f;
    for (int64_t k = static_cast<int64_t>(lo) - 1; k <= static_cast<int64_t>(hi) + 1; ++k) {
      const double overlap = std::min<double>(k + 1, hi) - std::max<double>(k, lo);
      if (overlap > 0) taps.push_back({index(k), overlap / f});
    }
  } else {
    double centre = (i + 0.5) * f - 0.5;
    if (type == sky::filter_type::linear && !wrap) centre = std::clamp<double>(centre, 0, n - 1);
    const auto base = static_cast<int64_t>(std::floor(centre));
    for (int64_t k = base - 1; k <= base + 2; ++k) {
      const double d = std::fabs(centre - static_cast<double>(k));
      double w = 0.0;
      if (type == sky::filter_type::linear) {
        w = std::max(0.0, 1.0 - d);
      } else if (d < 1.0) {
        w = 1.5 * d * d * d - 2.5 * d * d + 1.0;
      } else if (d < 2.0) {
        w = -0.5 * d * d * d + 2.5 * d * d - 4.0 * d + 2.0;
      }
      if (w != 0.0) taps.push_back({index(k), w});
    }
  }
  return taps;
}

std::vector<uint32_t> reference_scale(const std::vector<uint32_t>& source, int32_t width,
                                      int32_t height, int32_t out_w, int32_t out_h,
                                      sky::filter_type type) {
  std::vector<double> across(static_cast<size_t>(height) * out_w * 3);
  for (int32_t i = 0; i < out_w; ++i) {
    const auto taps = reference_taps(width, out_w, i, type, true);
    for (int32_t y = 0; y < height; ++y)
      for (const auto& [k, w] : taps)
        for (int c = 0; c < 3; ++c)
          across[(static_cast<size_t>(y) * out_w + i) * 3 + c] +=
              w * ((source[static_cast<size_t>(y) * width + k] >> (16 - 8 * c)) & 0xff);
  }
  std::vector<uint32_t> out(static_cast<size_t>(out_w) * out_h);
  for (int32_t y = 0; y < out_h; ++y) {
    const auto taps = reference_taps(height, out_h, y, type, false);
    for (int32_t i = 0; i < out_w; ++i) {
      uint32_t v = 0;
      for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (const auto& [k, w] : taps)
          sum += w * across[(static_cast<size_t>(k) * out_w + i) * 3 + c];
        v |= static_cast<uint32_t>(std::clamp(std::floor(sum + 0.5), 0.0, 255.0)) << (16 - 8 * c);
      }
      out[static_cast<size_t>(y) * out_w + i] = v;
    }
  }
  return out;
}

// The largest channel difference between two pictures.
int largest_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {16, 8, 0})
      most = std::max(most, std::abs(static_cast<int>((a[i] >> shift) & 0xff) -
                                     static_cast<int>((b[i] >> shift) & 0xff)));
  return most;
}

TEST(sky_scaling, nearest_tile_pictures) {
  const sky::sky_source art{2, pattern(2048, 16, 3), 2048, 16, true};
  std::vector<uint32_t> out;
  sky::scale_sky_px(art, 1, false, out, serial);
  EXPECT_TRUE(out == art.pixels) << "scale 1 is the source itself";
  sky::scale_sky_px(art, 3, false, out, serial);
  ASSERT_EQ(out.size(), size_t{2048 * 3} * 48);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 2048 * 3; ++x)
      ASSERT_EQ(out[static_cast<size_t>(y) * 2048 * 3 + x], art.pixels[(y / 3) * 2048 + x / 3])
          << x << ", " << y;
}

// A host picture of 4096 x 1024 for a 24-row art at scale 2: 4096 x 384.
// Across, f = 1 (linear, one full tap on its own column); down, the box
// averages about 2.67 rows.
TEST(sky_scaling, host_picture_linear_and_box_against_reference) {
  const sky::sky_source art{24, pattern(4096, 1024, 11), 4096, 1024, false};
  std::vector<uint32_t> out;
  sky::scale_sky_px(art, 2, true, out, serial);
  ASSERT_EQ(out.size(), size_t{4096} * 384);
  EXPECT_LE(largest_difference(
                out, reference_scale(art.pixels, 4096, 1024, 4096, 384, sky::filter_type::linear)),
            1);
  const sky::sky_taps across = sky::make_taps(4096, 4096, sky::filter_type::linear, true);
  EXPECT_EQ(across.count[100], 2);
  EXPECT_EQ(across.taps[across.first[100]].index, 100);
  EXPECT_FLOAT_EQ(across.taps[across.first[100]].weight, 1.0f);
}

// A small host picture enlarged: linear taps across and down.
TEST(sky_scaling, host_picture_enlarged_against_reference) {
  const sky::sky_source art{2, pattern(300, 5, 5), 300, 5, false};
  std::vector<uint32_t> out;
  sky::scale_sky_px(art, 2, false, out, serial);
  EXPECT_LE(largest_difference(
                out, reference_scale(art.pixels, 300, 5, 4096, 32, sky::filter_type::linear)),
            1);
}

// Softened then cubic: the kernel overshoots at hard edges, the output stays
// within 0..255 and matches the reference on the softened picture.
TEST(sky_scaling, softened_cubic_stays_in_range) {
  std::vector<uint32_t> stripes(2048 * 8);
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i / 3) % 2 != 0 ? 0xffffff : 0x000000;
  const sky::sky_source art{1, stripes, 2048, 8, true};
  std::vector<uint32_t> out;
  sky::scale_sky_px(art, 3, true, out, serial);
  const std::vector<uint32_t> soft = sky::soften(stripes, 2048, 8, serial);
  EXPECT_LE(largest_difference(
                out, reference_scale(soft, 2048, 8, 2048 * 3, 24, sky::filter_type::cubic)),
            1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t v) { return v <= 0xffffff; }));
}

// Taps past the right edge wrap to column 0; above row 0 they read row 0.
TEST(sky_scaling, tap_indices_wrap_across_and_clamp_down) {
  struct tap_case {
    sky::filter_type type;
    int32_t n, m, i;
    bool wrap;
    std::vector<int32_t> indices;
  };
  const tap_case cases[] = {
      {sky::filter_type::cubic, 8, 16, 15, true, {6, 7, 0, 1}},
      {sky::filter_type::cubic, 8, 16, 15, false, {6, 7, 7, 7}},
      {sky::filter_type::cubic, 8, 16, 0, false, {0, 0, 0, 1}},
      {sky::filter_type::cubic, 8, 16, 0, true, {6, 7, 0, 1}},
      {sky::filter_type::linear, 8, 16, 0, false, {0, 1}},
      {sky::filter_type::linear, 8, 16, 15, true, {7, 0}},
      {sky::filter_type::linear, 8, 3, 2, true, {5, 6, 7}},
      {sky::filter_type::nearest, 8, 16, 15, true, {7}},
  };
  for (const tap_case& c : cases) {
    const sky::sky_taps t = sky::make_taps(c.n, c.m, c.type, c.wrap);
    std::vector<int32_t> got;
    for (int32_t k = 0; k < t.count[c.i]; ++k) got.push_back(t.taps[t.first[c.i] + k].index);
    EXPECT_EQ(got, c.indices) << "n " << c.n << " m " << c.m << " i " << c.i << " wrap " << c.wrap;
  }
}

TEST(sky_scaling, soften_weights_and_edges) {
  const std::array<float, 5> w = sky::soften_weights();
  const float expected[5] = {0.002566f, 0.165525f, 0.663818f, 0.165525f, 0.002566f};
  for (int d = 0; d < 5; ++d) EXPECT_NEAR(w[d], expected[d], 2e-6) << d;
  // One bright pixel at column 0 spreads to the far right columns (wrap) and
  // not above row 0 (clamp: the row's own weight grows).
  std::vector<uint32_t> dot(16 * 4, 0);
  dot[0] = 0xff;
  const std::vector<uint32_t> soft = sky::soften(dot, 16, 4, serial);
  EXPECT_EQ(soft[15] & 0xff, 35u);  // 255 * 0.1655 across, then 0.8319 down (rows clamped)
  EXPECT_EQ(soft[0] & 0xff, 141u);
}

// Building from the tiles: 6 unchanged calls before a changed source is built.
TEST(sky_scaling, tile_picture_rebuilt_after_six_unchanged_calls) {
  sky_test::sky_fixture f;
  const sky_test::panorama p{.rows = 2, .word = sky_test::unique_word};
  f.write_panorama(p);
  f.add_entry("sky", p.table);
  f.sky.build_sky_list();
  sky::sky_art& art = f.sky.sky_arts[0];
  for (int call = 1; call <= 5; ++call) EXPECT_FALSE(f.sky.build_sky_pixels(art)) << call;
  EXPECT_TRUE(f.sky.build_sky_pixels(art));
  EXPECT_EQ(art.width, 2048);
  EXPECT_EQ(art.height, 16);
  EXPECT_TRUE(f.sky.build_sky_pixels(art));
  // A colour the art uses changes every call: never rebuilt.
  const int32_t palette = art.palettes[0];
  for (int call = 0; call < 10; ++call) {
    f.colours[static_cast<size_t>(palette * 16 + 1)] += 1;
    EXPECT_FALSE(f.sky.build_sky_pixels(art)) << call;
  }
  // The last change was the first of six calls with these colours.
  for (int call = 2; call <= 5; ++call) EXPECT_FALSE(f.sky.build_sky_pixels(art)) << call;
  EXPECT_TRUE(f.sky.build_sky_pixels(art));
  EXPECT_EQ(f.sky.statistics.builds, 2u);
}

// A tile picture's pixels: character rows of two words, nibbles left first,
// colour (palette * 16 + nibble) & 0xfff; nibble 0 is opaque.
TEST(sky_scaling, tile_picture_pixels) {
  sky_test::sky_fixture f;
  const uint16_t word = static_cast<uint16_t>(3 << 7 | 5);  // palette 3, character 0x185
  const sky_test::panorama p{.rows = 1, .word = [&](int32_t, int32_t) { return word; }};
  f.write_panorama(p);
  f.add_entry("sky", p.table);
  f.tiles->char_ram[word * 16 + 2] = 0x1230;  // pixel row 1 of character 0x185: 1 2 3 0 ...
  f.tiles->char_ram[word * 16 + 3] = 0xf00e;
  f.sky.inputs.replay_camera_active = true;  // built at once
  f.sky.build_sky_list();
  sky::sky_art& art = f.sky.sky_arts[0];
  ASSERT_TRUE(f.sky.build_sky_pixels(art));
  const uint32_t* row = art.pixels->data() + 2048;
  const int nibbles[8] = {1, 2, 3, 0, 15, 0, 0, 14};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(row[x], f.colours[48 + nibbles[x]] & 0xffffff) << x;
  EXPECT_EQ((*art.pixels)[0], f.colours[48] & 0xffffff);
}

}  // namespace
