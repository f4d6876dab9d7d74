// The fighters' per-frame looks and ways on the remix fixture: the head
// tilts and tints, the made fighters' command sets and the boss's skin colour.

#include <gtest/gtest.h>

#include <cmath>

#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;
using pn_test::remix_board;
using pn_test::remix_fixture;
using pn_test::remix_images;

constexpr size_t boss_entry = 10;
// Offsets of model pointers in the boss's record. They lie four or eight apart, so dividing by
// four gives a different slot for each part: 0x0e gives 3, 0x12 gives 4 and 0x4a gives 18.
constexpr std::array<uint32_t, 14> boss_parts{0x0e, 0x12, 0x16, 0x1a, 0x1e, 0x26, 0x2a,
                                              0x32, 0x36, 0x3a, 0x3e, 0x42, 0x46, 0x4a};

// The first word of a polygon with a colour code: bits 17-20 the low four
// bits, bit 22 the code's bit 7.
uint32_t coloured(uint32_t code) {
  // Code 0x85 becomes 0x4a0001: 5 moves up to bit 17 and 0x80 to bit 22. Bits 4 to 6 of the code
  // are dropped, so a code that uses them would not read back as itself.
  return 1 | (code & 0xf) << 17 | (code & 0x80) << 15;
}

// The boss's part models with one polygon each of the given codes, in part order.
remix_images boss_with(const std::array<uint32_t, 14>& codes) {
  remix_images images = remix_fixture();
  for (size_t n = 0; n < boss_parts.size(); ++n) {
    const uint32_t model = remix_images::model(boss_entry, boss_parts[n]);
    // Each cast entry has 64 slots of 48 words, so no two parts share polygon data. The first
    // part, 0x0e, lands at 1 + 48 * (640 + 3) = 30865. The leading 1 keeps the number from being
    // zero.
    const uint32_t polygon = 1 + 48 * static_cast<uint32_t>(boss_entry * 64 + boss_parts[n] / 4);
    pn_test::put_model(images, model, polygon, 1);
    const uint32_t word = coloured(codes[n]);
    // The polygon number counts 32-bit words, hence the factor of four. The colour word is six
    // words past the start and is stored low byte first.
    for (uint32_t b = 0; b < 4; ++b)
      images.polygons.at(4 * (polygon + 6) + b) = static_cast<uint8_t>(word >> (8 * b));
  }
  return images;
}

