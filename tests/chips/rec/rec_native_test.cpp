// Native code against the interpreter: the same programs run by the
// interpreter's run loop, by the runtime interpreting, by native code and by
// native code without inline forms must agree on CPU state, bus writes and
// I/O, cycles and interrupt points after every scanline-sized slice.
#include <gtest/gtest.h>

#include <functional>

#include "rec_machine.h"
#include "support/test_sample.h"

namespace rec_test {
namespace rec_native_test {

using namespace v60_test;

constexpr uint32_t origin = 0x1000;
constexpr uint32_t data = 0x4000;
constexpr uint32_t handler_address = 0x3000;
constexpr int32_t line_budget = 5248 / 8;  // a scanline at 8 cycles per instruction
constexpr uint32_t io_port = 0x20;

// The main loop of most programs: register arithmetic, stores, a call, the
// three inline forms, a counted loop, I/O, and a jump table whose targets the
// code map gives as edges.
struct mixed_program {
  assembler main{origin};
  uint32_t table_jump = 0;
  std::vector<uint32_t> table_targets;
};

mixed_program build_mixed() {
  mixed_program p;
  assembler& a = p.main;
  auto loop = a.new_label(), skip = a.new_label(), skip2 = a.new_label(), inner = a.new_label();
  auto callee = a.new_label(), case0 = a.new_label(), case1 = a.new_label(), joined = a.new_label();
  a.op("mov.w", {imm(data), reg(3)});
  a.op("mov.w", {imm(0x12345), reg(1)});
  a.bind(loop);
  a.op("add.w", {reg(1), reg(2)});
  a.op("mov.w", {reg(2), ind(3)});
  a.op("mov.b", {direct(data + 0x40), reg(5)});
  a.op("add.b", {quick(3), direct(data + 0x40)});
  a.op("test1", {quick(3), reg(2)});
  a.branch("be", skip);
  a.op("inc.w", {reg(9)});
  a.bind(skip);
  a.branch("bsr", callee);
  a.op("cmp.w", {imm(0x40), reg(9)});
  a.branch("bne", skip2);
  a.op("mov.w", {quick(0), reg(9)});
  a.bind(skip2);
  a.op("mov.w", {quick(3), reg(6)});
  a.bind(inner);
  a.op("shl.w", {quick(1), reg(10)});
  a.op("xor.w", {reg(2), reg(10)});
  a.loop("dbne", 6, inner);
  a.op("out.w", {reg(10), direct(io_port)});
  a.op("in.h", {direct(io_port), reg(11)});
  // Jump table on bit 4 of R2.
  a.op("mov.w", {reg(2), reg(7)});
  a.op("shl.w", {imm(static_cast<uint32_t>(-2)), reg(7)});
  a.op("and.w", {quick(4), reg(7)});
  a.op("add.w", {imm(data + 0x80), reg(7)});
  a.op("mov.w", {ind(7), reg(8)});
  p.table_jump = a.here();
  a.op("jmp", {ind(8)});
  a.bind(case0);
  p.table_targets.push_back(a.here());
  a.op("add.w", {quick(5), reg(12)});
  a.branch("br", joined);
  a.bind(case1);
  p.table_targets.push_back(a.here());
  a.op("sub.w", {quick(2), reg(12)});
  a.bind(joined);
  a.op("mov.w", {reg(12), disp(8, 3)});
  a.branch("br", loop);
  a.bind(callee);
  a.op("push", {reg(7)});
  a.op("add.w", {quick(3), reg(7)});
  a.op("mov.w", {reg(7), disp(4, 3)});
  a.op("pop", {reg(7)});
  a.op("rsr");
  return p;
}

// Lays the mixed program and its table into a machine.
void load_mixed(machine& m, const mixed_program& p) {
  m.load(p.main);
  std::vector<uint8_t> table;
  for (uint32_t target : p.table_targets) {
    for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(target >> (8 * i)));
  }
  m.load(data + 0x80, table);
  assembler handler(handler_address);
  handler.op("add.w", {quick(1), reg(20)}).op("mov.w", {reg(20), disp(12, 3)}).op("rsr");
  m.load(handler);
  m.load(0x100, {handler_address & 0xff, (handler_address >> 8) & 0xff, 0, 0});  // vector 0x40
  m.cpu.m_reg[v60_reg::sp] = 0x9000;
}

rec::hints mixed_hints(const mixed_program& p, bool with_edges) {
  rec::hints code_map;
  code_map.entries.insert(origin);
  code_map.entries.insert(handler_address);
  if (with_edges) {
    for (uint32_t target : p.table_targets) code_map.edges[p.table_jump].insert(target);
  }
  return code_map;
}

using between_slices = std::function<void(int, machine&)>;

struct differential_case {
  const char* name;
  bool edges;
  int slices;
  between_slices between;
};

void no_change(int, machine&) {}

// Interrupts raised alike on every machine: pulses at some lines, and a
// level line held for a while, each with interrupts re-enabled by the host
// (the handler returns with rsr, leaving interrupts off).
void raise_interrupts(int slice, machine& m) {
  if (slice % 5 == 2) {
    m.cpu.m_reg[v60_reg::psw] |= 1u << 18;
    m.cpu.set_irq_line(2);
  }
  if (slice == 20) m.cpu.set_irq_line(1);
  if (slice > 20 && slice < 25) m.cpu.m_reg[v60_reg::psw] |= 1u << 18;
  if (slice == 25) m.cpu.set_irq_line(0);
}

// The I/O port stalls now and then, so the input instruction repeats.
void stall_input(int slice, machine& m) {
  std::vector<reply> replies;
  for (int i = 0; i < 40; ++i) {
    replies.push_back({static_cast<uint32_t>(slice * 100 + i), (i % 3) == 1});
  }
  m.bus.script_io(io_port, replies);
}

class rec_differential_test : public testing::TestWithParam<differential_case> {};

TEST_P(rec_differential_test, AllPathsAgreeAfterEveryLine) {
  const differential_case& c = GetParam();
  mixed_program p = build_mixed();
  machine_set machines(origin, mixed_hints(p, c.edges), [&](machine& m) { load_mixed(m, p); });
  ASSERT_TRUE(machines.started);
  run_alike(machines.pointers, c.slices, line_budget, c.between);
  const machine& native = machines[2];
  EXPECT_GT(native.stats.functions, 0u);
  EXPECT_GT(native.stats.native_op_instructions, 0u);
  EXPECT_EQ(machines[3].stats.native_op_instructions, 0u);
  EXPECT_GT(native.cpu.m_reg[12] | native.cpu.m_reg[9], 0u);  // the loop ran
}

INSTANTIATE_TEST_SUITE_P(
    programs, rec_differential_test,
    testing::Values(differential_case{"plain", true, 40, no_change},
                    differential_case{"no_edges", false, 40, no_change},
                    differential_case{"interrupts", true, 40, raise_interrupts},
                    differential_case{"stalled_input", true, 30, stall_input}),
    [](const testing::TestParamInfo<differential_case>& info) { return info.param.name; });

TEST(rec_native_test, StatisticsCountTheBuild) {
  mixed_program p = build_mixed();
  machine m(path::native);
  load_mixed(m, p);
  ASSERT_TRUE(m.start(origin, mixed_hints(p, true)));
  // The entry, the handler and the called function (the reset entry lies in
  // empty memory and decodes as well).
  EXPECT_GE(m.stats.functions, 3u);
  EXPECT_GT(m.stats.instructions, p.main.lines().size());
  // mov.b, test1, be, bne, br, fifteen word moves and arithmetic between
  // registers and immediates (the shift by a negative count is interpreted)
  // and six moves and arithmetic with an operand in memory.
  EXPECT_EQ(m.stats.native_op_instructions, 26u);
  EXPECT_GT(m.stats.code_bytes, 0u);
  EXPECT_GE(m.stats.build_time_ms, 0.0);
  EXPECT_EQ(m.stats.overlay, nullptr);
}

TEST(rec_native_test, RamRangesAreCheckedBeforeBuilding) {
  struct range_case {
    uint32_t start, end;
    const char* message;  // empty: accepted
  };
  const range_case cases[] = {
      {0x400000, 0x410000, ""},
      {0x500000, 0x540000, ""},
      {0x3ff000, 0x401000, "rec: invalid mutable code range 3ff000..401000"},
      {0x400000, 0x420000, "rec: invalid mutable code range 400000..420000"},
      {0x500000, 0x1000010, "rec: invalid mutable code range 500000..1000010"},
      {0x400100, 0x400100, "rec: invalid mutable code range 400100..400100"},
  };
  for (const range_case& c : cases) {
    machine m(path::native);
    m.load(build_mixed().main);
    rec::hints code_map;
    code_map.entries.insert(origin);
    code_map.ram_ranges.push_back({c.start, c.end});
    testing::internal::CaptureStderr();
    bool built = m.start(origin, code_map);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(built, *c.message == 0) << std::hex << c.start;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    if (built) {
      ASSERT_NE(m.stats.overlay, nullptr);
    }
  }
  machine m(path::native);
  rec::hints overlapping;
  overlapping.ram_ranges = {{0x400000, 0x401000}, {0x400800, 0x402000}};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.start(origin, overlapping));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rec: overlapping mutable code ranges at 400800\n");
  EXPECT_EQ(m.runtime->entry_count, 0u);  // nothing installed
}

