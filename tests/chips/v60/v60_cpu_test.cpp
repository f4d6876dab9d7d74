// Processor state, run loop, interrupts, exceptions, reset and snapshots.
#include <gtest/gtest.h>

#include <cstring>

#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// Drives a v60_cpu through its public state and entry points and compares registers, flags, pushed
// words and bus traffic with literal values. Most tests set PSW, SP or an interrupt line, then
// call run, step or one entry routine, and read the outcome straight from m_reg. The interrupt
// tests share a vector table and two self-branching loops, so PC alone tells whether the CPU is
// still idling or has entered the handler. Reset, snapshot, PSW and layout tests build their own
// CPU instead, because the fixture already resets its own and points it at a program.
constexpr uint32_t sbr = 0x10000;
constexpr uint32_t handler = 0x2000;
constexpr uint32_t isp = 0x7000;
constexpr uint32_t ie = 1u << 18;

// Both the main program and the handler are a branch to itself, so PC rests on one of two known
// addresses however many cycles are run.
class v60_interrupt_test : public cpu_fixture {
 protected:
  v60_interrupt_test() {
    assembler idle(program_origin);
    idle.branch("br", program_origin);
    load(idle);
    assembler service(handler);
    service.branch("br", handler);
    bus.load(handler, service.bytes());
    cpu.m_reg[v60_reg::sbr] = sbr;
    cpu.m_reg[v60_reg::isp] = isp;
    // Table entries are four bytes wide, so vector 0x43 is read from 0x10000 + 0x10c. Vectors
    // without an entry here must not be relied on by the tests.
    for (uint32_t vector : {2u, 0x40u, 0x43u}) bus.poke(sbr + vector * 4, handler, 4);
  }
};

// Line value 2 is a pulse that entry consumes, and 1 is a level that stays asserted. The level row
// has to come last, because the steps after the loop need the line still at 1.
TEST_F(v60_interrupt_test, PulsedIrqIsClearedWhenTakenLevelIrqStays) {
  struct row {
    uint8_t line;
    uint8_t line_after;
  } rows[] = {{2, 0}, {1, 1}};
  for (const row& r : rows) {
    cpu.m_reg[v60_reg::psw] = 0x10000000 | ie;
    cpu.m_reg[v60_reg::pc] = program_origin;
    cpu.set_irq_line(r.line);
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], handler) << int(r.line);
    EXPECT_EQ(cpu.m_irq_line, r.line_after) << int(r.line);
    // Entry disables interrupts, so a level line waits until IE is set again.
    EXPECT_FALSE(cpu.m_reg[v60_reg::psw] & ie);
  }
  cpu.m_reg[v60_reg::psw] |= ie;
  // The flag stays set from the earlier entries and PC is already at the handler, so only clearing
  // it first lets a second entry be seen.
  cpu.m_interrupt_taken = 0;
  cpu.run(8);
  EXPECT_EQ(cpu.m_interrupt_taken, 1);
}

TEST_F(v60_interrupt_test, PulseWaitsWhileInterruptsAreDisabled) {
  cpu.m_reg[v60_reg::psw] = 0x10000000;
  cpu.set_irq_line(2);
  // Eighty cycles are ten passes of the idle loop at eight cycles each; the pulse must survive all
  // of them.
  cpu.run(80);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin);
  EXPECT_EQ(cpu.m_irq_line, 2);
  EXPECT_EQ(cpu.m_interrupt_taken, 0);
  cpu.m_reg[v60_reg::psw] |= ie;
  cpu.run(8);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], handler);
  EXPECT_EQ(cpu.m_irq_line, 0);
}

// The entry happens inside set_nmi_line, without a run, and with IE clear as reset leaves it. The
// line goes 0-1, 1-1, 1-0, 0-1, and just the two rises may count.
TEST_F(v60_interrupt_test, NmiIsTakenOncePerRisingEdge) {
  int entries = 0;
  auto count = [&] {
    if (cpu.m_interrupt_taken) ++entries;
    cpu.m_interrupt_taken = 0;
  };
  cpu.set_nmi_line(1);
  count();
  cpu.set_nmi_line(1);
  count();
  EXPECT_EQ(entries, 1);
  cpu.set_nmi_line(0);
  count();
  cpu.set_nmi_line(1);
  count();
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], handler);
}

