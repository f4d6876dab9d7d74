// Made fighters on the remix fixture: reproduced from their seeds, built
// only where the remix writes, their move and command tables, and what the
// host records hold: picks, looks, typed names and the book of names.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/log/log_capture.h"
#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;
using pn_test::remix_board;
using pn_test::remix_fixture;
using pn_test::remix_images;

// Where make_fighter(first_host) puts its tables: four-byte move words from 0xf81000, so word 51
// stands at 0xf81000 + 4 * 51 = 0xf810cc, and the command rows, seven bytes each, from 0xf88000.
constexpr uint32_t first_made_moves = 0xf81000;
constexpr uint32_t first_made_commands = 0xf88000;

// The fixture character of a cast name.
uint32_t character_of(const std::string& name) {
  // Goes from a name in the log to the number that the fixture's move_table and move_word take; 99
  // marks a name the cast does not have.
  for (size_t entry = 0; entry < cast_table.size(); ++entry)
    if (cast_table[entry].name == name) return pn_test::fixture_character(entry);
  return 99;
}

// The cast name of the record whose fixture model a word is, "" for none.
std::string owner_of_model(uint32_t word, uint32_t offset) {
  // Compares the word with what the fixture puts at this offset for each cast entry. The first
  // match wins, so the answer is only as good as the fixture's models are distinct.
  for (size_t entry = 0; entry < cast_table.size(); ++entry)
    if (remix_images::model(entry, offset) == word) return std::string(cast_table[entry].name);
  return "";
}

// The three source names of each "MADE" line of a log.
std::vector<std::array<std::string, 3>> made_sources(const std::string& log) {
  // Reads a line such as "MADE X A+B+C rest": the search from 5 finds the space at 6, so the
  // sources start at 7 and run to the space at 12, giving A, B and C. Lines come out in log order,
  // so back() is the fighter made last. Without a further space the length is huge and substr
  // stops at the line's end.
  std::vector<std::array<std::string, 3>> made;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can match only at the start of the line, so a "MADE " further in does
    // not count.
    if (line.rfind("MADE ", 0) != 0) continue;
    const size_t from = line.find(' ', 5) + 1;
    const std::string sources = line.substr(from, line.find(' ', from) - from);
    std::array<std::string, 3> names;
    std::istringstream parts(sources);
    for (std::string& name : names) std::getline(parts, name, '+');
    made.push_back(names);
  }
  return made;
}

// For the tests that read the sources with made_sources, which needs the log lines of this
// setting.
machine_switches randlog_switches() {
  machine_switches switches;
  switches.games.pn_randlog = true;
  return switches;
}

// Everything a made fighter leaves behind, to compare two builds.
struct made_fighter {
  // The first three are ROM bytes read back from the board, the rest copies of the state's maps,
  // so a later build on the same board leaves them as they were. make() fills them by position: a
  // new field must go in at the same place there, and the defaulted comparison then covers it.
  std::vector<uint8_t> record;
  std::vector<uint8_t> moves;
  std::vector<uint8_t> commands;
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, float> random;
  std::map<uint32_t, uint32_t> moves_override;
  std::map<uint32_t, uint32_t> table_override;
  std::map<uint32_t, uint8_t> set_override;
  std::map<uint32_t, std::array<uint8_t, 6>> owners;
  bool operator==(const made_fighter&) const = default;
};

// Builds on the first host record without resetting the board first, so a second call works on top
// of what the first one left. The move remix is switched on and stays on.
made_fighter make(karvex& board, uint32_t seed) {
  gameplay_state& s = pn_test::state(board);
  s.remix_moves = true;
  s.seed = seed;
  s.make_fighter(first_host);
  return {pn_test::rom(board, first_host, cast_record_bytes),
          pn_test::rom(board, first_made_moves, move_table_bytes),
          pn_test::rom(board, first_made_commands, 350),
          s.fighter_names,
          s.fighter_random,
          s.moves_override,
          s.command_table_override,
          s.command_set_override,
          s.owner_kinds};
}

TEST(pn_make_fighter, a_seed_makes_the_same_fighter_on_one_board_and_on_two) {
  auto one = remix_board(remix_fixture());
  auto two = remix_board(remix_fixture());
  std::set<std::string> names;
  for (uint32_t seed : {1u, 77u, 4096u, 32768u, 123456789u}) {
    const made_fighter first = make(*one, seed);
    // Another fighter in between: anything it leaves in the ROM or the maps would show when the
    // first seed is built again.
    make(*one, seed + 1);
    EXPECT_EQ(make(*one, seed), first) << seed;
    // This board never saw the seeds in between, so its fighter must not depend on what was built
    // before.
    EXPECT_EQ(make(*two, seed), first) << seed;
    names.insert(first.names.at(first_host));
  }
  // Different seeds make different fighters.
  EXPECT_GT(names.size(), 2u);
}

