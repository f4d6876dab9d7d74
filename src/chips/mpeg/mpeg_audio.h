// MPEG-1 audio Layer II decoder over a byte image addressed by bit position:
// one frame per call into interleaved signed 16-bit samples. The MPEG sound
// board owns one over its data ROM and calls it whenever its frame buffer runs
// dry. Frames are found by a sync search at any bit position (the board's
// streams are not byte aligned), and no read ever leaves the image or passes
// the caller's limit.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

class mpeg_audio {
 public:
  // Samples per channel in one frame.
  static constexpr int frame_samples = 1152;

  // Raised by a bit read that would pass the limit; decode_frame catches it
  // itself and fails the frame.
  struct limit_hit {};

  // The image is not owned and must outlive the decoder.
  mpeg_audio(const uint8_t* image, size_t size);

  // Zeroes both channels' synthesis history.
  void clear();

  // Decodes the first frame found at or after bit `position`, reading no bit at
  // or beyond `limit`. On success returns true, moves `position` past the last
  // sample code and fills `out` with `samples` (per channel) x `channels`
  // values, channel c of sample n at out[n * channels + c]; `out` must hold
  // 2 x frame_samples values. On failure returns false and changes nothing.
  bool decode_frame(int& position, int limit, int16_t* out, int& samples, int& rate, int& channels);

  // One synthesis output value as a 16-bit sample: rounded to nearest with
  // halves upwards, clamped to the 16-bit range.
  static int16_t to_pcm(double value) {
    // Clamped, then floored: the nearest integer (adding and subtracting
    // 1.5 x 2^52 rounds a double of this range), less one where that rounded
    // upwards. Written so that the synthesis loop vectorises it.
    constexpr double round_constant = 6755399441055744.0;
    const double scaled = std::min(std::max(value * 32768.0 + 0.5, -32768.0), 32767.0);
    const double nearest = (scaled + round_constant) - round_constant;
    return static_cast<int16_t>(nearest > scaled ? nearest - 1.0 : nearest);
  }

 private:
  // --- mpeg_audio.cpp: bit reading, header, allocation, requantisation ---
  uint32_t read_bits(int count);
  // read_bits without the limit check, for bits already known to lie before it.
  uint32_t take_bits(int count);
  bool find_frame();
  bool decode_at_sync(int16_t* out, int& rate, int& channels);

  // --- mpeg_synthesis.cpp: the polyphase synthesis filterbank ---
  // Turns the frame's 36 rows of subband samples of `channel` into 1152
  // consecutive output values.
  void synthesise(int channel, int16_t* out);

  const uint8_t* image_;
  size_t size_;
  int position_ = 0;  // working position (bits)
  int limit_ = 0;     // bits at or beyond this are not read

  // The frame's requantised samples: channel, subband, 36 samples in time.
  static constexpr int frame_rows = 36;
  alignas(64) std::array<std::array<double, 32 * frame_rows>, 2> subband_samples_{};

  // Per channel: the cosine transform's 32 values of the 15 rows before this
  // frame followed by the frame's 36 rows, each value's rows in time order.
  struct synthesis_history {
    static constexpr int pitch = 15 + frame_rows;  // values of one transform output
    std::array<double, 32 * pitch> transformed{};
  };
  std::array<synthesis_history, 2> history_;
};
