// Picture files for the decoder's tests: a PNG and a JPEG of a given size
// and colour, and the first bytes of a PNG that states any size at all.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

namespace picture_files {

inline void append_word(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The signature and the header chunk of a PNG of `width` x `height` (8-bit
// RGBA), with nothing after them.
inline std::vector<uint8_t> png_header(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  append_word(out, 13);
  const size_t type = out.size();
  for (char c : {'I', 'H', 'D', 'R'}) out.push_back(static_cast<uint8_t>(c));
  append_word(out, width);
  append_word(out, height);
  for (uint8_t b : {8, 6, 0, 0, 0}) out.push_back(b);
  append_word(out, static_cast<uint32_t>(crc32(0, out.data() + type, 17)));
  return out;
}

inline void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// A picture of one colour (0xRRGGBB) as PNG or JPEG bytes.
inline std::vector<uint8_t> encoded(int width, int height, uint32_t colour, bool jpeg) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = static_cast<uint8_t>(colour >> 16);
    rgb[i + 1] = static_cast<uint8_t>(colour >> 8);
    rgb[i + 2] = static_cast<uint8_t>(colour);
  }
  std::vector<uint8_t> out;
  if (jpeg) {
    stbi_write_jpg_to_func(append_bytes, &out, width, height, 3, rgb.data(), 95);
  } else {
    stbi_write_png_to_func(append_bytes, &out, width, height, 3, rgb.data(), width * 3);
  }
  return out;
}

}  // namespace picture_files
