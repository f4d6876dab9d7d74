// The integer, logical, shift, bit, move, compare, branch, call, stack and I/O
// instructions, by their edge cases.
#include <gtest/gtest.h>

#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// Flags are written "CY OV S Z"; '-' in an expectation means "as before".
struct register_row {
  const char* mnemonic;
  uint32_t src;  // R1
  uint32_t dst;  // R2
  const char* flags_in;
  uint32_t result;  // R2 afterwards, upper bits included
  const char* flags_out;
};

// Shared by the tests below: the row tables go through run_register_row(), which runs one
// instruction and checks R2, the flags and PC, while tests with memory, stack or control flow
// build their own programs.
class v60_instruction_test : public cpu_fixture {
 protected:
  void set(const char* f) { set_flags(f[0] == '1', f[1] == '1', f[2] == '1', f[3] == '1'); }
  // Resolves '-' against the input flags: "1111" in and "-000" out give "1000", as in the div.h
  // row with divisor 0.
  std::string expected_flags(const char* in, const char* out) {
    std::string e(out);
    for (int i = 0; i < 4; ++i) {
      if (e[i] == '-') e[i] = in[i];
    }
    return e;
  }
  // Runs "mnemonic R1, R2" (or "mnemonic R2" for one-operand instructions).
  void run_register_row(const register_row& r, bool one_operand = false) {
    assembler program(program_origin);
    if (one_operand) {
      // The single operand is R2, so the result check below serves both forms. R1 still gets the
      // row's src, but the instruction doesn't name it.
      program.op(r.mnemonic, {reg(2)});
    } else {
      program.op(r.mnemonic, {reg(1), reg(2)});
    }
    load(program);
    cpu.m_reg[1] = r.src;
    cpu.m_reg[2] = r.dst;
    set(r.flags_in);
    cpu.step();
    // Compares all 32 bits, so a byte or halfword instruction that disturbs the rest of R2 fails:
    // add.b on 0xaaaaaa7f must give 0xaaaaaa80.
    EXPECT_EQ(cpu.m_reg[2], r.result) << r.mnemonic << " " << std::hex << r.src << " " << r.dst;
    EXPECT_EQ(flags(), expected_flags(r.flags_in, r.flags_out))
        << r.mnemonic << " " << std::hex << r.src << " " << r.dst;
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here()) << r.mnemonic;
  }
};

