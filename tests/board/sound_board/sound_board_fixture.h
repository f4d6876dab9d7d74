// A sound board running the test sound program (assembled at build time),
// with a first sample ROM holding one looped 64-byte sine cycle as sample 0.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/sound_board/kxaudio.h"

namespace sound_board_test {

// Supplies the sound board tests with ready inputs: the assembled program, a sample ROM with a
// known tone, and a board already reset over both. Tests queue command bytes on the board and call
// frames(), which runs it line by line and appends stereo samples to the caller's vector. A frame
// here is 424 lines of 41 microseconds, about 17.4 ms.
inline constexpr int lines_per_frame = 424;
inline constexpr double line_microseconds = 41.0;

inline std::vector<unsigned char> test_program() {
  std::ifstream in(KX_SOUND_PROGRAM, std::ios::binary);
  if (!in) throw std::runtime_error("missing sound program " KX_SOUND_PROGRAM);
  std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), {});
  // Pads the program to the full ROM size with 0xff; a longer file would be cut off.
  image.resize(0x40000, 0xff);
  return image;
}

inline std::vector<unsigned char> sine_samples() {
  std::vector<unsigned char> rom(0x10000, 0);
  // The end is stored as a negative count: 0x10000 - 0xffc0 = 64, one whole cycle, so the loop
  // closes without a step.
  const unsigned char header[12] = {0x00, 0x01, 0x00,  // start 0x100, 8-bit
                                    0x00, 0x00,        // loop 0
                                    0xff, 0xc0,        // end 64
                                    0x00, 0xf0, 0x00, 0x0f, 0x00};
  std::copy(std::begin(header), std::end(header), rom.begin());
  for (int i = 0; i < 64; ++i)
    rom[0x100 + static_cast<size_t>(i)] = static_cast<unsigned char>(
        static_cast<signed char>(std::lround(100 * std::sin(2 * std::numbers::pi * i / 64))));
  return rom;
}

// The board is declared last and so destroyed first, while the ROM vectors it reads still exist.
// Keep an instance where it was built, as the board is tied to these very members.
struct board_under_test {
  std::vector<unsigned char> program = test_program();
  std::vector<unsigned char> samples1 = sine_samples();
  std::vector<unsigned char> samples2 = std::vector<unsigned char>(0x10000, 0);
  std::unique_ptr<kxaudio> board;

  explicit board_under_test(bool idle_skip = true) {
    board = std::make_unique<kxaudio>(program, samples1, samples2,
                                      sound_switches{.no_idle_skip = !idle_skip});
    board->reset();
  }
  void frames(int count, std::vector<int16_t>& out) {
    for (int n = 0; n < count * lines_per_frame; ++n) board->run(line_microseconds, out);
  }
};

}  // namespace sound_board_test
