// Instruction behaviour the 68000 vectors do not reach: the other CPU types,
// the slice rules, bus order, and the core's own choices for flags and frames.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "chips/m68k/m68k.h"
#include "chips/m68k/memory.h"
#include "chips/m68k/program_fixture.h"
#include "chips/m68k/test_bus.h"

namespace instructions_test {

using m68k_test::bus;
using m68k_test::bus_access;

using m68k_test::a;
using m68k_test::d;
using m68k_test::handler;
using m68k_test::program;
using m68k_test::stack_top;
using m68k_test::start;
using m68k_test::step;

// The z_test field works in reverse: zero means Z is set. BNE therefore falls through on 0 and
// branches on 1. The target counts from the word after the opcode, so a displacement of 4 lands on
// program + 6.
TEST(m68k_branches, bcc_outcomes_on_the_68000) {
  start(M68000, {0x6604});  // BNE.B *+6
  m68k_cpu.z_test = 0;      // Z set
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(m68k_cpu.pc, program + 2);
  start(M68000, {0x6604});
  m68k_cpu.z_test = 1;
  EXPECT_EQ(step(), 10);
  EXPECT_EQ(m68k_cpu.pc, program + 6);
  start(M68000, {0x6600, 0x0010});  // BNE.W, not taken
  m68k_cpu.z_test = 0;
  EXPECT_EQ(step(), 12);
  EXPECT_EQ(m68k_cpu.pc, program + 4);
}

TEST(m68k_branches, long_displacement_exists_from_the_68020) {
  // A displacement byte of 0xFF is an ordinary -1 here, giving program + 2 - 1. On the 68020 the
  // same byte announces a 32-bit displacement in the next two words, 0x00000100.
  start(M68000, {0x66FF, 0x0000, 0x0100});
  m68k_cpu.z_test = 1;
  step();
  EXPECT_EQ(m68k_cpu.pc, program + 1) << "an 8-bit branch by -1";
  start(M68020, {0x66FF, 0x0000, 0x0100});
  m68k_cpu.z_test = 1;
  EXPECT_EQ(step(), 6);
  EXPECT_EQ(m68k_cpu.pc, program + 2 + 0x100);
}

TEST(m68k_branches, branch_to_itself_consumes_the_slice) {
  // The expected total is a whole number of 10-cycle branches, and a budget spent exactly still
  // admits one more. Both 100 and 105 therefore end at 11 * 10 = 110.
  for (int32_t budget : {100, 105}) {
    start(M68000, {0x60FE});
    EXPECT_EQ(m68k_run(budget), 110) << budget;
    EXPECT_EQ(m68k_cpu.pc, program);
  }
  start(M68000, {0x4ED0});  // JMP (A0)
  a(0) = program;
  // With 8 cycles per jump, 12 passes reach only 96, so the thirteenth brings the total to 104.
  EXPECT_EQ(m68k_run(100), 104);
  start(M68000, {0x4ED0, 0x4E71});
  a(0) = program + 2;
  EXPECT_EQ(step(), 8) << "a jump elsewhere does not end the slice";
}

// The count is tested as a 16-bit value: a low word of 0 becomes 0xFFFF and ends the loop, with no
// borrow into the upper word. The loop target counts from the displacement word, hence program + 2
// + 0x20, while an expired loop continues at program + 4.
TEST(m68k_branches, dbcc_counts_the_low_word_only) {
  struct row {
    uint32_t type;
    uint32_t before;
    uint32_t after;
    int32_t cycles;
    uint32_t pc;
  };
  for (row r : {row{M68000, 0x12340000, 0x1234FFFF, 14, program + 4},
                row{M68000, 0x12340001, 0x12340000, 10, program + 2 + 0x20},
                row{M68010, 0x00000000, 0x0000FFFF, 18, program + 4},
                row{M68010, 0x00000005, 0x00000004, 12, program + 2 + 0x20}}) {
    start(r.type, {0x51C8, 0x0020});  // DBF D0
    d(0) = r.before;
    EXPECT_EQ(step(), r.cycles);
    EXPECT_EQ(d(0), r.after);
    EXPECT_EQ(m68k_cpu.pc, r.pc);
  }
  // A true condition ends the loop before the decrement, so D0 must still hold 7.
  start(M68000, {0x50C8, 0x0020});  // DBT never touches Dn
  d(0) = 7;
  EXPECT_EQ(step(), 12);
  EXPECT_EQ(d(0), 7u);
}

TEST(m68k_branches, scc_and_trapcc) {
  // HI needs both C and Z clear. A nonzero z_test supplies the clear Z, and only the low byte of
  // D3 may turn to 0xFF.
  start(M68000, {0x52C3});  // SHI D3
  d(3) = 0xABCDEF00;
  m68k_cpu.z_test = 1;
  EXPECT_EQ(step(), 6);
  EXPECT_EQ(d(3), 0xABCDEFFFu);
  // A byte push through A7 moves it by 2, not 1, which keeps the stack pointer even.
  start(M68000, {0x50E7});  // ST -(A7)
  EXPECT_EQ(step(), 14);
  EXPECT_EQ(a(7), stack_top - 2);
  EXPECT_EQ(bus().peek8(stack_top - 2), 0xFFu);

  start(M68000, {0x57FB, 0x0000, 0x0000});  // TRAPEQ.L
  EXPECT_EQ(step(), 34);
  EXPECT_EQ(bus().peek32(stack_top - 4), program) << "illegal before the 68020";
  start(M68020, {0x57FB, 0x0000, 0x0000});
  // With Z clear the trap is not taken, but the long operand must still be skipped: 2 opcode bytes
  // + 4 operand bytes = 6.
  m68k_cpu.z_test = 1;
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(m68k_cpu.pc, program + 6);
  start(M68020, {0x50FC});  // TRAPT
  EXPECT_EQ(step(), 20);
  EXPECT_EQ(bus().peek16(stack_top - 6), 0x201Cu) << "format 2, vector 7";
}

// Two different bases are in play: the return address lies after the displacement word, at program
// + 4, while the target counts from the displacement word itself, at program + 2.
TEST(m68k_flow, bsr_w_pushes_the_address_after_its_displacement) {
  start(M68000, {0x6100, 0x0010});
  EXPECT_EQ(step(), 18);
  EXPECT_EQ(bus().peek32(stack_top - 4), program + 4);
  EXPECT_EQ(m68k_cpu.pc, program + 2 + 0x10);
}

TEST(m68k_flow, jsr_pc_relative) {
  start(M68000, {0x4EBA, 0x0100});  // JSR (d16,PC)
  step();
  EXPECT_EQ(bus().peek32(stack_top - 4), program + 4);
  EXPECT_EQ(m68k_cpu.pc, program + 2 + 0x100);
}

TEST(m68k_flow, rte_frames_on_the_68010) {
  start(M68010, {0x4E73});
  a(7) = stack_top - 58;
  // The stacked SR keeps S set. If it were clear, A7 would be the user stack pointer after the
  // return, and the check on the 58 removed bytes would look at the wrong register.
  bus().poke16(a(7), 0x2000);
  bus().poke32(a(7) + 2, 0x2222);
  bus().poke16(a(7) + 6, 0x8008);
  step();
  EXPECT_EQ(a(7), stack_top) << "format 8 removes 58 bytes";
  EXPECT_EQ(m68k_cpu.pc, 0x2222u);

  // Format 2 is not one the 68010 accepts, so RTE raises a format error, vector 14. It must leave
  // A7 above the rejected frame and push its own 8-byte frame below it.
  start(M68010, {0x4E73});
  a(7) = stack_top - 12;
  bus().poke16(a(7) + 6, 0x2008);
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(m68k_cpu.pc, handler);
  EXPECT_EQ(a(7), stack_top - 12 - 8) << "the bad frame stays under the new one";
  EXPECT_EQ(bus().peek16(a(7) + 6), 14u * 4);
  EXPECT_EQ(bus().peek32(a(7) + 2), program + 2);
}

TEST(m68k_flow, rte_throwaway_frame_returns_to_the_master_stack) {
  start(M68020, {0x4E73});
  // MSP is written while M is still clear, so A7 stays the interrupt stack pointer and the next
  // line sets up the other stack.
  m68k_write_register(m68k_reg_msp, 0x6000 - 8);
  a(7) = 0x7000 - 8;  // interrupt stack: format 1 frame with M set in its SR
  bus().poke16(a(7), 0x3700);
  bus().poke16(a(7) + 6, 0x1068);
  bus().poke16(0x6000 - 8, 0x0000);  // master stack: format 0 frame to user state
  bus().poke32(0x6000 - 6, 0x2468);
  bus().poke16(0x6000 - 2, 0x0068);
  // One RTE has to unwind both frames. The first is dropped and its SR selects the master stack;
  // the second supplies the PC and a user-state SR. Each stack pointer ends 8 bytes higher, at
  // 0x7000 and 0x6000.
  step();
  EXPECT_EQ(m68k_cpu.pc, 0x2468u);
  EXPECT_EQ(m68k_cpu.s_bit, 0u);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_msp), 0x6000u);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_isp), 0x7000u);
}

