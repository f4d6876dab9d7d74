// The fighter remix's cast index, its support operations, the slot tables
// and the slot code switch, and made names, on the remix fixture.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "base/log/log_capture.h"
#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;
using pn_test::remix_board;
using pn_test::remix_fixture;
using pn_test::remix_images;

std::vector<uint8_t> image_bytes(const karvex& board, uint32_t address, uint32_t length) {
  return pn_test::rom(board, address, length);
}

TEST(pn_cast_index, registers_each_record_once_in_scan_order_with_names_and_heads) {
  remix_images images = remix_fixture();
  // The roster lists the first host record again, at character 3.
  images.put32(roster_table + 4 * 3, first_host);
  auto board = remix_board(images);
  const cast_index_data& index = pn_test::state(*board).read_cast_record();
  ASSERT_GE(index.records.size(), 3u);
  EXPECT_EQ(index.records[0], first_host);
  EXPECT_EQ(index.records[1], second_host);
  EXPECT_EQ(std::count(index.records.begin(), index.records.end(), first_host), 1);
  // 26 cast entries, less the one character-3 record the roster no longer names.
  EXPECT_EQ(index.records.size(), 25u);
  EXPECT_FALSE(index.kept_records.contains(cast_table[3].address));
  // The boss and the three extra records have no own head.
  EXPECT_EQ(index.own_head_records.size(), 21u);
  for (uint32_t record : {boss_record, 0xfd510fu, 0xfd5285u, 0xfd53fbu})
    EXPECT_EQ(std::count(index.own_head_records.begin(), index.own_head_records.end(), record), 0);
  EXPECT_EQ(index.records_by_name.at("TAMIRO"), (std::vector<uint32_t>{first_host, second_host}));
  EXPECT_EQ(index.move_tables.size(), 15u);
  // A second call does not scan again.
  board->images().maincpu[roster_table] = 0;
  EXPECT_EQ(&pn_test::state(*board).read_cast_record(), &index);
  EXPECT_EQ(index.records.size(), 25u);
}

TEST(pn_cast_index, refuses_addresses_that_are_no_cast_records) {
  remix_images images = remix_fixture();
  images.put32(cast_table[0].address + 0x1a, 0x2e0000);  // not a model pointer
  images.put32(roster_table + 4 * 1, 0xfc1000);          // not an 0xfdxxxx address
  auto board = remix_board(images);
  const cast_index_data& index = pn_test::state(*board).read_cast_record();
  EXPECT_FALSE(index.kept_records.contains(cast_table[0].address));
  EXPECT_FALSE(index.kept_records.contains(0xfc1000));
  // A record without a name in the cast table is "???".
  EXPECT_EQ(cast_name(0xfd0001), "???");

  auto small = pn_test::pn_board(0xfd2ef6);
  EXPECT_TRUE(pn_test::state(*small).read_cast_record().records.empty());
}

TEST(pn_cast_index, move_runs_lie_between_the_slots_no_table_uses) {
  auto board = remix_board(remix_fixture());
  EXPECT_EQ(pn_test::state(*board).read_cast_record().move_runs,
            (std::vector<move_run>{{0, 10}, {11, 40}, {42, 100}, {101, 187}}));

  // Slot 186 free: the last run ends before it.
  remix_images images = remix_fixture();
  for (uint32_t c = 0; c < 15; ++c) images.put32(remix_images::move_table(c) + 4 * 186, 0);
  auto shorter = remix_board(images);
  EXPECT_EQ(pn_test::state(*shorter).read_cast_record().move_runs.back(), (move_run{101, 186}));

  // No record with a move table: no runs at all.
  remix_images none = remix_fixture();
  for (const cast_entry& entry : cast_table) none.put32(entry.address + field_moves, 0xfd0000);
  auto empty = remix_board(none);
  EXPECT_TRUE(pn_test::state(*empty).read_cast_record().move_tables.empty());
  EXPECT_TRUE(pn_test::state(*empty).read_cast_record().move_runs.empty());
}

