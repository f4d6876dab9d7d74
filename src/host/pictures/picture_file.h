// Picture files the player or the assets folder supplies (background art,
// the window icon, the menu's images): PNG and JPEG decoded to 8-bit RGBA.
// The size a file states is read first, and a picture larger than the caps
// below is left out before anything is decoded, whatever its few bytes say.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int picture_file_max_side = 32768;
inline constexpr int64_t picture_file_max_pixels = 64ll * 1024 * 1024;

struct decoded_picture {
  enum class outcome { decoded, undecodable, too_large };
  outcome result = outcome::undecodable;
  int width = 0;  // also the size a too large file states
  int height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4 bytes when decoded
  std::string reason;         // the decoder's failure reason when undecodable
};

decoded_picture decode_picture(std::span<const uint8_t> bytes);
// The file at `path` (UTF-8); a file that cannot be read is undecodable.
decoded_picture decode_picture_file(const std::string& path);
// 0x00RRGGBB values, row by row, from the decoded bytes (alpha dropped).
std::vector<uint32_t> rgb_pixels(const decoded_picture& picture);
