// The replay camera: the chosen view of a followed car, the camera matrix
// against a composition written here, the blend with the older frame and its
// rotation, the cars that can be followed, and the matrices it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/display_list_builder.h"
#include "video/render3d/render_state.h"
#include "video/render3d/replay_camera.h"

namespace replay_camera_tests {

using render3d::car_pose;
using render3d::matrix34;
using render3d::replay_camera_inputs;
using render3d::replay_slot;

using vec3 = std::array<float, 3>;

// p.R + T with R's rows the axis images.
vec3 through(const matrix34& m, const vec3& p) {
  return {p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + m[9],
          p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + m[10],
          p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + m[11]};
}
// The camera matrix as the point transform applies it: rows, then translation.
vec3 through_camera(const matrix34& k, const vec3& p) {
  return {k[0] * p[0] + k[1] * p[1] + k[2] * p[2] + k[9],
          k[3] * p[0] + k[4] * p[1] + k[5] * p[2] + k[10],
          k[6] * p[0] + k[7] * p[1] + k[8] * p[2] + k[11]};
}
// A turn about y by `angle` (the images of x, y, z).
std::array<float, 9> turn_y(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {c, 0, -s, 0, 1, 0, s, 0, c};
}
matrix34 with_translation(const std::array<float, 9>& r, vec3 t) {
  return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], t[0], t[1], t[2]};
}

struct replay_fixture : testing::Test {
  std::vector<uint16_t> list = std::vector<uint16_t>(0x8000);
  std::vector<replay_slot> slots;
  std::vector<car_pose> poses;
  std::vector<car_pose> older_poses;
  replay_camera_inputs in;
  std::vector<uint32_t> car_words{0x10};
  std::function<bool(uint32_t, uint32_t)> car_hook = [](uint32_t object, uint32_t) {
    return object == 5;
  };

  // Car 5 drawn by the list at matrix m (its slot has a word the hook accepts).
  void car_in_list(const matrix34& m) {
    slots.assign(1, replay_slot{});
    slots[0].matrix = m;
    slots[0].words = car_words;
    slots[0].object_number = 5;
    slots[0].is_car = true;
  }

  void SetUp() override {
    in = {};
    in.is_replay_car = &car_hook;
    in.isolated_playback = true;
    in.request.valid = true;
    in.request.recorded_view = true;
    in.request.car = 5;
    in.list = list.data();
    car_pose pose;
    pose.object_number = 5;
    pose.valid = 1;
    pose.car_matrix = with_translation(turn_y(0.3f), {4, -1, 20});
    for (size_t b = 0; b < 12; ++b) {
      pose.view_matrices[b] = with_translation(turn_y(0.1f * static_cast<float>(b)), {0, -2, 6});
      pose.projection_scale[b] = {static_cast<float>(b + 1), static_cast<float>(b + 1)};
      pose.sky_scroll[b] = {10.0f * static_cast<float>(b), 0};
    }
    poses = {pose};
  }
  render3d::replay_camera_outputs run() {
    in.drawn_slots = slots;
    in.drawn_poses = poses;
    in.list_poses = poses;
    in.frame0_poses = older_poses;
    return render3d::replay_camera(in);
  }
};

TEST_F(replay_fixture, the_camera_is_the_view_after_the_inverse_of_the_car) {
  // Points of the car's own space seen from the chosen view: a point the
  // game's view shows at M(q) is shown by the camera at V(q).
  struct row {
    const char* name;
    bool recorded_view;
    bool live_camera_object;
  };
  const matrix34 car_matrix{0.8f, 0.1f, -0.3f, 0.2f, 1.1f, 0.4f, 0.3f, -0.2f, 0.9f, 3, -2, 15};
  for (const row& r : {row{"recorded view of a named car", true, false},
                       row{"pose behind the list's camera object", false, true}}) {
    in.request.recorded_view = r.recorded_view;
    in.request.car = r.live_camera_object ? 0 : 5;
    in.request.x = 1.5f;
    in.request.y = 2.0f;
    in.request.z = -6.0f;
    in.request.yaw = 0.4f;
    in.request.pitch = -0.2f;
    car_in_list(car_matrix);
    std::vector<int32_t> numbers(0x8000, 0);
    if (r.live_camera_object) {
      // Command 11 at word 0x100 carries the car's matrix.
      kx_test::display_list_builder words;
      words.matrix(car_matrix);
      std::copy(words.words().begin(), words.words().end(), list.begin() + 0x100);
      in.camera_seen = true;
      in.camera_word = 0x100;
      numbers[0x100] = 5;
      in.object_numbers = numbers;
    }
    const auto out = run();
    ASSERT_TRUE(out.active) << r.name;
    // The view the camera should take, written here from the request.
    matrix34 v = poses[0].view_matrices[2 * 0];
    if (!r.recorded_view) {
      const float sp = std::sin(-0.2f), cp = std::cos(-0.2f);
      const float sy = std::sin(0.4f), cy = std::cos(0.4f);
      v = {cy, -sp * sy, sy * cp, 0, cp, sp, -sy, -sp * cy, cy * cp, 0, 0, 0};
      const vec3 t = through(v, {1.5f, 2.0f, -6.0f});
      v[9] = -(t[0]);
      v[10] = -(t[1]);
      v[11] = -(t[2]);
    }
    for (const vec3& q : {vec3{0, 0, 0}, vec3{1, 0, 0}, vec3{0, 2, -1}, vec3{-3, 1, 4}}) {
      const vec3 seen = through_camera(out.matrix, through(car_matrix, q));
      const vec3 wanted = through(v, q);
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(seen[k], wanted[k], 1e-3) << r.name;
    }
  }
}