TEST(pn_cast_index, a_move_of_two_leans_has_none) {
  remix_images images = remix_fixture();
  // Character 6 (leaning -6) gets a word that character 7 (-8) has too.
  const uint32_t shared = remix_images::move_word(7, 60);
  images.put32(remix_images::move_table(6) + 4 * 60, shared);
  auto board = remix_board(images);
  const auto& leans = pn_test::state(*board).read_cast_record().lean_by_move;
  EXPECT_TRUE(std::isnan(leans.at(static_cast<uint16_t>(shared))));
  EXPECT_EQ(leans.at(static_cast<uint16_t>(remix_images::move_word(6, 61))), -6.0f);
  EXPECT_EQ(leans.at(static_cast<uint16_t>(remix_images::move_word(8, 61))), -10.0f);
  // The uniform run's words belong to every character.
  EXPECT_TRUE(std::isnan(leans.at(0x5000 + 20)));
  // Command rows count as moves: set 0's rows are character 0's (lean 0)
  // and character 12's.
  EXPECT_EQ(leans.at(0x7000 + 3), 0.0f);
}

TEST(pn_cast_index, slot_codes_pair_the_records_and_stop_after_sixty_four) {
  cast_index_data index;
  for (uint32_t i = 0; i < 70; ++i) {
    const uint32_t record = 0xfd0000 + 0x200 * i;
    index.records.push_back(record);
    index.kept_records[record][field_slot] = static_cast<uint8_t>(i == 5 ? 0xff : 0x00);
  }
  const auto codes = number_slots(index);
  EXPECT_EQ(codes.size(), 64u);
  EXPECT_EQ(codes.at(0xfd0000), 0x00);
  EXPECT_EQ(codes.at(0xfd0200), 0x01);
  EXPECT_EQ(codes.at(0xfd0400), 0x08);
  EXPECT_EQ(codes.at(0xfd0000 + 0x200 * 5), 2 * 8 | 1 | 6);  // the flag bits kept
  EXPECT_EQ(codes.at(0xfd0000 + 0x200 * 63), 31 * 8 + 1);
  EXPECT_FALSE(codes.contains(0xfd0000 + 0x200 * 64));
}

TEST(pn_lean, the_list_names_records_and_a_bad_character_ends_it) {
  struct lean_case {
    const char* text;
    lean_list leans;
  };
  const lean_case cases[] = {
      {"fd3811:-2.5", {{0xfd3811, -2.5f}}},
      {"fd3811:-2.5,FD4F99:4", {{0xfd3811, -2.5f}, {0xfd4f99, 4.0f}}},
      {"fd3811,fd3987:1", {{0xfd3811, 0.0f}, {0xfd3987, 1.0f}}},
      {"fd3811:x,fd3987:1", {{0xfd3811, 0.0f}}},
      {"fd3811:1;fd3987:1", {{0xfd3811, 1.0f}}},
      {",fd3811:1", {}},
      {"fd3811:1,,fd3987:1", {{0xfd3811, 1.0f}}},
      {"", {}},
  };
  for (const lean_case& c : cases) EXPECT_EQ(parse_lean_list(c.text), c.leans) << c.text;
  const lean_list leans = parse_lean_list("fd3811:-2.5");
  EXPECT_EQ(lean_override(0xfd3811, leans), -2.5f);
  EXPECT_EQ(lean_override(0xfd43d9, leans), -6.0f);
  EXPECT_EQ(lean_override(0xfd40e5, leans), -8.0f);
  EXPECT_EQ(lean_override(0xfd4263, leans), -10.0f);
  EXPECT_EQ(lean_override(first_host, leans), 0.0f);
}

TEST(pn_lean, the_switch_reaches_the_cast_index) {
  machine_switches switches;
  switches.games.pn_lean = "fd3811:-2.5";
  auto board = remix_board(remix_fixture(), switches);
  const auto& leans = pn_test::state(*board).read_cast_record().lean_by_move;
  // Both records of character 6 own its moves: -2.5 and -6 disagree.
  EXPECT_TRUE(std::isnan(leans.at(static_cast<uint16_t>(remix_images::move_word(6, 61)))));
}

