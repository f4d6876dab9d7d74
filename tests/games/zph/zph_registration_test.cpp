/*
 * Pins down how the board is set up for the game id "zph" and how its hooks treat the gameplay
 * state. The first test compares the registry entry, with its profile, controls and presentation,
 * against literal values. The later ones build a space_board, write state fields and RAM bytes
 * through it, trigger one event (a reset, a tracking change, a frame start or a whole frame) and
 * look at which fields were cleared and which were kept. Each test or loop pass makes its own
 * board, so nothing carries over from one to the next.
 */
#include <gtest/gtest.h>

#include "board/game/registry.h"
#include "zph_fixture.h"

namespace {

using zph_test::space_board;

TEST(zph_registration, the_registry_holds_the_space_game) {
  const game::registration& entry = game::find_game("zph");
  const game::profile& profile = *entry.profile;
  EXPECT_EQ(profile.title, "Zephrun");
  EXPECT_EQ(profile.romset_name, "zph");
  EXPECT_EQ(profile.code_map_path, "games/zph/zph_map.txt");
  EXPECT_EQ(profile.rom_hint,
            "run `make zph-regions` with your roms/zph.zip, or tools/romset.py --game zph");
  EXPECT_FALSE(profile.ready_word.has_value());
  EXPECT_EQ(profile.mode_byte, 0x40f003u);
  EXPECT_EQ(profile.busy_mode, 1);
  EXPECT_EQ(profile.cycles_per_instruction, 8.0);
  EXPECT_EQ(entry.create_xgu_hle, nullptr);
  EXPECT_EQ(entry.parse_script_command, nullptr);

  const game::controls& controls = *entry.controls;
  const std::pair<int, const char*> buttons[] = {
      {0, "Coin 1"},          {1, "Coin 2"},          {2, "Test"},          {3, "Service"},
      {4, "Start"},           {8, "Pilot Laser"},     {9, "Pilot Torpedo"}, {10, "Gunner Laser"},
      {11, "Gunner Torpedo"}, {12, "Pilot QD Button"}};
  // The count catches a name on a bit that the list leaves out. The loop below looks at the ten
  // listed bits alone, so a stray name on bit 5 would make named 11 and fail here.
  size_t named = 0;
  for (std::string_view name : controls.button_names) named += !name.empty();
  EXPECT_EQ(named, std::size(buttons));
  for (const auto& [bit, name] : buttons) EXPECT_EQ(controls.button_names[bit], name) << bit;

  struct channel {
    const char* name;
    const char* env;
    uint8_t rest, port, low, high, inverted, player;
  };
  // The rest value of a used channel is the middle of its range: (0x1b + 0xe3) / 2 = 0x7f for the
  // sticks and (0x1c + 0xe4) / 2 = 0x80 for the throttle, so a changed bound needs its rest value
  // changed too. Channels 3, 6 and 7 are unused, with empty names, the full range and 0xff as rest
  // and port. The gunner's sticks reuse ports 0 and 1; the player column tells them apart.
  const channel channels[8] = {{"Pilot Stick X", "ZPH_STICK1X", 0x7f, 0, 0x1b, 0xe3, 1, 0},
                               {"Pilot Stick Y", "ZPH_STICK1Y", 0x7f, 1, 0x1b, 0xe3, 0, 0},
                               {"Pilot Throttle", "ZPH_THROTTLE", 0x80, 3, 0x1c, 0xe4, 0, 0},
                               {"", "", 0xff, 0xff, 0x00, 0xff, 0, 0},
                               {"Gunner Stick X", "ZPH_STICK2X", 0x7f, 0, 0x1b, 0xe3, 1, 1},
                               {"Gunner Stick Y", "ZPH_STICK2Y", 0x7f, 1, 0x1b, 0xe3, 0, 1},
                               {"", "", 0xff, 0xff, 0x00, 0xff, 0, 0},
                               {"", "", 0xff, 0xff, 0x00, 0xff, 0, 0}};
  for (int n = 0; n < 8; ++n) {
    const channel& c = channels[n];
    EXPECT_EQ(controls.analog_names[n], c.name) << n;
    EXPECT_EQ(controls.analog_env_names[n], c.env) << n;
    EXPECT_EQ(controls.analog_rest[n], c.rest) << n;
    EXPECT_EQ(controls.analog_default_axis[n], c.port) << n;
    // No channel is one-sided, the throttle included, so the table has no column for it.
    EXPECT_EQ(controls.analog_one_sided[n], 0) << n;
    EXPECT_EQ(controls.analog_range[n].low, c.low) << n;
    EXPECT_EQ(controls.analog_range[n].high, c.high) << n;
    EXPECT_EQ(controls.analog_range[n].inverted, c.inverted) << n;
    EXPECT_EQ(controls.analog_player[n], c.player) << n;
  }
  EXPECT_EQ(controls.substitute_analog, 0);

  const game::presentation& p = *entry.presentation;
  EXPECT_EQ(p.interpolated_pictures, 1);
  EXPECT_EQ(p.match_objects, 1);
  EXPECT_EQ(p.motion_limit, 8.0f);
  EXPECT_EQ(p.frame_rate, 30);
  EXPECT_EQ(p.wide_flags[2], 1);
  EXPECT_TRUE(game::is_scenery(p, 0x01020000));
  EXPECT_FALSE(game::is_scenery(p, 0x01050000));  // the last bound is excluded
  EXPECT_TRUE(game::is_scenery(p, 0x0116284c));
  EXPECT_TRUE(game::is_scenery(p, 0x0003ffff));
  // Vector equality also compares length and order, so a new id has to stand at the same place
  // here as in the presentation.
  EXPECT_EQ(p.scenery_ids, (std::vector<uint32_t>{0x0108126b, 0x01082ac8, 0x01083ebb, 0x01085420,
                                                  0x01085d19, 0x0108661c, 0x0116aebe, 0x0116482e}));
}

TEST(zph_state, a_board_of_the_game_starts_with_the_initial_options) {
  space_board b;
  EXPECT_EQ(b.hooks().supported_cheats, 0u);
  EXPECT_EQ(b.machine().presentation()->frame_rate, 30);
  EXPECT_EQ(b.machine().profile()->cycles_per_instruction, 8.0);
  const zph::gameplay_state& s = b.state();
  EXPECT_EQ(s.bypass, 1);
  EXPECT_EQ(s.tracking, 0);
  EXPECT_EQ(s.side_fill, 1);
  // Index and key fields start at -1, which keeps the unset state apart from index 0.
  EXPECT_EQ(s.copro_word_index, -1);
  EXPECT_EQ(s.area_part, -1);
  EXPECT_EQ(s.last_row_word, -1);
  EXPECT_EQ(s.lookup_key, -1);
  for (const auto& entry : s.side_cache) EXPECT_EQ(entry.side, -1);
  EXPECT_EQ(s.cheat_bits, 0u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(b.hooks().read32_range, (game::address_range{0x400000, 0x40fffc}));
  EXPECT_EQ(b.hooks().read_pc_range, (game::address_range{0xdb1dd, 0xdce68}));
  // The hooks the Parts leave empty stay empty.
  EXPECT_FALSE(b.hooks().on_frame_end);
  EXPECT_FALSE(b.hooks().list_camera);
  EXPECT_FALSE(b.hooks().remap_model);
  // One expression covers twelve hooks, so a failure says that some hook is empty but not which
  // one.
  EXPECT_TRUE(b.hooks().filter_copro_read && b.hooks().filter_copro_write &&
              b.hooks().filter_read32 && b.hooks().filter_read && b.hooks().annotate_list_word &&
              b.hooks().draw_object && b.hooks().backdrop_is_sky && b.hooks().fill_layer_sides &&
              b.hooks().tile_layer_key && b.hooks().tile_layer_reuse && b.hooks().on_reset &&
              b.hooks().on_frame_begin);
}

TEST(zph_state, a_reset_keeps_the_options_caches_and_counters) {
  space_board b;
  // Every value set up here differs from the field's start value (bypass starts at 1, tracking at
  // 0, side_fill at 1). Otherwise a kept field and a cleared one would look the same after the
  // reset.
  b.set_options(false, true);
  zph::set_side_fill(b.machine(), false);
  // The reference is taken before the reset and read after it, so the reset has to clear the
  // fields in place; a new state object would leave it dangling.
  zph::gameplay_state& s = b.state();
  s.side_cache[0].side = 40;
  s.zeroed_results = 7;
  s.copro_word_index = 3;
  s.hit_flag = 1;
  s.special_frame = 1;
  s.descriptor_base = 0x400100;
  s.descriptor_objects[0xdf38a] = 0x400200;
  s.frame_objects.insert(0x400300);
  s.shadow_objects[0x400400] = {};
  s.shadow_parts.resize(2);
  s.pending.attach_index = 5;
  s.pending.records.resize(3);
  s.model_bounds[0x1234] = {};
  s.scale_valid = 1;
  s.lookup_key = 2;
  b.machine().reset();
  EXPECT_EQ(s.bypass, 0);
  EXPECT_EQ(s.tracking, 1);
  EXPECT_EQ(s.side_fill, 0);
  EXPECT_EQ(s.side_cache[0].side, 40);
  EXPECT_EQ(s.zeroed_results, 7u);
  EXPECT_EQ(s.model_bounds.size(), 1u);
  EXPECT_EQ(s.scale_valid, 1);
  EXPECT_EQ(s.copro_word_index, -1);
  EXPECT_EQ(s.hit_flag, 0);
  EXPECT_EQ(s.special_frame, 0);
  EXPECT_EQ(s.descriptor_base, 0u);
  EXPECT_TRUE(s.descriptor_objects.empty());
  EXPECT_TRUE(s.frame_objects.empty());
  EXPECT_TRUE(s.shadow_objects.empty());
  EXPECT_TRUE(s.shadow_parts.empty());
  EXPECT_EQ(s.pending.attach_index, 0);
  EXPECT_TRUE(s.pending.records.empty());
  // lookup_key goes back to -1 although scale_valid and the cached model bounds survive.
  EXPECT_EQ(s.lookup_key, -1);
}

TEST(zph_state, tracking_off_empties_the_list_frame) {
  space_board b;
  b.set_options(true, true);
  b.state().special_frame = 1;
  b.state().pending.records.resize(2);
  b.state().pending.base = 0x610000;
  // Switching tracking off acts at once: no frame runs between this call and the checks below.
  zph::set_tracking(b.machine(), false);
  EXPECT_EQ(b.state().special_frame, 0);
  EXPECT_TRUE(b.state().pending.records.empty());
  EXPECT_EQ(b.state().pending.base, 0u);
}

// Game mode 3 with the flag byte at R25+0x7770 keeps the per-frame maps and
// decides the special frame from tracking and the sub-mode; any other
// mode clears both maps at every frame start.
TEST(zph_state, the_frame_start_keeps_the_maps_only_in_the_special_scene) {
  struct frame_case {
    uint8_t mode, sub_mode, flag;
    bool tracking;
    uint8_t special_before;
    uint8_t special_after;
    bool maps_kept;
  };
  // Row 1 raises special_frame from 0 to 1, and row 2 shows it staying 1 in sub-mode 1. Row 3 has
  // tracking off: the flag drops but the maps stay, so the two are decided separately. Rows 4 and
  // 5 each break one condition of the scene, the flag byte and the mode, and lose both.
  const frame_case cases[] = {{3, 2, 1, true, 0, 1, true},  {3, 1, 1, true, 1, 1, true},
                              {3, 2, 1, false, 1, 0, true}, {3, 2, 0, true, 1, 0, false},
                              {2, 2, 1, true, 1, 0, false}, {0, 0, 0, false, 0, 0, false}};
  for (const frame_case& c : cases) {
    space_board b;
    b.set_options(true, c.tracking);
    // The flag byte is addressed through R25, so the register has to be set before the hook runs:
    // 0x400000 + 0x7770 is the 0x407770 written below.
    b.set_reg(25, 0x400000);
    b.put8(0x40f008, c.mode);
    b.put8(0x40f009, c.sub_mode);
    b.put8(0x407770, c.flag);
    b.state().special_frame = c.special_before;
    b.state().descriptor_objects[0xdf38a] = 0x400100;
    b.state().frame_objects.insert(0x400100);
    b.hooks().on_frame_begin();
    // The int casts make the failure message print numbers, since a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(b.state().special_frame, c.special_after) << int{c.mode} << int{c.flag};
    EXPECT_EQ(b.state().descriptor_objects.empty(), !c.maps_kept) << int{c.mode} << int{c.flag};
    EXPECT_EQ(b.state().frame_objects.empty(), !c.maps_kept);
  }
}

}  // namespace

namespace {

// The board's own frame, in a 4:3 and a 21:9 picture, with the V60 spinning
// on a branch to itself: its frame start runs the game's hook (mode 2 empties
// the per-frame maps) and the picture is drawn.
TEST(zph_state, a_board_of_the_game_runs_its_frames_in_4_3_and_wide_pictures) {
  for (bool wide : {false, true}) {
    space_board b;
    b.machine().set_aspect(wide ? 64.0f / 27.0f : 4.0f / 3.0f);
    b.machine().compositor().geometry.wide_frame = wide;
    b.machine().reset();
    b.put8(0x1000, 0x6a);  // br to itself
    // The zero displacement sends the branch back to its own opcode at 0x1000. Program and PC are
    // written after the reset so that the reset cannot undo them.
    b.put8(0x1001, 0x00);
    b.set_pc(0x1000);
    b.put8(0x40f008, 2);
    const uint64_t frame = b.machine().frame_counter();
    const uint64_t pictures = b.machine().pictures_drawn();
    // This entry is the marker for the hook: it can be gone after run_frame only if the frame
    // start emptied the map.
    b.state().descriptor_objects[0xdf38a] = 0x400100;
    b.machine().run_frame();
    EXPECT_FALSE(b.machine().halted()) << b.machine().halt_message();
    EXPECT_EQ(b.machine().frame_counter(), frame + 1);
    EXPECT_TRUE(b.state().descriptor_objects.empty());
    EXPECT_GT(b.machine().pictures_drawn(), pictures);
    // The wide picture adds side_width on both sides of the 496 columns; a side width of 64 would
    // give 2 × (248 + 64) = 624.
    EXPECT_EQ(b.machine().picture().width,
              wide ? 2 * (496 / 2 + b.machine().compositor().geometry.side_width) : 496);
  }
}

}  // namespace
