// The screen filter: its rows, CRT stripes and corners and compensation
// against the test's own working of the rule, the overlay's pixels, when it
// is made again, and its draw on SDL2's software renderer (which refuses the
// doubled product, so the overlay only modulates there), with a sheet of the
// filters over a test picture written to look at.
#include "host/render/screen_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/threads/row_pool.h"
#include "host/pictures/png_writer.h"
#include "host/render/sdl2_renderer.h"
#include "renderer_checks.h"

namespace {

using kx_test::filter_reference;

TEST(screen_filter, rows_follow_the_window_rows_per_arcade_row) {
  struct case_ {
    int height, mode;
    float first, second, third;  // rows 0, 1 and 2
  } cases[] = {
      // 1.5 window rows per arcade row: no depth yet.
      {576, screen_filter_mode::scanlines, 1.0f, 1.0f, 1.0f},
      {576, screen_filter_mode::crt, 1.0f, 1.0f, 1.0f},
      // Two: even rows 1 - d, odd rows 1, d = (2 - 1.5) / 1.5 x factor.
      {768, screen_filter_mode::scanlines, 1.0f - 0.2f, 1.0f, 1.0f - 0.2f},
      {768, screen_filter_mode::crt, 1.0f - 0.15f, 1.0f, 1.0f - 0.15f},
      // Three: the middle row of each triple is 1, the outer ones half as
      // bright by the depth 0.875 x factor.
      {1080, screen_filter_mode::scanlines, 1.0f - 0.5f * 0.525f, 1.0f, 1.0f - 0.5f * 0.525f},
      {1080, screen_filter_mode::crt, 1.0f - 0.5f * 0.39375f, 1.0f, 1.0f - 0.5f * 0.39375f},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " rows, mode " << c.mode);
    const std::vector<float> rows = screen_filter_rows(c.height, c.mode);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.height));
    EXPECT_NEAR(rows[0], c.first, 1e-5f);
    EXPECT_NEAR(rows[1], c.second, 1e-5f);
    EXPECT_NEAR(rows[2], c.third, 1e-5f);
    const filter_reference reference(16, c.height, c.mode, true);
    for (int y = 0; y < c.height; ++y) ASSERT_NEAR(rows[y], reference.row(y), 1e-5) << y;
  }
}

TEST(screen_filter, crt_stripes_and_corners) {
  constexpr int width = 300;
  constexpr int height = 200;
  const std::vector<float> rows = screen_filter_rows(height, screen_filter_mode::crt);
  // The centre keeps its own channel whole and the other two at 0.78; the
  // corner is darker by 1 - 0.22 x k x k, k close to 1.
  struct case_ {
    int x, y;
  } cases[] = {{150, 100}, {151, 100}, {152, 100}, {0, 0}, {299, 199}, {0, 199}, {75, 50}};
  const filter_reference reference(width, height, screen_filter_mode::crt, true);
  for (const case_& c : cases) {
    for (int channel = 0; channel < 3; ++channel) {
      SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " channel " << channel);
      EXPECT_NEAR(
          screen_filter_value(rows, width, height, screen_filter_mode::crt, c.x, c.y, channel),
          reference.value(c.x, c.y, channel), 1e-5);
    }
  }
  EXPECT_NEAR(screen_filter_value(rows, width, height, screen_filter_mode::crt, 150, 100, 0), 1.0,
              1e-4);
  EXPECT_NEAR(screen_filter_value(rows, width, height, screen_filter_mode::crt, 150, 100, 1), 0.78,
              1e-4);
  EXPECT_LT(screen_filter_value(rows, width, height, screen_filter_mode::crt, 0, 0, 0), 0.79);
  // Scanlines know no stripes or corners.
  EXPECT_EQ(screen_filter_value(rows, width, height, screen_filter_mode::scanlines, 0, 0, 1),
            rows[0]);
}

TEST(screen_filter, the_compensation_reads_its_sparse_grid) {
  struct case_ {
    int width, height, mode;
    float want;
  } cases[] = {
      // All rows 1: the mean is already one half of the doubled product.
      {640, 576, screen_filter_mode::scanlines, 127.5f},
      // 1080 rows: every third row is sampled, all of them the dark outer
      // rows of a triple (0.7375), so the grid asks for 1 / 0.7375.
      {640, 1080, screen_filter_mode::scanlines, 255.0f / 0.7375f * 0.5f},
      // 1152 rows: the outer rows at 0.7 would need more than 1.4 times.
      {640, 1152, screen_filter_mode::scanlines, 255.0f * 1.4f * 0.5f},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<float> rows = screen_filter_rows(c.height, c.mode);
    EXPECT_NEAR(screen_filter_compensation(rows, c.width, c.height, c.mode), c.want, 0.01f);
  }
  // The CRT's stripes and corners count in the grid as well.
  for (int height : {576, 768, 1080}) {
    const std::vector<float> rows = screen_filter_rows(height, screen_filter_mode::crt);
    const filter_reference reference(1366, height, screen_filter_mode::crt, true);
    EXPECT_NEAR(screen_filter_compensation(rows, 1366, height, screen_filter_mode::crt),
                reference.compensation, 0.01)
        << height;
  }
}

