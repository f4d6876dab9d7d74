// One screen quad to spans: the sub-pixel float fill at pixel centres, the
// 16.16 fixed-point chain walk on integer corners, and clipped lines for
// degenerate quads and outlines. Spans go to the span dispatch.
//
// Every slope and step is 64-bit, and no value that is not finite or lies
// beyond the screen limit is ever converted to an integer: quads with such
// corners draw nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "video/render3d/geometry_store.h"
#include "video/render3d/raster_state.h"

namespace render3d {

// The stored colour word ready for drawing: all bits inverted when bit 31 is set.
inline uint32_t prepared_colour(uint32_t stored) {
  return (stored & 0x80000000u) ? ~stored : stored;
}

void scan_quad(draw_context& ctx, const quad& q);
// Whether the fills may convert the corners: integer corners within the
// fixed-point range, and for the float fill finite float corners within the
// screen limit. A quad that fails draws nothing.
bool integer_corners_ok(const quad& q);
// A quad whose corners lie on exactly two integer positions is a line from
// corner 0 to the corner returned; -1 for any other quad.
int line_end(const quad& q);
bool float_corners_ok(const quad& q);
void fill_quad_float(draw_context& ctx, const quad& q, uint32_t colour);
void fill_quad_fixed(draw_context& ctx, const quad& q, uint32_t colour);
// Rows y0 up to y1 (exclusive) between two edges in 16.16 fixed point; the
// x values at the end row go to the outputs.
void fill_segment_fixed(draw_context& ctx, uint32_t colour, int64_t x_a, int64_t x_b,
                        int64_t slope_a, int64_t slope_b, int64_t y0, int64_t y1, int64_t& out_a,
                        int64_t& out_b);
void fill_row_fixed(draw_context& ctx, uint32_t colour, int64_t row, int64_t x_start,
                    int64_t x_end);

// Where a line draws: the bitmap, its colour word and the rows it may write.
struct line_target {
  bitmap_rgb32* bitmap = nullptr;
  uint32_t colour = 0;
  int32_t band_first = -0x40000000;
  int32_t band_last = 0x40000000;
};
// Clips (x0, y0)-(x1, y1) to the inclusive rectangle in double precision and
// steps it with Bresenham; `checkerboard` keeps pixels with even x ^ y only.
void draw_line_clipped(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y, int32_t width,
                       int32_t height, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       bool checkerboard, const line_target& target);
// The same walk handing each pixel it would draw (inside width x height and
// the band) to `plot`.
void plot_line_clipped(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y, int32_t width,
                       int32_t height, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       bool checkerboard, int32_t band_first, int32_t band_last,
                       const std::function<void(int32_t x, int32_t y)>& plot);

}  // namespace render3d