// Subtraction and division take R2 as the left operand. A borrow sets CY: subc.b of 0 from 0 with
// CY in gives 0xff and CY. Multiplications and divisions keep CY, as do the logical instructions,
// which also clear OV. A zero divisor leaves R2 as it was and clears OV, with S and Z taken from
// the kept value.
TEST_F(v60_instruction_test, ArithmeticAndLogical) {
  // OV has cases worth tracing. In mul.b, 1 * 0xff is -1, which fits a byte, yet OV is expected
  // because the product has bits set above the byte. In div.w, 0x80000000 / -1 would be 2^31, so
  // the quotient wraps to 0x80000000 with OV, while rem.w on the same operands gives 0 and clears
  // OV.
  const register_row rows[] = {
      {"add.b", 0x01, 0xaaaaaa7f, "0000", 0xaaaaaa80, "0110"},
      {"add.w", 0x80000000, 0x80000000, "0000", 0, "1101"},
      {"add.h", 0x0001, 0x1234ffff, "0000", 0x12340000, "1001"},
      {"sub.b", 0x01, 0x00, "0000", 0xff, "1010"},
      {"sub.w", 0x00000001, 0x80000000, "0000", 0x7fffffff, "0100"},
      {"addc.w", 0, 0xffffffff, "1000", 0, "1001"},
      {"addc.b", 0x7f, 0x00, "1000", 0x80, "0110"},
      {"subc.b", 0x00, 0x00, "1001", 0xff, "1010"},
      {"subc.w", 0x7fffffff, 0x80000000, "1000", 0, "0101"},
      {"cmp.b", 0x02, 0x01, "0000", 0x01, "1010"},
      {"cmp.w", 5, 5, "1110", 5, "0001"},
      {"mul.b", 0x01, 0xff, "1000", 0xff, "1110"},
      {"mul.h", 0x0002, 0x0003, "0000", 6, "0000"},
      {"mul.w", 0xffffffff, 0xffffffff, "0000", 1, "0000"},
      {"mul.w", 0x10000, 0x10000, "0000", 0, "0101"},
      {"mulu.b", 16, 16, "0000", 0, "0101"},
      {"mulu.h", 0xffff, 0xffff, "1000", 0x0001, "1100"},
      {"div.w", 0xffffffff, 0x80000000, "1000", 0x80000000, "1110"},
      {"div.h", 0, 5, "1111", 5, "-000"},
      {"div.b", 0xfe, 0x07, "0000", 0xfd, "0010"},  // 7 / -2 = -3, truncated
      {"divu.b", 0, 0, "0000", 0, "0001"},
      {"divu.w", 2, 0xfffffffe, "1000", 0x7fffffff, "1000"},
      {"rem.b", 2, 0xf9, "0000", 0xff, "0010"},
      {"remu.b", 2, 0xf9, "0000", 1, "0000"},
      {"rem.w", 0xffffffff, 0x80000000, "1100", 0, "1001"},
      {"rem.h", 0, 0x8000, "0100", 0x8000, "0010"},
      {"remu.w", 0, 7, "0000", 7, "0000"},
      {"neg.b", 0x80, 0, "0000", 0x80, "1110"},
      {"neg.w", 0, 0x1234, "1000", 0, "0001"},
      {"neg.h", 1, 0, "0000", 0xffff, "1010"},
      {"and.b", 0x0f, 0xaaaaaaf3, "1100", 0xaaaaaa03, "1000"},
      {"or.h", 0x8000, 0x0001, "0100", 0x8001, "0010"},
      {"xor.w", 0xffffffff, 0xffffffff, "1100", 0, "1001"},
      {"not.b", 0x0f, 0x12345678, "1100", 0x123456f0, "1010"},
      {"not.w", 0xffffffff, 0, "0100", 0, "0001"},
  };
  for (const register_row& r : rows) run_register_row(r);
}

// These rows use the one-operand form, so the src column is unused. The flags of tasi are those of
// subtracting 0xff from the old byte, before 0xff is stored: 0x7f - 0xff is 0x80 with CY, OV and
// S, and an old 0xff gives Z. test.b looks at the low byte only, so 0x180 counts as 0x80 and sets
// S.
TEST_F(v60_instruction_test, IncrementDecrementTest) {
  const register_row rows[] = {
      {"inc.b", 0, 0x123456ff, "0000", 0x12345600, "1001"},
      {"inc.b", 0, 0x7f, "0000", 0x80, "0110"},
      {"inc.w", 0, 5, "1111", 6, "0000"},
      {"dec.b", 0, 0, "0000", 0xff, "1010"},
      {"dec.h", 0, 1, "0000", 0, "0001"},
      {"dec.w", 0, 0x80000000, "0000", 0x7fffffff, "0100"},
      {"test.w", 0, 0, "1100", 0, "0001"},
      {"test.b", 0, 0x180, "1100", 0x180, "0010"},
      {"tasi", 0, 0x7f, "0000", 0xff, "1110"},
      {"tasi", 0, 0xff, "0000", 0xff, "0001"},
      {"tasi", 0, 0x00, "0000", 0xff, "1000"},
  };
  for (const register_row& r : rows) run_register_row(r, true);
}

