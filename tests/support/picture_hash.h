// The SHA-256 of a picture's pixels (each pixel's four bytes, low byte
// first), as lower-case hex; users link nettle.
#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "video/picture/bitmap.h"

namespace kx_test {

inline std::string sha256_hex(const bitmap_rgb32& picture) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  for (uint32_t v : picture.pixels) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    sha256_update(&ctx, 4, bytes);
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  std::string out;
  char two[3];
  for (uint8_t b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

}  // namespace kx_test
