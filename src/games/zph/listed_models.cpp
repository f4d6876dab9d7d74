// The draw hook: objects whose model is one the game places on its 16 × 16
// grid table are left out by the object decoder.

#include <algorithm>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"

namespace game::zph {

game::object_hooks draw_object(const karvex& board, gameplay_state& state, uint32_t model) {
  game::object_hooks hooks;
  if (state.bypass) return hooks;
  if (state.listed_models.empty()) {
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const grid_entry entry = read_grid_entry(board, 0xb40ae, 15, 4, x, y);
        if (entry.present) state.listed_models.push_back(entry.second_word & 0x7fffff);
      }
    }
    std::sort(state.listed_models.begin(), state.listed_models.end());
  }
  const auto found =
      std::lower_bound(state.listed_models.begin(), state.listed_models.end(), model);
  if (found == state.listed_models.end() || *found != model) return hooks;
  hooks.hidden = 1;
  ++state.listed_draws;
  return hooks;
}

}  // namespace game::zph
