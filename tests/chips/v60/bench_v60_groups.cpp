// Interpreter speed on the group instructions: a short-real arithmetic loop
// (instructions per second) and a 64-byte string copy (bytes per second), on
// the test bus and with the memory given to the CPU as direct pages.
#include <benchmark/benchmark.h>

#include <bit>
#include <type_traits>

#include "bench_page_bus.h"
#include "chips/v60/v60.h"
#include "v60_encoder.h"
#include "v60_test_bus.h"

namespace {

using namespace v60_test;
using v60_bench::page_bus;

constexpr uint32_t origin = 0x1000;

// A CPU on the test bus (every access on the bus) or on the page bus (memory
// reached directly).
template <typename Bus>
struct machine {
  Bus bus;
  v60_cpu cpu{bus};
  explicit machine(const assembler& program) {
    if constexpr (std::is_same_v<Bus, test_bus>) {
      bus.logging = false;
    } else {
      bus.give_pages(cpu);
    }
    cpu.reset();
    bus.load(program.origin(), program.bytes());
    cpu.m_reg[v60_reg::pc] = program.origin();
    cpu.m_reg[v60_reg::sp] = 0x8000;
  }
};

template <typename Bus>
void bench_v60_float_mix(benchmark::State& state) {
  assembler program(origin);
  auto loop = program.new_label();
  program.bind(loop);
  program.op("addf.s", {reg(1), reg(2)})
      .op("mulf.s", {reg(3), reg(2)})
      .op("subf.s", {ind(4), reg(2)})
      .op("cmpf.s", {reg(1), reg(2)})
      .op("cvt.sw", {reg(2), reg(5)})
      .op("cvt.ws", {reg(5), reg(6)})
      .op("divf.s", {reg(3), reg(6)})
      .op("movf.s", {reg(6), disp(4, 4)});
  program.branch("br", loop);
  machine<Bus> m(program);
  m.cpu.m_reg[1] = std::bit_cast<uint32_t>(1.5f);
  m.cpu.m_reg[3] = std::bit_cast<uint32_t>(0.75f);
  m.cpu.m_reg[4] = 0x4000;
  m.bus.poke(0x4000, std::bit_cast<uint32_t>(2.0f), 4);

  constexpr int32_t instructions_per_run = 90000;
  for (auto _ : state) m.cpu.run(instructions_per_run * 8);
  benchmark::DoNotOptimize(m.cpu.m_reg[2]);
  state.SetItemsProcessed(state.iterations() * instructions_per_run);
}

template <typename Bus>
void bench_v60_string_copy(benchmark::State& state) {
  assembler program(origin);
  auto loop = program.new_label();
  program.bind(loop);
  program.op("movcu.b", {ind(3), imm(64), ind(4), imm(64)});
  program.branch("br", loop);
  machine<Bus> m(program);
  m.cpu.m_reg[3] = 0x4000;
  m.cpu.m_reg[4] = 0x5000;

  constexpr int32_t copies_per_run = 10000;
  for (auto _ : state) m.cpu.run(copies_per_run * 2 * 8);
  benchmark::DoNotOptimize(m.cpu.m_reg[27]);
  state.SetBytesProcessed(state.iterations() * copies_per_run * 64);
}

BENCHMARK(bench_v60_float_mix<test_bus>)->Name("bench_v60_float_mix");
BENCHMARK(bench_v60_string_copy<test_bus>)->Name("bench_v60_string_copy");
BENCHMARK(bench_v60_float_mix<page_bus>)->Name("bench_v60_float_mix_direct_pages");
BENCHMARK(bench_v60_string_copy<page_bus>)->Name("bench_v60_string_copy_direct_pages");

}  // namespace
