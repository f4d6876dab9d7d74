// Interrupt acceptance (modes 0, 1 and 2, NMI, the EI delay, HALT) as a table
// of scenarios, and the core's own rules: reset state, R counting, prefix
// chains, bus order, cycle wrap and the register dump.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/log/log_capture.h"
#include "chips/z80/z80.h"
#include "z80_test_bus.h"

namespace {

struct machine {
  z80_core core;
  std::unique_ptr<z80_test_bus> bus = std::make_unique<z80_test_bus>();

  explicit machine(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& memory = {}) {
    z80_reset(core);
    bus->attach(core);
    core.sp = 0x8000;
    for (const auto& [address, bytes] : memory) {
      for (size_t k = 0; k < bytes.size(); ++k) bus->ram[(address + k) & 0xffff] = bytes[k];
    }
  }
  uint16_t stack_word() const {
    return static_cast<uint16_t>(bus->ram[core.sp + 1] << 8 | bus->ram[core.sp]);
  }
};

// One step of a scenario, with what the owner does right before it.
struct step_action {
  bool pulse = false;
  uint8_t data = 0;
  bool nmi = false;
};

struct interrupt_scenario {
  const char* name;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> memory;
  bool iff;  // IFF1 and IFF2 at the start
  uint8_t mode;
  uint8_t i;
  std::vector<step_action> steps;
  // Expected afterwards.
  uint16_t pc;
  uint16_t sp;
  uint16_t stack_word;  // checked when sp != 0x8000
  uint32_t cycles;
  uint8_t r;
  bool iff1, iff2, halted, irq_pending;
};

constexpr step_action none{};
constexpr step_action irq_ff{true, 0xff, false};
constexpr step_action nmi{false, 0, true};

// Each row: memory, IFF1/IFF2, mode, I, the owner's actions per step, then
// PC, SP, the word on the stack, T-states, R, IFF1, IFF2, halted, pending.
// clang-format off
const interrupt_scenario interrupt_scenarios[] = {
    // EI; NOP with a request pending: taken at the end of the NOP's step.
    {"ei_delays_request_by_one_instruction", {{0, {0xfb, 0x00}}}, false, 1, 0, {irq_ff, none},
     0x0038, 0x7ffe, 0x0002, 4 + 4 + 13, 3, false, false, false, false},
    // EI; DI with a request pending: never taken.
    {"ei_then_di_takes_nothing", {{0, {0xfb, 0xf3}}}, false, 1, 0, {irq_ff, none},
     0x0002, 0x8000, 0, 8, 2, false, false, false, true},
    // The step of EI itself takes no request, even with the flip-flops set.
    {"ei_step_takes_no_request", {{0, {0xfb, 0x00}}}, true, 1, 0, {irq_ff},
     0x0001, 0x8000, 0, 4, 1, true, true, false, true},
    // HALT, two halted steps, then a request: 4 T-states and one R per halted
    // step; the return address is past the HALT.
    {"halt_until_request", {{0, {0x76}}}, true, 1, 0, {none, none, irq_ff},
     0x0038, 0x7ffe, 0x0001, 4 + 4 + 4 + 13, 4, false, false, false, false},
    // HALT with interrupts disabled stays halted.
    {"halt_without_interrupts_stays", {{0, {0x76}}}, false, 1, 0, {none, irq_ff, none},
     0x0001, 0x8000, 0, 12, 3, false, false, true, true},
    // Mode 2 with I = 0x12 and data 0x35 reads the vector at 0x1235/0x1236.
    {"mode_2_vector", {{0, {0x00}}, {0x1235, {0x78, 0x56}}}, true, 2, 0x12, {{true, 0x35, false}},
     0x5678, 0x7ffe, 0x0001, 4 + 19, 2, false, false, false, false},
    // Mode 0 runs the data byte (RST 38h) on top of 11 T-states.
    {"mode_0_runs_data_byte", {{0, {0x00}}}, true, 0, 0, {irq_ff},
     0x0038, 0x7ffe, 0x0001, 4 + 11 + 11, 3, false, false, false, false},
    // A request made while IFF1 is clear waits until EI lets it in.
    {"request_waits_for_ei", {{0, {0x00, 0xfb, 0x00}}}, false, 1, 0, {irq_ff, none, none},
     0x0038, 0x7ffe, 0x0003, 12 + 13, 4, false, false, false, false},
    // NMI: IFF1 cleared, IFF2 kept, the call to 0x0066 costs 11.
    {"nmi_keeps_iff2", {{0, {0x00}}}, true, 1, 0, {nmi},
     0x0066, 0x7ffe, 0x0001, 4 + 11, 2, false, true, false, false},
    // NMI is taken with interrupts disabled, and before a pending request.
    {"nmi_before_request", {{0, {0x00}}}, false, 1, 0, {{true, 0xff, true}},
     0x0066, 0x7ffe, 0x0001, 15, 2, false, false, false, true},
    // An NMI during HALT, then RETN: IFF1 comes back from IFF2.
    {"nmi_in_halt_then_retn", {{0, {0x76}}, {0x66, {0xed, 0x45}}}, true, 1, 0, {none, nmi, none},
     0x0001, 0x8000, 0, 4 + 4 + 11 + 14, 5, true, true, false, false},
    // The same with RETI: IFF1 stays clear.
    {"nmi_in_halt_then_reti", {{0, {0x76}}, {0x66, {0xed, 0x4d}}}, true, 1, 0, {none, nmi, none},
     0x0001, 0x8000, 0, 4 + 4 + 11 + 14, 5, false, true, false, false},
};
// clang-format on

void PrintTo(const interrupt_scenario& s, std::ostream* out) {
  *out << s.name;
}

class Z80Interrupts : public testing::TestWithParam<interrupt_scenario> {};

TEST_P(Z80Interrupts, Scenario) {
  const interrupt_scenario& s = GetParam();
  machine m(s.memory);
  m.core.iff1 = s.iff;
  m.core.iff2 = s.iff;
  m.core.interrupt_mode = s.mode;
  m.core.i = s.i;
  for (const step_action& action : s.steps) {
    if (action.pulse) z80_pulse_irq(m.core, action.data);
    if (action.nmi) z80_raise_nmi(m.core);
    z80_step(m.core);
  }
  EXPECT_EQ(m.core.pc, s.pc);
  EXPECT_EQ(m.core.sp, s.sp);
  if (s.sp != 0x8000) {
    EXPECT_EQ(m.stack_word(), s.stack_word);
  }
  EXPECT_EQ(m.core.cycles, s.cycles);
  EXPECT_EQ(m.core.r, s.r);
  EXPECT_EQ(m.core.iff1, s.iff1);
  EXPECT_EQ(m.core.iff2, s.iff2);
  EXPECT_EQ(m.core.halted, s.halted);
  EXPECT_EQ(m.core.irq_pending, s.irq_pending);
}

INSTANTIATE_TEST_SUITE_P(Table, Z80Interrupts, testing::ValuesIn(interrupt_scenarios),
                         [](const testing::TestParamInfo<interrupt_scenario>& info) {
                           return std::string(info.param.name);
                         });

TEST(Z80Core, SecondPulseReplacesTheDataByte) {
  machine m({{0, {0x00}}, {0x1240, {0x00, 0x30}}});
  m.core.iff1 = m.core.iff2 = 1;
  m.core.interrupt_mode = 2;
  m.core.i = 0x12;
  z80_pulse_irq(m.core, 0x35);
  z80_pulse_irq(m.core, 0x40);
  z80_step(m.core);
  EXPECT_EQ(m.core.pc, 0x3000);
}

TEST(Z80Core, WithdrawnRequestIsNotTaken) {
  machine m;
  m.core.iff1 = m.core.iff2 = 1;
  m.core.interrupt_mode = 1;
  z80_pulse_irq(m.core, 0xff);
  m.core.irq_pending = 0;
  z80_step(m.core);
  EXPECT_EQ(m.core.pc, 1);
  EXPECT_TRUE(m.core.iff1);
}

TEST(Z80Core, ResetStatePushesFfAndDumpsIt) {
  z80_core core;
  core.cycles = 1234;
  z80_reset(core);
  EXPECT_EQ(core.read_memory, nullptr);
  EXPECT_EQ(core.write_port, nullptr);
  EXPECT_EQ(core.context, nullptr);
  EXPECT_EQ(core.cycles, 0u);
  EXPECT_EQ(core.sp, 0xffff);
  EXPECT_EQ(z80_get_f(core), 0xff);

  auto bus = std::make_unique<z80_test_bus>();
  bus->attach(core);
  bus->ram[0] = 0xf5;  // PUSH AF
  testing::internal::CaptureStdout();
  z80_dump(core);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PC: 0000, AF: FFFF, BC: 0000, DE: 0000, HL: 0000, SP: FFFF, IX: 0000, IY: 0000, I: "
            "00, R: 00\t(F5 00 00 00), cyc: 0\n");
  z80_step(core);
  EXPECT_EQ(bus->ram[0xfffd], 0xff);
  EXPECT_EQ(bus->ram[0xfffe], 0xff);
  EXPECT_EQ(core.sp, 0xfffd);
}

