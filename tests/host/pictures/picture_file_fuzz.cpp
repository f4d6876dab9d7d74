// Any bytes as a picture file: no crash, and a decoded picture's size is
// within the caps and matches its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/pictures/picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const decoded_picture picture = decode_picture(std::span<const uint8_t>(data, size));
  if (picture.result != decoded_picture::outcome::decoded) return 0;
  if (picture.width < 1 || picture.height < 1 || picture.width > picture_file_max_side ||
      picture.height > picture_file_max_side ||
      static_cast<int64_t>(picture.width) * picture.height > picture_file_max_pixels)
    std::abort();
  if (picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4) std::abort();
  if (rgb_pixels(picture).size() * 4 != picture.rgba.size()) std::abort();
  return 0;
}
