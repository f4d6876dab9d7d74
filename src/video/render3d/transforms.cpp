/*
 * Takes object points through the view's matrix, offset and vertical-axis turn, then through the
 * host's cameras, and turns the light by the matching rotations so that shading agrees with the
 * drawn picture. Two layouts meet here: view matrices hold three columns, camera matrices three
 * rows, each followed by a translation, and the two must not be swapped. The point and light
 * functions read the view's turn cosine and sine, so view_t::update_turn has to run after the
 * angle changes. Between calls only the caller's point cache keeps results.
 */
#include "video/render3d/transforms.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace render3d {

matrix34 compose_matrix(const matrix34& a, const matrix34& b) {
  // A separate result lets a caller assign the product back over either input.
  matrix34 out{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 3; ++row) {
      const float* bc = &b[column * 3];
      out[column * 3 + row] = a[row] * bc[0] + a[3 + row] * bc[1] + a[6 + row] * bc[2];
    }
  }
  // The loop put b's translation through a's rotation only; a's own translation belongs to the
  // last column alone.
  for (int row = 0; row < 3; ++row) out[9 + row] += a[9 + row];
  return out;
}

// Treats the box as a centre and a radius along each plane normal. With an identity matrix, left
// slope -0.5 and centre (-10, 0, 10), s is -10 + 5 = -5; half extents of 2 give r = 2 + 1 = 3, and
// -2 culls the box, while half extents of 3 give r = 4.5, and -0.5 keeps it.
bool cull_object_box(const view_t& v, const object_box& box) {
  const std::array<std::array<float, 3>, 5> normals{{
      {0.0f, 0.0f, 1.0f},
      {1.0f, 0.0f, -v.edge_slopes[edge_left]},
      {-1.0f, 0.0f, v.edge_slopes[edge_right]},
      {0.0f, -1.0f, v.edge_slopes[edge_top]},
      {0.0f, 1.0f, -v.edge_slopes[edge_bottom]},
  }};
  const std::array<float, 12>& m = v.matrix;
  const std::array<float, 3> centre{
      m[0] * box.centre[0] + m[3] * box.centre[1] + m[6] * box.centre[2] + m[9],
      m[1] * box.centre[0] + m[4] * box.centre[1] + m[7] * box.centre[2] + m[10],
      m[2] * box.centre[0] + m[5] * box.centre[1] + m[8] * box.centre[2] + m[11]};
  for (const auto& n : normals) {
    // Dotting the normal with the matrix columns brings it into object axes, where the half
    // extents are measured.
    const float nx = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
    const float ny = n[0] * m[3] + n[1] * m[4] + n[2] * m[5];
    const float nz = n[0] * m[6] + n[1] * m[7] + n[2] * m[8];
    const float s = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2];
    const float r = std::fabs(nx) * box.half_extent[0] + std::fabs(ny) * box.half_extent[1] +
                    std::fabs(nz) * box.half_extent[2];
    // The normals are not unit length, so the margin of 1 is in each plane's own scale. A NaN sum
    // compares false and keeps the object.
    if (s + r < -1.0f) return true;
  }
  return false;
}

namespace {

void apply_rows(const std::array<float, 12>& rows, float& x, float& y, float& z, bool translate) {
  // All three sums are taken before any write, since x, y and z are both input and output.
  const float a = rows[0] * x + rows[1] * y + rows[2] * z + (translate ? rows[9] : 0.0f);
  const float b = rows[3] * x + rows[4] * y + rows[5] * z + (translate ? rows[10] : 0.0f);
  const float c = rows[6] * x + rows[7] * y + rows[8] * z + (translate ? rows[11] : 0.0f);
  x = a;
  y = b;
  z = c;
}

// Rotates by 180 degrees as 2(d.n)n - d, which holds only for a unit n. About the default vertical
// axis (1, 2, 3) becomes (-1, 2, -3). A direction ignores the axis centre.
void half_turn(const look_back_axis_t& axis, float& x, float& y, float& z, bool as_direction) {
  const auto& c = axis.centre;
  const auto& n = axis.direction;
  const float dx = x - (as_direction ? 0.0f : c[0]);
  const float dy = y - (as_direction ? 0.0f : c[1]);
  const float dz = z - (as_direction ? 0.0f : c[2]);
  const float along = 2.0f * (dx * n[0] + dy * n[1] + dz * n[2]);
  x = (as_direction ? 0.0f : c[0]) + along * n[0] - dx;
  y = (as_direction ? 0.0f : c[1]) + along * n[1] - dy;
  z = (as_direction ? 0.0f : c[2]) + along * n[2] - dz;
}

}  // namespace

