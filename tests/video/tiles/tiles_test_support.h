// Shared pieces of the tile tests: a colour table, random tile RAM states and
// an independent per-pixel reading of tile RAM, character RAM and scroll.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "video/tiles/tile_generator.h"

namespace tiles_test {

// 8192 distinct colours, none of them 0 or with a tag.
inline const std::vector<uint32_t>& test_colours() {
  static const std::vector<uint32_t> colours = [] {
    std::vector<uint32_t> table(8192);
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = 0x00800000u | (i * 97u + 13u);
    return table;
  }();
  return colours;
}

// What the hardware shows at screen column x (margins included) of row y for
// layer n, read straight from the RAMs; nullopt where the layer leaves the pixel.
inline std::optional<uint32_t> reference_pixel(const std::vector<uint16_t>& tile_ram,
                                               const std::vector<uint16_t>& char_ram,
                                               const std::vector<uint32_t>& colours, int n, int x,
                                               int y, int flags) {
  const int t = n >> 1;
  const int v = tile_ram[0x5004 + t];
  if (v & 0x8000) return std::nullopt;
  const int mode = (tile_ram[0x5004 + (t & 2)] >> 13) & 3;
  const int h = tile_ram[0x5000 + t];
  const int s = (h & 0x8000) ? tile_ram[0x4000 + t * 512 + y] : h;
  int tilemap = t, column = 0;
  const int row = (y + v) % 512;
  if (mode == 0) {
    const int xm = x < 0 ? 0 : (x > 495 ? 495 : x);
    const int mask_word = tile_ram[(t >= 2 ? 0x6800 : 0x6000) + 4 * y + xm / 128];
    const bool bit = (mask_word >> (15 - (xm % 128) / 8)) & 1;
    if (bit != ((t & 1) == 1)) return std::nullopt;
    column = ((x - s) % 512 + 512) % 512;
  } else {
    if (t & 1) return std::nullopt;
    if (mode == 1) {
      tilemap = ((v % 1024) + y) % 1024 < 512 ? t : t + 1;
      column = ((x - s % 512) % 512 + 512) % 512;
    } else {
      const int w = ((x - s % 1024) % 1024 + 1024) % 1024;
      tilemap = w < 512 ? t : t + 1;
      column = w % 512;
    }
  }
  const int entry = tile_ram[tilemap * 4096 + (row / 8) * 64 + column / 8];
  const int character = entry % 16384;
  const int word = char_ram[16 * character + 2 * (row % 8) + (column % 8) / 4];
  const int value = (word >> (12 - 4 * (column % 4))) & 15;
  const bool opaque = (flags & tile_generator::opaque_flag) != 0;
  if (!opaque && (value == 0 || entry / 32768 != (n & 1))) return std::nullopt;
  return colours[((entry >> 7) & 0xff) * 16 + value];
}

inline uint16_t random_mask_word(std::mt19937& random) {
  switch (random() % 3) {
    case 0:
      return 0;
    case 1:
      return 0xffff;
    default:
      return static_cast<uint16_t>(random());
  }
}

// Random scroll, switch and pair-mode registers: the 0/1 pair in `mode`, the
// 2/3 pair in a random mode; tilemap 0 always on.
inline void random_registers(tile_generator& tiles, std::mt19937& random, int mode) {
  for (unsigned t = 0; t < 4; ++t) {
    const unsigned row_scroll = random() % 2 ? 0x8000 : 0;
    tiles.write_tile_ram(0x5000 + t, row_scroll | (random() & 0x3ff), 0xffff);
    const unsigned off = t != 0 && random() % 6 == 0 ? 0x8000 : 0;
    tiles.write_tile_ram(0x5004 + t, off | (random() & 0x3ff), 0xffff);
  }
  tiles.write_tile_ram(0x5004, static_cast<unsigned>(mode) << 13, 0x6000);
  tiles.write_tile_ram(0x5006, (random() & 3) << 13, 0x6000);
}

inline void random_tile_state(tile_generator& tiles, std::mt19937& random, int mode) {
  for (unsigned i = 0; i < tile_generator::char_ram_words; ++i)
    tiles.write_char_ram(i, random(), 0xffff);
  for (unsigned i = 0; i < 0x4800; ++i) tiles.write_tile_ram(i, random(), 0xffff);
  for (unsigned i = 0x6000; i < 0x7000; ++i)
    tiles.write_tile_ram(i, random_mask_word(random), 0xffff);
  random_registers(tiles, random, mode);
}

// A frame's worth of changes: registers, some row scroll and mask words, tile
// entries and character words.
inline void change_tile_state(tile_generator& tiles, std::mt19937& random) {
  random_registers(tiles, random, static_cast<int>(random() % 4));
  for (int i = 0; i < 40; ++i) tiles.write_tile_ram(0x4000 + random() % 0x800, random(), 0xffff);
  for (int i = 0; i < 40; ++i)
    tiles.write_tile_ram(0x6000 + random() % 0x1000, random_mask_word(random), 0xffff);
  for (int i = 0; i < 30; ++i) tiles.write_tile_ram(random() % 0x4000, random(), 0xffff);
  for (int i = 0; i < 30; ++i)
    tiles.write_char_ram(random() % tile_generator::char_ram_words, random(), 0xffff);
}

}  // namespace tiles_test
