#include "support/golden_picture.h"

#include <png.h>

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
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

}  // namespace kx_test
