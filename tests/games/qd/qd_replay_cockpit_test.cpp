// The player sample and its logic record, the cockpit and rival wheels drawn
// around a replay camera inside a car, and the replay car records of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/log/log_capture.h"
#include "qd_paint_fixture.h"
#include "qd_pose_reference.h"
#include "video/render3d/replay_camera.h"

namespace qd_cockpit_test {

using qd_test::reference_pose;

// Distinct polygon words let a test tell which model a hook returned or accepted.
constexpr uint32_t player_body = 0x3100;
constexpr uint32_t rival_body = 0x3200;
constexpr uint32_t rival_reduced = 0x3280;

// The models the cockpit and wheels name, each with its own polygon word.
struct named_model {
  uint32_t descriptor, polygon;
};
constexpr named_model steering_wheel{0x2e0740, 0x1000};
constexpr named_model turned_part{0x2e91a0, 0x1010};
constexpr named_model arm{0x2e07f0, 0x1020};
constexpr named_model dash_left{0x2e0780, 0x1030};
constexpr named_model dash_right{0x2e0790, 0x1040};
constexpr named_model needle{0x2e07b0, 0x1050};
// Same order as wheel_places below: front then rear, and within each pair the wheel at positive x
// first.
constexpr std::array<named_model, 4> wheels = {
    {{0x2e05d0, 0x1200}, {0x2e05f0, 0x1210}, {0x2e05c0, 0x1220}, {0x2e05e0, 0x1230}}};
// Hand models of pose pair j: right 0x1100 + 2j, left 0x1101 + 2j.
uint32_t hand_polygon(uint32_t h, int side) {
  // Two hand poses share a pair of models: pose 5 gives j = 2, so 0x1104 and 0x1105.
  return 0x1100 + 2 * (h / 2) + static_cast<uint32_t>(side);
}

constexpr std::array<std::array<float, 3>, 4> wheel_places = {
    {{0.8f, 0.3f, 1.4f}, {-0.8f, 0.3f, 1.4f}, {0.8f, 0.32f, -1.2f}, {-0.8f, 0.32f, -1.2f}}};

// One step of the Part's pose operations, done with GLM rotations: turn (i)
// rotates about z, x and y for i = 0, 1, 2, applied to the pose's rows.
struct glm_pose : reference_pose {
  // Angles count 65536 to a full turn. The new rotation multiplies from the left, so it acts in
  // the pose's own turned axes and the order of calls matters. The pose is changed in place; copy
  // it first to branch off.
  glm_pose& turn(int i, int32_t angle) {
    static const glm::vec3 axes[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    rotation = glm::mat3(glm::rotate(glm::mat4(1.0f), qd_test::radians(angle), axes[i])) * rotation;
    return *this;
  }
  // The offset runs along the pose's current rows, so a move after a turn goes in the turned
  // direction.
  glm_pose& move(float a, float b, float c) {
    translation += glm::transpose(rotation) * glm::vec3(a, b, c);
    return *this;
  }
};

// A board with two running cars: car 0, the player's, and car 2, a computer rival whose full and
// reduced bodies differ. It fills the ROM tables the cockpit and wheels are built from. Car 0 uses
// one descriptor in its three model slots.
struct cockpit_board : qd_test::replay_camera_board {
  cockpit_board() {
    put32(0x501320, car(0));
    put32(car(0), 0x80000000);
    put_descriptor(0x200010, player_body, 0x40020);
    put32(car(0) + 0x18, 0x200010);
    put32(car(0) + 0xa2, 0x200010);
    put32(car(0) + 0xa8, 0x200010);
    put32(car(2), 0x80000000);
    put8(car(2) + 4, 9);  // a computer driver
    put_descriptor(0x200020, rival_body, 0x40030);
    put_descriptor(0x200030, rival_reduced, 0x40040);
    // The full body is named at +0x18 and the reduced one at +0xa8, so tests can ask for either.
    put32(car(2) + 0x18, 0x200020);
    put32(car(2) + 0xa8, 0x200030);
    for (const named_model& m : {steering_wheel, turned_part, arm, dash_left, dash_right, needle})
      put_descriptor(m.descriptor, m.polygon, 0x40001);
    for (const named_model& m : wheels) put_descriptor(m.descriptor, m.polygon, 0x40002);
    // Seven pairs cover hand poses 0 to 12, two poses to a pair except the last; the descriptors
    // are 12 bytes apart and the pointers to them 4.
    for (uint32_t j = 0; j < 7; ++j) {
      for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t descriptor = 0x200100 + 24 * j + 12 * side;
        put_descriptor(descriptor, hand_polygon(2 * j, static_cast<int>(side)), 0x40003);
        put32(0xfd49c1 + 8 * j + 4 * side, descriptor);
      }
    }
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t k = 0; k < 3; ++k) put_float(0xfd3856 + 12 * i + 4 * k, wheel_places[i][k]);
    // Seven gears with falling ratios (0.5, 0.25, 0.167 and so on) and the same engine limit of
    // 9000 for each; the moving rival case below depends on these values.
    for (uint32_t g = 0; g < 7; ++g) {
      put_float(0xfd37ba + 4 * g, 0.5f / static_cast<float>(g + 1));
      put32(0xfd37f2 + 4 * g, 9000);
    }
  }
  std::vector<game::extra_model> extras(uint32_t object, uint32_t polygon) {
    return hooks().extra_models(object, polygon);
  }
};

