/*
 * Converts twelve-float poses to 4x4 matrices of doubles and back, and does the products, inverses
 * and rotation conversions on matrices and quaternions. A pose is stored column by column, entry
 * column * 3 + row, with the translation at 9 to 11, while a matrix is indexed [row][column] and
 * acts on column vectors. A camera position goes from pose to matrix to inverse; a rotation can go
 * from pose to quaternion to rotation vector and back. No state is shared, so calls may come in
 * any order.
 */
#include "video/history/matrices.h"

#include <algorithm>
#include <cmath>

namespace history {

matrix4 to_matrix4(const std::array<float, 12>& m) {
  matrix4 out{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) out[row][column] = m[column * 3 + row];
    out[row][3] = m[9 + row];
  }
  out[3][3] = 1.0;
  return out;
}

std::array<float, 12> to_pose(const matrix4& m) {
  std::array<float, 12> out{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Narrows to float; the fourth row is dropped, so only an affine matrix survives the round
      // trip.
      out[column * 3 + row] = static_cast<float>(m[row][column]);
    }
    out[9 + row] = static_cast<float>(m[row][3]);
  }
  return out;
}

matrix4 multiply(const matrix4& a, const matrix4& b) {
  matrix4 out{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[row][k] * b[k][column];
      out[row][column] = sum;
    }
  }
  return out;
}

matrix4 affine_multiply(const matrix4& a, const matrix4& b) {
  matrix4 out{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      out[row][column] =
          a[row][0] * b[0][column] + a[row][1] * b[1][column] + a[row][2] * b[2][column];
    }
    // The fourth row of b is taken as 0, 0, 0, 1, so the translation of a adds to the last column
    // alone.
    out[row][3] += a[row][3];
  }
  out[3][3] = 1.0;
  return out;
}

matrix4 affine_inverse(const matrix4& m) {
  // The rotation part of a camera is not assumed orthonormal: a general 3x3
  // inverse, zero for a singular one.
  const double a = m[0][0], b = m[0][1], c = m[0][2];
  const double d = m[1][0], e = m[1][1], f = m[1][2];
  const double g = m[2][0], h = m[2][1], i = m[2][2];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  matrix4 out{};
  out[3][3] = 1.0;
  // A singular matrix comes back with zero rotation and translation, so camera_position then
  // reports the origin.
  if (det == 0.0 || !std::isfinite(det)) return out;
  const double s = 1.0 / det;
  out[0] = {(e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s, 0.0};
  out[1] = {(f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s, 0.0};
  out[2] = {(d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s, 0.0};
  for (int row = 0; row < 3; ++row) {
    // The inverse translation is minus the inverted rotation times the old translation, so the
    // rows above must be done first. With no rotation, (1, 2, 3) becomes (-1, -2, -3).
    out[row][3] = -(out[row][0] * m[0][3] + out[row][1] * m[1][3] + out[row][2] * m[2][3]);
  }
  return out;
}

matrix4 translation(const std::array<double, 3>& delta) {
  matrix4 out{};
  for (int k = 0; k < 4; ++k) out[k][k] = 1.0;
  for (int row = 0; row < 3; ++row) out[row][3] = delta[row];
  return out;
}

double rotation_angle(const std::array<float, 12>& a, const std::array<float, 12>& b) {
  // trace(A^T B): the sum of the products of matching entries.
  double trace = 0.0;
  for (int k = 0; k < 9; ++k) trace += double{a[k]} * b[k];
  // Rounding can push the cosine just past 1 for equal rotations, where acos would give NaN; the
  // clamp makes that angle 0.
  const double c = std::clamp((trace - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c);
}

std::array<double, 3> camera_position(const std::array<float, 12>& m) {
  const matrix4 inverse = affine_inverse(to_matrix4(m));
  return {inverse[0][3], inverse[1][3], inverse[2][3]};
}

// Each branch takes the root for a component that is large in that case, which keeps the divisor s
// away from zero. The identity has trace 3, so s is 4 and w is 1. A half turn about x has trace -1
// and takes the second branch, with s 4, x 1 and w 0.
quaternion rotation_quaternion(const std::array<float, 12>& m) {
  const auto r = [&](int row, int column) { return double{m[column * 3 + row]}; };
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  double x, y, z, w;
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    w = 0.25 * s;
    x = (r(2, 1) - r(1, 2)) / s;
    y = (r(0, 2) - r(2, 0)) / s;
    z = (r(1, 0) - r(0, 1)) / s;
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0;
    w = (r(2, 1) - r(1, 2)) / s;
    x = 0.25 * s;
    y = (r(0, 1) + r(1, 0)) / s;
    z = (r(0, 2) + r(2, 0)) / s;
  } else if (r(1, 1) > r(2, 2)) {
    const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0;
    w = (r(0, 2) - r(2, 0)) / s;
    x = (r(0, 1) + r(1, 0)) / s;
    y = 0.25 * s;
    z = (r(1, 2) + r(2, 1)) / s;
  } else {
    const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0;
    w = (r(1, 0) - r(0, 1)) / s;
    x = (r(0, 2) + r(2, 0)) / s;
    y = (r(1, 2) + r(2, 1)) / s;
    z = 0.25 * s;
  }
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
          static_cast<float>(w)};
}

// As with matrices, the product turns by b first and then by a.
quaternion multiply(const quaternion& a, const quaternion& b) {
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

quaternion inverse(const quaternion& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // A zero or NaN norm gives the all-zero quaternion, not the identity.
  if (!(n > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

vector3 log_rotation(const quaternion& q) {
  quaternion p = q;
  // q and -q are the same rotation; taking the one with w not negative keeps the angle at or below
  // half a turn.
  if (p.w < 0.0f) p = {-p.x, -p.y, -p.z, -p.w};
  const float s = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  // Near zero the sine equals its angle, so twice the vector part is the result and the division
  // by s is avoided. NaN also ends here.
  if (!(s >= 1e-7f)) return {2.0f * p.x, 2.0f * p.y, 2.0f * p.z};
  const float k = 2.0f * std::atan2(s, p.w) / s;
  return {p.x * k, p.y * k, p.z * k};
}

quaternion exp_rotation(const vector3& v) {
  const float l = length(v);
  // The matching small-angle case, which avoids dividing by a length near zero.
  if (!(l >= 1e-7f)) return {v[0] / 2.0f, v[1] / 2.0f, v[2] / 2.0f, 1.0f};
  const float s = std::sin(l / 2.0f) / l;
  return {v[0] * s, v[1] * s, v[2] * s, std::cos(l / 2.0f)};
}

// Expects a unit quaternion, as nothing is normalised here. The all-zero quaternion that inverse
// can return gives the identity matrix.
std::array<std::array<float, 3>, 3> rotation_of(const quaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

float length(const vector3& v) {
  return std::sqrt(dot(v, v));
}

float dot(const vector3& a, const vector3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace history
