// The rigid motion fit against Eigen's closed-form fit, its robust rounds, the
// motion of listed scenery and the settling of points on one line or plane.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <numbers>
#include <random>

#include "video/history/rigid_fit.h"

namespace {

using history::fit_context;
using history::matrix3;
using history::point3;

matrix3 axis_rotation(point3 axis, double degrees) {
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (double& e : axis) e /= length;
  const Eigen::Matrix3d r = Eigen::AngleAxisd(degrees * std::numbers::pi / 180.0,
                                              Eigen::Vector3d(axis[0], axis[1], axis[2]))
                                .toRotationMatrix();
  matrix3 m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = r(i, j);
  }
  return m;
}

point3 moved(const matrix3& r, const point3& t, const point3& p) {
  const point3 q = history::multiply(r, p);
  return {q[0] + t[0], q[1] + t[1], q[2] + t[2]};
}

double largest_difference(const matrix3& a, const matrix3& b) {
  double d = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) d = std::max(d, std::abs(a[i][j] - b[i][j]));
  }
  return d;
}

double largest_difference(const point3& a, const point3& b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Eigen's least-squares rigid motion (no scaling) of the context's pairs.
void umeyama_motion(const fit_context& fit, matrix3& r, point3& t) {
  const Eigen::Index n = static_cast<Eigen::Index>(fit.old_points.size());
  Eigen::Matrix3Xd from(3, n);
  Eigen::Matrix3Xd to(3, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (int e = 0; e < 3; ++e) {
      from(e, i) = fit.old_points[static_cast<size_t>(i)][static_cast<size_t>(e)];
      to(e, i) = fit.new_points[static_cast<size_t>(i)][static_cast<size_t>(e)];
    }
  }
  const Eigen::Matrix4d m = Eigen::umeyama(from, to, false);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = m(i, j);
    t[static_cast<size_t>(i)] = m(i, 3);
  }
}

void add_pair(fit_context& fit, const point3& old_point, const point3& new_point) {
  fit.old_points.push_back(old_point);
  fit.new_points.push_back(new_point);
  fit.pair_slots.push_back(static_cast<int32_t>(fit.pair_slots.size()));
}

std::vector<double> unit_weights(const fit_context& fit) {
  return std::vector<double>(fit.old_points.size(), 1.0);
}

TEST(rigid_fit, weighted_fit_agrees_with_umeyama_by_both_roads) {
  std::mt19937_64 random(43);
  std::uniform_real_distribution<double> spread(-20.0, 20.0);
  std::uniform_real_distribution<double> depth(5.0, 200.0);
  std::uniform_real_distribution<double> angle(-170.0, 170.0);
  std::normal_distribution<double> noise(0.0, 0.01);
  for (int set = 0; set < 40; ++set) {
    const matrix3 r =
        axis_rotation({spread(random), spread(random), spread(random)}, angle(random));
    const point3 t = {spread(random), spread(random), spread(random)};
    fit_context fit;
    const int count = 4 + set;
    for (int i = 0; i < count; ++i) {
      const point3 p = {spread(random), spread(random), depth(random)};
      point3 q = moved(r, t, p);
      // Half the sets are exact, half carry noise so that the least-squares
      // optimum, not the known motion, is compared.
      if (set % 2 == 1) {
        for (double& e : q) e += noise(random);
      }
      add_pair(fit, p, q);
    }
    matrix3 expected_r{};
    point3 expected_t{};
    umeyama_motion(fit, expected_r, expected_t);
    for (const bool quaternion : {false, true}) {
      SCOPED_TRACE(testing::Message() << "set " << set << (quaternion ? " quaternion" : " polar"));
      fit.force_quaternion = quaternion;
      fit.rotation = history::identity3;
      fit.translation = {};
      ASSERT_TRUE(history::weighted_rigid_fit(fit, unit_weights(fit)));
      EXPECT_LT(largest_difference(fit.rotation, expected_r), 1e-9);
      EXPECT_LT(largest_difference(fit.translation, expected_t), 1e-9);
      if (set % 2 == 0) {
        EXPECT_LT(largest_difference(fit.rotation, r), 1e-9);
        EXPECT_LT(largest_difference(fit.translation, t), 1e-9);
      }
    }
  }
}

