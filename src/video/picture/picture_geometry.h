// The board's picture geometry: render scale, aspect and side width, the frame
// bitmap and the one-scale layer picture, and the clock render passes time
// themselves with.
#pragma once

#include <cstdint>

#include "video/picture/bitmap.h"

namespace picture {

inline constexpr int32_t native_width = 496;
inline constexpr int32_t native_height = 384;
inline constexpr int32_t max_render_scale = 12;

// Width of each side area in one-scale columns for a picture aspect, after
// clamping the aspect to 4:3..64:9.
float clamp_aspect(float aspect);
int32_t side_width_for_aspect(float aspect);

struct picture_geometry {
  int32_t render_scale = 1;
  bool scaled_picture = false;
  bool hi_res_raster = false;
  float aspect = 4.0f / 3.0f;
  int32_t side_width = 0;
  bool wide_frame = false;
  bitmap_rgb32 frame_bitmap;
  bitmap_rgb32 layer_pass;
  bool whole_picture_dirty = false;
  bool picture_ready = false;

  int32_t one_scale_width() const { return native_width + 2 * side_width; }
  // The scale clamped to 1..12; `fixed_raster` (KX_FIXED_RASTER set) keeps the
  // high-resolution rasteriser off. Resizes the pictures.
  void set_render_scale(int32_t n, bool fixed_raster);
  // The aspect clamped and its side width; resizes the pictures.
  void set_aspect(float a);
  // Sizes both pictures to the scale and side width, all pixels 0, and marks
  // the whole picture dirty. True when the frame bitmap's size changed.
  bool alloc_frame_buffer();
  // Copies the other machine's frame bitmap when both have the same size.
  bool copy_picture_from(const picture_geometry& other);
};

// Monotonic nanoseconds.
uint64_t clock_ns();

}  // namespace picture
