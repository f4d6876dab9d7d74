// Short-real floating point and the integer/real conversions, by their edge
// cases: signed zeros, infinities, NaNs, rounding modes and out-of-range values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// Returns the encoding of a float, so that expectations compare exact register words. As floats,
// -0.0 equals +0.0 and a NaN never equals itself; as words, 0x80000000 and 0 differ and a NaN can
// be checked bit for bit.
uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

constexpr uint32_t plus_infinity = 0x7f800000, minus_infinity = 0xff800000;
// The second NaN has its sign and its lowest fraction bit set, so a row can show that movf.s and
// absf.s leave both alone.
constexpr uint32_t quiet_nan = 0x7fc00000, negative_nan = 0xffc00001;

// "mnemonic R1, R2" with R1 = src and R2 = dst; flags "CY OV S Z", '-' = kept.
struct real_row {
  const char* mnemonic;
  uint32_t src, dst;
  uint32_t result;  // R2 afterwards
  const char* flags_out;
  // Last and defaulted, so rows that don't depend on the rounding mode can leave it out and run
  // with TKCW 0.
  uint32_t tkcw = 0;
};

class v60_float_test : public cpu_fixture {
 protected:
  // Runs one row as a single instruction in registers and checks R2, the flags and PC. The
  // registers and TKCW are written after load(), so whatever it leaves in them cannot reach the
  // instruction.
  void run(const real_row& r, const char* flags_in) {
    assembler program(program_origin);
    program.op(r.mnemonic, {reg(1), reg(2)});
    load(program);
    cpu.m_reg[1] = r.src;
    cpu.m_reg[2] = r.dst;
    cpu.m_reg[v60_reg::tkcw] = r.tkcw;
    set_flags(flags_in[0] == '1', flags_in[1] == '1', flags_in[2] == '1', flags_in[3] == '1');
    cpu.step();
    std::string expected(r.flags_out);
    for (int i = 0; i < 4; ++i) {
      // A kept flag must equal its input: "-010" expects "1010" after "1111" but "0010" after
      // "0000".
      if (expected[i] == '-') expected[i] = flags_in[i];
    }
    EXPECT_EQ(cpu.m_reg[2], r.result) << r.mnemonic << std::hex << " " << r.src << " " << r.dst;
    EXPECT_EQ(flags(), expected) << r.mnemonic << std::hex << " " << r.src << " " << r.dst;
    // PC at here() means the instruction took exactly the bytes the assembler laid down.
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here()) << r.mnemonic;
  }
};

// The flags of a negative zero depend on the instruction: mulf.s expects S alone, negf.s and
// absf.s expect S and Z. The sclf.s count is the signed low half of R1, so 0xffff halves 3.0 to
// 1.5. Adding 1.5 units in the last place to 1.0 is a tie again, and goes up to the even 1.0 +
// 2^-22.
TEST_F(v60_float_test, ArithmeticAndFlags) {
  const real_row rows[] = {
      {"addf.s", bits(-1.0f), bits(1.0f), 0x00000000, "0001"},  // +0.0: Z
      {"mulf.s", bits(-1.0f), bits(0.0f), 0x80000000, "0010"},  // -0.0: S, not Z
      {"subf.s", bits(1.0f), bits(3.0f), bits(2.0f), "0000"},   // dst - src
      {"divf.s", bits(4.0f), bits(1.0f), bits(0.25f), "0000"},  // dst / src
      {"divf.s", bits(0.0f), bits(1.0f), plus_infinity, "0000"},
      {"divf.s", bits(0.0f), bits(-1.0f), minus_infinity, "0010"},
      {"addf.s", bits(1.0f), bits(3.4e38f), bits(3.4e38f + 1.0f), "0000"},
      {"mulf.s", bits(3e38f), bits(3e38f), plus_infinity, "0000"},  // overflow: no flag
      {"addf.s", bits(0x1p-24f), bits(1.0f), bits(1.0f), "0000"},   // tie to even
      {"addf.s", bits(0x1.8p-23f), bits(1.0f), bits(1.0f + 0x1p-22f), "0000"},
      {"movf.s", negative_nan, 0, negative_nan, "----"},
      {"negf.s", bits(0.0f), 0, 0x80000000, "0011"},
      {"negf.s", bits(2.0f), 0, bits(-2.0f), "1010"},
      {"negf.s", bits(-2.0f), 0, bits(2.0f), "0000"},
      {"negf.s", quiet_nan, 0, 0xffc00000, "0010"},   // NaNs too
      {"absf.s", 0x80000000, 0, 0x80000000, "0011"},  // -0.0 keeps its sign
      {"absf.s", bits(-2.0f), 0, bits(2.0f), "0000"},
      {"absf.s", negative_nan, 0, negative_nan, "0010"},
      {"absf.s", minus_infinity, 0, plus_infinity, "0000"},
      {"sclf.s", 0xffff, bits(3.0f), bits(1.5f), "0000"},  // by -1
      {"sclf.s", 2, bits(3.0f), bits(12.0f), "0000"},
      {"sclf.s", 31, bits(1.0f), bits(2147483648.0f), "0000"},  // counts past 30 stay exact
      {"sclf.s", 40, bits(3.0f), bits(3.0f * 0x1p40f), "0000"},
      {"sclf.s", 0xffe0, bits(1.0f), bits(0x1p-32f), "0000"},  // by -32
      {"sclf.s", 0x8000, bits(1.0f), 0, "0001"},               // by -32768: +0.0
      {"sclf.s", 0x7fff, bits(-1.0f), minus_infinity, "0010"},
  };
  // Starting with all flags set exposes one that an instruction should clear but leaves alone.
  for (const real_row& r : rows) run(r, "1111");
}

