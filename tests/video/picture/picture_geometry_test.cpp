/*
 * Checks the sizes, flags and pixel storage that picture_geometry derives from a render scale and
 * an aspect, along with the bitmap and pixel-count helpers. Scale and aspect both feed the size of
 * frame_bitmap, while layer_pass keeps unscaled pixels, so either setter can replace the frame's
 * contents. The expected values are worked out by hand or by a plain one-pixel count.
 */
#include "video/picture/picture_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using picture::picture_geometry;

TEST(picture_geometry, render_scale_is_clamped_and_sets_the_raster_flags) {
  struct row {
    int asked;
    bool fixed_raster;
    int scale;
    bool scaled, hi_res;
  };
  // Requests are held to 1..12, so -3 gives 1 and 13 gives 12. Asking for a fixed raster at scale
  // 2 still scales the picture but leaves hi_res_raster off.
  for (const row& r : {row{0, false, 1, false, false}, row{-3, false, 1, false, false},
                       row{13, false, 12, true, true}, row{2, false, 2, true, true},
                       row{2, true, 2, true, false}, row{1, false, 1, false, false}}) {
    picture_geometry g;
    g.set_render_scale(r.asked, r.fixed_raster);
    EXPECT_EQ(g.render_scale, r.scale) << r.asked;
    EXPECT_EQ(g.scaled_picture, r.scaled) << r.asked;
    EXPECT_EQ(g.hi_res_raster, r.hi_res) << r.asked;
    EXPECT_EQ(g.frame_bitmap.width, 496 * r.scale);
    EXPECT_EQ(g.frame_bitmap.height, 384 * r.scale);
  }
}

TEST(picture_geometry, side_width_of_common_aspects) {
  struct row {
    float aspect;
    int32_t side;
  };
  // The rows fit 496 * aspect / (4/3), less 496, halved and rounded: 16:9 gives (661.33 - 496) / 2
  // = 82.67, so 83. Aspects under 4:3 get no sides, and 10.0 gets the 1075 of 64:9.
  for (const row& r :
       {row{4.0f / 3.0f, 0}, row{16.0f / 10.0f, 50}, row{16.0f / 9.0f, 83}, row{21.0f / 9.0f, 186},
        row{32.0f / 9.0f, 413}, row{64.0f / 9.0f, 1075}, row{10.0f, 1075}, row{1.0f, 0}}) {
    EXPECT_EQ(picture::side_width_for_aspect(r.aspect), r.side) << r.aspect;
  }
}

TEST(picture_geometry, aspect_sizes_both_pictures_and_marks_them_dirty) {
  picture_geometry g;
  g.set_aspect(1.0f);
  EXPECT_EQ(g.side_width, 0);
  EXPECT_EQ(g.frame_bitmap.width, 496);
  EXPECT_EQ(g.frame_bitmap.height, 384);
  g.set_render_scale(3, false);
  g.set_aspect(16.0f / 9.0f);
  // The width is (496 + 2 * 83) * 3 = 1986; the layer pass below stays at 662 by 384.
  EXPECT_EQ(g.frame_bitmap.width, 1986);
  EXPECT_EQ(g.frame_bitmap.height, 1152);
  EXPECT_EQ(g.layer_pass.width, 662);
  EXPECT_EQ(g.layer_pass.height, 384);
  // The same aspect again still clears the picture and marks it dirty.
  g.frame_bitmap.pixels[5] = 0x123456;
  g.whole_picture_dirty = false;
  g.set_aspect(16.0f / 9.0f);
  EXPECT_EQ(g.frame_bitmap.pixels[5], 0u);
  EXPECT_TRUE(g.whole_picture_dirty);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g.frame_bitmap.pixels.data()) % picture::block_bytes, 0u);
}

TEST(picture_geometry, copying_a_picture_needs_the_same_size) {
  picture_geometry a, b;
  a.set_render_scale(1, false);
  b.set_render_scale(2, false);
  b.frame_bitmap.pixels[0] = 7;
  // A refused copy must leave the target alone: pixel 0 stays 0 although the source holds 7.
  EXPECT_FALSE(a.copy_picture_from(b));
  EXPECT_FALSE(a.picture_ready);
  EXPECT_EQ(a.frame_bitmap.pixels[0], 0u);
  b.set_render_scale(1, false);
  b.frame_bitmap.pixels[10] = 0xabcdef;
  EXPECT_TRUE(a.copy_picture_from(b));
  EXPECT_TRUE(a.picture_ready);
  EXPECT_EQ(a.frame_bitmap.pixels[10], 0xabcdefu);
}

TEST(picture_geometry, bitmap_whole_rectangle_and_rows) {
  bitmap_rgb32 bitmap;
  bitmap.resize(5, 3);
  // Rectangle bounds are inclusive, so five columns end at 4.
  EXPECT_EQ(bitmap.whole(), (rectangle{0, 4, 0, 2}));
  bitmap.row(2)[1] = 9;
  // Rows follow one another without padding: 2 * 5 + 1 = 11.
  EXPECT_EQ(bitmap.pixels[11], 9u);
}

// Pixel counts over runs of every length and start around the four-pixel
// steps, against one pixel at a time.
TEST(picture_geometry, count_pixels_counts_every_run) {
  std::vector<uint32_t> pixels(23);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 == 0 ? 0xff000000u : 7u;
  for (size_t first = 0; first < 6; ++first) {
    for (size_t end = first; end <= pixels.size(); ++end) {
      // The value 8 does not occur in the pixels, so its count must be 0; runs with end equal to
      // first are empty.
      for (const uint32_t value : {0xff000000u, 7u, 8u}) {
        const int64_t want = std::count(pixels.begin() + first, pixels.begin() + end, value);
        EXPECT_EQ(picture::count_pixels(pixels.data() + first, pixels.data() + end, value), want)
            << first << " " << end << " " << value;
      }
    }
  }
}

}  // namespace
