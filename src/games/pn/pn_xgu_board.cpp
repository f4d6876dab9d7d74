// Pugnara's consumer on the board: the board's high-level registers and call
// counts, and the two functions the board installs.

#include <memory>

#include "games/pn/pn_xgu_hle.h"
#include "machine/karvex.h"

namespace game {

std::pair<std::function<void()>, std::function<void()>> create_pn_xgu_hle(karvex& board) {
  auto consumer = std::make_shared<pn_xgu_hle>(board.coprocessor().hle_fields(),
                                               board.coprocessor().call_counts,
                                               board.coprocessor().undecoded_calls);
  return {[consumer] { consumer->run(); }, [consumer] { consumer->reset(); }};
}

}  // namespace game