TEST(m68k_flow, rtr_loads_only_the_flags) {
  start(M68000, {0x4E77});
  a(7) = stack_top - 6;
  // The upper byte of this word is all ones, so any leak into the system half of SR would show.
  // The expected 0x271F keeps the old 0x27 and takes just the five flags.
  bus().poke16(a(7), 0xFF1F);
  bus().poke32(a(7) + 2, 0x2000);
  step();
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_sr), 0x271Fu);
  EXPECT_EQ(m68k_cpu.pc, 0x2000u);
}

TEST(m68k_flow, chk_flags) {
  struct row {
    uint32_t d0;
    bool traps;
    uint32_t sr;  // condition codes afterwards; X was set before
  };
  // Z follows whether D0 is zero, V and C are cleared, and X is kept. N changes only on a trap:
  // 0xFFFF is -1, below zero, and sets it; 7 is above the bound of 5 and clears it. Without a trap
  // the N set beforehand survives, as in 0x1C for D0 = 0.
  for (row r : {row{0x0000FFFF, true, 0x18}, row{0x00000007, true, 0x10},
                row{0x00000000, false, 0x1C}, row{0x00000003, false, 0x18}}) {
    start(M68000, {0x4181});                   // CHK.W D1,D0
    m68k_write_register(m68k_reg_sr, 0x271B);  // X N V C set, Z clear
    d(0) = r.d0;
    d(1) = 5;
    step();
    EXPECT_EQ(m68k_cpu.pc == handler, r.traps) << r.d0;
    EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_sr) & 0x1F, r.sr) << r.d0;
  }
}

