// The racing game's hooks record and its small hooks on a cleared board:
// which hooks it installs, the fresh state, reset and the first-frame fix,
// the light and camera objects, the backdrop and side-fill decisions, the
// side fill of layer 4 and the scene data of replay scenes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "games/qd/qd.h"
#include "qd_test_board.h"

namespace qd = game::qd;
using qd_test::course_board;

namespace {

// An entry becoming set or empty fails one of the two lists, so a hook added to or taken out of
// the racing game's record has to change sides here too.
TEST(qd_hooks, the_record_installs_the_racing_hooks_on_a_fresh_state) {
  course_board b;
  const game::gameplay_callbacks& h = b.hooks();
  for (bool installed :
       {bool(h.on_reset), bool(h.on_frame_end), bool(h.on_watch_write), bool(h.filter_copro_read),
        bool(h.filter_read32), bool(h.annotate_list_word), bool(h.is_light_object),
        bool(h.is_camera_object), bool(h.object_visibility), bool(h.save_scene_data),
        bool(h.load_scene_data), bool(h.draw_object), bool(h.backdrop_is_sky),
        bool(h.allow_side_fill), bool(h.fill_layer_sides), bool(h.tile_layer_reuse)}) {
    EXPECT_TRUE(installed);
  }
  for (bool empty :
       {bool(h.on_frame_begin), bool(h.filter_copro_write), bool(h.list_camera),
        bool(h.on_walk_begin), bool(h.on_walk_end), bool(h.polygon_override),
        bool(h.backdrop_tile_override), bool(h.find_sky_art), bool(h.sky_art_for_backdrop),
        bool(h.layer_extends_to_sides), bool(h.tile_layer_key)}) {
    EXPECT_FALSE(empty);
  }
  EXPECT_EQ(h.watch_address, 0x501cc0u);
  EXPECT_EQ(h.read32_range, (game::address_range{0x5011b0, 0x501adc}));
  EXPECT_EQ(h.read_pc_range, (game::address_range{0xfedd6b, 0xfedd6b}));
  EXPECT_EQ(h.supported_cheats, 0u);
  EXPECT_EQ(h.tile_layer_reuse(4, true), 1);

  // The values a board starts with before any reset; the next test covers what a reset itself
  // clears.
  const qd::gameplay_state& s = b.state();
  EXPECT_EQ(s.extended_draw_distance, 1);
  EXPECT_EQ(s.lod, 0);
  EXPECT_EQ(s.player_rival_cars, 0);
  EXPECT_EQ(s.last_replay_view, 5);
  EXPECT_EQ(s.scenery_pending, 0);
  EXPECT_TRUE(s.cell_checks.empty());

  // The state copies whole, as quick restart and the checkpoints need.
  b.state().cell_checks.push_back({0x40c000, 1});
  // Both members are changed before the copy is made. On a fresh state the two sides would be
  // equal even if the copy left them out.
  b.state().near_cells[17] = true;
  qd::gameplay_state copy = b.state();
  EXPECT_EQ(copy.cell_checks, b.state().cell_checks);
  EXPECT_TRUE(copy.near_cells[17]);
}

TEST(qd_hooks, reset_clears_the_scenery_bookkeeping_and_arms_the_first_frame_fix_once) {
  // The fields checked for zero or empty are first given other values, so a reset that skipped one
  // would be caught. Since s is a reference, the checks read the state the hook has just changed.
  course_board b;
  qd::gameplay_state& s = b.state();
  b.machine.set_look_back(true);
  s.scenery_pending = 1;
  s.near_cells.set();
  s.cell_checks.assign(3, {0x40c000, 0});
  s.previous_cell_checks.assign(2, {0x40c080, 1});
  s.monitor_racers = 2;
  s.player_sample_valid = 1;
  b.hooks().on_reset();
  EXPECT_FALSE(b.machine.look_back());
  EXPECT_EQ(s.scenery_pending, 0);
  EXPECT_TRUE(s.near_cells.none());
  EXPECT_TRUE(s.cell_checks.empty());
  EXPECT_TRUE(s.previous_cell_checks.empty());
  EXPECT_EQ(s.monitor_racers, 0);
  EXPECT_EQ(s.player_sample_valid, 0);
  EXPECT_EQ(s.first_frame, 1);

  struct case_ {
    uint8_t before, after;
  };
  // At the first frame end after a reset, a zero byte at 0x400e23 becomes 15, while a value
  // already there, such as 7, stays.
  for (const case_& c : {case_{0, 15}, case_{7, 7}}) {
    // The frame end below uses up the arming, so each case needs its own reset.
    b.hooks().on_reset();
    b.put8(0x400e23, c.before);
    b.hooks().on_frame_end();
    EXPECT_EQ(b.byte_at(0x400e23), c.after) << int(c.before);
    // Only the first frame after the reset.
    b.put8(0x400e23, 0);
    // The byte is zero again, which the fix would turn into 15 if it were still armed. For the
    // case of 7 this shows that the arming is used up even when the first frame had nothing to
    // change.
    b.hooks().on_frame_end();
    EXPECT_EQ(b.byte_at(0x400e23), 0);
  }
}

TEST(qd_hooks, light_and_camera_objects_are_the_player_car_at_its_drawing_calls) {
  // Car 2 rather than the first car, so the hooks have to follow the pointer at 0x501320 to find
  // the player.
  const uint32_t player = course_board::car(2);
  struct case_ {
    uint32_t object, pc, returning;
    uint8_t view_mode;
    bool linked;
    bool light, camera;
  };
  // Object, program counter and return address must all fit. Return address 0xfefb46 gives both
  // light and camera, and 0xfead29 gives the camera alone, and that only with the link block
  // attached.
  const case_ cases[] = {
      {player, 0xff8500, 0xfefb46, 0, false, true, true},
      {player, 0xff8500, 0xfefb46, 1, false, false, true},  // view mode 1: no light
      {player, 0xff8500, 0xfead29, 0, false, false, false},
      {player, 0xff8500, 0xfead29, 0, true, false, true},  // the linked camera call
      {course_board::car(3), 0xff8500, 0xfefb46, 0, false, false, false},
      {player, 0xff8502, 0xfefb46, 0, false, false, false},
  };
  for (const case_& c : cases) {
    // A new board for each case, because the cases after the linked one expect no link block.
    course_board b;
    b.put32(0x501320, player);
    b.put8(0x501d02, c.view_mode);
    if (c.linked) b.machine.attach_link_block();
    b.at(c.pc, c.returning);
    EXPECT_EQ(b.hooks().is_light_object(c.object), c.light) << std::hex << c.returning;
    EXPECT_EQ(b.hooks().is_camera_object(c.object), c.camera) << std::hex << c.returning;
  }
}

TEST(qd_hooks, backdrop_and_side_fill_decisions_by_race_phase) {
  struct case_ {
    uint8_t phase, course_flag;
    uint32_t value;
    bool sky, side_fill;
  };
  // Phase 14 refuses both. In phases 16 and 20 the side fill is allowed whatever the value, but
  // the sky also depends on it: 0 and 0x502150 are refused where 0x501000 is taken. In phase 16,
  // course flag 3 turns the sky off and 2 leaves it on.
  const case_ cases[] = {
      {20, 0, 0x501000, true, true},  {20, 0, 0, false, true},
      {20, 0, 0x502150, false, true}, {14, 0, 0x501000, false, false},
      {16, 3, 0x501000, false, true}, {16, 2, 0x501000, true, true},
  };
  for (const case_& c : cases) {
    course_board b;
    b.set_phase(c.phase);
    b.put8(0x40dc8c, c.course_flag);
    // The previous decision is not the racing game's concern.
    for (bool previous : {false, true})
      EXPECT_EQ(b.hooks().backdrop_is_sky(c.value, previous), c.sky) << int(c.phase);
    EXPECT_EQ(b.hooks().allow_side_fill(), c.side_fill) << int(c.phase);
  }
}

TEST(qd_hooks, side_fill_repeats_the_pattern_with_a_euclidean_column) {
  // The picture is 496 pixels wide with 40 added on each side, 576 in all.
  constexpr int side = 40, width = 496 + 2 * side, rows = 384;
  course_board b;
  b.show_side_pattern();
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * rows);
  // Each pixel holds its own index, so a wrong copy shows exactly which pixel it came from.
  for (size_t n = 0; n < pixels.size(); ++n) pixels[n] = static_cast<uint32_t>(n);
  // The fill works in place, so the expected values must come from a copy taken before it.
  const std::vector<uint32_t> before = pixels;
  ASSERT_TRUE(b.hooks().fill_layer_sides(4, pixels.data(), width, rows, side));
  // The pattern is the 64 x 32 block at rows 192-223, its columns counted from the left edge of
  // the picture, not of the buffer.
  auto source = [&](int row, int column) {
    return before[static_cast<size_t>(192 + row % 32) * width + side + column];
  };
  // Rows 0 and 31 are the ends of one repeat, 32 wraps back to pattern row 192, 200 maps to itself
  // (200 % 32 = 8) and 383 maps to row 223.
  for (int row : {0, 31, 32, 200, 383}) {
    for (int j = 0; j < side; ++j) {
      // (j - side) mod 64 for j = 0 is 24, never a column before the row.
      EXPECT_EQ(pixels[static_cast<size_t>(row) * width + j], source(row, (j - side + 64) % 64))
          << row << " " << j;
    }
    // The right side carries on the picture's own column count: 496 % 64 = 48, so it runs through
    // columns 48-63 and then 0-23.
    for (int j = 496; j < width - side; ++j)
      EXPECT_EQ(pixels[static_cast<size_t>(row) * width + side + j], source(row, j % 64));
    // The picture between the sides stays.
    for (int j = side; j < side + 496; ++j)
      ASSERT_EQ(pixels[static_cast<size_t>(row) * width + j],
                before[static_cast<size_t>(row) * width + j]);
  }
}

