// The racing hooks' costs: one extra-scenery pass on a synthetic course (25
// listed cells of 12 entries each, 15 rival cars and 128 trackside records,
// extended draw distance and full detail), and a busy frame of the synthetic
// picture game run with the racing hooks installed, without them, and with
// them but without the draw hook's per-face surface-effect hook.
#include <benchmark/benchmark.h>

#include <memory>

#include "games/qd/qd.h"
#include "machine/karvex.h"
#include "qd_test_board.h"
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

// Hooks 0: none; 1: the racing hooks; 2: the racing hooks with the draw
// hook's surface-effect hook taken away, so the renderer's decode cache can
// serve every object (the difference to 1 is that hook's cost).
std::unique_ptr<karvex> busy_board(int64_t racing_hooks) {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  if (racing_hooks != 0) board->gameplay() = game::qd::create_gameplay(*board);
  if (racing_hooks == 2) {
    auto& draw = board->gameplay().draw_object;
    draw = [inner = std::move(draw)](uint32_t object, uint32_t texture, uint32_t polygons,
                                     uint32_t size, const float* matrix) {
      game::object_hooks h = inner(object, texture, polygons, size, matrix);
      h.surface_effects = nullptr;
      return h;
    };
  }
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

}  // namespace
