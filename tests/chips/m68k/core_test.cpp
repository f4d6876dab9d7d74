// The core's interface: reset, the run loop and its slice counters, interrupt
// requests and how they are taken, exception frames per CPU type, registers by
// number, contexts, threads and direct pages.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "chips/m68k/exceptions.h"
#include "chips/m68k/m68k.h"
#include "chips/m68k/opcode_table.h"
#include "chips/m68k/test_bus.h"

namespace core_test {

using m68k_test::bus;

// The fixed layout every test builds on: code at 0x1000 and the supervisor stack growing down from
// 0x8000. Handlers are placed at 0x2000, 0x3000 or 0x3400, clear of both.
constexpr uint32_t stack_top = 0x8000;
constexpr uint32_t program = 0x1000;
// One-word instruction without side effects. It costs 4 cycles on the 68000 and 68010 and 2 on the
// 68020 and 68040, so cycle totals below translate directly into instruction counts.
constexpr uint16_t nop = 0x4E71;

// A processor of a type at `program`, supervisor stack at `stack_top`, with
// the reset cycles already charged.
void start(uint32_t type) {
  // The core and the bus keep state between tests, so each case starts from here. Afterwards the
  // reset vectors are in bus memory, which is why a test may call m68k_reset() again and get
  // `stack_top` and `program` back.
  bus().clear();
  m68k_test::start_cpu(type, stack_top, program);
}

TEST(m68k_reset, loads_stack_and_pc_and_charges_the_reset_exception) {
  struct row {
    uint32_t type;
    int32_t reset_cycles;
  };
  for (row r : {row{M68000, 40}, row{M68010, 40}, row{M68020, 4}, row{M68040, 4}}) {
    SCOPED_TRACE(r.type);
    start(r.type);
    // Enough NOPs for the longest run below: 96 cycles at 2 cycles each is 48 instructions.
    for (int i = 0; i < 64; ++i) bus().poke16(program + 2 * i, nop);
    // A wrong A7 on purpose, so the stack check passes only if the reset really reloads it from
    // the vector.
    m68k_cpu.regs[15] = 0x1234;
    m68k_reset();
    EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_sp), stack_top);
    EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_pc), program);
    // Only the upper byte of SR is compared: supervisor state with interrupt mask 7. The condition
    // codes are left out of the check.
    EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_sr) & 0xFF00, 0x2700u);
    // A budget below the reset cycles runs nothing and reports the reset.
    EXPECT_EQ(m68k_run(r.reset_cycles - 10), r.reset_cycles);
    EXPECT_EQ(m68k_cpu.pc, program);
    // The short run above used up the pending reset charge; a second reset makes it due again.
    m68k_reset();
    const int32_t used = m68k_run(100);
    const int32_t nop_cycles = r.type == M68000 || r.type == M68010 ? 4 : 2;
    const int32_t budget = 100 - r.reset_cycles;
    // When budget remains after the reset, the result counts only the instructions, rounded up to
    // whole NOPs. On the 68000, 100 - 40 leaves 60 cycles, so 15 NOPs and a result of 60, not 100.
    // On the 68020, 100 - 4 gives 96.
    EXPECT_EQ(used, (budget + nop_cycles - 1) / nop_cycles * nop_cycles);
  }
}

TEST(m68k_reset, drops_a_level_7_edge_that_came_before_it) {
  start(M68000);
  // Vector 31 is the level 7 autovector. If the old edge survived the reset, the PC would end up
  // near 0x3000 instead of after the NOP.
  bus().poke32(31 * 4, 0x3000);
  bus().poke16(program, nop);
  m68k_set_irq_level(7);
  // Dropping the level does not withdraw the edge, which is latched separately in `nmi_due`; the
  // reset has to clear it.
  m68k_set_irq_level(0);
  m68k_reset();
  // With reset cycles still due, a zero budget would be spent on the reset alone and the NOP would
  // never run, so the check would prove nothing.
  m68k_cpu.reset_cycles_due = 0;
  m68k_run(0);
  EXPECT_EQ(m68k_cpu.pc, program + 2) << "the old edge must not be taken after the reset";
}