TEST(rigid_fit, a_pure_translation_gives_the_identity_and_the_shift) {
  fit_context fit;
  const point3 shift = {0.25, -3.0, 7.5};
  for (const point3& p : {point3{1, 2, 10}, point3{-4, 0, 30}, point3{3, -5, 12}, point3{0, 1, 50},
                          point3{8, 8, 9}}) {
    add_pair(fit, p, {p[0] + shift[0], p[1] + shift[1], p[2] + shift[2]});
  }
  ASSERT_TRUE(history::weighted_rigid_fit(fit, unit_weights(fit)));
  EXPECT_LT(largest_difference(fit.rotation, history::identity3), 1e-12);
  EXPECT_LT(largest_difference(fit.translation, shift), 1e-12);
}

TEST(rigid_fit, a_reflection_falls_back_to_the_best_proper_rotation) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-10.0, 10.0);
  const matrix3 turn = axis_rotation({1, 2, 3}, 40.0);
  const matrix3 mirror = {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  const matrix3 reflection = history::multiply(turn, mirror);
  fit_context fit;
  for (int i = 0; i < 12; ++i) {
    // Stretched along x so that the best proper rotation is unique.
    const point3 p = {3.0 * spread(random), 1.5 * spread(random), spread(random) + 20.0};
    add_pair(fit, p, moved(reflection, {1, 2, 3}, p));
  }
  ASSERT_LT(history::determinant(reflection), 0.0);
  matrix3 expected_r{};
  point3 expected_t{};
  umeyama_motion(fit, expected_r, expected_t);
  ASSERT_TRUE(history::weighted_rigid_fit(fit, unit_weights(fit)));
  EXPECT_TRUE(history::is_proper_rotation(fit.rotation));
  EXPECT_NEAR(history::determinant(fit.rotation), 1.0, 1e-12);
  EXPECT_LT(largest_difference(fit.rotation, expected_r), 1e-9);
  EXPECT_LT(largest_difference(fit.translation, expected_t), 1e-9);
}

