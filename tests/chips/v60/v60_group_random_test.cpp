// Fixed-seed random operands for the floating-point, decimal, bit-field,
// bit-string and character-string instructions: random bit patterns, rounding
// modes, widths, offsets and lengths. Each instruction must take the length the
// assembler laid down and, under the sanitizers, never hit undefined behaviour.
#include <gtest/gtest.h>

#include <random>

#include "support/test_sample.h"
#include "v60_cpu_fixture.h"

namespace v60_test {
namespace v60_group_random_test {

// Names the operand list an instruction takes, so that the switch in the test can build it. An
// extract has its memory field first and an insert has it second, before the width.
enum class shape { pair, decimal, extract, insert, bit_string, bit_search, string, search };

struct candidate {
  const char* mnemonic;
  shape kind;
};

// A mnemonic must be paired with the shape whose operands it accepts. Entries are drawn evenly, so
// 30000 rounds give each of the 40 about 750 runs.
constexpr candidate candidates[] = {
    {"addf.s", shape::pair},       {"subf.s", shape::pair},        {"mulf.s", shape::pair},
    {"divf.s", shape::pair},       {"cmpf.s", shape::pair},        {"movf.s", shape::pair},
    {"negf.s", shape::pair},       {"absf.s", shape::pair},        {"sclf.s", shape::pair},
    {"cvt.ws", shape::pair},       {"cvt.sw", shape::pair},        {"updpsw.h", shape::pair},
    {"updpsw.w", shape::pair},     {"adddc", shape::decimal},      {"subdc", shape::decimal},
    {"subrdc", shape::decimal},    {"cvtd.pz", shape::decimal},    {"cvtd.zp", shape::decimal},
    {"extbfs", shape::extract},    {"extbfz", shape::extract},     {"extbfl", shape::extract},
    {"insbfr", shape::insert},     {"insbfl", shape::insert},      {"movbsu", shape::bit_string},
    {"movbsd", shape::bit_string}, {"sch0bsu", shape::bit_search}, {"sch1bsu", shape::bit_search},
    {"cmpc.b", shape::string},     {"cmpcf.h", shape::string},     {"cmpcs.b", shape::string},
    {"movcu.h", shape::string},    {"movcfu.b", shape::string},    {"movcs.h", shape::string},
    {"movcd.b", shape::string},    {"movcfd.h", shape::string},    {"movcfd.b", shape::string},
    {"schcu.b", shape::search},    {"schcd.h", shape::search},     {"skpcu.h", shape::search},
    {"skpcd.b", shape::search},
};

// Interesting single-precision patterns, and random ones.
uint32_t random_real(std::mt19937& rng) {
  static const uint32_t specials[] = {0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000,
                                      0xffc00001, 0x00000001, 0x7f7fffff, 0x4f000000, 0xcf000000,
                                      0x5f000000, 0xdf000000, 0x3f000000, 0xbfc00000, 0x4b000001};
  // One draw in three takes a special, since a uniform 32-bit word would hardly ever hit an exact
  // zero, infinity or conversion limit.
  if (rng() % 3 == 0) return specials[rng() % std::size(specials)];
  return rng();
}

using v60_group_random_test = cpu_fixture;

// Results are not compared. A round passes if one step brings PC to the end of the instruction, so
// a string instruction must also finish within that step.
TEST_F(v60_group_random_test, LengthsMatchAndNothingMisbehaves) {
  // The seed is fixed so that a failing round comes up again. Adding a candidate or another rng()
  // call changes the rounds that follow.
  std::mt19937 rng(1104);
  bus.logging = false;
  // Gives -128 to 127. The cast comes before the subtraction, because in unsigned arithmetic a
  // draw of 0 would wrap instead of giving -128.
  auto offset = [&] { return static_cast<int32_t>(rng() % 256) - 128; };
  // Gives 0 to 127, so zero widths and widths beyond a 32-bit word both occur.
  auto count = [&] { return rng() % 128; };
  for (int i = 0; i < kx_test::sampled(30000); ++i) {
    const candidate& c = candidates[rng() % std::size(candidates)];
    assembler program(program_origin);
    switch (c.kind) {
      case shape::pair:
        program.op(c.mnemonic, {reg(1), reg(2)});
        break;
      case shape::decimal:
        program.op(c.mnemonic, {reg(1), reg(2), imm(count())});
        break;
      case shape::extract:
        program.op(c.mnemonic, {disp(offset(), 3), imm(count()), reg(2)});
        break;
      case shape::insert:
        program.op(c.mnemonic, {reg(1), disp(offset(), 3), imm(count())});
        break;
      case shape::bit_string:
        program.op(c.mnemonic, {disp(offset(), 3), imm(count()), disp(offset(), 4)});
        break;
      case shape::bit_search:
        program.op(c.mnemonic, {disp(offset(), 3), imm(count()), reg(2)});
        break;
      case shape::string:
        // The two lengths are drawn separately, 0 to 47 each, so either string can be empty or the
        // longer one.
        program.op(c.mnemonic, {ind(3), imm(rng() % 48), ind(4), imm(rng() % 48)});
        break;
      case shape::search:
        program.op(c.mnemonic, {ind(3), imm(rng() % 48), reg(1)});
        break;
    }
    load(program);
    cpu.m_reg[1] = random_real(rng);
    cpu.m_reg[2] = random_real(rng);
    cpu.m_reg[3] = 0x3000 + (rng() & 0xff);
    cpu.m_reg[4] = 0x4000 + (rng() & 0xff);
    cpu.m_reg[26] = rng();
    // Covers modes 0 to 7, including 4 to 7, which round towards zero like 3.
    cpu.m_reg[v60_reg::tkcw] = rng() & 7;
    // updpsw.h and updpsw.w are among the candidates, so PSW is put back each round before the
    // flags are drawn; otherwise one round's update would carry into the next.
    cpu.m_reg[v60_reg::psw] = 0x10000000;
    // New data each round, around both bases: with displacements taken as bytes, the addresses run
    // from 0x3000 - 128 = 0x2f80 to 0x40ff + 127 = 0x417e.
    for (uint32_t a = 0x2f00; a < 0x4200; a += 4) bus.poke(a, rng(), 4);
    set_flags(rng() & 1, rng() & 1, rng() & 1, rng() & 1);
    cpu.step();
    // Stops at the first mismatch and prints the listing, since the operands exist only in the
    // random stream.
    ASSERT_EQ(cpu.m_reg[v60_reg::pc], program.here()) << program.listing();
  }
}

}  // namespace v60_group_random_test
}  // namespace v60_test
