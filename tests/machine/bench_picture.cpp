// One whole picture of the synthetic game at render scale 2 in 16:9 with the
// row pool on 8 workers: a run frame (the V60's frame, its new display list
// and scroll, the frame update), a redraw of the same frame's picture, and
// the frame collected as parts and put together on the CPU.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/threads/row_pool.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The shared row pool with eight workers, made before the first picture.
const bool eight_workers = [] { return row_pool::start_shared(9).workers() == 8; }();

std::unique_ptr<karvex> picture_board() {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  board->set_render_scale(2);
  board->set_aspect(16.0f / 9.0f);
  board->create_sound_board();
  board->reset();
  for (int i = 0; i < 30; ++i) board->run_frame();
  return board;
}

void whole_frame(benchmark::State& state) {
  auto board = picture_board();
  for (auto _ : state) board->run_frame();
  state.counters["workers_set"] = eight_workers ? 8 : 0;
}
BENCHMARK(whole_frame)->Unit(benchmark::kMillisecond);

void redrawn_picture(benchmark::State& state) {
  auto board = picture_board();
  for (auto _ : state) board->redraw_frame();
}
BENCHMARK(redrawn_picture)->Unit(benchmark::kMillisecond);

void whole_frame_smoothed_edges(benchmark::State& state) {
  auto board = picture_board();
  board->compositor().edge_smoothing_on = true;
  for (auto _ : state) board->run_frame();
}
BENCHMARK(whole_frame_smoothed_edges)->Unit(benchmark::kMillisecond);

// The same frame collected as parts (the overlay cube allowed as a part),
// and those parts put together on the CPU.
void parts_frame_and_composition(benchmark::State& state) {
  auto board = picture_board();
  game::presentation presentation = *board->presentation();
  presentation.overlay_parts = true;
  board->set_presentation(&presentation);
  board->compositor().compose_parts = true;
  std::vector<unsigned> out;
  for (auto _ : state) {
    board->run_frame();
    if (board->compositor().frame_parts == nullptr) {
      state.SkipWithError("the frame was not collected as parts");
      break;
    }
    const bitmap_rgb32& frame = board->picture();
    board->compose_cpu(*board->compositor().frame_parts, frame.width, frame.height, out);
  }
}
BENCHMARK(parts_frame_and_composition)->Unit(benchmark::kMillisecond);

// One parts frame put together on the CPU again and again: the composition
// alone, without the frame that made the parts.
void parts_composition(benchmark::State& state) {
  auto board = picture_board();
  game::presentation presentation = *board->presentation();
  presentation.overlay_parts = true;
  board->set_presentation(&presentation);
  board->compositor().compose_parts = true;
  board->run_frame();
  const picture::gpu_parts* parts = board->compositor().frame_parts;
  if (parts == nullptr) {
    state.SkipWithError("the frame was not collected as parts");
    return;
  }
  const bitmap_rgb32& frame = board->picture();
  std::vector<unsigned> out;
  for (auto _ : state) board->compose_cpu(*parts, frame.width, frame.height, out);
  state.counters["placements"] = static_cast<double>(parts->placements.size());
  state.counters["pixels"] = static_cast<double>(out.size());
}
BENCHMARK(parts_composition)->Unit(benchmark::kMillisecond);

}  // namespace

// One interpolated picture of the half-rate game half way between its two
// newest logic frames (the blends, the probe when there is one, the queries
// and the whole picture on the CPU), against the plain whole frame above.
void interpolated_picture(benchmark::State& state) {
  auto board = std::make_unique<karvex>(synthetic_game::make_half_rate_picture_regions());
  board->set_render_scale(2);
  board->set_aspect(16.0f / 9.0f);
  board->create_sound_board();
  board->reset();
  game::presentation presentation = *board->presentation();
  presentation.interpolated_pictures = 1;
  board->set_presentation(&presentation);
  board->set_smoothing(true);
  for (int i = 0; i < 31; ++i) board->run_frame();
  const history::frame_history& frames = board->frames();
  if (frames.newer.frame - frames.older.frame != 2) {
    state.SkipWithError("the newest logic frames are not two frames apart");
    return;
  }
  const double t = frames.newer.frame + 1.0;
  for (auto _ : state) board->render_smooth(t, true);
  state.counters["blended"] = frames.blended_count;
}
BENCHMARK(interpolated_picture)->Unit(benchmark::kMillisecond);
