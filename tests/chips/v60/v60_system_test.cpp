// Privileged registers, PSW access, traps and level changes, returns from
// interrupts, task switching and the no-op instructions; the stops of the
// group tables and of the system instructions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "chips/v60/opcode_rows.h"
#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// Base of the vector table, aligned to 4096 bytes because the low 12 bits of SBR are ignored.
constexpr uint32_t vector_base = 0x20000;  // SBR

class v60_system_test : public cpu_fixture {
 protected:
  // Fills 64 vectors with distinct targets, vector v pointing to 0x50000 + 0x100 * v. The PC after
  // a trap therefore tells which vector was taken: vector 53 leads to 0x53500.
  v60_system_test() {
    cpu.m_reg[v60_reg::sbr] = vector_base | 0xabc;  // the low 12 bits do not count
    for (uint32_t v = 0; v < 64; ++v) bus.poke(vector_base + 4 * v, 0x50000 + 0x100 * v, 4);
  }
  // Word 0 is at SP, the lowest address of the frame. The SP in use after the step is taken, so
  // this also follows a change of stack.
  uint32_t stack(int word) { return bus.peek(cpu.m_reg[v60_reg::sp] + 4 * word, 4); }
};

TEST_F(v60_system_test, TrapFrameAndVector) {
  assembler program(program_origin);
  // The high digit of the operand is the condition and the low digit picks the vector from 48 up.
  // The first trap has a condition that does not hold; the second, 0xa5, is taken through vector
  // 48 + 5 = 53.
  program.op("trap", {imm(0xb5)}).op("trap", {imm(0xa5)});
  load(program);
  cpu.m_reg[v60_reg::psw] = 0x12070000;  // IS, EL 2, bits 16-18
  set_flags(1, 0, 0, 1);
  cpu.step();  // condition NR: only advances
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin + 3);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x50000u + 0x100 * 53);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top - 12);
  EXPECT_EQ(stack(0), program.here());  // the return address
  EXPECT_EQ(stack(1), 0x12070009u);     // the old PSW with its flags
  // The top byte of this word repeats the vector number: 0x35 is 53.
  EXPECT_EQ(stack(2), 0x35000004u);
  // On entry the level drops to 0 and bits 16 to 18 are cleared, while IS and the flags stay and
  // bit 31 is set.
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x90000009u);
  EXPECT_EQ(flags(), "1001");
}

TEST_F(v60_system_test, TrapFromAUserLevelKeepsTheStackOfIs) {
  // IS clear stays clear: the frame goes on the level-0 stack.
  assembler program(program_origin);
  program.op("trap", {imm(0xa2)});
  load(program);
  cpu.m_reg[v60_reg::psw] = 0x03000000;  // EL 3, IS clear
  cpu.m_reg[v60_reg::l0sp] = 0x6000;
  cpu.step();
  // The SP of level 3 is banked before SP is loaded from L0SP, so the user stack pointer is not
  // lost.
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp + 3], stack_top);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], 0x6000u - 12);
  // Level 0 with IS still clear, and bit 31 set as in the trap taken on the interrupt stack.
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x80000000u);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x50000u + 0x100 * 50);
}

TEST_F(v60_system_test, BrkvAlwaysTraps) {
  assembler program(program_origin);
  program.op("brkv");
  load(program);
  // Only S is set. OV is clear, and the trap is still taken.
  set_flags(0, 0, 1, 0);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x50000u + 0x100 * 21);
  EXPECT_EQ(stack(0), program_origin + 1);
  EXPECT_EQ(stack(1), 0x10000002u);
  EXPECT_EQ(stack(2), 0x15010004u);
  // This frame has a fourth word, the address of the instruction itself, next to the return
  // address one byte further on.
  EXPECT_EQ(stack(3), program_origin);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top - 16);
}

TEST_F(v60_system_test, ChlvlPushesOnTheStackOfTheNewLevel) {
  assembler program(program_origin);
  program.op("chlvl", {imm(2), imm(0x77)});
  load(program);
  // The change goes from level 0 to level 2, so L2SP must hold a stack before the step: the frame
  // is written there and not on the old one.
  cpu.m_reg[v60_reg::psw] = 0x00070000;  // EL 0, IS clear
  cpu.m_reg[v60_reg::l0sp + 2] = 0x6000;
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp], stack_top);  // the old level's SP saved
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], 0x6000u - 16);
  EXPECT_EQ(stack(0), program.here());
  EXPECT_EQ(stack(1), 0x00070000u);
  // The top byte is the vector again: 0x1a is 26, which is 24 plus the new level 2.
  EXPECT_EQ(stack(2), 0x1a000008u);
  // The second operand is handed to the new level as the word at the highest address of the frame.
  EXPECT_EQ(stack(3), 0x77u);
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x82000000u);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x50000u + 0x100 * 26);
}

