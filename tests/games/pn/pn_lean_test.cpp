// The fighters' per-frame looks and ways on the remix fixture: the made
// fighters' command sets and the boss's skin colour.

#include <gtest/gtest.h>

#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;
using pn_test::remix_board;
using pn_test::remix_fixture;
using pn_test::remix_images;

constexpr size_t boss_entry = 10;
constexpr std::array<uint32_t, 14> boss_parts{0x0e, 0x12, 0x16, 0x1a, 0x1e, 0x26, 0x2a,
                                              0x32, 0x36, 0x3a, 0x3e, 0x42, 0x46, 0x4a};

// The first word of a polygon with a colour code: bits 17-20 the low four
// bits, bit 22 the code's bit 7.
uint32_t coloured(uint32_t code) {
  return 1 | (code & 0xf) << 17 | (code & 0x80) << 15;
}

// The boss's part models with one polygon each of the given codes, in part order.
remix_images boss_with(const std::array<uint32_t, 14>& codes) {
  remix_images images = remix_fixture();
  for (size_t n = 0; n < boss_parts.size(); ++n) {
    const uint32_t model = remix_images::model(boss_entry, boss_parts[n]);
    const uint32_t polygon = 1 + 48 * static_cast<uint32_t>(boss_entry * 64 + boss_parts[n] / 4);
    pn_test::put_model(images, model, polygon, 1);
    const uint32_t word = coloured(codes[n]);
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
  images.put8(0xfd0524, 0x42);
  auto board = remix_board(images);
  gameplay_state& s = pn_test::state(*board);
  const uint32_t two = cast_table[2].address;
  const uint32_t six = cast_table[6].address;
  for (uint32_t r : {two, six, second_host}) s.fighter_names[r] = "MADE";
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
  board->nvram().resize(29955);
  s.sync_command_sets();
  EXPECT_EQ(rom_byte(*board, 0xfd0524), 0x42);
  EXPECT_EQ(rom_byte(*board, two + field_command_set), 1);
}

}  // namespace