// Calls whose callee returns elsewhere: past the next instruction, inside the
// same function (through the resume table), and into code that belongs to no
// function (through the dispatcher, which then interprets); and a trap whose
// condition does not hold.
assembler returning_elsewhere(uint32_t landing_distance) {
  assembler a(origin);
  auto loop = a.new_label(), skipping = a.new_label(), outside = a.new_label();
  a.bind(loop);
  a.branch("bsr", skipping);
  a.op("add.w", {quick(1), reg(1)});  // skipped by the callee
  a.op("add.w", {quick(1), reg(2)});
  a.op("trap", {imm(0xb3)});  // condition 11: never
  a.branch("bsr", outside);
  a.op("add.w", {quick(1), reg(3)});  // never reached
  a.branch("br", loop);
  a.op("add.w", {quick(1), reg(4)});  // the landing: no function has it
  a.branch("br", loop);
  a.bind(skipping);
  a.op("add.w", {quick(3), ind(v60_reg::sp)});
  a.op("rsr");
  a.bind(outside);
  a.op("add.w", {imm(landing_distance), ind(v60_reg::sp)});
  a.op("rsr");
  return a;
}

// The word forms generated inline must leave registers and flags exactly as
// the interpreter's handlers do, at the values where carry, overflow, sign
// and zero turn, with the flags set and clear before.
struct register_form_case {
  const char* mnemonic;
  operand source;  // unused by the one-operand forms
  uint32_t r1, r2;
  bool inline_form;     // the native path generates it inline
  int destination = 2;  // the register that starts as r2
};