TEST_F(v60_system_test, ReturnsFromInterruptsBankTheAdjustedStack) {
  for (const char* mnemonic : {"retis", "retiu"}) {
    assembler program(program_origin);
    // The operand is the number of bytes to drop after the PC and PSW have been popped.
    program.op(mnemonic, {imm(4)});
    load(program);
    cpu.m_reg[v60_reg::psw] = 0x10000000;
    cpu.m_reg[v60_reg::sp] = stack_top;
    cpu.m_reg[v60_reg::l0sp + 1] = 0x6000;
    bus.poke(stack_top, 0x2468, 4);
    bus.poke(stack_top + 4, 0x0100000f, 4);  // EL 1, IS clear, all flags
    cpu.step();
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x2468u) << mnemonic;
    // Two popped words and 4 dropped bytes move SP by 12. That adjusted value must reach ISP
    // before SP is replaced by L1SP, the stack the restored PSW selects.
    EXPECT_EQ(cpu.m_reg[v60_reg::isp], stack_top + 12) << mnemonic;
    EXPECT_EQ(cpu.m_reg[v60_reg::sp], 0x6000u) << mnemonic;
    EXPECT_EQ(flags(), "1111") << mnemonic;
  }
  // Without a change of stack the adjusted SP stays.
  assembler program(program_origin);
  program.op("retis", {imm(0x100)});
  load(program);
  cpu.m_reg[v60_reg::psw] = 0x10000000;
  cpu.m_reg[v60_reg::sp] = stack_top;
  // The returned PSW also has IS set, so SP keeps running on the same stack. The PC word is left
  // over from the loop and is not checked.
  bus.poke(stack_top + 4, 0x10000000, 4);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top + 8 + 0x100);
}

TEST_F(v60_system_test, PrivilegedRegistersAndPsw) {
  assembler program(program_origin);
  // LDPR takes the value first and the register number second, STPR the number first. UPDPSW takes
  // the new bits and then a mask of the bits to change.
  program.op("ldpr", {reg(1), quick(5)})
      .op("ldpr", {direct(0x2345), imm(6)})
      .op("ldpr", {imm(0x777), imm(1)})
      .op("stpr", {quick(8), reg(2)})
      .op("stpr", {imm(28), ind(3)})
      .op("getpsw", {reg(4)})
      .op("updpsw.h", {imm(0xffff0005), imm(0x1000f)})
      .op("updpsw.w", {imm(0x00040000), imm(0x10040000)});
  load(program);
  cpu.m_reg[1] = 0x40000;
  cpu.m_reg[3] = 0x3000;
  cpu.m_reg[64] = 0xfeed;  // ADTMR1, privileged register 28
  set_flags(0, 1, 1, 0);
  // Runs the three LDPRs. IS is set here, so SP is the interrupt stack pointer and a new L0SP
  // leaves it alone.
  steps(3);
  EXPECT_EQ(cpu.m_reg[v60_reg::sbr], 0x40000u);
  EXPECT_EQ(cpu.m_reg[v60_reg::tr], 0x2345u);   // the operand's address
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp], 0x777u);  // SP itself is not changed
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top);
  steps(3);
  EXPECT_EQ(cpu.m_reg[2], 0xe000u);
  EXPECT_EQ(bus.peek(0x3000, 4), 0xfeedu);
  EXPECT_EQ(cpu.m_reg[4], 0x10000006u);
  cpu.step();  // value 5 in the low four bits: CY 0, OV 1, S 0, Z 1
  EXPECT_EQ(flags(), "0101");
  // The halfword form cuts value and mask to 16 bits. Bit 16 is set in both operands, yet it does
  // not reach the PSW.
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x10000005u);
  cpu.step();  // sets IE; the word form reaches no further than bit 23, so IS stays
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], stack_top);
  // The mask also names bit 28 with a value of 0. If the word form reached that bit, IS would be
  // cleared and SP would switch stacks.
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x10040005u);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
}

