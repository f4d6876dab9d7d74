// The floating-point unit on its own: the worked cases of its operations,
// what qemu cannot decide (packed decimal, the constant ROM, sine and
// cosine), the FPSR exception bytes, the register lists, the conditional
// forms, the context frames, and the exceptions that replace every case the
// unit does not perform.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "chips/m68k/m68k.h"
#include "chips/m68k/program_fixture.h"
#include "chips/m68k/test_bus.h"

namespace fpu_test {

using m68k_test::a;
using m68k_test::bus;
using m68k_test::d;
using m68k_test::handler;
using m68k_test::program;
using m68k_test::stack_top;
using m68k_test::step;

// A processor with the FPU in its reset state.
void start(uint32_t type, std::initializer_list<uint16_t> words) {
  m68k_test::start(type, words);
  m68k_cpu_state& c = m68k_cpu;
  for (sf_extended& r : c.fp) r = {0, 0};
  c.fpcr = c.fpsr = c.fpiar = 0;
  c.softfloat = sf_state{};
  c.fpu_null_state = 0;
}

sf_extended x(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  sf_state s;
  return sf_double_to_extended(s, bits);
}

constexpr sf_extended plus_infinity = {0x7FFF, 0};
constexpr sf_extended minus_infinity = {0xFFFF, 0};
constexpr sf_extended default_nan = {0x7FFF, ~uint64_t{0}};

bool same(sf_extended p, sf_extended q) {
  return p.sign_exponent == q.sign_exponent && p.significand == q.significand;
}

std::string text(sf_extended v) {
  char out[40];
  std::snprintf(out, sizeof out, "%04X:%016llX", v.sign_exponent,
                static_cast<unsigned long long>(v.significand));
  return out;
}

constexpr uint32_t n_bit = 1u << 27, z_bit = 1u << 26, i_bit = 1u << 25, nan_bit = 1u << 24;

// FPn op FPm, register to register: FP0 := FP0 op FP1.
TEST(m68k_fpu, operations_table) {
  struct row {
    const char* name;
    uint16_t opmode;
    sf_extended fp0, fp1;
    uint32_t fpcr;
    sf_extended want;
    uint32_t fpsr;  // codes, quotient, exception and accrued bytes
  };
  const row rows[] = {
      {"FADD", 0x22, x(2.25), x(1.5), 0, x(3.75), 0},
      {"FADD inexact", 0x22, x(1.0), {0x3FFF - 70, uint64_t{1} << 63}, 0, x(1.0), 0x0208},
      {"FDIV by zero", 0x20, x(1.0), x(0.0), 0, plus_infinity, i_bit | 0x0410},
      {"FSUB of infinities", 0x28, plus_infinity, plus_infinity, 0, default_nan, nan_bit | 0x2080},
      {"FSQRT of -1", 0x04, x(0.0), x(-1.0), 0, default_nan, nan_bit | 0x2080},
      {"FMUL overflow",
       0x23,
       {0x7FFE, uint64_t{1} << 63},
       x(4.0),
       0,
       plus_infinity,
       i_bit | 0x1248},
      // FINT by the rounding mode, with no int32 limit
      {"FINT 2.5 to nearest", 0x01, x(0.0), x(2.5), 0x00, x(2.0), 0x0208},
      {"FINT 2.5 up", 0x01, x(0.0), x(2.5), 0x30, x(3.0), 0x0208},
      {"FINT 3e10", 0x01, x(0.0), x(3.0e10), 0, x(3.0e10), 0},
      {"FINTRZ -2.5", 0x03, x(0.0), x(-2.5), 0x00, x(-2.0), n_bit | 0x0208},
      {"FINTRZ -1e20", 0x03, x(0.0), x(-1e20), 0x00, x(-1e20), n_bit},
      // FGETEXP by the processor's manual
      {"FGETEXP -8", 0x1E, x(0.0), x(-8.0), 0, x(3.0), 0},
      {"FGETEXP 0", 0x1E, x(1.0), x(-0.0), 0, x(-0.0), n_bit | z_bit},
      {"FGETEXP infinity", 0x1E, x(1.0), plus_infinity, 0, default_nan, nan_bit | 0x2080},
      {"FGETEXP denormal", 0x1E, x(1.0), {0, 1}, 0, x(-16383.0 - 62), n_bit},
      {"FGETEXP unnormal", 0x1E, x(1.0), {0x4000, uint64_t{1} << 62}, 0, x(0.0), z_bit},
      // An operand that is the result comes back in the canonical encoding.
      {"FGETEXP zero with an exponent", 0x1E, x(1.0), {0x9234, 0}, 0, x(-0.0), n_bit | z_bit},
      {"FMOD unnormal by infinity", 0x21, {0x3FFF, uint64_t{1} << 62}, plus_infinity, 0, x(0.5), 0},
      {"FREM unnormal by twice it", 0x25, {0x3FFF, uint64_t{1} << 62}, x(1.0), 0, x(0.5), 0},
      {"FINT unnormal past a fraction",
       0x01,
       x(0.0),
       {0x4040, uint64_t{1} << 62},
       0,
       x(18446744073709551616.0),
       0},
      // FMOD truncates the quotient, FREM rounds it to nearest even; both
      // leave its sign and low seven bits in the quotient byte
      {"FMOD 7 by 2", 0x21, x(7.0), x(2.0), 0, x(1.0), 0x030000},
      {"FREM 7 by 2", 0x25, x(7.0), x(2.0), 0, x(-1.0), n_bit | 0x040000},
      {"FREM 5 by 2", 0x25, x(5.0), x(2.0), 0, x(1.0), 0x020000},
      {"FMOD -7 by 2", 0x21, x(-7.0), x(2.0), 0, x(-1.0), n_bit | 0x830000},
      {"FMOD 1000 by 3", 0x21, x(1000.0), x(3.0), 0, x(1.0), 0x4D0000},
      {"FMOD 1 by 8", 0x21, x(1.0), x(8.0), 0, x(1.0), 0},
      {"FREM 5 by 8", 0x25, x(5.0), x(8.0), 0, x(-3.0), n_bit | 0x010000},
      {"FMOD by zero", 0x21, x(1.0), x(0.0), 0, default_nan, nan_bit | 0x2080},
      // single and double rounding: once, in the FPCR mode
      {"FSMOVE up", 0x40, x(0.0), x(1.0 + 0x1p-30), 0x30, x(1.0 + 0x1p-23), 0x0208},
      {"FSMOVE to nearest", 0x40, x(0.0), x(1.0 + 0x1p-30), 0x00, x(1.0), 0x0208},
      {"FDADD", 0x66, x(1.0), x(0x1p-60), 0x30, x(1.0 + 0x1p-52), 0x0208},
      {"FSSQRT", 0x41, x(0.0), x(2.0), 0x10, x(1.41421353816986083984375), 0x0208},
      {"FSGLMUL", 0x27, x(1.0 + 0x1p-20), x(1.0 + 0x1p-20), 0x10, x(1.0 + 0x1p-19), 0x0208},
      {"FSGLDIV", 0x24, x(1.0), x(3.0), 0x00, x(0.3333333432674407958984375), 0x0208},
      // comparisons set codes and store nothing
      {"FCMP 1 with 2", 0x38, x(1.0), x(2.0), 0, x(1.0), n_bit},
      {"FCMP equal infinities", 0x38, plus_infinity, plus_infinity, 0, plus_infinity, z_bit},
      {"FCMP minus infinities", 0x38, minus_infinity, minus_infinity, 0, minus_infinity,
       n_bit | z_bit},
      {"FCMP finite with minus infinity", 0x38, x(5.0), minus_infinity, 0, x(5.0), 0},
      {"FCMP x with x rounding down", 0x38, x(3.0), x(3.0), 0x20, x(3.0), z_bit},
      {"FTST -0", 0x3A, x(-0.0), x(-0.0), 0, x(-0.0), n_bit | z_bit},
      {"FABS", 0x18, x(0.0), x(-4.5), 0, x(4.5), 0},
      {"FNEG", 0x1A, x(0.0), x(4.5), 0, x(-4.5), n_bit},
      // sine and cosine at double precision
      {"FSIN 0", 0x0E, x(1.0), x(0.0), 0, x(0.0), z_bit},
      {"FSIN pi/2", 0x0E, x(0.0), x(1.5707963267948966), 0, x(1.0), 0},
      {"FCOS 0", 0x1D, x(0.0), x(0.0), 0, x(1.0), 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    start(M68040, {0xF200, static_cast<uint16_t>((1 << 10) | r.opmode)});
    m68k_cpu.fp[0] = r.fp0;
    m68k_cpu.fp[1] = r.fp1;
    m68k_cpu.fpcr = r.fpcr;
    m68k_cpu.softfloat.sf_rounding_mode = static_cast<uint8_t>((r.fpcr >> 4) & 3);
    step();
    EXPECT_EQ(m68k_cpu.pc, program + 4);
    EXPECT_TRUE(same(m68k_cpu.fp[0], r.want)) << text(m68k_cpu.fp[0]) << " wanted " << text(r.want);
    EXPECT_EQ(m68k_cpu.fpsr, r.fpsr) << std::hex << m68k_cpu.fpsr;
  }
}

TEST(m68k_fpu, fadd_costs_nine_cycles_and_fsincos_keeps_the_cosine) {
  start(M68040, {0xF200, 0x0422});  // FADD.X FP1,FP0
  m68k_cpu.fp[0] = x(2.25);
  m68k_cpu.fp[1] = x(1.5);
  EXPECT_EQ(step(), 9);
  start(M68040, {0xF200, 0x00B1});  // FSINCOS.X FP0,FP1:FP1
  m68k_cpu.fp[0] = x(0.0);
  step();
  EXPECT_TRUE(same(m68k_cpu.fp[1], x(1.0)));
  EXPECT_EQ(m68k_cpu.fpsr & 0x0F000000, 0u);
}

TEST(m68k_fpu, constant_rom) {
  struct row {
    uint16_t offset;
    sf_extended want;
  };
  const row rows[] = {
      {0x00, {0x4000, 0xC90FDAA22168C235}},
      {0x0B, {0x3FFD, 0x9A209A84FBCFF798}},
      {0x0C, {0x4000, 0xADF85458A2BB4A9B}},
      {0x30, {0x3FFE, 0xB17217F7D1CF79AC}},
      {0x0F, {0, 0}},
      {0x40, {0, 0}},
      {0x32, x(1.0)},
      {0x35, x(10000.0)},
      {0x36, x(1e8)},
      {0x3B, x(1e256)},
  };
  for (const row& r : rows) {
    start(M68040, {0xF200, static_cast<uint16_t>(0x5C00 | (2 << 7) | r.offset)});
    step();
    EXPECT_TRUE(same(m68k_cpu.fp[2], r.want)) << std::hex << r.offset;
    EXPECT_EQ(m68k_cpu.fpsr & z_bit, r.want.significand == 0 ? z_bit : 0u);
  }
  // 1e4096 is 1e256 squared four times: exponent 13606.
  start(M68040, {0xF200, 0x5C00 | 0x3F});
  step();
  EXPECT_EQ(m68k_cpu.fp[0].sign_exponent, 0x3FFF + 13606);
}

// Packed decimal in both directions.
TEST(m68k_fpu, packed_decimal) {
  // FMOVE.P (A0),FP0
  start(M68040, {0xF210, 0x4C00});
  a(0) = 0x2000;
  bus().poke32(0x2000, 0x00010001);
  bus().poke32(0x2004, 0x50000000);
  bus().poke32(0x2008, 0);
  step();
  EXPECT_TRUE(same(m68k_cpu.fp[0], x(15.0)));
  // 9E+999 is beyond a double: infinity.
  start(M68040, {0xF210, 0x4C00});
  a(0) = 0x2000;
  bus().poke32(0x2000, 0x09990009);
  step();
  EXPECT_TRUE(same(m68k_cpu.fp[0], plus_infinity)) << text(m68k_cpu.fp[0]);

  struct row {
    double value;
    int k;
    uint32_t words[3];
  };
  const row rows[] = {
      {15.0, 17, {0x00010001, 0x50000000, 0}}, {15.0, 1, {0x00010001, 0, 0}},
      {-0.001, 17, {0xC0030001, 0, 0}},        {123.456, -2, {0x00020001, 0x23460000, 0}},
      {9.96, -1, {0x00010001, 0, 0}},          {0.0, 17, {0, 0, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    // FMOVE.P FP0,(A0){#k}
    start(M68040, {0xF210, static_cast<uint16_t>(0x6C00 | (r.k & 0x7F))});
    a(0) = 0x2000;
    m68k_cpu.fp[0] = x(r.value);
    step();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bus().peek32(0x2000 + 4 * i), r.words[i]) << i;
  }
  // The dynamic k-factor comes from a data register: FMOVE.P FP0,(A0){D1}.
  start(M68040, {0xF210, 0x7C10});
  a(0) = 0x2000;
  d(1) = 1;
  m68k_cpu.fp[0] = x(15.0);
  step();
  EXPECT_EQ(bus().peek32(0x2004), 0u);
}

TEST(m68k_fpu, stores_in_every_format) {
  struct row {
    const char* name;
    uint16_t ext;
    sf_extended value;
    uint32_t want;  // the long at A0, or D0 when to_d0
    bool to_d0;
    uint32_t exceptions;
  };
  const row rows[] = {
      {"FMOVE.W of 70000", 0x7000, x(70000.0), 0x11700000, false, 0},
      {"FMOVE.B of -1 to D0", 0x7800, x(-1.0), 0x000000FF, true, 0},
      {"FMOVE.L above the range", 0x6000, x(3e10), 0x7FFFFFFF, false, 0x2080},
      {"FMOVE.S of 1.5", 0x6400, x(1.5), 0x3FC00000, false, 0},
      {"FMOVE.S inexact", 0x6400, x(1.0 + 0x1p-40), 0x3F800000, false, 0x0208},
      {"FMOVE.D of 1.5", 0x7400, x(1.5), 0x3FF80000, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    start(M68040, {static_cast<uint16_t>(r.to_d0 ? 0xF200 : 0xF210), r.ext});
    a(0) = 0x2000;
    d(0) = 0x12345678;
    m68k_cpu.fp[0] = r.value;
    m68k_cpu.fpsr = z_bit;
    step();
    EXPECT_EQ(r.to_d0 ? d(0) : bus().peek32(0x2000), r.want);
    EXPECT_EQ(m68k_cpu.fpsr, z_bit | r.exceptions) << "codes kept, exceptions set";
  }
  // FMOVE.X FP0,-(A0): 12 bytes, a zero pad word.
  start(M68040, {0xF220, 0x6800});
  a(0) = 0x2010;
  bus().poke32(0x2004, 0xFFFFFFFF);
  m68k_cpu.fp[0] = x(-3.0);
  step();
  EXPECT_EQ(a(0), 0x2004u);
  EXPECT_EQ(bus().peek32(0x2004), 0xC0000000u);
  EXPECT_EQ(bus().peek32(0x2008), 0xC0000000u);
  EXPECT_EQ(bus().peek32(0x200C), 0u);
}

TEST(m68k_fpu, byte_operands_on_a7_keep_the_stack_aligned) {
  start(M68040, {0xF21F, 0x5800});  // FMOVE.B (A7)+,FP0
  bus().poke8(stack_top, 0xFE);
  step();
  EXPECT_EQ(a(7), stack_top + 2);
  EXPECT_TRUE(same(m68k_cpu.fp[0], x(-2.0)));
}

TEST(m68k_fpu, fmovem_keeps_fp0_lowest) {
  // FMOVEM.X FP0/FP2,-(A7): the predecrement list, bits 0 and 2.
  start(M68040, {0xF227, 0xE005, 0xF21F, 0xD0A0});
  m68k_cpu.fp[0] = x(1.0);
  m68k_cpu.fp[2] = x(2.0);
  step();
  EXPECT_EQ(a(7), stack_top - 24);
  EXPECT_EQ(bus().peek32(stack_top - 24), 0x3FFF0000u) << "FP0 at the lower address";
  EXPECT_EQ(bus().peek32(stack_top - 12), 0x40000000u);
  // FMOVEM.X (A7)+,FP0/FP2: the control list, bits 7 and 5.
  m68k_cpu.fp[0] = m68k_cpu.fp[2] = {0, 0};
  step();
  EXPECT_EQ(a(7), stack_top);
  EXPECT_TRUE(same(m68k_cpu.fp[0], x(1.0)));
  EXPECT_TRUE(same(m68k_cpu.fp[2], x(2.0)));

  // FMOVEM.X FP0-FP1,(A0): FP0 at A0, FP1 at A0 + 12, A0 kept.
  start(M68040, {0xF210, 0xF0C0});
  a(0) = 0x2000;
  m68k_cpu.fp[0] = x(1.0);
  m68k_cpu.fp[1] = x(-1.0);
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(a(0), 0x2000u);
  EXPECT_EQ(bus().peek32(0x2000), 0x3FFF0000u);
  EXPECT_EQ(bus().peek32(0x200C), 0xBFFF0000u);
}

TEST(m68k_fpu, control_registers) {
  // FMOVE.L #$30,FPCR rounds upward from then on; FMOVE.L FPCR,D0 reads it.
  start(M68040, {0xF23C, 0x9000, 0x0000, 0x0030, 0xF200, 0xB000, 0xF200, 0x0422});
  m68k_cpu.fp[0] = x(1.0);
  m68k_cpu.fp[1] = {0x3FFF - 70, uint64_t{1} << 63};
  step();
  step();
  EXPECT_EQ(d(0), 0x30u);
  step();
  EXPECT_TRUE(same(m68k_cpu.fp[0], {0x3FFF, (uint64_t{1} << 63) | 1}));

  // FMOVEM.L FPCR/FPSR/FPIAR,-(A7): one address, FPCR lowest.
  start(M68040, {0xF227, 0xBC00});
  m68k_cpu.fpcr = 0x10;
  m68k_cpu.fpsr = 0x0F000000;
  m68k_cpu.fpiar = 0x1234;
  EXPECT_EQ(step(), 10);
  EXPECT_EQ(a(7), stack_top - 12);
  EXPECT_EQ(bus().peek32(stack_top - 12), 0x10u);
  EXPECT_EQ(bus().peek32(stack_top - 8), 0x0F000000u);
  EXPECT_EQ(bus().peek32(stack_top - 4), 0x1234u);

  // FMOVEM.L #,#,FPCR/FPSR: the immediate longs in the same order.
  start(M68040, {0xF23C, 0x9800, 0, 0x0020, 0x0800, 0});
  step();
  EXPECT_EQ(m68k_cpu.fpcr, 0x20u);
  EXPECT_EQ(m68k_cpu.softfloat.sf_rounding_mode, sf_round_down);
  EXPECT_EQ(m68k_cpu.fpsr, 0x08000000u);
  EXPECT_EQ(m68k_cpu.pc, program + 12);
}

TEST(m68k_fpu, branches_and_conditional_forms) {
  // FBEQ.W taken, with a displacement of -32768 from the displacement word.
  start(M68040, {0xF281, 0x8000});
  m68k_cpu.fpsr = z_bit;
  EXPECT_EQ(step(), 7);
  EXPECT_EQ(m68k_cpu.pc, program + 2 - 0x8000);
  // FBNE.L not taken.
  start(M68040, {0xF2CE, 0x0000, 0x0100});
  m68k_cpu.fpsr = z_bit;
  step();
  EXPECT_EQ(m68k_cpu.pc, program + 6);
  // FSNE D0 replaces the low byte; FSNE (A0) writes memory.
  start(M68040, {0xF240, 0x000E, 0xF250, 0x000E});
  d(0) = 0x12345600;
  a(0) = 0x2000;
  step();
  EXPECT_EQ(d(0), 0x123456FFu);
  step();
  EXPECT_EQ(bus().peek8(0x2000), 0xFFu);
  // FDBNE D2: counts down while the condition is false, then falls through.
  start(M68040, {0xF24A, 0x000E, 0xFFFC});
  m68k_cpu.fpsr = z_bit;
  d(2) = 0x00010001;
  step();
  EXPECT_EQ(d(2), 0x00010000u);
  EXPECT_EQ(m68k_cpu.pc, program + 4 - 4);
  step();
  EXPECT_EQ(d(2), 0x0001FFFFu);
  EXPECT_EQ(m68k_cpu.pc, program + 6);
  // FTRAPEQ.W: the operand word is skipped; the trap's frame holds the next
  // instruction.
  start(M68040, {0xF27A, 0x0001, 0x1234, 0x4E71});
  m68k_cpu.fpsr = z_bit;
  step();
  EXPECT_EQ(m68k_cpu.pc, handler);
  EXPECT_EQ(bus().peek32(a(7) + 2), program + 6);
  EXPECT_EQ(bus().peek16(a(7) + 6), 0x2000u | (7 * 4));
}

// Everything the unit does not perform raises line 1111 before any register
// changes, with the instruction's own address in the frame.
TEST(m68k_fpu, unsupported_forms_raise_line_1111) {
  struct row {
    const char* name;
    uint32_t type;
    std::vector<uint16_t> words;
  };
  const row rows[] = {
      {"FSINH (A0)+", M68040, {0xF218, 0x5402}},
      {"opmode 0x42", M68040, {0xF218, 0x4042}},
      {"extension word 001", M68040, {0xF200, 0x2000}},
      {"FMOVE.D FP0,D0", M68040, {0xF200, 0x7400}},
      {"FMOVE.X FP0,(d16,PC)", M68040, {0xF23A, 0x6800, 0x0010}},
      {"FMOVE.X D0,FP0", M68040, {0xF200, 0x4800}},
      {"FMOVEM dynamic list", M68040, {0xF220, 0xE810}},
      {"FMOVEM load with the predecrement list", M68040, {0xF218, 0xC005}},
      {"FBcc condition 0x20", M68040, {0xF2A0, 0x0002}},
      {"FScc condition 0x3F", M68040, {0xF240, 0x003F}},
      {"FScc with a reserved mode", M68040, {0xF27D, 0x0001}},
      {"FSAVE (A0)+", M68040, {0xF318}},
      {"FRESTORE -(A0)", M68040, {0xF360}},
      {"FPU op on the 68020", M68020, {0xF200, 0x0422}},
      {"FSAVE on the 68LC040", M68LC040, {0xF310}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    m68k_test::start(r.type, {});
    for (size_t i = 0; i < r.words.size(); ++i) bus().poke16(program + 2 * i, r.words[i]);
    a(0) = 0x2000;
    m68k_cpu.fp[0] = x(1.0);
    step();
    EXPECT_EQ(m68k_cpu.pc, handler);
    EXPECT_EQ(a(0), 0x2000u);
    EXPECT_EQ(bus().peek32(a(7) + 2), program);
    EXPECT_EQ(bus().peek16(a(7) + 6) & 0x0FFF, 11u * 4) << "line 1111 vector";
  }
}

TEST(m68k_fpu, context_frames) {
  // FSAVE -(A7) writes the idle frame; FRESTORE (A7)+ takes it back.
  start(M68040, {0xF327, 0xF35F});
  m68k_cpu.fp[3] = x(7.0);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(a(7), stack_top - 28);
  EXPECT_EQ(bus().peek32(stack_top - 28), 0x1F180000u);
  EXPECT_EQ(bus().peek32(stack_top - 4), 0x70000000u);
  step();
  EXPECT_EQ(a(7), stack_top);
  EXPECT_TRUE(same(m68k_cpu.fp[3], x(7.0)));

  // A null frame resets the unit, and the next FSAVE writes a null frame.
  start(M68040, {0xF350, 0xF327});
  a(0) = 0x2000;
  m68k_cpu.fpcr = 0x30;
  m68k_cpu.softfloat.sf_rounding_mode = sf_round_up;
  m68k_cpu.fpiar = 0x55;
  step();
  EXPECT_EQ(m68k_cpu.fpcr, 0u);
  EXPECT_EQ(m68k_cpu.fpiar, 0u);
  EXPECT_EQ(m68k_cpu.softfloat.sf_rounding_mode, sf_round_nearest_even);
  EXPECT_TRUE(same(m68k_cpu.fp[5], {0x7FFF, ~uint64_t{0}}));
  bus().poke32(stack_top - 4, 0xFFFFFFFF);
  step();
  EXPECT_EQ(a(7), stack_top - 4);
  EXPECT_EQ(bus().peek32(stack_top - 4), 0u);

  // In user state both are privileged.
  for (uint16_t opcode : {0xF327, 0xF35F}) {
    start(M68040, {opcode});
    m68k_write_register(m68k_reg_sr, 0x0000);
    const uint32_t user_stack = a(7);
    step();
    EXPECT_EQ(m68k_cpu.pc, handler);
    EXPECT_EQ(bus().peek16(a(7) + 6) & 0x0FFF, 8u * 4) << std::hex << opcode;
    m68k_write_register(m68k_reg_sr, 0x0000);
    EXPECT_EQ(a(7), user_stack);
  }
}

TEST(m68k_fpu, the_rounding_mode_travels_with_the_context) {
  start(M68040, {0xF200, 0x0422});  // FADD.X FP1,FP0
  m68k_cpu.fp[0] = x(1.0);
  m68k_cpu.fp[1] = {0x3FFF - 70, uint64_t{1} << 63};
  m68k_cpu.fpcr = 0x30;
  m68k_cpu.softfloat.sf_rounding_mode = sf_round_up;
  std::vector<uint8_t> rounding_up(m68k_context_bytes());
  m68k_save_context(rounding_up.data());
  m68k_cpu.fpcr = 0;
  m68k_cpu.softfloat.sf_rounding_mode = sf_round_nearest_even;
  m68k_load_context(rounding_up.data());
  step();
  EXPECT_TRUE(same(m68k_cpu.fp[0], {0x3FFF, (uint64_t{1} << 63) | 1}));
}

}  // namespace fpu_test
