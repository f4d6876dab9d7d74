// The walk and the decoder over a synthetic scene of 100,000 quads: 1,000
// objects of a 100-quad strip, lit, ten objects per matrix load, in one view.
// The flush hands the quads on without drawing them.

#include <benchmark/benchmark.h>

#include "support/display_list_builder.h"
#include "support/render_rig.h"

namespace {

using kx_test::display_list_builder;

void walk_scene(benchmark::State& state) {
  const bool lit = state.range(0) != 0;
  const bool clipped = state.range(1) != 0;
  kx_test::render_rig rig;
  rig.renderer.quad_sink = nullptr;
  rig.polygon_rom = kx_test::strip_mesh(100).bytes();
  display_list_builder list;
  list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
  list.light(0, -1, 1).colour_entries(0, {0x00408080});
  list.texture_words(0x40100, {static_cast<uint16_t>(lit ? 0x0001 : 0x0401)});
  for (int group = 0; group < 100; ++group) {
    // Clipped scenes start the strip half outside the left edge.
    const float x = (clipped ? -250.0f : -50.0f) + static_cast<float>(group % 10);
    list.matrix(kx_test::translation_matrix(x, static_cast<float>(group / 10) - 5, 200));
    for (int object = 0; object < 10; ++object) list.draw_object(0x40100, 0, 0);
  }
  list.end();
  rig.load_list(0, list.words());
  size_t quads = 0;
  rig.renderer.quad_sink = [&quads](std::span<render3d::quad* const> pending,
                                      const render3d::view_t&, bitmap_rgb32&,
                                      const rectangle&) { quads += pending.size(); };
  for (auto _ : state) {
    quads = 0;
    rig.walk();
    benchmark::DoNotOptimize(quads);
  }
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["quads_per_second"] =
      benchmark::Counter(static_cast<double>(quads) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(walk_scene)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"lit", "clipped"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
