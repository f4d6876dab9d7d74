// One GPU 3D frame on the device (lavapipe here, for regression figures
// only): the same kind of 5,000 quads as the CPU raster benchmark, scanned by
// the rows kernel at render scale 3, one in ten a shadow, read back into the
// picture or written into a render target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "video/gpu/gpu.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

namespace {

constexpr int32_t scale = 3;
constexpr int32_t width = 496 * scale;
constexpr int32_t height = 384 * scale;

struct frame {
  std::vector<render3d::gpu_poly> polys;
  uint64_t row_slots = 0;
};

frame random_frame() {
  frame f;
  std::mt19937 random(5000);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 5000; ++i) {
    // A turned square with corners 3..12 native pixels from its centre.
    const float cx = unit(random) * 496, cy = unit(random) * 384;
    const float size = 3 + unit(random) * 9, turn = unit(random) * 6.2832f;
    render3d::gpu_poly p{};
    for (int k = 0; k < 4; ++k) {
      const float a = turn + 1.5708f * static_cast<float>(k);
      p.x[k] = (cx + size * std::cos(a)) * scale;
      p.y[k] = (cy + size * std::sin(a)) * scale;
    }
    const float y_min = std::min({p.y[0], p.y[1], p.y[2], p.y[3]});
    const float y_max = std::max({p.y[0], p.y[1], p.y[2], p.y[3]});
    const int32_t first = std::max(0, static_cast<int32_t>(std::ceil(y_min - 0.5f)));
    const int32_t last = std::min(height - 1, static_cast<int32_t>(std::ceil(y_max - 0.5f)) - 1);
    p.clip_max_x = width - 1;
    p.clip_max_y = height - 1;
    p.first_row = first;
    p.row_count = std::max(0, last - first + 1);
    p.span_base = static_cast<int32_t>(f.row_slots);
    p.colour = static_cast<uint32_t>(random()) & 0xffffff;
    p.flags = render3d::gpu_poly_rows | (i % 10 == 0 ? render3d::gpu_poly_shadow : 0);
    f.row_slots += 2 * static_cast<uint64_t>(p.row_count);
    f.polys.push_back(p);
  }
  return f;
}

void gpu_frame(benchmark::State& state) {
  const bool into_target = state.range(0) != 0;
  gpu::device* dev = gpu::create_device("vulkan", false);
  if (dev == nullptr) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  {
    std::shared_ptr<render3d::gpu3d> backend = gpu3d_backend::make_gpu3d_sdlgpu_shared(dev);
    const frame f = random_frame();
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
