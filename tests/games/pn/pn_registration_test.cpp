// The fighting game's registration, compared value by value with its tables;
// a board built for it gets its hooks and state; the random numbers; and the
// board entry points, which leave a board of another game alone.
#include <gtest/gtest.h>

#include <sstream>

#include "board/game/registry.h"
#include "games/pn/pn.h"
#include "games/pn/pn_xgu_hle.h"
#include "tests/games/pn/pn_test_board.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Looks the game up by its id and compares the returned tables field by field, then builds boards
// through pn_test::pn_board and drives their hooks and state directly. The hooks share one
// gameplay_state, which the tests read through state_of or pn_test::state, while the entry points
// take the board itself. A random seed text has to be in the machine switches before the board is
// built from them. The last test copies the memories of a board without this game, makes its calls
// and compares the memories again.
TEST(pn_registration, profile_controls_and_factories) {
  const game::registration& entry = game::find_game("pn");
  const game::profile& p = *entry.profile;
  EXPECT_EQ(p.id, "pn");
  EXPECT_EQ(p.title, "Pugnara");
  EXPECT_EQ(p.romset_name, "pn");
  EXPECT_EQ(p.code_map_path, "games/pn/pn_map.txt");
  EXPECT_EQ(p.rom_hint, "run tools/romset.py on your pn.zip");
  EXPECT_EQ(p.ready_word, 0x17f0u);
  EXPECT_EQ(p.mode_byte, 0x503002u);
  EXPECT_EQ(p.busy_mode, 3);
  EXPECT_EQ(p.cycles_per_instruction, 8.0);

  // The names are compared place by place, so the empty strings count: they keep places 6, 7, 11
  // and 19 unnamed. Places 8 to 15 and 16 to 23 hold the same eight entries.
  const std::array<std::string_view, 24> names{
      "Coin 1", "Coin 2", "Test",  "Service", "Start 1", "Start 2", "",      "",
      "Punch",  "Kick",   "Guard", "",        "Down",    "Up",      "Right", "Left",
      "Punch",  "Kick",   "Guard", "",        "Down",    "Up",      "Right", "Left"};
  EXPECT_EQ(entry.controls->button_names, names);
  for (size_t n = 0; n < 8; ++n) {
    EXPECT_TRUE(entry.controls->analog_names[n].empty());
    EXPECT_TRUE(entry.controls->analog_env_names[n].empty());
    EXPECT_EQ(entry.controls->analog_rest[n], 0xff);
  }
  EXPECT_EQ(entry.controls->substitute_analog, 0);

  EXPECT_EQ(entry.create_xgu_hle, &game::create_pn_xgu_hle);
  EXPECT_EQ(entry.create_gameplay, &game::pn::create_gameplay);
  EXPECT_EQ(entry.create_auto_play, &game::pn::create_auto_play);
  EXPECT_EQ(entry.parse_script_command, &game::pn::parse_script_command);
}