TEST(rec_native_test, RegisterFormsMatchTheInterpreter) {
  const register_form_case cases[] = {
      {"add.w", reg(1), 1, 0xffffffff, true},
      {"add.w", reg(1), 1, 0x7fffffff, true},
      {"add.w", reg(2), 0, 0x80000000, true},
      {"add.w", imm(0x80000000), 0, 0x80000000, true},
      {"sub.w", quick(1), 0, 0, true},
      {"sub.w", reg(1), 1, 0x80000000, true},
      {"sub.w", reg(1), 0x80000000, 0x7fffffff, true},
      {"cmp.w", reg(1), 5, 5, true},
      {"cmp.w", imm(0x40), 0, 0x3f, true},
      {"cmp.w", reg(1), 0xffffffff, 0x7fffffff, true},
      {"and.w", imm(0xffff), 0, 0xffff0000, true},
      {"and.w", reg(1), 0x80000001, 0xffffffff, true},
      {"or.w", reg(1), 0, 0, true},
      {"or.w", imm(0x80000000), 0, 1, true},
      {"xor.w", reg(2), 0, 0x1234, true},
      {"xor.w", reg(1), 0x80000000, 1, true},
      {"mov.w", imm(0x12345678), 0, 0, true},
      {"mov.w", reg(1), 0x80000000, 7, true},
      {"mov.w", quick(0), 0, 7, true},
      {"inc.w", {}, 0, 0xffffffff, true},
      {"inc.w", {}, 0, 0x7fffffff, true},
      {"dec.w", {}, 0, 0, true},
      {"dec.w", {}, 0, 1, true},
      {"dec.w", {}, 0, 0x80000000, true},
      {"shl.w", quick(1), 0, 0x80000000, true},
      {"shl.w", quick(1), 0, 0x40000000, true},
      {"shl.w", imm(0x1f), 0, 3, true},
      {"shl.w", quick(0), 0, 0x80000000, false},
      {"shl.w", imm(0xfe), 0, 0x80000003, false},
      {"shl.w", imm(0x20), 0, 1, false},
      {"add.w", quick(4), 0, 0xfffffffc, true, 31},
      {"sub.w", reg(1), 2, 1, true, 30},
      {"mov.w", reg(31), 0, 0, true},
      {"inc.w", {}, 0, 0x7fffffff, true, 29},
      {"shl.w", quick(4), 0, 0x18000000, true, 31},
  };
  // Inline forms of a build without the instruction: the loop's br and what
  // the empty memory at the reset entry decodes as.
  uint64_t others = 0;
  {
    machine m(path::native);
    assembler a(origin);
    auto stop = a.new_label();
    a.bind(stop);
    a.branch("br", stop);
    m.load(a);
    rec::hints code_map;
    code_map.entries.insert(origin);
    ASSERT_TRUE(m.start(origin, code_map));
    others = m.stats.native_op_instructions;
  }
  for (size_t index = 0; index < std::size(cases); ++index) {
    if (!kx_test::in_sample(index)) continue;
    const register_form_case& c = cases[index];
    for (bool flags_before : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.mnemonic << " R2=" << std::hex << c.r2 << " flags " << flags_before);
      assembler a(origin);
      if (std::string_view(c.mnemonic).starts_with("inc") ||
          std::string_view(c.mnemonic).starts_with("dec")) {
        a.op(c.mnemonic, {reg(c.destination)});
      } else {
        a.op(c.mnemonic, {c.source, reg(c.destination)});
      }
      auto stop = a.new_label();
      a.bind(stop);
      a.branch("br", stop);
      rec::hints code_map;
      code_map.entries.insert(origin);
      machine_set machines(origin, code_map, [&](machine& m) {
        m.load(a);
        m.cpu.m_reg[1] = c.r1;
        m.cpu.m_reg[c.destination] = c.r2;
        m.cpu.m_cy = m.cpu.m_ov = m.cpu.m_s = m.cpu.m_z = flags_before;
      });
      ASSERT_TRUE(machines.started);
      // The first slice ends right after the instruction, the second in the loop.
      run_alike(machines.pointers, 1, 8, [](int, machine&) {});
      run_alike(machines.pointers, 1, 40, [](int, machine&) {});
      EXPECT_EQ(machines[2].stats.native_op_instructions > others, c.inline_form);
    }
  }
}

