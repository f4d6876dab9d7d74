// Guest faults halt the machine on every path: the interpreter's run loop, a
// runtime that interprets, native code and native code without the inline
// forms all stop at the faulting instruction with the same message, logged
// once, run nothing while halted, and run again after a reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rec_machine.h"

namespace rec_test {
namespace rec_halt_test {

using namespace v60_test;

constexpr uint32_t origin = 0x1000;
constexpr uint32_t after_reset = 0x2000;  // a loop that counts in R2

struct fault_case {
  const char* what;
  std::vector<uint8_t> bytes;  // the faulting instruction
  const char* format;          // its message, formatted with its PC
  bool trapfl = false;         // PSW and TKCW enable a floating-point trap
};

const fault_case fault_cases[] = {
    {"unhandled opcode", {0x04, 0x00}, "Unhandled OpCode found : 04 at %08x"},
    {"LDPR of register 29", {0x12, 0x01, 0xf4, 0x1d, 0, 0, 0}, "Invalid operand on LDPR PC=%x"},
    {"STPR of register 29", {0x02, 0xa2, 0xf4, 0x1d, 0, 0, 0}, "Invalid operand on STPR PC=%x"},
    {"CHLVL to level 4", {0x4b, 0xa2, 0xe4}, "Illegal data field on opCHLVL, PC=%x"},
    {"TRAPFL on an enabled condition", {0xcb}, "Hit TRAPFL! PC=%x", true},
};

TEST(rec_halt_test, EachFaultHaltsEveryPathUntilReset) {
  for (const fault_case& fault : fault_cases) {
    SCOPED_TRACE(fault.what);
    assembler program(origin);
    program.op("add.w", {quick(1), reg(1)});
    const uint32_t fault_pc = program.here();
    assembler loop(after_reset);
    auto top = loop.new_label();
    loop.bind(top);
    loop.op("add.w", {quick(1), reg(2)});
    loop.branch("br", top);
    char message[80];
    std::snprintf(message, sizeof message, fault.format, fault_pc);
    rec::hints code_map;
    code_map.entries = {origin, after_reset};

    machine_set machines(origin, code_map, [&](machine& m) {
      m.load(program);
      m.load(fault_pc, fault.bytes);
      m.load(loop);
      if (fault.trapfl) {
        m.cpu.m_reg[v60_reg::psw] |= 0x100;
        m.cpu.m_reg[v60_reg::tkcw] = 0x10;
      }
    });
    ASSERT_TRUE(machines.started);
    for (machine* m : machines.pointers) {
      SCOPED_TRACE(path_name(m->how));
      testing::internal::CaptureStderr();
      m->run(800);
      m->run(800);
      const std::string logged = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(m->cpu.halted());
      EXPECT_EQ(m->cpu.halt_message(), message);
      EXPECT_EQ(logged, "v60: halted: " + std::string(message) + "\n");
      EXPECT_EQ(m->cpu.m_reg[v60_reg::pc], fault_pc);
      EXPECT_EQ(m->cpu.m_reg[1], 1u) << "the instruction before the fault ran once";

      m->cpu.reset();
      EXPECT_FALSE(m->cpu.halted());
      m->cpu.m_reg[v60_reg::pc] = after_reset;
      m->run(8 * 10);
      EXPECT_FALSE(m->cpu.halted());
      EXPECT_GE(m->cpu.m_reg[2], 4u) << "the reset machine runs";
    }
  }
}

}  // namespace rec_halt_test
}  // namespace rec_test
