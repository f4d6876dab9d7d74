// The one stb_image of the program (PNG and JPEG, from memory), behind the
// size check of picture_file.h.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include "host/pictures/picture_file.h"

#include <stb/stb_image.h>

#include <climits>
#include <fstream>
#include <iterator>

// The result starts as undecodable, so the failing returns need only set a reason. The size limit
// comes first because stb_image takes the length as an int.
decoded_picture decode_picture(std::span<const uint8_t> bytes) {
  decoded_picture out;
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
    out.reason = bytes.empty() ? "an empty file" : "a file too large to read";
    return out;
  }
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // Reads the size from the file's header without decoding the pixels, so the caps are applied
  // before memory for the picture is taken.
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    const char* reason = stbi_failure_reason();
    out.reason = reason ? reason : "not a picture";
    return out;
  }
  out.width = width;
  out.height = height;
  // Both caps are inclusive: 32768 x 2048 is exactly the pixel limit and passes, while 10000 x
  // 10000 has sides that fit but too many pixels.
  if (width > picture_file_max_side || height > picture_file_max_side ||
      static_cast<int64_t>(width) * height > picture_file_max_pixels) {
    out.result = decoded_picture::outcome::too_large;
    return out;
  }
  // The last argument asks for four channels whatever the file holds, which the copy below and
  // rgb_pixels rely on; `channels` receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    out.reason = reason ? reason : "not a picture";
    return out;
  }
  out.width = width;
  out.height = height;
  // The pixels are copied into the vector because stb_image owns its buffer, which has to go back
  // through stbi_image_free.
  out.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  stbi_image_free(pixels);
  out.result = decoded_picture::outcome::decoded;
  return out;
}

decoded_picture decode_picture_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    decoded_picture out;
    out.reason = "can't fopen";
    return out;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  // A file that opens but holds no bytes gets its reason from the empty check there.
  return decode_picture(bytes);
}

// A picture that wasn't decoded has no bytes and gives an empty vector. Bytes 0x12, 0x34, 0x56 and
// any alpha become 0x00123456.
std::vector<uint32_t> rgb_pixels(const decoded_picture& picture) {
  std::vector<uint32_t> pixels(picture.rgba.size() / 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* p = picture.rgba.data() + i * 4;
    pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  return pixels;
}