TEST(Z80Core, DumpPrintsTheWholeThirtyTwoBitCounter) {
  machine m({{0x1234, {0x01, 0x02, 0x03, 0x04}}});
  m.core.pc = 0x1234;
  m.core.cycles = 0xffffffffu;
  testing::internal::CaptureStdout();
  z80_dump(m.core);
  std::string line = testing::internal::GetCapturedStdout();
  EXPECT_NE(line.find("\t(01 02 03 04), cyc: 4294967295\n"), std::string::npos) << line;
}

TEST(Z80Core, FlagsAreStoredInReverseOrderOfTheFByte) {
  z80_core core;
  z80_reset(core);
  z80_set_f(core, 0x80);  // S
  EXPECT_EQ(std::bit_cast<uint8_t>(core.flags), 0x01);
  EXPECT_EQ(core.flags.s, 1);
  z80_set_f(core, 0x01);  // C
  EXPECT_EQ(std::bit_cast<uint8_t>(core.flags), 0x80);
  EXPECT_EQ(core.flags.c, 1);
  z80_set_f(core, 0x28);  // F5, F3
  EXPECT_EQ(core.flags.f5, 1);
  EXPECT_EQ(core.flags.f3, 1);
  EXPECT_EQ(z80_get_f(core), 0x28);
}