// The budget is tested after an instruction, not before it, so a budget of 0 works as a single
// step. Many tests here rely on that. After the run `prev_pc` already holds the address of the
// next instruction, not of the one just executed.
TEST(m68k_run, zero_budget_runs_exactly_one_instruction) {
  start(M68000);
  bus().load_words(program, {0x7001, 0x7202});  // MOVEQ #1,D0; MOVEQ #2,D1
  EXPECT_EQ(m68k_run(0), 4);
  EXPECT_EQ(m68k_cpu.regs[0], 1u);
  EXPECT_EQ(m68k_cpu.regs[1], 0u);
  EXPECT_EQ(m68k_cpu.prev_pc, program + 2);
}

TEST(m68k_run, slice_counters_follow_adjustments) {
  start(M68000);
  for (int i = 0; i < 64; ++i) bus().poke16(program + 2 * i, nop);
  std::vector<int32_t> seen;
  bus().idle_probe = [&](uint32_t) {
    seen.push_back(m68k_cycles_used());
    if (seen.size() == 2) m68k_stop_timeslice();
  };
  // One flag byte per 16-bit word of address space, indexed by PC >> 1. Setting them all makes the
  // probe fire before each instruction.
  std::vector<uint8_t> flags(0x20000, 1);
  m68k_idle_flags = flags.data();
  const int32_t used = m68k_run(100);
  // The core holds a bare pointer into the local vector, so it must be cleared before the vector
  // goes out of scope.
  m68k_idle_flags = nullptr;
  // The probe ran before each of the first two instructions; stopping the
  // slice in the second keeps the cycles used so far and ends after it.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(used, 8);
  EXPECT_EQ(m68k_cpu.pc, program + 4);
}

TEST(m68k_run, negative_adjustment_ends_the_slice_uncounted) {
  start(M68000);
  for (int i = 0; i < 64; ++i) bus().poke16(program + 2 * i, nop);
  std::vector<uint8_t> flags(0x20000, 0);
  // Only the third NOP is flagged: (0x1000 + 4) >> 1 = index 0x802.
  flags[(program + 4) >> 1] = 1;
  m68k_idle_flags = flags.data();
  bus().idle_probe = [](uint32_t pc) {
    EXPECT_EQ(pc, program + 4);
    EXPECT_EQ(m68k_cycles_left(), 92);
    m68k_adjust_timeslice(-m68k_cycles_left());
  };
  const int32_t used = m68k_run(100);
  m68k_idle_flags = nullptr;
  // Unlike m68k_stop_timeslice(), the adjustment shrinks the slice itself: 100 - 92 leaves a total
  // of 8, all used. The probed NOP still runs and overshoots by 4, giving 12.
  EXPECT_EQ(used, 12);  // two NOPs before the probe, the probed one after it
}

// Level 7 is edge triggered: `nmi_due` is set only on a change to 7 from another level. Virtual
// lines are held individually and the highest one asserted becomes the request, so releasing 5
// uncovers 3. `irq_level` keeps the level in bits 8 to 10, lined up with the SR mask: level 5 is
// 0x500.
TEST(m68k_irq, level_7_edges_and_virtual_lines) {
  start(M68000);
  m68k_set_irq_level(7);
  m68k_set_irq_level(7);
  EXPECT_EQ(m68k_cpu.nmi_due, 1u);
  m68k_cpu.nmi_due = 0;
  m68k_set_irq_level(7);
  EXPECT_EQ(m68k_cpu.nmi_due, 0u) << "already at level 7: no new edge";
  m68k_set_irq_level(0);
  m68k_set_irq_level(7);
  EXPECT_EQ(m68k_cpu.nmi_due, 1u);

  start(M68000);
  m68k_set_virtual_irq(3, 1);
  m68k_set_virtual_irq(5, 1);
  EXPECT_EQ(m68k_cpu.irq_level, 0x500u);
  m68k_set_virtual_irq(5, 0);
  EXPECT_EQ(m68k_cpu.irq_level, 0x300u);
  EXPECT_EQ(m68k_virtual_irq(3), 1u);
  EXPECT_EQ(m68k_virtual_irq(5), 0u);
  m68k_set_virtual_irq(3, 0);
  EXPECT_EQ(m68k_cpu.irq_level, 0u);
  m68k_set_virtual_irq(7, 1);
  EXPECT_EQ(m68k_cpu.irq_level, 0x700u);
  EXPECT_EQ(m68k_cpu.nmi_due, 1u);
}