TEST(qd_hooks, side_fill_refusals_and_pictures_without_the_pattern_rows) {
  constexpr int side = 40, width = 496 + 2 * side;
  struct case_ {
    const char* what;
    int layer, rows;
    bool pattern, scrolled;
    bool filled;
  };
  // The pattern ends at row 223, so 224 rows is the least height that can be filled. A picture of
  // 0 rows counts as filled although nothing is drawn.
  const case_ cases[] = {
      {"layer 3", 3, 384, true, false, false},
      {"no pattern", 4, 384, false, false, false},
      {"scrolled", 4, 384, true, true, false},
      {"no rows", 4, 0, true, false, true},
      {"rows above the pattern only", 4, 223, true, false, false},
      {"one row", 4, 1, true, false, false},
      {"the pattern's rows", 4, 224, true, false, true},
  };
  for (const case_& c : cases) {
    course_board b;
    if (c.pattern) b.show_side_pattern();
    if (c.scrolled) b.machine.tiles().tile_ram[0xa00c / 2] = 1;
    // The buffer keeps 384 rows whatever height the case passes, so the marker below always lies
    // inside it.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * 384, 0x123456);
    // This is the source of the buffer's first pixel: column (0 - 40) mod 64 = 24 of pattern row
    // 192. Pixel 0 therefore takes the marker colour exactly when the left side was drawn.
    pixels[static_cast<size_t>(192) * width + side + 24] = 0xabcdef;
    const bool filled = b.hooks().fill_layer_sides(c.layer, pixels.data(), width, c.rows, side);
    EXPECT_EQ(filled, c.filled) << c.what;
    const bool drew = pixels[0] == 0xabcdef;
    EXPECT_EQ(drew, c.filled && c.rows > 0) << c.what;
  }
}

