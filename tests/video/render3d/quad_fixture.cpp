/*
 * Writes quads straight into the store's next free slots, then reads the order array back as
 * pointers or indices, so tests can compare orders.
 */
#include "quad_fixture.h"

#include <cmath>

namespace kx_test {

render3d::quad& add_quad(render3d::renderer_state& renderer, const quad_spec& spec) {
  render3d::geometry_store& store = renderer.store;
  render3d::point* p = store.take_points(4);
  for (int k = 0; k < 4; ++k) {
    const corner& c = spec.corners[k];
    p[k] = {};
    p[k].x = c.x;
    p[k].y = c.y;
    p[k].z = c.z;
    p[k].sx = c.sx;
    p[k].sy = c.sy;
    // Corners the tests make unusable on purpose keep integer positions of 0.
    if (std::fabs(c.sx) < 2e9f && std::fabs(c.sy) < 2e9f) {
      // The cast drops the fraction (10.7 gives 10, -10.7 gives -10) and is undefined beyond
      // int32_t's range; NaN fails the check above too.
      p[k].sx_int = static_cast<int32_t>(c.sx);
      p[k].sy_int = static_cast<int32_t>(c.sy);
    }
  }
  render3d::quad& q = *store.quad_cursor++;
  // Resets whatever the slot held, including fields a spec does not carry.
  q = {};
  q.p0 = p;
  q.p1 = p + 1;
  q.p2 = p + 2;
  q.p3 = p + 3;
  q.depth = spec.depth;
  q.colour = spec.colour;
  q.polygon_address = spec.polygon_address;
  q.draw_last = spec.draw_last;
  q.object_group = spec.object_group;
  return q;
}

std::vector<render3d::quad*> current_order(const render3d::renderer_state& renderer) {
  const size_t n = renderer.store.pending_quads();
  return {renderer.store.order.data(), renderer.store.order.data() + n};
}

std::vector<int> order_indices(const render3d::renderer_state& renderer) {
  std::vector<int> out;
  for (const render3d::quad* q : current_order(renderer)) {
    // Counts from the segment's start: its third quad gives 2, wherever the order puts it.
    out.push_back(static_cast<int>(q - renderer.store.quad_segment));
  }
  return out;
}

}  // namespace kx_test