// An interrupt at the start of a slice, by CPU type: cycles, frame, vector.
TEST(m68k_irq, autovector_is_taken_at_slice_start) {
  struct row {
    uint32_t type;
    int32_t cycles;
    uint32_t frame_bytes;
  };
  // The 68000 pushes SR and PC, 6 bytes; later types add a format and vector word, making 8.
  for (row r : {row{M68000, 44, 6}, row{M68010, 46, 8}, row{M68020, 30, 8}}) {
    SCOPED_TRACE(r.type);
    start(r.type);
    bus().poke32(0x68, 0x3000);  // level 2 autovector
    bus().poke16(0x3000, nop);
    // Mask 1 lets level 2 through; a request must be above the mask to be taken.
    m68k_write_register(m68k_reg_sr, 0x2100);
    m68k_set_irq_level(2);
    const int32_t used = m68k_run(0);
    // The exception plus the handler's first NOP, since the interrupt does not count as the one
    // instruction of a zero budget: 44 + 4 = 48 on the 68000, 30 + 2 = 32 on the 68020.
    EXPECT_EQ(used, r.cycles + (r.type == M68020 ? 2 : 4));
    EXPECT_EQ(m68k_cpu.irq_mask, 0x200u);
    EXPECT_EQ(m68k_cpu.irq_level, 0u);
    EXPECT_EQ(m68k_cpu.pc, 0x3002u);
    EXPECT_EQ(m68k_cpu.regs[15], stack_top - r.frame_bytes);
    // The stacked SR is the one from before the exception, with mask 1, although the live mask is
    // already 2.
    EXPECT_EQ(bus().peek16(stack_top - r.frame_bytes), 0x2100u);
    EXPECT_EQ(bus().peek32(stack_top - r.frame_bytes + 2), program);
    if (r.frame_bytes == 8) {
      EXPECT_EQ(bus().peek16(stack_top - 2), 0x68u);
    }
  }
}

TEST(m68k_irq, masked_request_waits_for_an_sr_load) {
  start(M68000);
  bus().poke32(0x68, 0x3000);
  bus().load_words(program, {0x46FC, 0x2100});  // MOVE #0x2100,SR
  // Mask 2 blocks level 2. The MOVE lowers it to 1, and the interrupt is taken before the same
  // m68k_run(0) returns, so its 44 cycles add to the MOVE's 16. No handler instruction runs, and
  // the return address skips both words of the MOVE.
  m68k_write_register(m68k_reg_sr, 0x2200);
  m68k_set_irq_level(2);
  const int32_t used = m68k_run(0);
  EXPECT_EQ(m68k_cpu.pc, 0x3000u) << "taken inside the MOVE to SR";
  EXPECT_EQ(used, 16 + 44);
  EXPECT_EQ(bus().peek32(stack_top - 4), program + 4);
}

// Level 3 uses vector 24 + 3 = 27 at 0x6C, which holds zero here. The core then jumps through
// vector 15 at 0x3C, but the frame still records 27 * 4 = 0x6C.
TEST(m68k_irq, zero_autovector_falls_back_to_vector_15) {
  start(M68010);
  bus().poke32(0x3C, 0x3400);
  m68k_write_register(m68k_reg_sr, 0x2000);
  bus().poke16(0x3400, nop);
  m68k_set_irq_level(3);
  m68k_run(0);
  EXPECT_EQ(m68k_cpu.pc, 0x3402u);
  EXPECT_EQ(bus().peek16(stack_top - 2), (24u + 3) * 4) << "the frame names the autovector";
}