// The count is the signed low byte of R1: 1 shifts left, 0xff is -1 and shifts right. CY is the
// last bit moved out, so shl.b of 0x01 by 8 sets it and a shift by 9 would not. A count of 0
// clears CY, even for rotc.b, where CY is part of the ring.
TEST_F(v60_instruction_test, ShiftsAndRotates) {
  // For left shifts, OV in sha compares the bits shifted out with the old sign, not the old sign
  // with the new one. 0x40 by 1 becomes 0x80 but only a 0 left the byte, so OV stays clear; by 2 a
  // 1 leaves as well, and OV is set.
  const register_row rows[] = {
      {"shl.b", 1, 0x81, "0000", 0x02, "1000"},
      {"shl.b", 0xff, 0x81, "0000", 0x40, "1000"},
      {"shl.w", 0, 0x80000000, "1100", 0x80000000, "0010"},
      {"shl.b", 8, 0x01, "0000", 0x00, "1001"},
      {"shl.b", 9, 0xff, "0000", 0x00, "0001"},
      {"shl.w", 32, 1, "0000", 0, "1001"},
      {"shl.w", 40, 0xffffffff, "0000", 0, "0001"},
      {"shl.w", 0xe0, 0x80000000, "0000", 0, "1001"},  // -32
      {"shl.h", 0x80, 0xffff, "0000", 0, "0001"},      // -128
      {"sha.b", 1, 0x40, "0000", 0x80, "0010"},
      {"sha.b", 2, 0x40, "0000", 0x00, "1101"},
      {"sha.b", 1, 0xc0, "0000", 0x80, "1010"},
      {"sha.b", 0xf8, 0x80, "0000", 0xff, "1010"},
      {"sha.h", 16, 0x1234, "0000", 0, "0101"},
      {"sha.h", 0xf1, 0x8000, "0000", 0xffff, "0010"},          // -15
      {"sha.w", 0xe0, 0x80000000, "0000", 0xffffffff, "1010"},  // -32
      {"sha.w", 40, 0xffffffff, "0000", 0, "0101"},             // the zeros shifted out differ
      {"sha.w", 0x80, 0x80000000, "1100", 0x80000000, "0010"},  // -128 keeps the value
      {"rot.b", 1, 0x81, "0000", 0x03, "1000"},
      {"rot.b", 0xff, 0x81, "0000", 0xc0, "1010"},
      {"rot.w", 32, 0x80000001, "0000", 0x80000001, "1010"},
      {"rot.b", 0x80, 0x81, "0000", 0x81, "1010"},  // -128: kept, CY = top bit
      {"rot.h", 0, 0x8000, "1000", 0x8000, "0010"},
      {"rotc.b", 1, 0x80, "0000", 0x00, "1001"},
      {"rotc.b", 0, 0x80, "1000", 0x80, "0010"},
      {"rotc.b", 0xff, 0x01, "0000", 0x00, "1001"},
      {"rotc.b", 9, 0x5a, "1000", 0x5a, "1000"},   // a full turn of the nine-bit ring
      {"rotc.w", 0x80, 0x1, "1000", 0x1, "1000"},  // -128: kept, CY kept
  };
  for (const register_row& r : rows) run_register_row(r);
}

// mov, movs, movz, the reversals and setf leave the flags alone. movt changes OV only, and sets it
// when sign-extending the shortened value would not restore the source: 0x80 as a byte is -128,
// not 128, but 0xffffff80 fits. The bit instructions put the old bit in CY and its complement in
// Z, whatever they then store: clr1 on a set bit gives CY = 1 and Z = 0.
TEST_F(v60_instruction_test, MovesAndBits) {
  const register_row rows[] = {
      {"mov.b", 0x1234, 0xffffffff, "1111", 0xffffff34, "----"},
      {"mov.h", 0x12345678, 0, "0000", 0x5678, "----"},
      {"movs.bh", 0x80, 0x12345678, "0000", 0x1234ff80, "----"},
      {"movs.bw", 0x7f, 0xffffffff, "0000", 0x7f, "----"},
      {"movs.hw", 0x8000, 0, "0000", 0xffff8000, "----"},
      {"movz.bh", 0x80, 0x12345678, "0000", 0x12340080, "----"},
      {"movz.hw", 0xffff8000, 0, "0000", 0x8000, "----"},
      {"movt.wb", 0xffffff80, 0, "1011", 0x80, "1011"},
      {"movt.wb", 0x00000080, 0, "0000", 0x80, "0100"},
      {"movt.wb", 0x00000100, 0, "0000", 0x00, "0100"},
      {"movt.hb", 0xff7f, 0, "0000", 0x7f, "0100"},
      {"movt.wh", 0xffff8000, 0, "0100", 0x8000, "0000"},
      {"rvbit", 0x01, 0, "0000", 0x80, "----"},
      {"rvbit", 0xb1, 0, "0000", 0x8d, "----"},
      {"rvbyt", 0x12345678, 0, "0000", 0x78563412, "----"},
      {"setf", 10, 0x55, "0000", 1, "----"},
      {"setf", 11, 0x55, "0000", 0, "----"},
      {"setf", 12, 0, "0010", 1, "----"},  // LT: S != OV
      {"test1", 3, 0x08, "0101", 0x08, "1100"},
      {"test1", 35, 0x00, "1100", 0x00, "0101"},  // bit number AND 31
      {"set1", 31, 0, "0000", 0x80000000, "0001"},
      {"clr1", 0, 0xff, "0001", 0xfe, "1000"},
      {"not1", 4, 0x10, "0000", 0x00, "1000"},
      {"chkar", 1, 2, "1110", 2, "0101"},
      {"chkae", 1, 2, "0000", 2, "0001"},
  };
  for (const register_row& r : rows) run_register_row(r);
}

