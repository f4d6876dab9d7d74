// The standalone car colour: the coloured models copied into the player
// car's record at the frame end, and the colour hook that recolours the
// player car's paint while it is drawn.
#include <gtest/gtest.h>

#include <string>

#include "base/log/log_capture.h"
#include "qd_paint_fixture.h"

namespace {

using qd_test::paint_board;

constexpr uint32_t body_polygon = 0x3000;

// Coloured-model row c: five descriptor words 0x2100c0 + 16 c + field; the
// model at +16 names texture entry 0x900 + c, whose next entry holds the
// colour code 300 + c.
struct colour_board : paint_board {
  colour_board() {
    game::qd::enable_standalone_car_color(machine);
    put32(0x501320, car(0));
    set_phase(20);
    for (uint32_t c = 1; c <= 7; ++c) {
      for (uint32_t field = 0; field < 20; field += 4)
        put32(0xfcd195 + 32 * c + field, 0x2100c0 + 16 * c + field);
      put_descriptor(0x2100c0 + 16 * c + 16, 0x3800, texture_word(0x900 + c));
      put_colour(0x901 + c, uint16_t(0x400 | (300 + c)));
    }
    put_descriptor(0x200010, body_polygon, 0x40000);
    put32(0xfcd399, 0x200010);
  }
  void colour(uint8_t c) { put8(0x40dca2, c); }
  // The colour word the draw hook gives a player-car face drawn in `word`.
  uint16_t drawn(uint32_t object, uint32_t polygon, uint16_t word) {
    game::object_hooks h = hooks().draw_object(
        object, 0, polygon, 0, reinterpret_cast<const float*>(machine.images().polygons.data()));
    return h.colour_modifier ? h.colour_modifier(word) : word;
  }
};

TEST(qd_liveries, the_frame_end_copies_the_coloured_models_into_the_player_record) {
  colour_board b;
  b.colour(3);
  b.hooks().on_frame_end();
  const uint32_t row = 0x2100c0 + 48;
  EXPECT_EQ(b.word_at(b.car(0) + 0x18), row + 4);
  EXPECT_EQ(b.word_at(b.car(0) + 0xac), row + 0);
  EXPECT_EQ(b.word_at(b.car(0) + 0xa2), row + 8);
  EXPECT_EQ(b.word_at(b.car(0) + 0xa8), row + 12);
  EXPECT_EQ(b.word_at(b.car(0) + 0xb0), row + 16);
}

TEST(qd_liveries, the_copy_waits_for_a_race_a_colour_and_the_setting) {
  struct wait_case {
    const char* name;
    void (*set)(colour_board&);
  };
  const wait_case cases[] = {
      {"colour 0: the game's own", [](colour_board& b) { b.colour(0); }},
      {"not in a race", [](colour_board& b) { b.set_phase(16); }},
      {"the lock byte set", [](colour_board& b) { b.put8(0x40dc8c, 1); }},
      {"the colour not enabled", [](colour_board& b) { b.state().standalone_car_color = 0; }},
  };
  for (const wait_case& c : cases) {
    colour_board b;
    b.colour(2);
    c.set(b);
    b.hooks().on_frame_end();
    EXPECT_EQ(b.word_at(b.car(0) + 0x18), 0u) << c.name;
    EXPECT_EQ(b.drawn(b.car(0), body_polygon, 2), 2) << c.name;
  }
  colour_board b;
  b.colour(2);
  b.set_phase(18);
  b.hooks().on_frame_end();
  EXPECT_EQ(b.word_at(b.car(0) + 0x18), 0x2100c0u + 32 + 4);
}

TEST(qd_liveries, a_bad_colour_or_player_record_is_told_once_and_copies_nothing) {
  struct bad_case {
    uint8_t colour;
    uint32_t player;
    const char* message;
  };
  const bad_case cases[] = {
      {8, 0x400d00, "QD: invalid standalone livery color 8 or player record 400d00\n"},
      {1, 0x400d04, "QD: invalid standalone livery color 1 or player record 400d04\n"},
  };
  for (const bad_case& c : cases) {
    colour_board b;
    b.colour(c.colour);
    b.put32(0x501320, c.player);
    log_capture log;
    {
      log_scope scope(log.record());
      for (int frame = 0; frame < 3; ++frame) b.hooks().on_frame_end();
    }
    EXPECT_EQ(log.text(), c.message);
    EXPECT_EQ(b.word_at(0x400d00 + 0x18), 0u);
    EXPECT_EQ(b.word_at(0x400d04 + 0x18), 0u);
  }
}

TEST(qd_liveries, the_player_car_paint_is_drawn_in_the_standalone_colour) {
  colour_board b;
  b.colour(5);
  // Codes 2, 238 and 246 take code 305 and keep their high bits.
  EXPECT_EQ(b.drawn(b.car(0), body_polygon, 0x1800 | 2), 0x1800 | 305);
  EXPECT_EQ(b.drawn(b.car(0), body_polygon, 0xfc00 | 238), 0xfc00 | 305);
  EXPECT_EQ(b.drawn(b.car(0), body_polygon, 246), 305);
  EXPECT_EQ(b.drawn(b.car(0), body_polygon, 0x1800 | 3), 0x1800 | 3);
  // The sixteen and the three further paint models.
  b.put_descriptor(0x200020, 0x3100, 0x40000);
  b.put32(0xfd377a + 4 * 15, 0x200020);
  b.put_descriptor(0x200030, 0x3200, 0x40000);
  b.put32(0xfd4a41, 0x200030);
  EXPECT_EQ(b.drawn(b.car(0), 0x3100, 2), 305);
  EXPECT_EQ(b.drawn(b.car(0), 0x3200, 2), 305);
  // Other models and other cars keep the game's colours.
  EXPECT_EQ(b.drawn(b.car(0), 0x3300, 2), 2);
  EXPECT_EQ(b.drawn(b.car(1), body_polygon, 2), 2);
  // An entry outside texture RAM installs no hook.
  b.put_descriptor(0x2100c0 + 16 * 5 + 16, 0x3800, 0xfffff);
  EXPECT_EQ(b.drawn(b.car(0), body_polygon, 2), 2);
}

TEST(qd_liveries, colour_8_is_told_once_and_the_car_keeps_its_colours) {
  colour_board b;
  b.colour(8);
  log_capture log;
  {
    log_scope scope(log.record());
    for (int n = 0; n < 3; ++n) EXPECT_EQ(b.drawn(b.car(0), body_polygon, 2), 2);
  }
  EXPECT_EQ(log.text(), "QD: invalid standalone livery color 8\n");
}

TEST(qd_liveries, the_skip_flag_hides_trackside_objects_after_the_effects) {
  colour_board b;
  game::qd::set_draw_distance(b.machine, true);
  b.put32(0x407900 + 10, 0xffacf0);
  b.shadows(true);  // traced, so that the video effects' hook is kept
  game::object_hooks h = b.hooks().draw_object(0x407900, 0, 0x5000, 1, nullptr);
  EXPECT_EQ(h.hidden, 1);
  EXPECT_TRUE(h.surface_effects);  // the video effects' hook
  EXPECT_EQ(b.hooks().draw_object(0x407900, 0, 0x5000, 0, nullptr).hidden, 0);
}

}  // namespace
