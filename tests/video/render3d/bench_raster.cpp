// One frame of the CPU 3D: a synthetic flush of 5,000 quads (random small
// quads over the whole picture, 3.3 layers deep on average, one in ten
// translucent) ordered and drawn. At render scale 3 the rows go to the row
// pool (its size from KX_THREADS); at render scale 1 the fixed-point fill draws
// on the calling thread. The same flush is also made into a GPU frame's
// records, which the drawing thread builds alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "raster_rig.h"

namespace {

// The 5,000 quads of the frame, pending in the rig's store.
void add_frame_quads(kx_test::raster_rig& r, int scale) {
  std::mt19937 random(5000);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 5000; ++i) {
    // A turned square with corners 3..12 native pixels from its centre:
    // 126 native pixels on average, 5,000 of them cover the picture 3.3 times.
    const float cx = unit(random) * 496, cy = unit(random) * 384;
    const float size = 3 + unit(random) * 9, turn = unit(random) * 6.2832f;
    kx_test::quad_spec q;
    for (int k = 0; k < 4; ++k) {
      const float a = turn + 1.5708f * static_cast<float>(k);
      q.corners[k] = kx_test::at((cx + size * std::cos(a)) * static_cast<float>(scale),
                                 (cy + size * std::sin(a)) * static_cast<float>(scale));
    }
    q.depth = unit(random) * 1000;
    q.colour = static_cast<uint32_t>(random()) & 0xffffff;
    if (i % 10 == 0) q.colour |= 0x01000000;
    kx_test::add_quad(r.rig.renderer, q);
  }
}

void raster_frame(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  kx_test::raster_rig r(scale);
  add_frame_quads(r, scale);
  render3d::renderer_state& renderer = r.rig.renderer;
  for (auto _ : state) {
    state.PauseTiming();
    r.clear();
    state.ResumeTiming();
    renderer.order_quads();
    renderer.flush_quads(r.bitmap, r.bitmap.whole());
    benchmark::DoNotOptimize(r.bitmap.pixels.data());
  }
  state.counters["quads"] = 5000;
}
BENCHMARK(raster_frame)->Arg(1)->Arg(3)->ArgName("scale")->Unit(benchmark::kMillisecond);

// The same frame's quads, ordered once, made into the records of a GPU frame
// (one batch): the work a GPU frame adds on the drawing thread.
void gpu_batch_frame(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  kx_test::raster_rig r(scale);
  add_frame_quads(r, scale);
  render3d::renderer_state& renderer = r.rig.renderer;
  renderer.order_quads();
  for (auto _ : state) {
    // The stores rewind, but the quads stay where the order array points.
    renderer.begin_gpu3d_frame(r.bitmap);
    renderer.gpu3d_batch(r.bitmap.whole(), 5000);
    benchmark::DoNotOptimize(renderer.gpu.lists.polys.data());
  }
  renderer.gpu_frame_open = false;
  state.counters["records"] = static_cast<double>(renderer.gpu.lists.polys.size());
}
BENCHMARK(gpu_batch_frame)->Arg(3)->Arg(1)->ArgName("scale")->Unit(benchmark::kMillisecond);

}  // namespace
