// Fixed-seed random programs, run by the interpreter, the runtime
// interpreting, native code and native code without inline forms: random
// instructions and operands between forward branches and calls, in a loop,
// with interrupts at random lines. The four must agree after every slice.
#include <gtest/gtest.h>

#include <random>

#include "rec_machine.h"
#include "support/test_sample.h"

namespace rec_test {
namespace rec_random_test {

using namespace v60_test;

// The main loop has 0x1800 bytes before the callee: six blocks of at most 14 instructions and a
// closing br make 85. Growing it past 0x2800 would let the callee, loaded later, overwrite its
// tail.
constexpr uint32_t origin = 0x1000;
constexpr uint32_t callee_address = 0x2800;
constexpr uint32_t handler_address = 0x3000;
constexpr uint32_t rom_end = 0x4000;

// A doubleword operand takes a register and the one after it, so it needs a narrower choice of
// registers and gets no immediates.
struct candidate {
  const char* mnemonic;
  int operands;
  bool doubleword;
};

// Instructions that neither transfer control nor trap.
constexpr candidate candidates[] = {
    {"add.b", 2, false},   {"add.h", 2, false},   {"add.w", 2, false},   {"addc.w", 2, false},
    {"sub.b", 2, false},   {"subc.h", 2, false},  {"cmp.w", 2, false},   {"cmp.b", 2, false},
    {"mul.w", 2, false},   {"mulu.h", 2, false},  {"mulx", 2, true},     {"and.h", 2, false},
    {"or.w", 2, false},    {"xor.b", 2, false},   {"not.h", 2, false},   {"neg.w", 2, false},
    {"shl.w", 2, false},   {"sha.h", 2, false},   {"rot.w", 2, false},   {"rotc.h", 2, false},
    {"test1", 2, false},   {"set1", 2, false},    {"clr1", 2, false},    {"not1", 2, false},
    {"mov.b", 2, false},   {"mov.h", 2, false},   {"mov.w", 2, false},   {"movea.w", 2, false},
    {"movs.bw", 2, false}, {"movz.hw", 2, false}, {"movt.wb", 2, false}, {"rvbyt", 2, false},
    {"xch.h", 2, false},   {"setf", 2, false},    {"in.w", 2, false},    {"out.h", 2, false},
    {"inc.b", 1, false},   {"dec.w", 1, false},   {"test.h", 1, false},  {"sub.w", 2, false},
    {"and.w", 2, false},   {"xor.w", 2, false},   {"inc.w", 1, false},
};

// Conditions in opposite pairs, without an unconditional branch, so the skipped instructions stay
// reachable.
const char* const branches[] = {"be",  "bne", "bl", "bnl", "bv", "bnv",
                                "blt", "bge", "bn", "bp",  "bh", "bnh"};

class program_maker {
 public:
  explicit program_maker(uint32_t seed) : m_rng(seed) {}

  int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }

  // Registers stop at R28, or R27 for a doubleword whose second half is then R28, so no operand
  // names the stack pointer. A destination draws from the first nine cases only, which leaves out
  // the immediates.
  operand random_operand(bool source, bool doubleword) {
    int r = doubleword ? pick(28) : pick(29);
    // The arithmetic shift keeps a signed 12-bit value: 0xfff00000 gives -1, 0x80000000 gives
    // -2048.
    int32_t d = static_cast<int32_t>(m_rng()) >> 20;
    switch (pick(source ? 11 : 9)) {
      case 0:
      case 1:
      case 2:
        return reg(r);
      case 3:
        return ind(r);
      case 4:
        return disp(d, r);
      case 5:
        return autoinc(r);
      case 6:
        return autodec(r);
      case 7:
        // Direct addresses cover 0x4000 to 0x4fff, starting right where the ROM range ends.
        return direct(0x4000 + (m_rng() & 0xfff));
      case 8:
        return indexed(d, r, pick(29));
      case 9:
        return quick(m_rng() & 15);
      default:
        return imm(m_rng());
    }
  }