// A read-modify-write must decode its destination once and reuse the address. A second read would
// matter wherever reading has a side effect, as on a device register.
TEST_F(v60_instruction_test, MemoryDestinationIsReadOnceThenWrittenOnce) {
  assembler program(program_origin);
  program.op("add.w", {quick(3), ind(3)});
  load(program);
  cpu.m_reg[3] = 0x3000;
  bus.poke(0x3000, 10, 4);
  // Cleared after the setup, so that the log holds only what the step does.
  bus.log.clear();
  cpu.step();
  std::vector<access> data;
  for (const access& a : bus.log) {
    // Keeps the data accesses and drops the instruction fetches, so the comparison below checks
    // their number, order, value and size.
    if (a.address == 0x3000) data.push_back(a);
  }
  EXPECT_EQ(data, (std::vector<access>{{access_kind::read, 0x3000, 10, 4},
                                       {access_kind::write, 0x3000, 13, 4}}));
}

// The 64-bit operand is a register pair, R4 low and R5 high. Multiplication reads R4 alone, so the
// old 0x55 in R5 must vanish, and writes the product over both. Division takes the whole pair and
// leaves the quotient in R4 and the remainder in R5, which has the sign of the dividend: -1 / 2 is
// 0 remainder -1.
TEST_F(v60_instruction_test, ExtendedMultiplyAndDivide) {
  struct row {
    const char* mnemonic;
    uint32_t src, low, high;
    uint32_t low_out, high_out;
    // After a multiplication S is the sign of the 64-bit product: mulux leaves 0xfffffffe in the
    // low word but expects S clear, as the high word is 1. After a division Z follows the low
    // word, so a kept pair of 0 and 9 still sets Z.
    const char* flags_out;  // CY and OV are kept ("11" in)
  } rows[] = {
      {"mulx", 0xffffffff, 2, 0x55, 0xfffffffe, 0xffffffff, "1110"},
      {"mulux", 0xffffffff, 2, 0x55, 0xfffffffe, 0x00000001, "1100"},
      {"mulx", 0, 5, 5, 0, 0, "1101"},
      {"divx", 2, 0xffffffff, 0xffffffff, 0, 0xffffffff, "1101"},  // -1 / 2
      {"divx", 0xfffffffd, 7, 0, 0xfffffffe, 1, "1110"},           // 7 / -3
      {"divux", 0x10, 0x00000010, 0x1, 0x10000001, 0, "1100"},
      {"divx", 0, 7, 9, 7, 9, "1100"},  // divisor 0: kept
      {"divux", 0, 0, 9, 0, 9, "1101"},
      {"divx", 0xffffffff, 0, 0x80000000, 0, 0, "1101"},  // 2^63 / -1 wraps
  };
  for (const row& r : rows) {
    assembler program(program_origin);
    program.op(r.mnemonic, {reg(1), reg(4)});
    load(program);
    cpu.m_reg[1] = r.src;
    cpu.m_reg[4] = r.low;
    cpu.m_reg[5] = r.high;
    // CY and OV go in as 1, so an instruction that clears either of them fails.
    set_flags(1, 1, 0, 0);
    cpu.step();
    EXPECT_EQ(cpu.m_reg[4], r.low_out) << r.mnemonic << " " << std::hex << r.src;
    EXPECT_EQ(cpu.m_reg[5], r.high_out) << r.mnemonic << " " << std::hex << r.src;
    EXPECT_EQ(flags(), r.flags_out) << r.mnemonic << " " << std::hex << r.src;
  }
  // Memory doubleword: low word first.
  assembler program(program_origin);
  // 0x30000 * 0x10000 is 0x300000000, which is 0 in the low word and 3 in the high one, so swapped
  // halves would show.
  program.op("mulux", {imm(0x10000), ind(6)});
  load(program);
  cpu.m_reg[6] = 0x3000;
  bus.poke(0x3000, 0x30000, 4);
  cpu.step();
  EXPECT_EQ(bus.peek(0x3000, 4), 0u);
  EXPECT_EQ(bus.peek(0x3004, 4), 3u);
}

