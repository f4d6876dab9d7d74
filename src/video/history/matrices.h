// The small matrix and quaternion arithmetic of the logic frames: 3x4 poses
// and cameras (three rotation columns, then the translation) as 4x4 affine
// matrices, and rotations as quaternions (x, y, z, w) and rotation vectors.
#pragma once

#include <array>

namespace history {

using matrix4 = std::array<std::array<double, 4>, 4>;  // [row][column]
using vector3 = std::array<float, 3>;

struct quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

matrix4 to_matrix4(const std::array<float, 12>& m);
std::array<float, 12> to_pose(const matrix4& m);
matrix4 multiply(const matrix4& a, const matrix4& b);
// The product of two affine matrices (fourth rows 0, 0, 0, 1), without the
// fourth rows' work.
matrix4 affine_multiply(const matrix4& a, const matrix4& b);
matrix4 affine_inverse(const matrix4& m);
matrix4 translation(const std::array<double, 3>& delta);

// The angle in radians between the rotations of two cameras.
double rotation_angle(const std::array<float, 12>& a, const std::array<float, 12>& b);
// The position of a camera: the translation of its inverse.
std::array<double, 3> camera_position(const std::array<float, 12>& m);

quaternion rotation_quaternion(const std::array<float, 12>& m);
quaternion multiply(const quaternion& a, const quaternion& b);
quaternion inverse(const quaternion& q);
// The rotation vector (axis times angle) of a quaternion, and back.
vector3 log_rotation(const quaternion& q);
quaternion exp_rotation(const vector3& v);
// The rotation matrix of a quaternion, [row][column].
std::array<std::array<float, 3>, 3> rotation_of(const quaternion& q);

float length(const vector3& v);
float dot(const vector3& a, const vector3& b);

}  // namespace history
