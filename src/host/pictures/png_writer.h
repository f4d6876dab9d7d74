// A small PNG encoder: 8-bit RGB without alpha, no filter, the whole zlib
// stream in one IDAT chunk, written through the atomic file write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG file for `width` x `height` pixels (red in bits 16..23, green in
// 8..15, blue in 0..7, the top byte ignored; rows `width` pixels apart).
// Empty when the size is not positive, too large, or compression fails.
std::vector<unsigned char> encode_png(const uint32_t* pixels, int width, int height);

// Encodes and writes the file; true only when the whole file is in place.
// A failure leaves any old file untouched and prints "png: ..." with the path.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height);