// SP 0x6000 is saved in the level 2 slot and replaced by 0x7000. The old PSW, with CY and S folded
// in as 0xa, goes to 0x6ffc, then PC to 0x6ff8. The new PSW has IS set, IE clear and level 0, and
// keeps the flags.
TEST_F(v60_interrupt_test, EntryFromLevelTwoBanksTheStackAndPushesPswAndPc) {
  cpu.m_reg[v60_reg::psw] = 0x02000000 | ie;  // IS clear, EL 2
  cpu.m_reg[v60_reg::sp] = 0x6000;
  cpu.m_reg[v60_reg::sbr] = sbr | 0xabc;  // low 12 bits ignored
  set_flags(1, 0, 1, 0);
  cpu.m_reg[v60_reg::pc] = 0x1234;
  cpu.take_interrupt(0x43);
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp + 2], 0x6000u);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], isp - 8);
  EXPECT_EQ(bus.peek(isp - 4, 4), 0x02000000u | ie | 0xa);
  EXPECT_EQ(bus.peek(isp - 8, 4), 0x1234u);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], handler);
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x90000000u | 0xa);
  EXPECT_EQ(cpu.m_interrupt_taken, 1);
}

TEST_F(v60_interrupt_test, VectorComesFromTheAcknowledgeCallback) {
  // Moving entry 0x40 away from the shared handler makes the two vectors tell apart by PC.
  bus.poke(sbr + 0x40 * 4, 0x3000, 4);
  cpu.m_reg[v60_reg::psw] |= ie;
  cpu.set_irq_line(2);
  cpu.try_interrupt();
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0x3000u);
  cpu.m_irq_ack = [] { return 3; };
  // The first entry cleared IE and consumed the pulse, so both must be set up again. The
  // callback's 3 is added to 0x40, giving vector 0x43.
  cpu.m_reg[v60_reg::psw] |= ie;
  cpu.set_irq_line(2);
  cpu.try_interrupt();
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], handler);
}

TEST_F(v60_interrupt_test, RunZeroTakesAPendingInterruptAndRunsNothing) {
  cpu.m_reg[v60_reg::psw] |= ie;
  cpu.set_irq_line(2);
  int hooks = 0;
  cpu.m_instruction_hook = [&](uint32_t) { ++hooks; };
  EXPECT_EQ(cpu.run(0), 0);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], handler);
  EXPECT_EQ(hooks, 0);
}

using v60_run_test = cpu_fixture;

// A budget of 10 goes 10, 2, -6: the second instruction starts because 2 cycles remain. The return
// value is the 10 requested, not the 16 spent.
TEST_F(v60_run_test, RunChargesEightCyclesAndCarriesTheExcess) {
  assembler program(program_origin);
  program.branch("br", program_origin);
  load(program);
  std::vector<uint32_t> hooked;
  cpu.m_instruction_hook = [&](uint32_t pc) { hooked.push_back(pc); };
  EXPECT_EQ(cpu.run(10), 10);
  EXPECT_EQ(hooked.size(), 2u);
  EXPECT_EQ(cpu.m_cycles, -6);
  // The debt of 6 is paid first, which leaves 0, so no instruction starts.
  cpu.run(6);
  EXPECT_EQ(hooked.size(), 2u);
  EXPECT_EQ(cpu.m_cycles, 0);
  // step runs one instruction without cycles or hook.
  EXPECT_EQ(cpu.step(), program_origin);
  EXPECT_EQ(cpu.m_cycles, 0);
  EXPECT_EQ(hooked.size(), 2u);
}

TEST_F(v60_run_test, CyclesChargedThroughTheLiveCounterEndTheRun) {
  // A bus that charges extra cycles per I/O read subtracts through m_live_cycles.
  assembler program(program_origin);
  program.branch("br", program_origin);
  load(program);
  int calls = 0;
  cpu.m_instruction_hook = [&](uint32_t) {
    ++calls;
    *cpu.m_live_cycles -= 100;
  };
  cpu.run(50);
  EXPECT_EQ(calls, 1);
  // One instruction costs its own 8 cycles plus the 100 taken by the hook, and the overdraft is
  // carried as usual.
  EXPECT_EQ(cpu.m_cycles, 50 - 108);
}