// LINK lowers A7 by 4 before storing it, so the saved value is the address of its own slot; adding
// -8 then gives stack_top - 12. UNLK loads A7 from the stack, and that loaded value must win over
// the increment by 4.
TEST(m68k_flow, link_and_unlk_on_a7) {
  start(M68000, {0x4E57, 0xFFF8, 0x4E5F});  // LINK A7,#-8; UNLK A7
  step();
  EXPECT_EQ(a(7), stack_top - 12);
  EXPECT_EQ(bus().peek32(stack_top - 4), stack_top - 4);
  bus().poke32(a(7), 0x5550);
  step();
  EXPECT_EQ(a(7), 0x5550u);
  start(M68000, {0x4808, 0x0000, 0x0010});  // LINK.L A0 is illegal on the 68000
  EXPECT_EQ(step(), 34);
}

TEST(m68k_flow, stop_ends_the_slice_and_waits_for_an_interrupt) {
  start(M68000, {0x4E72, 0x2700, 0x4E71});
  // A stopped processor uses up exactly the budget it is given and stays stopped across calls,
  // with the PC already past the operand word.
  EXPECT_EQ(m68k_run(50), 50);
  EXPECT_EQ(m68k_run(30), 30);
  EXPECT_EQ(m68k_cpu.pc, program + 4);
  bus().poke16(handler, 0x4E71);
  // Level 7 gets through even though STOP loaded a mask of 7. The total is 44 cycles for the
  // interrupt plus 4 for the NOP placed at the handler.
  m68k_set_irq_level(7);
  EXPECT_EQ(m68k_run(0), 44 + 4);
  EXPECT_EQ(m68k_cpu.pc, handler + 2);

  start(M68000, {0x4E72, 0x2000});
  // The starting mask of 7 holds this request back. STOP then loads 0x2000, which lowers the mask
  // to 0 and lets level 3 in.
  m68k_set_irq_level(3);
  m68k_run(0);
  EXPECT_EQ(m68k_cpu.halt_state, 0u) << "the pending request is taken inside STOP";
  EXPECT_EQ(m68k_cpu.pc, handler);
}

