// Quads written straight into a renderer's store, for the tests of the depth
// order and the CPU drawing: corners in screen pixels (and view space where
// the test needs planes), depth, colour word and flags.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "video/render3d/render_state.h"

namespace kx_test {

struct corner {
  float sx = 0, sy = 0;
  float x = 0, y = 0, z = 1;
};

struct quad_spec {
  std::array<corner, 4> corners{};
  float depth = 0;
  uint32_t colour = 0;
  uint32_t polygon_address = 0;
  uint8_t draw_last = 0;
  uint16_t object_group = 0;
};

// A corner on the screen only (view space: the same x, y at z = 1).
inline corner at(float sx, float sy) {
  return {sx, sy, sx, sy, 1};
}

// Appends a pending quad to the renderer's store.
render3d::quad& add_quad(render3d::renderer_state& renderer, const quad_spec& spec);
// The pending quads in the order array's current order.
std::vector<render3d::quad*> current_order(const render3d::renderer_state& renderer);
// Order positions of the pending quads, as store indices.
std::vector<int> order_indices(const render3d::renderer_state& renderer);

}  // namespace kx_test