TEST(pn_make_fighter, writes_only_the_host_record_and_the_remix_tables) {
  auto board = remix_board(remix_fixture());
  // A copy taken after the board is built, so only what make_fighter writes counts as a change.
  const std::vector<uint8_t> before = board->images().maincpu;
  struct range {
    uint32_t first, end;
  };
  // The ends are exclusive. The last range holds the head block at 0xf80200 that a fighter without
  // a ready head points to.
  const range allowed[] = {
      {first_host, first_host + cast_record_bytes},
      {first_made_moves, first_made_moves + move_table_bytes},
      {first_made_commands, first_made_commands + 350},
      {0xf80200, 0xf80300},
  };
  size_t changed = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    make(*board, seed);
    // The live image, not a copy. Changes pile up over the seeds, so the seed in a failure message
    // is the first one that wrote outside.
    const std::vector<uint8_t>& now = board->images().maincpu;
    ASSERT_EQ(now.size(), before.size());
    for (size_t a = 0; a < now.size(); ++a) {
      // The image is megabytes and the changes a few hundred bytes: equal
      // blocks are passed over whole.
      constexpr size_t block = 4096;
      // The size check keeps memcmp inside the image; a last piece shorter than a block is
      // compared byte by byte.
      if (a % block == 0 && a + block <= now.size() &&
          std::memcmp(now.data() + a, before.data() + a, block) == 0) {
        // The loop's own step adds the missing one: from 0 this gives 4095, and the next byte
        // looked at is 4096.
        a += block - 1;
        continue;
      }
      if (now[a] == before[a]) continue;
      ++changed;
      bool inside = false;
      for (const range& r : allowed) inside |= a >= r.first && a < r.end;
      ASSERT_TRUE(inside) << std::hex << a << " seed " << std::dec << seed;
    }
  }
  // Without any change the loop above would pass having checked nothing.
  EXPECT_GT(changed, 0u);
}

TEST(pn_make_fighter, funny_fighters_take_their_body_from_the_first_funny_name) {
  machine_switches switches = randlog_switches();
  switches.games.pn_random_funny = true;
  log_capture log;
  // The log must be caught before the first fighter is made. It is not emptied between seeds,
  // which is why the last MADE line is the one that belongs to the current seed.
  log_scope scope(log.record());
  auto board = remix_board(remix_fixture(), switches);
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    make(*board, seed);
    // Offsets of body model words in the cast record. A word that is no cast entry's model gives
    // an empty owner and fails here too.
    for (uint32_t offset : {0x12u, 0x1au, 0x26u, 0x1eu, 0x2au}) {
      const std::string owner = owner_of_model(rom_u32(*board, first_host + offset), offset);
      const std::string first = made_sources(log.text()).back()[0];
      ASSERT_EQ(owner, first) << "seed " << seed << " offset " << offset;
    }
  }
  const auto made = made_sources(log.text());
  // One line for each make, so the pairs below are checked for all 80 seeds.
  ASSERT_EQ(made.size(), 80u);
  auto in = [](const auto& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const auto& names : made) {
    // The two lists may come in either order, but the first two names may not both come from the
    // same list only. The third source is free except that it repeats neither.
    const bool a_then_b = in(funny_list_a, names[0]) && in(funny_list_b, names[1]);
    const bool b_then_a = in(funny_list_b, names[0]) && in(funny_list_a, names[1]);
    EXPECT_TRUE(a_then_b || b_then_a) << names[0] << "+" << names[1];
    EXPECT_NE(names[2], names[0]);
    EXPECT_NE(names[2], names[1]);
  }
}

TEST(pn_make_fighter, ends_when_no_source_has_an_own_head) {
  // Clears the head word of all cast records but the two hosts. The choice of a head must then
  // still come to an end, with a host's head or with the block made at 0xf80200.
  remix_images images = remix_fixture();
  for (const cast_entry& entry : cast_table)
    if (entry.address != first_host && entry.address != second_host)
      images.put32(entry.address + field_head, 0);
  auto board = remix_board(images);
  const uint32_t home_head = images.word(first_host + field_head);
  const uint32_t other_head = images.word(second_host + field_head);
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    make(*board, seed);
    const uint32_t head = rom_u32(*board, first_host + field_head);
    EXPECT_TRUE(head == home_head || head == other_head || head == 0xf80200) << seed;
  }
}

