/*
 * Applies each result row to its own picture row in place, so the row pool can split the rows into
 * ranges without two of them writing the same pixel.
 */
#include "video/gpu3d/readback.h"

#include "base/threads/row_pool.h"

namespace gpu3d_backend {

void compose_readback(uint32_t* pixels, uint64_t width, int32_t first_row, uint64_t rows,
                      const uint32_t* res, const uint32_t* kind) {
  const uint64_t groups = (width + 3) / 4;
  const auto compose_rows = [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      uint32_t* row = pixels + (static_cast<uint64_t>(first_row) + i) * width;
      const uint32_t* values = res + static_cast<uint64_t>(i) * width;
      const uint32_t* codes = kind + static_cast<uint64_t>(i) * groups;
      for (uint64_t j = 0; j < groups; ++j) {
        // The walk over a word stops once its remaining codes are all zero.
        uint32_t word = codes[j];
        // With a width of 5 there are 2 words a row, and the second covers pixels 4 to 7; the x <
        // width check keeps codes for 5 to 7 from touching the next row.
        for (uint64_t x = 4 * j; word != 0; ++x, word >>= 8) {
          const uint32_t code = word & 0xff;
          if (code != 0 && x < width) row[x] = composed_pixel(row[x], values[x], code);
        }
      }
    }
  };
  row_pool::get().run(static_cast<int>(rows), compose_rows);
}

}  // namespace gpu3d_backend
