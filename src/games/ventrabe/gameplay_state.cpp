// The air-combat game's running state on the board: the hooks record that
// create_gameplay fills, the reset, the two option entry points and view cycling.

#include <memory>

#include "games/ventrabe/game_memory.h"
#include "games/ventrabe/ventrabe.h"
#include "machine/karvex.h"

namespace game::ventrabe {

// Ties the game's functions to the board through one hooks record, whose callbacks share a single
// gameplay_state. The shared pointer keeps that state alive as long as the record or a callback
// holds it, and the option setters reach the same object through the board. A reset clears the
// scenery lists, cameras, credits fits and cheat bits but leaves keep_copro_result and
// draw_distance as they were set.
void gameplay_state::reset() {
  for (scenery_list& list : scenery) list = scenery_list{};
  for (camera_slot& slot : cameras) slot = camera_slot{};
  for (credits_fit& fit : credits) fit = credits_fit{};
  cheat_bits = 0;
}

game::gameplay_callbacks create_gameplay(karvex& board) {
  game::gameplay_callbacks hooks;
  auto state = std::make_shared<gameplay_state>();
  hooks.state = state;
  hooks.supported_cheats = 3;
  // These are the lowest and highest program counters that filter_read tests, so a new case there
  // must stay within them or widen them.
  hooks.read_pc_range = {0x1f142, 0x1fd6f};
  // The callbacks hold a plain pointer, so the board must outlive them.
  karvex* machine = &board;
  hooks.on_reset = [state] { state->reset(); };
  hooks.filter_copro_read = [state](uint32_t pc, uint32_t value) {
    return filter_copro_result(state->keep_copro_result != 0, pc, value);
  };
  hooks.filter_read = [machine, state](uint32_t pc, uint32_t address, uint16_t value) {
    return ventrabe::filter_read(*machine, *state, pc, address, value);
  };
  hooks.annotate_list_word = [machine, state](uint32_t& index) {
    // Both camera functions run before extend_scenery, which gets the index by reference, so they
    // see it as the board passed it.
    capture_camera(*machine, *state, index);
    fit_credits_camera(*machine, *state, index);
    return extend_scenery(*machine, *state, index);
  };
  hooks.list_camera = [machine, state](int list) {
    return ventrabe::list_camera(*machine, *state, list);
  };
  hooks.draw_object = [machine](uint32_t, uint32_t texture, uint32_t polygons, uint32_t size,
                                const float* data) {
    return ventrabe::draw_object(*machine, texture, polygons, size, data);
  };
  hooks.layer_extends_to_sides = [machine](int layer) {
    return ventrabe::layer_extends_to_sides(*machine, layer);
  };
  hooks.tile_layer_reuse = [](int layer, bool reuse) {
    return ventrabe::tile_layer_reuse(layer, reuse);
  };
  return hooks;
}

// Null when another game is running or the state is of another type; callers must check.
gameplay_state* ventrabe_state(karvex& board) {
  if (board.game_handle() != game_id) return nullptr;
  return dynamic_cast<gameplay_state*>(board.gameplay().state.get());
}

void set_keep_copro_result(karvex& board, bool on) {
  if (gameplay_state* state = ventrabe_state(board)) state->keep_copro_result = on ? 1 : 0;
}

void set_draw_distance(karvex& board, bool on) {
  if (gameplay_state* state = ventrabe_state(board)) state->draw_distance = on ? 1 : 0;
}

void cycle_view(view_press& press, karvex& board, bool request) {
  if (request && !press.last_request) {
    // Only the rising edge of request counts, so holding it steps one view. A stored view of 3
    // wraps to 0.
    press.view = (mem8(board, 0x40f380) + 1) & 3;
    press.frames_left = 6;
  }
  if (press.frames_left > 0) {
    auto& buttons = board.io_window().inputs.buttons;
    // Views 0-2 clear bits 5-7 of the first button byte and view 3 clears bit 0 of the second, for
    // six calls in a row.
    if (press.view < 3)
      buttons[0] = static_cast<uint8_t>(buttons[0] & ~(1u << (5 + press.view)));
    else
      buttons[1] = static_cast<uint8_t>(buttons[1] & ~1u);
    --press.frames_left;
  }
  press.last_request = request;
}

}  // namespace game::ventrabe
