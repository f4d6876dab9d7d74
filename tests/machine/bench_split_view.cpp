// The plain synthetic game as one view of four players' split screen shows
// it: render scale 1, a quarter of a 16:9 window (16:9 itself), every tile
// layer. The row pool has no workers, so that the time is the CPU one
// cabinet's frame costs and an instruction count of the measured frame takes
// in all its work:
//   valgrind --tool=callgrind --toggle-collect='*measured_frame*' bench_split_view
// (Ir over the calls of measured_frame).
#include <benchmark/benchmark.h>

#include "base/threads/row_pool.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

const bool serial_pool = [] { return row_pool::start_shared(1).workers() == 0; }();

[[gnu::noinline]] void measured_frame(karvex& board) {
  board.run_frame();
  board.audio_samples().clear();
}

[[gnu::noinline]] void measured_redraw(karvex& board) {
  board.redraw_frame();
}

karvex::regions plain_game() {
  return synthetic_game::make_regions(synthetic_game::id, true);
}

void split_view(benchmark::State& state, bool whole_frame) {
  karvex board{plain_game()};
  board.set_render_scale(1);
  board.set_aspect(16.0f / 9.0f);
  board.reset();
  for (int i = 0; i < 30; ++i) board.run_frame();
  for (auto _ : state) {
    if (whole_frame) {
      measured_frame(board);
    } else {
      measured_redraw(board);
    }
  }
  state.counters["side_width"] = board.compositor().geometry.side_width;
  state.counters["serial"] = serial_pool ? 1 : 0;
}

// The whole frame: the V60's frame and its picture.
void split_view_frame(benchmark::State& state) {
  split_view(state, true);
}
// The picture of the same frame drawn again: the layers and the 3D alone.
void split_view_picture(benchmark::State& state) {
  split_view(state, false);
}
BENCHMARK(split_view_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(split_view_picture)->Unit(benchmark::kMillisecond);

}  // namespace
