// The board's tilemap generator: tile RAM and character RAM as the V60 writes
// them, a decoded copy of the four 512 x 512 tilemaps kept up to date
// incrementally, the stamps by which the layer caches see what changed, and
// the drawing of any of the eight layers (layer n = priority half n & 1 of
// tilemap n >> 1) into a picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "video/picture/bitmap.h"

// A machine state's copy of the two RAMs: character RAM, then tile RAM.
struct tile_state {
  std::span<const uint16_t> char_ram;
  std::span<const uint16_t> tile_ram;
};

// Per-thread: while non-null, every pixel a draw operation writes also stores
// (tilemap << 18) | (tilemap row * 512 + tilemap column) at the same position
// of this array, laid out like the picture being drawn.
extern thread_local int32_t* tile_source_map;

struct tile_generator {
  static constexpr size_t tile_ram_words = 0x8000;
  static constexpr size_t char_ram_words = 0x40000;
  static constexpr size_t entry_count = 0x4000;
  static constexpr size_t char_count = 0x4000;
  static constexpr size_t plane_pixels = 512 * 512;
  static constexpr int32_t screen_width = 496;
  static constexpr int32_t screen_height = 384;
  // Draw flag: every pixel is written, transparent ones included, whatever
  // its priority half.
  static constexpr int opaque_flag = 0x10000;

  tile_generator();

  // Masked word writes (new = data & mask | old & ~mask); the index wraps at
  // the RAM's size. A changed word is marked for the next update.
  void write_tile_ram(unsigned index, unsigned data, unsigned mask);
  void write_char_ram(unsigned index, unsigned data, unsigned mask);

  // Decodes what changed since the last update into the planes and moves the
  // stamps of the tilemaps whose content changed. `colour_table` (entries
  // 0..0xfff used) is kept for the draws until the next update.
  void update(const uint32_t* colour_table);

  // Loads both RAMs from a machine state; false, changing nothing, when a size
  // differs. Everything is decoded again at the next update.
  bool restore(const tile_state& state);
  // Applies a replay scene's RAMs, touching and marking only words that differ.
  bool restore_changes(const tile_state& state);
  // The same for one part: `words` into character RAM from word `first`, or
  // the whole tile RAM; false, changing nothing, when they do not fit.
  bool restore_char_changes(size_t first, std::span<const uint16_t> words);
  bool restore_tile_changes(std::span<const uint16_t> words);

  // Draws rows 0..383, columns -margin .. 495 + margin of layer n into `out`
  // with layer column 0 at picture column `origin`. divisor > 0 stretches the
  // horizontal pair modes (see the .cpp); row_positions, when given, are 384
  // per-row horizontal positions of an interpolated frame. No clipping: `out`
  // must hold 384 rows and origin + 496 + margin columns.
  void draw_layer(bitmap_rgb32& out, int layer, int flags, int margin, int divisor,
                  const float* row_positions, int32_t origin) const;
  // draw_layer's pixels of the margins alone (columns -margin .. -1 and
  // 496 .. 495 + margin), with divisor 0 and no row positions.
  void draw_layer_sides(bitmap_rgb32& out, int layer, int flags, int margin, int32_t origin) const;
  // The picture of draw_layer with margin 0 and divisor 0 at column_origin,
  // drawn run by run; the pair modes are drawn inside `clip` only.
  void draw_layer_spans(bitmap_rgb32& out, const rectangle& clip, int layer, int flags) const;
  // False only when no draw of layer n with `flags` (draw_layer, its sides
  // or draw_layer_spans) writes a pixel of screen row y.
  bool row_may_draw(int layer, int flags, int y) const;
  // Copies one tilemap window without scroll registers at column_origin.
  void draw_block(bitmap_rgb32& out, const rectangle& clip, int tilemap, int x_origin, int y_origin,
                  int priority, int flags) const;

  uint64_t char_changes = 0;
  std::vector<uint16_t> char_ram;
  std::vector<uint16_t> tile_ram;
  // Picture column of layer column 0 for draw_layer_spans and draw_block; set
  // before a batch of parallel draws and left alone during it.
  int32_t column_origin = 0;
  std::array<std::vector<uint16_t>, 4> planes;  // colour index per tilemap pixel
  std::array<std::vector<uint8_t>, 4> tags;     // 0 transparent, else 0x10 | priority
  // Per tilemap pixel row and priority half h (index row * 2 + h), the row's
  // 64 eight-pixel cells (bit c: columns 8c..8c+7) holding a pixel of that
  // half: at least one, and all eight. Kept with the tags.
  std::array<std::vector<uint64_t>, 4> some_cells, full_cells;
  const uint32_t* colours = nullptr;
  bool all_dirty = true;
  uint64_t change_counter = 0;
  std::array<uint64_t, 4> tilemap_stamp{};
  std::array<uint64_t, 4> row_scroll_stamp{};
  std::array<uint64_t, 8> register_stamp{};
  std::array<uint64_t, 2> mask_stamp{};
  std::vector<uint8_t> entry_dirty;  // bit 0 word changed, bit 1 its character changed
  std::vector<uint8_t> char_dirty;
  bool entries_dirty = false;
  bool chars_dirty = false;

 private:
  void mark_tile_word(unsigned index);
  void decode_entry(size_t entry);
  // draw_layer over its columns [first, end) only.
  void draw_columns(bitmap_rgb32& out, int layer, int flags, int margin, int divisor,
                    const float* row_positions, int32_t origin, int first, int end) const;
  void draw_pair(bitmap_rgb32& out, int layer, int flags, int margin, int divisor,
                 const float* row_positions, int32_t origin, int first_column,
                 int end_column) const;
  void draw_pair_blocks(bitmap_rgb32& out, const rectangle& clip, int layer, int flags) const;
};
