// The walk between two logic frames: the slots of the drawn frame in place of
// the list's own records, the slot objects once a walk, the look-back axis of
// the turn object; and the decoder's pieces of it: the near-plane crossing
// between the two frames and the redraw probe.
#include <algorithm>
#include <climits>
#include <cmath>

#include "video/render3d/render_state.h"
#include "video/render3d/rounding.h"

namespace render3d {

namespace {

using vec3 = std::array<float, 3>;

vec3 minus(const vec3& a, const vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float length(const vec3& a) {
  return std::sqrt(dot(a, a));
}

}  // namespace

// Bits 0 to 23 are mixed as three separate 8-bit channels, and the top byte of the result is zero.
// Weight 0 gives c1's channels and 1 gives c2's; 0x10 and 0x20 at 0.25 give 16 + 16 * 0.25 = 20,
// or 0x14.
uint32_t mix_colours(uint32_t c1, uint32_t c2, float w) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto a = static_cast<float>((c1 >> shift) & 0xff);
    const auto b = static_cast<float>((c2 >> shift) & 0xff);
    const long mixed = round_half_away(a + (b - a) * w);
    // A weight outside 0 to 1 can overshoot a channel, as 200 to 250 at 1.5 gives 275; without the
    // clamp the excess bits would spill into the next channel.
    out |= static_cast<uint32_t>(std::clamp<long>(mixed, 0, 255)) << shift;
  }
  return out;
}

std::array<float, 3> apply_matrix(const matrix34& m, const std::array<float, 3>& p) {
  return {m[0] * p[0] + m[3] * p[1] + m[6] * p[2] + m[9],
          m[1] * p[0] + m[4] * p[1] + m[7] * p[2] + m[10],
          m[2] * p[0] + m[5] * p[1] + m[8] * p[2] + m[11]};
}

// Returns false and leaves `out` untouched when the determinant is not finite or is nearly zero.
// `out` must not be `m` itself, because the translation is still read from `m` after writing has
// begun.
bool invert_matrix(const matrix34& m, matrix34& out) {
  // The rotation is stored by columns: a point's image is R p + t with
  // R[i][j] = m[3 j + i].
  const auto r = [&m](int i, int j) { return static_cast<double>(m[3 * j + i]); };
  const double det = r(0, 0) * (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) -
                     r(0, 1) * (r(1, 0) * r(2, 2) - r(1, 2) * r(2, 0)) +
                     r(0, 2) * (r(1, 0) * r(2, 1) - r(1, 1) * r(2, 0));
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  std::array<std::array<double, 3>, 3> inv{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The cofactor of element (j, i) over the determinant.
      const int a0 = (j + 1) % 3, a1 = (j + 2) % 3, b0 = (i + 1) % 3, b1 = (i + 2) % 3;
      // Taking the indices cyclically builds the cofactor's sign into the order of the products,
      // so no separate sign factor is needed.
      inv[i][j] = (r(a0, b0) * r(a1, b1) - r(a0, b1) * r(a1, b0)) / det;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[3 * j + i] = static_cast<float>(inv[i][j]);
  }
  // Solving q = R p + t for p gives R^-1 q - R^-1 t, so the new translation is the old one turned
  // by the inverse and negated.
  for (int i = 0; i < 3; ++i) {
    double t = 0.0;
    for (int k = 0; k < 3; ++k) t -= inv[i][k] * m[9 + k];
    out[9 + i] = static_cast<float>(t);
  }
  return true;
}

void renderer_state::smoothed_matrix_load(const matrix34& list_matrix, uint32_t& object_number,
                                          float depth_cell, bool world, bool look_back,
                                          int overlay_pass) {
  view_t& v = *view;
  // The counter stops at its limit; a walk's 0x10000 commands stay far below.
  if (smooth.walk_slot == INT32_MAX || smooth.walk_slot < 0) {
    // A negative counter stays at -1 on every later call, so the rest of the walk gets object
    // number 0.
    smooth.walk_slot = -1;
    object_number = 0;
    return;
  }
  smooth.walk_slot += 1;
  const int32_t n = smooth.walk_slot;
  if (static_cast<size_t>(n) >= smooth.slots.size()) {
    object_number = 0;
    colour_cache.clear();
    return;
  }
  const smoothed_slot& slot = smooth.slots[n];
  object_number = slot.object_number;
  // An overlay pass still advances the counter, which keeps its object numbers in step with the
  // slots, but it draws nothing here and keeps the colour cache.
  if (overlay_pass != 0) return;
  colour_cache.clear();

  // The first slot that carries objects triggers the drawing for all slots, not just its own; the
  // flag keeps later loads from drawing them again.
  if (!smooth.slot_objects_drawn && slot.carries_objects) {
    smooth.slot_objects_drawn = true;
    const std::array<float, 3> saved_light = v.light;
    for (size_t s = 0; s < smooth.slots.size(); ++s) {
      const smoothed_slot& drawn = smooth.slots[s];
      if (!drawn.draws) continue;
      // The matrix lookup below goes by walk_slot, so it follows the slot being drawn until the
      // loop is over.
      smooth.walk_slot = static_cast<int32_t>(s);
      // A slot without its own light is drawn under the last one set.
      if (drawn.has_light) v.light = drawn.light;
      for (const game::extra_model& record : drawn.slot_objects) {
        matrix34 m{};
        const bool blended =
            smooth.lookups != nullptr &&
            smooth.lookups->smoothed_matrix(smooth.walk_slot, record.polygon, m, smooth.blend);
        v.matrix = blended ? m : drawn.matrix;
        float cell = depth_cell;
        quad* const from = store.quad_cursor;
        decode_object(record.texture, record.polygon, record.size, cell, drawn.object_number,
                      nullptr, cameras.look_back_view && !drawn.hud && !cameras.free_camera_on,
                      !drawn.hud);
        for (quad* q = from; q < store.quad_cursor; ++q) q->polygon_address = record.polygon;
        // The blend belongs to this record alone; left set, its pair of matrices would still be
        // there for measure_near_cross to read afterwards.
        smooth.blend = {};
      }
    }
    // The extra records and the commands that follow need the slot, light and matrix of the list's
    // own position again.
    smooth.walk_slot = n;
    v.light = saved_light;
    v.matrix = list_matrix;
  }
  draw_extra_records(slot.extra_records, list_matrix, depth_cell, object_number, world, look_back,
                     true);
}

