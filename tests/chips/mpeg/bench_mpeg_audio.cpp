// One second of 48 kHz stereo (ffmpeg's encoder, 192 kbit/s) decoded to
// 16-bit samples by our decoder and by libmpg123, side by side. On a busy
// machine compare the minima: --benchmark_repetitions=10.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <vector>

#include "chips/mpeg/mpeg_audio.h"
#include "chips/mpeg/mpeg_streams.h"

namespace {

// Times two decoders on the same stream, which is encoded on the first call and then kept, so
// encoding stays outside the timed loops. Each iteration decodes the whole stream from its start,
// and both count samples per channel, which makes their rates comparable.
const std::vector<uint8_t>& one_second() {
  static const std::vector<uint8_t> stream =
      mpeg_test::make_stream({mpeg_test::encoder::ffmpeg, 48000, 's', 192, false, false, 1.0});
  return stream;
}

void bm_mpeg_audio(benchmark::State& state) {
  const std::vector<uint8_t>& stream = one_second();
  mpeg_audio decoder(stream.data(), stream.size());
  std::vector<int16_t> out(2 * mpeg_audio::frame_samples);
  const int limit = static_cast<int>(stream.size() * 8);
  long long total = 0;
  for (auto _ : state) {
    // One decoder serves all iterations, so its construction is not timed. Position and limit
    // count bits, not bytes.
    decoder.clear();
    int position = 0, samples = 0, rate = 0, channels = 0;
    while (decoder.decode_frame(position, limit, out.data(), samples, rate, channels)) {
      total += samples;
      benchmark::DoNotOptimize(out.data());
    }
  }
  // kIsRate divides the total by the elapsed time: 48000 samples in 1 ms show as 48 million per
  // second.
  state.counters["samples"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
// The list must not be empty, because the result of min_element is dereferenced.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

BENCHMARK(bm_mpeg_audio)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

void bm_libmpg123(benchmark::State& state) {
  const std::vector<uint8_t>& stream = one_second();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Clearing the accepted formats first leaves 16-bit stereo at 48 kHz as the only output, which
  // the division by 4 below relies on.
  mpg123_format_none(handle);
  mpg123_format(handle, 48000, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  std::vector<unsigned char> out(1 << 16);
  long long total = 0;
  for (auto _ : state) {
    mpg123_open_feed(handle);
    mpg123_feed(handle, stream.data(), stream.size());
    for (;;) {
      size_t done = 0;
      const int status = mpg123_read(handle, out.data(), out.size(), &done);
      // Two channels of two bytes make 4 bytes per sample, so a full buffer of 65536 bytes counts
      // as 16384.
      total += static_cast<long long>(done / 4);
      benchmark::DoNotOptimize(out.data());
      // MPG123_NEW_FORMAT announces the format and is no end; running out of input or an error
      // leaves the loop.
      if (status != MPG123_OK && status != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(handle);
  }
  mpg123_delete(handle);
  state.counters["samples"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(bm_libmpg123)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

}  // namespace
