// The CPU drawing of the 3D: what a board keeps between flushes (owner stamps
// of the shadow-depth pass, marker and dirty rows, statistics) and the
// drawing context each thread carries through one quad's spans and lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "video/picture/bitmap.h"
#include "video/raytrace/quad_tracer.h"
#include "video/render3d/geometry_store.h"
#include "video/render3d/gpu3d.h"

namespace render3d {

// An inclusive row range; empty when last < first.
struct row_range {
  int32_t first = 0x40000000;
  int32_t last = -1;
  void widen(int32_t row) {
    if (row < first) first = row;
    if (row > last) last = row;
  }
  void take(const row_range& other) {
    if (other.first < first) first = other.first;
    if (other.last > last) last = other.last;
  }
};

inline constexpr int32_t owner_stamp_limit = 0x7ffffffd;

struct raster_state {
  // Shadow-depth pass: per-pixel stamps, row-major, `owner_width` per row.
  std::vector<int32_t> owner_buffer;
  int32_t owner_stamp_base = 0;
  int32_t owner_width = 0;
  int32_t owner_last_count = 0;
  std::vector<uint8_t> shadow_receivers;  // per order position: 1 receives shadows
  int32_t shadow_pass = 0;

  row_range marker_rows;  // rows holding marker or blended pixels
  row_range dirty_rows;   // rows the 3D touched this frame

  // The overlay pass into the picture parts: the union of the flushed
  // rectangles, and whether a translucent quad refused the frame.
  bool parts_3d_pass = false;
  rectangle parts_3d_rect{0, -1, 0, -1};
  bool parts_refused = false;

  // Scratch of the row jobs: the rows each quad may reach.
  std::vector<std::pair<float, float>> quad_rows;

  int32_t quads_drawn = 0;
  double raster_ms = 0.0;

  // KX_PICK's pixel and frame, parsed while x is negative.
  int32_t pick_x = -1;
  int32_t pick_y = -1;
  int32_t pick_frame = -1;
};

using polygon_override_hook = std::function<std::optional<uint32_t>(uint32_t, uint32_t)>;

// One thread's drawing of one quad: target, clip rectangles, row band and the
// values the span writers decide by.
struct draw_context {
  bitmap_rgb32* bitmap = nullptr;
  raster_state* shared = nullptr;
  rectangle clip{0, -1, 0, -1};       // fills: the view (a row job's rows)
  rectangle line_clip{0, -1, 0, -1};  // lines: the whole view
  int32_t band_first = -0x40000000;   // rows lines may write
  int32_t band_last = 0x40000000;
  bool scaled_picture = false;
  bool hi_res_raster = false;
  const polygon_override_hook* polygon_override = nullptr;  // null or empty: none
  int32_t quad_position = 0;
  bool shadow = false;
  row_range marker_rows;
  // Set while a ray-traced quad is drawn: opaque spans take its shading.
  const raytrace::quad_tracer* tracer = nullptr;
  // Set while a GPU batch takes the fill's runs: the span writers append
  // them for polygon `capture_polygon` instead of drawing.
  std::vector<gpu_span>* span_capture = nullptr;
  uint32_t capture_polygon = 0;
};

// The span writers (both columns inclusive) and the dispatch the fills call.
void write_span(draw_context& ctx, int32_t first, int32_t last, int32_t row, uint32_t colour);
void write_translucent_span(draw_context& ctx, int32_t first, int32_t last, int32_t row,
                            uint32_t colour);
void write_shadow_span(draw_context& ctx, int32_t first, int32_t last, int32_t row,
                       uint32_t colour);
void dispatch_span(draw_context& ctx, bool float_fill, int32_t row, int32_t first, int32_t last,
                   uint32_t colour);

// h(v): half of each component.
inline uint32_t half_colour(uint32_t v) {
  return (v >> 1) & 0x7f7f7f;
}

}  // namespace render3d
