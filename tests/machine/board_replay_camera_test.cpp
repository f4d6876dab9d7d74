// The replay camera on an isolated playback machine: the synthetic game's
// picture seen from a car's recorded view, the car drawn from its pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "machine/karvex.h"
#include "support/golden_picture.h"
#include "support/picture_hash.h"
#include "tests/machine/synthetic_game.h"

namespace board_replay_camera_tests {

std::unique_ptr<karvex> playback_board() {
  karvex::regions regions = synthetic_game::make_picture_regions();
  regions.isolated_playback = true;
  auto board = std::make_unique<karvex>(std::move(regions));
  board->set_render_scale(1);
  board->set_aspect(4.0f / 3.0f);
  board->create_sound_board();
  board->reset();
  return board;
}

// Car 5: the game's cube model, one unit in size, 6 units ahead of the
// game's camera and a little below; its view 0 looks at it from behind and
// above, turned a little to the left.
history::pose_record car_record() {
  render3d::car_pose pose;
  pose.object_number = 5;
  pose.valid = 1;
  pose.texture_address = 0x40100;
  pose.polygon_address = 0x30000000;
  pose.car_matrix = {0.7f, 0, 0, 0, 0.7f, 0, 0, 0, 0.7f, 0.5f, -1.5f, 7.0f};
  const float c = std::cos(0.35f), s = std::sin(0.35f);
  pose.view_matrices[0] = {c, 0, -s, 0, 1, 0, s, 0, c, 0.5f, -1.2f, 4.5f};
  pose.projection_scale[0] = {64, 64};
  history::pose_record record;
  std::memcpy(record.bytes.data(), &pose, sizeof pose);
  return record;
}

TEST(board_replay_camera, a_playback_machine_draws_from_a_cars_recorded_view) {
  auto board = playback_board();
  for (int i = 0; i < 3; ++i) board->run_frame();
  const std::string game_view = kx_test::sha256_hex(board->picture());
  board->frames().lists[0].list_poses = {car_record()};
  karvex::replay_camera_override o;
  o.valid = 1;
  o.recorded_view = 1;
  o.car = 5;
  ASSERT_TRUE(board->set_replay_camera(o));
  board->run_frame();
  EXPECT_TRUE(board->compositor().replay_camera_set);
  EXPECT_TRUE(board->renderer().replay.extra_object_valid);
  EXPECT_NE(kx_test::sha256_hex(board->picture()), game_view);
  EXPECT_TRUE(kx_test::matches_golden(
      board->picture(), "688062bef13033b01738ff5424aed25f10f43320cff30e8ae6debe37477bcc87",
      "kxtest_replay_camera_car5_view0"));
  // The override switched off: the game's own camera again.
  o.valid = 0;
  ASSERT_TRUE(board->set_replay_camera(o));
  board->run_frame();
  EXPECT_FALSE(board->compositor().replay_camera_set);
  EXPECT_FALSE(board->renderer().cameras.replay_camera_active);
}

}  // namespace board_replay_camera_tests
