// The name picture: a 56 x 64 pixel picture of at most 15 colours that the
// frame end draws into the game's 7 x 8-tile name box whenever the game shows
// it. The picture has characters of its own at the box's character numbers
// and the palette line 0x610; what the game had there is kept and put back
// when the box goes away or moves, or the picture is cleared.
#include <algorithm>
#include <cstring>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr int box_columns = 7;
constexpr int box_rows = 8;
constexpr int box_tiles = box_columns * box_rows;
constexpr int tile_row_words = 64;
constexpr uint32_t last_box_start = 0x3dff;  // boxes are searched from tile word 0 to here
constexpr uint16_t first_box_tile = 0xb080;
constexpr uint32_t first_char_word = 0x30800;  // the character of tile word 0xb080
constexpr int char_words = 16;
constexpr int picture_char_words = box_tiles * char_words;
constexpr uint32_t palette_line = 0x610;
constexpr int palette_entries = 16;

// The game's own box: the character number (tile word - 0xb080) of each tile.
constexpr std::array<std::array<uint8_t, box_columns>, box_rows> box_layout{{
    {0, 1, 2, 3, 4, 5, 6},
    {7, 8, 9, 10, 11, 12, 13},
    {7, 14, 15, 16, 17, 18, 19},
    {7, 20, 21, 22, 23, 24, 25},
    {7, 26, 27, 28, 29, 30, 31},
    {7, 32, 33, 34, 35, 36, 37},
    {7, 38, 39, 40, 41, 42, 37},
    {43, 44, 45, 46, 47, 48, 49},
}};

// The picture's character at a box tile: the box's own, except the tiles the
// box repeats, which get characters 50 to 55 so that every tile has its own.
uint8_t picture_character(int row, int column) {
  if (column == 0 && row >= 2 && row <= 6) return static_cast<uint8_t>(48 + row);
  if (row == 6 && column == 6) return 55;
  return box_layout[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

uint32_t box_word(int32_t box, int tile) {
  return static_cast<uint32_t>(box) + static_cast<uint32_t>(tile / box_columns * tile_row_words) +
         static_cast<uint32_t>(tile % box_columns);
}

// Whether one of the four 16-bit lanes of a value is zero.
constexpr bool has_zero_lane(uint64_t x) {
  return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0;
}

// The first tile word from `first` on, below the end of the search, that
// holds `wanted`; -1 when none does. The search runs over most of the tile
// map in every frame the picture is armed, so it tests four words at a time.
int32_t next_word(const std::vector<uint16_t>& tiles, uint32_t first, uint16_t wanted) {
  constexpr uint32_t end = last_box_start + 1;
  static_assert(end % 4 == 0);
  const uint64_t lanes = 0x0001000100010001ull * wanted;
  uint32_t b = first;
  for (; b % 4 != 0 && b < end; ++b)
    if (tiles[b] == wanted) return static_cast<int32_t>(b);
  for (; b < end; b += 4) {
    uint64_t four;
    std::memcpy(&four, tiles.data() + b, sizeof four);
    if (!has_zero_lane(four ^ lanes)) continue;
    for (uint32_t n = b; n < b + 4; ++n)
      if (tiles[n] == wanted) return static_cast<int32_t>(n);
  }
  return -1;
}

}  // namespace

int32_t gameplay_state::find_name_box() const {
  const std::vector<uint16_t>& tiles = board->tiles().tile_ram;
  for (int32_t at = next_word(tiles, 0, first_box_tile); at >= 0;
       at = next_word(tiles, static_cast<uint32_t>(at) + 1, first_box_tile)) {
    const auto b = static_cast<uint32_t>(at);
    bool found = true;
    for (uint32_t c = 1; c < box_columns && found; ++c) found = tiles[b + c] == first_box_tile + c;
    for (uint32_t r = 1; r < box_rows && found; ++r)
      found = (tiles[b + r * tile_row_words + 1] & 0xff80) == first_box_tile;
    if (found) return at;
  }
  return -1;
}

bool gameplay_state::name_box_visible() const {
  const std::vector<uint16_t>& tiles = board->tiles().tile_ram;
  for (int32_t at = next_word(tiles, 0, first_box_tile); at >= 0;
       at = next_word(tiles, static_cast<uint32_t>(at) + 1, first_box_tile)) {
    const auto i = static_cast<uint32_t>(at);
    if (tiles[i + 1] == first_box_tile + 1 && tiles[i + tile_row_words] == first_box_tile + 7)
      return true;
  }
  return false;
}

uint32_t gameplay_state::backdrop_tile(uint32_t index) const {
  if (!picture_active || index < static_cast<uint32_t>(picture_box)) return 0;
  const uint32_t offset = index - static_cast<uint32_t>(picture_box);
  if (offset >= box_rows * tile_row_words || offset % tile_row_words >= box_columns) return 0;
  const uint32_t tile = offset / tile_row_words * box_columns + offset % tile_row_words;
  return 0x10000u | saved_tiles[tile];
}

bool gameplay_state::build_name_picture(const uint32_t* pixels) {
  if (picture_active) {
    picture_armed = false;
    update_name_picture();
  }
  picture_armed = false;
  if (pixels == nullptr) return true;

  std::vector<uint32_t> colours;
  std::vector<uint8_t> indices(name_picture_width * name_picture_height);
  for (size_t n = 0; n < indices.size(); ++n) {
    const uint32_t colour = pixels[n] & 0xffffff;
    auto found = std::find(colours.begin(), colours.end(), colour);
    if (found == colours.end()) {
      if (colours.size() == palette_entries - 1) return false;
      colours.push_back(colour);
      found = colours.end() - 1;
    }
    indices[n] = static_cast<uint8_t>(found - colours.begin() + 1);
  }

  picture_palette.assign(palette_entries, 0x8000);
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t r = (colours[i] >> 16) & 0xff, g = (colours[i] >> 8) & 0xff,
                   b = colours[i] & 0xff;
    picture_palette[i + 1] =
        static_cast<uint16_t>(0x8000 | r >> 3 | (g >> 3) << 5 | (b >> 3) << 10);
  }
  picture_tiles.assign(box_tiles, 0);
  picture_chars.assign(picture_char_words, 0);
  for (int row = 0; row < box_rows; ++row) {
    for (int column = 0; column < box_columns; ++column) {
      const uint8_t character = picture_character(row, column);
      picture_tiles[static_cast<size_t>(row * box_columns + column)] =
          static_cast<uint16_t>(first_box_tile + character);
      for (int y = 0; y < 8; ++y) {
        uint32_t line = 0;
        for (int x = 0; x < 8; ++x) {
          const size_t pixel =
              static_cast<size_t>((row * 8 + y) * name_picture_width + column * 8 + x);
          line = line << 4 | indices[pixel];
        }
        const size_t word = static_cast<size_t>(character * char_words + 2 * y);
        picture_chars[word] = static_cast<uint16_t>(line >> 16);
        picture_chars[word + 1] = static_cast<uint16_t>(line);
      }
    }
  }
  picture_armed = true;
  return true;
}

