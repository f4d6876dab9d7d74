// The camera-based blend on a camera circling world-fixed objects: where the
// interpolated camera puts them, cuts from the cameras, extrapolation, the
// correction by the step before and annotation sources.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/video/history/blend_fixture.h"

namespace {

using history::logic_slot;
using history::pose_matrix;
using kx_test::blend_rig;
using kx_test::frame_of;
using kx_test::pose_at;

// Checks the poses that blend_slots makes between two frames of one scene, seen by a camera
// circling the origin at a distance of 50. orbit_frame turns world positions into view poses
// through orbit_camera and stores the same camera's matrix in the frame, which lets the blend tell
// camera motion from object motion. A test fills the older and newer frames, and the oldest where
// the step before counts, calls blend_slots with a fraction x and then reads the blended poses and
// flags. Slot order ties the parts together: standing object k is slot k and the car follows them.
constexpr double orbit_distance = 50.0;

// The camera at angle `angle` on a circle about the origin, looking at it:
// view = R (world - P) with R the turn about y by -angle and P = R^T (0, 0, -D).
struct orbit_camera {
  std::array<std::array<double, 3>, 3> rotation{};
  std::array<double, 3> position{};

  orbit_camera(double angle, std::array<double, 3> at) : position(at) {
    const double c = std::cos(angle), s = std::sin(angle);
    rotation = {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
  }
  // On the circle the origin is seen at (0, 0, 50) whatever the angle, since R turns the offset
  // (50 sin, 0, 50 cos) back onto the view's z axis.
  explicit orbit_camera(double angle)
      : orbit_camera(angle,
                     {-orbit_distance * std::sin(angle), 0, -orbit_distance * std::cos(angle)}) {}

  std::array<double, 3> view_of(const std::array<double, 3>& world) const {
    std::array<double, 3> out{};
    for (int row = 0; row < 3; ++row) {
      for (int k = 0; k < 3; ++k) out[row] += rotation[row][k] * (world[k] - position[k]);
    }
    return out;
  }
  std::array<float, 12> matrix() const {
    std::array<float, 12> m{};
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row)
        m[column * 3 + row] = static_cast<float>(rotation[row][column]);
    }
    // The matrix takes a world point p to R p + t, so t is the world origin as this camera sees
    // it. Elements 0 to 8 hold the rotation column by column.
    const std::array<double, 3> t = view_of({0, 0, 0});
    for (int row = 0; row < 3; ++row) m[9 + row] = static_cast<float>(t[row]);
    return m;
  }
  // A world pose (identity basis at `world`) seen by this camera.
  pose_matrix pose_of(const std::array<double, 3>& world) const {
    // An object with identity world axes shows the camera's rotation as its own basis, so its pose
    // changes with the camera even while it stands still.
    pose_matrix pose{};
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row)
        pose[column * 3 + row] = static_cast<float>(rotation[row][column]);
    }
    const std::array<double, 3> v = view_of(world);
    for (int row = 0; row < 3; ++row) pose[9 + row] = static_cast<float>(v[row]);
    return pose;
  }
};

const std::array<std::array<double, 3>, 4> standing = {
    {{0, 0, 0}, {8, 2, -5}, {-6, -1, 7}, {3, 4, 12}}};

// The scene seen at `angle`, the car at `car`; world objects are object ids 2 to 5 (kind 0).
history::logic_frame orbit_frame(double angle, const std::array<double, 3>& car, int32_t number,
                                 std::array<double, 3>* camera_at = nullptr) {
  const orbit_camera camera = camera_at ? orbit_camera(angle, *camera_at) : orbit_camera(angle);
  std::vector<logic_slot> slots;
  for (size_t k = 0; k < standing.size(); ++k) {
    logic_slot slot = kx_test::slot_of(0x1000 + static_cast<uint32_t>(k),
                                       camera.pose_of(standing[k]), static_cast<int32_t>(2 + k));
    slot.kind = 0;
    slots.push_back(slot);
  }
  logic_slot moving = kx_test::slot_of(0x2000, camera.pose_of(car), 9);
  moving.kind = 0;
  slots.push_back(moving);
  history::logic_frame frame = frame_of(slots, number);
  // This has to be the camera the slot poses were made with; with another one, standing objects
  // would seem to move through the world.
  frame.camera = camera.matrix();
  frame.camera_valid = true;
  frame.turn_mode = 2;
  return frame;
}

