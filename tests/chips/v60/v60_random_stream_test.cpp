// A fixed-seed stream of random instructions with random operands and register
// values, each run once: the core must take exactly the length the assembler
// laid down, and (under the sanitizers) never hit undefined behaviour.
#include <gtest/gtest.h>

#include <random>

#include "support/test_sample.h"
#include "v60_cpu_fixture.h"
#include "v60_random_operand.h"

namespace v60_test {
namespace {

// One entry of the instruction pool. The operand count picks which form the test loop assembles;
// doubleword rules out an immediate first operand and narrows the register choice for both
// operands.
struct candidate {
  const char* mnemonic;
  int operands;
  bool doubleword;  // the second operand names two registers or two words
};

// Instructions that do not transfer control.
constexpr candidate candidates[] = {
    {"add.b", 2, false},   {"add.h", 2, false},   {"add.w", 2, false},   {"addc.w", 2, false},
    {"sub.b", 2, false},   {"subc.h", 2, false},  {"cmp.w", 2, false},   {"mul.b", 2, false},
    {"mul.w", 2, false},   {"mulu.h", 2, false},  {"div.b", 2, false},   {"div.w", 2, false},
    {"divu.h", 2, false},  {"rem.w", 2, false},   {"remu.b", 2, false},  {"mulx", 2, true},
    {"mulux", 2, true},    {"divx", 2, true},     {"divux", 2, true},    {"and.h", 2, false},
    {"or.w", 2, false},    {"xor.b", 2, false},   {"not.h", 2, false},   {"neg.w", 2, false},
    {"shl.b", 2, false},   {"shl.w", 2, false},   {"sha.h", 2, false},   {"sha.w", 2, false},
    {"rot.b", 2, false},   {"rot.w", 2, false},   {"rotc.h", 2, false},  {"rotc.w", 2, false},
    {"test1", 2, false},   {"set1", 2, false},    {"clr1", 2, false},    {"not1", 2, false},
    {"mov.b", 2, false},   {"mov.h", 2, false},   {"mov.w", 2, false},   {"mov.d", 2, true},
    {"movea.b", 2, false}, {"movea.w", 2, false}, {"movs.bw", 2, false}, {"movz.hw", 2, false},
    {"movt.wb", 2, false}, {"movt.wh", 2, false}, {"rvbit", 2, false},   {"rvbyt", 2, false},
    {"xch.h", 2, false},   {"setf", 2, false},    {"chkaw", 2, false},   {"in.b", 2, false},
    {"in.w", 2, false},    {"out.h", 2, false},   {"inc.b", 1, false},   {"dec.w", 1, false},
    {"test.h", 1, false},  {"tasi", 1, false},    {"push", 1, false},    {"pop", 1, false},
    {"pushm", 1, false},   {"popm", 1, false},    {"prepare", 1, false},
};

// Draws the raw fields for one operand and lets random_mode_operand combine them in a random
// addressing mode. A doubleword operand takes its register from 0 to 28, so the highest pair it
// can name is 28 and 29.
operand random_operand(std::mt19937& rng, bool may_be_immediate, bool doubleword) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int r = doubleword ? pick(29) : pick(32);
  int x = pick(32);
  int32_t d = static_cast<int32_t>(rng());
  // Two draws in three shift the value right arithmetically by 20, which leaves a signed 12-bit
  // number, -2048 to 2047. The third keeps all 32 bits, so long displacements occur too.
  if (pick(3)) d >>= 20;  // mostly short displacements
  uint32_t a = rng() & 0xffffff;
  const operand_fields fields{r, x, d, a, program_origin + static_cast<uint32_t>(d)};
  // The smaller mode count leaves the immediate modes out, for operands that the instruction
  // writes.
  return random_mode_operand(
      pick(may_be_immediate ? random_operand_modes : memory_and_register_modes), fields, rng);
}

using v60_random_stream_test = cpu_fixture;

TEST_F(v60_random_stream_test, LengthsMatchTheAssemblerAndNothingMisbehaves) {
  // The seed and the order of the draws fix the whole stream, so an added or removed draw changes
  // the programs that follow it.
  std::mt19937 rng(60);
  // With logging off and no scripted reads the bus reads its memory directly, and the log does not
  // grow over thousands of runs.
  bus.logging = false;
  int run = 0;
  for (int i = 0; i < kx_test::sampled(40000); ++i) {
    const candidate& c = candidates[rng() % std::size(candidates)];
    assembler program(program_origin);
    program.compact_register_form = rng() & 1;
    try {
      if (c.operands == 1) {
        const std::string_view name = c.mnemonic;
        // These one-operand instructions only read their operand, so it may be an immediate. The
        // others in the pool write it.
        bool source = name == "push" || name == "pushm" || name == "popm" || name == "prepare" ||
                      name == "test.h";
        program.op(c.mnemonic, {random_operand(rng, source, false)});
      } else {
        program.op(c.mnemonic, {random_operand(rng, !c.doubleword, c.doubleword),
                                random_operand(rng, false, c.doubleword)});
      }
    } catch (const std::invalid_argument&) {
      // A rejected combination is skipped before the run is counted.
      continue;  // e.g. xch without a register operand
    }
    load(program);
    for (int n = 0; n < 32; ++n) cpu.m_reg[n] = rng();
    // SP and PSW get controlled values after the random fill: SP lies between 0x800000 and
    // 0x80ffff, and the PSW has IS set.
    cpu.m_reg[v60_reg::sp] = 0x800000 + (rng() & 0xffff);
    cpu.m_reg[v60_reg::psw] = 0x10000000;
    set_flags(rng() & 1, rng() & 1, rng() & 1, rng() & 1);
    cpu.step();
    // No candidate transfers control, so PC must be the address just after the assembled bytes. A
    // wrong length stops the test at once and prints the program.
    ASSERT_EQ(cpu.m_reg[v60_reg::pc], program.here()) << program.listing();
    ++run;
  }
  // Guards against a stream that passes because the assembler rejected most of it: about three in
  // four attempts must have run.
  EXPECT_GT(run, kx_test::sampled(30000));
}

}  // namespace
}  // namespace v60_test