TEST(pn_make_fighter, nothing_is_made_without_three_regular_characters) {
  remix_images images = remix_fixture();
  // Only TAMIRO and GRUND remain of the regular characters.
  for (size_t entry : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 9u, 11u, 12u, 15u, 16u})
    images.put32(cast_table[entry].address + 0x12, 0);
  auto board = remix_board(images);
  // The cast is read while the record still holds the fixture's bytes; the word at 0x12 is written
  // only afterwards.
  pn_test::state(*board).read_cast_record();
  write_rom_u32(*board, first_host + 0x12, 0x2d0000);
  const made_fighter made = make(*board, 5);
  EXPECT_TRUE(made.names.empty());
  // Compared with the fixture's image, not with the board after the write above: a refused build
  // has to leave the record with its original bytes.
  EXPECT_EQ(made.record,
            std::vector<uint8_t>(images.main.begin() + first_host,
                                 images.main.begin() + first_host + cast_record_bytes));
}

TEST(pn_made_moves, run_zero_starts_from_the_first_source_and_nothing_lies_outside_the_runs) {
  log_capture log;
  log_scope scope(log.record());
  auto board = remix_board(remix_fixture(), randlog_switches());
  int checked = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    make(*board, seed);
    // These slots belong to no run, so no source may fill them and they have to read as zero.
    for (uint32_t free : pn_test::fixture_free_slots)
      EXPECT_EQ(rom_u32(*board, first_made_moves + 4 * free), 0u) << seed;
    // Row 0 is the default table's.
    const uint32_t default_table = rom_u32(*board, default_command_word);
    EXPECT_EQ(pn_test::rom(*board, first_made_commands, 7), pn_test::rom(*board, default_table, 7));
    const auto names = made_sources(log.text()).back();
    // Character 0 has two empty words in run 0, every other one: there the
    // first source is best as the first one tried.
    if (std::find(names.begin(), names.end(), "TOSK") != names.end()) continue;
    // The first of the logged names is the first source tried, and words 0 to 9 are run 0.
    const uint32_t first = character_of(names[0]);
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t word = remix_images::move_word(first, i);
      // An empty word in the source says nothing about what the made table holds there, so it is
      // passed over.
      if (word != 0) {
        EXPECT_EQ(rom_u32(*board, first_made_moves + 4 * i), word) << seed << " " << i;
      }
    }
    ++checked;
  }
  // Seeds with TOSK among the sources are skipped above; this makes sure that enough others
  // remained.
  EXPECT_GT(checked, 5);
  // The host plays its made table.
  EXPECT_EQ(rom_u32(*board, first_host + field_moves), first_made_moves);
}

TEST(pn_made_moves, a_word_standing_twice_is_taken_from_a_source_where_it_stands_once) {
  remix_images images = remix_fixture();
  // Every character but MERIN (character 1) has its word 51 at 120 again.
  for (uint32_t c = 0; c < 15; ++c)
    if (c != 1) images.put32(remix_images::move_table(c) + 4 * 120, remix_images::move_word(c, 51));
  log_capture log;
  log_scope scope(log.record());
  auto board = remix_board(images, randlog_switches());
  int with = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    make(*board, seed);
    const auto names = made_sources(log.text()).back();
    const bool merin = std::find(names.begin(), names.end(), "MERIN") != names.end();
    const uint32_t made = rom_u32(*board, first_made_moves + 4 * 51);
    // Compares two truths, so it checks both ways: with MERIN among the sources the word must be
    // MERIN's, and without MERIN it must not be.
    EXPECT_EQ(made == remix_images::move_word(1, 51), merin) << seed;
    with += merin ? 1 : 0;
  }
  // At least four of the 80 seeds must draw MERIN, or the first half of the check would hardly be
  // tried.
  EXPECT_GT(with, 3);
}

TEST(pn_made_moves, without_the_move_remix_the_home_table_stays) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.seed = 9;
  s.remix_moves = false;
  s.make_fighter(first_host);
  // 11 is the first host's own character in the fixture. The fighter still gets its name below, so
  // only the moves are left alone.
  EXPECT_EQ(rom_u32(*board, first_host + field_moves), remix_images::move_table(11));
  EXPECT_FALSE(s.moves_override.contains(first_host));
  EXPECT_FALSE(s.owner_kinds.contains(first_host));
  EXPECT_TRUE(s.fighter_names.contains(first_host));
}

