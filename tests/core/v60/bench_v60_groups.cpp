// Interpreter speed on the group instructions: a short-real arithmetic loop
// (instructions per second) and a 64-byte string copy (bytes per second).
#include <benchmark/benchmark.h>

#include <bit>

#include "core/v60/v60.h"
#include "v60_encoder.h"
#include "v60_test_bus.h"

namespace {

using namespace v60_test;

constexpr uint32_t origin = 0x1000;

// The bus must stay declared before the cpu, since members are initialised in that order and the
// cpu is built on the bus. The program counter and stack pointer are set after the reset, so the
// run starts from these values.
struct machine {
  test_bus bus;
  v60_cpu cpu{bus};
  explicit machine(const assembler& program) {
    bus.logging = false;
    cpu.reset();
    bus.load(program.origin(), program.bytes());
    cpu.m_reg[v60_reg::pc] = program.origin();
    cpu.m_reg[v60_reg::sp] = 0x8000;
  }
};

void bench_v60_float_mix(benchmark::State& state) {
  assembler program(origin);
  auto loop = program.new_label();
  program.bind(loop);
  // Register 2 settles near -3.5, as (-3.5 + 1.5) * 0.75 - 2 = -3.5, so long runs stay finite. The
  // last store goes to 0x4004 and leaves the 2.0 at 0x4000 intact.
  program.op("addf.s", {reg(1), reg(2)})
      .op("mulf.s", {reg(3), reg(2)})
      .op("subf.s", {ind(4), reg(2)})
      .op("cmpf.s", {reg(1), reg(2)})
      .op("cvt.sw", {reg(2), reg(5)})
      .op("cvt.ws", {reg(5), reg(6)})
      .op("divf.s", {reg(3), reg(6)})
      .op("movf.s", {reg(6), disp(4, 4)});
  program.branch("br", loop);
  machine m(program);
  m.cpu.m_reg[1] = std::bit_cast<uint32_t>(1.5f);
  m.cpu.m_reg[3] = std::bit_cast<uint32_t>(0.75f);
  m.cpu.m_reg[4] = 0x4000;
  m.bus.poke(0x4000, std::bit_cast<uint32_t>(2.0f), 4);

  constexpr int32_t instructions_per_run = 90000;
  // The budget allows 8 per instruction, 720000 in all. The reported rate uses the constant, not a
  // measured count, so both must change together.
  for (auto _ : state) m.cpu.run(instructions_per_run * 8);
  benchmark::DoNotOptimize(m.cpu.m_reg[2]);
  state.SetItemsProcessed(state.iterations() * instructions_per_run);
}

void bench_v60_string_copy(benchmark::State& state) {
  assembler program(origin);
  auto loop = program.new_label();
  program.bind(loop);
  program.op("movcu.b", {ind(3), imm(64), ind(4), imm(64)});
  program.branch("br", loop);
  machine m(program);
  m.cpu.m_reg[3] = 0x4000;
  m.cpu.m_reg[4] = 0x5000;

  constexpr int32_t copies_per_run = 10000;
  // Each pass is two instructions, the copy and the branch, hence the factor 2: 160000 for 10000
  // copies, reported as 640000 bytes.
  for (auto _ : state) m.cpu.run(copies_per_run * 2 * 8);
  benchmark::DoNotOptimize(m.cpu.m_reg[27]);
  state.SetBytesProcessed(state.iterations() * copies_per_run * 64);
}

BENCHMARK(bench_v60_float_mix);
BENCHMARK(bench_v60_string_copy);

}  // namespace