TEST_F(v60_system_test, TaskContextStoreAndLoad) {
  assembler program(program_origin);
  // Bits 0, 5 and 30 of the list 0x40000021 select R0, R5 and R30. The second operand of LDTASK is
  // the address of the context to load.
  program.op("sttask", {imm(0x40000021)}).op("ldtask", {imm(0x40000021), imm(0x7000)});
  load(program);
  cpu.m_reg[v60_reg::psw] = 0x01000000;  // EL 1, IS clear: SP is L1SP
  cpu.m_reg[v60_reg::tr] = 0x5000;
  cpu.m_reg[v60_reg::sycw] = 0x370;  // the task holds L0SP and L1SP
  cpu.m_reg[v60_reg::l0sp] = 0x6000;
  cpu.m_reg[v60_reg::tkcw] = 0xe007;
  cpu.m_reg[0] = 0x100;
  cpu.m_reg[5] = 0x500;
  cpu.m_reg[30] = 0x3000;
  cpu.step();
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp + 1], stack_top);  // banked when IS was set
  EXPECT_EQ(cpu.m_reg[v60_reg::psw] & 0x10000000, 0x10000000u);
  // The context is packed in this order: TKCW, the level stack pointers the task holds, then the
  // listed registers from the lowest up. The SP of level 1 must be banked first, or the third word
  // would be stale.
  const uint32_t stored[] = {0xe007, 0x6000, stack_top, 0x100, 0x500, 0x3000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bus.peek(0x5000 + 4 * i, 4), stored[i]) << i;
  // Registers outside the list take no space, so the word after the sixth is untouched.
  EXPECT_EQ(bus.peek(0x5000 + 24, 4), 0u);
  // Another task's context.
  const uint32_t context[] = {0xe001, 0x6100, 0x6200, 0x111, 0x555, 0x3333};
  for (int i = 0; i < 6; ++i) bus.poke(0x7000 + 4 * i, context[i], 4);
  cpu.step();
  // TR follows the loaded context, so a later STTASK would store to the new task's area.
  EXPECT_EQ(cpu.m_reg[v60_reg::tr], 0x7000u);
  EXPECT_EQ(cpu.m_reg[v60_reg::tkcw], 0xe001u);
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp], 0x6100u);
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp + 1], 0x6200u);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], 0x6200u);  // reloaded from L1SP
  EXPECT_EQ(cpu.m_reg[0], 0x111u);
  EXPECT_EQ(cpu.m_reg[5], 0x555u);
  EXPECT_EQ(cpu.m_reg[30], 0x3333u);
  // With IS clear again the task runs on its own level stack, which is why SP was reloaded.
  EXPECT_EQ(cpu.m_reg[v60_reg::psw] & 0x10000000, 0u);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
}