TEST(pn_names, join_syllables_drops_a_repeated_letter) {
  EXPECT_EQ(join_syllables("ka", "ar"), "kar");
  EXPECT_EQ(join_syllables("", "ar"), "ar");
  EXPECT_EQ(join_syllables("XO", "OPQ"), "XOPQ");
  EXPECT_EQ(join_syllables("XO", "O"), "XO");
  EXPECT_EQ(join_syllables("XO", ""), "XO");
  EXPECT_EQ(syllables_of("TAMIRO"), (std::vector<std::string>{"TA", "MI", "RO"}));
  EXPECT_EQ(syllables_of("ZEBB"), (std::vector<std::string>{"ZEBB"}));
}

TEST(pn_names, made_names_in_both_modes) {
  struct name_case {
    std::map<std::string, int32_t> weights;
    const char* syllables;
    const char* short_name;
  };
  const name_case cases[] = {
      {{}, "???", "???"},
      {{{"ORIK", 3}}, "ORIK", "ORIK"},
      // Equal weights go in name order.
      {{{"SELA", 5}, {"MERIN", 5}}, "MELA", "MERILA"},
      {{{"TAMIRO", 9}, {"DALVO", 2}}, "TAMIVO", "TAMILVO"},
      // A one-syllable second name stays whole; short: 3 + 4 letters are cut.
      {{{"PAX", 4}, {"TOSK", 1}}, "PAXTOSK", "PAXSK"},
      // Two 3-letter names are joined whole in short mode, both letters shown.
      {{{"PAX", 4}, {"XAM", 1}}, "PAXAM", "PAXXAM"},
      // A name outside the syllable map is one syllable.
      {{{"ZEBB", 4}, {"BROM", 1}}, "ZEBBROM", "ZEBOM"},
      // Three: head, middle (the first syllable longer than a letter), tail.
      {{{"ORIK", 6}, {"ALANDI", 4}, {"SELA", 1}}, "OLANLA", "ORANLA"},
      {{{"TAMIRO", 6}, {"KESHA", 4}, {"MERIN", 2}}, "TAMIKERIN", "TAMESIN"},
      // 11 letters or more: the middle goes.
      {{{"TAMIRO", 6}, {"GRUND", 4}, {"VULKOR", 2}}, "TAMIKOR", "TAMRUOR"},
      // A fourth contributor is not used.
      {{{"ORIK", 6}, {"ALANDI", 4}, {"SELA", 1}, {"AAA", 0}}, "OLANLA", "ORANLA"},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(make_fighter_name(c.weights, false), c.syllables);
    EXPECT_EQ(make_fighter_name(c.weights, true), c.short_name);
  }
}

// --- support operations ---

TEST(pn_support, slot_codes_follow_the_heads_and_the_made_fighters) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  const cast_index_data& index = s.read_cast_record();
  const kept_record& kept = index.kept_records.at(second_host);
  EXPECT_EQ(s.slot_code(second_host, kept), kept[field_slot] & ~2);
  s.slot_tables_on = true;
  EXPECT_EQ(s.slot_code(second_host, kept), index.slot_codes.at(second_host) & ~2);
  // Bit 1: made, a look, and a word at +0x56.
  s.fighter_names[second_host] = "X";
  s.look_names[second_host] = "Y";
  EXPECT_EQ(s.slot_code(second_host, kept), index.slot_codes.at(second_host) & ~2);
  write_rom_byte(*board, second_host + field_slot_flag_word + 2, 1);
  EXPECT_EQ(s.slot_code(second_host, kept), index.slot_codes.at(second_host) | 2);
}

TEST(pn_support, the_look_row_writes_an_adjustment_and_puts_the_own_bytes_back) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  const auto own = image_bytes(*board, look_adjustment_address, look_adjustment_bytes);
  auto row = [&] { return image_bytes(*board, look_adjustment_address, look_adjustment_bytes); };
  auto adjustment = [](size_t k) {
    return std::vector<uint8_t>(look_adjustments[k].begin(), look_adjustments[k].end());
  };
  s.set_look_row(3);
  EXPECT_EQ(row(), adjustment(3));
  s.set_look_row(9);
  EXPECT_EQ(row(), adjustment(7));
  s.set_look_row(0);
  EXPECT_EQ(row(), own);
  s.set_look_row(0);
  EXPECT_EQ(row(), own);
  s.set_look_row(-4);
  EXPECT_EQ(row(), own);
}

