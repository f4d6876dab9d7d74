// The opcode source rows and the dispatch and cycle tables built from them.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "chips/m68k/m68k.h"
#include "chips/m68k/opcode_table.h"

namespace opcode_table_test {

class m68k_opcode_table : public testing::Test {
 protected:
  void SetUp() override { m68k_start_up(); }
};

TEST_F(m68k_opcode_table, rows_are_distinct_and_in_known_groups) {
  std::set<std::pair<uint32_t, uint32_t>> seen;
  const std::set<uint32_t> grouped = {0xFF00, 0xF1F8, 0xFFF0, 0xF1FF, 0xFFF8, 0xFFFF};
  const std::set<uint32_t> first_group = {0xF000, 0xF100, 0xF180, 0xF1C0, 0xFE00};
  for (const m68k_opcode_source_entry& row : m68k_opcode_source()) {
    EXPECT_TRUE(seen.insert({row.mask, row.match}).second)
        << "two rows claim mask " << std::hex << row.mask << " match " << row.match;
    EXPECT_TRUE(grouped.count(row.mask) || first_group.count(row.mask)) << std::hex << row.mask;
    EXPECT_EQ(row.match & ~row.mask, 0u);
    EXPECT_NE(row.handler, nullptr);
  }
}

TEST_F(m68k_opcode_table, every_word_has_a_handler_and_unassigned_words_cost_nothing) {
  for (uint32_t word = 0; word < 0x10000; ++word) {
    ASSERT_NE(m68k_handler_table[word], nullptr) << word;
    if (m68k_handler_table[word] == m68k_illegal_handler && word != 0x4AFC) {
      for (int column = 0; column < m68k_cycle_column_count; ++column) {
        ASSERT_EQ(m68k_cycle_tables[column][word], 0) << std::hex << word;
      }
    }
  }
  EXPECT_EQ(m68k_handler_table[0x4AFC], m68k_illegal_handler);
  EXPECT_EQ(m68k_handler_table[0x4E7C], m68k_illegal_handler);
  EXPECT_EQ(m68k_cycle_tables[m68k_column_68000][0x4AFC], 4);
}

TEST_F(m68k_opcode_table, specific_rows_override_general_ones) {
  // Branches: 0x00 and 0xFF displacement bytes are the 16- and 32-bit forms.
  EXPECT_NE(m68k_handler_table[0x6000], m68k_handler_table[0x6001]);
  EXPECT_NE(m68k_handler_table[0x60FF], m68k_handler_table[0x6001]);
  EXPECT_EQ(m68k_handler_table[0x6001], m68k_handler_table[0x60FE]);
  // Byte forms on A7 step by 2 and have rows of their own.
  EXPECT_NE(m68k_handler_table[0x101F], m68k_handler_table[0x101E]);  // MOVE.B (A7)+,D0
  EXPECT_NE(m68k_handler_table[0x1F00], m68k_handler_table[0x1D00]);  // MOVE.B D0,-(A7)
  EXPECT_NE(m68k_handler_table[0x57DF], m68k_handler_table[0x57D8]);  // SEQ (A7)+
  // DBcc sits in the An slot of Scc; TRAPcc in its PC-relative slots.
  EXPECT_NE(m68k_handler_table[0x51C8], m68k_handler_table[0x51C0]);
  EXPECT_NE(m68k_handler_table[0x57FA], m68k_illegal_handler);
  // LINK and UNLK on A7, SWAP and BKPT among PEA's neighbours.
  EXPECT_NE(m68k_handler_table[0x4E57], m68k_handler_table[0x4E50]);
  EXPECT_NE(m68k_handler_table[0x4E5F], m68k_handler_table[0x4E58]);
  EXPECT_NE(m68k_handler_table[0x4840], m68k_handler_table[0x4850]);
  // Line 1010 covers its whole range; line 1111 what the coprocessor forms
  // (MMU, FPU, the 68040's cache forms and MOVE16) leave.
  EXPECT_EQ(m68k_handler_table[0xA000], m68k_handler_table[0xAFFF]);
  EXPECT_EQ(m68k_handler_table[0xF800], m68k_handler_table[0xFFFF]);
  EXPECT_EQ(m68k_handler_table[0xF700], m68k_handler_table[0xFFFF]);
  EXPECT_NE(m68k_handler_table[0xF000], m68k_handler_table[0xFFFF]);
  EXPECT_NE(m68k_handler_table[0xF200], m68k_handler_table[0xFFFF]);
  EXPECT_NE(m68k_handler_table[0xF300], m68k_handler_table[0xF200]);
  EXPECT_NE(m68k_handler_table[0xA000], m68k_handler_table[0xF800]);
}

// Cycle constants of a few forms in all five columns.
TEST_F(m68k_opcode_table, cycle_constants) {
  struct row {
    uint16_t opcode;
    m68k_cycles cycles;
  };
  const row rows[] = {
      {0x2300, {12, 14, 5, 5, 5}},     // MOVE.L D0,-(A1)
      {0x303C, {8, 8, 4, 4, 4}},       // MOVE.W #<data>,D0
      {0x23FC, {28, 28, 10, 10, 10}},  // MOVE.L #<data>,(xxx).L
      {0x4239, {20, 14, 8, 8, 8}},     // CLR.B (xxx).L
      {0x42B0, {26, 20, 11, 11, 11}},  // CLR.L (d8,A0,Xn)
      {0x41F0, {12, 12, 9, 9, 9}},     // LEA (d8,A0,Xn),A0
      {0x487A, {16, 16, 10, 10, 10}},  // PEA (d16,PC)
      {0x7000, {4, 4, 2, 2, 2}},       // MOVEQ
      {0x6700, {10, 10, 6, 6, 6}},     // BEQ.W
      {0x51C8, {12, 12, 6, 6, 6}},     // DBF
      {0x50C0, {6, 4, 4, 4, 4}},       // ST D0
      {0x4E73, {20, 24, 20, 20, 20}},  // RTE
      {0x48E7, {8, 8, 4, 4, 4}},       // MOVEM.L <list>,-(A7)
      {0x4CFA, {16, 16, 9, 9, 9}},     // MOVEM.L (d16,PC),<list>
      {0x01C8, {24, 24, 17, 17, 17}},  // MOVEP.L D0,(d16,A0)
      {0x46FC, {16, 16, 10, 10, 10}},  // MOVE #<data>,SR
      {0x40C0, {6, 4, 8, 8, 8}},       // MOVE SR,D0
      {0x0E90, {0, 22, 9, 9, 9}},      // MOVES.L (A0)
      {0x4180, {10, 8, 8, 8, 8}},      // CHK.W D0,D0
      {0x4E70, {0, 0, 0, 0, 0}},       // RESET
  };
  for (const row& r : rows) {
    for (int column = 0; column < m68k_cycle_column_count; ++column) {
      EXPECT_EQ(m68k_cycle_tables[column][r.opcode], r.cycles[column])
          << std::hex << r.opcode << " column " << column;
    }
  }
}

}  // namespace opcode_table_test
