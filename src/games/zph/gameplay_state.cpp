// The space-combat game's running state on the board: the hooks record that
// create_gameplay fills, the reset and frame start, and the option switches.

#include <memory>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"
#include "machine/karvex.h"

namespace game::zph {

// Keeps the game's running state in one shared record and ties it to the board. create_gameplay
// makes the record, stores it in the hooks and captures it in the lambdas that need it, so the
// filters, the list and draw hooks and the layer hooks see the same values. A reset or a frame
// start clears parts of it, and the option setters find it again through the board.
void gameplay_state::clear_pending() {
  pending = list_frame{};
}

// The options and the lookup caches keep their values. lookup is only a pointer into the lookups
// cache, so it is dropped without freeing anything, and lookup_key returns to -1, below the row
// keys 0 to 3.
void gameplay_state::reset() {
  copro_word_index = -1;
  special_frame = 0;
  hit_flag = 0;
  lookup = nullptr;
  lookup_key = -1;
  descriptor_base = 0;
  descriptor_objects.clear();
  frame_objects.clear();
  shadow_objects.clear();
  shadow_parts.clear();
  last_list_base = 0;
  shadow_list = 0;
  clear_pending();
}

// While the mode is 3 and the byte at r25 + 0x7770 is 1, the object records survive into the next
// frame. With tracking on, special_frame then becomes 1 at sub mode 2 and holds its value through
// other sub modes.
void on_frame_begin(karvex& board, gameplay_state& state) {
  const uint8_t mode = mem8(board, 0x40f008);
  const uint8_t sub_mode = mem8(board, 0x40f009);
  if (mode == 3 && mem8(board, reg_address(board, 25, 0x7770)) == 1) {
    if (!state.tracking) {
      state.special_frame = 0;
    } else if (sub_mode == 2) {
      state.special_frame = 1;
    }
    return;
  }
  state.special_frame = 0;
  state.descriptor_objects.clear();
  state.frame_objects.clear();
}

game::gameplay_callbacks create_gameplay(karvex& board) {
  game::gameplay_callbacks hooks;
  auto state = std::make_shared<gameplay_state>();
  hooks.state = state;
  hooks.supported_cheats = 0;
  // The lambdas keep the board as a plain pointer, so the board must outlive these hooks; the
  // state is shared and needs no such order.
  karvex* machine = &board;
  hooks.on_reset = [state] { state->reset(); };
  hooks.on_frame_begin = [machine, state] { on_frame_begin(*machine, *state); };
  hooks.filter_copro_read = [machine, state](uint32_t pc, uint32_t value) {
    return zph::filter_copro_read(*machine, *state, pc, value);
  };
  hooks.filter_copro_write = [machine, state](uint32_t, uint32_t word) {
    return zph::filter_copro_write(*machine, *state, word);
  };
  hooks.read32_range = {0x400000, 0x40fffc};
  hooks.filter_read32 = [machine, state](uint32_t pc, uint32_t address, uint32_t value) {
    return zph::filter_read32(*machine, *state, pc, address, value);
  };
  // These are the lowest and highest instructions that filter_read tests, so a rule for one
  // outside them needs this range changed too.
  hooks.read_pc_range = {0xdb1dd, 0xdce68};
  hooks.filter_read = [machine, state](uint32_t pc, uint32_t address, uint16_t value) {
    return zph::filter_read(*machine, *state, pc, address, value);
  };
  hooks.annotate_list_word = [machine, state](uint32_t& index) {
    std::vector<game::extra_model> out;
    for (const list_object& record : zph::annotate_list_word(*machine, *state, index))
      out.push_back(to_extra_model(record));
    return out;
  };
  hooks.draw_object = [machine, state](uint32_t, uint32_t, uint32_t model, uint32_t, const float*) {
    return zph::draw_object(*machine, *state, model);
  };
  hooks.backdrop_is_sky = [machine](uint32_t, bool) { return zph::backdrop_is_sky(*machine); };
  hooks.fill_layer_sides = [machine, state](int layer, uint32_t* pixels, int stride, int rows,
                                            int side) {
    return zph::fill_layer_sides(*machine, *state, layer, pixels, stride, rows, side);
  };
  hooks.tile_layer_key = [state](int layer) { return zph::tile_layer_key(*state, layer); };
  hooks.tile_layer_reuse = [machine](int layer, bool) {
    return zph::tile_layer_reuse(*machine, layer);
  };
  return hooks;
}

gameplay_state* zph_state(karvex& board) {
  if (board.game_handle() != game_id) return nullptr;
  return dynamic_cast<gameplay_state*>(board.gameplay().state.get());
}

namespace {

// The board's state held for the duration of an option change; null on
// another game's board.
std::shared_ptr<gameplay_state> held_state(karvex& board) {
  // zph_state has checked the type with a dynamic_cast, which is what makes the static cast below
  // valid.
  if (zph_state(board) == nullptr) return nullptr;
  return std::static_pointer_cast<gameplay_state>(board.gameplay().state);
}

}  // namespace

void set_bypass(karvex& board, bool on) {
  if (auto state = held_state(board)) state->bypass = on ? 1 : 0;
}

void set_side_fill(karvex& board, bool on) {
  if (auto state = held_state(board)) state->side_fill = on ? 1 : 0;
}

void set_tracking(karvex& board, bool on) {
  auto state = held_state(board);
  if (!state) return;
  state->tracking = on ? 1 : 0;
  // Special frames and the pending list frame belong to tracking, so neither may linger once it is
  // off.
  if (!on) {
    state->special_frame = 0;
    state->clear_pending();
  }
}

}  // namespace game::zph