TEST(pn_support, record_values_and_outfits_come_from_the_generator) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  std::array<int, 8> outfits{};
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    s.seed = seed;
    s.roll_record_values(first_host);
    const float tone = s.fighter_tone.at(first_host);
    EXPECT_GE(tone, 0.0f);
    EXPECT_LE(tone, 0.999f);
    outfits.at(static_cast<size_t>(s.fighter_outfit.at(first_host))) += 1;
  }
  for (int count : outfits) EXPECT_GT(count, 0);
  // Outfit 0 holds 6 of 26 draws, outfit 1 only 1.
  EXPECT_GT(outfits[0], outfits[1]);
  EXPECT_FALSE(s.fighter_random.contains(first_host));
}

TEST(pn_support, which_host_record_a_player_plays) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  auto status = [&](uint32_t player, uint8_t value) {
    pn_test::put_ram_byte(*board, 0x407483 + 128 * player, value);
  };
  status(0, 0x08);
  status(1, 0x00);
  EXPECT_EQ(s.player_record(0), 0u);  // the remix is off
  s.remix_on = true;
  EXPECT_EQ(s.player_record(0), first_host);
  EXPECT_EQ(s.player_record(1), 0u);  // not in play
  status(1, 0x08);
  EXPECT_EQ(s.player_record(1), second_host);
  s.remembered_pick[0] = second_host;
  status(0, 0x18);
  EXPECT_EQ(s.player_record(0), second_host);
  EXPECT_EQ(s.player_record(1), first_host);  // the other one's
  s.name_mode[1] = 0;
  EXPECT_EQ(s.player_record(1), 0u);
}

TEST(pn_support, the_extra_head_block_is_built_for_one_record_and_others_lose_theirs) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.make_extra_head_block(0xfd5285);
  EXPECT_EQ(rom_u32(*board, 0xfd5285 + field_head), 0xf80000u);
  EXPECT_EQ(rom_u32(*board, 0xf80000), 0xf80080u);
  // The neck word of the second host's own head block.
  EXPECT_EQ(rom_u32(*board, 0xf8003c),
            rom_u32(*board, rom_u32(*board, second_host + field_head) + 0x3c));
  for (uint32_t w = 0x80; w < 0x100; w += 4)
    EXPECT_EQ(rom_u32(*board, 0xf80000 + w), remix_images::model(24, field_head_model));
  EXPECT_EQ(rom_u32(*board, 0xfd510f + field_head), 0u);
  // None: the block is filled with 0xff and the record's head is 0 again.
  s.make_extra_head_block(0);
  EXPECT_EQ(rom_u32(*board, 0xfd5285 + field_head), 0u);
  EXPECT_EQ(image_bytes(*board, 0xf80000, 256), std::vector<uint8_t>(256, 0xff));
}

// --- slot tables and the code switch ---

struct code_sites {
  std::vector<uint8_t> bytes;
  static std::vector<uint8_t> of(const karvex& board) {
    std::vector<uint8_t> all;
    auto add = [&](uint32_t address, uint32_t length) {
      const auto part = image_bytes(board, address, length);
      all.insert(all.end(), part.begin(), part.end());
    };
    add(0xfeab54, 13);
    add(0xffc7e6, 5);
    add(0xfce87d, 7);
    add(0xfeddfe, 8);
    add(0xff60f0, 15);
    for (const owner_table& site : owner_tables) add(site.site, 8);
    add(0xffc4b6, 7);
    return all;
  }
};

