/*
 * Turns a render scale and a picture aspect into the sizes of the frame bitmap and the one-scale
 * layer picture. Setting either value updates the fields derived from it and then reallocates both
 * pictures, which loses their contents. A picture can be copied between two geometries only while
 * their bitmaps match in size.
 */
#include "video/picture/picture_geometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace picture {

float clamp_aspect(float aspect) {
  constexpr float narrowest = 1.3333334f;
  constexpr float widest = 7.111111f;
  // A NaN aspect is taken as the narrowest picture.
  if (!(aspect >= narrowest)) return narrowest;
  return std::min(aspect, widest);
}

int32_t side_width_for_aspect(float aspect) {
  const float a = clamp_aspect(aspect);
  // Single precision, in this order: the side width must come out the same on
  // every machine of a linked session.
  const float wide = a * 384.0f;
  // The two factors come to 496 / 512. For 16:9 the native width is about 661.33, so each side
  // gets 82.67, rounded to 83; 4:3 gives 0.
  const float scaled = wide * 496.0f;
  const float native = scaled * 0.001953125f;
  const float side = (native - 496.0f) * 0.5f;
  return std::max<int32_t>(static_cast<int32_t>(std::lroundf(side)), 0);
}

void picture_geometry::set_render_scale(int32_t n, bool fixed_raster) {
  render_scale = std::clamp(n, 1, max_render_scale);
  scaled_picture = render_scale > 1;
  hi_res_raster = render_scale >= 2 && !fixed_raster;
  alloc_frame_buffer();
}

void picture_geometry::set_aspect(float a) {
  aspect = clamp_aspect(a);
  side_width = side_width_for_aspect(aspect);
  alloc_frame_buffer();
}

bool picture_geometry::alloc_frame_buffer() {
  // At scale 2 with side width 83 this is 2 * 2 * (83 + 248) = 1324 pixels.
  const int32_t width = 2 * render_scale * (side_width + native_width / 2);
  const int32_t height = render_scale * native_height;
  const bool changed = frame_bitmap.width != width || frame_bitmap.height != height;
  frame_bitmap.resize(width, height);
  whole_picture_dirty = true;
  layer_pass.resize(one_scale_width(), native_height);
  return changed;
}

bool picture_geometry::copy_picture_from(const picture_geometry& other) {
  // The copy below writes as many pixels as the source holds, so unequal sizes must stop here.
  if (frame_bitmap.width != other.frame_bitmap.width ||
      frame_bitmap.height != other.frame_bitmap.height) {
    return false;
  }
  std::copy(other.frame_bitmap.pixels.begin(), other.frame_bitmap.pixels.end(),
            frame_bitmap.pixels.begin());
  picture_ready = true;
  return true;
}

uint64_t clock_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace picture