TEST(rigid_fit, fewer_than_four_weighted_pairs_or_no_spread_fail_and_keep_the_result) {
  const matrix3 start = axis_rotation({0, 1, 0}, 12.0);
  fit_context fit;
  for (int i = 0; i < 6; ++i) {
    const point3 p = {static_cast<double>(i), static_cast<double>(i * i), 10.0 + i};
    add_pair(fit, p, p);
  }
  fit.rotation = start;
  fit.translation = {1, 2, 3};
  EXPECT_FALSE(history::weighted_rigid_fit(fit, {1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(fit.rotation, start);
  EXPECT_EQ(fit.translation, (point3{1, 2, 3}));

  // Four pairs all at one point: nothing to turn by.
  fit_context still;
  for (int i = 0; i < 4; ++i) add_pair(still, {1, 1, 10}, {1, 1, 10});
  still.rotation = start;
  EXPECT_FALSE(history::weighted_rigid_fit(still, unit_weights(still)));
  EXPECT_EQ(still.rotation, start);
}

TEST(rigid_fit, points_on_one_plane_are_fitted_by_either_road) {
  // Objects at one height under a level camera: the old points' y is the same,
  // so the cross-covariance has a zero column and no inverse.
  const matrix3 r = axis_rotation({0.2, 1.0, 0.1}, 25.0);
  const point3 t = {2, -1, 4};
  fit_context fit;
  for (const point3& p : {point3{-5, 3, 10}, point3{4, 3, 12}, point3{0, 3, 30}, point3{7, 3, 18},
                          point3{-2, 3, 25}, point3{3, 3, 40}}) {
    add_pair(fit, p, moved(r, t, p));
  }
  for (const bool quaternion : {false, true}) {
    fit.force_quaternion = quaternion;
    fit.rotation = history::identity3;
    ASSERT_TRUE(history::weighted_rigid_fit(fit, unit_weights(fit)));
    matrix3 expected_r{};
    point3 expected_t{};
    umeyama_motion(fit, expected_r, expected_t);
    EXPECT_LT(largest_difference(fit.rotation, r), 1e-9);
    EXPECT_LT(largest_difference(fit.rotation, expected_r), 1e-9);
    EXPECT_LT(largest_difference(fit.translation, t), 1e-9);
  }
}

// Points on the x axis with slots whose poses turn as the motion does (or do
// not), for the settling about the line.
struct line_scene {
  history::logic_frame older;
  history::logic_frame newer;
  std::vector<int32_t> pairing;
  fit_context fit;

  line_scene(const matrix3& motion, const point3& t, const matrix3& object_turn, int pairs) {
    for (int i = 0; i < pairs; ++i) {
      const point3 p = {static_cast<double>(i) * 2.0 - 5.0, 0.0, 0.0};
      const point3 q = moved(motion, t, p);
      history::logic_slot a;
      history::logic_slot b;
      a.identities = b.identities = {0x100u + static_cast<uint32_t>(i)};
      // Basis columns: the identity before, the object's turn after.
      a.pose = {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(p[0]), 0, 0};
      for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < 3; ++e) {
          b.pose[static_cast<size_t>(c * 3 + e)] = static_cast<float>(object_turn[e][c]);
        }
      }
      older.slots.push_back(a);
      newer.slots.push_back(b);
      pairing.push_back(i);
      add_pair(fit, p, q);
    }
    fit.older = &older;
    fit.newer = &newer;
    fit.pairing = &pairing;
  }
};

TEST(rigid_fit, points_on_one_line_turn_about_it_as_the_objects_or_the_previous_motion_say) {
  // Within 15 degrees of rest: without a previous motion the objects' turn is
  // taken only that near the identity.
  const matrix3 motion = axis_rotation({0.3, 1.0, -0.2}, 12.0);
  const point3 t = {1, 2, 3};
  const matrix3 other = axis_rotation({1.0, 0.0, 0.0}, 8.0);  // a turn about the line
  history::camera_motion_record previous;
  previous.rotation = motion;
  struct line_case {
    const char* name;
    bool objects_turn;
    bool with_previous;
    matrix3 expected;
  } cases[] = {
      {"objects turn with the motion", true, false, motion},
      {"objects turn with the motion, previous motion near", true, true, motion},
      {"objects do not turn, previous motion", false, true, motion},
      // Neither: checked below as the turn closest to rest.
      {"neither", false, false, history::identity3},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    line_scene scene(motion, t, c.objects_turn ? motion : history::identity3, 6);
    scene.fit.previous = c.with_previous ? &previous : nullptr;
    // Any rotation about the line fits the points; start from a wrong one.
    scene.fit.rotation = history::multiply(motion, other);
    ASSERT_TRUE(history::weighted_rigid_fit(scene.fit, unit_weights(scene.fit)));
    if (std::string(c.name) == "neither") {
      // The result carries the old line onto the new one and is, of those
      // rotations, the closest to the identity: its turn is the smallest.
      const point3 e = history::multiply(scene.fit.rotation, point3{1, 0, 0});
      const point3 h = history::multiply(motion, point3{1, 0, 0});
      EXPECT_LT(largest_difference(e, h), 1e-9);
      for (double degrees : {-20.0, -5.0, 5.0, 20.0}) {
        const matrix3 turned = history::multiply(axis_rotation(h, degrees), scene.fit.rotation);
        EXPECT_LE(history::turn_angle(scene.fit.rotation), history::turn_angle(turned) + 1e-9);
      }
    } else {
      EXPECT_LT(largest_difference(scene.fit.rotation, c.expected), 1e-6);
    }
    for (size_t i = 0; i < scene.fit.old_points.size(); ++i) {
      EXPECT_LT(history::relative_residual(scene.fit.rotation, scene.fit.translation,
                                           scene.fit.old_points[i], scene.fit.new_points[i]),
                1e-6);
    }
  }
}

TEST(rigid_fit, best_turn_about_an_axis_reaches_a_rotation_about_that_axis) {
  const matrix3 a = axis_rotation({1, 2, 3}, 50.0);
  const point3 n = {0.0, 0.6, 0.8};
  const matrix3 k = {{{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}}};
  for (double degrees : {-170.0, -30.0, 0.0, 10.0, 120.0}) {
    const matrix3 b = history::multiply(axis_rotation(n, degrees), a);
    EXPECT_LT(largest_difference(history::best_turn_about_axis(a, n, k, b), b), 1e-12) << degrees;
  }
}

// Pairs of two groups: `explained` follow the motion, `others` the same
// motion shifted by one unit at depth 10 (residual 0.1).
fit_context two_groups(const matrix3& r, const point3& t, int explained, int others) {
  fit_context fit;
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> spread(-3.0, 3.0);
  for (int i = 0; i < explained + others; ++i) {
    const point3 p = {spread(random), spread(random), 10.0 + spread(random) * 0.1};
    point3 q = moved(r, t, p);
    if (i >= explained) q[0] += 1.0;
    add_pair(fit, p, q);
  }
  fit.reset_pairs();
  return fit;
}

TEST(rigid_fit, robust_fit_starts_from_the_previous_motion_when_it_explains_more_than_seven) {
  const matrix3 r = axis_rotation({0, 1, 0}, 3.0);
  const point3 t = {0.2, 0.0, -0.1};
  history::camera_motion_record previous;
  previous.rotation = r;
  previous.translation = {0.1, 0.0, -0.05};  // over half the frame span
  // With all pairs as the start the shifted group can never be told apart:
  // every residual stays within three times the median.
  for (const auto& [explained, others, starts] :
       {std::tuple{8, 6, true}, std::tuple{7, 5, false}}) {
    SCOPED_TRACE(explained);
    fit_context fit = two_groups(r, t, explained, others);
    fit.previous = &previous;
    fit.frame_ratio = 2.0;
    ASSERT_TRUE(history::robust_rigid_fit(fit));
    const double off = largest_difference(fit.translation, t);
    if (starts) {
      EXPECT_LT(off, 1e-9);
      EXPECT_LT(largest_difference(fit.rotation, r), 1e-9);
      for (int i = 0; i < explained + others; ++i) EXPECT_EQ(fit.inliers[i], i < explained ? 1 : 0);
    } else {
      EXPECT_GT(off, 0.1);
      for (uint8_t inlier : fit.inliers) EXPECT_EQ(inlier, 1);
    }
  }
}

TEST(rigid_fit, robust_fit_recovers_the_motion_with_a_third_gross_outliers) {
  // A small camera step over 90 slots; every third pair is off by 20 units in
  // some direction at a depth of about 20. (With few pairs the outliers' pull
  // on the first fit does not average out, and three rounds need not clear it.)
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(-10.0, 10.0);
  for (int set = 0; set < 30; ++set) {
    SCOPED_TRACE(set);
    const matrix3 r =
        axis_rotation({spread(random), spread(random), spread(random)}, 0.5 + set * 0.1);
    const point3 t = {spread(random) * 0.05, spread(random) * 0.05, spread(random) * 0.05};
    fit_context fit;
    for (int i = 0; i < 90; ++i) {
      const point3 p = {spread(random), spread(random), 20.0 + spread(random)};
      point3 q = moved(r, t, p);
      if (i % 3 == 2) {
        const point3 off = {spread(random), spread(random), spread(random)};
        const double f = 20.0 / std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
        for (size_t e = 0; e < 3; ++e) q[e] += off[e] * f;
      }
      add_pair(fit, p, q);
    }
    fit.reset_pairs();
    ASSERT_TRUE(history::robust_rigid_fit(fit));
    EXPECT_LT(largest_difference(fit.rotation, r), 1e-9);
    EXPECT_LT(largest_difference(fit.translation, t), 1e-9);
    for (int i = 0; i < 90; ++i) EXPECT_EQ(fit.inliers[i], i % 3 == 2 ? 0 : 1) << i;
  }
}

// Slots of listed scenery (0x50) and others, all moved by one motion.
struct scenery_scene {
  history::logic_frame older;
  history::logic_frame newer;
  std::vector<int32_t> pairing;
  std::vector<uint32_t> listed = {0x50};
  fit_context fit;

  void add(uint32_t id, const point3& p, const matrix3& r, const point3& t) {
    history::logic_slot a;
    history::logic_slot b;
    a.identities = b.identities = {id};
    const point3 q = moved(r, t, p);
    a.pose = {1,
              0,
              0,
              0,
              1,
              0,
              0,
              0,
              1,
              static_cast<float>(p[0]),
              static_cast<float>(p[1]),
              static_cast<float>(p[2])};
    for (int c = 0; c < 3; ++c) {
      for (int e = 0; e < 3; ++e)
        b.pose[static_cast<size_t>(c * 3 + e)] = static_cast<float>(r[e][c]);
    }
    for (int e = 0; e < 3; ++e) b.pose[static_cast<size_t>(9 + e)] = static_cast<float>(q[e]);
    older.slots.push_back(a);
    newer.slots.push_back(b);
    pairing.push_back(static_cast<int32_t>(pairing.size()));
    add_pair(fit, history::pose_position(a.pose), history::pose_position(b.pose));
  }
  void finish() {
    fit.older = &older;
    fit.newer = &newer;
    fit.pairing = &pairing;
    fit.scenery_ids = &listed;
    fit.reset_pairs();
  }
};

TEST(rigid_fit, reference_motion_takes_the_listed_scenery_when_it_stands_together) {
  const matrix3 r = axis_rotation({0, 1, 0}, 15.0);
  const point3 t = {0.5, 0.25, -1.0};
  struct reference_case {
    const char* name;
    point3 second_scenery;  // the second listed object's old position
    bool listed;            // the game lists scenery
    bool found;
  } cases[] = {
      {"two listed objects 0.75 apart", {0.75, 4, 20}, true, true},
      {"two listed objects 1.5 apart", {1.5, 4, 20}, true, false},
      {"no listed scenery", {0.75, 4, 20}, false, false},
  };
  for (const reference_case& c : cases) {
    SCOPED_TRACE(c.name);
    scenery_scene scene;
    scene.add(0x10, {5, 0, 30}, history::identity3, {3, 0, 0});  // a car on its own way
    scene.add(0x50, {0, 4, 20}, r, t);
    scene.add(0x11, {-5, 1, 40}, history::identity3, {0, 0, 2});
    scene.add(0x50, c.second_scenery, r, t);
    if (!c.listed) scene.listed.clear();
    scene.finish();
    ASSERT_EQ(history::reference_motion(scene.fit), c.found);
    if (!c.found) continue;
    EXPECT_LT(largest_difference(scene.fit.rotation, r), 1e-6);
    EXPECT_LT(largest_difference(scene.fit.translation, t), 1e-5);
    EXPECT_EQ(scene.fit.inliers, (std::vector<uint8_t>{0, 1, 0, 1}));
    EXPECT_LT(scene.fit.residuals[1], 1e-6);
    EXPECT_GT(scene.fit.residuals[0], 0.05);
  }
}

}  // namespace
