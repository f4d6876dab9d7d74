// PNG files checked by an independent decoder (libpng) down to the pixel, and
// their layout checked byte by byte.
#include "host/pictures/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

// What decode read from a file. The header fields are kept beside the pixels so that a test can
// check the stored format as well as the colours; ok stays false unless the file was read through
// to its end.
struct decoded_png {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel, rows packed
};

// Decodes with libpng; CRC or stream errors make it fail.
decoded_png decode(const std::string& path) {
  decoded_png out;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  // With no error handlers passed, libpng's default one reports an error by jumping to the setjmp
  // point below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  // setjmp returns zero at first and the reading goes on; a libpng error later returns here with a
  // non-zero value, and this branch then releases the reader and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    out.ok = false;
    return out;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.colour_type = png_get_color_type(png, info);
  out.interlace = png_get_interlace_type(png, info);
  // Three bytes a pixel fit 8-bit RGB rows, since no libpng transformation is requested.
  out.rgb.resize(size_t(out.width) * out.height * 3);
  // The row pointers lead into out.rgb, so it must have its final size before they are taken.
  // libpng then writes each row straight into place.
  for (uint32_t y = 0; y < out.height; ++y) rows.push_back(&out.rgb[size_t(y) * out.width * 3]);
  png_read_image(png, rows.data());
  // Reads on to the closing chunk, so damage after the last row is noticed as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  out.ok = true;
  return out;
}

// Reads a big-endian 32-bit number, as PNG stores lengths and CRCs. The cast to unsigned char
// keeps bytes from 0x80 up from being sign-extended; 00 00 00 0d gives 13.
uint32_t be32(const std::string& bytes, size_t at) {
  auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

TEST(write_png, a_picture_decodes_to_its_exact_pixels) {
  temp_folder folder;
  const int width = 37, height = 23;
  // Red follows x, green follows y and blue mixes both, so swapped channels, shifted rows or
  // mirrored columns would show up as wrong pixels.
  std::vector<uint32_t> pixels(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A different top byte everywhere: it must never reach the file.
      pixels[y * width + x] = uint32_t(x * 7 + y) << 24 | uint32_t(x * 6) << 16 |
                              uint32_t(y * 11) << 8 | uint32_t((x ^ y) * 5 & 0xff);
    }
  }
  std::string path = folder.file("shot.png");
  ASSERT_TRUE(write_png(path, pixels.data(), width, height));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  decoded_png png = decode(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, uint32_t(width));
  EXPECT_EQ(png.height, uint32_t(height));
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
  for (int i = 0; i < width * height; ++i) {
    uint32_t got =
        uint32_t(png.rgb[i * 3]) << 16 | uint32_t(png.rgb[i * 3 + 1]) << 8 | png.rgb[i * 3 + 2];
    ASSERT_EQ(got, pixels[i] & 0xffffff) << "pixel " << i;
  }
}

TEST(write_png, one_pixel_file_layout) {
  temp_folder folder;
  const uint32_t pixel = 0x00FF8000;
  std::string path = folder.file("one.png");
  ASSERT_TRUE(write_png(path, &pixel, 1, 1));
  std::string bytes = file_text(path);
  // The smallest possible layout: 8 bytes of signature, 25 of IHDR, and 12 each for an empty IDAT
  // and for IEND. The fixed offsets below rely on it.
  ASSERT_GE(bytes.size(), 8u + 25 + 12 + 12);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR: 13 bytes of 1 x 1, depth 8, colour type 2, then its CRC.
  EXPECT_EQ(be32(bytes, 8), 13u);
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(bytes.substr(16, 13), std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
  // A chunk's CRC covers its type and data but not its length, hence 17 bytes from offset 12 for
  // IHDR: 4 of type and 13 of data.
  auto crc_of = [&](size_t at, size_t size) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), size));
  };
  EXPECT_EQ(be32(bytes, 29), crc_of(12, 17));
  // One IDAT with the zlib stream of the image data 0, 255, 128, 0.
  uint32_t idat_size = be32(bytes, 33);
  EXPECT_EQ(bytes.substr(37, 4), "IDAT");
  // Larger than the four bytes expected, so a slightly longer image still unpacks and then fails
  // the comparison. The leading 0 is the row's filter type, followed by red, green and blue.
  unsigned char raw[16];
  uLongf raw_size = sizeof raw;
  ASSERT_EQ(
      uncompress(raw, &raw_size, reinterpret_cast<const Bytef*>(bytes.data() + 41), idat_size),
      Z_OK);
  EXPECT_EQ(std::vector<unsigned char>(raw, raw + raw_size),
            (std::vector<unsigned char>{0, 255, 128, 0}));
  EXPECT_EQ(be32(bytes, 41 + idat_size), crc_of(37, 4 + idat_size));
  // IEND closes the file.
  size_t end = 45 + idat_size;
  // IEND has no data, so its 12 bytes are length, type and CRC, and nothing may follow them.
  EXPECT_EQ(bytes.size(), end + 12);
  EXPECT_EQ(be32(bytes, end), 0u);
  EXPECT_EQ(bytes.substr(end + 4, 4), "IEND");
  EXPECT_EQ(be32(bytes, end + 8), crc_of(end + 4, 4));
}

TEST(write_png, failures_are_reported) {
  temp_folder folder;
  uint32_t pixel = 0;
  // The messages are captured because a failure must be told on stderr as well as returned as
  // false.
  testing::internal::CaptureStderr();
  // No folder, a folder in the file's place, and sizes no PNG can hold.
  EXPECT_FALSE(write_png(folder.file("missing/shot.png"), &pixel, 1, 1));
  std::filesystem::create_directory(folder.file("taken.png"));
  EXPECT_FALSE(write_png(folder.file("taken.png"), &pixel, 1, 1));
  EXPECT_FALSE(write_png(folder.file("empty.png"), &pixel, 0, 1));
  EXPECT_FALSE(write_png(folder.file("huge.png"), &pixel, 1 << 30, 1 << 30));
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("png: couldn't write " + folder.file("missing/shot.png")), std::string::npos)
      << told;
  EXPECT_NE(told.find("png: couldn't encode 0x1 picture"), std::string::npos) << told;
  // A failed write neither creates the missing folder nor leaves a temporary or empty file behind.
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("taken.png.tmp")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("empty.png")));
  EXPECT_TRUE(encode_png(&pixel, -1, 5).empty());
}

}  // namespace