void gameplay_state::update_name_picture() {
  if (!picture_armed) {
    if (picture_active) withdraw_name_picture();
    return;
  }
  const int32_t box = find_name_box();
  if (box < 0) {
    if (picture_active) withdraw_name_picture();
    return;
  }
  if (picture_active && picture_box != box) withdraw_name_picture();
  if (!picture_active) arm_name_picture(box);
  assert_name_picture();
}

void gameplay_state::withdraw_name_picture() {
  tile_generator& tiles = board->tiles();
  for (uint32_t n = 0; n < picture_char_words; ++n) {
    if (tiles.char_ram[first_char_word + n] == picture_chars[n])
      tiles.write_char_ram(first_char_word + n, saved_chars[n], 0xffff);
  }
  for (uint32_t i = 1; i < palette_entries; ++i) {
    if (board->palette_ram()[palette_line + i] == picture_palette[i])
      board->write_palette(palette_line + i, saved_palette[i], 0xffff);
  }
  for (int tile = 0; tile < box_tiles; ++tile) {
    const uint32_t word = box_word(picture_box, tile);
    if (tiles.tile_ram[word] == picture_tiles[static_cast<size_t>(tile)])
      tiles.write_tile_ram(word, saved_tiles[static_cast<size_t>(tile)], 0xffff);
  }
  picture_active = false;
}

void gameplay_state::arm_name_picture(int32_t box) {
  const tile_generator& tiles = board->tiles();
  saved_chars.assign(tiles.char_ram.begin() + first_char_word,
                     tiles.char_ram.begin() + first_char_word + picture_char_words);
  saved_palette.assign(board->palette_ram().begin() + palette_line,
                       board->palette_ram().begin() + palette_line + palette_entries);
  saved_tiles.resize(box_tiles);
  for (int tile = 0; tile < box_tiles; ++tile)
    saved_tiles[static_cast<size_t>(tile)] = tiles.tile_ram[box_word(box, tile)];
  picture_box = box;
  picture_active = true;
}

void gameplay_state::assert_name_picture() {
  tile_generator& tiles = board->tiles();
  for (uint32_t n = 0; n < picture_char_words; ++n) {
    const uint16_t present = tiles.char_ram[first_char_word + n];
    if (present == picture_chars[n]) continue;
    saved_chars[n] = present;
    tiles.write_char_ram(first_char_word + n, picture_chars[n], 0xffff);
  }
  for (uint32_t i = 1; i < palette_entries; ++i) {
    const uint16_t present = board->palette_ram()[palette_line + i];
    if (present == picture_palette[i]) continue;
    saved_palette[i] = present;
    board->write_palette(palette_line + i, picture_palette[i], 0xffff);
  }
  for (int tile = 0; tile < box_tiles; ++tile) {
    const uint32_t word = box_word(picture_box, tile);
    const uint16_t present = tiles.tile_ram[word];
    if (present == picture_tiles[static_cast<size_t>(tile)]) continue;
    saved_tiles[static_cast<size_t>(tile)] = present;
    tiles.write_tile_ram(word, picture_tiles[static_cast<size_t>(tile)], 0xffff);
  }
}

bool set_name_picture(karvex& board, const uint32_t* pixels) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return false;
  return state->build_name_picture(pixels);
}

}  // namespace game::pn