TEST(v60_cpu_reset, ResetState) {
  test_bus bus;
  v60_cpu cpu(bus);
  EXPECT_EQ(cpu.m_live_cycles, &cpu.m_cycles);
  EXPECT_EQ(cpu.m_start_pc, 0xfffffff0u);
  // These fields get nonzero values first, so a reset that skipped one would show.
  cpu.m_reg[5] = 7;
  cpu.m_irq_line = 2;
  cpu.m_input_stall = 1;
  cpu.m_am_result = 9;
  cpu.m_prev_pc = 0x55;
  cpu.reset();
  // The start address 0xfffffff0 is cut to its low 24 bits.
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], 0xfffff0u);
  EXPECT_EQ(cpu.m_reg[v60_reg::sp], 0u);
  EXPECT_EQ(cpu.m_reg[5], 0u);
  EXPECT_EQ(cpu.m_reg[v60_reg::sycw], 0x70u);
  EXPECT_EQ(cpu.m_reg[v60_reg::tkcw], 0xe000u);
  EXPECT_EQ(cpu.m_reg[v60_reg::pir], 0x6000u);
  EXPECT_EQ(cpu.m_reg[v60_reg::psw2], 0xf002u);
  EXPECT_EQ(cpu.m_irq_line, 0);
  EXPECT_EQ(cpu.m_input_stall, 0u);
  EXPECT_EQ(cpu.m_am_result, 0u);
  EXPECT_EQ(cpu.m_prev_pc, 0x55u);  // kept
  v60_cpu::snapshot s;
  cpu.save_snapshot(s);
  EXPECT_EQ(s.reg[v60_reg::psw], 0x10000000u);
  EXPECT_EQ(s.cy | s.ov | s.s | s.z, 0);
}

TEST(v60_cpu_snapshot, RoundTripAndLiveCounter) {
  test_bus bus;
  v60_cpu cpu(bus);
  cpu.reset();
  int32_t budget = 77;
  // With a separate counter attached, the snapshot must record the value behind the pointer as
  // well as m_cycles.
  cpu.m_live_cycles = &budget;
  cpu.m_cycles = 12;
  cpu.m_reg[3] = 0xdeadbeef;
  cpu.m_z = 1;
  cpu.m_op_size = 11;
  cpu.m_write_half = 0x1234;
  cpu.m_interrupt_taken = 1;
  v60_cpu::snapshot saved;
  cpu.save_snapshot(saved);
  EXPECT_EQ(saved.live_cycles, 77);
  EXPECT_EQ(saved.cycles, 12);

  v60_cpu other(bus);
  other.reset();
  int32_t other_budget = 0;
  other.m_live_cycles = &other_budget;
  // Loading writes 77 through the pointer the receiving CPU already has; the pointer itself is not
  // replaced.
  other.load_snapshot(saved);
  EXPECT_EQ(other.m_cycles, 12);
  EXPECT_EQ(other_budget, 77);
  EXPECT_EQ(other.m_reg[3], 0xdeadbeefu);
  EXPECT_EQ(other.m_z, 1);
  EXPECT_EQ(other.m_op_size, 11);
  EXPECT_EQ(other.m_write_half, 0x1234);
  EXPECT_EQ(other.m_interrupt_taken, 1);

  // With the pointer at its own count, the live count wins.
  v60_cpu own(bus);
  own.load_snapshot(saved);
  EXPECT_EQ(own.m_cycles, 77);

  v60_cpu::snapshot again;
  other.save_snapshot(again);
  // The comparison covers the whole record, padding included, and so reaches fields not checked by
  // name above.
  EXPECT_EQ(std::memcmp(&saved, &again, sizeof saved), 0);
}

TEST(v60_cpu_psw, WritePswBanksStackPointers) {
  test_bus bus;
  v60_cpu cpu(bus);
  cpu.reset();
  struct row {
    uint32_t old_psw, new_psw;
    int saved_to;  // register index that receives SP, or -1
    int loaded_from;
  } rows[] = {
      {0x10000000, 0x01000000, v60_reg::isp, v60_reg::l0sp + 1},   // IS set -> clear
      {0x03000000, 0x10000000, v60_reg::l0sp + 3, v60_reg::isp},   // IS clear -> set
      {0x00000000, 0x02000000, v60_reg::l0sp, v60_reg::l0sp + 2},  // level change
      {0x10000000, 0x12000000, -1, -1},                            // IS set: EL change keeps SP
  };
  for (const row& r : rows) {
    for (int n = 0; n < 68; ++n) cpu.m_reg[n] = 0;
    // Each banked stack pointer gets a value made from its own index, so the SP loaded later
    // reveals which slot it came from.
    for (int n = v60_reg::isp; n <= v60_reg::l0sp + 3; ++n) cpu.m_reg[n] = 0x100u * n;
    cpu.m_reg[v60_reg::psw] = r.old_psw;
    cpu.m_reg[v60_reg::sp] = 0xabcd;
    cpu.write_psw(r.new_psw | 0x9);
    // A flag byte holds the masked PSW bit rather than 0 or 1: CY is bit 3, hence 8. Code must
    // test it for nonzero.
    EXPECT_EQ(cpu.m_cy, 8);
    EXPECT_EQ(cpu.m_z, 1);
    EXPECT_EQ(cpu.m_ov | cpu.m_s, 0);
    if (r.saved_to < 0) {
      EXPECT_EQ(cpu.m_reg[v60_reg::sp], 0xabcdu);
    } else {
      EXPECT_EQ(cpu.m_reg[r.saved_to], 0xabcdu) << std::hex << r.old_psw;
      EXPECT_EQ(cpu.m_reg[v60_reg::sp], 0x100u * r.loaded_from) << std::hex << r.old_psw;
    }
  }
  // compose_psw folds nonzero flag bytes into bits 3..0.
  cpu.m_reg[v60_reg::psw] = 0x1000000f;
  // The stored PSW has all four low bits set, yet the result ends in 9, since the flag bytes
  // replace them.
  cpu.m_cy = 8;
  cpu.m_ov = 0;
  cpu.m_s = 0;
  cpu.m_z = 1;
  EXPECT_EQ(cpu.compose_psw(), 0x10000009u);
}

