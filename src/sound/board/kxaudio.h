// The sound board as the main board sees it: built from its ROM images, fed
// command bytes over the serial link, answering with reply bytes, and run one
// scanline at a time into 48 kHz stereo samples. Of its sound sources only the
// MPEG board is part of it yet; the rest is silent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class mpeg_board;

class kxaudio {
 public:
  static constexpr int output_rate = 48000;

  // The sound program, first and second sample images; the main board owns
  // them and outlives this board.
  kxaudio(std::vector<unsigned char>& program, std::vector<unsigned char>& samples1,
          std::vector<unsigned char>& samples2);
  ~kxaudio();
  kxaudio(const kxaudio&) = delete;
  kxaudio& operator=(const kxaudio&) = delete;

  // Attaches the MPEG sound board built from its program and data images,
  // replacing an earlier one.
  void attach_mpeg_board(std::vector<unsigned char>& program, std::vector<unsigned char>& data);
  bool has_mpeg_board() const { return mpeg_board_ != nullptr; }

  // Back to the power-on state; both byte queues are emptied.
  void reset();

  // Runs the board for `microseconds` and appends its interleaved stereo
  // samples (left, then right) at 48 kHz to `out`.
  void run(double microseconds, std::vector<int16_t>& out);

  // Bytes from the main board, oldest first (the main board appends).
  std::deque<uint8_t> command_queue;
  // Bytes to the main board, oldest first (the main board takes the front).
  std::deque<uint8_t> reply_queue;
  // Mix gains of the music and the effects, as the host set them.
  float music_gain = 1.0f;
  float effects_gain = 1.0f;

 private:
  std::vector<unsigned char>& program_;
  std::vector<unsigned char>& samples1_;
  std::vector<unsigned char>& samples2_;
  std::unique_ptr<mpeg_board> mpeg_board_;
  // The MPEG board's 32 kHz output not yet resampled, and the read position
  // in it (in input samples).
  std::vector<float> mpeg_left_, mpeg_right_;
  double mpeg_position_ = 0.0;
  // Fraction of an output sample carried from one call to the next.
  double output_carry_ = 0.0;
};
