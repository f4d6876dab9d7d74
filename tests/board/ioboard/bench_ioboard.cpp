// One machine frame (424 scanlines of 41 microseconds) of the test firmware
// on each I/O board variant, and the factor over real time.
#include <benchmark/benchmark.h>

#include "ioboard_firmware.h"
#include "ioboard_test_support.h"

namespace {

constexpr int lines_per_frame = 424;
constexpr double line_microseconds = 41.0;
constexpr double frames_per_second = 1.0 / (lines_per_frame * line_microseconds * 1e-6);

template <typename Board>
void bm_ioboard_frame(benchmark::State& state) {
  constexpr int variant = std::is_same_v<Board, io_board> ? 1 : 2;
  ioboard_test::rig<Board> r(ioboard_test::firmware(variant));
  int64_t frames = 0;
  for (auto _ : state) {
    for (int line = 0; line < lines_per_frame; ++line) r.board->run(line_microseconds);
    ++frames;
  }
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(frames) / frames_per_second, benchmark::Counter::kIsRate);
}

BENCHMARK(bm_ioboard_frame<io_board>);
BENCHMARK(bm_ioboard_frame<io_board_adv>);

}  // namespace