TEST_F(v60_instruction_test, DoublewordMoveAddressMoveAndExchange) {
  assembler program(program_origin);
  program.op("mov.d", {reg(1), ind(3)})
      .op("mov.d", {ind(3), reg(6)})
      .op("movea.w", {disp(0x10, 3), reg(8)})
      .op("movea.b", {reg(9), reg(10)})
      .op("xch.w", {reg(11), ind(3)})
      .op("xch.b", {reg(12), reg(13)});
  load(program);
  cpu.m_reg[1] = 0x11111111;
  cpu.m_reg[2] = 0x22222222;
  cpu.m_reg[3] = 0x3000;
  cpu.m_reg[11] = 0xabcd;
  cpu.m_reg[12] = 0x1234;
  cpu.m_reg[13] = 0x5678;
  steps(6);
  EXPECT_EQ(bus.peek(0x3000, 4), 0xabcdu);  // exchanged with R11 afterwards
  EXPECT_EQ(bus.peek(0x3004, 4), 0x22222222u);
  EXPECT_EQ(cpu.m_reg[6], 0x11111111u);
  EXPECT_EQ(cpu.m_reg[7], 0x22222222u);
  EXPECT_EQ(cpu.m_reg[8], 0x3010u);
  EXPECT_EQ(cpu.m_reg[10], 9u);  // a register operand's address is its number
  EXPECT_EQ(cpu.m_reg[11], 0x11111111u);
  // xch.b swaps the low bytes only: 0x1234 and 0x5678 become 0x1278 and 0x5634.
  EXPECT_EQ(cpu.m_reg[12], 0x1278u);
  EXPECT_EQ(cpu.m_reg[13], 0x5634u);
}

TEST_F(v60_instruction_test, MemoryOperandsThroughGeneralForms) {
  // The general two-operand form with both operands in memory, and the compact
  // form with the register first.
  assembler program(program_origin);
  // Applies to both instructions of the next statement, so the sub.w between two registers is also
  // encoded in the general form. It must be set back before the mov.w that tests the compact one.
  program.compact_register_form = false;
  program.op("mov.h", {direct(0x3000), disp(4, 3)}).op("sub.w", {reg(1), reg(2)});
  program.compact_register_form = true;
  program.op("mov.w", {reg(1), autoinc(3)});
  load(program);
  bus.poke(0x3000, 0xbeef, 2);
  cpu.m_reg[3] = 0x3100;
  cpu.m_reg[1] = 5;
  cpu.m_reg[2] = 7;
  // mov.h stores at 0x3100 + 4 before mov.w uses R3 and then steps it to 0x3104, so both stores
  // start from the same base.
  steps(3);
  EXPECT_EQ(bus.peek(0x3104, 2), 0xbeefu);
  EXPECT_EQ(cpu.m_reg[2], 2u);
  EXPECT_EQ(bus.peek(0x3100, 4), 5u);
  EXPECT_EQ(cpu.m_reg[3], 0x3104u);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
}