TEST(pn_registration, presentation_values_in_the_fields_the_board_reads) {
  const game::presentation& p = game::game_presentation("pn");
  EXPECT_EQ(p.interpolated_pictures, 1);
  EXPECT_EQ(p.motion_limit, 8.0f);
  EXPECT_EQ(p.frame_rate, 120);
  EXPECT_TRUE(p.stretch_sky);
  EXPECT_EQ(p.shadow_receiver_bound, 0x80000u);
  EXPECT_EQ(p.sky_flag, 0);
  EXPECT_EQ(p.sky_tilemap, 2);
  EXPECT_EQ(p.sky_first_row, 6);
  EXPECT_EQ(p.scroll_source.x_address, 0x508004u);
  EXPECT_EQ(p.scroll_source.y_address, 0x508006u);
  EXPECT_EQ(p.scroll_source.second_x_address, 0x508008u);
  EXPECT_EQ(p.scroll_source.second_y_address, 0x50800au);
  EXPECT_EQ(p.scroll_source.extra_address, 0x500501u);
  EXPECT_EQ(p.scroll_source.select_address, 0u);
  EXPECT_EQ(p.scroll_source.format, 0u);
  EXPECT_EQ(p.scroll_source.enabled, 1);

  struct sky_row {
    std::string_view name;
    uint32_t table, first_row;
  };
  // The loop compares by index, so the order of these rows is part of the check. The sunset_clouds
  // row alone expects a first-row table; the other seven expect 0.
  const sky_row skies[] = {{"beach_clouds", 0x110002c, 0}, {"canyon_mesas", 0x11117a8, 0},
                           {"night_city", 0x1134370, 0},   {"lake_mountain", 0x114c878, 0},
                           {"desert_dunes", 0x11655b4, 0}, {"karst_mountains", 0x116af60, 0},
                           {"dusk_clouds", 0x118a0e8, 0},  {"sunset_clouds", 0x11190b8, 0x2e7aa4}};
  ASSERT_EQ(p.sky_entries.size(), std::size(skies));
  for (size_t n = 0; n < std::size(skies); ++n) {
    EXPECT_EQ(p.sky_entries[n].name, skies[n].name) << n;
    EXPECT_EQ(p.sky_entries[n].table, skies[n].table) << n;
    EXPECT_EQ(p.sky_entries[n].first_row_table, skies[n].first_row) << n;
  }
  ASSERT_EQ(p.decoder_list.size(), 2u);
  // Both entries expect the same address range and differ in the other two fields: entry 0 has
  // 0x94000 and 0x372, entry 1 has 0x94040 and 0x373.
  for (size_t n = 0; n < 2; ++n) {
    EXPECT_EQ(p.decoder_list[n].first, 0x380a36u);
    EXPECT_EQ(p.decoder_list[n].last, 0x381c2du);
    EXPECT_EQ(p.decoder_list[n].texture, 0x94000u + 0x40u * n);
    EXPECT_EQ(p.decoder_list[n].colour, 0x372u + n);
  }
  // Everything else stays as a game that sets nothing has it.
  EXPECT_EQ(p.raytrace_allowed, 0);
  EXPECT_FALSE(p.camera_motion_blend);
  EXPECT_TRUE(p.list_annotations.empty());
  EXPECT_EQ(p.camera_address, 0u);
  EXPECT_FALSE(p.curtain_sides);
}

// Hooks are checked for being set or empty; none is run. The references hooks and s reach into
// what the board owns, so they must not be used after the board is destroyed near the end.
TEST(pn_gameplay, a_board_built_for_the_game_gets_its_hooks_and_state) {
  auto board = pn_test::pn_board(0x100000);
  const game::gameplay_callbacks& hooks = board->gameplay();
  EXPECT_EQ(hooks.supported_cheats, 0u);
  ASSERT_NE(game::pn::state_of(*board), nullptr);
  EXPECT_TRUE(hooks.on_frame_begin && hooks.on_frame_end && hooks.on_reset);
  EXPECT_TRUE(hooks.backdrop_tile_override && hooks.find_sky_art && hooks.sky_art_for_backdrop &&
              hooks.backdrop_is_sky);
  EXPECT_TRUE(hooks.draw_object && hooks.on_walk_begin);
  EXPECT_FALSE(hooks.polygon_override);  // only with a wireframe colour
  EXPECT_FALSE(hooks.filter_copro_read || hooks.filter_read32 || hooks.filter_read ||
               hooks.annotate_list_word || hooks.fill_layer_sides);
  EXPECT_EQ(hooks.watch_address, 0u);
  EXPECT_EQ(hooks.read32_range, (game::address_range{0, 0}));
  EXPECT_TRUE(board->coprocessor().hle_run && board->coprocessor().hle_reset);

  const game::pn::gameplay_state& s = pn_test::state(*board);
  EXPECT_EQ(s.board, board.get());
  EXPECT_FALSE(s.hold_bit || s.clock_latch || s.picture_armed || s.picture_active);
  EXPECT_EQ(s.picture_box, 0);
  EXPECT_EQ(s.look_row, -1);
  EXPECT_EQ(s.applied_frame, -1);
  EXPECT_EQ(s.seed, 0u);
  EXPECT_EQ(s.name_mode, (std::array<int32_t, 2>{1, 1}));
  EXPECT_EQ(s.name_value, (std::array<int32_t, 2>{0, 0}));
  EXPECT_TRUE(s.picture_chars.empty() && s.kept_rom.empty());

  // The state lives as long as a hook holds it, and only as long.
  std::weak_ptr<game::gameplay_state> weak = board->gameplay().state;
  // This is the smart pointer's reset, which destroys the board, not the machine's board->reset().
  // If a hook and the state kept each other alive in a cycle of shared pointers, the weak pointer
  // would not expire.
  board.reset();
  EXPECT_TRUE(weak.expired());
}