TEST_F(v60_system_test, NoOpsGoOnAndLogWhenAsked) {
  assembler program(program_origin);
  // HALT and NOP take one byte and CLRTLB six, which puts BRK at 0x1008 and CLRTLBA at 0x1009, the
  // addresses in the log. TRAPFL goes on here because the test enables no floating-point
  // condition.
  program.op("halt").op("nop").op("clrtlb", {imm(0x12345678)}).op("brk").op("clrtlba").op("trapfl");
  load(program);
  cpu.m_log_unhandled = true;
  testing::internal::CaptureStderr();
  steps(6);
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, "Skipping BRK opcode! PC=1008Skipping CLRTLBA opcode! PC=1009\n");
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
  cpu.m_log_unhandled = false;  // the same cases, unlogged
  testing::internal::CaptureStderr();
  // Goes back to BRK, 8 bytes into the program, to run the two logging instructions again.
  cpu.m_reg[v60_reg::pc] = program_origin + 8;
  steps(2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(v60_system_test, FaultsHaltWithTheirTexts) {
  struct row {
    // The instructions are given as raw bytes. The two #29 rows are one past privileged register
    // 28, which STPR accepts in the register test.
    std::vector<uint8_t> bytes;
    const char* message;
  } rows[] = {
      {{0x12, 0x01, 0xf4, 0x1d, 0x00, 0x00, 0x00}, "Invalid operand on LDPR PC=1000"},  // R1, #29
      {{0x02, 0xa2, 0xf4, 0x1d, 0x00, 0x00, 0x00}, "Invalid operand on STPR PC=1000"},
      {{0x4b, 0xa2, 0xe4}, "Illegal data field on opCHLVL, PC=1000"},
      {{0x5b, 0x01}, "Unhandled 5B opcode at PC: /001000"},         // sch0bsd
      {{0x5b, 0x0a}, "Unhandled 5B opcode at PC: /001000"},         // notbsu
      {{0x5d, 0x00}, "Unhandled 5D opcode at PC: /001000"},         // cmpbfs
      {{0x5f, 0x08}, "Unhandled 5F opcode at 00001000"},            // cvt.ls
      {{0x5f, 0x11}, "Unhandled 5F opcode at 00001000"},            // cvt.wl
      {{0x5e, 0x18}, "Unhandled OpCode found : 185e at 00001000"},  // addf.l
      {{0x04, 0x00}, "Unhandled OpCode found : 04 at 00001000"},    // getpte
  };
  for (const row& r : rows) {
    // Each row overwrites the start of the program area, and each message names 1000 as the PC, so
    // every row has to fault on its first instruction.
    bus.load(program_origin, r.bytes);
    expect_halt_on_step(r.message);
  }
  // An enabled floating-point condition stops TRAPFL.
  bus.poke(program_origin, 0xcb, 1);
  // Both settings are made together: bit 8 of the PSW and bit 4 of TKCW. The no-op test sets
  // neither and TRAPFL passes.
  cpu.m_reg[v60_reg::psw] |= 0x100;
  cpu.m_reg[v60_reg::tkcw] = 0x10;
  expect_halt_on_step("Hit TRAPFL! PC=1000");
}

// The run loop stops at the fault with the rest of its budget unspent; a
// halted CPU runs nothing, and a reset clears the halt.
TEST_F(v60_system_test, AHaltEndsTheRunUntilReset) {
  assembler program(program_origin);
  program.op("nop").op("nop").raw({0x04, 0x00});
  load(program);
  testing::internal::CaptureStderr();
  cpu.run(800);
  // The second call must neither print the message again nor use any cycles.
  cpu.run(800);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "v60: halted: Unhandled OpCode found : 04 at 00001002\n");
  EXPECT_TRUE(cpu.halted());
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin + 2);
  // Three instructions at 8 cycles each are charged, the two NOPs and the faulting one, so 776
  // cycles are left.
  EXPECT_EQ(cpu.m_cycles, 800 - 3 * 8);
  cpu.reset();
  EXPECT_FALSE(cpu.halted());
  EXPECT_EQ(cpu.halt_message(), "");
  // The program is still in bus memory, so only PC has to be set after the reset. A budget of 16
  // then covers exactly the two NOPs.
  cpu.m_reg[v60_reg::pc] = program_origin;
  cpu.run(16);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin + 2);
}

TEST(v60_group_tables, EveryInstructionOfTheGroupsHasAHandler) {
  const struct {
    uint8_t group;
    // The table indexes that must have a real handler; all others from 0 to 31 must hold the
    // group's stub.
    std::vector<int> entries;
  } groups[] = {
      {0x58, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x18, 0x19, 0x1a, 0x1b}},
      {0x59, {0x00, 0x01, 0x02, 0x10, 0x18}},
      {0x5a, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x18, 0x19, 0x1a, 0x1b}},
      {0x5b, {0x00, 0x02, 0x08, 0x09}},
      {0x5c, {0x00, 0x08, 0x09, 0x0a, 0x10, 0x18, 0x19, 0x1a, 0x1b}},
      {0x5d, {0x08, 0x09, 0x0a, 0x18, 0x19}},
      {0x5f, {0x00, 0x01}},
  };
  for (const auto& g : groups) {
    const auto& table = v60_group_table(g.group);
    for (int index = 0; index < 32; ++index) {
      bool implemented = std::find(g.entries.begin(), g.entries.end(), index) != g.entries.end();
      // Compares in both directions: a missing handler fails, and so does a handler whose index is
      // not listed. A new group instruction therefore needs an entry above.
      EXPECT_EQ(table[index] != v60_group_stub(g.group), implemented)
          << std::hex << int(g.group) << "/" << index;
    }
  }
  for (int b : {0x00, 0x01, 0x02, 0x10, 0x12, 0x13, 0x4a, 0x4b, 0xc8, 0xc9, 0xcb, 0xcd,
                0xea, 0xeb, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff}) {
    EXPECT_NE(v60_cpu::opcode_table[b], &v60_cpu::op_unhandled) << std::hex << b;
  }
}

}  // namespace
}  // namespace v60_test
