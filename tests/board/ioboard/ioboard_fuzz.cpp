// Arbitrary firmware on either I/O board: the first byte chooses the variant,
// the next eleven are the inputs, the rest is the firmware image. Runs a few
// scanlines, with the main CPU's side of the register file changing between
// them, so that every path of the memory maps, the register block, the timers
// and the EEPROM can be reached by guest code without host faults.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/ioboard/ioboard.h"

namespace {

constexpr size_t header_bytes = 12;
constexpr int lines = 48;

template <typename Board>
void run_board(const uint8_t* data, size_t size) {
  io_register_file file{};
  const std::vector<uint8_t> firmware(data + header_bytes, data + size);
  Board board(firmware, file);
  board.reset();
  std::copy_n(data + 1, 3, board.buttons.begin());
  std::copy_n(data + 4, 8, board.analog.begin());
  for (int line = 0; line < lines; ++line) {
    file[static_cast<size_t>(line * 37) % file.size()] = data[line % size];
    board.run(41.0);
  }
  (void)save_eeprom_image(board.eeprom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_bytes) return 0;
  if (data[0] & 1) {
    run_board<io_board_adv>(data, size);
  } else {
    run_board<io_board>(data, size);
  }
  return 0;
}
