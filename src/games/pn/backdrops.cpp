// The fighting game's named backdrops: pictures of its fixed stage backdrops
// go to the board only on a machine that runs this game.
#include <utility>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {

bool load_backdrop_picture(karvex& machine, std::string_view name, std::vector<uint32_t>&& pixels,
                           int32_t width, int32_t height) {
  if (machine.game_handle() != game_id) return false;
  return machine.load_backdrop_art(name, std::move(pixels), width, height);
}

}  // namespace game::pn
