// One sound board producing one second of output: the test sound program on
// the 68000 playing an FM note and a looped sample, both chips of each kind
// stepped, and the mix to 48 kHz.

#include <benchmark/benchmark.h>

#include "board/sound_board/sound_board_fixture.h"

namespace {

void sound_board_second(benchmark::State& state) {
  sound_board_test::board_under_test t(state.range(0) != 0);
  t.board->command_queue.assign({1, 2});
  std::vector<int16_t> out;
  out.reserve(200000);
  // 57.52 frames of 424 lines of 41 us make one second.
  const int lines = static_cast<int>(1000000.0 / sound_board_test::line_microseconds);
  for (auto _ : state) {
    out.clear();
    for (int n = 0; n < lines; ++n) t.board->run(sound_board_test::line_microseconds, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames_out"] = static_cast<double>(out.size() / 2);
}
BENCHMARK(sound_board_second)->Arg(1)->Arg(0)->ArgName("idle_skip")->Unit(benchmark::kMillisecond);

}  // namespace
