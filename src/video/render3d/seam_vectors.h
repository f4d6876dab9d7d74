// The small vector sums of seam closing, shared by the edge work
// (seam_closing.cpp) and the partner search (seam_index.cpp).
#pragma once

#include <array>
#include <cmath>

namespace render3d::seam_vectors {

using vec3 = std::array<float, 3>;

inline vec3 add(const vec3& a, const vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline vec3 sub(const vec3& a, const vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline vec3 mul(const vec3& a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
inline float dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length(const vec3& a) {
  return std::sqrt(dot(a, a));
}
inline bool finite(const vec3& a) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

}  // namespace render3d::seam_vectors