TEST(screen_filter, pixels_are_the_rule_in_channel_bytes_on_every_worker) {
  row_pool pool(3);
  for (int mode : {screen_filter_mode::scanlines, screen_filter_mode::crt}) {
    for (bool doubled : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (doubled ? " doubled" : ""));
      constexpr int width = 97;
      constexpr int height = 1080;
      const std::vector<float> rows = screen_filter_rows(height, mode);
      const float compensation =
          doubled ? screen_filter_compensation(rows, width, height, mode) : 255.0f;
      std::vector<uint32_t> pixels(width * height, 0u);
      fill_screen_filter(pixels, rows, width, height, mode, compensation, pool);
      const filter_reference reference(width, height, mode, doubled);
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const uint32_t got = pixels[static_cast<size_t>(y) * width + x];
          EXPECT_EQ(got >> 24, 0xffu);
          for (int channel = 0; channel < 3; ++channel) {
            const int byte = static_cast<int>(got >> (16 - 8 * channel) & 0xff);
            // Within the float working's rounding of the double one.
            if (std::abs(byte - reference.byte(x, y, channel)) > 1 && wrong++ < 4)
              ADD_FAILURE() << x << "," << y << " channel " << channel << ": " << byte
                            << " against " << reference.byte(x, y, channel);
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(screen_filter, is_made_again_only_for_a_new_rectangle_or_mode) {
  std::unique_ptr<kxr::renderer> renderer = kxr::sdl2_renderer::create_offscreen(8, 8);
  ASSERT_NE(renderer, nullptr);
  kxr::texture* narrow =
      renderer->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::target, 400, 300);
  kxr::texture* wide =
      renderer->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::target, 500, 300);
  ASSERT_TRUE(narrow && wide);
  screen_filter filter;
  EXPECT_FALSE(filter.draw(*renderer, screen_filter_mode::off));
  EXPECT_EQ(filter.made(), 0);
  ASSERT_TRUE(renderer->set_target(narrow));
  renderer->set_logical_size(400, 300);
  EXPECT_TRUE(filter.draw(*renderer, screen_filter_mode::scanlines));
  EXPECT_EQ(filter.made(), 1);
  EXPECT_EQ(filter.width(), 400);
  EXPECT_EQ(filter.height(), 300);
  // A wider window keeps the 4:3 rectangle's size: the same overlay.
  ASSERT_TRUE(renderer->set_target(wide));
  renderer->set_logical_size(400, 300);  // a new target has its own
  EXPECT_TRUE(filter.draw(*renderer, screen_filter_mode::scanlines));
  EXPECT_EQ(filter.made(), 1);
  EXPECT_TRUE(filter.draw(*renderer, screen_filter_mode::crt));
  EXPECT_EQ(filter.made(), 2);
  EXPECT_EQ(filter.mode(), screen_filter_mode::crt);
  // A picture of another shape: another rectangle.
  renderer->set_logical_size(320, 180);
  EXPECT_TRUE(filter.draw(*renderer, screen_filter_mode::crt));
  EXPECT_EQ(filter.made(), 3);
  EXPECT_EQ(filter.width(), 500);
  EXPECT_EQ(filter.height(), 281);
  // A device reset drops it; the next draw makes it again.
  filter.release();
  EXPECT_EQ(filter.overlay(), nullptr);
  EXPECT_TRUE(filter.draw(*renderer, screen_filter_mode::crt));
  EXPECT_EQ(filter.made(), 4);
  filter.release();
  renderer->set_target(nullptr);
  renderer->destroy_texture(narrow);
  renderer->destroy_texture(wide);
}

TEST(screen_filter, modulates_where_the_renderer_refuses_the_doubled_product) {
  std::unique_ptr<kxr::renderer> renderer = kxr::sdl2_renderer::create_offscreen(8, 8);
  ASSERT_NE(renderer, nullptr);
  for (int mode : {screen_filter_mode::scanlines, screen_filter_mode::crt}) {
    SCOPED_TRACE(mode);
    kx_test::check_screen_filter(*renderer, mode, false);
  }
}

// Colour bars and a grey ramp at 1024 x 768 under each filter, one above
// the other, for a person to look at.
TEST(screen_filter, sheet_of_the_filters_to_look_at) {
  constexpr int width = 1024;
  constexpr int height = 768;
  std::unique_ptr<kxr::renderer> renderer = kxr::sdl2_renderer::create_offscreen(width, height);
  ASSERT_NE(renderer, nullptr);
  std::vector<uint32_t> picture(width * height);
  const uint32_t bars[] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t grey = static_cast<uint32_t>(x * 255 / (width - 1));
      picture[static_cast<size_t>(y) * width + x] =
          0xff000000u | (y < height / 2 ? bars[x * 7 / width] : grey * 0x010101u);
    }
  }
  kxr::texture* source = renderer->create_texture(kxr::pixel_format::argb8888,
                                                  kxr::texture_access::streaming, width, height);
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(renderer->update_texture(source, nullptr, picture.data(), width * 4));
  std::vector<uint32_t> sheet;
  screen_filter filter;
  for (int mode :
       {screen_filter_mode::off, screen_filter_mode::scanlines, screen_filter_mode::crt}) {
    renderer->set_logical_size(width, height);
    ASSERT_TRUE(renderer->copy(source, nullptr, nullptr));
    EXPECT_EQ(filter.draw(*renderer, mode), mode != screen_filter_mode::off);
    const std::vector<uint32_t> got = kx_test::read_argb(*renderer);
    sheet.insert(sheet.end(), got.begin(), got.end());
  }
  EXPECT_TRUE(write_png("screen_filter_modes.png", sheet.data(), width, height * 3));
  filter.release();
  renderer->destroy_texture(source);
}

}  // namespace
