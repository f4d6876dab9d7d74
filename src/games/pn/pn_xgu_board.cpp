// Pugnara's consumer on the board: the board's high-level registers and call
// counts, and the two functions the board installs.

#include <memory>

#include "core/board/karvex.h"
#include "games/pn/pn_xgu_hle.h"

namespace game {

std::pair<std::function<void()>, std::function<void()>> create_pn_xgu_hle(karvex& board) {
  const xgu::hle::registers fields{board.xgu_fifo_in,      board.xgu_fifo_out,    board.xgu_matrix,
                                   board.xgu_matrix_stack, board.xgu_stack_depth, board.xgu_slots,
                                   board.xgu_scalar,       board.xgu_read_pos,    board.xgu_ram,
                                   board.xgu_call66_count};
  auto consumer =
      std::make_shared<pn_xgu_hle>(fields, board.xgu_call_counts, board.xgu_undecoded_calls);
  return {[consumer] { consumer->run(); }, [consumer] { consumer->reset(); }};
}

}  // namespace game