// T-states and R increments of instruction forms whose counting the core fixes.
struct timing_case {
  const char* name;
  std::vector<uint8_t> code;
  int steps;
  uint32_t cycles;
  uint8_t r;
};

const timing_case timing_cases[] = {
    {"last_of_two_index_prefixes_wins", {0xdd, 0xfd, 0x21, 0x34, 0x12}, 1, 18, 3},
    {"index_prefix_on_plain_opcode", {0xdd, 0x00}, 1, 8, 2},
    {"indexed_rotate", {0xdd, 0xcb, 0x01, 0x06}, 1, 23, 2},
    {"indexed_bit", {0xdd, 0xcb, 0x01, 0x46}, 1, 20, 2},
    {"bit_on_hl", {0xcb, 0x46}, 1, 12, 2},
    {"rotate_on_hl", {0xcb, 0x06}, 1, 15, 2},
    {"djnz_taken_then_not", {0x06, 0x02, 0x10, 0xfe}, 3, 7 + 13 + 8, 3},
    {"index_prefix_before_ed", {0xdd, 0xed, 0x44}, 1, 4 + 8, 3},
};

void PrintTo(const timing_case& t, std::ostream* out) {
  *out << t.name;
}

class Z80Timing : public testing::TestWithParam<timing_case> {};

TEST_P(Z80Timing, CyclesAndRefresh) {
  const timing_case& t = GetParam();
  machine m({{0, t.code}});
  for (int k = 0; k < t.steps; ++k) z80_step(m.core);
  EXPECT_EQ(m.core.cycles, t.cycles);
  EXPECT_EQ(m.core.r, t.r);
}