// An independent statement of the sixteen conditions.
bool reference_condition(int code, bool cy, bool ov, bool s, bool z) {
  // Signed "less than" can't use S alone, since overflow inverts it: 0x80000000 - 1 gives
  // 0x7fffffff with S clear and OV set, and the left side is still the smaller.
  bool lt = s ^ ov;
  // Indexed by condition code. Each odd code is the negation of the even one before it, 10 being
  // always true and 11 always false.
  const bool table[16] = {ov, !ov, cy,   !cy,   z,  !z,  cy || z, !cy && !z,
                          s,  !s,  true, false, lt, !lt, lt || z, !lt && !z};
  return table[code];
}

TEST_F(v60_instruction_test, ConditionalBranchesOverAllFlagCombinations) {
  for (int code = 0; code < 16; ++code) {
    // Code 11 is not run as a branch; MovesAndBits checks it through setf.
    if (code == 11) continue;
    for (int f = 0; f < 16; ++f) {
      // The bits of f follow the order in which flags are written, CY as 8 down to Z as 1.
      bool cy = f & 8, ov = f & 4, s = f & 2, z = f & 1;
      for (bool long_form : {false, true}) {
        // Encoded by hand: the condition is the low half of the opcode byte, 0x60 with an 8-bit
        // displacement and 0x70 with a 16-bit one.
        bus.poke(program_origin, (long_form ? 0x70 : 0x60) + code, 1);
        // The displacements are negative, -16 and -128, so a missing sign extension would send a
        // taken branch forwards.
        bus.poke(program_origin + 1, long_form ? 0xff80 : 0xf0, long_form ? 2 : 1);
        // Needed on every pass, since the step before has moved PC.
        cpu.m_reg[v60_reg::pc] = program_origin;
        set_flags(cy, ov, s, z);
        cpu.step();
        // A displacement counts from the first byte of the branch, not from the next instruction.
        // If not taken, PC moves past the 2 or 3 bytes.
        uint32_t expected = reference_condition(code, cy, ov, s, z)
                                ? program_origin - (long_form ? 0x80 : 0x10)
                                : program_origin + (long_form ? 3 : 2);
        EXPECT_EQ(cpu.m_reg[v60_reg::pc], expected) << code << " " << f << " " << long_form;
      }
    }
  }
  // Displacement 0 branches to the branch itself.
  assembler self(program_origin);
  self.branch("br", program_origin);
  load(self);
  steps(3);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin);
}

// dbr decrements first and then branches unless the result is 0, so a count of 1 falls through and
// 0 wraps to 0xffffffff and branches. The conditional forms decrement even if their condition
// fails: dbe with Z clear still leaves 4 from 5. tb branches on a zero register and changes
// nothing.
TEST_F(v60_instruction_test, CountedBranches) {
  struct row {
    const char* mnemonic;
    uint32_t count;
    const char* flags_in;
    bool taken;
    uint32_t count_after;
  } rows[] = {
      {"dbr", 1, "0000", false, 0},  {"dbr", 0, "0000", true, 0xffffffff},
      {"dbr", 5, "0000", true, 4},   {"dbe", 5, "0000", false, 4},
      {"dbe", 5, "0001", true, 4},   {"dbne", 2, "0000", true, 1},
      {"dbgt", 9, "0010", false, 8}, {"tb", 0, "0000", true, 0},
      {"tb", 3, "1111", false, 3},
  };
  for (const row& r : rows) {
    assembler program(program_origin);
    program.loop(r.mnemonic, 7, program_origin - 0x100);
    load(program);
    cpu.m_reg[7] = r.count;
    set_flags(r.flags_in[0] == '1', r.flags_in[1] == '1', r.flags_in[2] == '1',
              r.flags_in[3] == '1');
    cpu.step();
    // The branch is 4 bytes long, which is where PC lands if it isn't taken.
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], r.taken ? program_origin - 0x100 : program_origin + 4)
        << r.mnemonic << " " << r.count;
    EXPECT_EQ(cpu.m_reg[7], r.count_after) << r.mnemonic;
  }
}

