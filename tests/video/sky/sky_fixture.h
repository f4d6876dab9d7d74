// A sky state on its own: a ROM image the test writes panorama tables into,
// a tile generator whose tile RAM shows the sky tilemap, a colour table and
// a presentation with the test's sky entries; rows run on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/sky/sky.h"
#include "video/tiles/tile_generator.h"

namespace sky_test {

// A panorama table at `table`: eight blocks of `rows` rows (stride words
// apart), tile word word(r, c) for panorama column c; an optional first-row
// table's word is first_row(c).
struct panorama {
  uint32_t table = 0x1000;
  int32_t rows = 4;
  uint32_t stride = 32;
  std::function<uint16_t(int32_t r, int32_t c)> word;
};

inline uint32_t block_header(uint32_t table, int b) {
  return (table & 0xfff00000u) | ((table & 0xfffffu) + 0x100 + 0x4000 * static_cast<uint32_t>(b));
}

struct sky_fixture {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x140000, 0);
  std::unique_ptr<tile_generator> tiles = std::make_unique<tile_generator>();
  std::vector<uint32_t> colours = std::vector<uint32_t>(8192, 0);
  game::presentation presentation;
  game::gameplay_callbacks hooks;
  sky::sky_state sky;

  sky_fixture() {
    presentation.sky_tilemap = 2;
    presentation.sky_first_row = 6;
    for (size_t i = 0; i < colours.size(); ++i)
      colours[i] = static_cast<uint32_t>((i * 0x9e3779b1u) & 0xffffff);
    refresh();
  }

  void refresh() {
    sky::sky_inputs& in = sky.inputs;
    in.rom = rom;
    in.tiles = tiles.get();
    in.colours = colours.data();
    in.presentation = &presentation;
    in.gameplay = &hooks;
    in.rows = [](int rows, const sky::row_job& job) { job(0, rows); };
  }

  void put16(uint64_t at, uint32_t v) {
    rom[at] = static_cast<uint8_t>(v);
    rom[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(uint64_t at, uint32_t v) {
    put16(at, v & 0xffff);
    put16(at + 2, v >> 16);
  }
  // The 20-bit pointer word of block b of `table` to `header`.
  void put_pointer(uint32_t table, int b, uint32_t header) {
    const uint32_t at = table + 8 + 4 * static_cast<uint32_t>(b);
    put16(at, header & 0xffff);
    rom[at + 2] = static_cast<uint8_t>((header >> 16) & 0xf);
  }

  void write_panorama(const panorama& p) {
    for (int b = 0; b < 8; ++b) {
      const uint32_t header = block_header(p.table, b);
      put_pointer(p.table, b, header);
      put32(header + 4, static_cast<uint32_t>(p.rows));
      put32(header + 8, p.stride);
      for (int32_t r = 0; r < p.rows; ++r)
        for (int k = 0; k < 32; ++k)
          put16(
              header + 12 + 2 * p.stride * static_cast<uint32_t>(r) + 2 * static_cast<uint32_t>(k),
              p.word(r, 32 * b + k));
    }
  }

  void add_entry(std::string_view name, uint32_t table, uint32_t first_row_table = 0) {
    presentation.sky_entries.push_back({name, table, first_row_table});
  }

  // Tilemap column j (0..63) of the sky tilemap, rows first_row .. first_row + rows - 1.
  void put_tilemap_column(int32_t j, int32_t rows, const std::function<uint16_t(int32_t r)>& word) {
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t index =
          ((presentation.sky_first_row + r) * 64 + j) | (presentation.sky_tilemap * 4096);
      tiles->tile_ram[static_cast<size_t>(index & 0x7fff)] = word(r);
    }
  }
  // The whole sky tilemap showing panorama columns from `first_column` on.
  void show_panorama(const panorama& p, int32_t first_column) {
    for (int32_t j = 0; j < 64; ++j)
      put_tilemap_column(j, p.rows, [&](int32_t r) { return p.word(r, (first_column + j) % 256); });
  }
  // The backdrop sources as the backdrop pass records them: every pixel of
  // lines [first, end) from the sky tilemap, tilemap x = (sx + column) & 511.
  void record_sources(int32_t sx, int32_t first_line, int32_t end_line, int32_t tilemap_y0) {
    const int32_t side = sky.inputs.side_width;
    const int32_t width = 496 + 2 * side;
    std::vector<int32_t>& sources = sky.backdrop_sources();
    sources.assign(static_cast<size_t>(width) * 384, -1);
    for (int32_t y = first_line; y < end_line; ++y)
      for (int32_t x = 0; x < width; ++x)
        sources[static_cast<size_t>(y) * width + x] = presentation.sky_tilemap << 18 |
                                                      ((tilemap_y0 + y) & 0x1ff) << 9 |
                                                      ((sx + x - side) & 0x1ff);
  }
};

// A panorama word unique to (r, c), with small character and palette numbers.
inline uint16_t unique_word(int32_t r, int32_t c) {
  return static_cast<uint16_t>(((r * 256 + c) * 7 + 1) & 0x3fff);
}

}  // namespace sky_test
