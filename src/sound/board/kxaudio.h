// The sound board as the main board sees it: built from its ROM images, fed
// command bytes over the serial link, answering with reply bytes, and run one
// scanline at a time into 48 kHz stereo samples. This board produces silence;
// its CPU and sound chips are not part of it yet.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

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
  bool has_mpeg_board() const { return mpeg_program_ != nullptr; }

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
  const std::vector<unsigned char>* mpeg_program_ = nullptr;
  const std::vector<unsigned char>* mpeg_data_ = nullptr;
  // Fraction of an output sample carried from one call to the next.
  double output_carry_ = 0.0;
};