INSTANTIATE_TEST_SUITE_P(Table, Z80Timing, testing::ValuesIn(timing_cases),
                         [](const testing::TestParamInfo<timing_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Z80Core, PrefixChainLoadsTheLastIndexRegister) {
  machine m({{0, {0xdd, 0xfd, 0x21, 0x34, 0x12}}});
  z80_step(m.core);
  EXPECT_EQ(m.core.iy, 0x1234);
  EXPECT_EQ(m.core.ix, 0);
  EXPECT_EQ(m.core.pc, 5);
}

TEST(Z80Core, IndexedRotateCopiesIntoRegisterOnlyForRegisterCodes) {
  machine m({{0, {0xdd, 0xcb, 0x02, 0x06, 0xdd, 0xcb, 0x02, 0x00}}, {0x1002, {0x81}}});
  m.core.ix = 0x1000;
  m.core.b = 0x55;
  z80_step(m.core);  // RLC (IX+2)
  EXPECT_EQ(m.bus->ram[0x1002], 0x03);
  EXPECT_EQ(m.core.b, 0x55);
  z80_step(m.core);  // RLC (IX+2),B
  EXPECT_EQ(m.bus->ram[0x1002], 0x06);
  EXPECT_EQ(m.core.b, 0x06);
}

TEST(Z80Core, OtdrRepeatsAt21AndEndsAt16) {
  // OTDR with B = 3 from 0x2002 down to port 0x40.
  machine m({{0, {0xed, 0xbb}}, {0x2000, {0x11, 0x22, 0x33}}});
  m.core.b = 3;
  m.core.c = 0x40;
  m.core.h = 0x20;
  m.core.l = 0x02;
  std::vector<uint32_t> step_cycles;
  while (m.core.pc == 0) {
    uint32_t before = m.core.cycles;
    z80_step(m.core);
    step_cycles.push_back(m.core.cycles - before);
  }
  EXPECT_EQ(step_cycles, (std::vector<uint32_t>{21, 21, 16}));
  std::vector<z80_port_access> want = {{0x40, 0x33, true}, {0x40, 0x22, true}, {0x40, 0x11, true}};
  EXPECT_EQ(m.bus->port_log, want);
  EXPECT_EQ(m.core.b, 0);
  EXPECT_TRUE(m.core.flags.z);
  EXPECT_EQ(m.core.pc, 2);
}

// Regression from the vectors: a repeating LDIR showed the LDI rule in F5 and
// F3 and kept WZ; it shows bits 13 and 11 of its own address, with WZ just past
// its first byte. The last, non-repeating step follows the LDI rule again.
TEST(Z80Core, RepeatingLdirShowsItsAddressInF5AndF3) {
  machine m({{0x2800, {0xed, 0xb0}}, {0x1000, {0x00, 0x00}}});
  m.core.pc = 0x2800;
  m.core.a = 0;
  m.core.h = 0x10;
  m.core.d = 0x11;
  m.core.c = 2;
  z80_step(m.core);
  EXPECT_EQ(m.core.pc, 0x2800);
  EXPECT_EQ(m.core.wz, 0x2801);
  EXPECT_EQ(z80_get_f(m.core) & 0x28, 0x28);
  z80_step(m.core);
  EXPECT_EQ(m.core.pc, 0x2802);
  EXPECT_EQ(z80_get_f(m.core) & 0x28, 0x00);
}

// Regression from the vectors: a repeating INIR kept the WZ of INI (BC + 1);
// like every repeating block instruction it points WZ past its first byte.
TEST(Z80Core, RepeatingInirPointsWzAtItself) {
  machine m({{0x0400, {0xed, 0xb2}}});
  m.core.pc = 0x0400;
  m.core.b = 2;
  m.core.c = 0x10;
  m.core.h = 0x20;
  z80_step(m.core);
  EXPECT_EQ(m.core.pc, 0x0400);
  EXPECT_EQ(m.core.wz, 0x0401);
  EXPECT_EQ(m.bus->ram[0x2000], z80_test_bus::port_value(0x10));
}

TEST(Z80Core, LdRAKeepsBitSevenWhileCounting) {
  machine m({{0, {0xed, 0x4f, 0x00}}});
  m.core.a = 0xff;
  z80_step(m.core);
  EXPECT_EQ(m.core.r, 0xff);
  z80_step(m.core);
  EXPECT_EQ(m.core.r, 0x80);
}

TEST(Z80Core, LdARReadsAfterItsOwnIncrements) {
  machine m({{0, {0xed, 0x5f}}});
  m.core.r = 0x7e;
  z80_step(m.core);
  EXPECT_EQ(m.core.a, 0x00);  // 0x7e + 2 wraps in the low seven bits
  EXPECT_TRUE(m.core.flags.z);
}

TEST(Z80Core, CycleCounterWrapsAndBudgetLoopKeepsRunning) {
  machine m;  // all NOPs
  m.core.cycles = 0xfffffffeu;
  const uint32_t start = m.core.cycles;
  int steps = 0;
  while (static_cast<uint32_t>(m.core.cycles - start) < 40) {
    z80_step(m.core);
    ++steps;
  }
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(m.core.cycles, 38u);
}

TEST(Z80Core, UnknownEdReportsAndGoesOn) {
  machine m({{0, {0xed, 0x77, 0x3c}}});
  testing::internal::CaptureStderr();
  z80_step(m.core);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown ED opcode: 77\n");
  EXPECT_EQ(m.core.cycles, 8u);
  EXPECT_EQ(m.core.r, 2);
  EXPECT_EQ(m.core.pc, 2);
  z80_step(m.core);  // INC A runs next
  EXPECT_EQ(m.core.a, 0x00);
}

// A guest looping over unknown ED opcodes reports the first one once; the
// machine's log tells how many more it met when it ends.
TEST(Z80Core, UnknownEdInAGuestLoopReportsOnceAndCountsTheRest) {
  machine m({{0, {0xed, 0x77, 0xed, 0x7f, 0x18, 0xfa}}});  // ED 77; ED 7F; JR back to 0
  log_capture log;
  {
    log_scope scope(log.record());
    for (int step = 0; step < 3 * 1000; ++step) z80_step(m.core);
  }
  EXPECT_EQ(m.core.pc, 0);
  EXPECT_EQ(log.text(), "unknown ED opcode: 77\n");
  EXPECT_EQ(log.finished_text(),
            "unknown ED opcode: 77\n"
            "z80: unknown ED opcode: repeated 1999 more times\n");
}

// The order of bus cycles: pushes write low then high, word reads fetch the
// high byte first, read-modify-write reads before it writes.
struct access {
  char kind;  // 'r' or 'w'
  uint16_t address;
  bool operator==(const access&) const = default;
};

struct order_bus {
  uint8_t ram[0x10000] = {};
  std::vector<access> log;
};

TEST(Z80Core, BusOrder) {
  auto bus = std::make_unique<order_bus>();
  z80_core core;
  z80_reset(core);
  core.read_memory = [](void* context, uint16_t address) {
    auto* b = static_cast<order_bus*>(context);
    b->log.push_back({'r', address});
    return b->ram[address];
  };
  core.write_memory = [](void* context, uint16_t address, uint8_t value) {
    auto* b = static_cast<order_bus*>(context);
    b->log.push_back({'w', address});
    b->ram[address] = value;
  };
  core.context = bus.get();
  const uint8_t program[] = {0xc5, 0xe1, 0x2a,
                             0x00, 0x30, 0x34};  // PUSH BC, POP HL, LD HL,(3000h), INC (HL)
  for (size_t k = 0; k < sizeof program; ++k) bus->ram[k] = program[k];
  core.sp = 0x4000;

  z80_step(core);
  EXPECT_EQ(bus->log, (std::vector<access>{{'r', 0}, {'w', 0x3ffe}, {'w', 0x3fff}}));
  bus->log.clear();
  z80_step(core);
  EXPECT_EQ(bus->log, (std::vector<access>{{'r', 1}, {'r', 0x3fff}, {'r', 0x3ffe}}));
  bus->log.clear();
  z80_step(core);
  EXPECT_EQ(bus->log,
            (std::vector<access>{{'r', 2}, {'r', 4}, {'r', 3}, {'r', 0x3001}, {'r', 0x3000}}));
  bus->log.clear();
  z80_step(core);
  EXPECT_EQ(bus->log, (std::vector<access>{{'r', 5}, {'r', 0}, {'w', 0}}));
}

}  // namespace
