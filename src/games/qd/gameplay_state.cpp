// The racing game's running state on the board, the hooks record that
// create_gameplay fills, and the settings flags the host writes into it
// between frames.

#include <memory>

#include "base/log/log.h"
#include "games/qd/game_memory.h"
#include "games/qd/qd.h"
#include "machine/karvex.h"

namespace game::qd {

// Builds the record of callbacks through which the board runs the racing game's hooks, and gives
// the host setters for the flags those hooks read. One gameplay_state is shared by the record and
// the callbacks that capture it, so it lives as long as the last of them. racing_state finds that
// same object again through the machine, and the setters write their flags into it as 0 or 1. A
// setter called on a machine without this state changes nothing.
game::gameplay_callbacks create_gameplay(karvex& board) {
  game::gameplay_callbacks hooks;
  auto state = std::make_shared<gameplay_state>();
  // The callbacks copy this plain pointer and do not own the board, so the board must outlive
  // them.
  karvex* machine = &board;
  hooks.supported_cheats = 0;  // the racing game takes no cheat bits
  hooks.state = state;
  hooks.on_reset = [machine, state] { qd::on_reset(*machine, *state); };
  hooks.on_frame_end = [machine, state] { qd::on_frame_end(*machine, *state); };
  hooks.watch_address = scenery_count_address;
  hooks.on_watch_write = [machine, state](uint16_t lanes) {
    on_scenery_list(*machine, *state, lanes);
  };
  hooks.filter_copro_read = [state](uint32_t pc, uint32_t value) {
    return qd::filter_copro_read(*state, pc, value);
  };
  // One range spans the polygon budget at 0x5011b0 and both cell masks, so the filter also gets
  // the addresses between them and must tell them apart by `address`.
  hooks.read32_range = {polygon_budget_address, mask_words_end};
  hooks.filter_read32 = [machine, state](uint32_t pc, uint32_t address, uint32_t value) {
    return qd::filter_read32(*machine, *state, pc, address, value);
  };
  // Both ends are the same program counter, which is why the callback below ignores its first
  // argument.
  hooks.read_pc_range = {0xfedd6b, 0xfedd6b};
  hooks.filter_read = [machine, state](uint32_t, uint32_t address, uint16_t value) {
    return qd::filter_read(*machine, *state, address, value);
  };
  hooks.observe_link_source = [machine, state](karvex* source) {
    qd::observe_link_source(*machine, *state, source);
  };
  hooks.annotate_list_word = [machine, state](uint32_t& word) {
    return qd::annotate_list_word(*machine, *state, word);
  };
  hooks.is_light_object = [machine](uint32_t object) {
    return qd::is_light_object(*machine, object);
  };
  hooks.is_camera_object = [machine](uint32_t object) {
    return qd::is_camera_object(*machine, object);
  };
  hooks.object_visibility = [machine](uint32_t object) {
    return qd::object_visibility(*machine, object);
  };
  hooks.save_scene_data = [state] { return qd::save_scene_data(*state); };
  hooks.load_scene_data = [state](const std::vector<uint8_t>& bytes) {
    return qd::load_scene_data(*state, bytes);
  };
  // The record is only partly filled here. An assignment further down to a member set by this call
  // would replace it.
  install_liveries(board, state, hooks);
  hooks.remap_rear_view_model = [machine](uint32_t object, uint32_t& texture, uint32_t& polygon,
                                          uint32_t& size) {
    qd::remap_rear_view_model(*machine, object, texture, polygon, size);
  };
  hooks.remap_model = [machine, state](uint32_t object, uint32_t& texture, uint32_t& polygon,
                                       uint32_t& size) {
    return qd::remap_model(*machine, *state, object, texture, polygon, size);
  };
  hooks.is_replay_car = [machine](uint32_t object, uint32_t polygon) {
    return qd::is_replay_car(*machine, object, polygon);
  };
  hooks.capture_logic_record = [state] { return qd::capture_logic_record(*state); };
  hooks.capture_object_poses = [machine] { return qd::capture_object_poses(*machine); };
  // `is_car` is a copy of hooks.is_replay_car taken at this moment, so that member has to be
  // assigned before this line.
  hooks.extra_models = [machine, state, is_car = hooks.is_replay_car](uint32_t object,
                                                                      uint32_t polygon) {
    return qd::extra_models(*machine, *state, is_car, object, polygon);
  };
  hooks.side_panel = [machine] { return qd::side_panel(*machine); };
  hooks.accepts_render_settings_from = [machine](const karvex& source) {
    return qd::accepts_render_settings_from(*machine, source);
  };
  hooks.backdrop_is_sky = [machine](uint32_t value, bool) {
    return qd::backdrop_is_sky(*machine, value);
  };
  hooks.allow_side_fill = [machine] { return qd::allow_side_fill(*machine); };
  hooks.fill_layer_sides = [machine](int layer, uint32_t* pixels, int width, int rows, int side) {
    return qd::fill_layer_sides(*machine, layer, pixels, width, rows, side);
  };
  hooks.tile_layer_reuse = [](int, bool) { return 1; };
  return hooks;
}

// Gives null when the machine has no state or one of another type, so callers must test the
// result. The machine's record keeps ownership.
gameplay_state* racing_state(karvex& machine) {
  return dynamic_cast<gameplay_state*>(machine.gameplay().state.get());
}

void set_draw_distance(karvex& machine, bool extended) {
  if (gameplay_state* state = racing_state(machine)) {
    // The pending count and the previous cell checks are dropped with every call, even when the
    // setting stays the same, so nothing gathered under one setting is used under the other.
    state->extended_draw_distance = extended ? 1 : 0;
    state->scenery_pending = 0;
    state->previous_cell_checks.clear();
  }
}

void set_lod(karvex& machine, bool on) {
  if (gameplay_state* state = racing_state(machine)) state->lod = on ? 1 : 0;
}

void set_rival_cars(karvex& machine, bool player) {
  if (gameplay_state* state = racing_state(machine)) state->player_rival_cars = player ? 1 : 0;
}

// Without the racing state or with too short a ROM it returns false and leaves the flag as it was.
// The state is tested first.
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
