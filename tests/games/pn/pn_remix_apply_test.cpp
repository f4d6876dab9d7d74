// Applying and switching the remix on the remix fixture: what a re-apply
// keeps, what switching off puts back, and the drawing state it resets.

#include <gtest/gtest.h>

#include <algorithm>

#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;
using pn_test::remix_board;
using pn_test::remix_fixture;
using pn_test::remix_images;

namespace apply_tests {

// Builds a fresh board for each case, switches the remix on or re-applies it, and compares the
// cast records in the program ROM with the kept copies and with the maps in gameplay_state.
// Switching on makes both hosts from the picks even when nobody plays. A later apply_remix decides
// host by host: it keeps a made fighter whose player's pick stands, makes it anew for a changed
// pick, or returns the host to its own character. Switching off puts the kept records back. The
// status and select bytes in RAM tell apply_remix who is playing, so tests set them before that
// call.
constexpr uint32_t status = 0x407483;
constexpr uint32_t select_position = 0x4006b5;

struct remix {
  // Declared before s, because members are initialized in this order and s is taken from the
  // finished board. s does not own the state and is valid only while the board lives.
  std::unique_ptr<karvex> board;
  gameplay_state* s;
  explicit remix(const machine_switches& switches = {})
      : board(remix_board(remix_fixture(), switches)), s(&pn_test::state(*board)) {
    s->name_mode = {2, 2};
    s->name_value = {1234, 5678};
    // Nobody takes part yet (the RAM starts as 0xff).
    pn_test::put_ram_byte(*board, status, 0);
    pn_test::put_ram_byte(*board, status + 0x80, 0);
  }
  std::vector<uint8_t> record_bytes(uint32_t record) const {
    return pn_test::rom(*board, record, cast_record_bytes);
  }
  // Compares each kept record with the ROM and stops at the first difference. With no kept records
  // it returns true.
  bool rom_is_kept() {
    for (const auto& [record, kept] : s->read_cast_record().kept_records)
      if (record_bytes(record) != std::vector<uint8_t>(kept.begin(), kept.end())) return false;
    return true;
  }
};

TEST(pn_apply_remix, switching_on_makes_both_hosts_from_their_players_picks) {
  remix r;
  r.s->switch_remix(true, false, false);
  EXPECT_TRUE(r.s->remix_applied);
  EXPECT_EQ(r.s->record_picks.at(first_host), (record_pick{2, 1234}));
  EXPECT_EQ(r.s->record_picks.at(second_host), (record_pick{2, 5678}));
  EXPECT_TRUE(r.s->fighter_names.contains(first_host));
  EXPECT_TRUE(r.s->fighter_names.contains(second_host));
  EXPECT_FALSE(r.rom_is_kept());
  // A player without a pick leaves its host to its own character.
  r.s->name_mode[1] = 0;
  // Switching on while already on applies the picks again. Mode 0 means no pick, so the expected
  // pick is {0, 0} although name_value[1] is still 5678.
  r.s->switch_remix(true, false, false);
  EXPECT_EQ(r.s->record_picks.at(second_host), (record_pick{0, 0}));
  EXPECT_EQ(r.record_bytes(second_host),
            std::vector<uint8_t>(r.s->read_cast_record().kept_records.at(second_host).begin(),
                                 r.s->read_cast_record().kept_records.at(second_host).end()));
}

TEST(pn_apply_remix, switching_off_puts_every_record_back_and_wipes_the_free_window) {
  remix r;
  r.board->images().maincpu[0xfd0524] = 0x42;
  r.s->sync_command_sets();  // keeps the game's own byte
  // Overwritten only after sync_command_sets has kept 0x42. Switching off must bring back 0x42,
  // which shows that the kept byte is used and not the one found at switch-on.
  r.board->images().maincpu[0xfd0524] = 0x99;
  r.s->switch_remix(true, true, false);
  // From here the state gets leftovers by hand, so that each check after switching off has
  // something to clear.
  r.s->held_moves[first_host] = 0xfc1234;
  r.s->model_set[0] = {1, 2};
  r.s->builds[1].target = first_host;
  r.s->builds[1].frame = 40;
  r.s->neck_fits[0].neck_offset = 3.0f;
  r.s->neck_fits[1].up_axis = 2;
  r.s->departing_fighters[0].record = second_host;
  r.s->last_no_schedule = true;
  r.board->images().maincpu[0xf80123] = 0x12;

  r.s->switch_remix(false, true, true);
  EXPECT_FALSE(r.s->remix_on);
  EXPECT_FALSE(r.s->remix_moves);
  EXPECT_FALSE(r.s->remix_names);
  EXPECT_FALSE(r.s->remix_applied);
  EXPECT_TRUE(r.rom_is_kept());
  EXPECT_TRUE(r.s->fighter_names.empty());
  EXPECT_TRUE(r.s->look_names.empty());
  EXPECT_TRUE(r.s->moves_override.empty());
  EXPECT_TRUE(r.s->command_set_override.empty());
  EXPECT_TRUE(r.s->owner_kinds.empty());
  EXPECT_TRUE(r.s->command_table_override.empty());
  EXPECT_TRUE(r.s->held_moves.empty());
  EXPECT_TRUE(r.s->record_picks.empty());
  EXPECT_TRUE(r.s->model_tilts.empty());
  const auto& rom = r.board->images().maincpu;
  EXPECT_TRUE(std::all_of(rom.begin() + free_window_first, rom.begin() + free_window_end,
                          [](uint8_t b) { return b == 0xff; }));
  EXPECT_EQ(rom[0xfd0524], 0x42);
  // The resting values are not all zero: up_axis and up_sign go back to 1, a build's frame and a
  // departing fighter's tone to -1.
  for (uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(r.s->neck_fits[p].neck_offset, 0.0f);
    EXPECT_EQ(r.s->neck_fits[p].up_axis, 1);
    EXPECT_EQ(r.s->neck_fits[p].up_sign, 1.0f);
    EXPECT_TRUE(r.s->model_set[p].empty());
    EXPECT_EQ(r.s->builds[p].target, 0u);
    EXPECT_EQ(r.s->builds[p].frame, -1);
    EXPECT_EQ(r.s->departing_fighters[p].record, 0u);
    EXPECT_EQ(r.s->departing_fighters[p].tone, -1.0f);
  }
  EXPECT_FALSE(r.s->last_no_schedule);
}

TEST(pn_apply_remix, switching_off_with_the_tables_on_keeps_the_free_window) {
  remix r;
  r.s->switch_remix(true, false, false);
  // With the tables on, switching off still restores the records but must not wipe the free
  // window, so the 0x12 written next has to survive.
  r.s->tables_on = true;
  r.board->images().maincpu[0xf80123] = 0x12;
  r.s->switch_remix(false, false, false);
  EXPECT_TRUE(r.rom_is_kept());
  EXPECT_EQ(r.board->images().maincpu[0xf80123], 0x12);
}

// Player 0 plays the first host with its pick confirmed (status bits 3 and 4,
// a select byte that is a multiple of 9).
void confirm_player_0(remix& r) {
  pn_test::put_ram_byte(*r.board, status, 0x18);
  pn_test::put_ram_byte(*r.board, select_position, 9);
}

TEST(pn_apply_remix, a_player_whose_pick_stands_keeps_the_same_made_fighter) {
  remix r;
  r.s->switch_remix(true, false, false);
  // Confirmed only after switching on, so that the made fighter already exists when apply_remix
  // finds its player's pick standing.
  confirm_player_0(r);
  // Marks only a kept fighter carries through.
  write_rom_byte(*r.board, first_host + 0x100, 0x5a);
  r.s->fighter_random[first_host] = 0.125f;
  // Copied after the mark at 0x100 is written. Equal bytes later mean the record was left in
  // place, since making it again would lose the mark.
  const std::vector<uint8_t> before = r.record_bytes(first_host);
  const std::string name = r.s->fighter_names.at(first_host);
  const std::map<uint32_t, uint32_t> moves = r.s->moves_override;

  r.s->apply_remix();
  EXPECT_EQ(r.record_bytes(first_host), before);
  EXPECT_EQ(r.s->fighter_names.at(first_host), name);
  EXPECT_EQ(r.s->fighter_random.at(first_host), 0.125f);
  EXPECT_EQ(r.s->record_picks.at(first_host), (record_pick{2, 1234}));
  EXPECT_EQ(r.s->moves_override.contains(first_host), moves.contains(first_host));
  // The second host, which no playing player uses, goes back to its own character.
  EXPECT_EQ(r.s->record_picks.at(second_host), (record_pick{0, 0}));
  EXPECT_FALSE(r.s->fighter_names.contains(second_host));

  // A changed pick is no longer kept.
  r.s->name_value[0] = 999;
  r.s->apply_remix();
  EXPECT_NE(r.record_bytes(first_host)[0x100], 0x5a);
  EXPECT_EQ(r.s->record_picks.at(first_host), (record_pick{2, 999}));
}

TEST(pn_apply_remix, a_seen_opponent_keeps_its_bytes_while_the_fight_latch_holds) {
  for (const bool latch : {true, false}) {
    remix r;
    r.s->switch_remix(true, false, false);
    r.s->remix_names = true;
    r.s->inside_remix_frame = true;  // no refresh of every fighter's name here
    const uint32_t opponent = cast_table[2].address;
    r.s->fighter_names[opponent] = "SEEN";
    r.s->fighter_tone[opponent] = 0.5f;
    r.s->fighter_outfit[opponent] = 3;
    write_rom_byte(*r.board, opponent + 0x20, 0x77);
    r.s->fight_latch = latch;
    // One plain cast record and one host, because the two are kept in different ways: the opponent
    // keeps its bytes and name, the host goes into held_fighters.
    r.s->seen_records = {opponent, second_host};
    r.s->apply_remix();
    EXPECT_EQ(r.s->fighter_names.contains(opponent), latch);
    EXPECT_EQ(rom_byte(*r.board, opponent + 0x20) == 0x77, latch);
    if (latch) {
      // Read only with the latch on, as at() throws when the entry is gone.
      EXPECT_EQ(r.s->fighter_outfit.at(opponent), 3);
    }
    // A seen host made fighter is held for refresh_fighters.
    EXPECT_EQ(r.s->held_fighters.contains(second_host), latch);
  }
}

// The stance switch decides the first half: without it the made table waits in held_moves and the
// record's moves field in ROM still equals the kept one; with it nothing is held. The switch is
// set before the board is built from it.
TEST(pn_apply_remix, an_early_re_apply_holds_the_made_move_tables_back) {
  for (const bool stance : {false, true}) {
    machine_switches switches;
    switches.games.pn_stance_pn = stance;
    remix r(switches);
    r.s->remix_moves = true;
    r.s->switch_remix(true, true, false);
    ASSERT_TRUE(r.s->moves_override.contains(first_host));
    EXPECT_EQ(r.s->held_moves.contains(first_host), !stance);
    if (!stance) {
      EXPECT_EQ(rom_u32(*r.board, first_host + field_moves),
                record_le32(r.s->read_cast_record(), first_host, field_moves));
    }
    // Later than 205 frames after the reset, nothing is held.
    r.board->set_frame_counter(206);
    // The same call as before, now at frame 206, one past the limit, so the table held by the
    // first call must be released.
    r.s->switch_remix(true, true, false);
    EXPECT_TRUE(r.s->held_moves.empty());
  }
}

}  // namespace apply_tests

}  // namespace
