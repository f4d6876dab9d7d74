// The display picture of a supersampled board picture, per picture: 2x and
// 3x antialiasing at the scales that draw at render scale 6 (a 16:9 frame).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "host/pictures/picture_downscale.h"

namespace {

void downscale(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bitmap_rgb32 source;
  source.resize(662 * 6, 384 * 6);
  std::mt19937 random(3);
  for (uint32_t& pixel : source.pixels) pixel = static_cast<uint32_t>(random());
  const int width = source.width / n;
  std::vector<uint32_t> out(static_cast<size_t>(width) * (source.height / n));
  for (auto _ : state) {
    downscale_picture(source, n, out.data(), width);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(width) + "x" + std::to_string(source.height / n));
}
BENCHMARK(downscale)->Arg(2)->Arg(3)->ArgName("factor")->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