TEST(m68k_flow, reset_and_privilege) {
  start(M68000, {0x4E70});
  d(0) = 0x1234;
  EXPECT_EQ(step(), 132);
  EXPECT_EQ(d(0), 0x1234u);
  start(M68000, {0x4E70});
  m68k_write_register(m68k_reg_sr, 0x0000);
  EXPECT_EQ(step(), 34);
  EXPECT_EQ(m68k_cpu.pc, handler);
  start(M68010, {0x4848});  // BKPT #0
  EXPECT_EQ(step(), 38);
  start(M68000, {0x4E4F});  // TRAP #15
  // TRAP #15 uses vector 32 + 15 = 47, and 47 * 4 = 0xBC. Its own target address sets it apart
  // from the other exceptions.
  bus().poke32(0xBC, 0x3300);
  EXPECT_EQ(step(), 34);
  EXPECT_EQ(m68k_cpu.pc, 0x3300u);
}

TEST(m68k_moves, move_long_to_predecrement_writes_low_word_first) {
  for (uint32_t type : {M68000, M68010}) {
    start(type, {0x2300});  // MOVE.L D0,-(A1)
    d(0) = 0x11223344;
    a(1) = 0x1000 + 0x1000;
    bus().logging = true;
    EXPECT_EQ(step(), type == M68000 ? 12 : 14);
    // The entries read as write flag, size in bytes, address and value. The low word goes to
    // 0x1FFE before the high word goes to 0x1FFC, so the order of the list matters.
    const std::vector<bus_access> writes = {{true, 2, 0x1FFE, 0x3344}, {true, 2, 0x1FFC, 0x1122}};
    std::vector<bus_access> seen;
    for (const bus_access& x : bus().log) {
      if (x.write) seen.push_back(x);
    }
    EXPECT_EQ(seen, writes);
    EXPECT_EQ(a(1), 0x1FFCu);
  }
}

TEST(m68k_moves, clr_writes_once_and_never_reads) {
  start(M68000, {0x42B9, 0x0000, 0x2000});  // CLR.L (0x2000).L
  bus().poke32(0x2000, 0xFFFFFFFF);
  bus().logging = true;
  step();
  // The whole log is compared, instruction fetches included, so a read of 0x2000 before the write
  // would add an entry and fail the test.
  const std::vector<bus_access> expected = {
      {false, 2, program, 0x42B9}, {false, 4, program + 2, 0x2000}, {true, 4, 0x2000, 0}};
  EXPECT_EQ(bus().log, expected);
}