// S and Z come from R2 - R1, and R2 must survive. With 2.0 in R1 and 1.0 in R2 the difference is
// -1.0, so S is set. Infinity minus itself is a NaN, which gives neither S nor Z, so equal
// infinities don't compare as equal.
TEST_F(v60_float_test, CompareIsTheSubtraction) {
  const real_row rows[] = {
      {"cmpf.s", bits(1.0f), bits(2.0f), bits(2.0f), "0000"},
      {"cmpf.s", bits(2.0f), bits(1.0f), bits(1.0f), "0010"},
      {"cmpf.s", bits(1.5f), bits(1.5f), bits(1.5f), "0001"},
      {"cmpf.s", 0x80000000, 0, 0, "0001"},                             // the zeros are equal
      {"cmpf.s", plus_infinity, plus_infinity, plus_infinity, "0000"},  // a NaN
      {"cmpf.s", quiet_nan, bits(1.0f), bits(1.0f), "0000"},
      {"cmpf.s", bits(1.0f), minus_infinity, minus_infinity, "0010"},
  };
  for (const real_row& r : rows) run(r, "1111");
}

// For cvt.sw, mode 0 takes halves away from zero (2.5 to 3, -2.5 to -3), 1 rounds down and 2 up.
// OV is set when bit 31 of the low half disagrees with the sign of the value: -2147483904 leaves
// 0x7fffff00, so OV, while 2^62 leaves 0 and no OV, though it doesn't fit the word either.
TEST_F(v60_float_test, ConversionsRoundByTkcwAndFlagOverflow) {
  const real_row rows[] = {
      {"cvt.ws", 16777217, 0, bits(16777216.0f), "0000"},  // ties to even
      {"cvt.ws", 16777219, 0, bits(16777220.0f), "0000"},
      {"cvt.ws", 0xffffffff, 0, bits(-1.0f), "1010"},
      {"cvt.ws", 0, 0x55, 0, "0001"},
      {"cvt.ws", 0x80000000, 0, bits(-2147483648.0f), "1010"},
      // 2.5 and -2.5 in the four modes (3 to 7 towards zero).
      {"cvt.sw", bits(2.5f), 0, 3, "-000", 0},
      {"cvt.sw", bits(2.5f), 0, 2, "-000", 1},
      {"cvt.sw", bits(2.5f), 0, 3, "-000", 2},
      {"cvt.sw", bits(2.5f), 0, 2, "-000", 3},
      {"cvt.sw", bits(2.5f), 0, 2, "-000", 7},
      {"cvt.sw", bits(-2.5f), 0, 0xfffffffd, "-010", 0},
      {"cvt.sw", bits(-2.5f), 0, 0xfffffffd, "-010", 1},
      {"cvt.sw", bits(-2.5f), 0, 0xfffffffe, "-010", 2},
      {"cvt.sw", bits(-2.5f), 0, 0xfffffffe, "-010", 3},
      {"cvt.sw", bits(0.5f), 0, 1, "-000", 0x1000},  // only bits 2-0 choose
      {"cvt.sw", bits(-0.25f), 0, 0, "-001", 0},
      {"cvt.sw", bits(16777216.0f), 0, 16777216, "-000", 2},
      // Out of the word: the low half of the 64-bit value, with OV from the sign.
      {"cvt.sw", bits(2147483648.0f), 0, 0x80000000, "-110", 3},
      {"cvt.sw", bits(-2147483648.0f), 0, 0x80000000, "-010", 3},
      {"cvt.sw", bits(-2147483904.0f), 0, 0x7fffff00, "-100", 3},
      // No 64-bit value: 0 with OV.
      {"cvt.sw", quiet_nan, 0, 0, "-101", 0},
      {"cvt.sw", plus_infinity, 0, 0, "-101", 0},
      {"cvt.sw", minus_infinity, 0, 0, "-101", 1},
      {"cvt.sw", bits(0x1p63f), 0, 0, "-101", 3},
      {"cvt.sw", bits(-0x1p63f), 0, 0, "-101", 3},  // -2^63: a 64-bit value, still OV
      {"cvt.sw", bits(0x1p62f), 0, 0, "-001", 3},
  };
  // Both passes are needed: only opposite inputs show that cvt.sw carries CY through instead of
  // forcing it to one value.
  for (const real_row& r : rows) run(r, "1111");
  for (const real_row& r : rows) run(r, "0000");
}

// One value runs through four instructions: 1.25 + 0.5 = 1.75 at 0x3000, copied to 0x3004,
// converted into 0x3100, and last scaled in place by 2^3 to 14.0. The order matters, as the later
// steps read what the earlier ones stored.
TEST_F(v60_float_test, MemoryOperandsAndImmediates) {
  assembler program(program_origin);
  program.op("addf.s", {imm(bits(0.5f)), ind(3)})
      .op("movf.s", {ind(3), disp(4, 3)})
      .op("cvt.sw", {disp(4, 3), autoinc(4)})
      .op("sclf.s", {imm(3), ind(3)});
  load(program);
  cpu.m_reg[3] = 0x3000;
  cpu.m_reg[4] = 0x3100;
  bus.poke(0x3000, bits(1.25f), 4);
  steps(4);
  EXPECT_EQ(bus.peek(0x3004, 4), bits(1.75f));
  EXPECT_EQ(bus.peek(0x3100, 4), 2u);  // 1.75 to nearest
  // The autoincrement steps R4 once, by the four bytes of the word written.
  EXPECT_EQ(cpu.m_reg[4], 0x3104u);
  EXPECT_EQ(bus.peek(0x3000, 4), bits(14.0f));
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
}

}  // namespace
}  // namespace v60_test
