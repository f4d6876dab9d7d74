// Capturing into a reused record and restoring it: about 19 MB each way, the
// polygon RAM alone 16 MB.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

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

// The synthetic game's picture board in smooth mode, four frames in.
std::unique_ptr<karvex> smooth_board() {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  board->set_render_scale(2);
  board->set_aspect(16.0f / 9.0f);
  board->reset();
  board->set_smoothing(true);
  for (int i = 0; i < 4; ++i) board->run_frame();
  return board;
}

// The copy the frame loop keeps for a redraw, at the synthetic game's picture
// (render scale 2, 16:9) in smooth mode, and the exchange around a redraw.
void bm_keep_presented_state(benchmark::State& state) {
  auto board = smooth_board();
  for (auto _ : state) board->keep_presented_state();
}

void bm_exchange_presented_state(benchmark::State& state) {
  auto board = smooth_board();
  board->keep_presented_state();
  for (auto _ : state) board->exchange_presented_state();
}

}  // namespace

BENCHMARK(bm_keep_presented_state)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_exchange_presented_state)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_capture_state)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_restore_state)->Unit(benchmark::kMillisecond);