// Traced from stack_top: push puts the argument at -4, call saves AP at -8 and the return address
// at -12, and prepare saves FP at -16, points FP there and reserves 8 bytes, down to -24. dispose
// and ret undo this in reverse order.
TEST_F(v60_instruction_test, CallAndReturn) {
  // main: call f with AP = the arguments; f: prepare 8, dispose, ret #4.
  constexpr uint32_t function = 0x1800;
  assembler program(program_origin);
  // The second operand becomes the new AP. It is evaluated before call pushes anything, so 0[SP]
  // still means the argument.
  program.op("push", {imm(0x99)}).op("call", {direct(function), disp(0, v60_reg::sp)});
  const uint32_t after_call = program.here();
  load(program);
  assembler f(function);
  f.op("prepare", {quick(8)}).op("dispose").op("ret", {quick(4)});
  bus.load(function, f.bytes());
  // Recognisable values, so that their place on the stack and their return to AP and FP can be
  // checked.
  cpu.m_reg[v60_reg::ap] = 0xa9;
  cpu.m_reg[v60_reg::fp] = 0xf9;
  steps(2);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], function);
  EXPECT_EQ(cpu.m_reg[v60_reg::ap], stack_top - 4);  // the argument's address
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top - 12);
  EXPECT_EQ(bus.peek(stack_top - 8, 4), 0xa9u);
  EXPECT_EQ(bus.peek(stack_top - 12, 4), after_call);
  cpu.step();  // prepare
  EXPECT_EQ(cpu.m_reg[v60_reg::fp], stack_top - 16);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top - 24);
  cpu.step();  // dispose
  EXPECT_EQ(cpu.m_reg[v60_reg::fp], 0xf9u);
  // dispose drops the 8 reserved bytes through FP and pops the old FP, which leaves SP at the
  // return address for ret.
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top - 12);
  cpu.step();  // ret #4: PC, AP, then the argument bytes
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], after_call);
  EXPECT_EQ(cpu.m_reg[v60_reg::ap], 0xa9u);
  // Popping PC and AP brings SP to -4; the operand of ret then removes the 4 argument bytes, so
  // the caller has nothing to clean up.
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top);
}

// bsr and jsr push only a return address, and rsr pops only that, so SP must be back at stack_top
// after both calls.
TEST_F(v60_instruction_test, SubroutinesAndJumps) {
  assembler program(program_origin);
  program.branch("bsr", 0x1400);  // 3 bytes
  program.op("jsr", {disp(0x20, 1)});
  program.op("jmp", {pc_rel(0x1500)});
  load(program);
  assembler sub(0x1400);
  sub.op("rsr");
  bus.load(0x1400, sub.bytes());
  // The same one-instruction subroutine serves as the target of jsr, 0x2000 + 0x20.
  bus.load(0x2020, sub.bytes());
  cpu.m_reg[1] = 0x2000;
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x1400u);
  EXPECT_EQ(bus.peek(stack_top - 4, 4), program_origin + 3);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin + 3);
  cpu.step();  // jsr 20[R1]: pushes the address after it (1 + 2 bytes)
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x2020u);
  EXPECT_EQ(bus.peek(stack_top - 4, 4), program_origin + 6);
  cpu.step();
  cpu.step();  // jmp 1500[PC]
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x1500u);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top);
}

// In the mask, bit 31 stands for PSW and bit 0 for R0. pushm stores PSW first, at the higher
// address, and popm takes R0 first. The push and pop between them must balance, or popm would
// start at the wrong word.
TEST_F(v60_instruction_test, PushAndPopRegisterLists) {
  assembler program(program_origin);
  program.op("pushm", {imm(0x80000001)})
      .op("push", {reg(5)})
      .op("pop", {reg(6)})
      .op("popm", {imm(0x80000001)});
  load(program);
  cpu.m_reg[0] = 0x1234;
  cpu.m_reg[5] = 0x55;
  cpu.m_reg[v60_reg::psw] = 0x10000000;
  set_flags(1, 0, 0, 1);
  steps(1);
  EXPECT_EQ(bus.peek(stack_top - 4, 4), 0x10000009u);  // the PSW above R0
  EXPECT_EQ(bus.peek(stack_top - 8, 4), 0x1234u);
  steps(2);
  EXPECT_EQ(cpu.m_reg[6], 0x55u);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top - 8);
  // Cleared so that the value seen afterwards can only have come from the stack.
  cpu.m_reg[0] = 0;
  bus.poke(stack_top - 4, 0xffff0006, 4);  // only the low half is taken
  set_flags(0, 0, 0, 0);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[0], 0x1234u);
  // The low half 0x0006 replaces the flags with OV and S, while 0xffff in the high half is ignored
  // and PSW keeps its 0x1000 there.
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x10000006u);
  EXPECT_EQ(flags(), "0110");
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top);
}