TEST(m68k_moves, indexed_scale_by_cpu_type) {
  // MOVE.L (0,A0,D1.L*4),D0
  struct row {
    uint32_t type;
    uint32_t address;
  };
  for (row r :
       {row{M68000, 0x2010}, row{M68020, 0x2040}, row{M68LC040, 0x2010}, row{SCC68070, 0x2010}}) {
    start(r.type, {0x2030, 0x1C00});
    // The value is placed only at the address expected for the type: 0x2000 + 0x10 where the scale
    // bits are ignored, 0x2000 + 0x10 * 4 where they count.
    a(0) = 0x2000;
    d(1) = 0x10;
    bus().poke32(r.address, 0xCAFEF00D);
    step();
    EXPECT_EQ(d(0), 0xCAFEF00Du) << r.type;
  }
}

TEST(m68k_moves, full_format_extension_words) {
  // Brief on the 68000: 0x0900 is D0.L with displacement 0.
  start(M68000, {0x2030, 0x0900, 0x4E71});
  a(0) = 0x2000;
  d(0) = 0x20;
  bus().poke32(0x2020, 0x12345678);
  step();
  EXPECT_EQ(d(0), 0x12345678u);
  EXPECT_EQ(m68k_cpu.pc, program + 4);

  // On a 68020 the same word is full format with nothing more: no extra cost.
  start(M68020, {0x2030, 0x0900});
  a(0) = 0x2000;
  d(0) = 0x20;
  bus().poke32(0x2020, 0x12345678);
  EXPECT_EQ(step(), 2 + 7);
  EXPECT_EQ(d(0), 0x12345678u);

  // Memory indirect, pre-indexed with long base and outer displacements:
  // ([0x100,A0,D1.W],0x8) costs 13 more.
  start(M68020, {0x2030, 0x1133, 0x0000, 0x0100, 0x0000, 0x0008});
  // The index is added before the pointer is fetched: 0x2000 + 0x100 + 0x10 = 0x2110 holds 0x4000,
  // and the outer displacement leads to 0x4008.
  a(0) = 0x2000;
  d(1) = 0x10;
  bus().poke32(0x2110, 0x4000);
  bus().poke32(0x4008, 0xBEEF);
  EXPECT_EQ(step(), 2 + 7 + 13);
  EXPECT_EQ(d(0), 0xBEEFu);
  EXPECT_EQ(m68k_cpu.pc, program + 12);

  // Post-indexed ([0x10,A0],D1.W,0) with word displacements.
  start(M68020, {0x2030, 0x1126, 0x0010});
  // Here the index is added after the fetch: the pointer at 0x2010 is 0x5000, and D1 makes it
  // 0x5004.
  a(0) = 0x2000;
  d(1) = 4;
  bus().poke32(0x2010, 0x5000);
  bus().poke32(0x5004, 0xABCD);
  step();
  EXPECT_EQ(d(0), 0xABCDu);
}

TEST(m68k_moves, address_arithmetic_wraps_and_is_masked_only_on_the_bus) {
  start(M68000, {0x2020});  // MOVE.L -(A0),D0
  // 2 - 4 wraps to 0xFFFFFFFE. The register keeps all 32 bits, while the bus sees only the low 24,
  // 0xFFFFFE.
  a(0) = 2;
  bus().poke32(0xFFFFFE, 0x01020304);
  step();
  EXPECT_EQ(a(0), 0xFFFFFFFEu);
  EXPECT_EQ(d(0), 0x01020304u);
}

