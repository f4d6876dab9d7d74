// Making the CRT overlay of a 2560 x 1440 and a 1920 x 1080 picture rectangle, the work the
// screen filter does when the rectangle or the mode changes: the rows, the
// compensation's grid and the pixel fill on a pool of 8 workers. And what
// the made overlay costs each shown picture: a 1920 x 1080 frame on the
// machine's Vulkan device (lavapipe here, a CPU device) cleared and
// presented with the cached CRT overlay drawn over it, against the same
// frame without it; the CPU time is the host's own (recording and
// submission), the real time adds the device's work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/threads/row_pool.h"
#include "host/render/screen_filter.h"
#include "host/render/vk_renderer.h"

namespace {

// range(0): the workers; range(1) x range(2): the picture rectangle.
void bm_crt_overlay(benchmark::State& state) {
  const int width = static_cast<int>(state.range(1));
  const int height = static_cast<int>(state.range(2));
  row_pool pool(static_cast<int>(state.range(0)));
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (auto _ : state) {
    const std::vector<float> rows = screen_filter_rows(height, screen_filter_mode::crt);
    const float compensation =
        screen_filter_compensation(rows, width, height, screen_filter_mode::crt);
    fill_screen_filter(pixels, rows, width, height, screen_filter_mode::crt, compensation, pool);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(bm_crt_overlay)
    ->Args({8, 2560, 1440})
    ->Args({0, 2560, 1440})
    ->Args({8, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): 1 the overlay is drawn, 0 not.
void bm_cached_crt_frame_1080p(benchmark::State& state) {
  std::unique_ptr<kxr::vk_renderer> renderer =
      kxr::vk_renderer::create_offscreen(1920, 1080, false);
  if (!renderer) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  screen_filter filter;
  const SDL_FRect area{0.0f, 0.0f, 1920.0f, 1080.0f};
  const bool drawn = state.range(0) != 0;
  const auto frame = [&] {
    renderer->set_draw_colour(40, 40, 40, 255);
    renderer->clear();
    if (drawn && !filter.draw_at(*renderer, screen_filter_mode::crt, area)) return false;
    return renderer->present();
  };
  // The first frames make the overlay and compile the device's shaders.
  for (int warm = 0; warm < 2; ++warm) frame();
  for (auto _ : state) {
    if (!frame()) {
      state.SkipWithError("a frame failed");
      break;
    }
  }
  if (filter.made() > 1) state.SkipWithError("the overlay was made again");
  filter.release();
}
BENCHMARK(bm_cached_crt_frame_1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