// Only the first slot with a turn object counts; with none, the axis keeps its earlier value. The
// axis runs through the matrix's translation along its second column, the image of the y axis.
void renderer_state::read_smoothed_look_back_axis() {
  for (size_t s = 0; s < smooth.slots.size(); ++s) {
    const smoothed_slot& slot = smooth.slots[s];
    if (!slot.turn_object) continue;
    matrix34 m = slot.matrix;
    if (smooth.lookups != nullptr) {
      matrix34 blended{};
      blend_matrices unused;
      if (smooth.lookups->smoothed_matrix(static_cast<int32_t>(s), 0, blended, unused)) {
        m = blended;
      }
    }
    look_back_axis_t& axis = cameras.look_back_axis;
    axis.centre = {m[9], m[10], m[11]};
    const vec3 d{m[3], m[4], m[5]};
    const float l = length(d);
    // A zero, infinite or NaN length can't be normalised, so the axis falls back to straight along
    // y.
    if (l > 0.0f && std::isfinite(l)) {
      axis.direction = {d[0] / l, d[1] / l, d[2] / l};
    } else {
      axis.direction = {0.0f, 1.0f, 0.0f};
    }
    return;
  }
}

bool renderer_state::probe_crosses(const std::array<const point*, 4>& corners, const vec3& eye) {
  std::array<vec3, 4> c;
  for (size_t k = 0; k < 4; ++k) c[k] = {corners[k]->x, corners[k]->y, corners[k]->z};
  // Summing the cross products of neighbouring corners gives a normal that weighs all four, so a
  // slightly bent quad or one with two equal corners still has a usable plane.
  vec3 n{};
  for (size_t k = 0; k < 4; ++k) {
    const vec3 e = cross(c[k], c[(k + 1) % 4]);
    n = {n[0] + e[0], n[1] + e[1], n[2] + e[2]};
  }
  const float side_eye = dot(n, minus(eye, c[0]));
  const float side_origin = -dot(n, c[0]);
  // The eye and the origin must lie strictly on opposite sides. The negated test also turns away
  // NaN and a quad without area, whose normal is zero. Sides of 3 and -1 put the crossing at t = 3
  // / 4 of the way from the eye.
  if (!(side_eye * side_origin < 0.0f)) return false;
  // Where the segment from `eye` to the origin meets the plane.
  const float t = side_eye / (side_eye - side_origin);
  const vec3 x{eye[0] - eye[0] * t, eye[1] - eye[1] * t, eye[2] - eye[2] * t};
  for (size_t k = 0; k < 4; ++k) {
    const vec3 edge = minus(c[(k + 1) % 4], c[k]);
    // The normal follows the corners' own order, so either winding works; a point on an edge
    // counts as inside. The test holds for convex quads.
    if (dot(cross(edge, minus(x, c[k])), n) < 0.0f) return false;
  }
  return true;
}

void renderer_state::measure_near_cross(point& p, float x, float y, float z) const {
  const view_t& v = *view;
  const vec3 source{x, y, z};
  vec3 a = apply_matrix(smooth.blend.first, source);
  vec3 b = apply_matrix(smooth.blend.second, source);
  for (size_t k = 0; k < 3; ++k) {
    a[k] += v.view_offset[k];
    b[k] += v.view_offset[k];
  }
  const float za = v.turn_sin * a[0] + v.turn_cos * a[2];
  const float zb = v.turn_sin * b[0] + v.turn_cos * b[2];
  // Depth 0 counts as not in front. If both ends are on the same side, the point's fields stay as
  // they were; past this test za - zb can't be zero.
  if ((za > 0.0f) == (zb > 0.0f)) return;
  const vec3 step = minus(b, a);
  const float moved = length(step);
  const float t = za / (za - zb);
  const vec3 crossing{a[0] + step[0] * t, a[1] + step[1] * t, a[2] + step[2] * t};
  p.cross_distance = moved;
  // The point is marked when its crossing lies nearer the origin than sixteen times its move: with
  // a move of 2, anything closer than 32.
  p.near_cross = 16.0f * moved > length(crossing) ? 1 : 0;
}

}  // namespace render3d