TEST(rec_native_test, ReturnsElsewhereAndTrapsThatDoNotFire) {
  // The landing lies past the add (3 bytes) and the br (2 bytes) after the call.
  assembler a = returning_elsewhere(5);
  rec::hints code_map;
  code_map.entries.insert(origin);
  machine_set machines(origin, code_map, [&](machine& m) {
    m.load(a);
    m.cpu.m_reg[v60_reg::sp] = 0x9000;
  });
  ASSERT_TRUE(machines.started);
  run_alike(machines.pointers, 10, 200, no_change);
  const v60_cpu& cpu = machines[2].cpu;
  EXPECT_EQ(cpu.m_reg[1], 0u);
  EXPECT_EQ(cpu.m_reg[3], 0u);
  EXPECT_GT(cpu.m_reg[2], 10u);
  EXPECT_GE(cpu.m_reg[4] + 1, cpu.m_reg[2]);
  EXPECT_GT(machines[2].runtime->miss_count, 0u) << "the landing was interpreted";
}

// Regression: an interrupt handler that returns elsewhere (a task switch: it
// replaces the return address) left native code running on after the
// interrupted instruction as if PC were still the next instruction's.
TEST(rec_native_test, HandlerThatSwitchesTasksIsFollowed) {
  assembler main(origin);
  auto top = main.new_label();
  main.bind(top);
  main.op("add.w", {quick(1), reg(1)});
  main.op("add.w", {quick(1), reg(2)});
  main.branch("br", top);
  assembler task(0x2000);
  auto task_top = task.new_label();
  task.bind(task_top);
  task.op("add.w", {quick(1), reg(7)});
  task.branch("br", task_top);
  assembler handler(handler_address);
  handler.op("mov.w", {imm(0x2000), ind(v60_reg::sp)}).op("rsr");
  rec::hints code_map;
  code_map.entries = {origin, 0x2000, handler_address};
  // Slices of different lengths before the interrupt, so that it is taken
  // after each of the loop's instructions, the branch among them.
  for (int32_t budget : {100, 104, 106}) {
    machine_set machines(origin, code_map, [&](machine& m) {
      m.load(main);
      m.load(task);
      m.load(handler);
      m.load(0x100, {handler_address & 0xff, (handler_address >> 8) & 0xff, 0, 0});
      m.cpu.m_reg[v60_reg::sp] = 0x9000;
    });
    ASSERT_TRUE(machines.started);
    run_alike(machines.pointers, 8, budget, [](int slice, machine& m) {
      if (slice != 3) return;
      m.cpu.m_reg[v60_reg::psw] |= 1u << 18;
      m.cpu.set_irq_line(2);
    });
    EXPECT_GT(machines[2].cpu.m_reg[7], 0u) << budget;
  }
}

