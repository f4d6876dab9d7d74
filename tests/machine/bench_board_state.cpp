// Capturing into a reused record and restoring it: about 19 MB each way, the
// polygon RAM alone 16 MB.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "machine/karvex.h"
#include "machine/simulation_state.h"
#include "tests/machine/synthetic_game.h"

namespace {

struct booted {
  karvex board{synthetic_game::make_regions()};
  karvex::simulation_state saved;
  booted() {
    board.reset();
    board.run_frame();
    if (!board.capture_state(saved, false)) std::abort();
  }
};

void bm_capture_state(benchmark::State& state) {
  booted machine;
  for (auto _ : state) {
    benchmark::DoNotOptimize(machine.board.capture_state(machine.saved, false));
  }
}

void bm_restore_state(benchmark::State& state) {
  booted machine;
  for (auto _ : state) {
    benchmark::DoNotOptimize(machine.board.restore_state(machine.saved, false));
  }
}

}  // namespace

BENCHMARK(bm_capture_state)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_restore_state)->Unit(benchmark::kMillisecond);
