// The rear view's body, the replay cameras' bodies and parts, the replay
// car filter, the replay view index and the Look back bit.
#include <gtest/gtest.h>

#include <string>

#include "base/log/log_capture.h"
#include "qd_paint_fixture.h"

namespace {

// Polygon addresses that stand in for models. The board's descriptors hand them to the hooks, and
// the tests recognise a model again by its number. 0x3600 gets no descriptor, so it plays the
// ordinary part.
constexpr uint32_t cockpit = 0x3000;
constexpr uint32_t exterior = 0x3100;
constexpr uint32_t shadow = 0x3200;
constexpr uint32_t hidden_part = 0x3300;  // one of the eight at 0xfd4a19
constexpr uint32_t kept_part = 0x3400;    // 0x2e05e0
constexpr uint32_t wheel = 0x3500;        // one of the eight at 0xff13b9
constexpr uint32_t other = 0x3600;

// Lays out one set of descriptors for the tests to share. Car 0 is made the player's car through
// 0x501320, its +0xa2 field leads to the cockpit and its +0x18 field to the exterior. Tests then
// overwrite single fields to break or move one thing at a time.
struct replay_board : qd_test::replay_camera_board {
  replay_board() {
    put32(0x501320, car(0));
    put_descriptor(0x200000, cockpit, 0x40010);
    put_descriptor(0x200010, exterior, 0x40020);
    put32(car(0) + 0xa2, 0x200000);
    put32(car(0) + 0x18, 0x200010);
    put_descriptor(0x2e06a0, shadow, 0x40000);
    put_descriptor(0x200020, hidden_part, 0x40000);
    // Entry 7 is the last of the eight, so a search that stops early would miss the hidden part.
    put32(0xfd4a19 + 4 * 7, 0x200020);
    put_descriptor(0x2e05e0, kept_part, 0x40000);
    put_descriptor(0x200030, wheel, 0x40000);
    put32(0xff13b9 + 4 * 3, 0x200030);
  }
  struct model {
    bool kept;
    uint32_t polygon, texture, size;
  };
  // Runs one draw through the replay hook. The hook may rewrite the texture, polygon and size in
  // place, and its result says whether the object is drawn. Texture 0x40005 and size 9 match no
  // descriptor here, so a changed value shows that the hook wrote it.
  model replay(uint32_t object, uint32_t polygon) {
    model m{false, polygon, 0x40005, 9};
    m.kept = hooks().remap_model(object, m.texture, m.polygon, m.size);
    return m;
  }
  model rear(uint32_t object, uint32_t polygon) {
    // The result of this hook is not used, so kept is simply true and tests look at the rewritten
    // fields.
    model m{true, polygon, 0x40005, 9};
    hooks().remap_rear_view_model(object, m.texture, m.polygon, m.size);
    return m;
  }
};

TEST(qd_replay_models, the_rear_view_draws_the_exterior_for_the_seat_body) {
  replay_board b;
  // The exchange is expected with 2 in this word; the same draw with 1 further down keeps the
  // cockpit.
  b.put32(0x501a28, 2);
  const auto m = b.rear(b.car(0), cockpit);
  EXPECT_EQ(m.polygon, exterior);
  EXPECT_EQ(m.texture, 0x40020u);
  // The size went in as 9, so 0 shows that it is replaced along with the polygon and texture.
  EXPECT_EQ(m.size, 0u);
  EXPECT_EQ(b.rear(b.car(0), other).polygon, other);
  EXPECT_EQ(b.rear(b.car(1), cockpit).polygon, cockpit);
  b.put32(0x501a28, 1);
  EXPECT_EQ(b.rear(b.car(0), cockpit).polygon, cockpit);
  // A seat descriptor out of range: nothing happens; a broken exterior is told once.
  b.put32(0x501a28, 2);
  b.put32(b.car(0) + 0x18, 0x1000);
  log_capture log;
  {
    log_scope scope(log.record());
    // Two identical draws with one expected log line prove that the report is not repeated.
    for (int n = 0; n < 2; ++n) EXPECT_EQ(b.rear(b.car(0), cockpit).polygon, cockpit);
  }
  EXPECT_EQ(log.text(), "QD rear view: invalid player body descriptor 00001000\n");
  b.put32(b.car(0) + 0xa2, 0x300000);
  EXPECT_EQ(b.rear(b.car(0), cockpit).polygon, cockpit);
}

TEST(qd_replay_models, the_player_car_under_each_replay_camera) {
  struct model_case {
    const char* name;
    int camera;  // 0 none, 1 in the player's car, 2 in car 0, 3 outside, 4 in a rival
    uint32_t view_state;
    // The polygon the game asks for; drawn is the one expected after the hook. For a part left
    // out, drawn equals polygon, since the hook leaves it unchanged.
    uint32_t polygon;
    bool kept;
    uint32_t drawn;
  };
  const model_case cases[] = {
      {"no override: everything as drawn", 0, 2, cockpit, true, cockpit},
      {"no override: parts kept", 0, 2, other, true, other},
      {"in the car: the exterior drawn as the seat body", 1, 0, exterior, true, cockpit},
      {"in the car: the seat body stays", 1, 0, cockpit, true, cockpit},
      {"in the car: no shadow", 1, 0, shadow, false, shadow},
      {"in the car: no hidden part", 1, 0, hidden_part, false, hidden_part},
      {"in the car: other parts", 1, 0, other, true, other},
      {"followed car 0 is the player's", 2, 0, shadow, false, shadow},
      {"outside: the seat body as the exterior", 3, 0, cockpit, true, exterior},
      {"outside: parts kept", 3, 0, other, true, other},
      {"outside: the shadow kept", 3, 0, shadow, true, shadow},
      {"outside in view state 2: the four parts kept", 3, 2, kept_part, true, kept_part},
      {"outside in view state 2: the exterior kept", 3, 2, exterior, true, exterior},
      {"outside in view state 2: the seat body as the exterior", 3, 2, cockpit, true, exterior},
      {"outside in view state 2: other parts left out", 3, 2, other, false, other},
      {"in a rival's car the player is seen from outside", 4, 0, cockpit, true, exterior},
  };
  for (const model_case& c : cases) {
    // A fresh board for each case keeps the followed car and view state of one row from reaching
    // the next.
    replay_board b;
    b.put32(0x501a28, c.view_state);
    if (c.camera == 1) b.follow(b.car(0), true);
    // Car 0 is given here as the plain value 0 instead of its record address, and must still count
    // as the player's car.
    if (c.camera == 2) b.follow(0, true);
    if (c.camera == 3) b.follow(b.car(0), false);
    if (c.camera == 4) b.follow(b.car(2), true);
    const auto m = b.replay(b.car(0), c.polygon);
    EXPECT_EQ(m.kept, c.kept) << c.name;
    EXPECT_EQ(m.polygon, c.drawn) << c.name;
  }
}

TEST(qd_replay_models, a_followed_rival_on_the_player_models_loses_its_wheels_in_the_car) {
  replay_board b;
  b.follow(b.car(2), true);
  EXPECT_TRUE(b.replay(b.car(2), wheel).kept);  // arcade rival cars keep their wheels
  // The same wheel, car and camera as the line above, so this switch alone makes the wheel
  // disappear.
  game::qd::set_rival_cars(b.machine, true);
  EXPECT_FALSE(b.replay(b.car(2), wheel).kept);
  EXPECT_TRUE(b.replay(b.car(2), other).kept);
  EXPECT_TRUE(b.replay(b.car(3), wheel).kept);  // not the followed car
  // The override still follows car 2; clearing this flag is enough to bring the wheel back.
  b.machine.compositor().replay_camera_set = false;
  EXPECT_TRUE(b.replay(b.car(2), wheel).kept);  // the camera not placed in it
  // Objects outside the car records are kept.
  EXPECT_TRUE(b.replay(0x403284, wheel).kept);
}

TEST(qd_replay_models, broken_player_descriptors_are_told_once_and_the_car_drawn_as_it_is) {
  replay_board b;
  b.follow(b.car(0), true);
  // Four bytes below 0x300000, the address the rear view test uses as out of range, so a
  // descriptor starting here has just four bytes before that bound.
  b.put32(b.car(0) + 0xa2, 0x2ffffc);
  log_capture log;
  {
    log_scope scope(log.record());
    for (int n = 0; n < 2; ++n) {
      const auto m = b.replay(b.car(0), shadow);
      // The shadow is normally left out in the player's car. Keeping it here shows that a bad
      // descriptor turns off the whole filter, not just the body exchange.
      EXPECT_TRUE(m.kept);
      EXPECT_EQ(m.polygon, shadow);
    }
  }
  EXPECT_EQ(log.text(), "QD replay camera: invalid player model descriptors\n");
}

TEST(qd_replay_models, the_replay_camera_cars) {
  replay_board b;
  // The top bit makes the status word negative, which the filter requires. Car 4 is left without
  // it and is refused below, even for the exterior polygon.
  b.put32(b.car(0), 0x80000000);
  b.put32(b.car(3), 0x80000001);
  b.put_descriptor(0x200040, 0x3700, 0x40000);
  // Car 3 gets the two body fields the other way round from car 0: +0x18 leads to 0x3700 and +0xa8
  // to the exterior. Both polygons must therefore be accepted for either car, whichever field
  // holds them.
  b.put32(b.car(3) + 0x18, 0x200040);
  b.put32(b.car(3) + 0xa8, 0x200010);
  b.put32(b.car(3) + 0xa2, 0x200000);
  b.put32(b.car(0) + 0xa8, 0x200040);
  const auto& hook = b.hooks().is_replay_car;
  EXPECT_TRUE(hook(b.car(0), exterior));
  EXPECT_TRUE(hook(b.car(0), 0x3700));
  EXPECT_TRUE(hook(b.car(0), cockpit));  // the player's seat body
  EXPECT_TRUE(hook(b.car(3), 0x3700));
  EXPECT_TRUE(hook(b.car(3), exterior));
  EXPECT_FALSE(hook(b.car(3), cockpit));  // a rival's +0xa2 is no body
  EXPECT_FALSE(hook(b.car(3), other));
  EXPECT_FALSE(hook(b.car(4), exterior));  // status not negative
  // Four bytes into a valid record: the object must be the start of a car record, not merely an
  // address inside one.
  EXPECT_FALSE(hook(b.car(3) + 4, exterior));
  b.put32(b.car(3) + 0xa8, 0x1234);
  log_capture log;
  {
    log_scope scope(log.record());
    EXPECT_TRUE(hook(b.car(3), 0x3700));  // the first field matched before the broken one
    EXPECT_FALSE(hook(b.car(3), exterior));
    EXPECT_FALSE(hook(b.car(3), exterior));
  }
  EXPECT_EQ(log.text(), "QD replay camera: invalid car model descriptor 00001234\n");
}

TEST(qd_replay_models, the_view_index) {
  replay_board b;
  // Without an override the index comes from this byte. A 7 gives view 3, as its low two bits
  // would (7 & 3 = 3).
  b.put8(0x501d02, 0x07);
  EXPECT_EQ(game::qd::replay_view_index(b.machine), 3);
  for (int view = 0; view <= 5; ++view) {
    b.follow(b.car(0), false);
    b.override().view = view;
    EXPECT_EQ(game::qd::replay_view_index(b.machine), view);
  }
  log_capture log;
  {
    log_scope scope(log.record());
    // Both ends just outside 0 to 5 give no value, but the log names 6 alone: the second bad index
    // is not reported again.
    for (int view : {6, -1}) {
      b.override().view = view;
      EXPECT_FALSE(game::qd::replay_view_index(b.machine).has_value()) << view;
    }
  }
  EXPECT_EQ(log.text(), "QD replay camera: invalid view index 6\n");
}

TEST(qd_replay_models, look_back_turns_the_rear_view_bit_of_the_view_word) {
  replay_board b;
  // Passes a fixed word through the read filter, so a change in the result comes from the filter
  // and not from board memory.
  const auto read = [&](uint32_t pc, uint32_t address) {
    return b.hooks().filter_read32(pc, address, 0x12345678);
  };
  EXPECT_EQ(read(0xfe48dc, 0x501a2c), 0x12345678u);
  b.machine.set_look_back(true);
  // The digit 5 (0101) becomes d (1101): bit 15 is now set and the rest of the word is unchanged.
  EXPECT_EQ(read(0xfe48dc, 0x501a2c), 0x1234d678u);
  // One byte off in the program counter, then another address: the change applies to one
  // instruction reading one word, and other reads see the true value.
  EXPECT_EQ(read(0xfe48dd, 0x501a2c), 0x12345678u);
  EXPECT_EQ(read(0xfe48dc, 0x501a30), 0x12345678u);
  // Look back is still on here, so free camera mode takes precedence over it.
  b.machine.set_free_camera_mode(true);
  EXPECT_EQ(read(0xfe48dc, 0x501a2c), 0x12345678u);
}

}  // namespace