  // One random instruction; false when the assembler has no such form.
  bool instruction(assembler& a) {
    // The inline forms, often enough to matter.
    switch (pick(8)) {
      case 0:
        a.op("mov.b", {direct(0x4000 + (m_rng() & 0xfff)), reg(pick(29))});
        return true;
      case 1:
        a.op("test1", {quick(m_rng() & 15), reg(pick(29))});
        return true;
      default:
        break;
    }
    const candidate& c = candidates[pick(static_cast<int>(std::size(candidates)))];
    try {
      if (c.operands == 1) {
        std::string_view name = c.mnemonic;
        // test.h only reads its operand and so may take an immediate; the other one-operand forms
        // write theirs back.
        a.op(c.mnemonic, {random_operand(name == "test.h", false)});
      } else {
        // The braces fix the order of evaluation, left operand first, so a seed yields the same
        // program with every compiler.
        a.op(c.mnemonic,
             {random_operand(!c.doubleword, c.doubleword), random_operand(false, c.doubleword)});
      }
    } catch (const std::invalid_argument&) {
      return false;
    }
    return true;
  }

  assembler main_loop() {
    assembler a(origin);
    for (int block = 0; block < 6; ++block) {
      auto after = a.new_label();
      // The result is ignored: a form the assembler rejects merely leaves the block shorter.
      for (int i = 0; i < 6; ++i) instruction(a);
      a.branch(branches[pick(static_cast<int>(std::size(branches)))], after);
      for (int i = 0; i < 3; ++i) instruction(a);
      a.bind(after);
      // The stack stays balanced, so that calls return where they should.
      a.op("push", {random_operand(true, false)});
      instruction(a);
      a.op("pop", {reg(pick(29))});
      if (pick(3) == 0) a.branch("bsr", callee_address);
    }
    a.branch("br", origin);  // by address: the assembler takes the long form when needed
    return a;
  }

  assembler callee() {
    assembler a(callee_address);
    for (int i = 0; i < 4; ++i) instruction(a);
    a.op("rsr");
    return a;
  }

  // Registers, budgets and interrupts continue the sequence that made the program, so adding or
  // reordering a draw changes what every seed tests.
  std::mt19937& rng() { return m_rng; }

 private:
  std::mt19937 m_rng;
};

TEST(rec_random_test, RandomProgramsAgreeOnAllPaths) {
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    if (!kx_test::in_sample(seed - 1)) continue;
    program_maker maker(seed);
    assembler main = maker.main_loop();
    assembler callee = maker.callee();
    assembler handler(handler_address);
    handler.op("add.w", {quick(1), reg(20)}).op("rsr");
    uint32_t registers[29];
    for (uint32_t& r : registers) r = maker.rng()();
    rec::hints code_map;
    // The handler is listed because only the vector leads to it; the callee is found through the
    // bsr instructions, if the program has any.
    code_map.entries = {origin, handler_address};
    machine_set machines(origin, code_map, [&](machine& m) {
      m.load(main);
      m.load(callee);
      m.load(handler);
      // Vector 0x40, at 4 * 0x40, in little-endian order: 0x3000 is stored as 00 30 00 00. The
      // second byte holds the rest of the address, so the handler must lie below 0x10000.
      m.load(0x100, {handler_address & 0xff, handler_address >> 8, 0, 0});
      m.bus.rom_start = 0;
      m.bus.rom_end = rom_end;
      for (int r = 0; r < 29; ++r) m.cpu.m_reg[r] = registers[r];
      m.cpu.m_reg[v60_reg::sp] = 0x800000;
    });
    ASSERT_TRUE(machines.started);
    // Drawn before the run, because the callback runs for each machine: drawing inside it would
    // give the four different interrupts. A budget may be 0.
    std::vector<int32_t> budgets;
    std::vector<bool> interrupts;
    for (int slice = 0; slice < 8; ++slice) {
      budgets.push_back(static_cast<int32_t>(maker.rng()() % 700));
      interrupts.push_back(maker.rng()() % 3 == 0);
    }
    int slice_at = 0;
    for (int slice = 0; slice < 8; ++slice) {
      // One slice per call, so the callback ignores its own slice number and uses the captured
      // one, and a failure can name the slice.
      run_alike(machines.pointers, 1, budgets[slice], [&](int, machine& m) {
        if (!interrupts[slice]) return;
        // The handler returns with rsr, which does not restore the flag, so interrupts are enabled
        // again before each request.
        m.cpu.m_reg[v60_reg::psw] |= 1u << 18;
        m.cpu.set_irq_line(2);
      });
      // A fatal assertion inside run_alike only leaves that function, so the test has to stop here
      // itself.
      if (HasFatalFailure()) {
        ADD_FAILURE() << "seed " << seed << " slice " << slice << "\n" << main.listing();
        return;
      }
      ++slice_at;
    }
  }
}

}  // namespace rec_random_test
}  // namespace rec_test
