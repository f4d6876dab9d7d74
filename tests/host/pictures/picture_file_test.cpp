// The picture files' decoder: PNG and JPEG to RGBA, the size read before
// anything is decoded, and the failures.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "tests/host/pictures/picture_files.h"

#include <gtest/gtest.h>

#include "host/pictures/picture_file.h"

namespace {

using outcome = decoded_picture::outcome;

TEST(picture_file, decodes_png_and_jpeg_to_rgba_and_their_pixels_to_rgb) {
  for (const bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG" : "PNG");
    const decoded_picture picture = decode_picture(picture_files::encoded(24, 16, 0x20c040, jpeg));
    ASSERT_EQ(picture.result, outcome::decoded) << picture.reason;
    EXPECT_EQ(picture.width, 24);
    EXPECT_EQ(picture.height, 16);
    ASSERT_EQ(picture.rgba.size(), 24u * 16 * 4);
    // The encoded source has three channels, so this alpha byte comes from the decoder.
    EXPECT_EQ(picture.rgba[3], 255);  // opaque
    const std::vector<uint32_t> pixels = rgb_pixels(picture);
    ASSERT_EQ(pixels.size(), 24u * 16);
    // Row 8, column 12, in the middle of the picture. Red is read below without a mask, so a top
    // byte other than zero would fail its check too.
    const uint32_t p = pixels[24 * 8 + 12];
    // The JPEG within its rounding; no alpha in either.
    EXPECT_NEAR(static_cast<int>(p >> 16), 0x20, jpeg ? 4 : 0);
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xff), 0xc0, jpeg ? 4 : 0);
    EXPECT_NEAR(static_cast<int>(p & 0xff), 0x40, jpeg ? 4 : 0);
  }
}

TEST(picture_file, a_picture_stated_larger_than_the_caps_is_left_out_undecoded) {
  struct size_case {
    uint32_t width, height;
    outcome result;
  };
  // The area cap is 8192 x 8192 = 67108864 pixels. 8193 x 8192 exceeds it by 8192 while both sides
  // stay well under 32768, so that case can only fail on area. Sizes exactly at a cap must come
  // back undecodable instead of too_large, which shows that the size itself was accepted.
  const size_case cases[] = {
      {32769, 1, outcome::too_large},      // wider than 32768
      {1, 32769, outcome::too_large},      // higher
      {8193, 8192, outcome::too_large},    // more than 64 megapixels
      {8192, 8192, outcome::undecodable},  // 64 megapixels: tried, and no data follows
      {32768, 1, outcome::undecodable},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const decoded_picture picture = decode_picture(picture_files::png_header(c.width, c.height));
    EXPECT_EQ(picture.result, c.result);
    // A picture refused for its size still reports the width and height its header states.
    if (c.result == outcome::too_large) {
      EXPECT_EQ(picture.width, static_cast<int>(c.width));
      EXPECT_EQ(picture.height, static_cast<int>(c.height));
    }
    EXPECT_TRUE(picture.rgba.empty());
  }
}

TEST(picture_file, bytes_that_are_no_picture_and_a_missing_file_are_undecodable_with_a_reason) {
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  // The braced list keeps its three pictures alive until the loop ends, so the reference stays
  // valid throughout.
  for (const decoded_picture& picture :
       {decode_picture(text), decode_picture(std::vector<uint8_t>{}),
        decode_picture_file("/nonexistent/folder/icon.png")}) {
    EXPECT_EQ(picture.result, outcome::undecodable);
    EXPECT_FALSE(picture.reason.empty());
    EXPECT_TRUE(picture.rgba.empty());
  }
}

}  // namespace