// The hold is a flag in the state that on_frame_begin turns into bit 0 of the byte at 0x40e009.
// Letting go writes that byte at once, without waiting for a frame, from the two bytes before it.
TEST(pn_gameplay, the_frame_begin_holds_bit_0_of_the_hold_byte) {
  auto board = pn_test::pn_board(0x100000);
  board->reset();
  game::pn::set_hold_bit(*board, true);
  // Bit 6 is set beforehand to show that the hold touches its own bit alone: 0x40 has to become
  // 0x41, not 0x01.
  pn_test::put_ram_byte(*board, 0x40e009, 0x40);
  board->gameplay().on_frame_begin();
  EXPECT_EQ(pn_test::ram(*board, 0x40e009, 1), 0x41u);

  // Let go, the bit takes the game's own value: set past round 2 or when
  // the byte after it is set, else cleared.
  struct {
    uint8_t round, source, expected;
  } const cases[] = {{3, 0, 0x41}, {2, 0, 0x40}, {0, 1, 0x41}, {2, 5, 0x41}};
  // Round 3 is past 2, so 0x41 stays. Round 2 with source 0 clears the bit and gives 0x40. Round 0
  // with source 1 keeps 0x41, and so does round 2 with source 5, since a nonzero source counts,
  // not just the value 1.
  for (const auto& c : cases) {
    // The hold is taken again for each case, because letting go of a hold that is not set leaves
    // the byte alone and the rule would not run.
    game::pn::set_hold_bit(*board, true);
    pn_test::put_ram_byte(*board, 0x40e007, c.round);
    pn_test::put_ram_byte(*board, 0x40e008, c.source);
    pn_test::put_ram_byte(*board, 0x40e009, 0x41);
    game::pn::set_hold_bit(*board, false);
    EXPECT_EQ(pn_test::ram(*board, 0x40e009, 1), c.expected)
        << int{c.round} << " " << int{c.source};
    board->gameplay().on_frame_begin();
    EXPECT_EQ(pn_test::ram(*board, 0x40e009, 1), c.expected);
  }
  // Switching off an unset hold leaves the byte alone.
  pn_test::put_ram_byte(*board, 0x40e009, 0x40);
  // Round 9 would set the bit if the letting-go rule ran, so a byte still at 0x40 shows that it
  // was skipped.
  pn_test::put_ram_byte(*board, 0x40e007, 9);
  game::pn::set_hold_bit(*board, false);
  EXPECT_EQ(pn_test::ram(*board, 0x40e009, 1), 0x40u);
}