TEST(m68k_irq, master_stack_interrupt_leaves_a_throwaway_frame) {
  start(M68020);
  // SR goes first: it selects which stack pointer is live in A7 and which are banked when the next
  // two writes arrive.
  m68k_write_register(m68k_reg_sr, 0x3000);  // S and M set: A7 is the MSP
  m68k_write_register(m68k_reg_msp, 0x6000);
  m68k_write_register(m68k_reg_isp, 0x7000);
  bus().poke32(0x6C, 0x3000);
  bus().poke16(0x3000, nop);
  m68k_set_irq_level(3);
  m68k_run(0);
  EXPECT_EQ(m68k_cpu.m_bit, 0u);
  EXPECT_EQ(m68k_cpu.regs[15], 0x7000u - 8);
  EXPECT_EQ(bus().peek16(0x6000 - 2), 0x006Cu) << "format 0 on the master stack";
  EXPECT_EQ(bus().peek16(0x7000 - 2), 0x106Cu) << "format 1 on the interrupt stack";
  // The throwaway frame's SR still shows M set, as it was before the interrupt, while the live M
  // bit is already clear.
  EXPECT_EQ(bus().peek16(0x7000 - 8), 0x3000u | 0x2000u);
}

// A halted processor reports the whole budget as used, so a caller's timing moves on, and it
// discards a level 7 edge instead of saving it.
TEST(m68k_halt, halted_processor_runs_nothing_and_drops_the_edge) {
  start(M68000);
  bus().poke16(program, nop);
  m68k_halt();
  m68k_set_irq_level(7);
  EXPECT_EQ(m68k_run(50), 50);
  EXPECT_EQ(m68k_cpu.pc, program);
  EXPECT_EQ(m68k_cpu.nmi_due, 0u);
}

// ILLEGAL and an unassigned word cost exactly the exception, by CPU type.
TEST(m68k_exceptions, illegal_instruction_frame_and_cost) {
  struct row {
    uint32_t type;
    uint16_t opcode;
    int32_t cycles;
    uint32_t frame_bytes;
  };
  for (row r : {row{M68000, 0x4AFC, 34, 6}, row{M68000, 0x4E7C, 34, 6}, row{M68010, 0x4AFC, 38, 8},
                row{M68020, 0x4AFC, 20, 8}, row{SCC68070, 0x4AFC, 38, 8}}) {
    SCOPED_TRACE(r.opcode);
    start(r.type);
    bus().poke32(0x10, 0x2000);
    bus().poke16(program, r.opcode);
    // Starting in user state shows the switch too: the supervisor bit, stored as 4, must be set
    // and the frame must land on the ISP, not on the user stack.
    m68k_write_register(m68k_reg_sr, 0x0000);
    m68k_write_register(m68k_reg_isp, stack_top);
    EXPECT_EQ(m68k_run(0), r.cycles);
    EXPECT_EQ(m68k_cpu.pc, 0x2000u);
    EXPECT_EQ(m68k_cpu.s_bit, 4u);
    EXPECT_EQ(m68k_cpu.regs[15], stack_top - r.frame_bytes);
    EXPECT_EQ(bus().peek16(stack_top - r.frame_bytes), 0x0000u);
    // The saved PC is the faulting instruction's own address, not the one after it.
    EXPECT_EQ(bus().peek32(stack_top - r.frame_bytes + 2), program);
    if (r.frame_bytes == 8) {
      EXPECT_EQ(bus().peek16(stack_top - 2), 0x0010u);
    }
  }
}