TEST(pn_dominant_colour, the_commonest_code_of_the_boss_smallest_on_a_tie) {
  struct row {
    const char* what;
    std::array<uint32_t, 14> codes;
    int32_t expected;
  };
  // In the first row 0x85 occurs eight times against six. In the tie both codes occur seven times
  // and 9 comes first in part order, so an answer of 3 shows that the smaller code wins and not
  // the one met first. The last row shows that code 0 is a real result, distinct from the -1 for
  // no boss.
  for (const row& c : {
           row{"most", {0x85, 2, 0x85, 2, 0x85, 2, 0x85, 2, 0x85, 2, 0x85, 2, 0x85, 0x85}, 0x85},
           row{"tie", {9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3}, 3},
           row{"one", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
       }) {
    auto board = remix_board(boss_with(c.codes));
    gameplay_state& s = pn_test::state(*board);
    EXPECT_EQ(s.dominant_colour(), c.expected) << c.what;
    // Worked out once: later changes of the polygons are not seen.
    std::fill(board->images().polygons.begin(), board->images().polygons.end(), 0);
    EXPECT_EQ(s.dominant_colour(), c.expected) << c.what;
  }
}

TEST(pn_dominant_colour, none_without_the_boss_record) {
  remix_images images = remix_fixture();
  images.put32(boss_record + 0x12, 0);  // no model pointer: not a cast record
  auto board = remix_board(images);
  EXPECT_EQ(pn_test::state(*board).dominant_colour(), -1);
  // A ROM too short for the cast.
  auto bare = pn_test::pn_board(0x100000);
  EXPECT_EQ(pn_test::state(*bare).dominant_colour(), -1);
}

// Made fighters on entry 2 (character 1, command set 1) and entry 6
// (character 3, set 3), and on the second host (character 11, set 11).
TEST(pn_command_sets, made_fighters_take_the_host_set_in_play_and_set_the_opponent_byte) {
  remix_images images = remix_fixture();
  // Set 11's value is the byte itself.
  for (uint32_t e = 0; e <= 20; ++e) images.put8(0xfd04f8 + 4 * e, static_cast<uint8_t>(0x90 + e));
  // This is the slot of set 11 itself, 0xfd04f8 + 4 * 11, so it must be written after the loop,
  // which has just put 0x9b there. The distinct 0x42 then means that no opponent's value has been
  // copied in.
  images.put8(0xfd0524, 0x42);
  auto board = remix_board(images);
  gameplay_state& s = pn_test::state(*board);
  const uint32_t two = cast_table[2].address;
  const uint32_t six = cast_table[6].address;
  for (uint32_t r : {two, six, second_host}) s.fighter_names[r] = "MADE";
  // Taken from the fixture's images rather than the board, so it stays the unchanged value
  // whatever the sync writes to the board's ROM.
  const uint8_t first_host_set = images.main[first_host + field_command_set];
  auto set_of = [&](uint32_t r) { return rom_byte(*board, r + field_command_set); };
  auto status = [&](uint8_t first, uint8_t second) {
    pn_test::put_ram_byte(*board, 0x407483, first);
    pn_test::put_ram_byte(*board, 0x407503, second);
  };
  auto play = [&](uint32_t p, uint32_t r) {
    pn_test::put_ram(*board, 0x4006b0 + 0x1800 * p, r, 4);
  };

  struct row {
    const char* what;
    uint8_t first, second;
    uint32_t player0, player1;
    uint8_t set_two, set_second_host, opponent;
  };
  // The rows share one board and run in order, so each starts from what the last one left. With
  // player 0 in play against entry 2, the byte becomes 0x90 + 1, from the fighter's own set 1,
  // even though its record now holds the first host's set. The final row repeats the first to show
  // that both the set and the byte are put back.
  for (const row& c : {
           row{"select screen", 0, 0, six, two, 1, 11, 0x42},
           row{"player 0 against made entry 2", 8, 0, six, two, first_host_set, 11, 0x91},
           row{"player 1 against made entry 6", 0, 8, six, two, first_host_set, 11, 0x93},
           row{"both play: no opponent", 8, 8, six, two, first_host_set, 11, 0x42},
           row{"opponent on set 11 keeps the byte", 8, 0, two, second_host, first_host_set, 11,
               0x42},
           row{"not a made fighter", 8, 0, two, cast_table[4].address, first_host_set, 11, 0x42},
           row{"back on the select screen", 0, 0, six, two, 1, 11, 0x42},
       }) {
    status(c.first, c.second);
    play(0, c.player0);
    play(1, c.player1);
    s.sync_command_sets();
    EXPECT_EQ(set_of(two), c.set_two) << c.what;
    EXPECT_EQ(set_of(second_host), c.set_second_host) << c.what;
    EXPECT_EQ(rom_byte(*board, 0xfd0524), c.opponent) << c.what;
    // A record without a made name keeps its set.
    EXPECT_EQ(set_of(cast_table[4].address), images.main[cast_table[4].address + field_command_set])
        << c.what;
  }
}

TEST(pn_command_sets, nothing_without_the_first_host_or_a_long_enough_ram) {
  remix_images images = remix_fixture();
  images.put8(0xfd0524, 0x42);
  images.put8(0xfd04f8 + 4, 0x91);
  auto board = remix_board(images);
  gameplay_state& s = pn_test::state(*board);
  const uint32_t two = cast_table[2].address;
  s.fighter_names[two] = "MADE";
  pn_test::put_ram_byte(*board, 0x407483, 8);
  pn_test::put_ram_byte(*board, 0x407503, 0);
  pn_test::put_ram(*board, 0x4006b0 + 0x1800, two, 4);
  // 29955 is 0x7503, so the RAM ends just before player 1's status byte at 0x407503. Everything
  // else is set up as in a match against made entry 2, which would otherwise turn the byte into
  // 0x91 and replace the set.
  board->nvram().resize(29955);
  s.sync_command_sets();
  EXPECT_EQ(rom_byte(*board, 0xfd0524), 0x42);
  EXPECT_EQ(rom_byte(*board, two + field_command_set), 1);
}

namespace tilts {

// --- head tilts ---

constexpr size_t sela_entry = 11;  // the game's own lean: -6 degrees
// Divided by four these are slots 56 to 59 of an entry, clear of the slots that the record's part
// offsets use.
constexpr uint32_t head_offsets[4] = {0xe0, 0xe4, 0xe8, 0xec};

// The same layout as in boss_with, for any cast entry. The offset must stay below 256 or the slot
// runs into the next entry. Entry 11 with offset 0xe0 gives 1 + 48 * (704 + 56) = 36481.
uint32_t polygon_of(size_t entry, uint32_t offset) {
  return 1 + 48 * static_cast<uint32_t>(entry * 64 + offset / 4);
}
uint32_t head_block_of(size_t entry) {
  return pn_test::fixture_head_blocks + 0x300 * static_cast<uint32_t>(entry);
}

// Owns the board and keeps a plain pointer to the state that belongs to it, so the pointer lasts
// as long as the board. The board member must stay declared first, because the state pointer is
// initialised from it.
struct lean_board {
  std::unique_ptr<karvex> board;
  gameplay_state* s;
  explicit lean_board(const remix_images& images = remix_fixture())
      : board(remix_board(images)), s(&pn_test::state(*board)) {
    s->read_cast_record();
    // With this off, update_lean publishes no tilts.
    s->remix_on = true;
  }
  void play(uint32_t p, uint32_t record) {
    pn_test::put_ram(*board, 0x4006b0 + 0x1800 * p, record, 4);
  }
  // A made fighter on a host record wearing the head block of a cast entry.
  void make(uint32_t host, size_t head_entry, float random) {
    s->fighter_names[host] = "MADE";
    s->fighter_random[host] = random;
    // Changes the head in the board's ROM and leaves the rest of the host's record alone, so body
    // parts still resolve to the host's entry.
    write_rom_u32(*board, host + field_head, head_block_of(head_entry));
  }
};

TEST(pn_update_lean, a_made_fighter_turns_its_head_by_the_leans_of_head_and_host) {
  struct row {
    const char* what;
    size_t head_entry;  // 22: the host's own head
    bool moves;
    float degrees;
  };
  // Moves on or off makes no difference to a host wearing its own head, which stays upright. The
  // head of entry 11 brings its lean of -6 degrees, about -0.105 radians, onto the other body.
  for (const row& c : {row{"host's own head, moves off", 22, false, 0.0f},
                       row{"host's own head, moves on", 22, true, 0.0f},
                       row{"another character's head", sela_entry, false, -6.0f}}) {
    lean_board b;
    b.make(first_host, c.head_entry, 0.25f);
    b.s->remix_moves = c.moves;
    b.play(0, first_host);
    b.s->update_lean();
    ASSERT_EQ(b.s->model_tilts.size(), 4u) << c.what;
    const float a = c.degrees * 0.017453292f;
    for (uint32_t offset : head_offsets) {
      const model_tilt& t = b.s->model_tilts.at(polygon_of(c.head_entry, offset));
      EXPECT_EQ(t.cos, c.degrees == 0 ? 1.0f : std::cos(a)) << c.what;
      EXPECT_EQ(t.sin, c.degrees == 0 ? 0.0f : std::sin(a)) << c.what;
      EXPECT_EQ(t.hue, 0.25f) << c.what;
      EXPECT_EQ(t.saturation, -1.0f) << c.what;
      EXPECT_EQ(t.player, 0) << c.what;
      EXPECT_EQ(t.flag, 0) << c.what;
    }
    EXPECT_TRUE(b.s->second_model_tilts.empty()) << c.what;
    // The torso still comes from the host, entry 22, even when the head is another character's.
    EXPECT_EQ(b.s->torso_polygon[0], polygon_of(22, 0x12)) << c.what;
  }
}

TEST(pn_update_lean, the_angle_eases_towards_a_new_lean_while_the_record_stays) {
  remix_images images = remix_fixture();
  lean_board b(images);
  b.make(first_host, sela_entry, 0.25f);
  b.play(0, first_host);
  b.s->update_lean();
  // The first update for a record takes the lean at once, with no easing from zero.
  EXPECT_FLOAT_EQ(b.s->smoothed_lean[0], -6.0f);
  // A lean given for the head's record: the next frames move 35 % of the way.
  b.s->leans = {{cast_table[sela_entry].address, 4.0f}};
  b.s->update_lean();
  EXPECT_FLOAT_EQ(b.s->smoothed_lean[0], -6.0f + 10.0f * 0.35f);
  b.s->update_lean();
  EXPECT_FLOAT_EQ(b.s->smoothed_lean[0], -2.5f + 6.5f * 0.35f);
}

TEST(pn_update_lean, the_previous_list_stays_published_for_four_updates_after_a_change) {
  lean_board b;
  b.make(first_host, sela_entry, 0.25f);
  b.play(0, first_host);
  b.s->update_lean();
  b.s->update_lean();
  b.s->update_lean();
  b.s->update_lean();
  b.s->update_lean();  // the list's first record has long stopped its countdown
  const uint32_t old_head = polygon_of(sela_entry, 0xe0);
  ASSERT_TRUE(b.s->model_tilts.contains(old_head));
  // Player 0 goes over to a record that is no made fighter (entry 4, own head).
  b.play(0, cast_table[4].address);
  // The old head's polygons remain listed beside the new ones for updates 1 to 4 and are gone at
  // the fifth. The new head is listed from the first update, with -1 for hue and player because
  // entry 4 is no made fighter.
  for (int update = 1; update <= 5; ++update) {
    b.s->update_lean();
    const bool previous = update <= 4;
    EXPECT_EQ(b.s->model_tilts.contains(old_head), previous) << update;
    const model_tilt& now = b.s->model_tilts.at(polygon_of(4, 0xe0));
    EXPECT_EQ(now.hue, -1.0f);
    EXPECT_EQ(now.player, -1);
  }
  EXPECT_EQ(b.s->tilt_record[0], 0u);
}

// Both players share the same head polygons, and a map holds one tilt per polygon number. A second
// map keeps player 1's tilt from replacing or losing out to player 0's.
TEST(pn_update_lean, both_players_on_one_made_fighter_put_the_second_in_the_second_map) {
  lean_board b;
  b.make(first_host, sela_entry, 0.25f);
  b.play(0, first_host);
  b.play(1, first_host);
  b.s->update_lean();
  ASSERT_EQ(b.s->model_tilts.size(), 4u);
  ASSERT_EQ(b.s->second_model_tilts.size(), 4u);
  for (uint32_t offset : head_offsets) {
    EXPECT_EQ(b.s->model_tilts.at(polygon_of(sela_entry, offset)).player, 0);
    EXPECT_EQ(b.s->second_model_tilts.at(polygon_of(sela_entry, offset)).player, 1);
  }
}

TEST(pn_update_lean, a_made_fighter_without_its_own_head_is_tinted_by_its_random_value) {
  struct row {
    float random;
    bool has_random;
    std::array<float, 3> tint;
  };
  // The expected tint is the random value times six, rounded down: 0.2 gives 1, 0.5 gives 3 and
  // 0.999 gives 5. The last row stores no random value at all, which must give the neutral triple
  // and not the first tint, as a stored 0 does.
  for (const row& c : {row{0.0f, true, head_tints[0]}, row{0.2f, true, head_tints[1]},
                       row{0.5f, true, head_tints[3]}, row{0.999f, true, head_tints[5]},
                       row{0.0f, false, {0.0f, 0.0f, 1.0f}}}) {
    lean_board b;
    b.s->fighter_names[first_host] = "MADE";
    if (c.has_random) b.s->fighter_random[first_host] = c.random;
    write_rom_u32(*b.board, first_host + field_head, 0xf80000);
    b.play(1, first_host);
    b.s->update_lean();
    ASSERT_EQ(b.s->model_tilts.size(), 1u) << c.random;
    const model_tilt& t = b.s->model_tilts.at(polygon_of(22, field_head_model));
    EXPECT_EQ((std::array<float, 3>{t.hue, t.saturation, t.value_scale}), c.tint) << c.random;
    EXPECT_EQ(t.player, 1);
    EXPECT_EQ(t.cos, 1.0f);
  }
}

TEST(pn_update_lean, the_select_screen_lists_the_made_fighter_under_each_cursor) {
  lean_board b;
  b.make(first_host, sela_entry, 0.75f);
  // The name box marks the select screen, where the fighter is found from the cursor bytes. No
  // player record is written to RAM here.
  b.s->name_box_shown = true;
  b.s->select_models[first_host] = {7001, 7011};
  // Player 0's cursor on position 0: the first host's character (22).
  pn_test::put_ram_byte(*b.board, 0x40749c, 0);
  pn_test::put_ram_byte(*b.board, 0x40751c, 9);  // player 1 off the grid
  b.s->update_lean();
  for (uint32_t offset : head_offsets) {
    const model_tilt& t = b.s->model_tilts.at(polygon_of(sela_entry, offset));
    // The head carries the fighter's hue but stays upright, although entry 11 has a lean, and it
    // belongs to no player.
    EXPECT_EQ(t, (model_tilt{polygon_of(sela_entry, offset), 1, 0, 0.75f, -1, 1, -1, 0}));
  }
  // The extra select-screen models are told apart from the head by flag 1. With the four head
  // polygons they make six tilts.
  for (uint32_t polygon : b.s->select_models[first_host])
    EXPECT_EQ(b.s->model_tilts.at(polygon).flag, 1);
  EXPECT_EQ(b.s->model_tilts.size(), 4 + b.s->select_models[first_host].size());
  EXPECT_TRUE(b.s->tilt_list[1].empty());
}

TEST(pn_update_lean, nothing_is_published_with_the_remix_off_or_a_short_ram) {
  lean_board b;
  b.make(first_host, sela_entry, 0.25f);
  b.play(0, first_host);
  b.s->update_lean();
  ASSERT_FALSE(b.s->model_tilts.empty());
  b.s->remix_on = false;
  b.s->update_lean();
  EXPECT_TRUE(b.s->model_tilts.empty());
  EXPECT_EQ(b.s->torso_polygon[0], 0u);
  b.s->remix_on = true;
  // Both players' record words still fit, since player 1's ends at 0x1eb3, but update_lean needs a
  // longer RAM than this and publishes nothing. The remix is switched back on first so that the
  // length alone is what stops it.
  b.board->nvram().resize(0x1eff);
  b.s->update_lean();
  EXPECT_TRUE(b.s->model_tilts.empty());
}

}  // namespace tilts

}  // namespace