TEST(pn_slot_code, switches_on_once_and_back_byte_for_byte) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  const auto off = code_sites::of(*board);
  EXPECT_TRUE(patch_slot_code(*board, true));
  EXPECT_TRUE(s.tables_on);
  EXPECT_TRUE(s.slot_tables_on);
  EXPECT_EQ(rom_u32(*board, 0xffc4b9), 0xfff8434au);
  EXPECT_EQ(image_bytes(*board, 0xff60f0, 2), (std::vector<uint8_t>{0x0d, 0x61}));
  EXPECT_EQ(image_bytes(*board, 0xfce87d, 2), (std::vector<uint8_t>{0xe8, 0xf2}));
  // Each owner site jumps to its stub.
  const owner_table& first = owner_tables[0];
  EXPECT_EQ(rom_u32(*board, first.site + 2), 0xf90800u - first.site);
  EXPECT_EQ(rom_byte(*board, 0xf90800 + 32 * 3 + 10), 3);
  const auto on = code_sites::of(*board);
  EXPECT_FALSE(patch_slot_code(*board, true));
  EXPECT_EQ(code_sites::of(*board), on);
  EXPECT_TRUE(patch_slot_code(*board, false));
  EXPECT_EQ(code_sites::of(*board), off);
  EXPECT_FALSE(s.tables_on);
  EXPECT_FALSE(patch_slot_code(*board, false));
}

TEST(pn_slot_code, the_stance_switch_keeps_site_six_off) {
  machine_switches switches;
  switches.games.pn_stance_pn = true;
  auto board = remix_board(remix_fixture(), switches);
  const auto site_six = image_bytes(*board, 0xff60f0, 15);
  EXPECT_TRUE(patch_slot_code(*board, true));
  EXPECT_EQ(image_bytes(*board, 0xff60f0, 15), site_six);
  EXPECT_EQ(image_bytes(*board, 0xfeab54, 5), (std::vector<uint8_t>{0x0d, 0x63, 0x13, 0xb0, 0x0d}));
}

TEST(pn_slot_code, nothing_changes_without_the_marker_or_on_another_game) {
  remix_images images = remix_fixture();
  images.put32(0xffc4b9, 0x12345678);
  auto board = remix_board(images);
  const std::vector<uint8_t> before = board->images().maincpu;
  EXPECT_FALSE(patch_slot_code(*board, true));
  EXPECT_EQ(board->images().maincpu, before);
  EXPECT_FALSE(pn_test::state(*board).tables_on);

  karvex::regions other = pn_test::pn_regions(0);
  other.maincpu = remix_fixture().main;
  other.game = "kxtest";
  karvex racing{karvex::regions(other)};
  EXPECT_FALSE(patch_slot_code(racing, true));
  EXPECT_FALSE(set_fighter_name(racing, 0, "*"));
  EXPECT_TRUE(name_book(racing).empty());
  set_host_look(racing, 3);
  EXPECT_EQ(racing.images().maincpu, other.maincpu);
}

TEST(pn_slot_tables, the_later_record_wins_a_shared_slot_and_unknown_moves_get_index_zero) {
  remix_images images = remix_fixture();
  auto board = remix_board(images);
  gameplay_state& s = pn_test::state(*board);
  const cast_index_data& index = s.read_cast_record();
  s.tables_on = s.slot_tables_on = true;
  // Two records given one slot code: 0xfd30bb and the later 0xfd49b9.
  const uint32_t early = cast_table[2].address;
  const uint32_t late = cast_table[3].address;
  s.cast_index.slot_codes[late] = s.cast_index.slot_codes.at(early);
  s.command_table_override[early] = 0x111111;
  s.command_table_override[late] = 0x222222;
  // An override the move-table list does not hold.
  s.moves_override[second_host] = 0xfc9000;
  s.write_slot_tables();
  const uint8_t shared = rom_byte(*board, late + field_slot);
  EXPECT_EQ(rom_byte(*board, early + field_slot), shared);
  EXPECT_EQ(rom_u32(*board, 0xf80c00 + 4u * shared), 0x222222u);
  EXPECT_EQ(rom_byte(*board, 0xf80b00 + rom_byte(*board, second_host + field_slot)), 0);
  // A record on character 3's table (index 3 of the list).
  EXPECT_EQ(rom_byte(*board, 0xf80b00 + rom_byte(*board, cast_table[6].address + field_slot)), 3);
  // Command sets and owner kinds of records that hold no made fighter.
  EXPECT_EQ(rom_byte(*board, 0xf80a00 + shared), 1);
  EXPECT_EQ(rom_byte(*board, 0xf90000 + 256 * 5 + shared), 1);
  // Slots no record has.
  EXPECT_EQ(rom_byte(*board, 0xf80a00 + 0xf0), 0x0b);
  EXPECT_EQ(rom_u32(*board, 0xf80c00 + 4 * 0xf0), rom_u32(*board, default_command_word));
  (void)index;
}

