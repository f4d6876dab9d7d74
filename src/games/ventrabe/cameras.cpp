// The per-list cameras for picture interpolation: the scenery camera the game
// writes into a display list, captured as it is written, and handed to the
// board for two frames.

#include <cmath>

#include "base/log/log.h"
#include "games/ventrabe/game_memory.h"
#include "games/ventrabe/ventrabe.h"

namespace game::ventrabe {
namespace {

constexpr uint32_t list_first = 0x600000;
constexpr uint32_t list_last = 0x61ffff;

}  // namespace

void capture_camera(karvex& board, gameplay_state& state, uint32_t word_index) {
  if (program_counter_of(board) != 0x2ffae || (word_index & 1) == 0) return;
  const uint32_t cursor = reg(board, 14);
  if (cursor < list_first || cursor > list_last || word_index < 23) {
    log_once({"ventrabe", "camera matrix cursor"},
             "Ventrabe interpolation: invalid camera matrix cursor %08x/%04x\n", cursor, word_index);
    return;
  }
  camera_slot& slot = state.cameras[(cursor - list_first) >> 16];
  slot.frame = board.frame_counter();
  slot.valid = 0;
  const uint32_t record = mem32(board, reg(board, 21) - 6);
  if (!read_scenery_rom(record, 12)) return;
  std::array<float, 12> m{};
  const uint32_t first = (cursor & 0xff0000) + 2 * word_index - 46;
  for (uint32_t i = 0; i < 12; ++i) m[i] = mem_float(board, first + 4 * i);
  bool zero = true;
  for (int i = 0; i < 9; ++i) zero = zero && m[i] == 0.0f;
  if (zero) return;
  // Columns x (0-2), y (3-5), z (6-8); element (row r, column c) is m[3c + r].
  const double det = double{m[0]} * (double{m[4]} * m[8] - double{m[7]} * m[5]) -
                     double{m[3]} * (double{m[1]} * m[8] - double{m[7]} * m[2]) +
                     double{m[6]} * (double{m[1]} * m[5] - double{m[4]} * m[2]);
  if (!std::isfinite(det) || std::fabs(det - 1.0) > 0.01) {
    log_once({"ventrabe", "scenery camera rotation"},
             "Ventrabe interpolation: invalid scenery camera rotation for record %08x\n", record);
    return;
  }
  const float px = mem_float(board, record), py = mem_float(board, record + 4),
              pz = mem_float(board, record + 8);
  for (int r = 0; r < 3; ++r) m[9 + r] -= m[r] * px + m[3 + r] * py + m[6 + r] * pz;
  for (float f : m) {
    if (!std::isfinite(f)) {
      log_once({"ventrabe", "non-finite camera"},
               "Ventrabe interpolation: non-finite camera for record %08x\n", record);
      return;
    }
  }
  slot.camera = m;
  slot.valid = 1;
}

game::list_camera_record list_camera(const karvex& board, const gameplay_state& state, int list) {
  game::list_camera_record out;
  if (list < 0 || list > 1) return out;
  const camera_slot& slot = state.cameras[static_cast<size_t>(list)];
  if (board.frame_counter() - slot.frame > 2) return out;
  for (size_t i = 0; i < 12; ++i) out.rows[i / 4][i % 4] = slot.camera[i];
  out.valid = slot.valid != 0;
  return out;
}

}  // namespace game::ventrabe
