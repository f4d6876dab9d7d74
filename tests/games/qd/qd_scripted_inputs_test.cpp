// The racing game's scenario players by name, and their scripted inputs at
// the frames where they change: coins, Start, wheel ramps, pedals, gears,
// views and the test-menu presses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/game/registry.h"
#include "games/qd/qd.h"
#include "games/qd/scenario_play.h"

namespace qd = game::qd;

namespace qd_scripted_inputs_test {

// Each name is made twice: through the registry with checks on, and directly with checks off. A
// checked player has a frame limit, longer for qualifying; an unchecked one reports 0 and passes
// even though no frame was run.
TEST(qd_scenarios, the_registry_makes_every_racing_scenario_by_name) {
  struct named {
    const char* name;
    int limit;
  };
  for (const named& n :
       {named{"", 20000}, named{"views", 20000}, named{"service", 20000}, named{"alternate", 20000},
        named{"intermediate", 20000}, named{"qualifying", 26000}}) {
    std::unique_ptr<game::auto_play> checked = game::create_game_auto_play("qd", n.name, 0, true);
    // Asserted rather than expected, because the next line dereferences the player.
    ASSERT_NE(checked, nullptr) << n.name;
    EXPECT_EQ(checked->frame_limit(), n.limit) << n.name;
    std::unique_ptr<game::auto_play> unchecked = qd::create_auto_play(n.name, 0, false);
    ASSERT_NE(unchecked, nullptr) << n.name;
    EXPECT_EQ(unchecked->frame_limit(), 0) << n.name;
    EXPECT_EQ(unchecked->verdict(), "") << "an unchecked run passes";
  }
  // Names match exactly, including case, and an unknown name gives a null pointer instead of
  // falling back to the plain race.
  EXPECT_EQ(qd::create_auto_play("Views", 0, true), nullptr);
  EXPECT_EQ(qd::create_auto_play("drive", 0, true), nullptr);
}

// One frame's expected inputs: port 0 and 1 bits, wheel, accelerator, brake.
struct expected_inputs {
  int frame;
  uint8_t port0;
  uint8_t port1;
  int wheel;
  int accelerator;
  int brake;
};

// Asks script_inputs, which takes no board, so these tables cover the part of the inputs that
// depends on the frame alone. The third button port must stay 0 and channels 3 to 7 must stay at
// -1.
void expect_inputs(game::auto_play& player, const std::vector<expected_inputs>& table) {
  for (const expected_inputs& e : table) {
    const input_replay::input_frame f = player.script_inputs(e.frame);
    EXPECT_EQ(f.buttons[0], e.port0) << "frame " << e.frame;
    EXPECT_EQ(f.buttons[1], e.port1) << "frame " << e.frame;
    EXPECT_EQ(f.buttons[2], 0) << "frame " << e.frame;
    EXPECT_EQ(f.analog[0], e.wheel) << "frame " << e.frame;
    EXPECT_EQ(f.analog[1], e.accelerator) << "frame " << e.frame;
    EXPECT_EQ(f.analog[2], e.brake) << "frame " << e.frame;
    for (int k = 3; k < 8; ++k) EXPECT_EQ(f.analog[k], -1);
  }
}

// Port 0 bits; the next line holds those of port 1. Coin and green share the value 0x01 and differ
// only by port, so a constant in the wrong column still compiles and means another button.
constexpr uint8_t coin = 0x01, test_press = 0x04, start = 0x10, red = 0x20, blue = 0x40,
                  yellow = 0x80;
constexpr uint8_t green = 0x01, down = 0x10, up = 0x20;

// A press lasts six frames, so the tables probe its first and last frame and the one after. From
// 3130 on, h is the frame minus 3130: the wheel repeats every 480 frames, the gears every 180 and
// the pedals every 900, braking for the last 180.
TEST(qd_scenarios, the_plain_race_coins_up_starts_and_ramps_the_wheel) {
  auto player = qd::create_auto_play("", 0, true);
  // The wheel rises as 32 + 192 * l / 239 with l = h % 480, in integer division: at h 95, 18240 /
  // 239 is 76, giving 108. From l 240 it falls by the same amounts, so 224 appears twice in a row
  // at the top. At h 720 a brake phase, a gear period and a falling ramp all begin together.
  expect_inputs(*player, {
                             {2999, 0, 0, -1, -1, -1},
                             {3000, coin, 0, -1, -1, -1},
                             {3005, coin, 0, -1, -1, -1},
                             {3006, 0, 0, -1, -1, -1},
                             {3060, coin, 0, -1, -1, -1},
                             {3065, coin, 0, -1, -1, -1},
                             {3068, 0, 0, -1, -1, -1},
                             {3120, start, 0, -1, -1, -1},
                             {3125, start, 0, -1, -1, -1},
                             {3129, 0, 0, -1, -1, -1},
                             {3130, 0, down, 32, 127, 48},  // h 0: the ramp's start, Shift Down
                             {3135, 0, down, 36, 127, 48},  // 32 + 960 / 239
                             {3136, 0, 0, 36, 127, 48},
                             {3220, 0, up, 104, 127, 48},  // h 90: Shift Up from half the period
                             {3225, 0, up, 108, 127, 48},  // h 95: the last Shift Up
                             {3226, 0, 0, 109, 127, 48},
                             {3369, 0, 0, 224, 127, 48},                    // h 239: the ramp's top
                             {3370, 0, 0, 224, 127, 48},                    // h 240: back down
                             {3609, 0, 0, 32, 127, 48},                     // h 479
                             {3850, 0, down, 224, 48, 127},                 // h 720: braking
                             {4000, 0, 0, 224 - 192 * 150 / 239, 48, 127},  // h 870: l 390
                             {4029, 0, 0, 224 - 192 * 179 / 239, 48, 127},  // h 899: l 419
                             {4030, 0, down, 224 - 192 * 180 / 239, 127, 48},  // h 900
                             {6000, 0, 0, 224 - 192 * 230 / 239, 127, 48},     // h 2870: l 470
                         });
}

// Both races turn the wheel at 3068, after the coins and before Start, and hold it until h 210 so
// that it is still over when the course is chosen. Only then does the race steering take over.
TEST(qd_scenarios, the_alternate_and_intermediate_races_hold_the_wheel_over_the_courses) {
  auto alternate = qd::create_auto_play("alternate", 0, true);
  // After the hold the wheel takes fixed positions instead of ramping: 32 below h 300, 224 below
  // 600, then 128, and 32 again at 900. The gear period is 240 frames here, with Shift Up at 120.
  expect_inputs(*alternate, {
                                {3067, 0, 0, -1, -1, -1},
                                {3068, 0, 0, 224, -1, -1},
                                {3120, start, 0, 224, -1, -1},
                                {3130, 0, down, 224, 127, 48},
                                {3250, 0, up, 224, 127, 48},  // h 120: half of the 240 period
                                {3255, 0, up, 224, 127, 48},  // h 125
                                {3256, 0, 0, 224, 127, 48},
                                {3339, 0, 0, 224, 127, 48},
                                {3340, 0, 0, 32, 127, 48},      // h 210: below 300
                                {3430, 0, 0, 224, 127, 48},     // h 300
                                {3610, 0, down, 224, 48, 127},  // h 480: braking, period start
                                {3730, 0, up, 128, 127, 48},    // h 600
                                {4029, 0, 0, 128, 127, 48},     // h 899
                                {4030, 0, 0, 32, 127, 48},      // h 900
                            });
  auto intermediate = qd::create_auto_play("intermediate", 0, true);
  // Holds 176, then joins the plain ramp where it would be by now rather than at its start: at h
  // 210, 192 * 210 / 239 is 168, so the wheel goes from 176 to 200. By h 720 the inputs equal
  // those of the plain race.
  expect_inputs(*intermediate, {
                                   {3067, 0, 0, -1, -1, -1},
                                   {3068, 0, 0, 176, -1, -1},
                                   {3123, start, 0, 176, -1, -1},
                                   {3130, 0, down, 176, 127, 48},
                                   {3339, 0, 0, 176, 127, 48},
                                   {3340, 0, 0, 32 + 192 * 210 / 239, 127, 48},
                                   {3850, 0, down, 224, 48, 127},
                               });
}

// The expected values for the views run are computed, not listed, since the view presses lie on
// top of the plain race's steering, gears and pedals.
TEST(qd_scenarios, the_views_race_presses_each_view_and_the_service_run_the_test_menu) {
  auto views = qd::create_auto_play("views", 0, true);
  const auto wheel_at = [](int n) {
    // The position l within the 480-frame period; the second half subtracts 240 so that the fall
    // starts from 224 exactly.
    const int l = (n - 3130) % 480;
    return l < 240 ? 32 + 192 * l / 239 : 224 - 192 * (l - 240) / 239;
  };
  // True while braking, when the accelerator drops to 48 and the brake rises to 127.
  const auto pedal = [](int n) { return (n - 3130) % 900 >= 720; };
  std::vector<expected_inputs> table;
  for (int n : {3999, 4000, 4005, 4006, 4900, 4905, 5800, 5805, 5806, 6699, 6700, 6705, 6706}) {
    uint8_t port0 = 0;
    // Presses start at 4000, 4900 and 5800 and last six frames. The fourth view, green, follows at
    // 6700 but belongs to port 1, so it is handled separately.
    if (n >= 4000 && n <= 6699 && (n - 4000) % 900 <= 5)
      port0 = (n < 4900 ? red : n < 5800 ? blue : yellow);
    uint8_t port1 = (n >= 6700 && n <= 6705) ? green : 0;
    // The presses are 900 frames apart, five whole gear periods, so each one starts at the same
    // place: (4000 - 3130) % 180 is 150, clear of both shifts. Another spacing could put a shift
    // on the same frame, hence the bits are combined with |=.
    const int m = (n - 3130) % 180;
    if (m <= 5) port1 |= down;
    if (m >= 90 && m <= 95) port1 |= up;
    table.push_back({n, port0, port1, wheel_at(n), pedal(n) ? 48 : 127, pedal(n) ? 127 : 48});
  }
  expect_inputs(*views, table);

  auto service = qd::create_auto_play("service", 0, true);
  // No coin and no Start at 3120. The test press opens the menu and green at 6000 leaves it, and
  // the released frames 3006 and 6006 are the earliest at which the service checks report each
  // change.
  expect_inputs(*service, {
                              {2999, 0, 0, -1, -1, -1},
                              {3000, test_press, 0, -1, -1, -1},
                              {3005, test_press, 0, -1, -1, -1},
                              {3006, 0, 0, -1, -1, -1},
                              {3120, 0, 0, -1, -1, -1},
                              {3500, 0, 0, -1, -1, -1},
                              {6000, 0, green, -1, -1, -1},
                              {6005, 0, green, -1, -1, -1},
                              {6006, 0, 0, -1, -1, -1},
                          });
}

// The presses up to 4560 work through the test menu; the race then begins 3000 frames later than
// in the plain run, with one coin at 6000 and Start at 6120.
TEST(qd_scenarios, qualifying_edits_the_test_menu_then_races_flat_out) {
  auto player = qd::create_auto_play("qualifying", 0, true);
  // Rows need not be in frame order, as 3399 before 3380 shows: the script keeps no state between
  // calls. At 6130 and 6220 the plain race would shift down and up, but here no gear is pressed.
  // The wheel stays at 128 in the script; the steering seen from inputs comes from the driver.
  expect_inputs(
      *player,
      {
          {2999, 0, 0, -1, -1, -1},     {3000, test_press, 0, -1, -1, -1},
          {3100, red, 0, -1, -1, -1},   {3106, 0, 0, -1, -1, -1},
          {3120, red, 0, -1, -1, -1},   {3140, 0, green, -1, -1, -1},
          {3200, red, 0, -1, -1, -1},   {3205, red, 0, -1, -1, -1},
          {3206, 0, 0, -1, -1, -1},     {3220, red, 0, -1, -1, -1},
          {3399, 0, 0, -1, -1, -1},     {3380, red, 0, -1, -1, -1},
          {3420, blue, 0, -1, -1, -1},  {3440, red, 0, -1, -1, -1},
          {3500, 0, green, -1, -1, -1}, {3540, red, 0, -1, -1, -1},
          {3580, 0, green, -1, -1, -1}, {4000, red, 0, -1, -1, -1},
          {4060, red, 0, -1, -1, -1},   {4420, red, 0, -1, -1, -1},
          {4480, 0, 0, -1, -1, -1},     {4560, 0, green, -1, -1, -1},
          {5001, 0, 0, -1, -1, -1},     {6000, coin, 0, -1, -1, -1},
          {6005, coin, 0, -1, -1, -1},  {6060, 0, 0, -1, -1, -1},  // the second coin is left out
          {6065, 0, 0, -1, -1, -1},     {6120, start, 0, -1, -1, -1},
          {6130, 0, 0, 128, 255, 48},  // no gear button
          {6220, 0, 0, 128, 255, 48},   {7000, 0, 0, 128, 255, 48},
      });
}

}  // namespace qd_scripted_inputs_test
