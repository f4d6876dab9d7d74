/*
 * Plays the game's scenery list against the hooks and checks which extra models come back. Small
 * tables are written into a synthetic board, then the list hook is called at the program addresses
 * of the first node, a later node and the end of the scenery. The first call arms the list, the
 * later ones mark what the game drew, and the end call returns the entries left over. Bad tables
 * and nodes must add nothing and leave a line on stderr.
 */
#include <gtest/gtest.h>

#include <string>

#include "ventrabe_fixture.h"

namespace {

using ventrabe_test::air_board;

constexpr uint32_t cells = 0x250000;  // cell 0's entries
constexpr uint32_t tables = 0x500000;

// Scenery tables with one cell of three entries of type 1 (shape number 2), the
// other cells empty; entry j stands at (j, 2j, 3j) + (100, 0, 0).
void lay_out_tables(air_board& b) {
  const uint32_t pointers = 0x240000, counts = 0x241000, types = 0x242000;
  b.put32(tables + 0x734c, pointers + 512);
  b.put32(tables + 0x7350, counts + 128);
  b.put32(tables + 0x7354, types);
  b.put32(pointers, cells);
  b.put8(counts, 3);
  for (uint32_t j = 0; j < 3; ++j) {
    const uint32_t entry = cells + 28 * j;
    b.put_float(entry, 100.0f + j);
    b.put_float(entry + 4, 2.0f * j);
    b.put_float(entry + 8, 3.0f * j);
    b.put32(entry + 16, 1);
  }
  // Type records are 16 bytes, so this is the pointer at +4 of type 1. The shape number is read
  // from the halfword at +2 of its target.
  b.put32(types + 16 + 4, 0x243000);
  b.put16(0x243002, 2);
  // Shape records are 16 bytes as well: shape 2 starts at 32 and holds texture, polygon and size.
  b.put32(0x271484 + 32, 0x11);
  b.put32(0x271484 + 36, 0x22);
  b.put32(0x271484 + 40, 0x33);
}

std::vector<game::extra_model> word(air_board& b, uint32_t pc, uint32_t& index,
                                    uint32_t node = 0, uint32_t node_word = 0x40c200) {
  b.set_pc(pc);
  b.set_reg(14, 0x600100);
  b.set_reg(21, node_word);
  b.set_reg(25, tables);
  if (node != 0) b.put32(node_word - 6, node);
  return b.hooks().annotate_list_word(index);
}

// The game draws entries 0 (its first node) and 1, then ends its scenery.
std::vector<game::extra_model> play_list(air_board& b, uint32_t& end_index) {
  // A node's value is its entry's address, so cells and cells + 28 mark entries 0 and 1 as drawn
  // and leave entry 2.
  uint32_t first = 40, second = 42;
  EXPECT_TRUE(word(b, 0x2ff79, first, cells).empty());
  EXPECT_TRUE(word(b, 0x2fe99, second, cells + 28, 0x40c300).empty());
  return word(b, 0x2fdf4, end_index);
}

TEST(ventrabe_scenery, the_entries_left_out_attach_at_the_first_node) {
  air_board b;
  lay_out_tables(b);
  uint32_t index = 60;
  const std::vector<game::extra_model> extra = play_list(b, index);
  // The end word is moved back to 40, the first node's word, because the extra model's matrix is
  // relative to that node.
  EXPECT_EQ(index, 40u);
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(extra[0].texture, 0x11u);
  EXPECT_EQ(extra[0].polygon, 0x22u);
  EXPECT_EQ(extra[0].size, 0x33u);
  EXPECT_EQ(extra[0].object_number, cells + 56);
  EXPECT_EQ(extra[0].has_matrix, 1);
  EXPECT_FLOAT_EQ(extra[0].matrix[0], 1.0f);
  // Entry 2 at (102, 4, 6) less entry 0 at (100, 0, 0).
  EXPECT_FLOAT_EQ(extra[0].matrix[9], 2.0f);
  EXPECT_FLOAT_EQ(extra[0].matrix[10], 4.0f);
  EXPECT_FLOAT_EQ(extra[0].matrix[11], 6.0f);
  // The list is disarmed: a second end of scenery adds nothing and keeps its word.
  uint32_t again = 70;
  EXPECT_TRUE(word(b, 0x2fdf4, again).empty());
  EXPECT_EQ(again, 70u);
}

TEST(ventrabe_scenery, draw_distance_off_at_the_first_node_holds_until_reset) {
  air_board b;
  lay_out_tables(b);
  ventrabe::set_draw_distance(b.machine(), false);
  uint32_t index = 60;
  EXPECT_TRUE(play_list(b, index).empty());
  // Switching it on again is not enough: the off state seen at the first node lasts until
  // on_reset.
  ventrabe::set_draw_distance(b.machine(), true);
  index = 60;
  EXPECT_TRUE(play_list(b, index).empty());
  b.hooks().on_reset();
  index = 60;
  EXPECT_EQ(play_list(b, index).size(), 1u);
}

TEST(ventrabe_scenery, bad_tables_add_nothing_and_are_logged_once) {
  struct bad_case {
    const char* what;
    uint32_t address, value;
    const char* line;
  };
  // The first two cases spoil entry 2, the one left out, with type 256 and an infinite x. The
  // third leaves 16 bytes below 0x300000, less than one 28-byte entry.
  const bad_case cases[] = {
      {"type", cells + 56 + 16, 256, "Ventrabe draw distance: invalid scenery type 00000100\n"},
      {"position", cells + 56, 0x7f800000,
       "Ventrabe draw distance: non-finite scenery position 00250038\n"},
      {"cell pointer", 0x240000, 0x2ffff0,
       "Ventrabe draw distance: invalid scenery ROM address 002ffff0\n"},
  };
  for (const bad_case& c : cases) {
    air_board b;
    lay_out_tables(b);
    b.put32(c.address, c.value);
    testing::internal::CaptureStderr();
    // The second frame meets the same fault again, so a repeated line would show.
    for (int frame = 0; frame < 2; ++frame) {
      uint32_t index = 60;
      EXPECT_TRUE(play_list(b, index).empty()) << c.what;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.line), std::string::npos) << c.what << log;
    EXPECT_EQ(log.find(c.line), log.rfind(c.line)) << c.what << log;
  }
}

TEST(ventrabe_scenery, a_node_outside_the_node_table_is_logged_and_left_out) {
  air_board b;
  lay_out_tables(b);
  uint32_t index = 40;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(word(b, 0x2ff79, index, 0, 0x40f100).empty());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Ventrabe draw distance: invalid scenery node 0040f100\n"), std::string::npos)
      << log;
  // An unarmed list means that a later end of scenery has nothing to add.
  EXPECT_FALSE(b.air_state().scenery[0].armed);
}

}  // namespace
