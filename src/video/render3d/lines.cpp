// Two-point lines: Liang-Barsky clipping in double precision, then Bresenham
// with 64-bit error terms. Line pixels take the colour word as it is.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "video/render3d/scan_convert.h"

namespace render3d {

// Clips the line as start + t * (dx, dy) with t from 0 to 1, then walks the remaining part pixel
// by pixel and hands the accepted ones to plot. Nothing is plotted when the line misses the
// rectangle.
void plot_line_clipped(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y, int32_t width,
                       int32_t height, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       bool checkerboard, int32_t band_first, int32_t band_last,
                       const std::function<void(int32_t x, int32_t y)>& plot) {
  const double dx = static_cast<double>(x1) - x0;
  const double dy = static_cast<double>(y1) - y0;
  // One entry for each side, in the order left, right, top, bottom; a point is inside a side while
  // p * t <= q.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(x0) - min_x, static_cast<double>(max_x) - x0,
                       static_cast<double>(y0) - min_y, static_cast<double>(max_y) - y0};
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return;
      continue;
    }
    const double r = q[k] / p[k];
    // A negative p enters through the side and a positive one leaves. From x0 = -10 to x1 = 10
    // with min_x = 0, r is -10 / -20 = 0.5, and the line starts at x = 0.
    if (p[k] < 0.0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
  }
  if (t0 > t1) return;
  // Both ends lie within the clip rectangle now, so they fit in 32 bits.
  int64_t ax = x0, ay = y0, bx = x1, by = y1;
  // An end that was not cut keeps its exact integer coordinates.
  if (t1 < 1.0) {
    bx = std::lround(dx * t1 + x0);
    by = std::lround(dy * t1 + y0);
  }
  if (t0 > 0.0) {
    ax = std::lround(dx * t0 + x0);
    ay = std::lround(dy * t0 + y0);
  }
  const int64_t step_dx = std::llabs(bx - ax);
  const int64_t step_dy = std::llabs(by - ay);
  const int64_t sx = bx > ax ? 1 : -1;
  const int64_t sy = by > ay ? 1 : -1;
  int64_t err = step_dx - step_dy;
  int64_t x = ax, y = ay;
  for (;;) {
    // The band is tested for each pixel instead of cutting the line, so the walk visits the same
    // pixels whatever the band.
    if (x >= 0 && x < width && y >= 0 && y < height && y >= band_first && y <= band_last &&
        (!checkerboard || ((x ^ y) & 1) == 0)) {
      plot(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    // Tested after plotting, so the last pixel is drawn and a line of one point gives one pixel.
    if (x == bx && y == by) break;
    const int64_t e2 = 2 * err;
    if (e2 > -step_dy) {
      err -= step_dy;
      x += sx;
    }
    if (e2 < step_dx) {
      err += step_dx;
      y += sy;
    }
  }
}

void draw_line_clipped(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y, int32_t width,
                       int32_t height, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       bool checkerboard, const line_target& target) {
  bitmap_rgb32& bitmap = *target.bitmap;
  plot_line_clipped(min_x, max_x, min_y, max_y, width, height, x0, y0, x1, y1, checkerboard,
                    target.band_first, target.band_last, [&](int32_t x, int32_t y) {
                      // The bitmap may be smaller than the width and height given; negative
                      // coordinates were already dropped.
                      if (x < bitmap.width && y < bitmap.height) bitmap.row(y)[x] = target.colour;
                    });
}

}  // namespace render3d