// The polygon word identifies the model, and the object number ties it to the car it is drawn
// with.
void expect_model(const game::extra_model& got, const named_model& want, uint32_t car,
                  const reference_pose& pose, const std::string& what) {
  EXPECT_EQ(got.polygon, want.polygon) << what;
  EXPECT_EQ(got.object_number, car) << what;
  EXPECT_EQ(got.anchor, 0u) << what;
  qd_test::expect_pose(got, pose, what.c_str(), 5e-5f);
}

// The cockpit as the Part builds it, for steering s, hand pose h and needle turn n.
std::vector<std::pair<named_model, glm_pose>> reference_cockpit(int32_t s, uint32_t h, int32_t n) {
  std::vector<std::pair<named_model, glm_pose>> out;
  glm_pose w;
  // The wheel's pose is the base of the turned part, hands and arms, so steering carries them
  // along; the dash parts and needle start afresh and do not turn with it.
  w.move(0, 0.39f, 0.9f).turn(0, s);
  out.push_back({steering_wheel, w});
  glm_pose t = w;
  // The turn falls by 336 a pose: 2016 at pose 0, 0 at pose 6 and -2016 at pose 12.
  out.push_back({turned_part, t.move(0, -0.015f, 0.02f).turn(2, 2016 - 336 * int32_t(h))});
  for (int side = 0; side < 2; ++side) {
    // Side 0 is the right hand, at positive x.
    const float x = side == 0 ? 0.1f : -0.1f;
    glm_pose grip = w;
    out.push_back({{0, hand_polygon(h, side)}, grip.move(x, 0, -0.03f)});
    glm_pose reach = w;
    // The two arms splay by 2048 either way, and s / 4 truncates towards zero: -4736 gives -1184.
    reach.move(x, 0, 0).turn(2, s / 4 + 2048 - 4096 * side).turn(1, 23040).turn(0, s / 4);
    out.push_back({arm, reach});
  }
  glm_pose left, right, dial;
  out.push_back({dash_left, left.move(0, 0.397f, 0.97f).turn(1, -2000)});
  out.push_back({dash_right, right.move(0, 0.402f, 0.96f).turn(1, -2000)});
  // The needle turns in its own plane before the dash's tilt of -2000, about 11 degrees, is
  // applied. It is the ninth model, which the needle test reads as got[8].
  out.push_back({needle, dial.move(0, 0.4f, 0.95f).turn(0, n).turn(1, -2000)});
  return out;
}

void expect_cockpit(const std::vector<game::extra_model>& got, uint32_t car, int32_t s, uint32_t h,
                    int32_t n, const std::string& what) {
  const auto want = reference_cockpit(s, h, n);
  // Extra models may follow the cockpit, as a rival's four wheels do; the first nine must come in
  // the reference order.
  ASSERT_GE(got.size(), want.size()) << what;
  for (size_t k = 0; k < want.size(); ++k) {
    expect_model(got[k], want[k].first, car, want[k].second, what + " model " + std::to_string(k));
  }
}

