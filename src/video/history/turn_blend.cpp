// The turning part of a blend. The entry-by-entry blend of two poses shrinks
// a basis that turns (halfway through a quarter turn its vectors are 0.7 long);
// the turn blend splits each basis into a rotation and a stretch and turns the
// rotation along the shorter arc, and the screw blend moves a rigid pose along
// the screw motion that carries it onto the other.
#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "video/history/frame_history.h"
#include "video/history/unit_quaternion.h"

namespace history {

namespace {

// A basis (three basis vectors of three floats) as a matrix whose columns are
// the basis vectors.
glm::mat3 basis_of(const float* p) {
  glm::mat3 m;
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) m[column][row] = p[column * 3 + row];
  }
  return m;
}

void store_basis(const glm::mat3& m, float* p) {
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) p[column * 3 + row] = m[column][row];
  }
}

basis_floats to_array(const glm::mat3& m) {
  basis_floats out{};
  store_basis(m, out.data());
  return out;
}

// A basis is usable for a turn when it is far from flat: its determinant is
// more than half the product of its vector lengths.
bool usable_basis(const glm::mat3& m) {
  const float product = glm::length(m[0]) * glm::length(m[1]) * glm::length(m[2]);
  return product > 0.0f && std::abs(glm::determinant(m)) > 0.5f * product;
}

// The length of a vector without overflow: scaled by its largest component.
double safe_length(double x, double y, double z) {
  const double largest = std::max({std::abs(x), std::abs(y), std::abs(z)});
  if (!(largest > 0.0)) return 0.0;
  if (!std::isfinite(largest)) return largest;
  const double a = x / largest, b = y / largest, c = z / largest;
  return std::sqrt(a * a + b * b + c * c) * largest;
}

}  // namespace

bool basis_turned(const float* a, const float* b) {
  for (int i = 0; i < 3; ++i) {
    const float* u = a + 3 * i;
    const float* v = b + 3 * i;
    const float uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const float vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(uu > 0.0f) || !(vv > 0.0f)) continue;
    const float uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    if (std::sqrt(uu * vv) * 0.906f > uv) return true;
  }
  return false;
}

basis_floats orthonormalise(const basis_floats& input) {
  glm::mat3 m = basis_of(input.data());
  for (int step = 0; step < 20; ++step) {
    const float det = glm::determinant(m);
    if (!(std::abs(det) >= 1e-12f)) break;
    // M^-T: the cofactor matrix, column by column the cross products of the
    // other two columns, over the determinant.
    const glm::mat3 inverse_transpose(glm::cross(m[1], m[2]) / det, glm::cross(m[2], m[0]) / det,
                                      glm::cross(m[0], m[1]) / det);
    const glm::mat3 next = (m + inverse_transpose) * 0.5f;
    // Further steps would move the matrix by rounding alone.
    float change = 0.0f, size = 0.0f;
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row) {
        change = std::max(change, std::abs(next[column][row] - m[column][row]));
        size = std::max(size, std::abs(next[column][row]));
      }
    }
    m = next;
    if (change <= 1e-7f * size) break;
  }
  return to_array(m);
}

float pose_scale(const pose_matrix& a, const pose_matrix& b) {
  const double la = safe_length(a[9], a[10], a[11]);
  const double lb = safe_length(b[9], b[10], b[11]);
  return static_cast<float>(std::max({1.0, la, lb}));
}