TEST(pn_slot_tables, the_roster_model_table_follows_the_heads) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.read_cast_record();
  s.tables_on = true;
  // Off: the game's own table.
  s.write_roster_model_table();
  EXPECT_EQ(image_bytes(*board, 0xf80800, 61), image_bytes(*board, roster_model_table, 61));
  s.remix_on = true;
  // Character 2's record wears the head of character 0; character 6's a made head.
  write_rom_u32(*board, cast_table[2].address + field_head,
                rom_u32(*board, cast_table[0].address + field_head));
  write_rom_u32(*board, cast_table[6].address + field_head, 0xf80200);
  s.write_roster_model_table();
  std::map<uint8_t, uint32_t> entries;
  for (uint32_t at = 0xf80800; rom_byte(*board, at) != 0xff; at += 5)
    entries[rom_byte(*board, at)] = rom_u32(*board, at + 1);
  EXPECT_EQ(entries.at(2), rom_u32(*board, roster_model_table + 1));  // character 0's
  EXPECT_FALSE(entries.contains(6));
  // The strand block of a record with its own head and no made fighter stays.
  EXPECT_EQ(entries.at(4), 0xfdac50u);
  s.fighter_names[cast_table[4].address] = "X";
  s.write_roster_model_table();
  bool moved = false;
  for (uint32_t at = 0xf80800; rom_byte(*board, at) != 0xff; at += 5)
    if (rom_byte(*board, at) == 4) moved = rom_u32(*board, at + 1) == 0xfdaee2;
  EXPECT_TRUE(moved);
}

TEST(pn_reset, kept_move_tables_stand_in_after_a_reset) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.read_cast_record();
  write_rom_u32(*board, first_host + field_moves, 0xf81000);
  s.fight_latch = true;
  s.seen_records.insert(first_host);
  s.remembered_pick = {first_host, second_host};
  s.reset_remix();  // not applied: nothing held
  EXPECT_EQ(rom_u32(*board, first_host + field_moves), 0xf81000u);
  EXPECT_FALSE(s.fight_latch);
  EXPECT_TRUE(s.seen_records.empty());
  EXPECT_EQ(s.remembered_pick, (std::array<uint32_t, 2>{}));
  s.remix_applied = true;
  s.reset_remix();
  EXPECT_EQ(rom_u32(*board, first_host + field_moves), remix_images::move_table(11));
  EXPECT_EQ(s.held_moves.at(first_host), 0xf81000u);
  // A second hold keeps the first held word.
  write_rom_u32(*board, first_host + field_moves, 0xf81300);
  s.restore_moves();
  EXPECT_EQ(s.held_moves.at(first_host), 0xf81000u);
}

}  // namespace

