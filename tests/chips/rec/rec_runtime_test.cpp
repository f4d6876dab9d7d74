// The runtime without native code: budgets per runtime, spent budgets,
// misses and the runtime-entries file, the interpreter fall-back's call depth,
// interrupts at the end of a slice, restarts and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "rec_machine.h"

namespace rec_test {
namespace rec_runtime_test {

using namespace v60_test;

constexpr uint32_t origin = 0x1000;

// "add.w #1, R1; br back": counts instructions in R1 (every other one).
assembler counting_loop() {
  assembler program(origin);
  auto top = program.new_label();
  program.bind(top);
  program.op("add.w", {quick(1), reg(1)});
  program.branch("br", top);
  return program;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(rec_runtime_test, RuntimesKeepSeparateBudgets) {
  machine a(path::runtime_only), b(path::runtime_only);
  a.load(counting_loop());
  b.load(counting_loop());
  ASSERT_TRUE(a.start(origin));
  ASSERT_TRUE(b.start(origin));
  a.run(100);  // 13 instructions, 4 over
  EXPECT_EQ(a.runtime->budget, -4);
  b.run(50);  // 7 instructions, 6 over
  EXPECT_EQ(b.runtime->budget, -6);
  EXPECT_EQ(a.runtime->budget, -4);
  EXPECT_EQ(a.cpu.m_live_cycles, &a.runtime->budget);
  EXPECT_EQ(b.cpu.m_live_cycles, &b.runtime->budget);
  a.run(10);  // carries -4: one instruction
  EXPECT_EQ(a.runtime->budget, -2);
  EXPECT_EQ(a.cpu.m_reg[1], 7u);
  EXPECT_EQ(b.cpu.m_reg[1], 4u);
  EXPECT_EQ(&rec::current_runtime(), a.runtime.get());
  EXPECT_EQ(rec::current_cpu(), &a.cpu);
  EXPECT_EQ(rec::current_pc(), &a.cpu.m_reg[v60_reg::pc]);
}

TEST(rec_runtime_test, SpentBudgetSwitchesBackWithoutAnInstruction) {
  machine m(path::runtime_only);
  m.load(counting_loop());
  ASSERT_TRUE(m.start(origin));
  m.run(0);
  EXPECT_EQ(m.cpu.m_reg[v60_reg::pc], origin);
  EXPECT_EQ(m.cpu.m_reg[1], 0u);
  m.run(-20);
  m.run(20);  // 0 in all: still nothing
  EXPECT_EQ(m.cpu.m_reg[v60_reg::pc], origin);
  m.run(8);
  EXPECT_EQ(m.cpu.m_reg[1], 1u);
  EXPECT_EQ(m.runtime->budget, 0);
}

// A function that returns to itself through a stack of return addresses: the
// coroutine's top level dispatches it again after every return. The call
// inside is interpreted with the caller and does not end the dispatch.
TEST(rec_runtime_test, MissesAreCountedAndNotedOnce) {
  std::string path = testing::TempDir() + "rec_runtime_entries.txt";
  std::remove(path.c_str());
  machine m(path::runtime_only);
  m.switches.rec_entries_file = path;
  assembler program(origin);
  auto callee = program.new_label();
  program.branch("bsr", callee);
  program.op("add.w", {quick(1), reg(2)});
  program.op("rsr");
  program.bind(callee);
  program.op("add.w", {quick(1), reg(3)});
  program.op("rsr");
  m.load(program);
  for (uint32_t i = 0; i < 256; ++i) m.bus.poke(0x8000 + 4 * i, origin, 4);
  m.cpu.m_reg[v60_reg::sp] = 0x8000;
  ASSERT_TRUE(m.start(origin));
  m.run(8 * 5 * 10);  // ten passes of five instructions
  EXPECT_EQ(m.cpu.m_reg[2], 10u);
  EXPECT_EQ(m.cpu.m_reg[3], 10u);
  EXPECT_EQ(rec::miss_count(), 10u);
  EXPECT_EQ(rec::first_missed_pc(), origin);
  EXPECT_EQ(read_file(path), "entry 001000\n");
  rec::clear_misses();
  EXPECT_EQ(rec::miss_count(), 0u);
  EXPECT_EQ(rec::first_missed_pc(), 0xffffffffu);
  std::remove(path.c_str());
}

TEST(rec_runtime_test, InterruptAtTheEndOfASliceRunsItsHandlerNextRun) {
  machine m(path::runtime_only);
  m.load(counting_loop());
  assembler handler(0x3000);
  handler.op("add.w", {quick(1), reg(20)}).op("rsr");
  m.load(handler);
  m.bus.poke(0x100, 0x3000, 4);       // vector 0x40
  m.cpu.m_reg[v60_reg::sp] = 0x9000;  // reset leaves SP the interrupt stack
  ASSERT_TRUE(m.start(origin));
  m.run(8);
  m.cpu.m_reg[v60_reg::psw] |= 1u << 18;
  m.cpu.set_irq_line(2);
  m.run(0);
  EXPECT_EQ(m.cpu.m_reg[v60_reg::pc], 0x3000u);  // entered, not yet run
  EXPECT_EQ(m.cpu.m_reg[v60_reg::sp], 0x9000u - 8);
  EXPECT_EQ(m.cpu.m_irq_line, 0);
  EXPECT_EQ(m.cpu.m_reg[20], 0u);
  m.run(16);
  EXPECT_EQ(m.cpu.m_reg[20], 1u);
  EXPECT_EQ(m.cpu.m_reg[v60_reg::pc], origin + 3);  // back at the br
}

// Regression: an interrupt taken at the end of a slice whose handler had not
// started, and a second one raised before the next run (the host re-enabled
// interrupts), ran one instruction of the first handler before the second was
// taken; the interpreter takes the second before any instruction. (Native
// code then also ran on after the handlers for a PC they had changed.)
TEST(rec_runtime_test, InterruptRaisedBeforeAPendingHandlerStartsIsTakenFirst) {
  rec::hints code_map;
  code_map.entries = {origin, 0x3000};
  machine_set machines(origin, code_map, [&](machine& m) {
    m.load(counting_loop());
    assembler handler(0x3000);
    handler.op("add.w", {quick(1), reg(20)}).op("rsr");
    m.load(handler);
    m.bus.poke(0x100, 0x3000, 4);
    m.cpu.m_reg[v60_reg::sp] = 0x9000;
  });
  ASSERT_TRUE(machines.started);
  auto raise = [](int, machine& m) {
    m.cpu.m_reg[v60_reg::psw] |= 1u << 18;
    m.cpu.set_irq_line(2);
  };
  run_alike(machines.pointers, 1, 8, [](int, machine&) {});
  run_alike(machines.pointers, 1, 0, raise);
  run_alike(machines.pointers, 1, 8, raise);
  EXPECT_EQ(machines[1].cpu.m_reg[20], 1u);  // the second handler's first instruction
  EXPECT_EQ(machines[1].cpu.m_reg[v60_reg::sp], 0x9000u - 16);
  run_alike(machines.pointers, 4, 8, [](int, machine&) {});
  EXPECT_EQ(machines[1].cpu.m_reg[20], 2u);
  EXPECT_EQ(machines[1].cpu.m_reg[v60_reg::sp], 0x9000u - 8);  // rsr leaves the PSWs
}

TEST(rec_runtime_test, RestartBeginsAgainAtThePc) {
  machine m(path::runtime_only);
  m.load(counting_loop());
  assembler other(0x2000);
  auto top = other.new_label();
  other.bind(top);
  other.op("add.w", {quick(1), reg(5)});
  other.branch("br", top);
  m.load(other);
  ASSERT_TRUE(m.start(origin));
  m.run(80);
  m.cpu.m_reg[v60_reg::pc] = 0x2000;
  rec::restart_runtime(m.runtime);
  m.run(80);
  EXPECT_EQ(m.cpu.m_reg[1], 5u);
  EXPECT_EQ(m.cpu.m_reg[5], 5u);
}

TEST(rec_runtime_test, DestroyingTheCurrentRuntimeLeavesTheDefaultCurrent) {
  test_bus bus;
  v60_cpu cpu(bus);
  {
    rec::runtime_handle handle;
    rec::make_runtime(handle);
    rec::attach_cpu_to_runtime(handle, &cpu, "game");
    EXPECT_EQ(handle->runtime_entries_path, "build/cov/game/runtime_entries.txt");
    EXPECT_EQ(cpu.m_live_cycles, &handle->budget);
  }
  EXPECT_EQ(&rec::current_runtime(), &rec::default_runtime());
  EXPECT_EQ(rec::current_cpu(), nullptr);
  EXPECT_EQ(rec::current_pc(), nullptr);
  EXPECT_EQ(cpu.m_live_cycles, &cpu.m_cycles);
}

TEST(rec_runtime_test, DetachPointsTheCpuBackAtItsOwnCount) {
  test_bus bus;
  v60_cpu cpu(bus);
  rec::make_current(rec::default_runtime());
  rec::attach_cpu(&cpu, "game");
  EXPECT_EQ(cpu.m_live_cycles, &rec::budget());
  EXPECT_TRUE(rec::default_runtime().stack.mapped());
  rec::detach_cpu(&cpu);
  EXPECT_EQ(cpu.m_live_cycles, &cpu.m_cycles);
  EXPECT_FALSE(rec::default_runtime().stack.mapped());
  EXPECT_EQ(rec::current_cpu(), nullptr);
}

// Every attach hands the coroutine a stack of zeros, also when the stack
// stays mapped from an earlier attach: at its bottom, its top and a page
// between that earlier runs wrote.
TEST(rec_runtime_test, EveryAttachStartsOnAZeroStack) {
  test_bus bus;
  v60_cpu cpu(bus);
  rec::make_current(rec::default_runtime());
  rec::attach_cpu(&cpu, "game");
  rec::coroutine_stack& stack = rec::default_runtime().stack;
  const size_t written[] = {0, rec::coroutine_stack::size / 2 + 17,
                            rec::coroutine_stack::size - 1024};
  for (size_t offset : written) std::memset(stack.bottom() + offset, 0xa5, 64);
  rec::attach_cpu(&cpu, "game");
  ASSERT_TRUE(stack.mapped());
  for (size_t offset : written) {
    // The topmost bytes hold the fresh coroutine frame; the rest is zero.
    const unsigned char* bytes = stack.bottom() + offset;
    EXPECT_EQ(std::count(bytes, bytes + 64, 0xa5), 0) << offset;
  }
  EXPECT_EQ(std::count(stack.bottom(), stack.bottom() + 64, 0), 64);
  rec::detach_cpu(&cpu);
}

// Runtimes of different threads are independent: each thread has its own
// current runtime, and machines run at once.
TEST(rec_runtime_test, ThreadsHaveTheirOwnCurrentRuntime) {
  auto work = [](uint32_t* result) {
    machine m(path::runtime_only);
    m.load(counting_loop());
    m.start(origin);
    for (int i = 0; i < 100; ++i) m.run(80);
    *result = m.cpu.m_reg[1];
  };
  uint32_t first = 0, second = 0;
  std::thread one(work, &first), two(work, &second);
  one.join();
  two.join();
  EXPECT_EQ(first, 500u);
  EXPECT_EQ(second, 500u);
}

}  // namespace rec_runtime_test
}  // namespace rec_test
