// Edge smoothing: a pixel whose brightness stands out from its four
// neighbours is pulled part of the way towards the neighbour across the
// edge. Every decision is taken on the unchanged picture; the changes are
// collected per band and written when all bands are done.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "video/picture/compositor.h"
#include "video/render3d/render_state.h"
#include "video/tiles/tile_layers.h"

namespace picture {
namespace {

// Equals the length of edge_fixups, so each band owns one list and bands running on different
// threads can append without a lock.
constexpr int band_count = 64;

// The weights add up to 256, so the result runs from 0 to 65280 and one grey level counts 256.
int32_t luma(uint32_t c) {
  return 77 * static_cast<int32_t>((c >> 16) & 0xff) + 150 * static_cast<int32_t>((c >> 8) & 0xff) +
         29 * static_cast<int32_t>(c & 0xff);
}

// Moves each colour channel w/256 of the way from c to p, rounded, and leaves the top byte zero.
// With a channel of 100 in c, 200 in p and w = 96, the step is (9600 + 128) >> 8 = 38 and the
// result 138.
uint32_t pull(uint32_t c, uint32_t p, int32_t w) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t a = static_cast<int32_t>((c >> shift) & 0xff);
    const int32_t b = static_cast<int32_t>((p >> shift) & 0xff);
    const int32_t n = a + (((b - a) * w + 128) >> 8);
    out |= static_cast<uint32_t>(n & 0xff) << shift;
  }
  return out;
}

}  // namespace

void compositor::edge_smooth(bitmap_rgb32& frame, bool parts) {
  const int32_t width = frame.width;
  const int32_t height = frame.height;
  if (width <= 0 || height <= 0) return;
  int32_t y0 = 0;
  int32_t y1 = height - 1;
  if (parts) {
    const render3d::row_range& dirty = board_.renderer->raster.dirty_rows;
    if (dirty.last < dirty.first) return;
    // One row more on each side, because an empty pixel next to the 3D can stand on an edge too.
    y0 = std::max(dirty.first - 1, 0);
    y1 = std::min(dirty.last + 1, height - 1);
    if (y1 < y0) return;
  }
  for (auto& list : edge_fixups) list.clear();
  // Rounded up so that 64 bands cover all rows: 384 rows give 447 / 64 = 6 per band. With few rows
  // the later bands start past y1 and their loops do nothing.
  const int32_t band_rows = (y1 - y0 + band_count) / band_count;
  const auto background = [parts](uint32_t p) {
    return parts ? p == picture::pixel_empty : (p & picture::pixel_undrawn_bit) != 0;
  };
  board_.layers->run_rows(band_count, [&](int first_band, int end_band) {
    thread_local std::vector<uint8_t> mask;
    if (mask.size() < static_cast<size_t>(width) + 8) mask.resize(static_cast<size_t>(width) + 8);
    for (int b = first_band; b < end_band; ++b) {
      auto& fixups = edge_fixups[b];
      const int32_t first = y0 + b * band_rows;
      const int32_t end = std::min(y0 + (b + 1) * band_rows, y1 + 1);
      // The outermost rows and columns are left out, since they lack one of the four neighbours.
      for (int32_t y = std::max(first, 1); y < std::min(end, height - 1); ++y) {
        if (width < 3) continue;
        const uint32_t* up = frame.row(y - 1);
        const uint32_t* row = frame.row(y);
        const uint32_t* down = frame.row(y + 1);
        for (int32_t x = 1; x <= width - 2; ++x) {
          const uint32_t c = row[x];
          // A cheap first pass: a pixel equal to its four neighbours has no edge and skips the
          // brightness work below.
          mask[x] = c != up[x] || c != down[x] || c != row[x - 1] || c != row[x + 1];
        }
        for (int32_t x = 1; x <= width - 2; ++x) {
          if (mask[x] == 0) continue;
          const uint32_t five[5] = {row[x], up[x], down[x], row[x - 1], row[x + 1]};
          if (std::all_of(std::begin(five), std::end(five), background)) continue;
          uint32_t colour[5];
          int32_t l[5];
          for (int k = 0; k < 5; ++k) {
            // An empty pixel of the parts picture has no colour of its own, so the 2D colour that
            // will show there is used. Index k is 0 for the pixel itself, then up, down, left and
            // right.
            colour[k] = parts && five[k] == picture::pixel_empty ? colour_under_3d(k == 3   ? x - 1
                                                                                   : k == 4 ? x + 1
                                                                                            : x,
                                                                                   k == 1   ? y - 1
                                                                                   : k == 2 ? y + 1
                                                                                            : y)
                                                                 : five[k] & 0xffffff;
            l[k] = luma(colour[k]);
          }
          const auto [lo, hi] = std::minmax_element(std::begin(l), std::end(l));
          const int32_t range = *hi - *lo;
          // 8192 is 32 grey levels; weaker contrast is left as it is.
          if (range < 8192) continue;
          const double t = std::min(
              std::abs((l[1] + l[2] + l[3] + l[4]) * 0.25 - l[0]) / static_cast<double>(range),
              1.0);
          // A smooth curve over t, squared below, keeps small deviations nearly untouched. The
          // weight peaks at 96 of 256 for t = 1; t = 0.5 gives s = 0.5 and a weight of 24.
          const double s = t * t * (3.0 - 2.0 * t);
          const auto w = static_cast<int32_t>(std::lround(s * s * 0.75 * 0.5 * 256.0));
          if (w == 0) continue;
          // The direction with the larger second difference crosses the edge: left and right (3,
          // 4) if it is the horizontal one, else up and down (1, 2).
          const bool across = std::abs(l[1] + l[2] - 2 * l[0]) < std::abs(l[3] + l[4] - 2 * l[0]);
          const int a = across ? 3 : 1;
          const int partner = std::abs(l[a + 1] - l[0]) > std::abs(l[a] - l[0]) ? a + 1 : a;
          fixups.emplace_back(y * width + x, pull(colour[0], colour[partner], w));
        }
      }
    }
  });
  // Written after run_rows, as a band also reads the rows just outside its own and must find them
  // unchanged.
  for (const auto& list : edge_fixups) {
    for (const auto& [at, colour] : list) frame.pixels[static_cast<size_t>(at)] = colour;
  }
  if (!parts) {
    // The background test above reads the undrawn bit, so the top byte is cleared last. The parts
    // form keeps its pixels whole, because parts_end still looks for pixel_empty.
    board_.layers->run_rows(height, [&](int first, int end) {
      for (int32_t y = first; y < end; ++y) {
        uint32_t* row = frame.row(y);
        for (int32_t x = 0; x < width; ++x) row[x] &= 0xffffff;
      }
    });
  }
}

}  // namespace picture