TEST(m68k_movem, predecrement_order_and_cost) {
  for (uint32_t type : {M68000, M68020}) {
    // The mask is reversed for predecrement: bit 15 is D0 and bit 0 is A7. Registers are stored
    // from A6 down to D0, which leaves them in ascending order in memory.
    start(type, {0x48E7, 0xC002});  // MOVEM.L D0-D1/A6,-(A7)
    d(0) = 0xD0D0D0D0;
    d(1) = 0xD1D1D1D1;
    a(6) = 0xA6A6A6A6;
    a(7) = 0x1000;
    bus().logging = true;
    EXPECT_EQ(step(), type == M68000 ? 32 : 16);
    EXPECT_EQ(a(7), 0x0FF4u);
    EXPECT_EQ(bus().peek32(0x0FFC), 0xA6A6A6A6u);
    EXPECT_EQ(bus().peek32(0x0FF8), 0xD1D1D1D1u);
    EXPECT_EQ(bus().peek32(0x0FF4), 0xD0D0D0D0u);
    int word_writes = 0;
    for (const bus_access& x : bus().log) word_writes += x.write && x.bytes == 2;
    // Three longs must appear as six word writes on both types, although their cycle counts
    // differ.
    EXPECT_EQ(word_writes, 6);
  }
  for (uint32_t type : {M68000, M68020, M68040}) {
    // The stored A7 is the value from before the decrement, on each type in the loop.
    start(type, {0x48E7, 0x0001});  // MOVEM.L A7,-(A7)
    a(7) = 0x1000;
    step();
    EXPECT_EQ(bus().peek32(0x0FFC), 0x1000u) << type;
  }
}

TEST(m68k_movem, loads_and_the_address_register) {
  // Word loads are sign-extended to 32 bits, for data registers too: 0x8000 becomes 0xFFFF8000.
  start(M68000, {0x4C98, 0x0201});  // MOVEM.W (A0)+,D0/A1
  a(0) = 0x2000;
  bus().poke16(0x2000, 0x8000);
  bus().poke16(0x2002, 0x7FFF);
  EXPECT_EQ(step(), 12 + 2 * 4);
  EXPECT_EQ(d(0), 0xFFFF8000u);
  EXPECT_EQ(a(1), 0x7FFFu);
  EXPECT_EQ(a(0), 0x2004u);

  // The loaded 0x9999 is lost, because the final incremented address is written to A0 last.
  // Without the increment, as in the next case, the loaded value stays.
  start(M68000, {0x4CD8, 0x0100});  // MOVEM.L (A0)+,A0
  a(0) = 0x2000;
  bus().poke32(0x2000, 0x9999);
  step();
  EXPECT_EQ(a(0), 0x2004u);

  start(M68000, {0x4CD0, 0x0101});  // MOVEM.L (A0),D0/A0
  a(0) = 0x2000;
  bus().poke32(0x2000, 0x1111);
  bus().poke32(0x2004, 0x2222);
  step();
  EXPECT_EQ(d(0), 0x1111u);
  EXPECT_EQ(a(0), 0x2222u);

  start(M68000, {0x4CFA, 0x0001, 0x0010});  // MOVEM.L (d16,PC),D0
  // The displacement counts from its own word, which follows the register mask, hence program + 4.
  bus().poke32(program + 4 + 0x10, 0x4444);
  step();
  EXPECT_EQ(d(0), 0x4444u);

  start(M68000, {0x48E0, 0x0000});  // empty list
  a(0) = 0x2000;
  bus().logging = true;
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(a(0), 0x2000u);
  EXPECT_EQ(bus().log.size(), 2u) << "only the opcode and the mask";
}

TEST(m68k_movep, byte_lanes) {
  start(M68000, {0x01C8, 0x0000});  // MOVEP.L D0,(0,A0)
  d(0) = 0x11223344;
  a(0) = 0x2000;
  step();
  // The bytes go to every second address, highest first: 0x11, 0x22, 0x33, 0x44 at 0x2000, 0x2002,
  // 0x2004, 0x2006. The bytes between stay 0.
  EXPECT_EQ(bus().peek32(0x2000), 0x11002200u);
  EXPECT_EQ(bus().peek32(0x2004), 0x33004400u);
  start(M68000, {0x0108, 0x0001});  // MOVEP.W (1,A0),D0
  d(0) = 0xAAAA0000;
  a(0) = 0x2000;
  bus().poke8(0x2001, 0x12);
  bus().poke8(0x2003, 0x34);
  step();
  EXPECT_EQ(d(0), 0xAAAA1234u);
}