namespace {

// A roster-model table in use with one entry, at the remix's place.
void put_roster_models(karvex& board, uint8_t character, uint32_t address) {
  write_rom_byte(board, made_roster_model_table, character);
  write_rom_u32(board, made_roster_model_table + 1, address);
  write_rom_byte(board, made_roster_model_table + 5, 0xff);
}

TEST(pn_fight_screen, a_made_name_fills_the_players_plate) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.remix_on = true;
  s.fighter_names[first_host] = "ZEBB";
  pn_test::put_ram(*board, 0x4006b0, first_host, 4);
  pn_test::put_ram(*board, 0x4006b0 + 0x1800, 0, 4);
  tile_generator& tiles = board->tiles();
  auto row = [&](uint32_t r, uint32_t c) { return tiles.tile_ram[64 * r + c]; };
  for (uint32_t c = 0; c < 3; ++c) tiles.write_tile_ram(64 * 7 + 2 + c, 0x8900 + c, 0xffff);
  for (uint32_t c = 1; c <= 8; ++c) tiles.write_tile_ram(64 * 6 + c, 0x1a80, 0xffff);
  tiles.write_tile_ram(64 * 6 + 9, 0x0123, 0xffff);
  tiles.write_tile_ram(64 * 7 + 9, 0x0456, 0xffff);
  s.write_player_names();
  EXPECT_EQ(row(6, 1), 0x9b03);
  EXPECT_EQ(row(7, 1), 0x9b13);
  EXPECT_EQ(row(6, 2), 0x9ac0 + 5 * 32 + 10);  // 'Z'
  EXPECT_EQ(row(7, 2), 0x9ac0 + 5 * 32 + 10 + 16);
  EXPECT_EQ(row(6, 4), 0x9ac0 + 4 * 32 + 2);  // 'B'
  EXPECT_EQ(row(6, 6), 0x9b04);
  EXPECT_EQ(row(7, 6), 0x9b14);
  EXPECT_EQ(row(6, 7), 0x0123);
  EXPECT_EQ(row(7, 8), 0x0456);
  EXPECT_EQ(row(6, 9), 0x0123);
  // Without the remix the made name is not shown; with nothing to show
  // nothing changes.
  const std::vector<uint16_t> shown(tiles.tile_ram.begin(), tiles.tile_ram.begin() + 64 * 8);
  s.remix_on = false;
  s.write_player_names();
  EXPECT_EQ(std::vector<uint16_t>(tiles.tile_ram.begin(), tiles.tile_ram.begin() + 64 * 8), shown);
}

TEST(pn_fight_screen, the_roster_model_block_lists_its_models_up_to_the_next_block) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.write_roster_model_table();  // keeps the game's own table
  s.tables_on = true;
  // Character 0's block; the game's next one lies 0x200 above it.
  const uint32_t a = rom_u32(*board, roster_model_table + 1);
  put_roster_models(*board, 0, a);
  pn_test::put_ram_byte(*board, 0x4006b4, 0);
  for (uint32_t n = 0; n < 0x300; n += 4) write_rom_u32(*board, a + n, 0);
  write_rom_u32(*board, a + 4, remix_images::model(3, 0x12));
  write_rom_u32(*board, a + 0x1fc, remix_images::model(3, 0x16));
  write_rom_u32(*board, a + 0x200, remix_images::model(3, 0x1a));  // the next block's
  std::vector<uint32_t> polygons;
  s.slot_block_models(0, polygons);
  EXPECT_EQ(polygons, (std::vector<uint32_t>{s.model_first_polygon(remix_images::model(3, 0x12)),
                                             s.model_first_polygon(remix_images::model(3, 0x16))}));
  s.tables_on = false;
  polygons.clear();
  s.slot_block_models(0, polygons);
  EXPECT_TRUE(polygons.empty());
}

TEST(pn_fight_screen, strand_tasks_of_another_characters_data_stop) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.tables_on = true;
  put_roster_models(*board, 4, 0xfd9800);
  auto task = [&](uint32_t t, uint32_t handler, uint32_t data, uint8_t player) {
    pn_test::put_ram(*board, 0x400000 + t, handler, 4);
    pn_test::put_ram(*board, 0x400000 + t + 4, data, 4);
    pn_test::put_ram_byte(*board, 0x400000 + t - 0x30, player);
  };
  // Every other RAM word of 0xff is no task.
  pn_test::put_ram_byte(*board, 0x4006b4, 4);
  pn_test::put_ram_byte(*board, 0x4006b4 + 0x1800, 9);
  task(0x1000, 0xffc577, 0xfdac50, 0);  // player 1 has a block: stopped
  task(0x1100, 0xffc577, 0xfdac50, 1);  // player 2 has none: keeps running
  task(0x1200, 0xffc57b, 0xfd9000, 0);  // another block's data: stopped
  task(0x1300, 0xffc57b, 0, 1);         // no data and no block: keeps running
  s.fix_strands();
  EXPECT_EQ(pn_test::ram(*board, 0x401000, 4), 0xffc49du);
  EXPECT_EQ(pn_test::ram(*board, 0x401100, 4), 0xffc577u);
  EXPECT_EQ(pn_test::ram(*board, 0x401200, 4), 0xffc49du);
  EXPECT_EQ(pn_test::ram(*board, 0x401300, 4), 0xffc57bu);
  EXPECT_EQ(pn_test::ram(*board, 0x401000 - 0x14, 1), 2u);
  EXPECT_EQ(pn_test::ram(*board, 0x401200 - 0x14, 1), 0u);
}

