// The read-back road's last step: the downloaded result values and their
// per-pixel codes applied to the caller's picture, rows spread over the row
// pool.
#pragma once

#include <cstdint>

namespace gpu3d_backend {

// Applies rows [0, rows) of the result to picture rows first_row ...: for
// each group of four pixels the code word holds one byte per pixel, lowest
// first (0 keep, 1 replace by the value, 2 blend the value over the pixel:
// over an empty pixel the marker form, else the sum of halves marked
// blended). `res` has `width` values a row, `kind` (width + 3) / 4 words.
void compose_readback(uint32_t* pixels, uint64_t width, int32_t first_row, uint64_t rows,
                      const uint32_t* res, const uint32_t* kind);

// One pixel's code applied to the picture pixel.
inline uint32_t composed_pixel(uint32_t picture, uint32_t value, uint32_t code) {
  if (code == 1) return value;
  if (code == 2) {
    if (picture == 0xff000000u) return value | 0xfd000000u;
    return (value + ((picture >> 1) & 0x7f7f7fu)) | 0x01000000u;
  }
  return picture;
}

}  // namespace gpu3d_backend