void transform_point(const camera_state& cameras, const view_t& v, point& p, bool look_back,
                     bool world) {
  const float cs = v.turn_cos;
  const float sn = v.turn_sin;
  if (world && cameras.replay_camera_active) {
    // The replay camera works on points before the offset and turn, so both are undone here and
    // put back after it. It takes precedence over the look-back turn.
    float ux = cs * p.x + sn * p.z - v.view_offset[0];
    float uy = p.y - v.view_offset[1];
    float uz = cs * p.z - sn * p.x - v.view_offset[2];
    apply_rows(cameras.replay_camera, ux, uy, uz, true);
    const float a = ux + v.view_offset[0];
    const float c = uz + v.view_offset[2];
    p.x = cs * a - sn * c;
    p.y = uy + v.view_offset[1];
    p.z = sn * a + cs * c;
  } else if (look_back) {
    half_turn(cameras.look_back_axis, p.x, p.y, p.z, false);
  }
  if (cameras.free_camera_on) apply_rows(cameras.free_camera, p.x, p.y, p.z, true);
}

void transform_point_cached(bool cacheable, point_cache& cache, const camera_state& cameras,
                            const view_t& v, point& p, bool look_back, bool world) {
  const view_transform transform(v);
  // The cache holds results from before the camera adjustments, so points with different flags can
  // share an entry. Its key is the source bits alone: it must be cleared when the matrix, offset
  // or turn changes.
  const std::array<float, 3> result =
      cacheable ? transform.apply_cached(cache, p.x, p.y, p.z) : transform.apply(p.x, p.y, p.z);
  p.x = result[0];
  p.y = result[1];
  p.z = result[2];
  if (cameras_move(cameras, look_back, world)) transform_point(cameras, v, p, look_back, world);
}

std::array<float, 3> shading_light(const camera_state& cameras, const view_t& v) {
  const std::array<float, 3>& l = v.light;
  const float cs = v.turn_cos;
  const float sn = v.turn_sin;
  float x = cs * l[0] - sn * l[2];
  float y = l[1];
  float z = sn * l[0] + cs * l[2];
  if (cameras.replay_camera_active) {
    // The same undo and redo of the turn as for points, without offsets because this is a
    // direction.
    float ux = cs * x + sn * z;
    float uy = y;
    float uz = cs * z - sn * x;
    apply_rows(cameras.replay_camera, ux, uy, uz, false);
    x = cs * ux - sn * uz;
    y = uy;
    z = sn * ux + cs * uz;
  } else if (cameras.look_back_view && !cameras.free_camera_on) {
    half_turn(cameras.look_back_axis, x, y, z, true);
  }
  if (cameras.free_camera_on) apply_rows(cameras.free_camera, x, y, z, false);
  x = -x;
  y = -y;
  z = -z;
  // light_vector leaves vectors with y > 0 at their given length, so the unit length is made here.
  const float length = std::sqrt(x * x + y * y + z * z);
  if (!std::isfinite(length) || length <= 1e-6f) return {0.0f, 0.0f, 0.0f};
  return {x / length, y / length, z / length};
}

float specular_term(const view_t& v, const std::array<float, 3>& n, const std::array<float, 3>& l,
                    float n_dot_l, const colour_entry& entry) {
  if (!v.specular_on || !(n_dot_l > 0.0f)) return 0.0f;
  const uint32_t k = entry.specular_class;
  const float s = entry.specular;
  if (k == 0 || !(s > 0.0f)) return 0.0f;
  // The z component of the light mirrored about the normal, so the highlight peaks when the
  // reflection lies along the view's z axis.
  float c = 2.0f * n_dot_l * n[2] - l[2];
  if (!(c > 0.0f)) return 0.0f;
  // Repeated squaring gives exponent 1 for class 1, 2 for 2-3, 4 for 4-6 and 8 from 7 up. With c =
  // 0.5, class 4 and s = 0.8 the factor is 0.0625 * 0.8 = 0.05.
  if (k > 1) c *= c;
  if (k > 3) c *= c;
  if (k > 6) c *= c;
  return std::min(1.0f, s * c);
}

}  // namespace render3d