// Fields are given values other than their starting ones, then the machine is reset. The reset has
// to treat them one by one: the latch and the remembered pick go back, while the picture, the hold
// and the seed survive, so it cannot simply replace the whole state.
TEST(pn_gameplay, a_board_reset_keeps_the_picture_and_hold_and_clears_the_clock_latch) {
  auto board = pn_test::pn_board(0x100000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  const std::vector<uint32_t> pixels(56 * 64, 0x102030);
  ASSERT_TRUE(game::pn::set_name_picture(*board, pixels.data()));
  game::pn::set_hold_bit(*board, true);
  s.clock_latch = true;
  s.remembered_pick = {5, 6};
  s.seed = 77;
  board->reset();
  EXPECT_TRUE(s.picture_armed);
  EXPECT_TRUE(s.hold_bit);
  EXPECT_FALSE(s.clock_latch);
  EXPECT_EQ(s.remembered_pick, (std::array<uint32_t, 2>{0, 0}));
  EXPECT_EQ(s.seed, 77u);
}

// The step the generator must take, worked out apart from it on 32 bits. For example 1 becomes
// 0x2001 in the first line, is unchanged by the second and ends as 270369. Zero gives zero, so a
// generator that started there would never leave it.
uint32_t xorshift(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// next_random steps the seed, stores the full 32-bit result and returns its remainder by n. With a
// known start the test can therefore work out exact values; with a start from the clock it checks
// just the range or that the seed is not 0.
TEST(pn_gameplay, random_numbers_from_the_seed_text_or_the_clock) {
  machine_switches seeded;
  seeded.games.pn_seed = "12345";
  auto board = pn_test::pn_board(0x100000, seeded);
  game::pn::gameplay_state& s = pn_test::state(*board);
  const uint32_t first = xorshift(12345);
  EXPECT_EQ(s.next_random(1000), first % 1000);
  EXPECT_EQ(s.seed, first);
  // n = 0 gives 0 and still steps.
  EXPECT_EQ(s.next_random(0), 0u);
  EXPECT_EQ(s.seed, xorshift(first));
  // A caller's own seed gives a repeatable sequence.
  s.seed = 1;
  EXPECT_EQ(s.next_random(0xffffffff), xorshift(1) % 0xffffffff);

  // Text that reads as 0, and no text, seed from the frame counter and the clock.
  for (const char* text : {"0", "abc"}) {
    machine_switches zero;
    zero.games.pn_seed = text;
    auto other = pn_test::pn_board(0x100000, zero);
    game::pn::gameplay_state& z = pn_test::state(*other);
    z.next_random(7);
    // xorshift(0) is 0, so this check and the next ask for the same thing: the start of 0 was
    // replaced before the step.
    EXPECT_NE(z.seed, 0u) << text;
    EXPECT_NE(z.seed, xorshift(0)) << text;
  }
  machine_switches none;
  auto unseeded = pn_test::pn_board(0x100000, none);
  EXPECT_LT(pn_test::state(*unseeded).next_random(7), 7u);
  EXPECT_NE(pn_test::state(*unseeded).seed, 0u);
  // Text that starts with a number reads as that number.
  machine_switches leading;
  leading.games.pn_seed = "42xyz";
  auto lead = pn_test::pn_board(0x100000, leading);
  pn_test::state(*lead).next_random(0);
  EXPECT_EQ(pn_test::state(*lead).seed, xorshift(42));
}

// Every entry point on a board of another game gives its "other game" value
// and changes nothing of that board.
TEST(pn_entry_points, a_board_of_another_game_is_left_alone) {
  karvex board{synthetic_game::make_regions()};
  board.reset();
  board.work_ram()[0x130c] = 0x12;
  const std::vector<uint8_t> rom = board.images().maincpu;
  const std::vector<uint8_t> low = board.nvram();
  const std::vector<uint8_t> high = board.work_ram();
  const std::vector<uint16_t> tiles = board.tiles().tile_ram;
  const std::vector<uint16_t> palette = board.palette_ram();
  const std::vector<uint32_t> pixels(56 * 64, 0xffffff);

  EXPECT_EQ(game::pn::get_eeprom_word(board), -1);
  EXPECT_FALSE(game::pn::set_eeprom_word(board, 5));
  EXPECT_EQ(game::pn::get_machine_setting(board, 0), -1);
  EXPECT_FALSE(game::pn::set_machine_setting(board, 0, 3));
  // These two calls return nothing, so the memory comparisons at the end are what checks them.
  // Both directions are tried because letting go writes RAM by itself.
  game::pn::set_hold_bit(board, true);
  game::pn::set_hold_bit(board, false);
  EXPECT_FALSE(game::pn::set_quad_bytes(board, 100));
  EXPECT_FALSE(game::pn::set_rom_switch(board, true));
  EXPECT_EQ(game::pn::apply_rom_patches(board), 0u);
  game::pn::undo_rom_patches(board);
  game::pn::apply_cheats(board, 3, true, true);
  EXPECT_FALSE(game::pn::load_backdrop_art(board, "title", std::vector<uint32_t>(4, 1), 2, 2));
  EXPECT_TRUE(game::pn::backdrop_art_names(board).empty());
  EXPECT_FALSE(game::pn::set_name_picture(board, pixels.data()));
  EXPECT_FALSE(game::pn::set_name_picture(board, nullptr));
  game::pn::set_remix(board, true, true, true);
  EXPECT_FALSE(game::pn::auto_confirm_due(board, true));
  EXPECT_EQ(game::pn::ranking_version(board), 0u);
  EXPECT_EQ(game::pn::ranking_names_text(board), "");
  // The line is well formed, with twenty hexadecimal digits, a space and a name, so its form gives
  // no reason to skip it.
  game::pn::set_ranking_names_text(board, "00000000000000000000 NAME\n");

  EXPECT_EQ(game::pn::state_of(board), nullptr);
  EXPECT_EQ(board.images().maincpu, rom);
  EXPECT_EQ(board.nvram(), low);
  EXPECT_EQ(board.work_ram(), high);
  EXPECT_EQ(board.tiles().tile_ram, tiles);
  EXPECT_EQ(board.palette_ram(), palette);
}

}  // namespace
