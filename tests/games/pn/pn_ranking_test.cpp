// The made names of the game's ranking on the remix fixture: following
// their records, written on the ranking screen's tiles, and saved and read
// back as text.

#include <gtest/gtest.h>

#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;

namespace ranking_tests {

constexpr uint32_t block = 0x40f800;
// The first host's command-set byte in the fixture: the character byte of
// its ranking records, and the one the ranking screen writes names for.
constexpr uint8_t host_character = 11;

using record = std::array<uint8_t, 10>;

record numbered(uint8_t n, uint8_t character = 0) {
  return {n, 0x10, 0x20, 0x30, static_cast<uint8_t>(0x40 + n), character, 1, 2, 3, n};
}

struct ranking {
  std::unique_ptr<karvex> board = pn_test::remix_board(pn_test::remix_fixture());
  gameplay_state* s = &pn_test::state(*board);
  std::array<record, 18> records{};

  ranking() {
    for (uint8_t i = 0; i < 18; ++i) records[i] = numbered(i);
    store();
    s->update_ranking_names();  // the first copy
    s->remix_on = true;
    s->fighter_names[first_host] = "ZORAN";
    pn_test::put_ram(*board, 0x4006b0, first_host, 4);
    pn_test::put_ram(*board, 0x4006b0 + 0x1800, cast_table[4].address, 4);
  }
  void store() {
    for (uint32_t i = 0; i < 18; ++i)
      for (uint32_t b = 0; b < 10; ++b)
        pn_test::put_ram_byte(*board, block + 10 * i + b, records[i][b]);
  }
  // The game enters a record at `rank` (0-17), the ones below moving down.
  void enter(size_t rank, const record& r) {
    for (size_t i = 17; i > rank; --i) records[i] = records[i - 1];
    records[rank] = r;
    store();
    s->update_ranking_names();
  }
};

TEST(pn_ranking_names, a_made_fighter_s_name_enters_with_its_record_and_follows_it) {
  ranking r;
  r.enter(2, numbered(100, host_character));
  EXPECT_EQ(r.s->ranking_names[2], "ZORAN");
  EXPECT_EQ(r.s->ranking_version, 1u);
  for (size_t i = 0; i < 18; ++i) {
    if (i != 2) {
      EXPECT_EQ(r.s->ranking_names[i], "") << i;
    }
  }

  // A record above it: the name moves down with its record's bytes.
  r.enter(0, numbered(101, 5));  // nobody plays character 5: no name
  EXPECT_EQ(r.s->ranking_names[0], "");
  EXPECT_EQ(r.s->ranking_names[3], "ZORAN");
  EXPECT_EQ(r.s->ranking_version, 2u);

  // The remix off: a made name no longer names a new record.
  r.s->remix_on = false;
  r.enter(0, numbered(102, host_character));
  EXPECT_EQ(r.s->ranking_names[0], "");
  EXPECT_EQ(r.s->ranking_names[4], "ZORAN");

  // The game changes the last four bytes of a named record: the name stays at its place.
  r.records[4][9] = 0x77;
  r.store();
  const uint32_t version = r.s->ranking_version;
  r.s->update_ranking_names();
  EXPECT_EQ(r.s->ranking_names[4], "ZORAN");
  EXPECT_EQ(r.s->ranking_version, version + 1);
  // An unchanged block changes nothing.
  r.s->update_ranking_names();
  EXPECT_EQ(r.s->ranking_version, version + 1);
}

TEST(pn_ranking_names, a_look_names_the_record_of_a_dressed_host) {
  ranking r;
  r.s->fighter_names.clear();
  r.s->look_names[first_host] = "LOOK";
  r.enter(0, numbered(100, host_character));
  EXPECT_EQ(r.s->ranking_names[0], "LOOK");
  r.s->look_names.clear();
  r.s->look_records = {first_host, 0};
  r.enter(0, numbered(101, host_character));
  EXPECT_EQ(r.s->ranking_names[0], std::string(cast_name(first_host)));
}

// A ranking screen: on `row`, the rank's digits at columns 3 and 5, a digit
// at column 25 and a space at column 45.
void draw_ranking_row(karvex& board, uint32_t row, int rank) {
  tile_generator& tiles = board.tiles();
  auto digit = [](int d) { return static_cast<unsigned>(0x84e0 + 6 * d); };
  if (rank >= 10) tiles.write_tile_ram(64 * row + 3, digit(rank / 10), 0xffff);
  tiles.write_tile_ram(64 * row + 5, digit(rank % 10), 0xffff);
  tiles.write_tile_ram(64 * row + 25, digit(7), 0xffff);
  tiles.write_tile_ram(64 * row + 45, 0x0020, 0xffff);
}

uint16_t tile(const karvex& board, uint32_t row, uint32_t column) {
  return board.tiles().tile_ram[64 * row + column];
}
uint16_t letter_tile(char c, uint32_t row, bool right) {
  return static_cast<uint16_t>(0x8546 + 6 * (c - 'A') + 2 * row + (right ? 1 : 0));
}

TEST(pn_ranking_names, names_start_at_column_45_or_end_at_column_60) {
  struct row {
    std::string name;
    uint32_t first_column;
  };
  for (const row& c : {row{"ABC", 45}, row{"ABCDEFGHI", 43}, row{"ABCDEFGH", 45},
                       row{"ABCDEFGHIJ", 41}, row{"ABCDEFGHIJKLM", 41}, row{"A-B", 45}}) {
    ranking r;
    r.s->fighter_names[first_host] = c.name;
    r.enter(11, numbered(100, host_character));  // rank 12
    draw_ranking_row(*r.board, 20, 12);
    // A letter the game left at column 42 is blanked.
    r.board->tiles().write_tile_ram(64 * 21 + 42, letter_tile('Q', 1, true), 0xffff);
    draw_ranking_row(*r.board, 30, 3);  // rank 3 has no name
    r.s->update_ranking_names();

    for (uint32_t k = 0; k < 3; ++k) {
      for (uint32_t column = 41; column <= 60; ++column) {
        const int64_t n = (static_cast<int64_t>(column) - c.first_column) / 2;
        // Before the name only the game's letter tiles turn to spaces.
        uint16_t want = column >= c.first_column || (k == 1 && column == 42) ? 0x0020 : 0;
        if (column >= c.first_column && n < static_cast<int64_t>(c.name.size()) && column <= 60) {
          const char letter = c.name[static_cast<size_t>(n)];
          if (letter >= 'A' && letter <= 'Z')
            want = letter_tile(letter, k, (column - c.first_column) % 2 == 1);
        }
        EXPECT_EQ(tile(*r.board, 20 + k, column), want) << c.name << " " << k << " " << column;
      }
      EXPECT_EQ(tile(*r.board, 30 + k, 45), k == 0 ? 0x0020 : 0) << c.name;
    }
    EXPECT_EQ(tile(*r.board, 20, 61), 0) << c.name;
  }
}

TEST(pn_ranking_names, the_text_form_round_trips_and_skips_malformed_lines) {
  ranking r;
  r.enter(2, numbered(100, host_character));
  r.s->fighter_names[first_host] = "MIRA";
  r.enter(0, numbered(101, host_character));
  const std::string text = ranking_names_text(*r.board);
  EXPECT_EQ(text,
            "65102030a50b01020365 MIRA\n"
            "64102030a40b01020364 ZORAN\n");

  ranking back;
  back.records = r.records;
  back.store();
  set_ranking_names_text(*back.board, text);
  EXPECT_EQ(back.s->ranking_names, r.s->ranking_names);
  EXPECT_EQ(back.s->ranking_version, 0u);
  EXPECT_EQ(ranking_names_text(*back.board), text);
  // The copy is the current block: the next frame sees no change.
  back.s->update_ranking_names();
  EXPECT_EQ(back.s->ranking_version, 0u);

  set_ranking_names_text(*back.board,
                         "65102030a50b0102036 SHORT\n"     // 21 characters before the name
                         "65102030a50b010203650NOSPACE\n"  // the 21st is no space
                         "65102030a50b0102036x NOTHEX\n"   // not hexadecimal
                         "65102030a50b01020365 12-3\n"     // no letter left
                         "64102030a40b01020364 Ab-CDEFGHIJKLMN\r\n"  // cut to ten
                         "64102030a40b01020300 SECOND\n"  // only the first six bytes match
                         "ee102030400001020300 NOWHERE\n");
  // Record 3 is the one whose bytes the long name's line gives; SECOND finds
  // no record left whose first six bytes match.
  std::array<std::string, 18> names{};
  names[3] = "ACDEFGHIJK";
  EXPECT_EQ(back.s->ranking_names, names);
  EXPECT_EQ(back.s->ranking_version, 0u);
  // The second pass places a name with the first free record whose first six bytes match.
  set_ranking_names_text(*back.board, "64102030a40b01020300 SECOND\n");
  names[3] = "SECOND";
  EXPECT_EQ(back.s->ranking_names, names);
  EXPECT_EQ(back.s->ranking_version, 1u);
}

TEST(pn_ranking_names, a_short_ram_does_nothing) {
  ranking r;
  r.enter(2, numbered(100, host_character));
  r.board->nvram().resize(0xf8b3);
  EXPECT_EQ(ranking_names_text(*r.board), "");
  r.s->set_ranking_names_text("64102030a40b01020364 ZORAN\n");
  r.s->update_ranking_names();
  EXPECT_EQ(r.s->ranking_names[2], "ZORAN");
}

}  // namespace ranking_tests

}  // namespace