TEST(v60_cpu_psw, ExceptionPswEntersTheLevel) {
  test_bus bus;
  v60_cpu cpu(bus);
  cpu.reset();
  cpu.m_reg[v60_reg::psw] = 0x2b070000;  // bits 29, 27, 25..24 = 3, 18..16
  cpu.m_reg[v60_reg::sp] = 0x500;
  cpu.m_s = 1;
  // The return value is the old PSW with S folded in. The new one drops bits 29, 27 and 18..16,
  // sets bit 31 and takes level 1, while SP is saved in the slot of the old level 3.
  EXPECT_EQ(cpu.exception_psw(false, 1), 0x2b070002u);
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x81000002u);
  EXPECT_EQ(cpu.m_reg[v60_reg::l0sp + 3], 0x500u);
  // Passing true sets IS, which is bit 28.
  cpu.exception_psw(true, 0);
  EXPECT_EQ(cpu.m_reg[v60_reg::psw], 0x90000002u);
}

// A bus that provides only byte access: the defaults assemble the rest.
class byte_bus : public v60_bus {
 public:
  uint8_t read8(uint32_t address) override {
    order.push_back(address);
    // Each byte read equals the low byte of its address, so an assembled word shows where every
    // byte came from.
    return static_cast<uint8_t>(address);
  }
  void write8(uint32_t address, uint8_t value) override { writes.push_back({address, value}); }
  std::vector<uint32_t> order;
  std::vector<std::pair<uint32_t, uint8_t>> writes;
};

TEST(v60_bus_defaults, WideAccessesAreLittleEndianLowAddressFirst) {
  byte_bus bus;
  v60_space program{&bus, false};
  EXPECT_EQ(program.read32(0xff000010), 0x13121110u);  // masked to 24 bits
  EXPECT_EQ(bus.order, (std::vector<uint32_t>{0x10, 0x11, 0x12, 0x13}));
  program.write32(0x20, 0xa1b2c3d4);
  ASSERT_EQ(bus.writes.size(), 4u);
  EXPECT_EQ(bus.writes[0], std::make_pair(0x20u, uint8_t{0xd4}));
  EXPECT_EQ(bus.writes[3], std::make_pair(0x23u, uint8_t{0xa1}));
  v60_space io{&bus, true};
  // The bus overrides no I/O access: reads give all ones, and the write leaves the count at 4.
  EXPECT_EQ(io.read8(1), 0xffu);
  EXPECT_EQ(io.read16(1), 0xffffu);
  EXPECT_EQ(io.read32(1), 0xffffffffu);
  io.write32(1, 5);
  EXPECT_EQ(bus.writes.size(), 4u);
}

TEST(v60_state_layout, StateIsAStandardLayoutRecordAtTheStartOfTheCpu) {
  static_assert(std::is_standard_layout_v<v60_state>);
  static_assert(std::is_trivially_copyable_v<v60_cpu::snapshot>);
  test_bus bus;
  v60_cpu cpu(bus);
  // A vtable pointer placed ahead of the state would shift it and fail here, and the register
  // offset below relies on this.
  EXPECT_EQ(static_cast<void*>(static_cast<v60_state*>(&cpu)), static_cast<void*>(&cpu));
  EXPECT_EQ(reinterpret_cast<char*>(&cpu.m_reg[v60_reg::pc]) - reinterpret_cast<char*>(&cpu),
            static_cast<std::ptrdiff_t>(offsetof(v60_state, m_reg) + 4 * v60_reg::pc));
}

}  // namespace
}  // namespace v60_test
