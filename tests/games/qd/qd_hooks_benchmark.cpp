// The racing hooks' costs: one extra-scenery pass on a synthetic course (25
// listed cells of 12 entries each, 15 rival cars and 128 trackside records,
// extended draw distance and full detail), and a busy frame of the synthetic
// picture game run with the racing hooks installed, without them, and with
// them but without the draw hook's per-face surface-effect hook; and a race
// frame of boxed objects, which the renderer's decode cache can serve, drawn
// with the racing hooks with and without that hook.
#include <benchmark/benchmark.h>

#include <memory>

#include "games/qd/qd.h"
#include "machine/karvex.h"
#include "qd_test_board.h"
#include "support/display_list_builder.h"
#include "support/render_rig.h"
#include "tests/machine/synthetic_game.h"

namespace {

void extra_scenery_pass(benchmark::State& state) {
  qd_test::course_board b;
  for (uint32_t cell = 0; cell < 256; ++cell) {
    std::vector<qd_test::course_board::entry> entries;
    for (uint32_t n = 0; n < 12; ++n) entries.push_back({0x100 + n, 0x40000 + cell, 20});
    b.put_cell(cell, entries);
  }
  b.set_phase(20);
  b.put32(0x501320, qd_test::course_board::car(0));
  b.put_descriptor(0x2e06a0, 0x300, 0x43000);
  for (int n = 0; n < 8; ++n) b.put32(0xff13b9 + 4 * n, b.descriptor(100 + n, 0x310 + n, 0x44000));
  for (int n = 0; n < 16; ++n) {
    const uint32_t car = qd_test::course_board::car(n);
    b.put_car(n, static_cast<uint32_t>(n * 16 + n), 1.0f * n, 0.0f, 2.0f * n);
    b.put16(car + 0x4e, static_cast<uint16_t>(0x1000 * n));
    b.put32(car + 0xac, b.descriptor(2 * n, 0x200 + n, 0x42000));
    b.put32(car + 0xa8, b.descriptor(2 * n + 1, 0x280 + n, 0x42000));
  }
  const uint32_t types[] = {0xffacf0, 0xffcc7d, 0xffd2d8, 0xffc380};
  for (uint32_t n = 0; n < 128; ++n) {
    const uint32_t record = qd_test::trackside_first + 128 * n;
    b.put32(record, 0x80000000);
    b.put32(record + 10, types[n % 4]);
    b.put16(record + 52, static_cast<uint16_t>((n * 7) % 256));
    b.put16(record + 44, static_cast<uint16_t>(n * 300));
    for (uint32_t field : {24u, 68u, 76u})
      b.put32(record + field, b.descriptor(50 + n % 8, 0x400 + n % 8, 0x45000));
    b.put8(record + 90, 3);
  }
  b.put32(0xfd9503, b.descriptor(60, 0x405, 0x45000));
  b.put32(0x501368, qd_test::trackside_first + 128 * 128);
  std::vector<uint8_t> listed;
  for (uint32_t cell = 0x22; listed.size() < 25; cell += 3)
    listed.push_back(static_cast<uint8_t>(cell));
  size_t objects = 0;
  for (auto _ : state) {
    b.list_scenery(listed, 0x44);
    const std::vector<game::extra_model> models = b.scenery_word(0x44);
    objects = models.size();
    benchmark::DoNotOptimize(models.data());
  }
  state.counters["objects"] = static_cast<double>(objects);
  if (objects < 231 * 12) state.SkipWithError("the pass left cells out");
}
BENCHMARK(extra_scenery_pass)->Unit(benchmark::kMicrosecond);

// The racing hooks' draw hook without its surface-effect hook.
void drop_surface_hook(game::gameplay_callbacks& hooks) {
  auto& draw = hooks.draw_object;
  draw = [inner = std::move(draw)](uint32_t object, uint32_t texture, uint32_t polygons,
                                   uint32_t size, const float* matrix) {
    game::object_hooks h = inner(object, texture, polygons, size, matrix);
    h.surface_effects = nullptr;
    return h;
  };
}

// Hooks 0: none; 1: the racing hooks; 2: the racing hooks with the draw
// hook's surface-effect hook taken away, so the renderer's decode cache can
// serve every object (the difference to 1 is that hook's cost).
std::unique_ptr<karvex> busy_board(int64_t racing_hooks) {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  if (racing_hooks != 0) board->gameplay() = game::qd::create_gameplay(*board);
  if (racing_hooks == 2) drop_surface_hook(board->gameplay());
  board->set_render_scale(2);
  board->reset();
  for (int i = 0; i < 10; ++i) board->run_frame();
  return board;
}

void busy_frame(benchmark::State& state) {
  auto board = busy_board(state.range(0));
  for (auto _ : state) board->run_frame();
}
BENCHMARK(busy_frame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("racing_hooks")
    ->Unit(benchmark::kMillisecond);

// A race frame of 480 boxed scenery objects in rows (a 24-face strip, all
// turned alike, so that the decode cache serves every one after the first)
// and 16 boxed cars, drawn by the renderer with the racing hooks (arg 1) or
// without their surface-effect hook (arg 2), the quads not rasterised. Arg
// boxed 0: the same objects without boxes, which never reach the cache.
struct boxed_frame {
  static constexpr uint32_t scenery = 0x100, car_model = 0x200;
  qd_test::course_board b;
  kx_test::render_rig rig;
  std::vector<uint16_t> words;

  boxed_frame(int64_t hooks, bool boxed) {
    std::vector<uint8_t>& rom = b.machine.images().polygons;
    const auto put = [&rom](uint32_t at, const std::vector<uint32_t>& model) {
      for (size_t n = 0; n < model.size(); ++n)
        for (size_t k = 0; k < 4; ++k)
          rom[4 * (at + n) + k] = static_cast<uint8_t>(model[n] >> (8 * k));
    };
    put(scenery, kx_test::strip_mesh(24).words());
    put(car_model, kx_test::cube_mesh(1.0f).words());
    rig.flush_keeps_nothing = true;
    if (hooks == 2) drop_surface_hook(b.hooks());
    rig.renderer.board.gameplay = &b.hooks();
    b.set_phase(20);
    b.put32(0x501320, qd_test::course_board::car(0));

    kx_test::display_list_builder list = kx_test::full_window_view();
    std::vector<uint16_t> texture(32);
    for (uint16_t k = 0; k < 32; ++k) {
      texture[k] = static_cast<uint16_t>(0x400 | (k + 1));
      rig.set_palette(0x1001 + k, static_cast<uint16_t>(0x1000 + 997 * k));
    }
    list.texture_words(0x40000, texture);
    const uint32_t camera = list.position();
    list.matrix(kx_test::translation_matrix(0.0f, -4.0f, 40.0f));
    list.end();
    words = list.words();
    std::vector<game::extra_model> records;
    const auto add = [&](uint32_t polygon, uint32_t object, float x, float y, float z, float half) {
      game::extra_model m;
      m.texture = 0x40000;
      m.polygon = polygon;
      m.object_number = object;
      m.matrix = kx_test::translation_matrix(x, y, z);
      m.has_matrix = 1;
      m.box = {{x + half, y, z}, {half + 0.5f, half + 0.5f, 1.0f}};
      m.has_box = boxed ? 1 : 0;
      records.push_back(m);
    };
    for (int n = 0; n < 480; ++n)
      add(scenery, 0, static_cast<float>(n % 24) * 2.0f - 24.0f, static_cast<float>(n / 24) * 0.5f,
          static_cast<float>(n / 24) * 3.0f, 12.0f);
    for (int n = 0; n < 16; ++n)
      add(car_model, qd_test::course_board::car(n), static_cast<float>(n) * 3.0f - 24.0f, 0.0f,
          5.0f, 1.0f);
    rig.load_list(0, words);
    render3d::list_objects& observed = rig.renderer.observed_lists[0];
    observed.object_numbers.assign(0x8000, 0);
    observed.extra_records[camera] = records;
  }
  [[gnu::noinline]] void draw() {
    rig.load_list(0, words);
    rig.flushes.clear();
    rig.frame_counter += 1;
    // The board's own polygon ROM, as the racing hooks know it.
    rig.renderer.board.polygon_rom = b.machine.images().polygons;
    rig.renderer.view->update_turn();
    rig.renderer.display_list_walk(rig.bitmap, rig.bitmap.whole(), 0);
  }
};

void boxed_race_frame(benchmark::State& state) {
  boxed_frame frame(state.range(0), state.range(1) != 0);
  frame.rig.flush_keeps_nothing = false;
  frame.draw();
  const size_t quads = frame.rig.all_quads().size();
  const size_t cached = frame.rig.renderer.colour_cache.size();
  frame.rig.flush_keeps_nothing = true;
  if (quads < 480 * 24) state.SkipWithError("objects were left out");
  for (auto _ : state) frame.draw();
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["cached_models"] = static_cast<double>(cached);
}
// Fixed iterations, so that callgrind counts the same frames every run.
BENCHMARK(boxed_race_frame)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->ArgNames({"racing_hooks", "boxed"})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
