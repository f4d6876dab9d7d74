/*
 * Drives the Ventrabe hooks on a simulated board and checks what they return, write back and log.
 * A test sets the program counter, registers and memory that a hook looks at, calls the hook
 * directly, then inspects the result or the board's state; no game code is run. Camera tests work
 * in two steps: annotate_list_word captures a matrix or sample from list memory into a per-list
 * slot, and list_camera reads that slot back, subject to the frame counter. Register and memory
 * setup therefore has to come before the hook call, and a fresh board per case keeps slots and
 * once-only log lines from carrying over.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "board/game/registry.h"
#include "ventrabe_fixture.h"

namespace {

using ventrabe_test::air_board;

TEST(ventrabe_registration, the_registry_holds_the_air_game) {
  const game::registration& entry = game::find_game("ventrabe");
  EXPECT_EQ(entry.profile->title, "Ventrabe");
  EXPECT_EQ(entry.profile->romset_name, "ventrabe");
  EXPECT_EQ(entry.profile->code_map_path, "games/ventrabe/ventrabe_map.txt");
  EXPECT_EQ(entry.controls->button_names[5], "View 1");
  EXPECT_EQ(entry.controls->button_names[8], "View 4");
  EXPECT_EQ(entry.controls->button_names[12], "Machine Gun");
  EXPECT_EQ(entry.controls->analog_env_names[2], "VENTRABE_THROTTLE");
  EXPECT_EQ(entry.presentation->frame_rate, 30);
  // ASSERT rather than EXPECT, because the next check indexes the vector and would read past its
  // end if it were empty.
  ASSERT_EQ(entry.presentation->code_addresses.size(), 1u);
  EXPECT_EQ(entry.presentation->code_addresses[0], 0xd05a6u);
  ASSERT_EQ(entry.profile->address_ranges.size(), 1u);
  EXPECT_EQ(entry.profile->address_ranges[0].first, 0x40d000u);
  EXPECT_EQ(entry.profile->address_ranges[0].end, 0x40e000u);
  // The list-object rules: two writers read the object's word 6 bytes below
  // r21, four take r24 itself.
  EXPECT_EQ(entry.presentation->track_lists, 1);
  EXPECT_EQ(entry.presentation->annotation_range, (game::address_range{0x400000, 0x410000}));
  const std::vector<game::list_annotation>& rules = entry.presentation->list_annotations;
  ASSERT_EQ(rules.size(), 6u);
  EXPECT_EQ(rules[0].pc, 0x2ff79u);
  EXPECT_EQ(rules[1].pc, 0x2fe99u);
  for (size_t n = 0; n < 2; ++n) {
    EXPECT_EQ(rules[n].register_number, 21u);
    // As an unsigned value this is 0xfffffffa; adding it to a 32-bit register wraps round and so
    // subtracts 6.
    EXPECT_EQ(rules[n].offset, static_cast<uint32_t>(-6));
    EXPECT_EQ(rules[n].indirect, 1);
  }
  // Order matters here: rules 2 to 5 are compared with these writers by position, after the two
  // indirect rules.
  const uint32_t writers[] = {0x394e, 0x3890, 0x2682, 0x2a0c};
  for (size_t n = 2; n < 6; ++n) {
    EXPECT_EQ(rules[n].pc, writers[n - 2]);
    EXPECT_EQ(rules[n].register_number, 24u);
    EXPECT_EQ(rules[n].offset, 0u);
    EXPECT_EQ(rules[n].indirect, 0);
  }
  for (const game::list_annotation& rule : rules) {
    EXPECT_EQ(rule.caller, 0u);
    EXPECT_EQ(rule.kind, 1);
  }
  air_board b;
  // 3 is bit 1 plus bit 2, the damage and magazine rules that the cheat tests below switch on
  // separately.
  EXPECT_EQ(b.hooks().supported_cheats, 3u);
  // The bounds are the lowest and highest program counters the cheat tests pass to filter_read:
  // the hit sequence at one end, the magazine at the other, with both damage reads between them.
  EXPECT_EQ(b.hooks().read_pc_range, (game::address_range{0x1f142, 0x1fd6f}));
}

// 0x43800000 is the bit pattern of the float 256.0. The replacement depends on the exact program
// counter, so the address one higher passes its value through, and the keep flag turns it off. The
// free function takes that flag as an argument and needs no board.
TEST(ventrabe_copro, the_result_at_the_rule_address_is_256_unless_kept) {
  air_board b;
  EXPECT_EQ(b.hooks().filter_copro_read(0x2fc8e, 0x1234), 0x43800000u);
  EXPECT_EQ(b.hooks().filter_copro_read(0x2fc8f, 0x1234), 0x1234u);
  ventrabe::set_keep_copro_result(b.machine(), true);
  EXPECT_EQ(b.hooks().filter_copro_read(0x2fc8e, 0x1234), 0x1234u);
  EXPECT_EQ(ventrabe::filter_copro_result(false, 0x2fc8e, 7), 0x43800000u);
  EXPECT_EQ(ventrabe::filter_copro_result(true, 0x2fc8e, 7), 7u);
}

// The setters can be called with whichever board is running. On a board of another game
// ventrabe_state gives null, so the setters must check for that before they touch any state.
TEST(ventrabe_entry_points, another_games_board_is_left_alone) {
  zph_test::space_board space;
  ventrabe::set_keep_copro_result(space.machine(), true);
  ventrabe::set_draw_distance(space.machine(), false);
  EXPECT_EQ(ventrabe::ventrabe_state(space.machine()), nullptr);
  air_board b;
  ventrabe::set_draw_distance(b.machine(), false);
  EXPECT_EQ(b.air_state().draw_distance, 0);
}

// The active player's aircraft at 0x40b400 with a magazine table entry.
void lay_out_player(air_board& b, uint32_t record, uint32_t active) {
  b.machine().rom_bank().offset = 0x100000;  // the banked ROM reads the image as it stands
  b.put32(0x40f32c, active);
  b.set_reg(0, record);
  b.set_reg(24, record);
  // The damage amounts: the x case expects 100 - 5 = 95 from r15, the y case 100 - 9 = 91 from
  // r17.
  b.set_reg(15, 5);
  b.set_reg(17, 9);
  // Selects the magazine table entry: 2 times 4 bytes gives the + 8 in the next line, whose
  // pointer leads to the block holding the size, 6, at its byte 2.
  b.put8(record + 84, 2);
  b.put32(0x1feb18 + 8, 0x1ff000);
  b.put8(0x1ff000 + 2, 6);
}

// A rule needs its cheat bit, its program counter and a record that is both the active one and a
// player's. 0x40b400 and 0x40b800 qualify; 0x40b000 is refused even when it is marked active.
// Damage is subtracted in 16 bits, so 2 - 5 gives 0xfffd and not a negative 32-bit value.
TEST(ventrabe_cheats, rules_apply_to_the_active_player_record_with_their_bits) {
  struct cheat_case {
    const char* what;
    uint32_t bits, record, active, pc, offset;
    uint16_t value;
    uint32_t expected;
  };
  const cheat_case cases[] = {
      {"damage x", 1, 0x40b400, 0x40b400, 0x1fb9c, 184, 100, 95},
      {"damage y", 1, 0x40b800, 0x40b800, 0x1fba1, 188, 100, 91},
      {"wraps", 1, 0x40b400, 0x40b400, 0x1fb9c, 184, 2, 0xfffd},
      {"no bit", 2, 0x40b400, 0x40b400, 0x1fb9c, 184, 100, 100},
      {"not active", 1, 0x40b400, 0x40b800, 0x1fb9c, 184, 100, 100},
      {"not a player", 1, 0x40b000, 0x40b000, 0x1fb9c, 184, 100, 100},
      {"magazine", 2, 0x40b400, 0x40b400, 0x1fd6f, 234, 1, 6},
      {"magazine no bit", 1, 0x40b400, 0x40b400, 0x1fd6f, 234, 1, 1},
      {"magazine other", 2, 0x40b400, 0x40b800, 0x1fd6f, 234, 1, 1},
  };
  for (const cheat_case& c : cases) {
    air_board b;
    lay_out_player(b, c.record, c.active);
    b.air_state().cheat_bits = c.bits;
    EXPECT_EQ(b.hooks().filter_read(c.pc, c.record + c.offset, c.value), c.expected) << c.what;
    // The magazine rule also stores the full size in the record, so later reads see it too. A
    // refused case leaves the byte at the 0 it had on the fresh board, although the value passed
    // in was 1.
    if (c.pc == 0x1fd6f) {
      EXPECT_EQ(b.byte_at(c.record + c.offset), c.expected == 6 ? 6 : 0) << c.what;
    }
  }
}

TEST(ventrabe_cheats, a_hit_sequence_is_reset_to_its_idle_routine) {
  air_board b;
  const uint32_t record = 0x40b400;
  lay_out_player(b, record, record);
  b.air_state().cheat_bits = 1;
  b.put16(record + 76, 3);
  // The record's slot number, 3 at record + 76, counts 16-bit words: 2 × 3 = 6 bytes into the
  // table at 0x502b00.
  const uint32_t hit = 0x502b00 + 6;
  b.put16(hit, 0x7777);
  b.put32(record + 248, 0x2c285);
  b.put32(record + 80, 0xffffffff);
  for (uint32_t n = 112; n <= 116; ++n) b.put8(record + n, 0xaa);
  b.put16(record + 246, 0x55);
  b.put8(record + 154, 1);
  b.put8(record + 155, 1);
  EXPECT_EQ(b.hooks().filter_read(0x1f142, hit, 0x7777), 0u);
  // The 32-bit read also takes in the following slot, so the mask keeps only the low half, the
  // word at hit itself.
  EXPECT_EQ(b.machine().read_memory32(hit) & 0xffff, 0u);
  EXPECT_EQ(b.machine().read_memory32(record + 248), 0x2c1a4u);
  // Only bit 13 (0x2000) is cleared; starting from all ones shows that the other flags survive.
  EXPECT_EQ(b.machine().read_memory32(record + 80), 0xffffdfffu);
  for (uint32_t n = 112; n <= 116; ++n) EXPECT_EQ(b.byte_at(record + n), 0) << n;
  EXPECT_EQ(b.byte_at(record + 155), 0);

  // Another routine keeps its record; the word is still cleared.
  b.put16(hit, 0x7777);
  b.put32(record + 248, 0x12345);
  b.put8(record + 154, 1);
  EXPECT_EQ(b.hooks().filter_read(0x1f142, hit, 0x7777), 0u);
  EXPECT_EQ(b.machine().read_memory32(record + 248), 0x12345u);
  EXPECT_EQ(b.byte_at(record + 154), 1);
  // A word other than the record's own is not touched.
  b.put16(hit + 2, 0x7777);
  // hit + 2 is slot 4 while the record still names slot 3, so the value comes back unchanged.
  EXPECT_EQ(b.hooks().filter_read(0x1f142, hit + 2, 0x7777), 0x7777u);
}

// The size byte is taken as signed, so 0x80 is below zero and refused, while the log prints it as
// 128. The read then returns its own value, 3, and the record's byte stays unwritten.
TEST(ventrabe_cheats, an_empty_magazine_is_logged_and_the_read_goes_on) {
  air_board b;
  lay_out_player(b, 0x40b400, 0x40b400);
  b.put8(0x1ff000 + 2, 0x80);  // -128
  b.air_state().cheat_bits = 2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(b.hooks().filter_read(0x1fd6f, 0x40b400 + 234, 3), 3u);
  EXPECT_EQ(b.hooks().filter_read(0x1fd6f, 0x40b400 + 234, 3), 3u);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "Ventrabe: invalid missile magazine size 128 at 001ff000\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The first and last match being the same place means one occurrence, although the read was made
  // twice.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_EQ(b.byte_at(0x40b400 + 234), 0);
}

// A scenery camera written into list 1 ending at word W, with its record's
// position at 0x200100.
struct camera_setup {
  air_board& b;
  uint32_t word = 101;
  // Puts the matrix in list memory as twelve floats, three columns of rotation and then the
  // translation, and runs the hook as if word W had just been written. The record is found through
  // the pointer 6 bytes below r21, so that pointer and the position must be in place before the
  // call.
  void write(const std::array<float, 12>& m, std::array<float, 3> position) {
    b.set_pc(0x2ffae);
    b.set_reg(14, 0x610000);
    b.set_reg(21, 0x40c200);
    b.put32(0x40c200 - 6, 0x200100);
    for (int i = 0; i < 3; ++i) b.put_float(0x200100 + 4 * i, position[i]);
    // The last float starts at 2W - 2, so word W is its upper half. With W = 101 the matrix covers
    // bytes 156 to 203 of the list: 202 - 46 = 156, and 48 bytes follow.
    const uint32_t first = 0x610000 + 2 * word - 46;
    for (uint32_t i = 0; i < 12; ++i) b.put_float(first + 4 * i, m[i]);
    uint32_t index = word;
    // The hook adds no records to the list here; the capture into the camera slot is its only
    // result.
    EXPECT_TRUE(b.hooks().annotate_list_word(index).empty());
  }
};

TEST(ventrabe_cameras, a_scenery_camera_is_captured_relative_to_its_record) {
  air_board b;
  b.machine().set_frame_counter(10);
  camera_setup setup{b};
  // Rotation about y by 90 degrees: x column (0,0,-1), y (0,1,0), z (1,0,0).
  setup.write({0, 0, -1, 0, 1, 0, 1, 0, 0, 10, 20, 30}, {1, 2, 3});
  const game::list_camera_record camera = b.hooks().list_camera(1);
  ASSERT_TRUE(camera.valid);
  // translation - rotation x (1,2,3) = (10,20,30) - (3,2,-1)
  EXPECT_FLOAT_EQ(camera.rows[0][3], 7.0f);
  EXPECT_FLOAT_EQ(camera.rows[1][3], 18.0f);
  EXPECT_FLOAT_EQ(camera.rows[2][3], 31.0f);
  // Rows of the rotation: x' = z, y' = y, z' = -x.
  const std::array<std::array<float, 3>, 3> rotation{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(camera.rows[r][c], rotation[r][c]) << r << c;
  EXPECT_FALSE(b.hooks().list_camera(0).valid);

  // A capture from frame 10 still serves two frames later but not four. The stale record comes
  // back with its rows zeroed, so old numbers can't be used by mistake.
  b.machine().set_frame_counter(12);
  EXPECT_TRUE(b.hooks().list_camera(1).valid);
  b.machine().set_frame_counter(14);
  const game::list_camera_record stale = b.hooks().list_camera(1);
  EXPECT_FALSE(stale.valid);
  EXPECT_EQ(stale.rows[2][3], 0.0f);
}

TEST(ventrabe_cameras, bad_cameras_leave_the_slot_invalid_and_are_logged_once) {
  struct bad_case {
    const char* what;
    std::array<float, 12> m;
    const char* line;  // empty: nothing logged
  };
  const float inf = std::numeric_limits<float>::infinity();
  const bad_case cases[] = {
      {"zero rotation", {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5}, ""},
      {"scaled",
       {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
       "Ventrabe interpolation: invalid scenery camera rotation for record 00200100\n"},
      {"non-finite",
       {1, 0, 0, 0, 1, 0, 0, 0, 1, inf, 0, 0},
       "Ventrabe interpolation: non-finite camera for record 00200100\n"},
  };
  for (const bad_case& c : cases) {
    air_board b;
    camera_setup setup{b};
    // A good camera goes in first, so the later check proves that a bad matrix clears the slot
    // instead of leaving the previous camera in it.
    setup.write({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(b.hooks().list_camera(1).valid);
    testing::internal::CaptureStderr();
    setup.write(c.m, {0, 0, 0});
    setup.write(c.m, {0, 0, 0});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(b.hooks().list_camera(1).valid) << c.what;
    if (*c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << c.what << log;
      EXPECT_EQ(log.find(c.line), log.rfind(c.line)) << c.what << log;
    }
  }
}

// List 0 starts at 0x600000 and list 1 at 0x610000, so a cursor of 0x620000 belongs to neither.
// The log shows the cursor and the word index in hex, 101 being 0x65.
TEST(ventrabe_cameras, a_cursor_outside_the_lists_changes_nothing) {
  air_board b;
  b.set_pc(0x2ffae);
  b.set_reg(14, 0x620000);
  uint32_t index = 101;
  testing::internal::CaptureStderr();
  b.hooks().annotate_list_word(index);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Ventrabe interpolation: invalid camera matrix cursor 00620000/0065\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(b.hooks().list_camera(0).valid);
  EXPECT_FALSE(b.hooks().list_camera(1).valid);
}

TEST(ventrabe_reset, clears_the_cameras_and_the_cheats) {
  air_board b;
  camera_setup setup{b};
  setup.write({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0});
  b.air_state().cheat_bits = 3;
  // Set by hand because the camera written above went to list 1; the reset has to clear both
  // slots.
  b.air_state().scenery[0].decided = 1;
  b.hooks().on_reset();
  EXPECT_FALSE(b.hooks().list_camera(1).valid);
  EXPECT_EQ(b.air_state().cheat_bits, 0u);
  EXPECT_EQ(b.air_state().scenery[0].decided, 0);
}

// The picture counts as full screen when each of its 48 rows repeats every 16 tiles, which lets it
// continue past the edges. A single tile set at 0x5002, or one tile out of step, is enough to
// refuse it.
TEST(ventrabe_layers, layers_four_and_five_extend_on_a_full_screen_picture) {
  air_board b;
  std::vector<uint16_t>& tiles = b.machine().tiles().tile_ram;
  for (size_t row = 0; row < 48; ++row)
    for (size_t n = 0; n < 64; ++n) tiles[0x2000 + 64 * row + n] = 0x1c80 + (n % 16) + row;
  EXPECT_TRUE(b.hooks().layer_extends_to_sides(4));
  EXPECT_TRUE(b.hooks().layer_extends_to_sides(5));
  EXPECT_FALSE(b.hooks().layer_extends_to_sides(3));
  tiles[0x5002] = 1;
  EXPECT_FALSE(b.hooks().layer_extends_to_sides(4));
  tiles[0x5002] = 0;
  // Column 20 held 0x1c80 + 4 + 47 = 0x1cb3, as column 4 still does, so the two no longer match.
  tiles[0x2000 + 64 * 47 + 20] = 0x1c80;  // row 47 no longer repeats
  EXPECT_FALSE(b.hooks().layer_extends_to_sides(4));

  for (bool reuse : {false, true}) {
    EXPECT_EQ(b.hooks().tile_layer_reuse(4, reuse), 0);
    EXPECT_EQ(b.hooks().tile_layer_reuse(5, reuse), 0);
    // Layers 4 and 5 refuse reuse whatever is asked; layer 2 passes the caller's choice through.
    EXPECT_EQ(b.hooks().tile_layer_reuse(2, reuse), int{reuse});
  }
}

TEST(ventrabe_views, a_request_holds_the_next_views_button_for_six_frames) {
  air_board b;
  b.put8(0x40f380, 2);  // view 3 now: the next is view 4, port 1 bit 0
  ventrabe::view_press press;
  auto& buttons = b.machine().io_window().inputs.buttons;
  int held = 0;
  for (int frame = 0; frame < 10; ++frame) {
    // Buttons are active low and cycle_view only pulls bits down, so each frame starts from all
    // released, as a fresh input read would.
    buttons = {0xff, 0xff, 0xff};
    ventrabe::cycle_view(press, b.machine(), true);
    held += (buttons[1] & 1) == 0;
    EXPECT_EQ(buttons[0], 0xff);
  }
  EXPECT_EQ(held, 6);
  // Let go and press again: view 1 from view 0 is port 0 bit 5.
  b.put8(0x40f380, 3);
  // A request that stays on counts as one press, so it must be seen off once before another can
  // start.
  ventrabe::cycle_view(press, b.machine(), false);
  buttons = {0xff, 0xff, 0xff};
  ventrabe::cycle_view(press, b.machine(), true);
  EXPECT_EQ(buttons[0], 0xdf);
}

}  // namespace

namespace {

// Credits text points of list 0 seen by a camera turned 90 degrees about y
// and moved by (5, 6, 7): view = (z, y, -x) + (5, 6, 7).
void credits_sample(air_board& b, std::array<float, 3> point, float skew = 0.0f) {
  b.set_pc(0x26d8);
  b.set_reg(31, 0x500100);
  b.put32(0x500100, 0x3afa0);
  b.set_reg(11, 0x600040);
  b.set_reg(24, 0x500200);
  for (int i = 0; i < 3; ++i) b.put_float(0x500208 + 4 * i, point[i]);
  const uint32_t index = 101;
  const uint32_t view = 0x600000 + 2 * index;
  b.put_float(view - 10, point[2] + 5 + skew);
  b.put_float(view - 6, point[1] + 6);
  b.put_float(view - 2, -point[0] + 7);
  uint32_t word = index;
  b.hooks().annotate_list_word(word);
}

// Three points that are not on one line fix a rigid camera. These all share y = 2, so the y column
// can't be read from their differences and has to follow from the other two axes. The solved
// values carry rounding, hence the tolerance.
TEST(ventrabe_credits, three_samples_of_one_frame_give_the_camera) {
  air_board b;
  b.machine().set_frame_counter(3);
  credits_sample(b, {0, 2, 0});
  credits_sample(b, {1, 2, 0});
  EXPECT_FALSE(b.hooks().list_camera(0).valid);  // two samples
  credits_sample(b, {0, 2, 1});
  const game::list_camera_record camera = b.hooks().list_camera(0);
  ASSERT_TRUE(camera.valid);
  // Rows of [rotation | translation]: x' = z + 5, y' = y + 6, z' = -x + 7.
  const float expected[3][4] = {{0, 0, 1, 5}, {0, 1, 0, 6}, {-1, 0, 0, 7}};
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(camera.rows[r][c], expected[r][c], 1e-4) << r << c;

  // An earlier frame's samples are dropped first.
  b.machine().set_frame_counter(4);
  credits_sample(b, {3, 2, 4});
  credits_sample(b, {1, 2, 1});
  EXPECT_FALSE(b.hooks().list_camera(0).valid);
  // With the three samples of frame 3 kept there would be five; two are too few, so the slot is
  // invalid again.
  EXPECT_EQ(b.air_state().credits[0].samples.size(), 2u);
}

TEST(ventrabe_credits, samples_of_no_rigid_camera_leave_the_slot_invalid) {
  air_board b;
  credits_sample(b, {0, 2, 0});
  // The step from (0, 2, 0) to (1, 2, 0) has length 1, but in the view it becomes (1, 0, -1), of
  // length about 1.41. No rotation does that.
  credits_sample(b, {1, 2, 0}, 1.0f);  // stretched along x
  credits_sample(b, {0, 2, 1});
  EXPECT_FALSE(b.hooks().list_camera(0).valid);
  air_board line;
  // Points on one line leave the turn about that line open, so there is no single camera to solve
  // for.
  for (float x : {0.0f, 1.0f, 2.0f}) credits_sample(line, {x, 2, 0});  // one line: singular
  EXPECT_FALSE(line.hooks().list_camera(0).valid);
}

}  // namespace