TEST(m68k_status, move_from_sr_privilege_by_type) {
  for (uint32_t type : {M68000, M68010, SCC68070}) {
    start(type, {0x40C0});  // MOVE SR,D0
    // Clearing S puts the program in user state, where the 68000 still allows this read and the
    // other two types raise an exception.
    m68k_write_register(m68k_reg_sr, 0x0015);
    step();
    if (type == M68000) {
      EXPECT_EQ(d(0) & 0xFFFF, 0x0015u);
    } else {
      EXPECT_EQ(m68k_cpu.pc, handler) << type;
      EXPECT_EQ(bus().peek32(a(7) + 2), program);
    }
  }
  start(M68000, {0x42C0});  // MOVE CCR,D0
  EXPECT_EQ(step(), 34);
  start(M68010, {0x42C0});
  m68k_write_register(m68k_reg_sr, 0x271F);
  d(0) = 0xFFFF0000;
  EXPECT_EQ(step(), 4);
  // The flags are stored as a zero-extended word: the 0x27 of SR must not appear, and the upper
  // half of D0 stays.
  EXPECT_EQ(d(0), 0xFFFF001Fu);
}

TEST(m68k_status, sr_loads_switch_stacks_and_unmask) {
  start(M68000, {0x027C, 0x0000});  // ANDI #0,SR
  m68k_write_register(m68k_reg_usp, 0x4444);
  step();
  EXPECT_EQ(m68k_cpu.s_bit, 0u);
  EXPECT_EQ(m68k_cpu.irq_mask, 0u);
  // Clearing S swaps the live A7 for the user stack pointer, and the old value must remain
  // readable as ISP.
  EXPECT_EQ(a(7), 0x4444u);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_isp), stack_top);

  start(M68000, {0x44FC, 0xFFFF});  // MOVE #0xFFFF,CCR
  step();
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_sr), 0x271Fu);
}

TEST(m68k_status, movec_by_cpu_type) {
  struct row {
    uint32_t type;
    uint32_t written;
    uint32_t stored;  // kept, or 0xFFFFFFFF: illegal instruction
  };
  // MOVEC D0,CACR
  for (row r : {row{M68020, 0xFFFFFFFF, 0x0F}, row{M68030, 0xFFFFFFFF, 0xFF1F},
                row{M68040, 0xFFFFFFFF, 0xFFFFFFFF}, row{M68010, 1, 0xFFFFFFFF}}) {
    start(r.type, {0x4E7B, 0x0002});
    d(0) = r.written;
    step();
    if (r.type == M68010) {
      EXPECT_EQ(m68k_cpu.pc, handler);
    } else {
      EXPECT_EQ(m68k_cpu.cacr, r.stored) << r.type;
    }
  }
  start(M68010, {0x4E7B, 0x8000});  // MOVEC A0,SFC
  a(0) = 0x1234;
  step();
  // Only the low three bits are kept: 0x1234 & 7 = 4.
  EXPECT_EQ(m68k_cpu.sfc, 4u);
  start(M68020, {0x4E7B, 0x0803});  // MOVEC D0,MSP with M clear
  d(0) = 0x5678;
  step();
  // With M clear the master stack pointer is not the live one, so the write must reach its bank
  // slot and leave A7 alone.
  EXPECT_EQ(m68k_cpu.sp_bank[6], 0x5678u);
  EXPECT_EQ(a(7), stack_top);
  start(M68040, {0x4E7A, 0x0805});  // MOVEC MMUSR,D0 does nothing on the 68040
  d(0) = 0x77;
  EXPECT_EQ(step(), 6);
  EXPECT_EQ(d(0), 0x77u);
  start(M68030, {0x4E7A, 0x0805});
  EXPECT_EQ(step(), 20);
  EXPECT_EQ(m68k_cpu.pc, handler);
  start(M68010, {0x4E7A, 0x0801});
  m68k_write_register(m68k_reg_sr, 0x0000);
  EXPECT_EQ(step(), 38) << "privilege violation in user state";
  EXPECT_EQ(bus().peek16(a(7) + 6), 8u * 4);
  start(M68000, {0x4E7A, 0x0801});
  m68k_write_register(m68k_reg_sr, 0x0000);
  EXPECT_EQ(step(), 34) << "illegal first on the 68000";
  EXPECT_EQ(bus().peek32(0x10), handler);
}