TEST(pn_fight_screen, a_strand_whose_root_jumped_is_laid_out_from_its_data) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.tables_on = true;
  const uint32_t e = 0xfd9800;
  put_roster_models(*board, 4, e);
  pn_test::put_ram_byte(*board, 0x4006b4, 4);
  // One chain of one segment of three points, 0.1 apart in x.
  write_rom_byte(*board, e + 4, 1);
  write_rom_byte(*board, e + 5 + 70, 1);
  const uint32_t segment = e + 5 + 71;
  write_rom_byte(*board, segment + 13, 3);
  auto rom_float = [&](uint32_t at, float v) {
    write_rom_u32(*board, at, std::bit_cast<uint32_t>(v));
  };
  for (uint32_t k = 0; k < 3; ++k) {
    rom_float(segment + 26 + 24 * k, 0.1f * static_cast<float>(k));
    rom_float(segment + 30 + 24 * k, 0.0f);
    rom_float(segment + 34 + 24 * k, 0.0f);
  }
  const uint32_t t = 0x2000;
  pn_test::put_ram(*board, 0x400000 + t, 0xffc57b, 4);
  pn_test::put_ram(*board, 0x400000 + t + 4, e, 4);
  pn_test::put_ram_byte(*board, 0x400000 + t - 0x30, 0);
  auto point = [&](uint32_t k, uint32_t word) { return 0x400000 + t + 0x32 + 24 * k + 4 * word; };
  auto put_float = [&](uint32_t at, float v) {
    pn_test::put_ram(*board, at, std::bit_cast<uint32_t>(v), 4);
  };
  auto ram_float = [&](uint32_t at) { return std::bit_cast<float>(pn_test::ram(*board, at, 4)); };
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t w = 0; w < 6; ++w) put_float(point(k, w), 0.0f);
  put_float(point(1, 3), 0.5f);  // moving
  s.fix_strands();
  ASSERT_EQ(s.strand_rests.at(t + 0x4c).size(), 1u);
  EXPECT_EQ(s.strand_rests.at(t + 0x4c)[0][3], 0.0f);
  // The root jumps by 2: the points follow it, at rest.
  put_float(point(0, 0), 2.0f);
  s.fix_strands();
  EXPECT_FLOAT_EQ(ram_float(point(1, 0)), 2.1f);
  EXPECT_FLOAT_EQ(ram_float(point(2, 0)), 2.2f);
  EXPECT_EQ(pn_test::ram(*board, point(1, 3), 4), 0u);
  EXPECT_EQ(s.strand_rests.at(t + 0x4c)[0][0], 2.0f);
}

}  // namespace

namespace {

TEST(pn_fight_screen, the_strand_log_has_a_line_per_task) {
  log_capture log;
  log_scope scope(log.record());
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  for (uint32_t at = 0x400000; at < 0x410000; ++at) pn_test::put_ram_byte(*board, at, 0);
  pn_test::put_ram(*board, 0x401000, 0xffc49d, 4);
  pn_test::put_ram(*board, 0x401004, 0xfdac50, 4);
  pn_test::put_ram_byte(*board, 0x4006b4, 7);
  s.log_strands_if_ram();
  EXPECT_EQ(log.text(),
            "STRAND f0 task 0104c at ffc49d pl0 data fdac50 slot 07 rec 000000 blk50 0.000 len "
            "0.000: (0.00 0.00 0.00) (0.00 0.00 0.00) (0.00 0.00 0.00) (0.00 0.00 0.00)\n");
}

}  // namespace
