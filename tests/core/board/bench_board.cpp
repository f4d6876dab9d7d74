// Frames a second of the synthetic game on the interpreter, and the factor
// over the board's own 57.52 frames a second.

#include <benchmark/benchmark.h>

#include "core/board/karvex.h"
#include "tests/core/board/synthetic_game.h"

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
    board.audio_samples.clear();
    if (board.sound_board) board.sound_board->command_queue.clear();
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

// A few hundred frames each, a run repeated for a steadier figure.
BENCHMARK(bm_board_frame_busy)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3);
BENCHMARK(bm_board_frame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3);

}  // namespace
