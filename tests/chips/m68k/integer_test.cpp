// The integer families beyond what the 68000 vectors reach: the forms and
// times of the later types, the data-dependent cycles, the operand orders,
// the exceptions, and the corners where the core fixes its own result.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "chips/m68k/families.h"
#include "chips/m68k/m68k.h"
#include "chips/m68k/opcode_table.h"
#include "chips/m68k/program_fixture.h"
#include "chips/m68k/test_bus.h"

namespace integer_test {

// The fixture: start, step, d, a, bus and the program's addresses.
using namespace m68k_test;

constexpr uint32_t data = 0x5000;

enum : uint32_t { flag_c = 1, flag_v = 2, flag_z = 4, flag_n = 8, flag_x = 16 };

uint32_t ccr() {
  return m68k_read_register(nullptr, m68k_reg_sr) & 0x1F;
}
void set_ccr(uint32_t flags) {
  m68k_write_register(m68k_reg_sr, 0x2700 | flags);
}

// The processor took the exception of `vector` (4 illegal, 5 zero divide,
// 6 CHK, 11 line 1111) and stacked `stacked_pc`.
void expect_exception(uint32_t vector, uint32_t stacked_pc) {
  EXPECT_EQ(m68k_cpu.pc, handler);
  EXPECT_EQ(bus().peek32(a(7) + 2), stacked_pc);
  if (m68k_cpu.model_bit != 1) {
    EXPECT_EQ(bus().peek16(a(7) + 6) & 0x0FFF, vector * 4);
  }
}

TEST(m68k_integer_table, cycle_constants_in_every_column) {
  m68k_start_up();
  struct row {
    uint16_t opcode;
    m68k_cycles cycles;
  };
  const row rows[] = {
      {0xD03C, {10, 8, 4, 4, 4}},        // ADD.B #<data>,D0
      {0xD0BC, {16, 14, 6, 6, 6}},       // ADD.L #<data>,D0
      {0xD081, {6, 6, 2, 2, 2}},         // ADD.L D1,D0
      {0xD1D0, {14, 14, 6, 6, 6}},       // ADDA.L (A0),A0
      {0xD0FC, {14, 12, 4, 4, 4}},       // ADDA.W #<data>,A0
      {0xD1FC, {16, 14, 6, 6, 6}},       // ADDA.L #<data>,A0
      {0xD150, {12, 12, 8, 8, 8}},       // ADD.W D0,(A0)
      {0xD1A8, {24, 24, 9, 9, 9}},       // ADD.L D0,(d16,A0)
      {0x0680, {16, 14, 2, 2, 2}},       // ADDI.L #<data>,D0
      {0x0650, {16, 16, 8, 8, 8}},       // ADDI.W #<data>,(A0)
      {0x5048, {4, 4, 2, 2, 2}},         // ADDQ.W #8,A0
      {0x5148, {8, 4, 2, 2, 2}},         // SUBQ.W #8,A0
      {0x5088, {8, 8, 2, 2, 2}},         // ADDQ.L #8,A0
      {0x5090, {20, 20, 8, 8, 8}},       // ADDQ.L #8,(A0)
      {0xD180, {8, 6, 2, 2, 2}},         // ADDX.L D0,D0
      {0xD108, {18, 18, 12, 12, 12}},    // ADDX.B -(A0),-(A0)
      {0x9388, {30, 30, 12, 12, 12}},    // SUBX.L -(A0),-(A1)
      {0x4480, {6, 6, 2, 2, 2}},         // NEG.L D0
      {0x4090, {20, 20, 8, 8, 8}},       // NEGX.L (A0)
      {0xB0BC, {14, 14, 6, 6, 6}},       // CMP.L #<data>,D0
      {0xB0FC, {10, 10, 6, 6, 6}},       // CMPA.W #<data>,A0
      {0xB1C8, {6, 6, 4, 4, 4}},         // CMPA.L A0,A0
      {0x0C80, {14, 12, 2, 2, 2}},       // CMPI.L #<data>,D0
      {0x0C7A, {0, 0, 7, 7, 7}},         // CMPI.W #<data>,(d16,PC)
      {0xB308, {12, 12, 9, 9, 9}},       // CMPM.B (A0)+,(A1)+
      {0xB388, {20, 20, 9, 9, 9}},       // CMPM.L (A0)+,(A1)+
      {0xC07C, {10, 8, 4, 4, 4}},        // AND.W #<data>,D0
      {0x8081, {6, 6, 2, 2, 2}},         // OR.L D1,D0
      {0xB380, {8, 6, 2, 2, 2}},         // EOR.L D1,D0
      {0x0280, {14, 14, 2, 2, 2}},       // ANDI.L #<data>,D0
      {0x0080, {16, 14, 2, 2, 2}},       // ORI.L #<data>,D0
      {0x4A7C, {0, 0, 6, 6, 6}},         // TST.W #<data>
      {0x4A48, {0, 0, 2, 2, 2}},         // TST.W A0
      {0x4A90, {12, 12, 6, 6, 6}},       // TST.L (A0)
      {0x49C0, {0, 0, 4, 4, 4}},         // EXTB.L D0
      {0x4880, {4, 4, 4, 4, 4}},         // EXT.W D0
      {0x0300, {6, 6, 4, 4, 4}},         // BTST D1,D0
      {0x033C, {8, 8, 6, 6, 6}},         // BTST D1,#<data>
      {0x0390, {12, 14, 8, 8, 8}},       // BCLR D1,(A0)
      {0x0880, {14, 14, 4, 4, 4}},       // BCLR #<n>,D0
      {0x083A, {16, 16, 9, 9, 9}},       // BTST #<n>,(d16,PC)
      {0x4AD0, {18, 18, 16, 16, 16}},    // TAS (A0)
      {0x4AC0, {4, 4, 4, 4, 4}},         // TAS D0
      {0xE188, {8, 8, 4, 4, 4}},         // LSL.L #8,D0
      {0xE1A8, {8, 8, 6, 6, 6}},         // LSL.L D0,D0
      {0xE180, {8, 8, 8, 8, 8}},         // ASL.L #8,D0
      {0xE040, {6, 6, 6, 6, 6}},         // ASR.W #8,D0
      {0xE190, {8, 8, 12, 12, 12}},      // ROXL.L #8,D0
      {0xE118, {6, 6, 8, 8, 8}},         // ROL.B #8,D0
      {0xE1D0, {12, 12, 10, 10, 10}},    // ASL (A0)
      {0xE7F9, {20, 20, 11, 11, 11}},    // ROL (xxx).L
      {0xE4E8, {16, 16, 10, 10, 10}},    // ROXR (d16,A0)
      {0xC0F0, {48, 40, 34, 34, 34}},    // MULU.W (d8,A0,Xn),D0
      {0xC1C0, {38, 32, 27, 27, 27}},    // MULS.W D0,D0
      {0x81FC, {162, 126, 58, 58, 58}},  // DIVS.W #<data>,D0
      {0x80D0, {144, 112, 48, 48, 48}},  // DIVU.W (A0),D0
      {0x4C68, {0, 0, 89, 89, 89}},      // DIVU.L (d16,A0)
      {0x4C00, {0, 0, 43, 43, 43}},      // MULU.L D0
      {0xC100, {6, 6, 4, 4, 4}},         // ABCD D0,D0
      {0x8108, {18, 18, 16, 16, 16}},    // SBCD -(A0),-(A0)
      {0x4800, {6, 6, 6, 6, 6}},         // NBCD D0
      {0x4839, {20, 20, 10, 10, 10}},    // NBCD (xxx).L
      {0x8140, {0, 0, 6, 6, 6}},         // PACK D0,D0
      {0x8188, {0, 0, 13, 13, 13}},      // UNPK -(A0),-(A0)
      {0xEDC0, {0, 0, 18, 18, 18}},      // BFFFO D0
      {0xEDFB, {0, 0, 35, 35, 35}},      // BFFFO (d8,PC,Xn)
      {0xEFE8, {0, 0, 22, 22, 22}},      // BFINS (d16,A0)
      {0xE8D0, {0, 0, 17, 17, 17}},      // BFTST (A0)
      {0x0AD0, {0, 0, 16, 16, 16}},      // CAS.B (A0)
      {0x0EF0, {0, 0, 19, 19, 19}},      // CAS.L (d8,A0,Xn)
      {0x0CFC, {0, 0, 12, 12, 12}},      // CAS2.W
      {0x00FB, {0, 0, 23, 23, 23}},      // CHK2.B (d8,PC,Xn)
      {0x06C0, {0, 0, 19, 19, 19}},      // RTM D0
      {0x06F0, {0, 0, 67, 67, 67}},      // CALLM (d8,A0,Xn)
      {0xF620, {0, 0, 0, 0, 4}},         // MOVE16 (A0)+,(A0)+
  };
  for (const row& r : rows) {
    for (int column = 0; column < m68k_cycle_column_count; ++column) {
      EXPECT_EQ(m68k_cycle_tables[column][r.opcode], r.cycles[column])
          << std::hex << r.opcode << " column " << column;
    }
  }
}

// One row per form: a missing or doubled addressing class shows as a count.
TEST(m68k_integer_table, each_family_lists_every_form_once) {
  struct family {
    const char* name;
    void (*list)(m68k_opcode_rows&);
    size_t rows;
  };
  const family families[] = {
      {"arithmetic", m68k_add_arithmetic_forms, 346},
      {"comparison", m68k_add_comparison_forms, 99},
      {"logical", m68k_add_logical_forms, 286},
      {"bit operations", m68k_add_bit_operation_forms, 95},
      {"shifts", m68k_add_shift_forms, 104},
      {"multiply and divide", m68k_add_multiply_divide_forms, 66},
      {"decimal", m68k_add_decimal_forms, 30},
      {"bit fields", m68k_add_bit_field_forms, 56},
      // CAS 23, CAS2 2, CHK2/CMP2 21, RTM 1, CALLM 7, MOVE16 5
      {"compare and swap", m68k_add_compare_swap_forms, 59},
  };
  for (const family& f : families) {
    m68k_opcode_rows rows;
    f.list(rows);
    EXPECT_EQ(rows.entries().size(), f.rows) << f.name;
  }
}

TEST(m68k_integer_table, encodings_without_a_form_are_illegal) {
  m68k_start_up();
  for (uint16_t opcode : {
           0xD008,  // ADD.B A0,D0
           0x5008,  // ADDQ.B #8,A0
           0x4048,  // NEGX.W A0
           0x0C08,  // CMPI.B #<data>,A0
           0x0C3C,  // CMPI.B #<data>,#<data>
           0x087A,  // BCHG #<n>,(d16,PC)
           0x083C,  // BTST #<n>,#<data>
           0x4A08,  // TST.B A0
           0xD0FD,  // ADDA.W with mode 7 register 5
           0xEAFA,  // BFCHG (d16,PC)
           0xE8D8,  // BFTST (A0)+
           0xE0FA,  // ASR (d16,PC)
           0x0AFA,  // CAS.B (d16,PC)
           0x00D8,  // CHK2.B (A0)+
       }) {
    EXPECT_EQ(m68k_handler_table[opcode], m68k_illegal_handler) << std::hex << opcode;
    EXPECT_EQ(m68k_cycle_tables[m68k_column_68020][opcode], 0) << std::hex << opcode;
  }
}

TEST(m68k_arithmetic, operand_order_and_steps) {
  // ADDI.W #<data>,(d16,A0): the immediate first, the displacement second.
  start(M68000, {0x0668, 0x0102, 0x0010});
  a(0) = data;
  bus().poke16(data + 0x10, 0x1000);
  EXPECT_EQ(step(), 20);
  EXPECT_EQ(bus().peek16(data + 0x10), 0x1102u);

  // ADD.B #<data>,D0 ignores the immediate word's high byte.
  start(M68000, {0xD03C, 0xFF0F});
  d(0) = 0x12345601;
  step();
  EXPECT_EQ(d(0), 0x12345610u);

  // ADDA.L (A0)+,A0 adds the long at the old A0 to the incremented A0.
  start(M68000, {0xD1D8});
  a(0) = data;
  bus().poke32(data, 0x100);
  step();
  EXPECT_EQ(a(0), data + 4 + 0x100);

  // ADDX.L -(A0),-(A0): source at A0 - 4, destination at A0 - 8.
  start(M68000, {0xD188});
  a(0) = data + 8;
  bus().poke32(data + 4, 5);
  bus().poke32(data, 7);
  step();
  EXPECT_EQ(a(0), data);
  EXPECT_EQ(bus().peek32(data), 12u);

  // ADDX.B -(A7),-(A7) moves A7 down by 4.
  start(M68000, {0xDF0F});
  step();
  EXPECT_EQ(a(7), stack_top - 4);

  // ADDQ.W #8,A0 changes all 32 bits and no flag.
  start(M68000, {0x5048});
  a(0) = 0xFFFFFFFC;
  set_ccr(flag_x | flag_c);
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(a(0), 4u);
  EXPECT_EQ(ccr(), flag_x | flag_c);

  // SUBI.B #0,(A0) still writes the unchanged byte.
  start(M68000, {0x0410, 0x0000});
  a(0) = data;
  bus().poke8(data, 0x5A);
  bus().logging = true;
  step();
  EXPECT_EQ(bus().log.back(), (m68k_test::bus_access{true, 1, data, 0x5A}));
}

TEST(m68k_arithmetic, extended_operations_keep_z_across_a_chain) {
  struct row {
    uint16_t opcode;
    uint32_t d0, d1, flags_in;
    uint32_t d0_out, flags_out;
  };
  const row rows[] = {
      // NEGX.B D0 of 0 with X: 0xFF, Z cleared.
      {0x4000, 0x00, 0, flag_x | flag_z, 0xFF, flag_x | flag_n | flag_c},
      // NEGX.B D0 of 0 without X: 0, Z kept set or clear.
      {0x4000, 0x00, 0, flag_z, 0x00, flag_z},
      {0x4000, 0x00, 0, 0, 0x00, 0},
      // ADDX.L D1,D0: a zero sum never sets Z, a nonzero one clears it.
      {0xD181, 0, 0, 0, 0, 0},
      {0xD181, 0xFFFFFFFF, 0, flag_x | flag_z, 0, flag_x | flag_c | flag_z},
      {0xD181, 1, 0, flag_z, 1, 0},
      // SUBX.W D1,D0: 0 - 0 - X borrows.
      {0x9141, 0, 0, flag_x | flag_z, 0xFFFF, flag_x | flag_n | flag_c},
      // NEG.B of 0x80: 0x80 with V; NEG of 0: Z, no carry.
      {0x4400, 0x80, 0, 0, 0x80, flag_x | flag_n | flag_v | flag_c},
      {0x4400, 0x00, 0, flag_x | flag_c, 0x00, flag_z},
  };
  for (const row& r : rows) {
    start(M68000, {r.opcode});
    d(0) = r.d0;
    d(1) = r.d1;
    set_ccr(r.flags_in);
    step();
    EXPECT_EQ(d(0), r.d0_out) << std::hex << r.opcode << " " << r.d0;
    EXPECT_EQ(ccr(), r.flags_out) << std::hex << r.opcode << " " << r.d0;
  }
}

TEST(m68k_comparison, pc_relative_cmpi_exists_from_the_68020) {
  for (uint32_t type : {M68000, M68010, M68LC040, SCC68070}) {
    start(type, {0x0C7A, 0x1234, 0x0100});
    set_ccr(flag_x);
    step();
    expect_exception(4, program);
    EXPECT_EQ(ccr(), flag_x) << type;
  }
  // CMPI.W #<data>,(d16,PC) reads at the opcode + 4 + d16; the .L form at + 6.
  start(M68020, {0x0C7A, 0x1234, 0x0100});
  bus().poke16(program + 4 + 0x100, 0x1234);
  step();
  EXPECT_EQ(ccr(), flag_z);
  EXPECT_EQ(m68k_cpu.pc, program + 6);
  start(M68020, {0x0CBA, 0x0001, 0x0000, 0x0100});
  bus().poke32(program + 6 + 0x100, 0x10000);
  step();
  EXPECT_EQ(ccr(), flag_z);
}

TEST(m68k_comparison, cmpm_and_cmpa) {
  // CMPM.B (A0)+,(A0)+: destination at A0 + 1, source at A0.
  start(M68000, {0xB108});
  a(0) = data;
  bus().poke8(data, 0x01);
  bus().poke8(data + 1, 0x02);
  step();
  EXPECT_EQ(a(0), data + 2);
  EXPECT_EQ(ccr(), 0u) << "2 - 1";
  // CMPM.B (A7)+,(A7)+ steps A7 by 4 in all.
  start(M68000, {0xBF0F});
  a(7) = data;
  step();
  EXPECT_EQ(a(7), data + 4);
  // CMPA.W sign-extends its source; the comparison is 32 bits, X untouched.
  start(M68000, {0xB0C0});
  d(0) = 0x00008000;
  a(0) = 0xFFFF8000;
  set_ccr(flag_x);
  step();
  EXPECT_EQ(ccr(), flag_x | flag_z);
}

TEST(m68k_logical, gated_forms_by_model) {
  // TST.W A0, TST.L (d16,PC), TST.B #<data>, EXTB.L D0.
  const uint16_t opcodes[] = {0x4A48, 0x4ABA, 0x4A3C, 0x49C0};
  for (uint16_t opcode : opcodes) {
    for (uint32_t type : {M68000, M68LC040, SCC68070}) {
      start(type, {opcode, 0x0080});
      a(0) = 0x8000;
      d(0) = 0x80;
      step();
      expect_exception(4, program);
      EXPECT_EQ(d(0), 0x80u);
      EXPECT_EQ(ccr(), 0u);
    }
  }
  start(M68020, {0x4A48});
  a(0) = 0x12348000;
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(ccr(), flag_n);
  start(M68020, {0x4A3C, 0xFF00});
  EXPECT_EQ(step(), 6);
  EXPECT_EQ(ccr(), flag_z) << "only the low byte is tested";
  EXPECT_EQ(m68k_cpu.pc, program + 4);
  start(M68020, {0x49C0});
  d(0) = 0x1234FF80;
  step();
  EXPECT_EQ(d(0), 0xFFFFFF80u);
  EXPECT_EQ(ccr(), flag_n);
}

TEST(m68k_bits, bit_numbers_wrap_by_operand) {
  // BTST D0,D1 with D0 = 33 tests bit 1; BSET D0,(A0) with D0 = 9 sets bit 1.
  start(M68000, {0x0101});
  d(0) = 33;
  d(1) = 0x2;
  step();
  EXPECT_EQ(ccr(), 0u);
  start(M68000, {0x01D0});
  d(0) = 9;
  a(0) = data;
  step();
  EXPECT_EQ(bus().peek8(data), 0x02u);
  EXPECT_EQ(ccr(), flag_z);
  // BCHG #<n>,D1: the bit-number word's high byte is ignored.
  start(M68000, {0x0841, 0xFF01});
  d(1) = 0;
  EXPECT_EQ(step(), 12);
  EXPECT_EQ(d(1), 2u);
  // BTST #3,(d16,PC) reads at the opcode + 4 + d16.
  start(M68000, {0x083A, 0x0003, 0x0100});
  bus().poke8(program + 4 + 0x100, 0x08);
  set_ccr(flag_z);
  step();
  EXPECT_EQ(ccr(), 0u);
  // TAS (A0) on 0xC0 sets N and writes 0xC0 back.
  start(M68000, {0x4AD0});
  a(0) = data;
  bus().poke8(data, 0xC0);
  bus().logging = true;
  step();
  EXPECT_EQ(ccr(), flag_n);
  EXPECT_EQ(bus().log.back(), (m68k_test::bus_access{true, 1, data, 0xC0}));
}

// <op>.<size> with a count in the opcode field (1-8) or in D1.
uint16_t shift_opcode(uint32_t kind, bool left, int size_code, bool count_in_d1,
                      uint32_t count_field) {
  return static_cast<uint16_t>(0xE000 | ((count_in_d1 ? 1 : count_field & 7) << 9) |
                               (left ? 0x100 : 0) | (size_code << 6) | (count_in_d1 ? 0x20 : 0) |
                               (kind << 3));
}
enum : uint32_t { kind_as = 0, kind_ls = 1, kind_rox = 2, kind_ro = 3 };

TEST(m68k_shifts, results_and_flags_in_every_corner) {
  struct row {
    const char* name;
    uint32_t kind;
    bool left;
    int size_code;
    uint32_t count;  // in D1
    uint32_t d0, flags_in;
    uint32_t d0_out, flags_out;
  };
  const row rows[] = {
      {"ASR.B 1 of 0x80", kind_as, false, 0, 1, 0x80, 0, 0xC0, flag_n},
      {"ASR.L 40 negative", kind_as, false, 2, 40, 0x80000000, 0, 0xFFFFFFFF,
       flag_x | flag_n | flag_c},
      {"ASR.B 8 of 0x80", kind_as, false, 0, 8, 0x80, 0, 0xFF, flag_x | flag_n | flag_c},
      {"ASL.B 8 of 0xFF", kind_as, true, 0, 8, 0xFF, 0, 0x00, flag_x | flag_z | flag_v | flag_c},
      {"ASL.W 1 of 0xC000", kind_as, true, 1, 1, 0xC000, 0, 0x8000, flag_x | flag_n | flag_c},
      {"ASL.W 1 of 0x4000", kind_as, true, 1, 1, 0x4000, 0, 0x8000, flag_n | flag_v},
      {"ASL.L 32", kind_as, true, 2, 32, 0x00000003, 0, 0, flag_x | flag_z | flag_v | flag_c},
      {"ASL.L 33", kind_as, true, 2, 33, 0x00000003, flag_x, 0, flag_z | flag_v},
      {"LSR.B 8", kind_ls, false, 0, 8, 0x80, 0, 0, flag_x | flag_z | flag_c},
      {"LSR.B 9", kind_ls, false, 0, 9, 0x80, flag_x, 0, flag_z},
      {"LSL.W 16", kind_ls, true, 1, 16, 0x0001, 0, 0, flag_x | flag_z | flag_c},
      {"LSL.L 31", kind_ls, true, 2, 31, 0x00000001, 0, 0x80000000, flag_n},
      {"ROL.B 8", kind_ro, true, 0, 8, 0x81, flag_x, 0x81, flag_x | flag_n | flag_c},
      {"ROR.L 32", kind_ro, false, 2, 32, 0x80000000, 0, 0x80000000, flag_n | flag_c},
      {"ROR.W 4", kind_ro, false, 1, 4, 0x1234, 0, 0x4123, 0},
      {"ROXL.B 9", kind_rox, true, 0, 9, 0x42, flag_x, 0x42, flag_x | flag_c},
      {"ROXR.W 17", kind_rox, false, 1, 17, 0x1234, 0, 0x1234, 0},
      {"ROXL.L 1 with X", kind_rox, true, 2, 1, 0x80000000, flag_x, 1, flag_x | flag_c},
      {"ROXR.B 2 with X", kind_rox, false, 0, 2, 0x01, flag_x, 0xC0, flag_n},
      {"LSL.B 0", kind_ls, true, 0, 64, 0x80, flag_x | flag_c | flag_v, 0x80, flag_x | flag_n},
      {"ROXL.W 0", kind_rox, true, 1, 0, 0x0000, flag_x, 0x0000, flag_x | flag_z | flag_c},
  };
  for (const row& r : rows) {
    start(M68000, {shift_opcode(r.kind, r.left, r.size_code, true, 0)});
    d(0) = r.d0 | (r.size_code == 0 ? 0x12345600 : r.size_code == 1 ? 0x12340000 : 0);
    d(1) = r.count;
    set_ccr(r.flags_in);
    step();
    const uint32_t kept = r.size_code == 0 ? 0x12345600 : r.size_code == 1 ? 0x12340000 : 0;
    EXPECT_EQ(d(0), r.d0_out | kept) << r.name;
    EXPECT_EQ(ccr(), r.flags_out) << r.name;
  }
}

TEST(m68k_shifts, time_per_bit_by_model) {
  struct row {
    uint32_t type;
    uint32_t kind;
    int size_code;
    bool count_in_d1;
    uint32_t count;
    int32_t cycles;
  };
  const row rows[] = {
      {M68000, kind_as, 0, true, 63, 6 + 126},  {M68000, kind_ls, 2, true, 63, 8 + 126},
      {M68000, kind_rox, 1, true, 63, 6 + 126}, {M68000, kind_ro, 2, true, 0, 8},
      {M68010, kind_ls, 2, false, 4, 8 + 8},    {M68020, kind_ls, 2, false, 4, 4},
      {M68020, kind_ro, 2, false, 4, 8 + 4},    {M68040, kind_as, 2, true, 20, 8},
      {SCC68070, kind_ls, 2, false, 4, 8},      {SCC68070, kind_ro, 2, false, 4, 8 + 8},
      {M68030, kind_rox, 0, true, 9, 12 + 9},
  };
  for (const row& r : rows) {
    start(r.type, {shift_opcode(r.kind, true, r.size_code, r.count_in_d1, r.count)});
    d(1) = r.count;
    EXPECT_EQ(step(), r.cycles) << r.type << " kind " << r.kind << " count " << r.count;
  }
}

TEST(m68k_multiply, data_dependent_time) {
  struct row {
    uint32_t type;
    uint16_t opcode;  // MULU.W or MULS.W #<data>,D0
    uint16_t source;
    int32_t cycles;
  };
  const row rows[] = {
      {M68000, 0xC0FC, 0xFFFF, 38 + 4 + 32}, {M68000, 0xC1FC, 0xFFFF, 38 + 4 + 2},
      {M68000, 0xC0FC, 0x0000, 38 + 4},      {M68000, 0xC1FC, 0x5555, 38 + 4 + 30},
      {M68000, 0xC1FC, 0xAAAA, 38 + 4 + 30}, {M68000, 0xC1FC, 0x7FFF, 38 + 4 + 2},
      {M68000, 0xC1FC, 0x8000, 38 + 4 + 2},  {M68000, 0xC1FC, 0x0001, 38 + 4 + 2},
      {M68010, 0xC0FC, 0x0003, 30 + 4 + 4},  {M68020, 0xC0FC, 0xFFFF, 29},
      {M68020, 0xC1FC, 0x5555, 29},          {SCC68070, 0xC0FC, 0xFFFF, 34},
      {SCC68070, 0xC1FC, 0xFFFF, 36},
  };
  for (const row& r : rows) {
    start(r.type, {r.opcode, r.source});
    EXPECT_EQ(step(), r.cycles) << r.type << " " << std::hex << r.opcode << " " << r.source;
  }
  start(M68000, {0xC1FC, 0x8000});  // MULS.W #0x8000,D0
  d(0) = 0xFFFF8000;
  step();
  EXPECT_EQ(d(0), 0x40000000u);
}

TEST(m68k_divide, word_overflow_sets_v_and_clears_c) {
  struct row {
    uint16_t opcode;  // DIVU.W or DIVS.W D1,D0
    uint32_t dividend, divisor;
  };
  // Among them 0x80000000 / -1, an overflow like every other: no host trap.
  for (const row& r : {row{0x80C1, 0x00010000, 1}, row{0x81C1, 0x80000000, 0xFFFF},
                       row{0x81C1, 0x80000000, 2}, row{0x81C1, 0x7FFFFFFF, 1}}) {
    start(M68000, {r.opcode});
    d(0) = r.dividend;
    d(1) = r.divisor;
    set_ccr(flag_x | flag_c | flag_z);
    step();
    EXPECT_EQ(d(0), r.dividend) << std::hex << r.dividend << " / " << r.divisor;
    EXPECT_EQ(ccr(), flag_x | flag_v | flag_z) << std::hex << r.dividend << " / " << r.divisor;
  }
  // DIVS.W -7 / 2: quotient -3, remainder -1.
  start(M68000, {0x81C1});
  d(0) = static_cast<uint32_t>(-7);
  d(1) = 2;
  set_ccr(flag_c | flag_v);
  EXPECT_EQ(step(), 158);
  EXPECT_EQ(d(0), 0xFFFFFFFDu);
  EXPECT_EQ(ccr(), flag_n);
}

TEST(m68k_divide, zero_divisor_takes_the_exception) {
  // DIVU.W #0,D0: vector 5 after the whole instruction, D0 and flags kept.
  for (uint32_t type : {M68000, M68020}) {
    start(type, {0x80FC, 0x0000});
    d(0) = 1234;
    set_ccr(flag_n | flag_c);
    const int32_t cycles = step();
    expect_exception(5, program + 4);
    EXPECT_EQ(d(0), 1234u);
    EXPECT_EQ(bus().peek16(a(7)) & 0x1F, flag_n | flag_c);
    if (type == M68000) {
      EXPECT_EQ(cycles, 38);
    }
  }
  // DIVS.L #0,D0 on the 68020: the extension word and the long are consumed.
  start(M68020, {0x4C7C, 0x0800, 0x0000, 0x0000});
  step();
  expect_exception(5, program + 8);
}

// MULU.L/MULS.L D1 (0x4C01) and DIVU.L/DIVS.L D1 (0x4C41) with their
// extension word: low register 0, high or remainder register 2.
TEST(m68k_long_multiply_divide, results_flags_and_overflow) {
  constexpr uint16_t is_signed = 0x0800, wide = 0x0400;
  struct row {
    const char* name;
    uint16_t opcode, ext;
    uint32_t d0, d1, d2;
    uint32_t d0_out, d2_out, flags_out;
  };
  const row rows[] = {
      {"MULU.L 64-bit", 0x4C01, wide | 2, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x00000001, 0xFFFFFFFE,
       flag_n},
      {"MULS.L 64-bit negative", 0x4C01, is_signed | wide | 2, 0xFFFFFFFF, 2, 0, 0xFFFFFFFE,
       0xFFFFFFFF, flag_n},
      {"MULS.L 32-bit overflow", 0x4C01, is_signed | 2, 0x10000, 0x10000, 7, 0, 7, flag_z | flag_v},
      {"MULU.L 32-bit fits", 0x4C01, 2, 3, 5, 7, 15, 7, 0},
      {"MULU.L Dh = Dl keeps the low half", 0x4C01, wide | 0, 0x10000, 0x10001, 9, 0x10000, 9, 0},
      {"DIVU.L 32-bit", 0x4C41, 2, 100, 7, 0, 14, 2, 0},
      {"DIVS.L 32-bit", 0x4C41, is_signed | 2, static_cast<uint32_t>(-100), 7, 0,
       static_cast<uint32_t>(-14), static_cast<uint32_t>(-2), flag_n},
      {"DIVS.L 0x80000000 / -1", 0x4C41, is_signed | 2, 0x80000000, 0xFFFFFFFF, 5, 0x80000000, 5,
       flag_v},
      {"DIVU.L Dr = Dq holds the quotient", 0x4C41, 0, 100, 7, 5, 14, 5, 0},
      {"DIVU.L 64-bit", 0x4C41, wide | 2, 0, 0x10, 1, 0x10000000, 0, 0},
      {"DIVU.L 64-bit overflow", 0x4C41, wide | 2, 0, 1, 1, 0, 1, flag_v},
      {"DIVS.L 64-bit -2^63 / -1", 0x4C41, is_signed | wide | 2, 0, 0xFFFFFFFF, 0x80000000, 0,
       0x80000000, flag_v},
      {"DIVS.L 64-bit negative", 0x4C41, is_signed | wide | 2, 0xFFFFFFF9, 2, 0xFFFFFFFF,
       0xFFFFFFFD, 0xFFFFFFFF, flag_n},
  };
  for (const row& r : rows) {
    start(M68020, {r.opcode, r.ext});
    d(0) = r.d0;
    d(1) = r.d1;
    d(2) = r.d2;
    set_ccr(flag_c);
    step();
    EXPECT_EQ(d(0), r.d0_out) << r.name;
    EXPECT_EQ(d(2), r.d2_out) << r.name;
    EXPECT_EQ(ccr(), r.flags_out) << r.name;
  }
  // The ignored bits of the extension word change nothing.
  start(M68020, {0x4C01, 0x83F8 | wide | 2});
  d(0) = 0xFFFFFFFF;
  d(1) = 0xFFFFFFFF;
  step();
  EXPECT_EQ(d(0), 1u);
  EXPECT_EQ(d(2), 0xFFFFFFFEu);
  for (uint16_t opcode : {0x4C01, 0x4C41}) {
    start(M68010, {opcode, 0x0000});
    step();
    expect_exception(4, program);
  }
}

TEST(m68k_decimal, sums_differences_and_negations) {
  struct row {
    const char* name;
    uint16_t opcode;  // ABCD, SBCD D1,D0 or NBCD D0
    uint32_t d0, d1, flags_in;
    uint32_t d0_out, flags_out;
  };
  const row rows[] = {
      {"0x99 + 0x99 + X", 0xC101, 0x99, 0x99, flag_x, 0x99, flag_x | flag_c | flag_n | flag_v},
      {"0x45 + 0x55", 0xC101, 0x45, 0x55, flag_z, 0x00, flag_x | flag_c | flag_z},
      {"0xFF + 0xFF", 0xC101, 0xFF, 0xFF, 0, 0x64, flag_x | flag_c},
      {"0x40 + 0x40", 0xC101, 0x40, 0x40, 0, 0x80, flag_n | flag_v},
      {"0x00 - 0x01", 0x8101, 0x00, 0x01, 0, 0x99, flag_x | flag_c | flag_n},
      {"0x10 - 0x01", 0x8101, 0x10, 0x01, 0, 0x09, 0},
      {"NBCD 0x00", 0x4800, 0x00, 0, flag_z | flag_c, 0x00, flag_n | flag_z},
      {"NBCD 0xFF with X", 0x4800, 0xFF, 0, flag_x, 0xFF, flag_n},
      {"NBCD 0x01", 0x4800, 0x01, 0, 0, 0x99, flag_x | flag_c | flag_n},
      {"NBCD 0x10", 0x4800, 0x10, 0, 0, 0x90, flag_x | flag_c | flag_n},
  };
  for (const row& r : rows) {
    start(M68000, {r.opcode});
    d(0) = 0xABCDEF00 | r.d0;
    d(1) = r.d1;
    set_ccr(r.flags_in);
    step();
    EXPECT_EQ(d(0), 0xABCDEF00 | r.d0_out) << r.name;
    EXPECT_EQ(ccr(), r.flags_out) << r.name;
  }
  // NBCD (A0) of 0 stores nothing at all.
  start(M68000, {0x4810});
  a(0) = data;
  bus().logging = true;
  step();
  for (const m68k_test::bus_access& access : bus().log) EXPECT_FALSE(access.write);
  // ABCD -(A7),-(A7) steps A7 by 2 twice; ABCD -(A0),-(A1) each by 1.
  start(M68000, {0xCF0F});
  step();
  EXPECT_EQ(a(7), stack_top - 4);
  start(M68000, {0xC308});
  a(0) = data;
  a(1) = data + 0x10;
  step();
  EXPECT_EQ(a(0), data - 1);
  EXPECT_EQ(a(1), data + 0x0F);
}

TEST(m68k_decimal, pack_and_unpack) {
  start(M68020, {0x8340, 0x0000});  // PACK D0,D1,#0
  d(0) = 0x00000304;
  d(1) = 0xFFFFFFFF;
  step();
  EXPECT_EQ(d(1), 0xFFFFFF34u);
  start(M68020, {0x8380, 0x3030});  // UNPK D0,D1,#0x3030
  d(0) = 0x34;
  d(1) = 0xFFFFFFFF;
  step();
  EXPECT_EQ(d(1), 0xFFFF3334u);
  // PACK -(A0),-(A1),#0: the byte at the higher address is the high digit.
  start(M68020, {0x8348, 0x0000});
  a(0) = data;
  a(1) = data + 0x10;
  bus().poke8(data - 1, 0x03);
  bus().poke8(data - 2, 0x04);
  step();
  EXPECT_EQ(bus().peek8(data + 0x0F), 0x34u);
  EXPECT_EQ(a(0), data - 2);
  // UNPK -(A0),-(A1),#0: the high digit goes to the higher address.
  start(M68020, {0x8388, 0x0000});
  a(0) = data;
  a(1) = data + 0x10;
  bus().poke8(data - 1, 0x34);
  step();
  EXPECT_EQ(bus().peek8(data + 0x0F), 0x03u);
  EXPECT_EQ(bus().peek8(data + 0x0E), 0x04u);
  EXPECT_EQ(a(1), data + 0x0E);
  for (uint16_t opcode : {0x8340, 0x8188}) {
    start(M68000, {opcode, 0x0000});
    step();
    expect_exception(4, program);
  }
}

// Bit fields on D0 with the extension word `ext` (Dn = D1, offset register
// D2, width register D3).
TEST(m68k_bit_field, register_operands) {
  struct row {
    const char* name;
    uint16_t opcode, ext;
    uint32_t d0, d1, d2, d3;
    uint32_t d0_out, d1_out, flags_out;
  };
  const row rows[] = {
      {"BFEXTU wraps", 0xE9C0, 0x1708, 0x1000000F, 0, 0, 0, 0x1000000F, 0xF1, flag_n},
      {"BFEXTS negative", 0xEBC0, 0x1004, 0xA0000000, 0, 0, 0, 0xA0000000, 0xFFFFFFFA, flag_n},
      {"BFEXTU same field", 0xE9C0, 0x1004, 0xA0000000, 0, 0, 0, 0xA0000000, 0xA, flag_n},
      {"BFFFO", 0xEDC0, 0x1108, 0x00400000, 0, 0, 0, 0x00400000, 9, 0},
      {"BFFFO empty field", 0xEDC0, 0x1108, 0, 0, 0, 0, 0, 12, flag_z},
      {"BFFFO offset register 36", 0xEDC0, 0x1888, 0x00400000, 0, 36, 0, 0x00400000, 9, 0},
      {"width 0 is 32", 0xE9C0, 0x1000, 0x89ABCDEF, 0, 0, 0, 0x89ABCDEF, 0x89ABCDEF, flag_n},
      {"width register 33 is 1", 0xE9C0, 0x1023, 0x80000000, 0, 0, 33, 0x80000000, 1, flag_n},
      {"BFINS 8 of 0x1FF", 0xEFC0, 0x1008, 0x00000000, 0x1FF, 0, 0, 0xFF000000, 0x1FF, flag_n},
      {"BFSET wraps", 0xEEC0, 0x0788, 0x00000000, 0, 0, 0, 0xFC000003, 0, flag_z},
      {"BFCLR", 0xECC0, 0x0008, 0xFFFFFFFF, 0, 0, 0, 0x00FFFFFF, 0, flag_n},
      {"BFCHG", 0xEAC0, 0x0104, 0x0F000000, 0, 0, 0, 0x00000000, 0, flag_n},
      {"BFTST", 0xE8C0, 0x0101, 0x08000000, 0, 0, 0, 0x08000000, 0, flag_n},
  };
  for (const row& r : rows) {
    start(M68020, {r.opcode, r.ext});
    d(0) = r.d0;
    d(1) = r.d1;
    d(2) = r.d2;
    d(3) = r.d3;
    set_ccr(flag_x | flag_v | flag_c);
    step();
    EXPECT_EQ(d(0), r.d0_out) << r.name;
    EXPECT_EQ(d(1), r.d1_out) << r.name;
    EXPECT_EQ(ccr(), flag_x | r.flags_out) << r.name;
  }
  for (uint32_t type : {M68000, M68010, SCC68070, M68LC040}) {
    start(type, {0xE9C0, 0x1000});
    step();
    expect_exception(4, program);
  }
}

TEST(m68k_bit_field, memory_operands_touch_only_their_bytes) {
  using m68k_test::bus_access;
  // BFTST (A0){-1:2}: bit 0 of the byte at A0 - 1 and bit 7 of the byte at
  // A0 (A0 odd, so that the long read starts at an even address: the bench
  // board, like the sound board, forces bit 0 of word addresses to 0).
  start(M68020, {0xE8D0, 0x0882});
  a(0) = data + 1;
  d(2) = static_cast<uint32_t>(-1);
  bus().poke8(data, 0x01);
  step();
  EXPECT_EQ(ccr(), flag_n);
  // BFSET (A0){7:28} reads a long and the fifth byte, writes them back.
  start(M68020, {0xEED0, 0x01DC});
  a(0) = data;
  bus().poke8(data + 4, 0x1F);
  bus().logging = true;
  step();
  std::vector<bus_access> data_accesses;
  for (const bus_access& access : bus().log) {
    if (access.address >= data) data_accesses.push_back(access);
  }
  const std::vector<bus_access> expected = {{false, 4, data, 0},
                                            {false, 1, data + 4, 0x1F},
                                            {true, 4, data, 0x01FFFFFF},
                                            {true, 1, data + 4, 0xFF}};
  EXPECT_EQ(data_accesses, expected);
  EXPECT_EQ(ccr(), flag_z);
  // BFSET (A0){2:3}: one byte read, one byte written.
  start(M68020, {0xEED0, 0x0083});
  a(0) = data;
  bus().logging = true;
  step();
  data_accesses.clear();
  for (const bus_access& access : bus().log) {
    if (access.address >= data) data_accesses.push_back(access);
  }
  EXPECT_EQ(data_accesses, (std::vector<bus_access>{{false, 1, data, 0}, {true, 1, data, 0x38}}));
  // BFFFO on memory counts from the whole offset: 36 + 5.
  start(M68020, {0xEDD0, 0x1888});
  a(0) = data;
  d(2) = 36;
  bus().poke8(data + 4, 0x04);
  step();
  EXPECT_EQ(d(1), 36u + 1);
  // BFINS D1,(A0){4:8} keeps the bits around the field.
  start(M68020, {0xEFD0, 0x1108});
  a(0) = data;
  d(1) = 0xAB;
  bus().poke16(data, 0xFFFF);
  step();
  EXPECT_EQ(bus().peek16(data), 0xFABFu);
}

TEST(m68k_compare_swap, cas_and_cas2) {
  // CAS.L D1,D2,(A0): equal writes D2; different loads D1.
  start(M68020, {0x0ED0, 0x0081});
  a(0) = data;
  d(1) = 5;
  d(2) = 9;
  bus().poke32(data, 5);
  EXPECT_EQ(step(), 16 + 3);
  EXPECT_EQ(bus().peek32(data), 9u);
  EXPECT_EQ(ccr(), flag_z);
  start(M68020, {0x0CD0, 0x0081});  // CAS.W keeps Dc's upper word
  a(0) = data;
  d(1) = 0x12340005;
  bus().poke16(data, 7);
  EXPECT_EQ(step(), 16);
  EXPECT_EQ(d(1), 0x12340007u);
  EXPECT_EQ(bus().peek16(data), 7u);
  start(M68020, {0x0ADF, 0x0000});  // CAS.B (A7)+ steps by 2
  step();
  EXPECT_EQ(a(7), stack_top + 2);

  // CAS2.L D0:D1,D2:D3,(A0):(A1)
  start(M68020, {0x0EFC, 0x8080, 0x90C1});
  a(0) = data;
  a(1) = data + 8;
  bus().poke32(data, 1);
  bus().poke32(data + 8, 2);
  d(0) = 1;
  d(1) = 2;
  d(2) = 10;
  d(3) = 20;
  EXPECT_EQ(step(), 12 + 3);
  EXPECT_EQ(bus().peek32(data), 10u);
  EXPECT_EQ(bus().peek32(data + 8), 20u);
  // The first comparison fails: both compare registers are loaded, the flags
  // are the first comparison's.
  start(M68020, {0x0EFC, 0x8080, 0x90C1});
  a(0) = data;
  a(1) = data + 8;
  bus().poke32(data, 1);
  bus().poke32(data + 8, 2);
  d(0) = 3;
  d(1) = 2;
  step();
  EXPECT_EQ(d(0), 1u);
  EXPECT_EQ(d(1), 2u);
  EXPECT_EQ(ccr(), flag_n | flag_c) << "1 - 3";
  start(M68000, {0x0ED0, 0x0081});
  step();
  expect_exception(4, program);
}

TEST(m68k_compare_swap, bounds_are_signed) {
  struct row {
    const char* name;
    uint16_t opcode, ext;  // CHK2/CMP2 (A1),Rn
    uint32_t bounds;       // lower and upper, packed by size
    uint32_t value;        // in D0 or A0
    uint32_t flags_out;
    bool trap;
  };
  const row rows[] = {
      {"CHK2.B D0 = -1 in (-2, 5)", 0x00D1, 0x0800, 0xFE05, 0xFF, 0, false},
      {"CHK2.B A0 = 255 out of (-2, 5)", 0x00D1, 0x8800, 0xFE05, 0xFF, flag_c, true},
      {"CMP2.B unsigned-looking bounds", 0x00D1, 0x0000, 0x10F0, 0x20, flag_c, false},
      {"CMP2.B on a bound", 0x00D1, 0x0000, 0x1020, 0x20, flag_z, false},
      {"CHK2.W upper bound", 0x02D1, 0x0800, 0x00010005, 5, flag_z, false},
      {"CHK2.W one above", 0x02D1, 0x0800, 0x00010005, 6, flag_c, true},
      {"CMP2.W one above", 0x02D1, 0x0000, 0x00010005, 6, flag_c, false},
  };
  for (const row& r : rows) {
    start(M68020, {r.opcode, r.ext});
    a(1) = data;
    if (r.opcode == 0x00D1) {
      bus().poke16(data, r.bounds);
    } else {
      bus().poke32(data, r.bounds);
    }
    d(0) = r.value;
    a(0) = r.value;
    set_ccr(flag_n | flag_v);
    step();
    if (r.trap) {
      expect_exception(6, program + 4);
      EXPECT_EQ(bus().peek16(a(7)) & 0x1F, flag_n | flag_v | r.flags_out) << r.name;
    } else {
      EXPECT_EQ(m68k_cpu.pc, program + 4) << r.name;
      EXPECT_EQ(ccr(), flag_n | flag_v | r.flags_out) << r.name;
    }
  }
  // CHK2.L with the whole register.
  start(M68020, {0x04D1, 0x0800});
  a(1) = data;
  bus().poke32(data, 0x80000000);
  bus().poke32(data + 4, 0x7FFFFFFF);
  d(0) = 0xFFFFFFFF;
  step();
  EXPECT_EQ(ccr(), 0u);
}

TEST(m68k_compare_swap, modules_and_move16_by_model) {
  start(M68020, {0x06E8, 0x0010, 0x0000, 0x4E71});  // CALLM #0,(d16,A0)
  a(0) = data;
  EXPECT_EQ(step(), 65);
  EXPECT_EQ(m68k_cpu.pc, program + 6);
  start(M68020, {0x06C0});  // RTM D0
  EXPECT_EQ(step(), 19);
  EXPECT_EQ(m68k_cpu.pc, program + 2);
  for (uint16_t opcode : {0x06E8, 0x06C0}) {
    start(M68030, {opcode, 0x0010, 0x0000});
    step();
    expect_exception(4, program);
  }
  start(M68040, {0xF620, 0x9000});  // MOVE16 (A0)+,(A1)+
  a(0) = 0x1004;
  a(1) = data;
  for (uint32_t i = 0; i < 20; ++i) bus().poke8(0x1004 + i, i + 1);
  EXPECT_EQ(step(), 4);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bus().peek8(data + i), i + 1);
  EXPECT_EQ(bus().peek8(data + 16), 0u);
  EXPECT_EQ(a(0), 0x1014u);
  EXPECT_EQ(a(1), data + 16);
  for (uint32_t type : {M68000, M68030}) {
    start(type, {0xF620, 0x9000});
    step();
    expect_exception(11, program);
  }
}

}  // namespace integer_test
