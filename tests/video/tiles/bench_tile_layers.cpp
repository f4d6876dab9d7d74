// prepare_layers and the layer draws of one wide 16:9 frame at render scale 2:
// every layer is rebuilt each frame (a new frame counter), as in play.
#include <benchmark/benchmark.h>

#include "layer_scene.h"

namespace {

void frame_of_layers(benchmark::State& state) {
  tiles_test::layer_fixture f(static_cast<int>(state.range(0)));
  tiles_test::build_scene(f, 2);
  int64_t frame = 0;
  for (auto _ : state) {
    f.layers.inputs.frame_counter = ++frame;
    tiles_test::draw_scene(f);
    benchmark::DoNotOptimize(f.frame.pixels.data());
  }
  state.SetLabel(std::to_string(f.frame.width) + "x" + std::to_string(f.frame.height));
}
BENCHMARK(frame_of_layers)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
