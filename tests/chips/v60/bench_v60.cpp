// Interpreter speed on a fixed mix of register arithmetic, loads and stores,
// branches and calls. Reports V60 instructions per second, once with every
// access on the bus and once with the memory given to the CPU as direct pages
// (as the board gives its RAM and ROM).
#include <benchmark/benchmark.h>

#include "bench_page_bus.h"
#include "chips/v60/v60.h"
#include "v60_encoder.h"
#include "v60_test_bus.h"

namespace {

using namespace v60_test;
using v60_bench::page_bus;

constexpr uint32_t origin = 0x1000;
constexpr uint32_t function = 0x1800;

void load_mix(v60_cpu& cpu, auto& bus) {
  assembler program(origin);
  auto loop = program.new_label();
  auto skip = program.new_label();
  program.bind(loop);
  program.op("add.w", {reg(1), reg(2)})
      .op("mov.w", {ind(3), reg(4)})
      .op("xor.w", {reg(2), reg(5)})
      .op("mov.w", {reg(4), disp(4, 3)})
      .op("shl.w", {quick(2), reg(6)})
      .op("sub.w", {imm(7), reg(2)})
      .op("mov.b", {disp(8, 3), reg(8)})
      .op("cmp.w", {reg(1), reg(2)});
  program.branch("bne", skip);
  program.op("inc.w", {reg(9)});
  program.bind(skip);
  program.branch("bsr", function);
  program.op("and.w", {imm(0xffff), reg(5)}).op("mov.h", {reg(5), disp(12, 3)});
  program.branch("br", loop);
  bus.load(origin, program.bytes());
  assembler callee(function);
  callee.op("push", {reg(7)}).op("add.w", {quick(3), reg(7)}).op("pop", {reg(7)}).op("rsr");
  bus.load(function, callee.bytes());

  cpu.m_reg[v60_reg::pc] = origin;
  cpu.m_reg[v60_reg::sp] = 0x8000;
  cpu.m_reg[1] = 3;
  cpu.m_reg[3] = 0x4000;
}

void run_mix(benchmark::State& state, v60_cpu& cpu) {
  constexpr int32_t instructions_per_run = 100000;
  for (auto _ : state) {
    cpu.run(instructions_per_run * 8);
  }
  benchmark::DoNotOptimize(cpu.m_reg[2]);
  state.SetItemsProcessed(state.iterations() * instructions_per_run);
}

void bench_v60_mix(benchmark::State& state) {
  test_bus bus;
  bus.logging = false;
  v60_cpu cpu(bus);
  cpu.reset();
  load_mix(cpu, bus);
  run_mix(state, cpu);
}

void bench_v60_mix_direct_pages(benchmark::State& state) {
  page_bus bus;
  v60_cpu cpu(bus);
  cpu.reset();
  bus.give_pages(cpu);
  load_mix(cpu, bus);
  run_mix(state, cpu);
}

BENCHMARK(bench_v60_mix);
BENCHMARK(bench_v60_mix_direct_pages);

}  // namespace