// The needle's turn for an engine value: 4 q - q / 2 of the Part's q.
int32_t reference_needle(int32_t r) {
  // Up to 6000 the sum is 0x8000, which wraps to -32768 as a signed 16-bit value and gives a turn
  // of -114688. At 6001, q is -32767 and the turn -114685, three units on.
  int32_t q = static_cast<int16_t>(static_cast<uint16_t>(
      static_cast<int32_t>(std::trunc(std::max(0, r - 6000) * 1.365)) + 0x8000));
  // The end stop: larger engine values turn the needle no further.
  q = std::min(q, -18773);
  return 4 * q - q / 2;
}

TEST(qd_replay_cockpit, the_player_sample_and_the_logic_record) {
  cockpit_board b;
  // The sample is a side effect of one particular read, that of 0x501a2c by the code at 0xfe48dc;
  // the hook must see both addresses.
  const auto read_view_word = [&b] { b.hooks().filter_read32(0xfe48dc, 0x501a2c, 0x1234); };
  EXPECT_EQ(b.hooks().capture_logic_record().valid, 0);
  b.put16(b.car(0) + 0x2c, 0xff00);
  b.put16(b.car(0) + 0x1b8, 0x0140);  // (0xff00 + 0x140) mod 65536 = 0x40 -> 2
  b.put16(b.car(0) + 0x4e, 0x1000);
  b.put16(b.car(0) + 0x6e, 0x0020);  // 0x1020 -> 129
  read_view_word();
  game::logic_record r = b.hooks().capture_logic_record();
  EXPECT_EQ(r.valid, 1);
  // Each value is a sum of two words, modulo 65536, divided by 32: 0x1020 is 4128, so 129. The
  // first value also fills the last two places.
  EXPECT_EQ(r.a, (std::array<float, 4>{2, 129, 2, 2}));
  EXPECT_EQ(r.b, r.a);  // the first sample fills both
  // Changing RAM alone changes no record; it is seen at the next matching read.
  b.put16(b.car(0) + 0x4e, 0x4000);
  b.hooks().filter_read32(0xfe48de, 0x501a2c, 0);  // another routine's read takes none
  b.hooks().filter_read32(0xfe48dc, 0x501a28, 0);
  EXPECT_EQ(b.hooks().capture_logic_record().a[1], 129.0f);
  read_view_word();
  r = b.hooks().capture_logic_record();
  EXPECT_EQ(r.a, (std::array<float, 4>{2, 513, 2, 2}));
  // The earlier sample moves to b when a new one is taken, so the record holds the last two.
  EXPECT_EQ(r.b, (std::array<float, 4>{2, 129, 2, 2}));
  b.put32(0x501320, 0x400d10);  // not a car record
  read_view_word();
  // A sample taken while the player's word names no car record makes the whole record invalid, the
  // earlier sample included.
  EXPECT_EQ(b.hooks().capture_logic_record().valid, 0);
  b.put32(0x501320, b.car(0));
  read_view_word();
  r = b.hooks().capture_logic_record();
  EXPECT_EQ(r.b, r.a);  // a new first sample
}

TEST(qd_replay_cockpit, the_player_cockpit_against_its_steps) {
  cockpit_board b;
  b.follow(0, true);
  // The steering word is signed and is scaled by 128: -37 becomes a turn of -4736.
  b.put32(0x501060, static_cast<uint32_t>(-37));
  b.put8(b.car(0) + 0x1ac, 5);
  b.put16(b.car(0) + 0x15e, 9000);
  const auto got = b.extras(b.car(0), player_body);
  // Wheel, turned part, two hands, two arms, two dash parts and the needle. The player's car gets
  // no road wheels here.
  ASSERT_EQ(got.size(), 9u);
  expect_cockpit(got, b.car(0), -37 * 128, 5, reference_needle(9000), "player");
  // Named by its address the player's car is followed the same way.
  b.follow(b.car(0), true);
  EXPECT_EQ(b.extras(b.car(0), player_body).size(), 9u);
}

