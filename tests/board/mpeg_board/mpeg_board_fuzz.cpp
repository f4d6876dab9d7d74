// Arbitrary Z80 program and data ROM on the MPEG board: the first byte sets
// how many of the following bytes are the program (times 16), the rest is the
// data ROM, and every 64th byte is also sent over the serial link. Runs a few
// hundred scanlines, so that guest code can reach every port, playback
// register and decoder path without host faults.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/mpeg_board/mpeg_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t program_bytes = std::min<size_t>(size - 1, size_t{data[0]} * 16);
  const std::vector<unsigned char> program(data + 1, data + 1 + program_bytes);
  const std::vector<unsigned char> image(data + 1 + program_bytes, data + size);
  mpeg_board board(program, image);
  std::vector<float> left, right;
  for (int line = 0; line < 400; ++line) {
    if (static_cast<size_t>(line) * 64 < size) board.send_command(data[line * 64]);
    board.run(41.0, left, right);
    left.clear();
    right.clear();
  }
  return 0;
}
