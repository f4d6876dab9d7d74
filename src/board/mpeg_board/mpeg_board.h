// The MPEG sound board: a Z80 at 4 MHz running the board's own program, which
// takes command bytes from the sound board's 68000 over a serial link, picks
// stretches of MPEG audio in the board's data ROM and has the decoder play
// them. It produces float stereo samples at 32 kHz, one pair every 125 Z80
// cycles, which the sound board scales, resamples and mixes.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "chips/z80/z80.h"
#include "chips/mpeg/mpeg_audio.h"

class mpeg_board {
 public:
  static constexpr double clock_hz = 4000000.0;
  static constexpr int cycles_per_sample = 125;  // 32 kHz output
  static constexpr int output_rate = 32000;
  // A byte of the serial link reaches the latch at most once per this many
  // Z80 cycles.
  static constexpr int feed_interval = 1280;
  static constexpr size_t program_size = 0x8000;
  static constexpr size_t ram_size = 0x8000;
  static constexpr size_t min_data_size = 0x800000;

  // Copies both images: the program filled with 0xff or cut to 32 KB, the
  // data filled with zeros to 8 MB. Then resets.
  mpeg_board(const std::vector<unsigned char>& program, const std::vector<unsigned char>& data);
  // The Z80 record points at this object: it stays where it was built.
  mpeg_board(const mpeg_board&) = delete;
  mpeg_board& operator=(const mpeg_board&) = delete;

  // Back to the power-on state: stopped, empty link, cleared decoder.
  void reset();

  // A byte the 68000 wrote to its reply port, queued on the serial link.
  void send_command(uint8_t byte) { command_queue_.push_back(byte); }

  // Runs the Z80 for `microseconds` (carrying the remainder of a cycle to the
  // next call) and appends the samples produced to `left` and `right`.
  void run(double microseconds, std::vector<float>& left, std::vector<float>& right);

  // Inspection, for tests and debugging.
  const z80_core& cpu() const { return cpu_; }
  std::span<const uint8_t> ram() const { return ram_; }
  // Whether a stretch is playing (mode 1 or 2).
  bool playing() const { return mode_ != 0; }

 private:
  static uint8_t read_memory(void* context, uint16_t address);
  static void write_memory(void* context, uint16_t address, uint8_t value);
  static uint8_t read_port(z80_core& core, uint8_t port);
  static void write_port(z80_core& core, uint8_t port, uint8_t value);
  uint8_t port_in(uint8_t port);
  void port_out(uint8_t port, uint8_t value);
  void serial_control(uint8_t value);

  // Moves the front byte of the link into the latch when its time has come.
  void feed_latch();
  // Produces one output pair, decoding the next frame when the buffer has run
  // dry.
  void decode_frame(float& left, float& right);

  std::vector<uint8_t> program_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> ram_;
  z80_core cpu_{};
  // Z80 cycles since reset. The core's own counter wraps at 2^32 (18 minutes
  // at 4 MHz); the latch timing is kept in this one.
  uint64_t cycles_ = 0;

  // Serial link.
  std::deque<uint8_t> command_queue_;
  int latch_ = -1;  // -1 empty, else the latched byte
  bool overrun_ = false;
  bool mode_byte_expected_ = true;
  uint8_t command_ = 0;     // bit 2 enables reception
  double next_feed_ = 0.0;  // Z80 cycles

  // Playback registers: byte addresses in the data image, and the bit
  // position of the decoder.
  int mode_ = 0;  // 0 stopped, 1 play once, 2 play with loop
  uint32_t start_ = 0, end_ = 0, loop_start_ = 0, loop_end_ = 0;
  uint32_t start_staging_ = 0, end_staging_ = 0;
  int position_ = 0;
  int volume_ = 127;
  int channel_mode_ = 0;  // 0 stereo, 1 left on both, 2 right on both, 3 silent

  // The frame being played.
  std::vector<int16_t> frame_;
  int frame_length_ = 0;  // samples per channel
  int frame_channels_ = 2;
  int sample_index_ = 0;

  mpeg_audio decoder_;
  double cycle_carry_ = 0.0;
  double sample_carry_ = 0.0;
};
