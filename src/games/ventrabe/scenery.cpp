// The scenery draw distance: the scenery nodes the game leaves out of a list
// are added to it as extra objects at the word where the list's first node
// was written.

#include <cmath>

#include "base/log/log.h"
#include "games/ventrabe/game_memory.h"
#include "games/ventrabe/ventrabe.h"
#include "video/render3d/object_records.h"

namespace game::ventrabe {
namespace {

// Follows the game's scenery loop by program counter and fills in what it skipped. While a list is
// being written, each drawn node's address is collected and the first one at 0x2ff79 fixes the
// reference node and attach word. At 0x2fdf4 the ROM cell tables are walked, entries missing from
// the collected set become extra objects, and the per-list state is cleared for the next pass. A
// failed table check drops the whole batch rather than returning part of it.
constexpr uint32_t entry_bytes = 28;

bool cursor_fits(const karvex& board) {
  // This range is also what keeps extend_scenery's index into the two lists at 0 or 1: a cursor of
  // 0x61abcd gives 1.
  const uint32_t cursor = reg(board, 14);
  if (cursor >= 0x600000 && cursor <= 0x61ffff) return true;
  log_once({"ventrabe", "scenery list cursor"},
           "Ventrabe draw distance: invalid scenery display-list cursor %08x\n", cursor);
  return false;
}

// Notes the node the game is drawing; at the list's first node, arms the list.
void note_node(karvex& board, gameplay_state& state, scenery_list& list, uint32_t pc,
               uint32_t word_index) {
  // The setting is latched on first use and survives the clearing at the end of a list, so a later
  // change of draw_distance does not by itself affect a list already decided.
  if (!list.decided) {
    list.decided = 1;
    list.enabled = state.draw_distance;
  }
  if (!list.enabled) return;
  const uint32_t r21 = reg(board, 21);
  // Checked before the read below, whose lowest possible address is therefore 0x40c100.
  if (r21 < 0x40c106 || r21 > 0x40f000) {
    log_once({"ventrabe", "scenery node"}, "Ventrabe draw distance: invalid scenery node %08x\n",
             r21);
    return;
  }
  const uint32_t node = mem32(board, r21 - 6);
  if (!read_scenery_rom(node, entry_bytes)) return;
  list.nodes.insert(node);
  // Nodes seen at 0x2fe99 join the set but never arm the list. Once armed, later nodes leave the
  // attach word and reference alone.
  if (pc == 0x2ff79 && !list.armed) {
    list.armed = 1;
    list.saved_word_index = static_cast<int32_t>(word_index);
    list.reference_node = node;
  }
}

// The entries of the scenery cells the game did not draw, relative to the
// reference node; empty when any of the game's tables is out of place.
std::vector<game::extra_model> left_out_entries(const karvex& board, const scenery_list& list) {
  std::vector<game::extra_model> out;
  const uint32_t tables = reg(board, 25);
  // Both table pointers are moved back by 128 entries (4 bytes each here, 1 byte each for the
  // counts), so k = 0 to 255 covers cells -128 to 127 around the game's own pointers.
  const uint32_t pointers = mem32(board, tables + 0x734c) - 512;
  const uint32_t counts = mem32(board, tables + 0x7350) - 128;
  const uint32_t types = mem32(board, tables + 0x7354);
  if (!read_scenery_rom(pointers, 1024) || !read_scenery_rom(counts, 256)) return {};
  size_t total = 0;
  // An upper bound for the reservation, since entries already drawn are skipped later.
  for (uint32_t k = 0; k < 256; ++k) total += mem8(board, counts + k);
  out.reserve(total);
  const uint32_t ref = list.reference_node;
  const float rx = mem_float(board, ref), ry = mem_float(board, ref + 4),
              rz = mem_float(board, ref + 8);
  for (uint32_t k = 0; k < 256; ++k) {
    const uint32_t n = mem8(board, counts + k);
    if (n == 0) continue;  // an empty cell's pointer is not read
    const uint32_t entries = mem32(board, pointers + 4 * k);
    if (!read_scenery_rom(entries, n * entry_bytes)) return {};
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t entry = entries + entry_bytes * j;
      // Works by address: note_node stores the same ROM entry addresses that this walk computes.
      if (list.nodes.contains(entry)) continue;
      const uint32_t type = mem32(board, entry + 16);
      if (type > 255) {
        log_once({"ventrabe", "scenery type"}, "Ventrabe draw distance: invalid scenery type %08x\n",
                 type);
        return {};
      }
      const uint32_t type_record = types + 16 * type + 4;
      if (!read_scenery_rom(type_record, 4)) return {};
      const uint32_t model_record = mem32(board, type_record);
      if (!read_scenery_rom(model_record + 2, 2)) return {};
      // A 16-bit index times 16 can reach 0x371474, past the end of the ROM window, hence the
      // check that follows.
      const uint32_t model = 0x271484 + 16u * mem16(board, model_record + 2);
      if (!read_scenery_rom(model, 12)) return {};
      game::extra_model object;
      object.texture = mem32(board, model);
      object.polygon = mem32(board, model + 4);
      object.size = mem32(board, model + 8);
      object.object_number = entry;
      // Identity rotation, then the offset from the reference node: an entry at x = 300 with the
      // reference at x = 100 gets 200.
      object.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, mem_float(board, entry) - rx,
                       mem_float(board, entry + 4) - ry, mem_float(board, entry + 8) - rz};
      if (!std::isfinite(object.matrix[9]) || !std::isfinite(object.matrix[10]) ||
          !std::isfinite(object.matrix[11])) {
        log_once({"ventrabe", "scenery position"},
                 "Ventrabe draw distance: non-finite scenery position %08x\n", entry);
        return {};
      }
      object.has_matrix = 1;
      object.brightness = 1.0f;
      out.push_back(object);
    }
  }
  return out;
}

}  // namespace

bool read_scenery_rom(uint32_t address, uint32_t length) {
  // The length is tested first so that the subtraction cannot wrap. For 28 bytes the last accepted
  // address is 0x2fffe4.
  if (length <= 0x100000 && address >= 0x200000 && address <= 0x300000 - length) return true;
  log_once({"ventrabe", "scenery ROM address"},
           "Ventrabe draw distance: invalid scenery ROM address %08x\n", address);
  return false;
}

std::vector<game::extra_model> extend_scenery(karvex& board, gameplay_state& state,
                                              uint32_t& word_index) {
  if (word_index & 1) return {};
  const uint32_t pc = program_counter_of(board);
  if (pc != 0x2fe99 && pc != 0x2ff79 && pc != 0x2fdf4) return {};
  if (!cursor_fits(board)) return {};
  scenery_list& list = state.scenery[(reg(board, 14) - 0x600000) >> 16];
  if (pc != 0x2fdf4) {
    note_node(board, state, list, pc, word_index);
    return {};
  }
  std::vector<game::extra_model> out;
  if (list.armed) {
    // The caller's index moves back to the word noted with the reference node, because the extra
    // matrices are relative to that node.
    word_index = static_cast<uint32_t>(list.saved_word_index);
    if (list.enabled) out = left_out_entries(board, list);
  }
  // Done even when the list was never armed, so nodes do not carry over into the next pass;
  // decided and enabled are kept.
  list.nodes.clear();
  list.armed = 0;
  list.saved_word_index = 0;
  list.reference_node = 0;
  return out;
}

}  // namespace game::ventrabe
