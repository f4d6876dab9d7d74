// Tile layers 4 and 5 on the game's fixed full-screen pictures: repeated into
// the side areas of wide pictures, and always redrawn.

#include "games/ventrabe/ventrabe.h"
#include "machine/karvex.h"

namespace game::ventrabe {
namespace {

// A fixed full-screen picture: its first tile, two clear scroll words, and 48
// rows of 64 words from word 0x2000 holding only its tiles, each row its first
// 16 words four times over.
bool full_screen_picture(const std::vector<uint16_t>& tiles) {
  constexpr size_t first = 0x2000;
  if (tiles.size() < 0x5007 || tiles[first] != 0x1c80 || tiles[0x5002] != 0 ||
      tiles[0x5006] != 0)
    return false;
  for (size_t row = 0; row < 48; ++row) {
    const size_t start = first + 64 * row;
    for (size_t n = 0; n < 64; ++n) {
      const uint16_t code = tiles[start + n];
      if (code < 0x1c80 || code > 0x1dc1 || code != tiles[start + n % 16]) return false;
    }
  }
  return true;
}

}  // namespace

bool layer_extends_to_sides(const karvex& board, int layer) {
  return (layer == 4 || layer == 5) && full_screen_picture(board.tiles().tile_ram);
}

int tile_layer_reuse(int layer, bool reuse) {
  return layer == 4 || layer == 5 ? 0 : static_cast<int>(reuse);
}

}  // namespace game::ventrabe
