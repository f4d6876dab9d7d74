// A recording of 1,000,000 frames (the limit) formatted as KXINPUT text and
// parsed back, each on one core; the frames vary as play does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "machine/input_replay/recording.h"

namespace {

input_replay::recording long_recording() {
  input_replay::recording run;
  run.ram_hash = 0x0123456789abcdefull;
  run.frames.resize(input_replay::max_frames);
  for (size_t n = 0; n < run.frames.size(); ++n) {
    input_replay::input_frame& frame = run.frames[n];
    // The shift binds before the mask: the first port repeats every 32 frames, while the second
    // follows bits 8 and 15 of n and changes far more slowly. Frame 0x8113 gives {0x13, 0x81, 0}.
    frame.buttons = {static_cast<uint8_t>(n & 0x13), static_cast<uint8_t>(n >> 8 & 0x81), 0};
    frame.analog[0] = static_cast<int32_t>(n % 256);
    frame.analog[2] = static_cast<int32_t>((n * 7) % 256);
    frame.cheat_bits = (n % 1000 == 0) ? 2u : 0u;
  }
  return run;
}

void bm_format_recording(benchmark::State& state) {
  const input_replay::recording run = long_recording();
  std::string text;
  for (auto _ : state) {
    // An empty result means success, so a failed format aborts instead of being timed.
    if (!input_replay::format("zph", run, text).empty()) std::abort();
    benchmark::DoNotOptimize(text.data());
  }
  // The recording never changes between iterations, so the last text's size stands for each of
  // them.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void bm_parse_recording(benchmark::State& state) {
  std::string text;
  if (!input_replay::format("zph", long_recording(), text).empty()) std::abort();
  for (auto _ : state) {
    // Parsing uses the stream up, so each iteration builds a new one; copying the text into it is
    // part of the measured time.
    std::istringstream in(text);
    input_replay::recording out;
    if (!input_replay::parse(in, "zph", out).empty()) std::abort();
    benchmark::DoNotOptimize(out.frames.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(bm_format_recording)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_parse_recording)->Unit(benchmark::kMillisecond);