TEST(m68k_exceptions, chk_on_68020_pushes_a_format_2_frame) {
  start(M68020);
  bus().poke32(0x18, 0x2000);
  bus().load_words(program, {0x4181});  // CHK.W D1,D0
  // CHK.W traps when the low word is below zero or above the bound in D1; -1 takes the first case.
  m68k_cpu.regs[0] = 0xFFFF;            // -1
  m68k_cpu.regs[1] = 5;
  m68k_run(0);
  // The 12 bytes from the new stack top: SR, return PC, the word 0x2018 (format 2, vector offset
  // 0x18), and the address of the CHK.
  EXPECT_EQ(m68k_cpu.regs[15], stack_top - 12);
  EXPECT_EQ(bus().peek16(stack_top - 6), 0x2018u);
  EXPECT_EQ(bus().peek32(stack_top - 4), program) << "the CHK's own address";
  EXPECT_EQ(bus().peek32(stack_top - 10), program + 2) << "the next instruction";
}

TEST(m68k_registers, stack_pointers_by_mode) {
  start(M68000);
  m68k_write_register(m68k_reg_usp, 0x111);
  EXPECT_EQ(m68k_cpu.sp_bank[0], 0x111u) << "supervisor state: USP is banked";
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_isp), stack_top);
  // Leaving supervisor state through the register moves A7 between the banks.
  m68k_write_register(m68k_reg_sr, 0x0000);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_a7), 0x111u);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_usp), 0x111u);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_isp), stack_top);
  m68k_write_register(m68k_reg_sr, 0x2000);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_a7), stack_top);
  // A register number outside the known set reads as 0.
  EXPECT_EQ(m68k_read_register(nullptr, 40), 0u);
  // SFC keeps only 3 bits, so 0xFF reads back as 7.
  m68k_write_register(m68k_reg_sfc, 0xFF);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_sfc), 7u);
}

TEST(m68k_registers, cpu_type_reads_back) {
  m68k_start_up();
  // The whole processor state is saved and put back at the end, because this test leaves an
  // arbitrary type selected.
  m68k_cpu_state saved = m68k_cpu;
  m68k_cpu.model_bit = 0;
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_cpu_type), 0u);
  for (uint32_t type = 1; type <= 10; ++type) {
    m68k_select_cpu(type);
    EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_cpu_type), type);
  }
  // Types 0 and 11 are out of range and are ignored, so type 10 from the end of the loop stays
  // selected.
  m68k_select_cpu(0);
  m68k_select_cpu(11);
  EXPECT_EQ(m68k_read_register(nullptr, m68k_reg_cpu_type), 10u);
  m68k_cpu = saved;
}

TEST(m68k_context, round_trip_across_cpu_types) {
  start(M68000);
  m68k_cpu.regs[3] = 0xDEADBEEF;
  m68k_set_irq_level(4);
  std::vector<uint8_t> context(m68k_context_bytes());
  // A null buffer only asks for the size; the second call does the actual save.
  EXPECT_EQ(m68k_save_context(nullptr), context.size());
  EXPECT_EQ(m68k_save_context(context.data()), context.size());
  m68k_select_cpu(M68040);
  m68k_cpu.regs[3] = 0;
  // Reads the saved copy: the live D3 was just cleared and the live type is now a 68040.
  EXPECT_EQ(m68k_read_register(context.data(), 3), 0xDEADBEEFu);
  EXPECT_EQ(m68k_read_register(context.data(), m68k_reg_cpu_type), 1u);
  // Loading null changes nothing, so the 68040 stays selected.
  m68k_load_context(nullptr);
  EXPECT_EQ(m68k_cpu.model_bit, 512u);
  m68k_load_context(context.data());
  EXPECT_EQ(m68k_cpu.model_bit, 1u);
  EXPECT_EQ(m68k_cpu.addr_bus_mask, 0x00FFFFFFu);
  EXPECT_EQ(m68k_cpu.irq_level, 0x400u);
  EXPECT_EQ(m68k_cpu.regs[3], 0xDEADBEEFu);
  bus().poke16(program, nop);
  // The restored level 4 request is still pending. Masking it keeps the run to the NOP alone,
  // whose 4 cycles tell the 68000 table from the 68040's 2.
  m68k_cpu.irq_mask = 0x700;
  EXPECT_EQ(m68k_run(0), 4) << "the 68000's cycle table came back with the context";
}

