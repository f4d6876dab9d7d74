// The racing game's running state on the board, and the settings flags the
// host writes into it between frames.

#include <memory>

#include "base/log/log.h"
#include "machine/karvex.h"
#include "games/qd/qd.h"

namespace game::qd {

game::gameplay_callbacks create_gameplay(karvex&) {
  game::gameplay_callbacks hooks;
  hooks.supported_cheats = 0;  // the racing game takes no cheat bits
  hooks.state = std::make_shared<gameplay_state>();
  return hooks;
}

gameplay_state* racing_state(karvex& machine) {
  return dynamic_cast<gameplay_state*>(machine.gameplay().state.get());
}

void set_draw_distance(karvex& machine, bool extended) {
  if (gameplay_state* state = racing_state(machine)) {
    state->extended_draw_distance = extended ? 1 : 0;
    state->scenery_pending = 0;
  }
}

void set_lod(karvex& machine, bool on) {
  if (gameplay_state* state = racing_state(machine)) state->lod = on ? 1 : 0;
}

void set_rival_cars(karvex& machine, bool player) {
  if (gameplay_state* state = racing_state(machine)) state->player_rival_cars = player ? 1 : 0;
}

bool enable_standalone_car_color(karvex& machine) {
  gameplay_state* state = racing_state(machine);
  // The liveries read tables up to the end of the coloured-model rows and
  // the models named after them, so the ROM must reach all of them.
  if (!state || machine.images().maincpu.size() < standalone_colour_rom_bytes) {
    log_event("qd", "QD: cannot enable standalone car color: missing colored-model table\n");
    return false;
  }
  state->standalone_car_color = 1;
  return true;
}

}  // namespace game::qd
