// The ground under the horizon in wide pictures: the game's three ground
// planes end where a 4:3 picture's view ends, so in a wide picture their
// edges are moved out by a margin that the eye's height and the wide view
// need; and the wide backdrop object is widened to the picture's width.

#include <cmath>

#include "base/log/log.h"
#include "games/ventrabe/ventrabe.h"
#include "machine/karvex.h"

namespace game::ventrabe {
namespace {

// A ground plane drawn from the polygon ROM: its model, its height and the
// x and z of its edges.
struct ground_plane {
  uint32_t texture, polygons, size;
  float height;
  float low_x, high_x, low_z, high_z;
};

constexpr ground_plane ground_planes[] = {
    {0x46a75, 0xc6e0f, 8, -2, -5120, 12800, -3072, 23040},
    {0x46a68, 0xc6d4d, 5, -2, -12800, 5120, -2560, 20480},
    {0x46aab, 0xc7ca2, 20, 0, -8192, 10240, -8192, 10240},
};

// The eye in model space from the current view matrix (rotation columns,
// then the translation): the point the view carries to the origin. False
// when the rotation cannot be inverted.
bool eye_position(const std::array<float, 12>& m, double eye[3]) {
  // Element (row r, column c) of the rotation is m[3c + r].
  const auto at = [&](int r, int c) { return double{m[static_cast<size_t>(3 * c + r)]}; };
  const double det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                     at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                     at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
  if (!std::isfinite(det) || std::fabs(det) < 1e-6) return false;
  // eye = -inverse(rotation) x translation, the inverse from the cofactors.
  double inverse[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1)) / det;
    }
  }
  for (int r = 0; r < 3; ++r)
    eye[r] = -(inverse[r][0] * m[9] + inverse[r][1] * m[10] + inverse[r][2] * m[11]);
  return true;
}

// The ground's edges moved out for a wide picture; the plane's own edges
// when the camera or the projection gives no sound margin.
game::object_hooks stretched_ground(const karvex& board, const ground_plane& plane,
                                    double half_diagonal) {
  game::object_hooks hooks;
  const render3d::view_t& view = *board.renderer().view;
  double eye[3];
  if (!eye_position(view.matrix, eye)) {
    log_once({"ventrabe", "ground camera rotation"},
             "Ventrabe horizon: invalid ground camera rotation\n");
    return hooks;
  }
  const double p = std::fabs(view.scale_x) >= std::fabs(view.scale_y) ? view.scale_x : view.scale_y;
  const double margin = std::fabs(eye[1] - plane.height) * 8.0 *
                        board.compositor().geometry.render_scale * std::hypot(p, half_diagonal);
  const float low_x = static_cast<float>(std::fmin(plane.low_x, eye[0] - margin));
  const float high_x = static_cast<float>(std::fmax(plane.high_x, eye[0] + margin));
  const float low_z = static_cast<float>(std::fmin(plane.low_z, eye[2] - margin));
  const float high_z = static_cast<float>(std::fmax(plane.high_z, eye[2] + margin));
  // fmin and fmax pass over a NaN: the inputs are checked as well.
  if (!std::isfinite(eye[0]) || !std::isfinite(eye[1]) || !std::isfinite(eye[2]) ||
      !std::isfinite(margin) || !std::isfinite(low_x) || !std::isfinite(high_x) ||
      !std::isfinite(low_z) || !std::isfinite(high_z)) {
    log_once({"ventrabe", "ground projection"},
             "Ventrabe horizon: non-finite ground camera or projection\n");
    return hooks;
  }
  hooks.vertex_modifier = [plane, low_x, high_x, low_z, high_z](float& x, float&, float& z) {
    if (x == plane.low_x)
      x = low_x;
    else if (x == plane.high_x)
      x = high_x;
    if (z == plane.low_z)
      z = low_z;
    else if (z == plane.high_z)
      z = high_z;
  };
  return hooks;
}

}  // namespace

game::object_hooks draw_object(const karvex& board, uint32_t texture, uint32_t polygons,
                               uint32_t size, const float* data) {
  const picture::picture_geometry& geometry = board.compositor().geometry;
  if (!geometry.wide_frame || geometry.side_width == 0) return {};
  const double half_width = geometry.side_width + 248.0;
  const double half_diagonal = std::hypot(half_width, 192.0);
  const bool second_store = data != nullptr && data == reinterpret_cast<const float*>(
                                                           board.renderer().polygon_ram.data());
  if (!second_store) {
    for (const ground_plane& plane : ground_planes) {
      if (texture == plane.texture && polygons == plane.polygons && size == plane.size)
        return stretched_ground(board, plane, half_diagonal);
    }
    return {};
  }
  if (texture == 0x5b471 && polygons == 167 && size == 10) {
    game::object_hooks hooks;
    const auto widening = static_cast<float>(half_diagonal / 248.0);
    hooks.vertex_modifier = [widening](float& x, float&, float&) { x *= widening; };
    return hooks;
  }
  return {};
}

}  // namespace game::ventrabe
