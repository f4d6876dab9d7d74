// Golden pictures: a picture's SHA-256 against the one it should have. On a
// mismatch the picture it got is written beside the test's other output, so
// that a person can look at what changed; users link kx_golden_picture.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "video/picture/bitmap.h"

namespace kx_test {

// Success when the picture's SHA-256 (support/picture_hash.h) is `expected`.
// Otherwise writes the picture as `<name>.got.png` in the working folder (ctest
// runs each test in its build folder) and fails with both hashes and the
// file's path.
testing::AssertionResult matches_golden(const bitmap_rgb32& picture, std::string_view expected,
                                        const std::string& name);

// For a golden picture that a program wrote as a PNG file: copies the file to
// `<name>.got.png` in the working folder and gives the copy's path (or a
// note that it could not be copied), for the failure message.
std::string keep_got_picture(const std::string& png_path, const std::string& name);

// A PNG file a program wrote, as rows of RGB bytes; width 0 when the file
// cannot be read.
struct decoded_png {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
decoded_png read_png(const std::string& path);

// The pixels of two pictures of one size whose colours differ by more than
// the GPU compositor's rounding (8 in any channel).
size_t pixels_beyond_rounding(const decoded_png& a, const decoded_png& b);

}  // namespace kx_test