// Code in RAM, two ranges: the host writes a function into each, and the
// program calls both. It rewrites the first one's immediate now and then (a
// second version, then the first one again, reused); the second one rewrites
// its own next instruction at every call, so its byte check fails.
constexpr uint32_t toggled_function = 0x400000;
constexpr uint32_t self_modifying_function = 0x400100;

struct ram_program {
  assembler main{origin};
  assembler toggled{toggled_function};
  assembler self_modifying{self_modifying_function};
  uint32_t immediate_address = 0;
};

// Where the 32-bit immediate `value` lies in an assembled program.
uint32_t immediate_of(const assembler& program, uint32_t value) {
  const std::vector<uint8_t>& bytes = program.bytes();
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    uint32_t word = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                    (static_cast<uint32_t>(bytes[i + 3]) << 24);
    if (word == value) return program.origin() + static_cast<uint32_t>(i);
  }
  return 0;
}

ram_program build_ram_program() {
  ram_program p;
  p.toggled.op("mov.w", {imm(0x11223344), reg(10)}).op("add.w", {reg(10), reg(11)}).op("rsr");
  p.immediate_address = immediate_of(p.toggled, 0x11223344);
  // Laid out twice: the second time with the address of the immediate that
  // the function rewrites, as the first layout placed it.
  uint32_t rewritten = self_modifying_function;
  for (int pass = 0; pass < 2; ++pass) {
    assembler r(self_modifying_function);
    r.op("add.b", {quick(1), direct(rewritten)});
    r.op("mov.w", {imm(0x01020304), reg(13)});
    r.op("add.w", {reg(13), reg(14)});
    r.op("rsr");
    rewritten = immediate_of(r, 0x01020304);
    p.self_modifying = r;
  }

  assembler& a = p.main;
  auto loop = a.new_label(), keep = a.new_label();
  a.bind(loop);
  a.op("jsr", {direct(toggled_function)});
  a.op("jsr", {direct(self_modifying_function)});
  a.op("add.w", {quick(1), reg(1)});
  a.op("test1", {quick(2), reg(1)});
  a.branch("be", keep);
  a.op("xor.b", {imm(0x5a), direct(p.immediate_address)});
  a.bind(keep);
  a.branch("br", loop);
  return p;
}