TEST(qd_replay_cockpit, hand_pose_12_is_drawn_and_13_is_told_once) {
  cockpit_board b;
  b.follow(0, true);
  b.put8(b.car(0) + 0x1ac, 12);
  expect_cockpit(b.extras(b.car(0), player_body), b.car(0), 0, 12, reference_needle(0), "pose 12");
  b.put8(b.car(0) + 0x1ac, 13);
  log_capture log;
  {
    log_scope scope(log.record());
    // A pose past the tables adds nothing at all rather than a cockpit without hands.
    EXPECT_TRUE(b.extras(b.car(0), player_body).empty());
    EXPECT_TRUE(b.extras(b.car(0), player_body).empty());
  }
  EXPECT_EQ(log.text(), "QD replay cockpit: invalid hand pose 13 for car 400d00\n");
}

TEST(qd_replay_cockpit, the_needle_rests_up_to_6000) {
  cockpit_board b;
  b.follow(0, true);
  struct engine_case {
    int32_t value;
    bool at_rest;
  };
  const int32_t rest = reference_needle(0);
  for (const engine_case c : {engine_case{0, true},
                              {-500, true},
                              {3000, true},
                              {6000, true},
                              {6001, false},
                              {12000, false},
                              {30000, false}}) {
    // The field is 16 bits wide and read as signed: -500 is stored as 65036 and must still leave
    // the needle at rest.
    b.put16(b.car(0) + 0x15e, static_cast<uint16_t>(c.value));
    const auto got = b.extras(b.car(0), player_body);
    ASSERT_EQ(got.size(), 9u);
    glm_pose dial;
    // 30000 is compared with the turn for 18000; both lie beyond the end stop, so the turn is the
    // same.
    const int32_t turn = reference_needle(std::clamp(c.value, 0, 18000));
    // Checks the table's own expectation against the reference formula before the hook's result is
    // compared.
    EXPECT_EQ(turn == rest, c.at_rest) << c.value;
    dial.move(0, 0.4f, 0.95f).turn(0, turn).turn(1, -2000);
    expect_model(got[8], needle, b.car(0), dial, "needle " + std::to_string(c.value));
  }
}

TEST(qd_replay_cockpit, a_computer_car_steers_by_its_speed_and_shows_its_gear) {
  cockpit_board b;
  // Without the player models on rivals, following this car would add no cockpit.
  game::qd::set_rival_cars(b.machine, true);
  b.follow(b.car(2), true);
  // The turn is 300 + 100 - (-1) = 401, from the fields at +0xe7, +0x2c and +0x4e.
  b.put16(b.car(2) + 0xe7, 300);
  b.put16(b.car(2) + 0x2c, 100);
  b.put16(b.car(2) + 0x4e, 0xffff);  // -1: 401 units of turn
  b.put8(b.car(2) + 0x1ac, 4);
  // Standing still the wheel is straight whatever the angles, the needle at rest.
  b.put_float(b.car(2) + 0x44, 0.0f);
  auto got = b.extras(b.car(2), rival_body);
  ASSERT_EQ(got.size(), 13u);  // the cockpit and four wheels
  expect_cockpit(got, b.car(2), 0, 4, reference_needle(0), "standing");
  // At speed -20 (reversing): the wheel turned by the turn over the speed;
  // the needle in the first gear whose engine value is within its limit.
  b.put_float(b.car(2) + 0x44, -20.0f);
  constexpr double k = 2.0 * 3.14159265358979323846 / 65536.0;
  // The wheelbase, front z less rear z: 1.4 + 1.2 = 2.6.
  const double base = double(wheel_places[0][2]) - double(wheel_places[2][2]);
  // For small angles this is about 2.6 x 401 x 4 / 20 = 208.5, rounded to 209; reversing flips the
  // sign. The limits are -128 and 127 times 128, the range of a signed steering byte.
  const auto s = static_cast<int32_t>(
      std::lround(std::clamp(std::atan(k * base * 401 / -20.0) * -4.0 / k, -16384.0, 16256.0)));
  int32_t r = 0;
  for (int g = 0; g < 7; ++g) {
    // The speed goes in without its sign, so reversing still gives a positive engine value. If no
    // gear came within its limit, the last gear's value would stand.
    r = static_cast<int32_t>(0.5f / static_cast<float>(g + 1) * 20.0 * 954.93);
    if (r <= 9000) break;
  }
  EXPECT_EQ(r, 4774);  // the second gear: the first gives 9549
  got = b.extras(b.car(2), rival_body);
  expect_cockpit(got, b.car(2), s, 4, reference_needle(r), "moving");
  // Makes sure that the moving case differs from the standing one, where the wheel is straight.
  EXPECT_NE(s, 0);
  // A speed that is not a number: told once, nothing added.
  b.put32(b.car(2) + 0x44, 0x7fc00000);
  log_capture log;
  {
    log_scope scope(log.record());
    EXPECT_TRUE(b.extras(b.car(2), rival_body).empty());
  }
  EXPECT_EQ(log.text(), "QD replay cockpit: non-finite AI speed for car 401200\n");
}

