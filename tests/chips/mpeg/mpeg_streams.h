// MPEG audio streams for the tests, made at test time by Debian's encoders
// (ffmpeg's MP2 encoder and twolame) into the build folder, and their
// reference decode by libmpg123.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpeg_test {

enum class encoder { ffmpeg, twolame };

// One stream: encoder, sampling rate, channel mode as the encoder names it
// (twolame's -m letter: s, j, d or m; ffmpeg knows s and m), bit rate in
// kbit/s, CRC protection and free format (twolame only), and length.
struct recipe {
  encoder tool;
  int rate;
  char mode;
  int kbps;
  bool crc = false;
  bool free_format = false;
  double seconds = 1.5;
  // When set, the source is a sine of this frequency at half scale on every
  // channel instead of the mixture of tones.
  int tone_hz = 0;
};

// A readable name, usable in file and test names ("twolame_48000_j_64_crc").
std::string name_of(const recipe& stream);

// The stream's bytes, encoded on first use and kept in the build folder.
// Throws std::runtime_error with a clear message when the encoder is missing
// or fails.
std::vector<uint8_t> make_stream(const recipe& stream);

struct decoded {
  std::vector<int16_t> samples;  // interleaved
  int rate = 0;
  int channels = 0;
};

// The stream decoded by libmpg123 to signed 16-bit samples at its own rate and
// channel count. Throws std::runtime_error when libmpg123 fails.
decoded reference_decode(const std::vector<uint8_t>& stream);

// Error figures of `ours` against `reference` over their common length.
struct comparison {
  int max_difference = 0;
  double snr_db = 0.0;  // infinity when identical
  size_t compared = 0;
};
comparison compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference);

}  // namespace mpeg_test
