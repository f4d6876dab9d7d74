// Making the CRT overlay of a 2560 x 1440 picture rectangle, the work the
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

void bm_crt_overlay_2560x1440(benchmark::State& state) {
  constexpr int width = 2560;
  constexpr int height = 1440;
  row_pool pool(static_cast<int>(state.range(0)));
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (auto _ : state) {
    const std::vector<float> rows = screen_filter_rows(height, screen_filter_mode::crt);
    const float compensation =
        screen_filter_compensation(rows, width, height, screen_filter_mode::crt);
    fill_screen_filter(pixels, rows, width, height, screen_filter_mode::crt, compensation, pool);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(bm_crt_overlay_2560x1440)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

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