TEST(qd_replay_cockpit, a_human_racer_steers_by_its_own_wheel) {
  cockpit_board b;
  game::qd::set_rival_cars(b.machine, true);
  b.follow(b.car(2), true);
  b.put8(b.car(2) + 4, 3);
  // Bit n of this byte marks driver number n as a human racer; the car's driver number was set to
  // 3 just above.
  b.put8(0x40d833, 1 << 3);
  // The high byte is taken as signed, 0xf3 = -13, and scaled by 128 like the player's steering.
  b.put16(b.car(2) + 0x10d, 0xf300);  // high byte -13
  b.put16(b.car(2) + 0x15e, 7000);
  b.put32(b.car(2) + 0x44, 0x7fc00000);  // a racer's speed field is not read
  expect_cockpit(b.extras(b.car(2), rival_body), b.car(2), -13 * 128, 0, reference_needle(7000),
                 "racer");
}

TEST(qd_replay_cockpit, a_followed_rivals_wheels_against_their_steps) {
  cockpit_board b;
  game::qd::set_rival_cars(b.machine, true);
  // Followed from outside, so the wheels are added without a cockpit.
  b.follow(b.car(2), false);
  b.put16(b.car(2) + 0xe5, 1200);
  b.put16(b.car(2) + 0xe9, static_cast<uint16_t>(-700));
  b.put16(b.car(2) + 0x162, 450);
  b.put16(b.car(2) + 0xb4, 9000);
  const auto reference = [](int i) {
    glm_pose w;
    // The body's tilt comes before the move, so the wheels' places lean with the car. Both angles
    // enter with their signs reversed.
    w.turn(1, -1200).turn(0, 700);
    w.move(wheel_places[i][0], wheel_places[i][1], wheel_places[i][2]);
    if (i < 2) {
      // The front wheels steer by twice the field at +0x162, negated, and then roll; the rear ones
      // just roll.
      w.turn(2, -900).turn(1, 9000);
    } else {
      w.turn(1, 9000);
    }
    return w;
  };
  // The flag at +0x191 clear: every wheel drawn, the rear ones widened.
  b.put32(b.car(2), 0x80000000 | 0x1e0000);
  auto got = b.extras(b.car(2), rival_body);
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    glm_pose want = reference(i);
    if (i >= 2)
      for (int k = 0; k < 3; ++k) want.rotation[k][0] *= 1.2f;  // row 0 widened
    expect_model(got[static_cast<size_t>(i)], wheels[static_cast<size_t>(i)], b.car(2), want,
                 "wheel " + std::to_string(i));
  }
  // The flag set: status bits 20..17 leave wheels 0..3 out, none widened.
  b.put16(b.car(2) + 0x191, 1);
  // Bit 20 belongs to wheel 0 and bit 17 to wheel 3, so wheels 1 and 2 remain and move up to
  // places 0 and 1 of the result.
  b.put32(b.car(2), 0x80000000 | 1u << 20 | 1u << 17);
  got = b.extras(b.car(2), rival_body);
  ASSERT_EQ(got.size(), 2u);
  expect_model(got[0], wheels[1], b.car(2), reference(1), "wheel 1 kept");
  expect_model(got[1], wheels[2], b.car(2), reference(2), "wheel 2 kept");
  b.put32(b.car(2), 0x80000000 | 0x1e0000);
  EXPECT_TRUE(b.extras(b.car(2), rival_body).empty());
}