void turn_blend(const pose_matrix& s, const pose_matrix& t, double x, pose_matrix& out) {
  const glm::mat3 ms = basis_of(s.data());
  const glm::mat3 mt = basis_of(t.data());
  if (!usable_basis(ms) || !usable_basis(mt)) return;
  glm::mat3 rs = basis_of(orthonormalise(to_array(ms)).data());
  glm::mat3 rt = basis_of(orthonormalise(to_array(mt)).data());
  const float ds = glm::determinant(rs);
  const float dt = glm::determinant(rt);
  if (!(ds * dt > 0.0f)) {
    // Of opposite handedness there is no turn between them: switch halfway.
    std::copy_n(x < 0.5 ? s.begin() : t.begin(), 9, out.begin());
    return;
  }
  if (ds < 0.0f) {
    rs[2] = -rs[2];
    rt[2] = -rt[2];
  }
  const glm::mat3 ks = glm::transpose(rs) * ms;
  const glm::mat3 kt = glm::transpose(rt) * mt;
  const glm::quat qs = unit_or_identity(glm::quat_cast(rs));
  glm::quat qt = unit_or_identity(glm::quat_cast(rt));
  float c = glm::dot(qs, qt);
  if (c < 0.0f) {
    qt = -qt;
    c = -c;
  }
  const auto xf = static_cast<float>(x);
  glm::quat q;
  if (c > 0.99999988f) {
    q = qs * (1.0f - xf) + qt * xf;
  } else {
    const float angle = std::acos(c);
    q = (qs * std::sin((1.0f - xf) * angle) + qt * std::sin(xf * angle)) / std::sin(angle);
  }
  const glm::mat3 k = ks + (kt - ks) * xf;
  store_basis(glm::mat3_cast(q) * k, out.data());
}

bool screw_blend(const pose_matrix& s, const pose_matrix& t, double x, pose_matrix& out) {
  const glm::mat3 ms = basis_of(s.data());
  const glm::mat3 mt = basis_of(t.data());
  const glm::mat3 rs = basis_of(orthonormalise(to_array(ms)).data());
  const glm::mat3 rt = basis_of(orthonormalise(to_array(mt)).data());
  const float ds = glm::determinant(rs);
  const float dt = glm::determinant(rt);
  if (!(std::abs(std::abs(ds) - 1.0f) <= 0.01f) || !(std::abs(std::abs(dt) - 1.0f) <= 0.01f) ||
      !(ds * dt > 0.0f)) {
    return false;
  }
  const glm::mat3 ks = glm::transpose(rs) * ms;
  const glm::mat3 kt = glm::transpose(rt) * mt;
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      const float a = ks[column][row];
      if (!(std::abs(kt[column][row] - a) <= 0.01f * (std::abs(a) + 1.0f))) return false;
    }
  }
  const glm::dmat3 r = glm::dmat3(rt) * glm::transpose(glm::dmat3(rs));
  const glm::dvec3 ps(s[9], s[10], s[11]);
  const glm::dvec3 pt(t[9], t[10], t[11]);
  const glm::dvec3 translation = pt - r * ps;
  glm::dquat q = glm::quat_cast(r);
  const double ql = glm::length(q);
  glm::dvec3 position;
  glm::dmat3 basis;
  const auto h = [&] {
    if (!(ql > 0.0)) return 0.0;
    q = q / ql;
    if (q.w < 0.0) q = -q;
    return std::acos(std::min(q.w, 1.0));
  }();
  if (!(ql > 0.0) || h < 1e-5) {
    basis = glm::dmat3(ms);
    position = ps + translation * x;
  } else {
    const glm::dvec3 axis = glm::normalize(glm::dvec3(q.x, q.y, q.z));
    const glm::dvec3 along = glm::dot(translation, axis) * axis;
    const glm::dvec3 across = translation - along;
    const glm::dvec3 centre = 0.5 * (across + glm::cross(axis, across) / std::tan(h));
    const glm::dquat turn(std::cos(h * x), axis * std::sin(h * x));
    const glm::dmat3 rx = glm::mat3_cast(turn);
    position = rx * (ps - centre) + centre + along * x;
    basis = rx * glm::dmat3(ms);
  }
  store_basis(glm::mat3(basis), out.data());
  for (int k = 0; k < 3; ++k) out[9 + k] = static_cast<float>(position[k]);
  return true;
}

}  // namespace history
