// What a coprocessor round trip costs the main CPU: one word through the
// low-level coprocessor's echo program, and one transform command through
// Pugnara's high-level consumer, both by the board's memory map.
#include <benchmark/benchmark.h>

#include <bit>

#include "games/pn/pn_xgu_hle.h"
#include "tests/machine/synthetic_game.h"
#include "xgu_test_support.h"

namespace {

constexpr uint32_t fifo_port = 0xd80000;

void bench_low_level_echo(benchmark::State& state) {
  karvex::regions regions = synthetic_game::make_regions();
  regions.xgu_program =
      xgu_test::program_image(xgu_test::fifo_program(xgu_test::dsp_program::echo));
  karvex board{std::move(regions)};
  board.reset();
  uint32_t word = 0;
  for (auto _ : state) {
    board.write32(fifo_port, word++);
    benchmark::DoNotOptimize(board.read32(fifo_port));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bench_low_level_echo);

void bench_high_level_transform(benchmark::State& state) {
  karvex board{synthetic_game::make_regions()};
  std::tie(board.coprocessor().hle_run, board.coprocessor().hle_reset) =
      game::create_pn_xgu_hle(board);
  board.reset();
  for (auto _ : state) {
    board.write32(fifo_port, 0x1au << 23);
    for (float v : {1.0f, 2.0f, 3.0f}) board.write32(fifo_port, std::bit_cast<uint32_t>(v));
    for (int n = 0; n < 3; ++n) benchmark::DoNotOptimize(board.read32(fifo_port));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bench_high_level_transform);

}  // namespace