TEST(qd_hooks, scene_data_is_two_flags_taken_only_whole) {
  course_board b;
  qd::gameplay_state& s = b.state();
  s.extended_draw_distance = 1;
  s.standalone_car_color = 0;
  // The draw distance comes first and the colour second.
  EXPECT_EQ(b.hooks().save_scene_data(), (std::vector<uint8_t>{1, 0}));
  struct case_ {
    std::vector<uint8_t> bytes;
    bool taken;
    uint8_t extended, colour;
  };
  // Data is taken only as two bytes of 0 or 1. In {0, 2} the first byte is good, yet the draw
  // distance stays 1, so both are checked before either is stored.
  const case_ cases[] = {
      {{0, 1}, true, 0, 1},  {{1, 0}, true, 1, 0}, {{1, 1, 0}, false, 1, 0}, {{0, 2}, false, 1, 0},
      {{2, 0}, false, 1, 0}, {{}, false, 1, 0},    {{1}, false, 1, 0},
  };
  for (const case_& c : cases) {
    // Set again for each case, because the first one leaves 0 and 1 behind.
    s.extended_draw_distance = 1;
    s.standalone_car_color = 0;
    EXPECT_EQ(b.hooks().load_scene_data(c.bytes), c.taken) << c.bytes.size();
    EXPECT_EQ(s.extended_draw_distance, c.extended);
    EXPECT_EQ(s.standalone_car_color, c.colour);
  }
}

}  // namespace