// --- host records ---

TEST(pn_name_book, holds_each_name_once_with_its_smallest_seed_and_leaves_no_trace) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  // An unusual value, so that a seed left behind by the book's own builds would be noticed.
  s.seed = 42;
  const std::vector<uint8_t> before = board->images().maincpu;
  const auto& book = name_book(*board);
  ASSERT_FALSE(book.empty());
  EXPECT_EQ(board->images().maincpu, before);
  EXPECT_TRUE(s.fighter_names.empty());
  EXPECT_EQ(s.seed, 42u);
  EXPECT_FALSE(s.remix_moves);
  // The names of the smallest seeds, checked against every seed below them.
  std::map<int32_t, std::string> by_seed;
  // Turns the book round, from name to seed into seed to name, so that it runs in order of seeds.
  for (const auto& [name, seed] : book) by_seed[seed] = name;
  auto fighter = remix_board(remix_fixture());
  gameplay_state& f = pn_test::state(*fighter);
  f.remix_moves = true;
  std::map<std::string, int32_t> first_seen;
  // The 13th smallest seed, or the largest when the book is shorter: with 5 names min(12, 4) steps
  // to the last one. This bounds how many fighters the loop below has to make.
  const int32_t last =
      std::next(by_seed.begin(), std::min<long>(12, static_cast<long>(by_seed.size()) - 1))->first;
  for (int32_t u = 1; u <= last; ++u) {
    f.seed = static_cast<uint32_t>(u);
    f.make_fighter(first_host);
    // The book leaves out these fighters. Counting them here would give a name an earlier seed
    // than the book has for it.
    if (f.head_matches_torso || f.look_share > 0.6f) continue;
    // emplace keeps an entry that is already there, and the seeds rise, so each name keeps its
    // smallest seed.
    first_seen.emplace(f.fighter_names.at(first_host), u);
  }
  for (const auto& [name, seed] : first_seen) EXPECT_EQ(book.at(name), seed) << name;
  // Asking again gives the same book.
  EXPECT_EQ(&name_book(*board), &book);
}

TEST(pn_host_records, typed_names_choose_how_a_player_fights) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  struct name_case {
    int32_t player;
    std::string text;
    bool accepted;
    int32_t mode;
    int32_t value;
  };
  const auto& book = name_book(*board);
  ASSERT_FALSE(book.empty());
  // A name from the book in small letters with a space after its first letter, as "a bc" for
  // "ABC": it must still be found and give the book's seed.
  std::string typed = book.begin()->first;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  typed.insert(1, " ");
  // The order matters: a refused text must leave the player's earlier choice, so the rows after
  // "#7" still expect mode 3 and value 7. "*" gives mode 1, a name mode 2, and an empty text goes
  // back to 0.
  const name_case cases[] = {
      {0, "  *  ", true, 1, 0},   {0, "#7", true, 3, 7},
      {0, "#8", false, 3, 7},     {0, "#0", false, 3, 7},
      {0, "NOBODY", false, 3, 7}, {0, typed, true, 2, book.begin()->second},
      {1, "", true, 0, 0},        {2, "*", false, 0, 0},
      {-1, "*", false, 0, 0},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(set_fighter_name(*board, c.player, c.text), c.accepted) << c.text;
    // name_mode and name_value hold two players; for the others only the refusal can be checked.
    if (c.player < 0 || c.player > 1) continue;
    EXPECT_EQ(s.name_mode[static_cast<size_t>(c.player)], c.mode) << c.text;
    EXPECT_EQ(s.name_value[static_cast<size_t>(c.player)], c.value) << c.text;
  }
}