// Drops the depth, so checks made through it compare only where a point lands in the image. v[2]
// must not be zero.
std::array<double, 2> projected(const std::array<double, 3>& v) {
  return {v[0] / v[2], v[1] / v[2]};
}

std::array<double, 3> position_of(const pose_matrix& pose) {
  return {pose[9], pose[10], pose[11]};
}

struct orbit_rig : blend_rig {
  orbit_rig() {
    rules.camera_motion_blend = true;
    rules.motion_limit = 8.0f;
  }
};

TEST(camera_blend, world_objects_project_where_the_interpolated_camera_puts_them) {
  const double ta = 0.0, tb = 6.0 * M_PI / 180.0;
  const std::array<double, 3> car_a{1, 0, 2}, car_b{2, 0, 3};
  // 0.5 lies between the frames, while 1.25 goes a quarter step past the newer one. The expected
  // camera angles are 3 and 7.5 degrees.
  for (double x : {0.5, 1.25}) {
    orbit_rig rig;
    rig.frames.draw_from_older = x > 1.0;
    rig.frames.older = orbit_frame(ta, car_a, 10);
    rig.frames.newer = orbit_frame(tb, car_b, 12);
    rig.frames.blend_slots(rig.frames.older, rig.frames.newer, x);
    ASSERT_FALSE(rig.frames.blend_cut) << x;
    ASSERT_TRUE(rig.frames.camera_blend_active) << x;
    // The analytic camera: turned by the blended angle, at the blended position.
    const orbit_camera a(ta), b(tb);
    std::array<double, 3> at{};
    // The position blends along the chord, not the circle: at x = 0.5 the camera is 50 cos 3°,
    // about 49.93, from the origin. At x = 1.25 the weights are -0.25 and 1.25.
    for (int e = 0; e < 3; ++e) at[e] = (1 - x) * a.position[e] + x * b.position[e];
    const orbit_camera expected(ta + (tb - ta) * x, at);
    for (size_t k = 0; k < standing.size(); ++k) {
      ASSERT_EQ(rig.frames.blended[k], 1) << k;
      const auto got = projected(position_of(rig.frames.blended_poses[k]));
      const auto want = projected(expected.view_of(standing[k]));
      EXPECT_NEAR(got[0], want[0], 1e-4) << "object " << k << " at " << x;
      EXPECT_NEAR(got[1], want[1], 1e-4) << "object " << k << " at " << x;
    }
    // The car moves on its own way through the world, seen the same way.
    std::array<double, 3> car{};
    for (int e = 0; e < 3; ++e) car[e] = (1 - x) * car_a[e] + x * car_b[e];
    const auto got = projected(position_of(rig.frames.blended_poses[standing.size()]));
    const auto want = projected(expected.view_of(car));
    EXPECT_NEAR(got[0], want[0], 1e-4) << x;
    EXPECT_NEAR(got[1], want[1], 1e-4) << x;
    // The drawn camera's rotation is the interpolated one.
    EXPECT_NEAR(rig.frames.blended_camera_rotation[0], std::cos(ta + (tb - ta) * x), 1e-6);
  }
}

TEST(camera_blend, a_camera_turned_by_30_degrees_is_a_cut_unless_the_turn_continues) {
  const double turn = 30.0 * M_PI / 180.0;
  for (bool continuity : {false, true}) {
    orbit_rig rig;
    rig.rules.motion_flag = continuity ? 1 : 0;
    rig.frames.board.log_smooth = true;
    // The camera turns in place.
    std::array<double, 3> at{0, 0, -orbit_distance};
    rig.frames.older = orbit_frame(0.0, {1, 0, 2}, 20, &at);
    rig.frames.newer = orbit_frame(turn, {1, 0, 2}, 21, &at);
    testing::internal::CaptureStderr();
    rig.frames.blend_slots(rig.frames.older, rig.frames.newer, 0.5);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.frames.blend_cut, !continuity);
    EXPECT_EQ(rig.frames.camera_blend_active, continuity);
    const size_t drawn = std::count(rig.frames.blended.begin(), rig.frames.blended.end(), 1);
    EXPECT_EQ(drawn, continuity ? standing.size() + 1 : 0u);
    if (continuity) {
      EXPECT_EQ(log.find("M cut"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("M cut frame 21 turn 30.0 move 0.00\n"), std::string::npos) << log;
    }
  }
}

