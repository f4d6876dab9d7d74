// The fight screen's name plates: each player's plate on tile rows 6 and 7
// shows the made fighter's or the look's name in place of the game's own.

#include <algorithm>

#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Replaces the name on each side of the tile map with one looked up from that player's record
// pointer. A side is touched only when the game's marker tiles stand on row 7, a name is found and
// row 6 holds a run of plate tiles. The run is then blanked with a neighbouring tile and redrawn
// as left cap, letters and right cap. The tiles drawn fall in a group the search accepts, so a
// later call finds its own plate again.
constexpr uint32_t name_row = 6;
constexpr uint32_t lower_row = 7;

bool plate_bits(uint16_t word) {
  return (word & 0x1f80) == 0x1a80 || (word & 0x1f80) == 0x1b00;
}

}  // namespace

void gameplay_state::write_player_names() {
  if (board->nvram().size() < 0x1f00) return;
  tile_generator& tiles = board->tiles();
  if (tiles.tile_ram.size() < row_words * (lower_row + 1)) return;
  auto at = [&](uint32_t row, uint32_t column) -> uint16_t {
    return tiles.tile_ram[row_words * row + column];
  };
  // Columns are signed and clipped here, so a long name cannot write past either end of the row.
  auto put = [&](uint32_t row, int64_t column, uint16_t word) {
    if (column < 0 || column >= row_words) return;
    const auto c = static_cast<uint32_t>(column);
    if (at(row, c) != word) tiles.write_tile_ram(row_words * row + c, word, 0xffff);
  };

  for (uint32_t p = 0; p < 2; ++p) {
    // The game's plate for this player: 0x900, 0x901, 0x902 in its half of row 7.
    bool plate = false;
    for (uint32_t i = 32 * p; i < 32 * p + 32 && i + 2 < row_words && !plate; ++i)
      plate = (at(lower_row, i) & 0x7fff) == 0x900 && (at(lower_row, i + 1) & 0x7fff) == 0x901 &&
              (at(lower_row, i + 2) & 0x7fff) == 0x902;
    const uint32_t d = ram_u32(*board, player_record_word + player_stride * p);
    std::string name;
    if (auto made = fighter_names.find(d); remix_on && made != fighter_names.end()) {
      name = made->second;
    } else if (auto look = look_names.find(d); look != look_names.end()) {
      name = look->second;
    } else if (d != 0 && (d == look_records[0] || d == look_records[1])) {
      name = cast_name(d);
    }
    if (name.empty() || !plate) continue;

    int64_t e = -1;
    int64_t f = -1;
    for (uint32_t c = 32 * p; c < 32 * p + 32; ++c) {
      const uint16_t w = at(name_row, c);
      const bool part = (w & 0x1f80) == 0x1a80 ||
                        ((w & 0x1f80) == 0x1b00 && (at(lower_row, c) & 0x1f80) == 0x1b00);
      if (part) {
        if (e < 0) e = c;
        f = c;
      } else if (e >= 0) {
        break;
      }
    }
    if (e < 0) continue;
    // The background comes from the tile just outside the run, on the side facing the other
    // player's half.
    const int64_t g = p == 1 ? e - 1 : f + 1;
    if (g < 0 || g >= row_words) continue;
    const uint16_t fill_upper = at(name_row, static_cast<uint32_t>(g));
    const uint16_t fill_lower = at(lower_row, static_cast<uint32_t>(g));
    if (plate_bits(fill_upper)) continue;

    const auto n = static_cast<int64_t>(name.size());
    // Player 0's plate keeps its left end, player 1's its right end. With a run from 50 to 60 and
    // five letters, player 1 gets caps at 54 and 60 and letters at 55 to 59.
    const int64_t o = p == 0 ? e : f - n - 1;
    for (int64_t c = std::min(o, e); c <= std::max(o + n + 1, f); ++c) {
      put(name_row, c, fill_upper);
      put(lower_row, c, fill_lower);
    }
    put(name_row, o, 0x9b03);
    put(lower_row, o, 0x9b13);
    put(name_row, o + n + 1, 0x9b04);
    put(lower_row, o + n + 1, 0x9b14);
    for (int64_t k = 0; k < n; ++k) {
      // Bytes from 0x80 up turn negative here and so end up as spaces.
      int32_t ch = static_cast<int8_t>(name[static_cast<size_t>(k)]);
      if (ch < 0x20) ch = 0x20;
      if (ch >= 0x60) ch = 0x5f;
      // 'A' (0x41) gives 0x9ac0 + 4 * 32 + 1 = 0x9b41, with its lower half at 0x9b51.
      const auto word = static_cast<uint16_t>(0x9ac0 + (ch >> 4) * 32 + (ch & 15));
      put(name_row, o + 1 + k, word);
      put(lower_row, o + 1 + k, static_cast<uint16_t>(word + 16));
    }
  }
}

}  // namespace game::pn