TEST(pn_host_records, host_looks_write_their_spots_and_put_them_back) {
  remix_images images = remix_fixture();
  auto board = remix_board(images);
  gameplay_state& s = pn_test::state(*board);
  // The bytes of all look spots joined in table order, so one comparison covers every place a look
  // writes.
  auto spots = [&] {
    std::vector<uint8_t> bytes;
    for (const rom_spot& spot : look_spots)
      for (uint32_t n = 0; n < spot.length; ++n)
        bytes.push_back(rom_byte(*board, spot.address + n));
    return bytes;
  };
  const auto own = spots();
  set_host_look(*board, 7);
  const auto seven = spots();
  // The spot holds only the low 16 bits of the record address: 0x369b of 0xfd369b.
  EXPECT_EQ(rom_u32(*board, 0xfd2ee7) & 0xffff, 0x369bu);
  EXPECT_EQ(s.look_records, (std::array<uint32_t, 2>{0xfd369b, 0xfd369b}));
  EXPECT_EQ(s.host_look, 7);
  EXPECT_EQ(s.host_chars, (std::array<uint8_t, 2>{0x19, 0x19}));
  EXPECT_EQ(rom_byte(*board, first_select_grid), 5);
  EXPECT_EQ(rom_byte(*board, second_select_grid), 5);
  EXPECT_EQ(pn_test::rom(*board, look_adjustment_address, 18),
            std::vector<uint8_t>(look_adjustments[7].begin(), look_adjustments[7].end()));
  set_host_look(*board, 0);
  EXPECT_EQ(spots(), own);
  EXPECT_EQ(s.look_records, (std::array<uint32_t, 2>{}));
  EXPECT_EQ(rom_byte(*board, first_select_grid), 22);
  // A number past the last look acts as look 7, and a negative one below as look 0. Going through
  // 0 first means look 9 has to write the spots itself.
  set_host_look(*board, 9);
  EXPECT_EQ(spots(), seven);
  set_host_look(*board, -1);
  EXPECT_EQ(spots(), own);
  EXPECT_EQ(s.host_look, 0);
  EXPECT_EQ(pn_test::rom(*board, look_adjustment_address, 18),
            std::vector<uint8_t>(images.main.begin() + look_adjustment_address,
                                 images.main.begin() + look_adjustment_address + 18));
  // Look 1 lowers the byte pair's first byte while it is on.
  set_host_look(*board, 1);
  EXPECT_EQ(rom_byte(*board, 0xfc7acc), 0x7d);
  // Straight from one look to the next: the change made by look 1 must end without a look 0
  // between.
  set_host_look(*board, 2);
  EXPECT_EQ(rom_byte(*board, 0xfc7acc), 3);
}

TEST(pn_host_records, the_spots_are_kept_per_board) {
  remix_images images = remix_fixture();
  auto one = remix_board(images);
  // The first board takes its look before the second exists, so its own bytes are already kept.
  // Were they shared between boards, the second would get 0x4f99 back instead of its 0x12, 0x34.
  set_host_look(*one, 4);
  // A second board with other bytes at the first spot keeps its own.
  images.put(0xfd2ee7, {0x12, 0x34});
  auto two = remix_board(images);
  set_host_look(*two, 4);
  set_host_look(*two, 0);
  EXPECT_EQ(pn_test::rom(*two, 0xfd2ee7, 2), (std::vector<uint8_t>{0x12, 0x34}));
  // The other direction: the second board's use must not have replaced what the first one kept.
  set_host_look(*one, 0);
  EXPECT_EQ(rom_u32(*one, 0xfd2ee7) & 0xffff, 0x4f99u);
}

TEST(pn_host_records, a_look_dresses_the_host_and_a_pick_of_its_own_undresses_it) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  const auto own = pn_test::rom(*board, first_host, cast_record_bytes);
  // The second argument is the kind of pick and the third its value: kind 3 is a look by number, 2
  // a made fighter by seed, and 0 the record's own character.
  s.set_record_pick(first_host, 3, 2);
  EXPECT_EQ(s.look_names.at(first_host), "PAX");
  EXPECT_EQ(rom_u32(*board, first_host + field_moves), remix_images::move_table(9));
  EXPECT_EQ(s.moves_override.at(first_host), remix_images::move_table(9));
  EXPECT_EQ(s.head_kind(first_host), 2);
  // Look 5 has no own head: a head block is made for it.
  s.set_record_pick(first_host, 3, 5);
  EXPECT_EQ(rom_u32(*board, first_host + field_head), 0xf80200u);
  // The head model word lies 0x80 into the made block; for this look it is that of cast entry 24.
  EXPECT_EQ(rom_u32(*board, 0xf80280), remix_images::model(24, field_head_model));
  s.set_record_pick(first_host, 0, 0);
  EXPECT_EQ(pn_test::rom(*board, first_host, cast_record_bytes), own);
  EXPECT_FALSE(s.look_names.contains(first_host));
  // The pick back to its own character stays on record as kind 0; it is not removed from the map.
  EXPECT_EQ(s.record_picks.at(first_host), (record_pick{0, 0}));
  // A seed pick makes that seed's fighter.
  s.set_record_pick(first_host, 2, 1234);
  EXPECT_TRUE(s.fighter_names.contains(first_host));
  EXPECT_TRUE(s.fighter_tone.contains(first_host));
  EXPECT_EQ(s.record_picks.at(first_host), (record_pick{2, 1234}));
}