TEST(rec_native_test, RamCodeIsCompiledRecompiledAndReused) {
  ram_program p = build_ram_program();
  rec::hints code_map;
  code_map.entries.insert(origin);
  code_map.ram_ranges.push_back({toggled_function, toggled_function + 0x40});
  code_map.ram_ranges.push_back({self_modifying_function, self_modifying_function + 0x40});
  machine_set machines(origin, code_map, [&](machine& m) {
    m.load(p.main);
    m.load(p.toggled);
    m.load(p.self_modifying);
    m.cpu.m_reg[v60_reg::sp] = 0x9000;
    m.bus.logging = false;
  });
  ASSERT_TRUE(machines.started);
  run_alike(machines.pointers, 30, line_budget, no_change);
  for (int i = 2; i < 4; ++i) {
    const rec::native_overlay_stats& overlay = *machines[i].stats.overlay;
    EXPECT_GT(overlay.ram_functions_compiled, 4u) << i;
    EXPECT_GT(overlay.ram_functions_reused, 0u) << i;
    EXPECT_GT(overlay.failed_byte_checks, 0u) << i;
  }
  EXPECT_GT(machines[0].cpu.m_reg[1], 100u);
}

// Functions end before undecodable bytes, so the interpreter meets them and
// halts the machine.
TEST(rec_native_test, ReachingUndecodableCodeHalts) {
  uint8_t bad = unknown_opcode();
  ASSERT_NE(bad, 0);
  machine m(path::native);
  assembler a(origin);
  a.op("add.w", {quick(1), reg(1)});
  a.raw({bad, 0, 0, 0});
  m.load(a);
  rec::hints code_map;
  code_map.entries.insert(origin);
  ASSERT_TRUE(m.start(origin, code_map));
  testing::internal::CaptureStderr();
  m.run(100);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(m.cpu.halted());
  EXPECT_TRUE(m.cpu.halt_message().starts_with("Unhandled OpCode found : "));
  EXPECT_TRUE(m.cpu.halt_message().ends_with(" at 00001003")) << m.cpu.halt_message();
  EXPECT_EQ(m.cpu.m_reg[1], 1u);
}

// The interpreter and the analysis must agree on every length; when memory
// holds other bytes than the image the analysis read, the handler's length
// gives it away and the machine halts instead of going on from a wrong PC.
TEST(rec_native_test, LengthMismatchHalts) {
  machine m(path::native);
  assembler analysed(origin);
  // Halfword adds: an interpreted form, so the handler reads the bytes.
  analysed.op("add.h", {quick(1), reg(1)}).op("add.h", {quick(1), reg(1)});
  auto top = analysed.new_label();
  analysed.bind(top);
  analysed.branch("br", top);
  m.load(analysed);
  assembler running(origin);
  running.op("add.h", {imm(0x1234), reg(1)});
  m.bus.load(origin, running.bytes());
  rec::hints code_map;
  code_map.entries.insert(origin);
  ASSERT_TRUE(m.start(origin, code_map));
  testing::internal::CaptureStderr();
  m.run(100);
  m.run(100);
  const std::string logged = testing::internal::GetCapturedStderr();
  const std::string message = "rec: instruction at 001000 had length 5, the recompiler expected 3";
  EXPECT_TRUE(m.cpu.halted());
  EXPECT_EQ(m.cpu.halt_message(), message);
  EXPECT_EQ(logged, "v60: halted: " + message + "\n");
}

TEST(rec_native_test, LeavingAFunctionIsLoggedOncePerTarget) {
  machine m(path::native);
  assembler a(origin);
  auto top = a.new_label();
  a.bind(top);
  a.op("add.w", {quick(1), reg(1)});
  a.op("jmp", {ind(2)});  // to 0x2000: no edge, no function there
  m.load(a);
  assembler outside(0x2000);
  outside.op("add.w", {quick(1), reg(3)}).op("rsr");
  m.load(outside);
  for (uint32_t i = 0; i < 64; ++i) m.bus.poke(0x8000 + 4 * i, origin, 4);
  m.cpu.m_reg[2] = 0x2000;
  m.cpu.m_reg[v60_reg::sp] = 0x8000;
  rec::hints code_map;
  code_map.entries.insert(origin);
  m.switches.rec_log_leave = true;
  ASSERT_TRUE(m.start(origin, code_map));
  testing::internal::CaptureStderr();
  m.run(8 * 4 * 10);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "rec: f_001000 jumps out to 002000\n");
  EXPECT_EQ(m.cpu.m_reg[1], 10u);
  EXPECT_EQ(m.cpu.m_reg[3], 10u);
}

}  // namespace rec_native_test
}  // namespace rec_test