TEST(qd_replay_cockpit, nothing_is_added_unless_the_camera_sits_in_that_car) {
  cockpit_board b;
  // Each row but those expected to draw breaks one condition: the override, the placing of the
  // camera, the object, the model or the rival setting.
  struct condition_case {
    const char* name;
    bool rival_cars, placed, valid;
    uint32_t followed, object, polygon;
  };
  const uint32_t player = b.car(0), rival = b.car(2);
  for (const condition_case c : {
           condition_case{"drawn", false, true, true, 0, player, player_body},
           {"override off", false, true, false, 0, player, player_body},
           {"camera not placed", false, false, true, 0, player, player_body},
           {"another object", false, true, true, 0, rival, rival_body},
           {"not a car model", false, true, true, 0, player, 0x1234},
           {"arcade rival", false, true, true, rival, rival, rival_body},
           {"rival on the player models", true, true, true, rival, rival, rival_body},
           {"its reduced model", true, true, true, rival, rival, rival_reduced},
       }) {
    // The board is shared by the rows, so each sets every condition anew.
    game::qd::set_rival_cars(b.machine, c.rival_cars);
    b.follow(c.followed, true);
    // Written after follow, so that these values and not those follow leaves are in force.
    b.override().valid = c.valid ? 1 : 0;
    b.machine.compositor().replay_camera_set = c.placed;
    const bool drawn = std::string(c.name) == "drawn" || c.rival_cars;
    EXPECT_EQ(!b.extras(c.object, c.polygon).empty(), drawn) << c.name;
  }
}

// --- the replay car records ---

struct pose_board : cockpit_board {
  // Adds what the pose records need: a third car that is not racing, the projection scale, the
  // wheel places in a second table, the game's camera and a place and attitude for the rival.
  pose_board() {
    put32(car(5), 0x7fffffff);  // not racing: no record
    put_float(0xff9e26, 1.5f);
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t k = 0; k < 3; ++k) put_float(0xff15ca + 12 * i + 4 * k, wheel_places[i][k]);
    // The game's camera: a quarter turn about y, then moved.
    const std::array<float, 12> camera = {0, 0, -1, 0, 1, 0, 1, 0, 0, 5, -2, 30};
    // Nine rotation values row by row, then the translation.
    for (uint32_t k = 0; k < 12; ++k) put_float(0x501b00 + 4 * k, camera[k]);
    put_float(car(2) + 0x1e, 10.0f);
    put_float(car(2) + 0x22, 1.0f);
    put_float(car(2) + 0x26, -4.0f);
    put16(car(2) + 0x4e, 5000);
    put16(car(2) + 0x4c, 300);
    put16(car(2) + 0x50, static_cast<uint16_t>(-200));
    // Added to the height at +0x22: the pose test expects y = 1 + 0.25.
    put_float(car(2) + 0x52, 0.25f);
  }
  std::vector<render3d::car_pose> poses() {
    std::vector<render3d::car_pose> out;
    // Reads the records back from their bytes, so the tests also cover the byte layout.
    for (const game::object_pose& p : hooks().capture_object_poses())
      out.push_back(render3d::read_car_pose(p.bytes));
    return out;
  }
};

// A point as a row vector times the 3x4 matrix: m[0] to m[8] are the rotation's rows and m[9] to
// m[11] the translation.
glm::vec3 apply(const render3d::matrix34& m, glm::vec3 p) {
  return {p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9], p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10],
          p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11]};
}