TEST_F(v60_instruction_test, PopDecodesItsDestinationAfterTheStackMoves) {
  // pop [-SP]: the word is read, SP += 4, then the destination steps SP back.
  assembler program(program_origin);
  program.op("pop", {autodec(v60_reg::sp)});
  load(program);
  // SP starts one word below the top, goes up to stack_top with the pop and back down with the
  // autodecrement, so the word is written to the address it came from.
  cpu.m_reg[v60_reg::sp] = stack_top - 4;
  bus.poke(stack_top - 4, 0x77, 4);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top - 4);
  EXPECT_EQ(bus.peek(stack_top - 4, 4), 0x77u);
}

TEST_F(v60_instruction_test, InputRepeatsWhileTheBusStalls) {
  assembler program(program_origin);
  program.op("in.w", {direct(0x40), reg(3)}).op("out.h", {reg(3), direct(0x50)});
  load(program);
  // Each entry is a value and whether that read stalls: two stalled reads, then 0xcafe.
  bus.script_io(0x40, {{0, true}, {0, true}, {0xcafe, false}});
  cpu.m_reg[3] = 0x99;
  cpu.step();
  // A stalled input must leave no trace: PC stays on the instruction so that it runs again, R3
  // keeps its value, and the stall flag is already cleared for the next attempt.
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin);
  EXPECT_EQ(cpu.m_reg[3], 0x99u);
  EXPECT_EQ(cpu.m_input_stall, 0u);
  cpu.run(24);  // the second attempt stalls, the third is served; then out
  EXPECT_EQ(cpu.m_reg[3], 0xcafeu);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin + 14);
  // The output runs only after the input has completed, so it must send the new 0xcafe and not the
  // old 0x99.
  EXPECT_EQ(bus.log.back(), (access{access_kind::io_write, 0x50, 0xcafe, 2}));
}

// The stall flag is shared by all reads, but only an input instruction acts on it. mov.w ignores
// it and leaves it set, so the next input takes it for its own and repeats although its own read
// was served.
TEST_F(v60_instruction_test, StallOfAnotherReadIsConsumedByTheNextInput) {
  assembler program(program_origin);
  program.op("mov.w", {direct(0x5000), reg(1)}).op("in.b", {direct(0x10), reg(2)});
  load(program);
  bus.script_read(0x5000, {{0x1234, true}});
  bus.script_io(0x10, {{0x21, false}, {0x22, false}});
  cpu.step();
  EXPECT_EQ(cpu.m_reg[1], 0x1234u);  // the move takes the value
  EXPECT_EQ(cpu.m_input_stall, 1u);
  cpu.step();  // the input sees the old flag, clears it and runs again
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin + 7);
  cpu.step();
  // The repeat reads the port again: 0x21 went to the discarded attempt, and R2 gets the second
  // value, 0x22.
  EXPECT_EQ(cpu.m_reg[2], 0x22u);
}

// A register operand gives no memory address to jump to. The step must halt with exactly this
// message instead of taking the contents of R3 as a target.
TEST_F(v60_instruction_test, JumpToARegisterHalts) {
  assembler program(program_origin);
  program.op("jmp", {reg(3)});
  load(program);
  expect_halt_on_step("v60: assertion \"m_amflag == 0\" failed (PC=001000)");
}

}  // namespace
}  // namespace v60_test
