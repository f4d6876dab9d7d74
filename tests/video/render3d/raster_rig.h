// A renderer that draws its flushes on the CPU into a picture of the given
// render scale, for the rasteriser's tests.
#pragma once

#include <algorithm>
#include <vector>

#include "quad_fixture.h"
#include "support/render_rig.h"

namespace kx_test {

struct raster_rig {
  render_rig rig;
  bitmap_rgb32& bitmap = rig.picture.frame_bitmap;

  explicit raster_rig(int scale) {
    rig.renderer.quad_sink = nullptr;
    use_scale(scale);
  }
  // Another render scale: the picture empty, the view over all of it.
  void use_scale(int scale) {
    rig.picture.set_render_scale(scale, false);
    clear();
    render3d::view_t& v = *rig.renderer.view;
    v.clip_min_x = 0;
    v.clip_max_x = bitmap.width - 1;
    v.clip_min_y = 0;
    v.clip_max_y = bitmap.height - 1;
  }
  void clear() { std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), picture::pixel_empty); }
  // One flush of these quads, clipped to `clip` (the whole picture when absent).
  void flush(const std::vector<quad_spec>& quads, const rectangle* clip = nullptr) {
    for (const quad_spec& q : quads) add_quad(rig.renderer, q);
    if (rig.renderer.store.pending_quads() > 0) rig.renderer.order_quads();
    rig.renderer.flush_quads(bitmap, clip ? *clip : bitmap.whole());
    rig.renderer.store.end_segment(rig.renderer.gpu_frame_open);
  }
};

// An axis-aligned quad, corners listed clockwise on the screen.
inline quad_spec box_quad(float x0, float y0, float x1, float y1, uint32_t colour,
                          uint32_t polygon = 0, float depth = 0) {
  quad_spec q;
  q.corners = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
  q.colour = colour;
  q.polygon_address = polygon;
  q.depth = depth;
  return q;
}

}  // namespace kx_test
