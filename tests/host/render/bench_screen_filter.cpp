// Making the CRT overlay of a 2560 x 1440 picture rectangle, the work the
// screen filter does when the rectangle or the mode changes: the rows, the
// compensation's grid and the pixel fill on a pool of 8 workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/threads/row_pool.h"
#include "host/render/screen_filter.h"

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

}  // namespace