// The FPU's arithmetic state is part of the processor: a board switched out
// and back in finds its own rounding mode and flags, not the other board's.
TEST(m68k_context, arithmetic_state_travels_with_the_context) {
  start(M68000);
  m68k_cpu.softfloat.sf_rounding_mode = sf_round_down;
  m68k_cpu.softfloat.sf_exception_flags = sf_flag_inexact;
  std::vector<uint8_t> board_a(m68k_context_bytes());
  m68k_save_context(board_a.data());
  // A default state stands for the second board: round to nearest even, no flags, 80-bit
  // precision.
  m68k_cpu.softfloat = sf_state{};
  std::vector<uint8_t> board_b(m68k_context_bytes());
  m68k_save_context(board_b.data());
  m68k_load_context(board_a.data());
  EXPECT_EQ(m68k_cpu.softfloat.sf_rounding_mode, sf_round_down);
  EXPECT_EQ(m68k_cpu.softfloat.sf_exception_flags, sf_flag_inexact);
  m68k_load_context(board_b.data());
  EXPECT_EQ(m68k_cpu.softfloat.sf_rounding_mode, sf_round_nearest_even);
  EXPECT_EQ(m68k_cpu.softfloat.sf_exception_flags, 0);
  EXPECT_EQ(m68k_cpu.softfloat.sf_extended_precision, 80);
}

// Each thread has its own current processor: two boards run at once.
TEST(m68k_threads, each_thread_has_its_own_processor) {
  auto count_down = [](uint32_t start_value, uint32_t* result, int64_t* cycles) {
    start(M68000);
    // loop: DBF D1,loop; then BRA.B to itself.
    bus().load_words(program, {0x51C9, 0xFFFE, 0x60FE});
    m68k_cpu.regs[1] = start_value;
    *cycles = 0;
    while (m68k_cpu.pc != program + 4) *cycles += m68k_run(100);
    *result = m68k_cpu.regs[1];
  };
  uint32_t reference_a = 0;
  uint32_t reference_b = 0;
  int64_t reference_cycles_a = 0;
  int64_t reference_cycles_b = 0;
  // DBF counts only the low word, so the upper half is a marker that must survive: 0xAAAA0000 |
  // 3000 ends as 0xAAAAFFFF. These runs, one after the other, give the cycle counts the concurrent
  // ones must match.
  count_down(0xAAAA0000u | 3000, &reference_a, &reference_cycles_a);
  count_down(0xBBBB0000u | 5000, &reference_b, &reference_cycles_b);
  uint32_t a = 0;
  uint32_t b = 0;
  int64_t cycles_a = 0;
  int64_t cycles_b = 0;
  std::thread first(count_down, 0xAAAA0000u | 3000, &a, &cycles_a);
  std::thread second(count_down, 0xBBBB0000u | 5000, &b, &cycles_b);
  first.join();
  second.join();
  EXPECT_EQ(a, 0xAAAAFFFFu);
  EXPECT_EQ(b, 0xBBBBFFFFu);
  EXPECT_EQ(cycles_a, reference_cycles_a);
  EXPECT_EQ(cycles_b, reference_cycles_b);
  // The two counts differ, so the comparisons above could not pass with the results swapped.
  EXPECT_NE(cycles_a, cycles_b);
}

