/*
 * Shrinks a picture by averaging square blocks of source pixels, each output row computed from its
 * own source rows alone, so the pool may split the rows into ranges. Factors 2 and 3 have their
 * own loops that add red and blue in one word; other factors go through a general loop with a real
 * division. All three round down.
 */
#include "host/pictures/picture_downscale.h"

#include <algorithm>

#include "base/threads/row_pool.h"

namespace {

// Red and blue are summed in one word: nine 8-bit lanes stay below 65536.
constexpr uint32_t red_blue = 0x00ff00ff;

void halve_row(const bitmap_rgb32& source, int y, int width, uint32_t* out) {
  const uint32_t* top = source.row(2 * y);
  const uint32_t* bottom = source.row(2 * y + 1);
  for (int x = 0; x < width; ++x) {
    const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
    const uint32_t rb = (a & red_blue) + (b & red_blue) + (c & red_blue) + (d & red_blue);
    const uint32_t g = (a >> 8 & 0xff) + (b >> 8 & 0xff) + (c >> 8 & 0xff) + (d >> 8 & 0xff);
    // Each lane sums to at most 4 x 255 = 1020. The shift drops red's two lowest bits into the
    // space above blue, and the mask clears them.
    out[x] = (rb >> 2 & red_blue) | (g >> 2) << 8;
  }
}

// Division by 9 as a multiply and a shift (exact for sums up to 9 x 255).
uint32_t ninth(uint32_t sum) {
  // 7282 is 65536 / 9 rounded up. The excess is too small to reach the next whole number: 2295 x
  // 7282 >> 16 is 255, and 8 still gives 0.
  return sum * 7282 >> 16;
}

void third_row(const bitmap_rgb32& source, int y, int width, uint32_t* out) {
  const uint32_t* rows[3] = {source.row(3 * y), source.row(3 * y + 1), source.row(3 * y + 2)};
  for (int x = 0; x < width; ++x) {
    uint32_t rb = 0;
    uint32_t g = 0;
    for (const uint32_t* row : rows) {
      for (int i = 0; i < 3; ++i) {
        const uint32_t pixel = row[3 * x + i];
        rb += pixel & red_blue;
        g += pixel & 0xff00;
      }
    }
    // Green was summed in place at bits 8 and up, so its sum is shifted down before the division.
    out[x] = ninth(rb & 0xffff) | ninth(rb >> 16) << 16 | ninth(g >> 8) << 8;
  }
}

// Also serves factor 1, where it copies the pixels with the top byte cleared. The 32-bit sums hold
// for n up to 4104.
void any_row(const bitmap_rgb32& source, int n, int y, int width, uint32_t* out) {
  const uint32_t area = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
  for (int x = 0; x < width; ++x) {
    uint32_t r = 0, g = 0, b = 0;
    for (int sy = 0; sy < n; ++sy) {
      const uint32_t* row = source.row(n * y + sy) + n * x;
      for (int sx = 0; sx < n; ++sx) {
        r += row[sx] >> 16 & 0xff;
        g += row[sx] >> 8 & 0xff;
        b += row[sx] & 0xff;
      }
    }
    out[x] = (r / area) << 16 | (g / area) << 8 | b / area;
  }
}

}  // namespace

void downscale_picture(const bitmap_rgb32& source, int factor, uint32_t* destination, int pitch) {
  const int n = std::max(factor, 1);
  // Source columns and rows that don't fill a whole block are left out: 641 wide at factor 2 gives
  // 320.
  const int width = source.width / n;
  const int height = source.height / n;
  if (width <= 0 || height <= 0) return;
  row_pool::get().run(height, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      uint32_t* out = destination + static_cast<size_t>(y) * static_cast<size_t>(pitch);
      if (n == 2) {
        halve_row(source, y, width, out);
      } else if (n == 3) {
        third_row(source, y, width, out);
      } else {
        any_row(source, n, y, width, out);
      }
    }
  });
}