TEST_F(replay_fixture, recorded_views_sky_and_projection_scale) {
  car_in_list(poses[0].car_matrix);
  in.request.view = 2;
  auto out = run();
  EXPECT_EQ(out.projection_scale, (std::array<float, 2>{3, 3}));
  EXPECT_EQ(out.sky_scroll, (std::array<float, 2>{20, 0}));
  EXPECT_FALSE(out.extra_object_valid);
  // View 2 with the look-back view on reads view 8.
  in.look_back_view = true;
  out = run();
  EXPECT_TRUE(out.projection_scale_valid);
  EXPECT_EQ(out.projection_scale, (std::array<float, 2>{9, 9}));
  // A projection scale with a value of 0, or not finite, is not valid; a sky
  // scroll that is not finite neither.
  poses[0].projection_scale[8] = {0, 4};
  EXPECT_FALSE(run().projection_scale_valid);
  poses[0].projection_scale[8] = {INFINITY, 4};
  poses[0].sky_scroll[8] = {NAN, 0};
  out = run();
  EXPECT_FALSE(out.projection_scale_valid);
  EXPECT_FALSE(out.sky_scroll_valid);
  EXPECT_TRUE(out.active);
  // A car the list does not draw is drawn from its pose.
  slots.clear();
  out = run();
  EXPECT_TRUE(out.extra_object_valid);
  EXPECT_EQ(out.extra_object.matrix, poses[0].car_matrix);
  EXPECT_EQ(out.extra_object.object_number, 5u);
}

TEST_F(replay_fixture, the_free_camera_or_an_inactive_override_leave_every_output_reset) {
  car_in_list(poses[0].car_matrix);
  ASSERT_TRUE(run().active);
  const auto reset = [](const render3d::replay_camera_outputs& o) {
    return !o.active && !o.sky_scroll_valid && !o.projection_scale_valid && !o.extra_object_valid &&
           o.sky_shift == std::array<float, 2>{} && o.matrix == matrix34{};
  };
  in.free_camera_on = true;
  EXPECT_TRUE(reset(run()));
  in.free_camera_on = false;
  in.request.valid = false;
  EXPECT_TRUE(reset(run()));
  in.request.valid = true;
  in.isolated_playback = false;
  EXPECT_TRUE(reset(run()));
  in.isolated_playback = true;
  in.list = nullptr;  // no complete list
  EXPECT_TRUE(reset(run()));
}

TEST_F(replay_fixture, the_sky_scroll_blends_the_nearer_way_round_and_the_turn_by_slerp) {
  car_in_list(poses[0].car_matrix);
  in.smoothed = true;
  in.frame1_drawn = true;
  in.weight = 0.5f;
  older_poses = poses;
  older_poses[0].sky_scroll[0] = {2040, 4};
  poses[0].sky_scroll[0] = {10, 8};
  auto out = run();
  EXPECT_EQ(out.sky_scroll, (std::array<float, 2>{2049, 6}));
  // Views of different ids are not blended; nor across a cut.
  older_poses[0].view_ids[0] = 1;
  EXPECT_EQ(run().sky_scroll, (std::array<float, 2>{10, 8}));
  older_poses[0].view_ids[0] = 0;
  in.cut = true;
  EXPECT_EQ(run().sky_scroll, (std::array<float, 2>{10, 8}));
  in.cut = false;

  // With the blended camera rotation B and both rotations valid, the camera
  // turns by B transposed after the slerp of the two view rotations.
  in.camera_rotation_valid = true;
  in.camera_rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  older_poses[0].rotations_valid = poses[0].rotations_valid = 1;
  struct row {
    const char* name;
    float older_angle, newer_angle;
    float expected_angle;  // of the camera's turn about y
  };
  const float pi = std::numbers::pi_v<float>;
  const row rows[] = {
      {"a plain slerp", 0.2f, 1.0f, 0.6f},
      {"the short way through a half turn", -0.9f * pi, 0.9f * pi, pi},
      {"nearly parallel: mixed linearly", 0.5f, 0.5f + 1e-5f, 0.5f},
  };
  for (const row& r : rows) {
    older_poses[0].view_rotations[0] = turn_y(r.older_angle);
    poses[0].view_rotations[0] = turn_y(r.newer_angle);
    out = run();
    ASSERT_TRUE(out.active) << r.name;
    const std::array<float, 9> expected = turn_y(r.expected_angle);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Row i of the output is column i of the turn.
        EXPECT_NEAR(out.matrix[3 * i + j], expected[3 * j + i], 2e-4) << r.name;
      }
    }
  }
  // B's own turn comes first: B = a turn by 0.3 and equal views give B^T.
  in.camera_rotation = turn_y(0.3f);
  older_poses[0].view_rotations[0] = poses[0].view_rotations[0] = turn_y(0.0f);
  out = run();
  const std::array<float, 9> back = turn_y(-0.3f);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(out.matrix[3 * i + j], back[3 * j + i], 1e-5);
  }
}