TEST(m68k_pages, direct_pages_serve_reads_and_writes) {
  start(M68000);
  // Static because the core keeps a pointer to the table; it is detached again before the checks.
  static m68k_memory_pages pages{};
  uint8_t* ram = &bus().memory[0];
  pages.page[0] = {ram, ram};
  m68k_set_memory_pages(&pages);
  // MOVE.L #0x12345678,(0x2000).W; MOVE.W (0x2002).W,D0
  bus().load_words(program, {0x21FC, 0x1234, 0x5678, 0x2000, 0x3038, 0x2002});
  // Logging starts only after the program is loaded, so the log can hold nothing but accesses made
  // while running.
  bus().logging = true;
  m68k_run(0);
  m68k_run(0);
  m68k_set_memory_pages(nullptr);
  EXPECT_TRUE(bus().log.empty()) << "page accesses bypass the bus";
  EXPECT_EQ(bus().peek32(0x2000), 0x12345678u);
  // 0x2002 is the low half of the big-endian long just written, so D0 gets 0x5678.
  EXPECT_EQ(m68k_cpu.regs[0] & 0xFFFF, 0x5678u);
}

// A core that was handed no bus, or null, sees an open bus: all ones read,
// writes lost, and nothing for the idle flags to call.
TEST(m68k_bus, without_a_board_the_bus_is_open) {
  start(M68000);
  m68k_set_bus(nullptr);
  // The reset vectors are themselves read from the open bus, so SP and PC both come out as all
  // ones.
  m68k_reset();
  EXPECT_EQ(m68k_cpu.regs[15], 0xFFFFFFFFu);
  EXPECT_EQ(m68k_cpu.pc, 0xFFFFFFFFu);
  const m68k_bus& open = m68k_current_bus();
  open.write16(open.context, 0x2000, 0x1234);
  EXPECT_EQ(open.read8(open.context, 0x2000), 0xFFu);
  EXPECT_EQ(open.read16(open.context, 0x2000), 0xFFFFu);
  EXPECT_EQ(open.read_disasm32(open.context, 0x2000), 0xFFFFFFFFu);
  // Passes by not crashing: the open bus has a callable probe too.
  open.idle_probe(open.context, 0);

  start(M68000);
  EXPECT_EQ(m68k_cpu.pc, program) << "start hands the bench board's bus back";
}

TEST(m68k_irq, latch_read_lowers_the_request_for_the_next_slice) {
  start(M68000);
  // Reading this address lowers the interrupt request, as a sound latch would. The masked MOVE.B
  // does that read, so when the mask drops to 0 the next run executes the NOP, ending at program +
  // 4 + 2, instead of entering the handler at 0x3000.
  bus().latch_address = 0x2000;
  bus().poke32(0x68, 0x3000);
  bus().load_words(program, {0x1038, 0x2000, 0x4E71});  // MOVE.B (0x2000).W,D0; NOP
  m68k_write_register(m68k_reg_sr, 0x2200);             // level 2 is masked for now
  m68k_set_irq_level(2);
  m68k_run(0);
  EXPECT_EQ(m68k_cpu.irq_level, 0u);
  m68k_write_register(m68k_reg_sr, 0x2000);
  m68k_run(0);
  EXPECT_EQ(m68k_cpu.pc, program + 6) << "the read request is gone: no interrupt";
}

TEST(m68k_start_up, builds_the_tables_once) {
  m68k_start_up();
  const m68k_handler saved = m68k_handler_table[0x4E7C];
  // A planted handler acts as a marker: a second start-up that rebuilt the table would overwrite
  // it. The entry is restored afterwards because other tests use the same table.
  m68k_handler_table[0x4E7C] = m68k_raise_line_a;
  m68k_start_up();
  EXPECT_EQ(m68k_handler_table[0x4E7C], m68k_raise_line_a);
  m68k_handler_table[0x4E7C] = saved;
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and matches
// the formatted message against its stderr.
TEST(m68k_fatal_exit, prints_and_exits_with_status_1) {
  EXPECT_EXIT(m68k_fatal("m68k: %s %d", "bad", 3), testing::ExitedWithCode(1), "m68k: bad 3");
}

}  // namespace core_test
