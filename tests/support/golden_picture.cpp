/*
 * Checks pictures against expected ones, either exactly by hash or pixel by pixel with a
 * tolerance, and keeps the picture that failed. The hash check writes its picture from memory,
 * while a picture already on disk is copied; both use the same naming, so a later picture with the
 * same name replaces the earlier one.
 */
#include "support/golden_picture.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host/pictures/png_writer.h"
#include "support/picture_hash.h"

namespace kx_test {

namespace {

std::string got_path(const std::string& name) {
  return (std::filesystem::current_path() / (name + ".got.png")).string();
}

}  // namespace

testing::AssertionResult matches_golden(const bitmap_rgb32& picture, std::string_view expected,
                                        const std::string& name) {
  const std::string got = sha256_hex(picture);
  // The text must match exactly, so `expected` has to be lower-case hex.
  if (got == expected) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << name << ": the picture's hash is " << got << ", expected " << expected;
  const std::string path = got_path(name);
  if (write_png(path, picture.pixels.data(), picture.width, picture.height))
    failure << "; the picture it got is " << path;
  else
    failure << "; the picture it got could not be written to " << path;
  return failure;
}

std::string keep_got_picture(const std::string& png_path, const std::string& name) {
  const std::string path = got_path(name);
  std::error_code error;
  // Passing an error code makes a failed copy return a note instead of throwing, so the original
  // test failure is still reported.
  std::filesystem::copy_file(png_path, path, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error)
    return "(" + png_path + " could not be copied to " + path + ": " + error.message() + ")";
  return path;
}

decoded_png read_png(const std::string& path) {
  decoded_png out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // The format has to be set before the size is computed: it makes the buffer three bytes per
  // pixel.
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // Returns a fresh value, as the buffer has already been resized; width and height are set only
  // after a full decode.
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

size_t pixels_beyond_rounding(const decoded_png& a, const decoded_png& b) {
  // A size mismatch fails the test but does not stop this function, so the loop checks both sizes.
  EXPECT_EQ(a.rgb.size(), b.rgb.size());
  size_t beyond = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a.rgb[i + c] - b.rgb[i + c]));
    // A pixel counts once, by its worst channel: a difference of 8 passes and 9 counts.
    beyond += most > 8;
  }
  return beyond;
}

}  // namespace kx_test
