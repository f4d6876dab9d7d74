/*
 * Counts the pixels that differ between two pictures, judging each by its worst channel, and sets
 * the count of strong differences against a limit that grows with the picture.
 */
#include "host/pictures/picture_compare.h"

#include <algorithm>
#include <cstdlib>

namespace {

int channel_difference(uint32_t a, uint32_t b, int shift) {
  return std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
}

}  // namespace

picture_difference compare_pictures(const uint32_t* a, const uint32_t* b, size_t count,
                                    bool tolerant) {
  picture_difference result;
  for (size_t i = 0; i < count; ++i) {
    if (((a[i] ^ b[i]) & 0xffffff) == 0) continue;
    int c = std::max({channel_difference(a[i], b[i], 0), channel_difference(a[i], b[i], 8),
                      channel_difference(a[i], b[i], 16)});
    if (tolerant && c <= 2) continue;
    ++result.differing;
    if (c > 8) ++result.beyond_8;
    result.largest = std::max(result.largest, c);
  }
  // The two cases join without a jump: 6499 pixels allow 64 and 6500 allow 65. A 320 x 240 picture
  // allows 768, so it takes 769 to be significant.
  int64_t limit = count <= 6499 ? 64 : static_cast<int64_t>(count / 100);
  result.significant = result.beyond_8 > limit;
  return result;
}