TEST(m68k_status, moves_sizes_and_steps) {
  start(M68010, {0x0E10, 0x9000});  // MOVES.B (A0),A1
  a(0) = 0x2000;
  bus().poke8(0x2000, 0x80);
  step();
  // An address register receives the byte sign-extended to 32 bits; a data register, as in the
  // next case, changes only in its low byte.
  EXPECT_EQ(a(1), 0xFFFFFF80u);
  start(M68010, {0x0E10, 0x1000});  // MOVES.B (A0),D1
  a(0) = 0x2000;
  d(1) = 0x12345678;
  bus().poke8(0x2000, 0x80);
  step();
  EXPECT_EQ(d(1), 0x12345680u);
  start(M68010, {0x0E1F, 0x0800});  // MOVES.B D0,(A7)+
  step();
  EXPECT_EQ(a(7), stack_top + 2);
  start(M68020, {0x0E90, 0x0000});  // MOVES.L (A0),D0: 2 more in the 68020 class
  a(0) = 0x2000;
  EXPECT_EQ(step(), 9 + 2);
}

TEST(m68k_memory, bitfield_span_of_five_bytes) {
  // No instruction is stepped: start only prepares the processor and bus, and the bit-field
  // helpers are called directly.
  start(M68020, {0x4E71});
  bus().load_words(0x2000, {0x1234, 0x5678, 0x9A00});
  bus().logging = true;
  // Offset 7 plus width 32 covers 39 bits, so a long and a fifth byte are needed. The field comes
  // back aligned to bit 31.
  const m68k_bitfield_span span = m68k_bitfield_span_read(0x2000, 7, 32);
  EXPECT_EQ(span.raw, 0x12345678u);
  EXPECT_EQ(span.fifth_byte, 0x9Au);
  EXPECT_EQ(span.field, (0x12345678u << 7) | (0x9Au >> 1));
  // The write reuses the values from the read, so the log shows no second read. The first byte
  // goes from 0x12 to 0x13, as only its bit 0 belongs to the field.
  m68k_bitfield_span_write(0x2000, 7, 32, 0xFFFFFFFF, span.raw, span.fifth_byte);
  EXPECT_EQ(bus().peek32(0x2000), 0x13FFFFFFu) << "bits 7-1 of the first byte kept";
  EXPECT_EQ(bus().peek8(0x2004), 0xFEu) << "bit 0 of the fifth byte kept";
  const std::vector<bus_access> expected = {{false, 4, 0x2000, 0x12345678},
                                            {false, 1, 0x2004, 0x9A},
                                            {true, 4, 0x2000, 0x13FFFFFF},
                                            {true, 1, 0x2004, 0xFE}};
  EXPECT_EQ(bus().log, expected);
  bus().log.clear();
  // Eight bits at offset 0 fit in one byte, so a single access is enough, and the rest of the
  // field reads as zeros.
  const m68k_bitfield_span one = m68k_bitfield_span_read(0x2000, 0, 8);
  EXPECT_EQ(one.field, 0x13000000u);
  EXPECT_EQ(bus().log.size(), 1u);
}

}  // namespace instructions_test
