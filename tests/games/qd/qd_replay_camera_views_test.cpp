// The replay camera's views and followed car on an isolated playback
// machine of the racing game, and the rival-car setting copied onto it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "qd_test_board.h"

namespace {

using game::qd::car_has_cockpit;

// Car records lie 640 (0x280) bytes apart, so car_at(2) is 0x400d00 + 0x500 = 0x401200.
uint32_t car_at(int n) {
  return 0x400d00 + 640 * static_cast<uint32_t>(n);
}

// The board is static and shared by the tests, so each call has to undo whatever an earlier test
// left: ROM, both RAMs, racing state, poses and camera. References from two calls name the same
// machine.
karvex& cleared_playback_board() {
  static std::unique_ptr<karvex> board = [] {
    karvex::regions regions;
    regions.maincpu.assign(0x1000000, 0);
    regions.polygons.assign(4 * 0x1000, 0);
    regions.game = "qd";
    // This flag is what lets the override calls succeed; a board without it refuses them, as the
    // failures test shows with its live board.
    regions.isolated_playback = true;
    return std::make_unique<karvex>(std::move(regions));
  }();
  // The ROM is cleared too because the tests write descriptors, tables and names into it.
  std::fill(board->images().maincpu.begin(), board->images().maincpu.end(), 0);
  std::fill(board->nvram().begin(), board->nvram().end(), 0);
  std::fill(board->work_ram().begin(), board->work_ram().end(), 0);
  // A new gameplay object brings a new racing state, so the rival-car setting and the last view of
  // an earlier test do not carry over.
  board->gameplay() = game::qd::create_gameplay(*board);
  board->frames().newer.poses.clear();
  board->set_replay_camera({});
  return *board;
}

struct playback {
  karvex& machine = cleared_playback_board();
  // The word at 0x501320 names the player's car record. With car 0 there, the camera reports that
  // car as 0 and not by its address.
  playback() { qd_test::put_ram_word(machine, 0x501320, car_at(0)); }
  // The machine outlives the fixture, so the override is taken off here.
  ~playback() { machine.set_replay_camera({}); }
  // A reference into the compositor, not a copy: one call made after a step shows what that step
  // left.
  const karvex::replay_camera_override& camera() const {
    return machine.compositor().replay_override;
  }
  void game_view(uint8_t view) { qd_test::put_ram_byte(machine, 0x501d02, view); }
  // Captured cars: each a running car record whose bodies are the model of
  // the descriptor at 0x200000 (polygon word 0x800), with a recorded pose of
  // that model.
  void capture(const std::vector<int>& cars) {
    auto& rom = machine.images().maincpu;
    std::fill(rom.begin() + 0x200000, rom.begin() + 0x200008, 0);
    // Words are little-endian: 0x08 in byte 1 of the cleared word reads as 0x800, the polygon
    // address given to the pose below.
    rom[0x200001] = 0x08;
    for (int n : cars) {
      // The top bit of the status word marks the car as running.
      qd_test::put_ram_word(machine, car_at(n), 0x80000000);
      qd_test::put_ram_word(machine, car_at(n) + 0x18, 0x200000);
      qd_test::put_ram_word(machine, car_at(n) + 0xa8, 0x200000);
      qd_test::put_ram_word(machine, car_at(n) + 0xa2, 0x200000);
      render3d::car_pose pose;
      pose.object_number = car_at(n);
      pose.valid = 1;
      pose.polygon_address = 0x800;
      history::pose_record record;
      std::memcpy(record.bytes.data(), &pose, sizeof pose);
      machine.frames().newer.poses.push_back(record);
    }
  }
  // Car 0 means the player's car. A failed ASSERT here leaves this helper but not the calling
  // test.
  void follow(uint32_t car, int32_t view, bool mounted) {
    karvex::replay_camera_override o;
    o.valid = 1;
    o.recorded_view = 1;
    o.car = car;
    o.view = view;
    o.mounted = mounted;
    ASSERT_TRUE(machine.set_replay_camera(o));
  }
};

TEST(qd_replay_camera_views, mode_0_runs_through_all_six_views) {
  playback p;
  // No override is set yet, so the first cycle starts from the game's view 3 and gives 4.
  p.game_view(3);
  const struct {
    int32_t view;
    uint32_t mounted;
  } steps[] = {{4, 0}, {5, 0}, {2, 0}, {1, 1}, {0, 0}, {3, 0}};
  for (const auto& step : steps) {
    ASSERT_TRUE(game::qd::cycle_replay_views(p.machine));
    EXPECT_EQ(p.camera().view, step.view);
    EXPECT_EQ(p.camera().mounted, step.mounted) << step.view;
    EXPECT_EQ(p.camera().car, 0u);
    EXPECT_EQ(p.camera().recorded_view, 1u);
    EXPECT_EQ(p.camera().valid, 1u);
  }
}

// The groups are views 0 to 3 and views 4 and 5. Leaving a group remembers its view: the second
// toggle returns to 2, and after cycling to 1 and toggling twice the camera is at 1 again, not at
// 2.
TEST(qd_replay_camera_views, mode_1_goes_between_the_groups_to_the_last_view_of_each) {
  playback p;
  p.game_view(2);
  ASSERT_TRUE(game::qd::init_replay_camera(p.machine));
  EXPECT_EQ(p.camera().view, 2);
  ASSERT_TRUE(game::qd::toggle_replay_view_group(p.machine));
  // No view of the 4 and 5 group has been shown yet; it is entered at 5.
  EXPECT_EQ(p.camera().view, 5);
  ASSERT_TRUE(game::qd::cycle_view_within_group(p.machine));
  EXPECT_EQ(p.camera().view, 4);
  ASSERT_TRUE(game::qd::toggle_replay_view_group(p.machine));
  EXPECT_EQ(p.camera().view, 2);
  ASSERT_TRUE(game::qd::cycle_view_within_group(p.machine));
  EXPECT_EQ(p.camera().view, 1);
  EXPECT_EQ(p.camera().mounted, 1u);
  ASSERT_TRUE(game::qd::toggle_replay_view_group(p.machine));
  EXPECT_EQ(p.camera().view, 4);
  ASSERT_TRUE(game::qd::toggle_replay_view_group(p.machine));
  EXPECT_EQ(p.camera().view, 1);
  // The first override of a session takes the game's in-car view as it is.
  p.game_view(0x05);
  // Game view byte 5 becomes the mounted view 1, not view 5. The last replay view is 5 afterwards,
  // although the toggles above had left that group at 4.
  ASSERT_TRUE(game::qd::init_replay_camera(p.machine));
  EXPECT_EQ(p.camera().view, 1);
  EXPECT_EQ(p.camera().mounted, 1u);
  EXPECT_EQ(game::qd::racing_state(p.machine)->last_replay_view, 5);
}

TEST(qd_replay_camera_views, mode_2_keeps_to_the_group) {
  playback p;
  // Indexed by the view before the step: 3, 2, 1, 0 go down and wrap to 3, while 4 and 5 swap.
  const int32_t expected[6] = {3, 0, 1, 2, 5, 4};
  for (int32_t from = 0; from < 6; ++from) {
    // View 1 is the in-car view, so it is the one set as mounted.
    p.follow(0, from, from == 1);
    ASSERT_TRUE(game::qd::cycle_view_within_group(p.machine));
    EXPECT_EQ(p.camera().view, expected[from]) << from;
  }
}

TEST(qd_replay_camera_views, a_rival_has_the_in_car_view_only_on_the_player_models) {
  playback p;
  p.follow(car_at(2), 2, false);
  // With arcade rivals the step does not stop at view 1 but goes on to 0, still on the same car.
  ASSERT_TRUE(game::qd::cycle_replay_views(p.machine));  // 2 -> 1
  EXPECT_EQ(p.camera().view, 0);
  EXPECT_EQ(p.camera().mounted, 0u);
  EXPECT_EQ(p.camera().car, car_at(2));
  game::qd::set_rival_cars(p.machine, true);
  // The step above moved the camera to 0, so it is put back to 2 for an equal start.
  p.follow(car_at(2), 2, false);
  ASSERT_TRUE(game::qd::cycle_replay_views(p.machine));
  EXPECT_EQ(p.camera().view, 1);
  EXPECT_EQ(p.camera().mounted, 1u);
  // The player's car passes both as 0 and by its own address; both are checked with the setting
  // on.
  EXPECT_TRUE(car_has_cockpit(p.machine, 0));
  EXPECT_TRUE(car_has_cockpit(p.machine, car_at(0)));
}

TEST(qd_replay_camera_views, switching_cars_both_ways) {
  playback p;
  // Cars 0, 2 and 5 leave gaps, so switching must skip records without a pose and wrap at both
  // ends: forwards from car 5 comes back to 0.
  p.capture({0, 2, 5});
  p.game_view(2);
  ASSERT_TRUE(game::qd::init_replay_camera(p.machine));
  const struct {
    int direction;
    uint32_t car;
  } steps[] = {{1, car_at(2)}, {1, car_at(5)}, {1, 0}, {-1, car_at(5)}, {-1, car_at(2)}, {-1, 0}};
  for (const auto& step : steps) {
    ASSERT_TRUE(game::qd::switch_replay_car(p.machine, step.direction));
    EXPECT_EQ(p.camera().car, step.car);
    EXPECT_EQ(p.camera().view, 2);
  }
  // A followed car that is not captured: the first going forwards, the last backwards.
  p.follow(car_at(7), 3, false);
  ASSERT_TRUE(game::qd::switch_replay_car(p.machine, 1));
  EXPECT_EQ(p.camera().car, 0u);
  p.follow(car_at(7), 3, false);
  ASSERT_TRUE(game::qd::switch_replay_car(p.machine, -1));
  EXPECT_EQ(p.camera().car, car_at(5));
  EXPECT_EQ(p.camera().view, 3);
  // The in-car view moves to a rival as view 0.
  p.follow(0, 1, true);
  // The next captured car is car 2, an arcade rival on this fresh board, so view 1 cannot be kept.
  ASSERT_TRUE(game::qd::switch_replay_car(p.machine, 1));
  EXPECT_EQ(p.camera().view, 0);
  EXPECT_EQ(p.camera().mounted, 0u);
}

TEST(qd_replay_camera_views, failures_are_told_and_keep_the_camera) {
  playback p;
  // The followed car is the sole captured one, so a valid direction still has nowhere to go.
  p.capture({0});
  p.follow(0, 2, false);
  log_capture log;
  {
    log_scope scope(log.record());
    EXPECT_FALSE(game::qd::switch_replay_car(p.machine, 1));
    EXPECT_FALSE(game::qd::switch_replay_car(p.machine, 2));
    // With no poses at all the message is the same as with one.
    p.machine.frames().newer.poses.clear();
    EXPECT_FALSE(game::qd::switch_replay_car(p.machine, -1));
  }
  EXPECT_EQ(log.text(),
            "QD replay camera: no other captured car is available\n"
            "QD replay camera: invalid car selection direction 2\n"
            "QD replay camera: no other captured car is available\n");
  EXPECT_EQ(p.camera().view, 2);
  EXPECT_EQ(p.camera().car, 0u);
  // A machine that is not an isolated playback machine refuses every override.
  qd_test::course_board live;
  EXPECT_FALSE(game::qd::init_replay_camera(live.machine));
  EXPECT_FALSE(game::qd::cycle_replay_views(live.machine));
}

TEST(qd_replay_camera_views, turning_rivals_to_arcade_cars_leaves_a_rivals_in_car_view) {
  playback p;
  qd_test::course_board source;
  game::qd::set_rival_cars(source.machine, true);
  // This copies the setting outright; the calls below go through accepts_render_settings_from,
  // whose result also tells whether anything changed.
  EXPECT_TRUE(p.machine.copy_render_settings(source.machine));
  EXPECT_EQ(game::qd::racing_state(p.machine)->player_rival_cars, 1);
  // False here means that the settings already agree. An unusable source gives false as well, but
  // with a log line.
  EXPECT_FALSE(game::qd::accepts_render_settings_from(p.machine, source.machine));
  p.follow(car_at(3), 1, true);
  game::qd::set_rival_cars(source.machine, false);
  EXPECT_TRUE(game::qd::accepts_render_settings_from(p.machine, source.machine));
  EXPECT_EQ(p.camera().view, 0);
  EXPECT_EQ(p.camera().mounted, 0u);
  EXPECT_EQ(p.camera().car, car_at(3));
  // The player's own in-car view stays.
  game::qd::set_rival_cars(source.machine, true);
  // Sets up the next case by turning the setting back on; the result is not needed.
  game::qd::accepts_render_settings_from(p.machine, source.machine);
  p.follow(0, 1, true);
  game::qd::set_rival_cars(source.machine, false);
  EXPECT_TRUE(game::qd::accepts_render_settings_from(p.machine, source.machine));
  EXPECT_EQ(p.camera().view, 1);
  // A source without the racing state.
  auto kept = source.machine.gameplay().state;
  source.machine.gameplay().state = std::make_shared<game::gameplay_state>();
  log_capture log;
  {
    log_scope scope(log.record());
    EXPECT_FALSE(game::qd::accepts_render_settings_from(p.machine, source.machine));
  }
  source.machine.gameplay().state = kept;
  EXPECT_EQ(log.text(), "QD replay: incompatible render settings source\n");
}

TEST(qd_replay_camera_views, the_label_of_the_followed_car) {
  playback p;
  p.capture({0, 4});
  EXPECT_EQ(game::qd::selected_car_text(p.machine), "Recorded car");
  // The number shown is the record index plus one: car_at(4) is "Car 5". An address off the
  // 640-byte step gets no number; 0x403300 is 0x80 bytes into record 15.
  const struct {
    uint32_t car;
    bool placed;
    const char* text;
  } cases[] = {
      {0, true, "Player car"},
      {0, false, "Player car unavailable"},
      {car_at(4), true, "Car 5"},
      {car_at(4), false, "Car 5 unavailable"},
      {car_at(15), true, "Car 16 unavailable"},  // not captured
      {car_at(4) + 4, true, "Selected car unavailable"},
      {0x403300, true, "Selected car unavailable"},
  };
  for (const auto& c : cases) {
    p.follow(c.car, 0, false);
    // No frame is drawn here, so the test sets by hand whether the camera was placed.
    p.machine.compositor().replay_camera_set = c.placed;
    EXPECT_EQ(game::qd::selected_car_text(p.machine), c.text);
  }
  p.machine.compositor().replay_camera_set = false;
}

TEST(qd_replay_camera_views, driver_names_from_the_course_tables) {
  playback p;
  auto& rom = p.machine.images().maincpu;
  const auto put_word = [&](uint32_t address, uint32_t value) {
    for (uint32_t n = 0; n < 4; ++n) rom[address + n] = static_cast<uint8_t>(value >> (8 * n));
  };
  // Writes no terminator; the cleared ROM supplies the zero bytes that follow.
  const auto put_name = [&](uint32_t address, const std::string& name) {
    std::copy(name.begin(), name.end(), rom.begin() + address);
  };
  // Course 1's table of three computer drivers at 0x2e1000; names from 0x2f0000.
  put_word(0xfd59ad + 4, 0x2e1000);
  rom[0x2e1000] = 3;
  put_word(0xfd5aec, 0x2f0000);
  put_name(0x2f0000, "  PLAYER ONE  ");
  // Name pointers run backwards: driver n of a table of count c uses slot c + 7 - n, here 3 + 7 -
  // 2 = 8. Slot 0 is the player's.
  put_word(0xfd5aec + 4 * (3 + 7 - 2), 0x2f0010);
  put_name(0x2f0010, "  A. DRIVER   ");
  put_word(0xfd5aec + 4 * (3 + 7 - 0), 0x2f0020);
  // A name of blanks alone trims to nothing, which is why the valid first entry gives an empty
  // text.
  put_name(0x2f0020, "             ");
  qd_test::put_ram_byte(p.machine, 0x501934, 1);
  // Entries start one byte after the count and are 16 bytes long, so driver 2 is at 0x2e1001 + 32.
  const struct {
    uint32_t entry;
    const char* name;
  } cases[] = {
      {0, "PLAYER ONE"},       {0x2e1000 + 1 + 32, "A. DRIVER"},
      {0x2e1000 + 1, ""},      {0x2e1000 + 2 + 32, ""},  // not on an entry's step
      {0x2e1000 + 1 + 48, ""},                           // past the count
      {0x2e1000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(game::qd::driver_name_text(p.machine, c.entry), c.name);
  qd_test::put_ram_byte(p.machine, 0x501934, 3);
  // A course number without a table yields no driver, while the player's name does not depend on
  // the course.
  EXPECT_EQ(game::qd::driver_name_text(p.machine, 0x2e1000 + 1 + 32), "");
  EXPECT_EQ(game::qd::driver_name_text(p.machine, 0), "PLAYER ONE");
}

}  // namespace
