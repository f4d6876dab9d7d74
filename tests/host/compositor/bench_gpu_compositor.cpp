// The GPU compositor on our Vulkan renderer (lavapipe here, a CPU device):
// the synthetic game's parts frame at render scale 2 in 16:9 put together
// again when its layers did not change (only slot 7's dirty rectangles go
// up), and a run frame's parts put together, each waited for to the end of
// the renderer's frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/switches/switch_record.h"
#include "base/threads/row_pool.h"
#include "host/compositor/gpu_compositor.h"
#include "host/render/vk_renderer.h"
#include "tests/machine/synthetic_game.h"

namespace {

const bool eight_workers = [] { return row_pool::start_shared(9).workers() == 8; }();

std::unique_ptr<karvex> parts_board() {
  static const game::presentation presentation = [] {
    game::presentation p;
    p.overlay_parts = true;
    return p;
  }();
  auto board = std::make_unique<karvex>(synthetic_game::make_sky_picture_regions());
  board->set_render_scale(2);
  board->set_aspect(16.0f / 9.0f);
  board->create_sound_board();
  board->reset();
  board->set_presentation(&presentation);
  board->compositor().compose_parts = true;
  for (int i = 0; i < 30; ++i) board->run_frame();
  return board;
}

struct rig {
  std::unique_ptr<kxr::vk_renderer> renderer = kxr::vk_renderer::create_offscreen(64, 48, false);
  gpu_compositor compositor;
  std::unique_ptr<karvex> board = parts_board();
  bool ready(benchmark::State& state) {
    if (!renderer || !board->compositor().frame_parts ||
        !compositor.attach(*renderer, host_switches{})) {
      state.SkipWithError("no Vulkan renderer or no parts frame");
      return false;
    }
    return true;
  }
  bool compose(benchmark::State& state) {
    const bitmap_rgb32& frame = board->picture();
    if (!compositor.compose(*board->compositor().frame_parts, frame.width, frame.height,
                            kxr::scale_mode::linear) ||
        !renderer->present()) {
      state.SkipWithError(SDL_GetError());
      return false;
    }
    return true;
  }
};

void compose_unchanged_layers(benchmark::State& state) {
  rig r;
  if (!r.ready(state) || !r.compose(state)) return;
  const uint64_t uploaded = r.compositor.pixels_uploaded;
  int64_t composed = 0;
  for (auto _ : state) {
    if (!r.compose(state)) break;
    composed += 1;
  }
  state.counters["pixels_uploaded_per_picture"] =
      static_cast<double>(r.compositor.pixels_uploaded - uploaded) / static_cast<double>(composed);
  r.compositor.release();
}
BENCHMARK(compose_unchanged_layers)->Unit(benchmark::kMillisecond);

void run_frame_and_compose(benchmark::State& state) {
  rig r;
  if (!r.ready(state)) return;
  for (auto _ : state) {
    r.board->run_frame();
    if (!r.compose(state)) break;
  }
  state.counters["workers_set"] = eight_workers ? 8 : 0;
  r.compositor.release();
}
BENCHMARK(run_frame_and_compose)->Unit(benchmark::kMillisecond);

}  // namespace
