// Frames a second of the synthetic game on the interpreter, and the factor
// over the board's own 57.52 frames a second.

#include <benchmark/benchmark.h>

#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

constexpr double board_frames_per_second = 1.0 / (424 * 41e-6);

void run_frames(benchmark::State& state, std::string_view game) {
  karvex board{synthetic_game::make_regions(game)};
  board.create_sound_board();
  board.reset();
  board.run_frame();  // boot
  int64_t frames = 0;
  for (auto _ : state) {
    board.run_frame();
    board.audio_samples().clear();
    if (board.sound_board()) board.sound_board()->command_queue.clear();
    ++frames;
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(frames) / board_frames_per_second, benchmark::Counter::kIsRate);
}

// 4.5 cycles an instruction: 146 instructions a line, the busiest profile.
void bm_board_frame_busy(benchmark::State& state) {
  run_frames(state, synthetic_game::id);
}
// 8.0 cycles an instruction: 82 instructions a line.
void bm_board_frame(benchmark::State& state) {
  run_frames(state, synthetic_game::substitute_id);
}

// The V60's byte reads of the I/O window, as a game polling its inputs makes them.
void bm_io_window_byte_read(benchmark::State& state) {
  karvex board{synthetic_game::make_regions(synthetic_game::id)};
  board.reset();
  v60_bus& bus = board;
  uint32_t sum = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < 64; ++i) sum += bus.read8(0xc00010 + (i & 7));
    board.cpu().m_cycles = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(bm_io_window_byte_read);

// A few hundred frames each, a run repeated for a steadier figure.
BENCHMARK(bm_board_frame_busy)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3);
BENCHMARK(bm_board_frame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3);

}  // namespace
