// A tile generator, presentation and hooks wired to one tile_layers, with
// helpers that paint characters and tile entries.
#pragma once

#include <memory>

#include "base/threads/row_pool.h"
#include "tiles_test_support.h"
#include "video/tiles/tile_layers.h"

namespace tiles_test {

// The layers' inputs hold the addresses of this object's own generator, presentation and hooks, so
// a copied or moved fixture would still point into the old one.
struct layer_fixture {
  explicit layer_fixture(int workers = 0) : pool(workers), layers(pool) {
    layers.inputs.tiles = &generator;
    layers.inputs.colours = test_colours().data();
    layers.inputs.presentation = &presentation;
    layers.inputs.gameplay = &hooks;
    // Tilemaps off unless a test turns them on.
    for (unsigned t = 0; t < 4; ++t) generator.write_tile_ram(0x5004 + t, 0x8000, 0xffff);
  }

  void picture(int scale, int side, bool wide) {
    layers.inputs.render_scale = scale;
    layers.inputs.side_width = side;
    layers.inputs.wide_frame = wide;
    // With scale 2 and side 10 the frame is 2 * (496 + 20) = 1032 by 768 pixels. The fill with
    // no_pixel lets a test see afterwards which pixels no layer covered.
    frame.resize(scale * (496 + 2 * side), scale * 384);
    std::fill(frame.pixels.begin(), frame.pixels.end(), tiles::no_pixel);
  }
  void turn_on(int tilemap) { generator.write_tile_ram(0x5004 + tilemap, 0, 0xffff); }
  // Character c: pixel x of every line is values[x].
  void character(int c, const std::array<uint8_t, 8>& values) {
    // Pixel 0 takes the top four bits, so values 0..7 give 0x01234567, stored as 0x0123 then
    // 0x4567. A value above 15 would spill into its left neighbour.
    uint32_t line = 0;
    for (int x = 0; x < 8; ++x) line |= uint32_t{values[x]} << (28 - 4 * x);
    for (int y = 0; y < 8; ++y) {
      generator.write_char_ram(16 * c + 2 * y, line >> 16, 0xffff);
      generator.write_char_ram(16 * c + 2 * y + 1, line & 0xffff, 0xffff);
    }
  }
  void solid_character(int c, uint8_t value) {
    character(c, {value, value, value, value, value, value, value, value});
  }
  void entry(int tilemap, int row, int column, uint16_t word) {
    // Rows and columns wrap at 64, so column -1 is column 63.
    generator.write_tile_ram(tilemap * 4096 + (row & 63) * 64 + (column & 63), word, 0xffff);
  }
  void fill_tilemap(int tilemap, uint16_t word) {
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) entry(tilemap, r, c, word);
  }
  // Painted characters and entries reach the planes only here, so call it before drawing.
  void update() { generator.update(test_colours().data()); }
  uint32_t colour(int bank, int value) const { return test_colours()[bank * 16 + value]; }

  tile_generator generator;
  game::presentation presentation;
  game::gameplay_callbacks hooks;
  // Must stay declared before layers, which is constructed from it.
  row_pool pool;
  tiles::tile_layers layers;
  bitmap_rgb32 frame;
};

}  // namespace tiles_test