TEST(qd_car_poses, one_record_per_racing_car_read_back_by_the_camera) {
  pose_board b;
  const auto poses = b.poses();
  // Car 5 has the top status bit clear and is left out; the others come in record order.
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_EQ(poses[0].object_number, b.car(0));
  EXPECT_EQ(poses[1].object_number, b.car(2));
  // The player's car names no model; a rival's its reduced model.
  EXPECT_EQ(poses[0].valid, 0);
  EXPECT_EQ(poses[1].valid, 1);
  EXPECT_EQ(poses[1].polygon_address, rival_reduced);
  EXPECT_EQ(poses[1].texture_address, 0x40040u);
  for (const auto& p : poses) {
    EXPECT_EQ(p.rotations_valid, 1);
    for (int v = 0; v < 12; ++v) {
      EXPECT_EQ(p.projection_scale[v], (std::array<float, 2>{1.5f, 1.5f}));
      EXPECT_EQ(p.view_ids[v], v + 1);
    }
  }
  // Equal RAM gives equal bytes, and the bytes read back write the same bytes.
  const auto first = b.hooks().capture_object_poses();
  const auto again = b.hooks().capture_object_poses();
  EXPECT_EQ(first[1].bytes, again[1].bytes);
  // The layout round-trips, so no byte of a record is lost on reading.
  EXPECT_EQ(render3d::car_pose_bytes(render3d::read_car_pose(first[1].bytes)), first[1].bytes);
  // The narrow picture's scale.
  b.put8(0x40dc8b, 1);
  // The second factor alone shrinks, by three quarters: 1.5 x 0.75 = 1.125.
  EXPECT_EQ(b.poses()[1].projection_scale[3], (std::array<float, 2>{1.5f, 1.125f}));
}

TEST(qd_car_poses, the_rival_frame_is_its_record_under_the_game_camera) {
  pose_board b;
  const render3d::car_pose p = b.poses()[1];
  reference_pose car = qd_test::angles_pose(5000, 300, -200);
  car.translation = {10.0f, 1.25f, -4.0f};
  // The GLM constructor takes columns, so giving it the rows makes camera_rows * v the row-vector
  // product the game's matrix stands for.
  const glm::mat3 camera_rows(0, 0, -1, 0, 1, 0, 1, 0, 0);  // rows as columns of glm
  // The origin checks the translation alone; the other two points bring in the rotation.
  for (const glm::vec3 point : {glm::vec3(0, 0, 0), glm::vec3(1, 2, 3), glm::vec3(-2, 0.5f, 4)}) {
    const glm::vec3 world = glm::transpose(car.rotation) * point + car.translation;
    const glm::vec3 want = camera_rows * world + glm::vec3(5, -2, 30);
    const glm::vec3 got = apply(p.car_matrix, point);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2e-4f) << k;
  }
}

TEST(qd_car_poses, each_view_looks_from_its_camera_at_its_target) {
  pose_board b;
  // With no steering the wheel camera, view 2, looks straight ahead as the table below has it.
  b.put16(b.car(2) + 0x162, 0);
  const render3d::car_pose p = b.poses()[1];
  // Camera places and targets in car space (view 2 beside the front wheel).
  const glm::vec3 wheel(wheel_places[0][0], wheel_places[0][1], wheel_places[0][2]);
  // Each pair is a camera place and its target. The twelve views use the six twice: v and v + 6
  // share a place and look opposite ways.
  const std::array<std::pair<glm::vec3, glm::vec3>, 6> places = {{
      {{0, 2.0f, -6.5f}, {0, 0.5f, 1.5f}},
      {{0, 0.62f, 0.25f}, {0, 0.57f, 10}},
      {wheel + glm::vec3(0, 0.3f, -0.6f), wheel + glm::vec3(0, 0, 6)},
      {{0, 1.1f, -3.8f}, {0, 0.5f, 2.5f}},
      {{3.0f, 0.9f, 0.4f}, {0, 0.4f, 0.4f}},
      {{0.25f, 0.7f, 1.05f}, {0, 0.62f, 0.25f}},
  }};
  for (int v = 0; v < 12; ++v) {
    const auto& [from, to] = places[static_cast<size_t>(v % 6)];
    const render3d::matrix34& m = p.view_matrices[static_cast<size_t>(v)];
    // The camera's own place must map to the origin of its view.
    const glm::vec3 eye = apply(m, from);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(eye[k], 0.0f, 1e-4f) << "view " << v;
    // The target straight ahead; looking back, its mirror image behind the
    // camera (the same pitch the other way round); up stays up.
    glm::vec3 look = to - from;
    if (v >= 6) look = {-look.x, look.y, -look.z};
    const glm::vec3 seen = apply(m, from + look);
    const float distance = glm::length(look);
    // The allowance grows with the distance, so it bounds the angle of the error rather than its
    // length.
    EXPECT_NEAR(seen.x, 0.0f, 2e-3f * distance) << "view " << v;
    EXPECT_NEAR(seen.y, 0.0f, 2e-3f * distance) << "view " << v;
    EXPECT_NEAR(seen.z, distance, 2e-3f * distance) << "view " << v;
    EXPECT_GT(m[4], 0.0f) << "view " << v;
    // The rotation is stored twice and the copies must be exactly equal, not just close.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(p.view_rotations[v][k], m[k]);
  }
  // The wheel camera turns with the wheels' steering (-2 x the angle at +0x162).
  b.put16(b.car(2) + 0x162, 4096);
  const render3d::car_pose steered = b.poses()[1];
  glm_pose turn;
  // Twice 4096, negated, is -8192: an eighth of a turn.
  turn.turn(2, -8192);
  // A point one unit along the steered direction from the camera. The camera also pitches down
  // slightly, by 0.3 over 6.6, so z comes just under 1.
  const glm::vec3 ahead = apply(steered.view_matrices[2], places[2].first + turn.row(2));
  EXPECT_NEAR(ahead.x, 0.0f, 1e-3f);
  EXPECT_GT(ahead.z, 0.99f);
}

