// The same V60 programs interpreted and recompiled, in instructions per
// second, and the time to build a few thousand functions.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/karvex.h"
#include "rec_machine.h"
#include "tests/machine/synthetic_game.h"

namespace {

using namespace v60_test;
using rec_test::machine;
using rec_test::path;

constexpr uint32_t origin = 0x1000;
constexpr uint32_t function = 0x1800;
constexpr int32_t instructions_per_run = 100000;

// Register arithmetic, loads and stores, branches and a call (the
// interpreter benchmark's mix), plus a byte load and a bit test.
void load_mix(machine& m) {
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
      .op("mov.b", {direct(0x4010), reg(11)})
      .op("test1", {quick(3), reg(2)})
      .op("cmp.w", {reg(1), reg(2)});
  program.branch("bne", skip);
  program.op("inc.w", {reg(9)});
  program.bind(skip);
  program.branch("bsr", function);
  program.op("and.w", {imm(0xffff), reg(5)}).op("mov.h", {reg(5), disp(12, 3)});
  program.branch("br", loop);
  m.load(program);
  assembler callee(function);
  callee.op("push", {reg(7)}).op("add.w", {quick(3), reg(7)}).op("pop", {reg(7)}).op("rsr");
  m.load(callee);
  m.bus.logging = false;
  m.cpu.m_reg[v60_reg::sp] = 0x8000;
  m.cpu.m_reg[1] = 3;
  m.cpu.m_reg[3] = 0x4000;
}

// A game waiting for its vertical blank: a status byte loaded and tested
// until a bit comes up (never, here).
void load_wait_loop(machine& m) {
  assembler program(origin);
  auto loop = program.new_label();
  program.bind(loop);
  program.op("mov.b", {direct(0x4000), reg(0)}).op("test1", {quick(0), reg(0)});
  program.branch("be", loop);
  program.branch("br", loop);
  m.load(program);
  m.bus.logging = false;
}

void run_program(benchmark::State& state, path how, void (*load)(machine&)) {
  auto m = std::make_unique<machine>(how);
  load(*m);
  rec::hints code_map;
  code_map.entries.insert(origin);
  if (!m->start(origin, code_map)) {
    state.SkipWithError("build failed");
    return;
  }
  for (auto _ : state) m->run(instructions_per_run * 8);
  benchmark::DoNotOptimize(m->cpu.m_reg[2]);
  state.SetItemsProcessed(state.iterations() * instructions_per_run);
}

void bench_rec_mix(benchmark::State& state) {
  run_program(state, static_cast<path>(state.range(0)), &load_mix);
}
void bench_rec_wait_loop(benchmark::State& state) {
  run_program(state, static_cast<path>(state.range(0)), &load_wait_loop);
}

// The argument is the path: 0 interpreter, 1 runtime interpreting, 2
// recompiled, 3 recompiled without inline forms.
BENCHMARK(bench_rec_mix)->DenseRange(0, 3);
BENCHMARK(bench_rec_wait_loop)->DenseRange(0, 3);

// Frames of the synthetic game on the board: 0 the board's interpreter loop,
// 2 recompiled through karvex::native_run.
void bench_rec_board_frame(benchmark::State& state) {
  karvex board{synthetic_game::make_regions()};
  board.reset();
  rec::runtime_handle runtime;
  if (state.range(0) == 2) {
    rec::make_runtime(runtime);
    rec::attach_cpu_to_runtime(runtime, &board.cpu(), std::string(synthetic_game::id));
    rec::hints code_map;
    code_map.entries = {synthetic_game::boot_address, synthetic_game::vblank_handler_address,
                        synthetic_game::timer_handler_address,
                        synthetic_game::uart_handler_address};
    if (!rec::build_native(board.images().maincpu, code_map, rec_test::board_code_areas(),
                           nullptr)) {
      state.SkipWithError("build failed");
      return;
    }
    board.native_run = [&](int& budget) { rec::run_runtime(runtime, budget); };
  }
  board.run_frame();  // boot
  for (auto _ : state) board.run_frame();
  state.SetItemsProcessed(state.iterations());
  if (runtime) rec::detach_cpu(&board.cpu());
}

// A few hundred frames each, a run repeated for a steadier figure.
BENCHMARK(bench_rec_board_frame)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->Repetitions(3);

// 3000 functions of a dozen instructions each, each calling the next.
void bench_rec_build(benchmark::State& state) {
  constexpr int functions = 3000;
  constexpr uint32_t stride = 0x40;
  machine m(path::native);
  m.image[0xfffff0] = 0xca;                      // rsr at the reset address
  m.image[0x10000 + functions * stride] = 0xca;  // and where the last function calls
  rec::hints code_map;
  for (int i = 0; i < functions; ++i) {
    uint32_t at = 0x10000 + static_cast<uint32_t>(i) * stride;
    assembler f(at);
    auto skip = f.new_label();
    f.op("add.w", {reg(1), reg(2)})
        .op("mov.w", {reg(2), disp(4, 3)})
        .op("test1", {quick(1), reg(2)});
    f.branch("be", skip);
    f.op("xor.w", {reg(2), reg(5)}).op("mov.b", {direct(0x4000), reg(6)});
    f.bind(skip);
    f.op("shl.w", {quick(1), reg(6)}).op("cmp.w", {reg(6), reg(7)});
    f.branch("bsr", at + stride);
    f.op("sub.w", {quick(1), reg(8)}).op("rsr");
    m.load(f);
    code_map.entries.insert(at);
  }
  rec::make_runtime(m.runtime);
  rec::attach_cpu_to_runtime(m.runtime, &m.cpu, "bench");
  for (auto _ : state) {
    if (!rec::build_native(m.image, code_map, rec_test::board_code_areas(), &m.stats))
      state.SkipWithError("build failed");
  }
  state.counters["functions"] = static_cast<double>(m.stats.functions);
  state.counters["instructions"] = static_cast<double>(m.stats.instructions);
  state.counters["code_kb"] = static_cast<double>(m.stats.code_bytes) / 1024;
  state.counters["build_ms"] = m.stats.build_time_ms;
}

BENCHMARK(bench_rec_build)->Unit(benchmark::kMillisecond);

}  // namespace
