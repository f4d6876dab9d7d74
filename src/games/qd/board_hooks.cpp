// The racing game's small hooks: reset and the first-frame fix, the light
// and camera objects, the backdrop decision and the side areas of a wide
// picture, the scene data kept in replay scenes, and the dispatch of the
// 32-bit read filter.

#include <array>

#include "games/qd/game_memory.h"
#include "games/qd/qd.h"

namespace game::qd {
namespace {

// A return address compared with return_address while the player's car is drawn. The light and
// camera tests share it, so one draw can count as both.
constexpr uint32_t lighting_return = 0xfefb46;
constexpr uint32_t linked_camera_return = 0xfead29;
constexpr uint32_t first_frame_byte = 0x400e23;
constexpr uint32_t course_select_flag = 0x40dc8c;

// The tile words of layer 4 that mark the pattern repeated into the sides.
constexpr std::array<uint32_t, 4> pattern_rows = {0x704c00, 0x704c80, 0x704d00, 0x704d80};
constexpr std::array<std::array<uint16_t, 8>, 4> pattern_words = {{
    {0x3781, 0x3782, 0x3783, 0x3784, 0x3785, 0x3784, 0x3785, 0x3780},
    {0x3787, 0x3787, 0x3788, 0x3785, 0x3784, 0x3785, 0x3784, 0x3786},
    {0x3785, 0x3784, 0x3785, 0x3789, 0x378a, 0x378b, 0x378c, 0x3784},
    {0x3784, 0x3785, 0x3784, 0x378d, 0x378e, 0x378e, 0x378f, 0x3785},
}};
constexpr int pattern_first_row = 192;
constexpr int pattern_rows_tall = 32;
constexpr int pattern_width = 64;

uint16_t tile_word(const karvex& machine, uint32_t address) {
  const std::vector<uint16_t>& ram = machine.tiles().tile_ram;
  // Turns a byte address into a 16-bit word index: 0x70a004 gives 0x5002. Reads past the end give
  // 0, which matches no pattern word but does pass the two zero tests in fill_layer_sides.
  const size_t index = (address - 0x700000) / 2;
  return index < ram.size() ? ram[index] : 0;
}

bool drawing_player_car(const karvex& machine, uint32_t object) {
  return object == ram_word(machine, player_car_address) &&
         program_counter(machine) == draw_routine_pc;
}

}  // namespace

void on_reset(karvex& machine, gameplay_state& state) {
  machine.set_look_back(false);
  state.scenery_pending = 0;
  state.near_cells.reset();
  state.cell_checks.clear();
  state.previous_cell_checks.clear();
  // Arms the one-time step in on_frame_end, so that it runs again after a reset.
  state.first_frame = 1;
  state.monitor_racers = 0;
  state.player_sample_valid = 0;
}

void on_frame_end(karvex& machine, gameplay_state& state) {
  if (state.first_frame) {
    state.first_frame = 0;
    // Fills in only a zero byte, so a stored value survives. The flag is already cleared, so a
    // null pointer here is not tried again until the next reset.
    if (uint8_t* byte = backup_ram_byte(machine, first_frame_byte); byte && *byte == 0) *byte = 15;
  }
  copy_standalone_colour(machine, state);
}

bool is_light_object(const karvex& machine, uint32_t object) {
  // View mode 1 rules out the light but not the camera: is_camera_object has no such test.
  if (ram_byte(machine, view_mode_address) == 1) return false;
  return drawing_player_car(machine, object) && return_address(machine) == lighting_return;
}

bool is_camera_object(const karvex& machine, uint32_t object) {
  if (!drawing_player_car(machine, object)) return false;
  const uint32_t returning = return_address(machine);
  return returning == lighting_return ||
         (returning == linked_camera_return && machine.link_block() != nullptr);
}

bool backdrop_is_sky(const karvex& machine, uint32_t value) {
  const int phase = race_phase(machine);
  if (phase == 14) return false;
  if (phase == 16 && ram_byte(machine, course_select_flag) == 3) return false;
  return value != 0 && value != 0x502150;
}

bool allow_side_fill(const karvex& machine) {
  return race_phase(machine) != 14;
}

bool fill_layer_sides(const karvex& machine, int layer, uint32_t* pixels, int width, int rows,
                      int side) {
  if (layer != 4 || pixels == nullptr) return false;
  if (tile_word(machine, 0x70a004) != 0 || tile_word(machine, 0x70a00c) != 0) return false;
  for (size_t row = 0; row < pattern_rows.size(); ++row) {
    for (uint32_t n = 0; n < 8; ++n) {
      if (tile_word(machine, pattern_rows[row] + 2 * n) != pattern_words[row][n]) return false;
    }
  }
  // A call with no rows only tests the tiles: true means the pattern is there, and no pixel is
  // touched. The pixel pointer must still be non-null.
  if (rows <= 0) return true;
  // The pattern's rows must be in the picture, and one pattern width beside the side.
  if (rows < pattern_first_row + pattern_rows_tall || side < 0 || width < side + pattern_width)
    return false;
  const size_t stride = static_cast<size_t>(width);
  for (int i = 0; i < rows; ++i) {
    uint32_t* row = pixels + static_cast<size_t>(i) * stride;
    // Row i copies from one of rows 192 to 223, so row 40 reads row 200. Those rows map to
    // themselves, and the left loop writes only columns below side, so it leaves the source
    // intact.
    const uint32_t* source =
        pixels + static_cast<size_t>(pattern_first_row + i % pattern_rows_tall) * stride + side;
    for (int j = 0; j < side; ++j) {
      // C++ % keeps the sign, so the pattern width is added back. With side 100, column 0 gives
      // -100 % 64 = -36, then 28; column 99 gives 63, which meets the pattern's start at column
      // 100.
      const int column = ((j - side) % pattern_width + pattern_width) % pattern_width;
      row[j] = source[column];
    }
    for (int j = karvex::picture_width; j < width - side; ++j)
      row[side + j] = source[j % pattern_width];
  }
  return true;
}

std::vector<uint8_t> save_scene_data(const gameplay_state& state) {
  return {state.extended_draw_distance, state.standalone_car_color};
}

bool load_scene_data(gameplay_state& state, const std::vector<uint8_t>& bytes) {
  // Takes the two bytes in the order save_scene_data writes them. Both are checked before either
  // is stored, so rejected data leaves the state as it was.
  if (bytes.size() != 2 || bytes[0] > 1 || bytes[1] > 1) return false;
  state.extended_draw_distance = bytes[0] & 1;
  state.standalone_car_color = bytes[1] != 0 ? 1 : 0;
  return true;
}

uint32_t filter_read32(karvex& machine, gameplay_state& state, uint32_t pc, uint32_t address,
                       uint32_t value) {
  // The budget read returns at once. A read that triggers the cell check or the player sample
  // still goes on to look_back_filter for its result.
  if (address == polygon_budget_address) return budget_filter(machine, state, pc, value);
  if (address >= game_mask_address && address <= mask_words_end)
    record_cell_check(machine, state, pc, address, value);
  if (pc == 0xfe48dc && address == 0x501a2c) take_player_sample(machine, state);
  return look_back_filter(machine, pc, address, value);
}

}  // namespace game::qd