TEST_F(replay_fixture, singular_and_unfinished_matrices_are_refused_with_one_line) {
  struct row {
    const char* name;
    void (*spoil)(replay_fixture&);
  };
  const row rows[] = {
      {"a singular car matrix",
       [](replay_fixture& f) { f.slots[0].matrix = {1, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0}; }},
      {"a car matrix with a NaN", [](replay_fixture& f) { f.slots[0].matrix[10] = NAN; }},
      {"a recorded view matrix with an infinity",
       [](replay_fixture& f) { f.poses[0].view_matrices[0][4] = INFINITY; }},
      {"a nearly singular car matrix",
       [](replay_fixture& f) {
         f.slots[0].matrix = {1e-5f, 0, 0, 0, 1e-5f, 0, 0, 0, 1e-3f, 3e38f, 3e38f, 3e38f};
       }},
  };
  for (const row& r : rows) {
    SetUp();
    car_in_list(poses[0].car_matrix);
    r.spoil(*this);
    testing::internal::CaptureStderr();
    const auto out = run();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(out.active) << r.name;
    EXPECT_NE(said.find("Replay camera: invalid car matrix\n"), std::string::npos) << r.name;
  }
}

TEST_F(replay_fixture, the_cars_that_can_be_followed) {
  const std::function<bool(uint32_t, uint32_t)> accept_seven = [](uint32_t object, uint32_t) {
    return object == 7;
  };
  std::vector<replay_slot> frame(3);
  frame[0].object_number = 7;
  frame[0].is_car = true;
  frame[1].object_number = 3;
  frame[1].is_car = true;
  frame[2].object_number = 9;
  frame[2].is_car = true;
  frame[2].skipped = true;
  std::vector<car_pose> frame_poses(1);
  frame_poses[0].object_number = 7;
  frame_poses[0].valid = 1;
  EXPECT_EQ(render3d::replay_camera_cars(frame, frame_poses, &accept_seven),
            (std::vector<uint32_t>{3, 7}));
  // Without a hook only the slots with the car byte count.
  frame[0].is_car = false;
  EXPECT_EQ(render3d::replay_camera_cars(frame, frame_poses, nullptr), (std::vector<uint32_t>{3}));
  // A record with its own matrix that the hook accepts is found composed
  // with its slot's matrix.
  game::extra_model record;
  record.object_number = 7;
  record.has_matrix = 1;
  record.matrix = kx_test::translation_matrix(1, 2, 3);
  std::vector<game::extra_model> records{record};
  frame[1].extra_records = records;
  frame[1].matrix = kx_test::translation_matrix(10, 0, 0);
  frame[0].object_number = 8;
  matrix34 found{};
  ASSERT_TRUE(render3d::find_car_matrix(frame, 7, found, true, &accept_seven, nullptr));
  EXPECT_EQ(found, kx_test::translation_matrix(11, 2, 3));
  EXPECT_FALSE(render3d::find_car_matrix(frame, 7, found, true, nullptr, nullptr));
}

TEST(replay_car_pose, the_record_bytes_in_their_layout) {
  std::array<uint8_t, 1316> bytes{};
  const auto put = [&bytes](size_t at, auto value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  };
  put(0, uint32_t{42});
  put(4 + 48 * 8 + 4 * 10, 2.5f);   // view 8's translation y
  put(1012, uint8_t{1});            // rotations valid
  put(1016 + 8 * 3, 7.0f);          // sky scroll 3 x
  put(1112 + 8 * 2 + 4, 0.5f);      // projection scale 2 b
  put(1208 + 4 * 11, int32_t{-3});  // view id 11
  put(1256 + 4 * 9, 100.0f);        // the car's translation x
  put(1304, uint8_t{1});            // valid
  put(1308, uint32_t{0x40123});     // texture
  put(1312, uint32_t{0x1000});      // polygon
  const car_pose pose = render3d::read_car_pose(bytes);
  EXPECT_EQ(pose.object_number, 42u);
  EXPECT_EQ(pose.view_matrices[8][10], 2.5f);
  EXPECT_EQ(pose.rotations_valid, 1);
  EXPECT_EQ(pose.sky_scroll[3][0], 7.0f);
  EXPECT_EQ(pose.projection_scale[2][1], 0.5f);
  EXPECT_EQ(pose.view_ids[11], -3);
  EXPECT_EQ(pose.car_matrix[9], 100.0f);
  EXPECT_EQ(pose.valid, 1);
  EXPECT_EQ(pose.texture_address, 0x40123u);
  EXPECT_EQ(pose.polygon_address, 0x1000u);
}

}  // namespace replay_camera_tests
