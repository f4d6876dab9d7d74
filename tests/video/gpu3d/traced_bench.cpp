// The traced fixture scene on the device (lavapipe here, for regression
// figures only), read back with the half-resolution pass (tracing mode 3) or
// without it (mode 0, every pixel traced), or written into a render target.
// Each frame's lamp changes colour, so the traced read-back cache never
// skips one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "video/gpu/gpu.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"
#include "video/gpu3d/traced_fixture_scene.h"

namespace {

void traced_frame(benchmark::State& state) {
  const bool half_pass = state.range(0) != 0;
  const bool into_target = state.range(1) != 0;
  gpu::device* dev = gpu::create_device("vulkan", false);
  if (dev == nullptr) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  {
    std::shared_ptr<render3d::gpu3d> backend = gpu3d_backend::make_gpu3d_sdlgpu_shared(dev);
    traced_test::fixture_scene scene = traced_test::make_fixture_scene();
    traced_test::frame& f = scene.gpu;
    f.shadows_on = f.reflections_on = half_pass ? 1 : 0;
    const int32_t width = f.width, height = f.height;
    std::vector<uint32_t> picture(static_cast<size_t>(width) * height, 0xff000000u);
    if (!backend || !backend->prepare_tracing() ||
        (into_target && !backend->make_targets(width, height, 2))) {
      state.SkipWithError("no traced drawing on this device");
    }
    int32_t index = 0;
    double gpu_ms = 0;
    double gpu_ms_sum = 0;
    for (auto _ : state) {
      f.polys.back().colour ^= 1;
      const render3d::tracing_scene tracing = f.scene();
      bool ok;
      if (into_target) {
        ok = backend->draw_traced_into(f.polys.data(), f.polys.size(), f.spans.data(),
                                       f.spans.size(), 0, width, height, 0, height - 1, index,
                                       tracing);
        index ^= 1;
      } else {
        ok = backend->draw_traced(f.polys.data(), f.polys.size(), f.spans.data(), f.spans.size(), 0,
                                  picture.data(), picture.size() * 4, width, height, 0, height - 1,
                                  tracing, &gpu_ms);
        gpu_ms_sum += gpu_ms;
      }
      if (!ok) state.SkipWithError("the frame failed");
    }
    if (!into_target)
      state.counters["gpu_ms"] = gpu_ms_sum / static_cast<double>(state.iterations());
  }
  gpu::destroy_device(dev);
}
BENCHMARK(traced_frame)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->ArgNames({"half_pass", "into_target"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
