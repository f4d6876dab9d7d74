// The high-level coprocessor's registers as the board keeps them.

#include "core/board/karvex.h"
#include "core/xgu/xgu.h"

namespace xgu {

hle::registers board_registers(karvex& board) {
  return {board.xgu_fifo_in,     board.xgu_fifo_out,    board.xgu_matrix, board.xgu_matrix_stack,
          board.xgu_stack_depth, board.xgu_slots,       board.xgu_scalar, board.xgu_read_pos,
          board.xgu_ram,         board.xgu_call66_count};
}

}  // namespace xgu
