// The fighting game's running state on the board: made with the board's
// hooks record, shared by every hook, and found again by the entry points
// a host calls on the board.

#include <chrono>
#include <cstdlib>
#include <memory>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {

uint32_t gameplay_state::next_random(uint32_t n) {
  if (seed == 0) {
    if (const std::optional<std::string>& text = board->switches().games.pn_seed)
      seed = static_cast<uint32_t>(std::atoi(text->c_str()));
    if (seed == 0) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
      seed = (static_cast<uint32_t>(board->frame_counter()) * 0x9e3779b1u) ^
             static_cast<uint32_t>(nanoseconds) ^ 0x9e3779b9u;
    }
  }
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return n == 0 ? 0 : seed % n;
}

game::gameplay_callbacks create_gameplay(karvex& board) {
  game::gameplay_callbacks hooks;
  const auto state = std::make_shared<gameplay_state>(board);
  hooks.state = state;
  hooks.on_frame_begin = [state] { state->adjust_player_inputs(); };
  hooks.on_frame_end = [state] { state->end_frame(); };
  hooks.backdrop_tile_override = [state](uint32_t index) { return state->backdrop_tile(index); };
  // The backdrop table and the sky rule are constant: those hooks need no state.
  hooks.find_sky_art = backdrop_hashes;
  hooks.sky_art_for_backdrop = backdrop_for_hash;
  hooks.backdrop_is_sky = backdrop_is_sky;
  hooks.on_reset = [state] { state->reset_remix(); };
  configure_video(board, state, hooks);
  return hooks;
}

std::shared_ptr<gameplay_state> state_of(karvex& board) {
  if (board.profile() == nullptr || board.profile()->id != game_id) return nullptr;
  return std::dynamic_pointer_cast<gameplay_state>(board.gameplay().state);
}

}  // namespace game::pn
