// One GPU 3D frame on the device (lavapipe here, for regression figures
// only): the same kind of 5,000 quads as the CPU raster benchmark, scanned by
// the rows kernel at render scale 3, one in ten a shadow, read back into the
// picture or written into a render target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "video/gpu/gpu.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"
#include "video/gpu3d/random_quads.h"

namespace {

constexpr int32_t scale = 3;
constexpr int32_t width = 496 * scale;
constexpr int32_t height = 384 * scale;

void gpu_frame(benchmark::State& state) {
  const bool into_target = state.range(0) != 0;
  gpu::device* dev = gpu::create_device("vulkan", false);
  if (dev == nullptr) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  {
    std::shared_ptr<render3d::gpu3d> backend = gpu3d_backend::make_gpu3d_sdlgpu_shared(dev);
    const kx_test::quads_frame f = kx_test::random_quads(5000, 9, 496, scale);
    std::vector<uint32_t> picture(static_cast<size_t>(width) * height, 0xff000000u);
    if (into_target && !backend->make_targets(width, height, 2)) {
      state.SkipWithError("no target road");
    }
    int32_t index = 0;
    double gpu_ms = 0;
    double gpu_ms_sum = 0;
    for (auto _ : state) {
      bool ok;
      if (into_target) {
        ok = backend->draw_into(f.polys.data(), f.polys.size(), nullptr, 0, f.row_slots, width,
                                height, 0, height - 1, index);
        index ^= 1;
      } else {
        ok = backend->draw(f.polys.data(), f.polys.size(), nullptr, 0, f.row_slots, picture.data(),
                           picture.size() * 4, width, height, 0, height - 1, &gpu_ms);
        gpu_ms_sum += gpu_ms;
      }
      if (!ok) state.SkipWithError("the frame failed");
    }
    if (!into_target)
      state.counters["gpu_ms"] = gpu_ms_sum / static_cast<double>(state.iterations());
  }
  gpu::destroy_device(dev);
}
BENCHMARK(gpu_frame)->Arg(0)->Arg(1)->ArgNames({"into_target"})->Unit(benchmark::kMillisecond);

}  // namespace
