/*
 * Both factories ignore their arguments and return null, so callers must test the result.
 */
#include "core/board/io_boards.h"

std::unique_ptr<io_board> make_io_board(std::vector<uint8_t>&, std::array<uint8_t, 2048>&) {
  return nullptr;
}

std::unique_ptr<io_board_adv> make_io_board_adv(std::vector<uint8_t>&, std::array<uint8_t, 2048>&) {
  return nullptr;
}