struct step_case {
  std::string name;
  float oldest_x, older_x, newer_x;
  float blended_x;
};

// Steps of 1 and then 1.2 give the plain blend 1 + 0.6 less 0.2 * 0.125, that is 1.575, which is
// also where the quadratic through 0, 1 and 2.2 lies halfway. For the reversal that quadratic
// would give 0.75, but the plain 0.5 is expected.
TEST(camera_blend, the_step_before_corrects_steady_motion_but_not_a_reversal) {
  const std::vector<step_case> cases = {
      {"constant speed: nothing to correct", 0, 1, 2, 1.5f},
      {"a faster step is eased by the one before", 0, 1, 2.2f, 1.6f - 0.2f * 0.125f},
      {"a reversal is not corrected", 0, 1, 0, 0.5f},
  };
  for (const step_case& c : cases) {
    orbit_rig rig;
    const auto frame_at = [](float x, int32_t number) {
      auto frame = frame_of({kx_test::slot_of(0x30, pose_at(x, 0, 20), 0)}, number);
      frame.camera_valid = true;
      return frame;
    };
    // blend_slots is handed only the two later frames, so the step before has to be in place here
    // before the call.
    rig.frames.oldest = frame_at(c.oldest_x, 1);
    rig.frames.older = frame_at(c.older_x, 2);
    rig.frames.newer = frame_at(c.newer_x, 3);
    rig.frames.blend_slots(rig.frames.older, rig.frames.newer, 0.5);
    ASSERT_EQ(rig.frames.blended[0], 1) << c.name;
    EXPECT_NEAR(rig.frames.blended_poses[0][9], c.blended_x, 1e-6f) << c.name;
  }
}

TEST(camera_blend, an_annotation_takes_an_older_object_as_its_source_only_within_20) {
  for (float far : {1.5f, 30.0f}) {
    logic_slot holder = kx_test::slot_of(0x40, pose_at(0, 0, 10), 1);
    // Relative to its holder the annotation is at x = 1, which puts it 0.5 from the older object
    // at 1.5 and 29 from the one at 30.
    holder.annotations = {kx_test::annotation_at(0x50, 5, 77, 1, 0, 0)};
    logic_slot object = kx_test::slot_of(0x50, pose_at(far, 0, 10), 5);
    orbit_rig rig;
    rig.frames.older = frame_of({kx_test::slot_of(0x40, pose_at(0, 0, 10), 1), object}, 1);
    rig.frames.newer = frame_of({holder}, 2);
    rig.frames.older.camera_valid = rig.frames.newer.camera_valid = true;
    rig.frames.blend_slots(rig.frames.older, rig.frames.newer, 0.5);
    ASSERT_EQ(rig.frames.blended[0], 1);
    const auto& sources = rig.frames.annotation_sources;
    if (far < 20.0f) {
      ASSERT_EQ(sources.size(), 1u);
      EXPECT_EQ(sources[0].first, history::annotation_key(0, 0));
      // The source is relative to the holder: (1.5, 0, 10) less the holder's (0, 0, 10).
      EXPECT_EQ(sources[0].second, pose_at(far, 0, 0));
      // The renderer blends the annotation from that source.
      rig.frames.smooth_drawing = true;
      // The draw state is set by hand: the holder is slot 0. The result lies halfway from the
      // source at 1.5 to the annotation at 1, which is 1.25.
      rig.frames.walk_slot = 0;
      pose_matrix out{};
      rig.frames.smoothed_object_matrix(0, holder.annotations[0].matrix, out);
      EXPECT_EQ(out, pose_at(1.25f, 0, 0));
    } else {
      EXPECT_TRUE(sources.empty());
    }
  }
}

TEST(camera_blend, annotation_keys_keep_the_slot_in_the_upper_half) {
  EXPECT_EQ(history::annotation_key(3, 7), 0x0000000300000007ull);
  // An index of -1 may fill only the lower 32 bits. Widened with its sign it would set the slot's
  // half too and make the key all ones.
  EXPECT_EQ(history::annotation_key(0x7fffffff, -1), 0x7fffffffffffffffull);
}

}  // namespace
