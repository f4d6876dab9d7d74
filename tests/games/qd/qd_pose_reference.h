// Poses the racing hooks should give, built with GLM from the rotations
// themselves: a record's three angles turn about y, then x, then z (each
// counter-clockwise), and the pose's rows are the rows of that matrix.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "video/render3d/object_records.h"

namespace qd_test {

inline float radians(int32_t angle) {
  return static_cast<float>(angle * (2.0 * std::numbers::pi / 65536.0));
}

struct reference_pose {
  glm::mat3 rotation{1.0f};  // column-major: rotation[k][row] is row `row`, element k
  glm::vec3 translation{0.0f};

  glm::vec3 row(int n) const { return {rotation[0][n], rotation[1][n], rotation[2][n]}; }
  void set_row(int n, glm::vec3 v) {
    for (int k = 0; k < 3; ++k) rotation[k][n] = v[k];
  }
};

// The pose of a record with angles (first, second, third): Rz(third) Rx(second) Ry(first).
inline reference_pose angles_pose(int32_t first, int32_t second, int32_t third) {
  const glm::mat4 identity(1.0f);
  const glm::mat4 m = glm::rotate(identity, radians(third), glm::vec3(0, 0, 1)) *
                      glm::rotate(identity, radians(second), glm::vec3(1, 0, 0)) *
                      glm::rotate(identity, radians(first), glm::vec3(0, 1, 0));
  reference_pose p;
  p.rotation = glm::mat3(m);
  return p;
}

inline void expect_pose(const game::extra_model& got, const reference_pose& want, const char* what,
                        float tolerance = 2e-5f) {
  EXPECT_EQ(got.has_matrix, 1) << what;
  for (int row = 0; row < 3; ++row) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got.matrix[3 * row + k], want.rotation[k][row], tolerance)
          << what << " row " << row << " element " << k;
    }
  }
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(got.matrix[9 + k], want.translation[k], 1e-4f) << what << " translation " << k;
}

}  // namespace qd_test
