// The turn and screw blends judged by geometry: rotations about known axes,
// stretches, mirror images and points on the screw's circle.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "video/history/frame_history.h"

namespace {

using history::pose_matrix;

// A pose turned by `angle` about the z axis, its basis stretched by `stretch`,
// at `position`.
pose_matrix turned_about_z(double angle, float stretch, std::array<float, 3> position = {}) {
  const auto c = static_cast<float>(std::cos(angle));
  const auto s = static_cast<float>(std::sin(angle));
  // Each basis vector takes three consecutive floats and the position the last three. A quarter
  // turn with stretch 2 therefore starts with (0, 2, 0), then (-2, 0, 0).
  return {c * stretch, s * stretch, 0,       -s * stretch, c * stretch, 0,
          0,           0,           stretch, position[0],  position[1], position[2]};
}

float column_length(const pose_matrix& m, int column) {
  return std::sqrt(m[3 * column] * m[3 * column] + m[3 * column + 1] * m[3 * column + 1] +
                   m[3 * column + 2] * m[3 * column + 2]);
}

// The signed volume of the basis: k * k * k for a rotation stretched by k, negative for a mirror
// image. The products are taken in double to keep float rounding out of the comparison.
double determinant(const pose_matrix& m) {
  return double{m[0]} * (double{m[4]} * m[8] - double{m[7]} * m[5]) -
         double{m[3]} * (double{m[1]} * m[8] - double{m[7]} * m[2]) +
         double{m[6]} * (double{m[1]} * m[5] - double{m[4]} * m[2]);
}

// The pose's basis applied to a point, plus its position.
std::array<double, 3> apply(const pose_matrix& m, const std::array<double, 3>& p) {
  std::array<double, 3> out{};
  for (int row = 0; row < 3; ++row) {
    out[row] = m[row] * p[0] + m[3 + row] * p[1] + m[6 + row] * p[2] + m[9 + row];
  }
  return out;
}

// Averaging the entries of the two poses at stretch 1 would give a first vector of (0.5, 0.5, 0),
// about 0.707 long, which the length check would catch.
TEST(turn_blend, a_quarter_turn_at_half_is_the_eighth_turn_with_the_poses_stretch) {
  for (float stretch : {1.0f, 2.0f}) {
    const pose_matrix s = turned_about_z(0.0, stretch);
    const pose_matrix t = turned_about_z(M_PI / 2, stretch);
    pose_matrix out{};
    history::turn_blend(s, t, 0.5, out);
    const pose_matrix expected = turned_about_z(M_PI / 4, stretch);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(out[k], expected[k], 1e-5f) << "stretch " << stretch;
    // The entry-by-entry blend shrinks the basis; the turn blend keeps it.
    EXPECT_NEAR(column_length(out, 0), stretch, 1e-5f);
  }
}

TEST(turn_blend, stretches_that_differ_are_blended_linearly_while_turning) {
  const pose_matrix s = turned_about_z(0.0, 1.0f);
  const pose_matrix t = turned_about_z(M_PI / 3, 3.0f);
  pose_matrix out{};
  history::turn_blend(s, t, 0.25, out);
  // A quarter of the way, the angle is a quarter of 60 degrees, 15, and the stretch is 1 + 0.25 *
  // (3 - 1) = 1.5.
  const pose_matrix expected = turned_about_z(M_PI / 12, 1.5f);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(out[k], expected[k], 1e-5f);
}

TEST(turn_blend, a_mirror_image_switches_from_the_first_basis_to_the_second_at_half) {
  const pose_matrix s = turned_about_z(0.3, 1.0f);
  pose_matrix t = turned_about_z(1.1, 1.0f);
  // Negating one vector flips the sign of the determinant, and no rotation leads from one sign to
  // the other, so there is no turn to blend along.
  for (int k = 6; k < 9; ++k) t[k] = -t[k];  // the other handedness
  for (double x : {0.0, 0.49, 0.5, 0.9}) {
    pose_matrix out{};
    out.fill(7.0f);
    history::turn_blend(s, t, x, out);
    // Exactly 0.5 already belongs to the second pose.
    const pose_matrix& expected = x < 0.5 ? s : t;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(out[k], expected[k]) << "x " << x;
    EXPECT_EQ(out[9], 7.0f) << "the position is the caller's";
  }
}

TEST(turn_blend, a_flat_basis_leaves_the_linear_blend_in_place) {
  pose_matrix flat = turned_about_z(0.0, 1.0f);
  // A zero third vector makes the determinant zero, so the basis holds no full rotation to turn
  // from.
  flat[8] = 0.0f;
  pose_matrix out{};
  out.fill(3.0f);
  history::turn_blend(flat, turned_about_z(1.0, 1.0f), 0.5, out);
  // All twelve entries must survive, because the caller puts its linear blend in out first and
  // relies on it when there is no turn.
  for (float v : out) EXPECT_EQ(v, 3.0f);
}

TEST(turn_blend, random_turns_and_stretches_keep_the_determinant_and_right_angles) {
  // The fixed seed makes a failing case number repeatable.
  std::mt19937 random(44);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> stretch(0.5f, 3.0f);
  for (int n = 0; n < 200; ++n) {
    // A random rotation from a random unit quaternion, the same stretch for both poses.
    const auto random_pose = [&](float k) {
      float x = unit(random), y = unit(random), z = unit(random), w = unit(random);
      const float l = std::sqrt(x * x + y * y + z * z + w * w);
      x /= l, y /= l, z /= l, w /= l;
      return pose_matrix{k * (1 - 2 * (y * y + z * z)),
                         k * 2 * (x * y + z * w),
                         k * 2 * (x * z - y * w),
                         k * 2 * (x * y - z * w),
                         k * (1 - 2 * (x * x + z * z)),
                         k * 2 * (y * z + x * w),
                         k * 2 * (x * z + y * w),
                         k * 2 * (y * z - x * w),
                         k * (1 - 2 * (x * x + y * y)),
                         0,
                         0,
                         0};
    };
    const float k = stretch(random);
    const pose_matrix s = random_pose(k);
    const pose_matrix t = random_pose(k);
    // Maps the range from -1 to 1 onto a blend position from 0 to 1.
    const double x = (unit(random) + 1.0) / 2.0;
    pose_matrix out{};
    history::turn_blend(s, t, x, out);
    // The volume grows with the cube of the stretch, so the tolerance does too; a fixed one would
    // be too strict for k near 3.
    EXPECT_NEAR(std::abs(determinant(out)), double{k} * k * k, 1e-4 * k * k * k) << "case " << n;
    for (int a = 0; a < 3; ++a) {
      // The volume alone would let a sheared basis through; equal lengths and right angles
      // together leave a rotation, possibly mirrored, times k.
      EXPECT_NEAR(column_length(out, a), k, 1e-4 * k) << "case " << n;
      for (int b = a + 1; b < 3; ++b) {
        const float dot = out[3 * a] * out[3 * b] + out[3 * a + 1] * out[3 * b + 1] +
                          out[3 * a + 2] * out[3 * b + 2];
        EXPECT_NEAR(dot, 0.0f, 1e-4f * k * k) << "case " << n;
      }
    }
  }
}

// Equal bases have no turn and so no screw axis, which leaves the straight line: a quarter of the
// way from (1, 2, 3) to (5, -2, 11) is (2, 1, 5).
TEST(screw_blend, a_pure_translation_moves_linearly_and_keeps_the_first_basis) {
  const pose_matrix s = turned_about_z(0.4, 1.0f, {1, 2, 3});
  const pose_matrix t = turned_about_z(0.4, 1.0f, {5, -2, 11});
  pose_matrix out{};
  ASSERT_TRUE(history::screw_blend(s, t, 0.25, out));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(out[k], s[k], 1e-6f);
  EXPECT_NEAR(out[9], 2.0f, 1e-5f);
  EXPECT_NEAR(out[10], 1.0f, 1e-5f);
  EXPECT_NEAR(out[11], 5.0f, 1e-5f);
}

TEST(screw_blend, a_point_of_a_turning_pose_stays_on_its_circle_about_the_screw_axis) {
  // A turn by 90 degrees about the vertical axis through (4, 0, 7) with a
  // slide of 2 along it: the pose's origin and a point on it turn on circles
  // about that axis and rise with the slide.
  const std::array<double, 3> axis_point{4.0, 0.0, 7.0};
  // Builds the exact pose at any angle and rise, so the same formula gives both ends and the
  // expected poses between them.
  const auto screwed = [&](double angle, double rise) {
    // Rotation about y.
    const double c = std::cos(angle), s = std::sin(angle);
    pose_matrix pose{static_cast<float>(c), 0, static_cast<float>(-s), 0, 1, 0,
                     static_cast<float>(s), 0, static_cast<float>(c),  0, 0, 0};
    const std::array<double, 3> start{10.0, 1.0, 7.0};  // the origin's position at angle 0
    // The origin starts 6 from the axis along x. After 90 degrees and a rise of 2 it has gone from
    // (10, 1, 7) to (4, 3, 1).
    const double dx = start[0] - axis_point[0], dz = start[2] - axis_point[2];
    pose[9] = static_cast<float>(axis_point[0] + c * dx + s * dz);
    pose[10] = static_cast<float>(start[1] + rise);
    pose[11] = static_cast<float>(axis_point[2] - s * dx + c * dz);
    return pose;
  };
  const pose_matrix s = screwed(0.0, 0.0);
  const pose_matrix t = screwed(M_PI / 2, 2.0);
  for (double x : {0.25, 0.5, 0.8}) {
    pose_matrix out{};
    ASSERT_TRUE(history::screw_blend(s, t, x, out));
    // A screw motion runs evenly, so angle and slide both advance by the same fraction x.
    const pose_matrix expected = screwed(M_PI / 2 * x, 2.0 * x);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(out[k], expected[k], 2e-5f) << "x " << x << " k " << k;
    // A point away from the pose's origin checks basis and position together: it starts at (11, 1,
    // 9), about 7.28 from the axis, and must keep that distance.
    const std::array<double, 3> point = apply(out, {1.0, 0.0, 2.0});
    const std::array<double, 3> start = apply(s, {1.0, 0.0, 2.0});
    const auto radius = [&](const std::array<double, 3>& p) {
      // The axis is vertical, so the height plays no part in the distance.
      return std::hypot(p[0] - axis_point[0], p[2] - axis_point[2]);
    };
    EXPECT_NEAR(radius(point), radius(start), 1e-4);
    EXPECT_NEAR(point[1], start[1] + 2.0 * x, 1e-4);
  }
}

TEST(screw_blend, declines_stretches_that_differ_and_mirror_images) {
  pose_matrix out{};
  out.fill(9.0f);
  const pose_matrix s = turned_about_z(0.0, 1.0f);
  // A stretch 5 percent apart is declined, while 0.5 percent at the end of the test is still
  // accepted as equal.
  EXPECT_FALSE(history::screw_blend(s, turned_about_z(0.5, 1.05f), 0.5, out));
  pose_matrix mirrored = turned_about_z(0.5, 1.0f);
  for (int k = 6; k < 9; ++k) mirrored[k] = -mirrored[k];
  EXPECT_FALSE(history::screw_blend(s, mirrored, 0.5, out));
  // A declined blend must not write to out, so this check comes before the accepted call below,
  // which does.
  for (float v : out) EXPECT_EQ(v, 9.0f);
  EXPECT_TRUE(history::screw_blend(s, turned_about_z(0.5, 1.005f), 0.5, out));
}

TEST(basis_turned, passes_over_a_zero_vector_and_finds_a_turned_one) {
  // Vector 0 is zero in one pose, vector 1 turned by 30 degrees.
  const float c = std::cos(0.5236f), s = std::sin(0.5236f);
  const float a[9] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
  const float b[9] = {1, 0, 0, s, c, 0, 0, 0, 1};
  // Vector 0 has no direction in a and is skipped, and vector 2 is the same in both, so vector 1
  // alone decides.
  EXPECT_TRUE(history::basis_turned(a, b));
  const float small[9] = {0, 0, 0, std::sin(0.35f), std::cos(0.35f), 0, 0, 0, 1};  // 20 degrees
  // The limit lies between the 20 degrees here, which do not count as a turn, and the 30 degrees
  // above.
  EXPECT_FALSE(history::basis_turned(a, small));
  const float zero[9] = {};
  // With every vector of one pose zero there is nothing to compare, and the answer is no turn.
  EXPECT_FALSE(history::basis_turned(zero, b));
}

TEST(orthonormalise, gives_the_nearest_rotation_of_a_sheared_basis) {
  // The first vector leans 0.1 towards the second, yet the determinant is already 1, so the
  // lengths have to be checked as well: three unit vectors span a volume of 1 only at right
  // angles.
  const history::basis_floats sheared{1.0f, 0.1f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  const history::basis_floats r = history::orthonormalise(sheared);
  pose_matrix pose{};
  std::copy(r.begin(), r.end(), pose.begin());
  EXPECT_NEAR(determinant(pose), 1.0, 1e-5);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(column_length(pose, a), 1.0f, 1e-5f);
  // The square of 2e38 is far beyond the float range, although the result, about 2.83e38, still
  // fits, so the sum of squares must not be taken in plain float.
  EXPECT_NEAR(
      history::pose_scale(pose_matrix{0, 0, 0, 0, 0, 0, 0, 0, 0, 2e38f, 2e38f, 0}, pose_matrix{}),
      2e38f * std::sqrt(2.0f), 1e33f);
}

}  // namespace