TEST(qd_car_poses, a_computer_cars_driver_entry) {
  pose_board b;
  b.put8(0x501934, 1);
  const uint32_t table = 0xfa0000;
  b.put32(0xfd59ad + 4, table);
  b.put8(table, 3);
  // First and last value of each driver's range, both inclusive, held in the last two words of its
  // 16-byte entry.
  const std::array<std::array<uint16_t, 2>, 3> ranges = {{{0, 9}, {10, 19}, {20, 29}}};
  for (uint32_t f = 0; f < 3; ++f) {
    b.put16(table + 1 + 16 * f + 12, ranges[f][0]);
    b.put16(table + 1 + 16 * f + 14, ranges[f][1]);
  }
  struct entry_case {
    uint16_t word;
    uint32_t entry;
  };
  // 15 falls in 10 to 19, the second entry at table + 1 + 16; 29 still belongs to the third, and
  // 30 to none.
  for (const entry_case c :
       {entry_case{0, table + 1}, {15, table + 17}, {29, table + 33}, {30, 0}}) {
    b.put16(b.car(2) + 0xa6, c.word);
    EXPECT_EQ(game::qd::computer_driver_entry(b.machine, b.car(2)), c.entry) << c.word;
  }
  b.put16(b.car(2) + 0xa6, 15);
  EXPECT_EQ(game::qd::computer_driver_entry(b.machine, b.car(0)), 0u);  // the player
  // A driver number whose bit is set in 0x40d833 is human, so the entry is refused although the
  // word still matches a range.
  b.put8(b.car(2) + 4, 2);
  b.put8(0x40d833, 1 << 2);
  EXPECT_EQ(game::qd::computer_driver_entry(b.machine, b.car(2)), 0u);  // a human racer
  // The bit is cleared again so that the next result comes from the course number alone.
  b.put8(0x40d833, 0);
  b.put8(0x501934, 3);
  EXPECT_EQ(game::qd::computer_driver_entry(b.machine, b.car(2)), 0u);  // no such course
  // A table outside the ROM: told once, no entry.
  b.put8(0x501934, 1);
  // The address told is that of the table's first byte, its count.
  b.put32(0xfd59ad + 4, 0xf00000);
  log_capture log;
  {
    log_scope scope(log.record());
    EXPECT_EQ(game::qd::computer_driver_entry(b.machine, b.car(2)), 0u);
  }
  EXPECT_EQ(log.text(), "QD draw distance: invalid scenery ROM address 00f00000\n");
}

}  // namespace qd_cockpit_test