TEST(pn_host_records, two_players_on_made_fighters_get_the_two_host_records) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.remix_on = true;
  // Mode 2 is a fighter by name, and the values are the seeds, which reach the host records as
  // picks of kind 2.
  s.name_mode = {2, 2};
  s.name_value = {11, 22};
  for (uint32_t p = 0; p < 2; ++p) {
    pn_test::put_ram_byte(*board, 0x407483 + 128 * p, 0x98);
    // Both players stand on character 0, so the pass has to tell them apart: it leaves the first
    // at 0 and moves the second to 9.
    pn_test::put_ram_byte(*board, 0x4006b5 + 0x1800 * p, 0);
  }
  s.pick_characters();
  EXPECT_EQ(s.record_picks.at(first_host), (record_pick{2, 11}));
  EXPECT_EQ(s.record_picks.at(second_host), (record_pick{2, 22}));
  EXPECT_EQ(s.remembered_pick, (std::array<uint32_t, 2>{first_host, second_host}));
  EXPECT_EQ(pn_test::ram(*board, 0x4006b5, 1), 0u);
  EXPECT_EQ(pn_test::ram(*board, 0x4006b5 + 0x1800, 1), 9u);
  // Nothing changes on a second pass.
  const auto record = pn_test::rom(*board, first_host, cast_record_bytes);
  // The pass has to be repeatable: the picks are already in place, so the host record must keep
  // its bytes.
  s.pick_characters();
  EXPECT_EQ(pn_test::rom(*board, first_host, cast_record_bytes), record);
  // A player leaving: its host record goes back to its own character.
  s.name_mode[1] = 0;
  pn_test::put_ram_byte(*board, 0x407483 + 128, 0x08);
  s.pick_characters();
  EXPECT_EQ(s.record_picks.at(second_host), (record_pick{0, 0}));
}

TEST(pn_host_records, refreshing_gives_every_other_record_a_made_fighter) {
  auto board = remix_board(remix_fixture());
  gameplay_state& s = pn_test::state(*board);
  s.remix_on = true;
  s.remix_moves = true;
  // The records a host look uses are spared like the two hosts; here two ordinary cast entries
  // stand in that role.
  s.look_records = {cast_table[6].address, cast_table[7].address};
  s.refresh_fighters();
  const cast_index_data& index = s.read_cast_record();
  for (uint32_t record : index.records) {
    const bool kept = record == first_host || record == second_host ||
                      record == cast_table[6].address || record == cast_table[7].address;
    // Checked both ways: a spared record must not have got a name, and each other one must have.
    EXPECT_EQ(s.fighter_names.contains(record), !kept) << std::hex << record;
  }
  EXPECT_FALSE(s.names_refresh);
}

}  // namespace

namespace {

// The bytes a board keeps at first use are its own: a second board with
// other bytes gets its own back.
TEST(pn_host_records, the_select_table_and_the_look_row_are_kept_per_board) {
  remix_images images = remix_fixture();
  auto one = remix_board(images);
  pn_test::state(*one).write_select_table();
  pn_test::state(*one).set_look_row(3);
  // Entries are five bytes with the address from their second byte on: entry 9 has it at 5 * 9 + 1
  // = 46, up to byte 49.
  images.put32(select_table + 5 * 9 + 1, 0xfdd123);
  images.put(look_adjustment_address, {0xaa, 0xbb});
  auto two = remix_board(images);
  gameplay_state& s = pn_test::state(*two);
  // Written again on the finished board, so that this word stands there when write_select_table
  // first runs.
  write_rom_u32(*two, select_table + 5 * 9 + 1, 0xfdd123);
  s.write_select_table();
  EXPECT_EQ(rom_u32(*two, select_table + 5 * 9 + 1), 0xfdd123u);
  s.set_look_row(3);
  // Row 3 replaces the bytes and row 0 puts them back; with bytes kept for all boards together,
  // the first board's would come back here.
  s.set_look_row(0);
  EXPECT_EQ(pn_test::rom(*two, look_adjustment_address, 2), (std::vector<uint8_t>{0xaa, 0xbb}));
}

}  // namespace
