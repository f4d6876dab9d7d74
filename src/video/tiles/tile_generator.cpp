/*
 * Keeps four decoded 512 x 512 planes in step with tile and character RAM and draws layers from
 * them. RAM writes and restores store words and note what they touch; update then decodes the
 * affected entries, so it has to run between a tile or character change and the draws that should
 * show it. Scroll words, registers and window masks are not decoded: each draw reads them from
 * tile RAM directly. Every draw returns without writing until the first update has supplied planes
 * and a colour table. Bits 0x6000 of an even tilemap's vertical scroll register send that tilemap
 * and the next one down a separate path that joins them into one larger picture.
 */
#include "video/tiles/tile_generator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

thread_local int32_t* tile_source_map = nullptr;

namespace {

constexpr unsigned row_scroll_base = 0x4000;
constexpr unsigned horizontal_scroll_base = 0x5000;
constexpr unsigned vertical_scroll_base = 0x5004;
constexpr int pair_mode_bits = 0x6000;
// Has to divide tile_ram_words, because restore_tile_changes compares and walks whole blocks
// without shortening the last one.
constexpr size_t restore_block_words = 2048;

// The horizontal scroll of screen row y of tilemap t: the register, or its row
// scroll word while the register's bit 15 is set.
uint16_t row_scroll(const std::vector<uint16_t>& tile_ram, int t, int y) {
  // The word comes back unmasked, so callers cut it to 9 or 10 bits themselves. With t = 1 and y =
  // 10 the row word is 0x4000 + 0x200 + 10 = 0x420a.
  const uint16_t h = tile_ram[horizontal_scroll_base + t];
  return (h & 0x8000) != 0 ? tile_ram[row_scroll_base + t * 0x200 + y] : h;
}

// Colours of plane pixels [0, count) into out[0, count), four at a time.
void copy_colours(uint32_t* out, const uint16_t* plane, int count, const uint32_t* colours) {
  // The second loop finishes the up to three pixels left when count is no multiple of four; a
  // count of zero or less copies nothing.
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint32_t a = colours[plane[i] & 0x1fff], b = colours[plane[i + 1] & 0x1fff];
    const uint32_t c = colours[plane[i + 2] & 0x1fff], d = colours[plane[i + 3] & 0x1fff];
    out[i] = a;
    out[i + 1] = b;
    out[i + 2] = c;
    out[i + 3] = d;
  }
  for (; i < count; ++i) out[i] = colours[plane[i] & 0x1fff];
}

// Plane pixels [first, end) of one tilemap row into out[0, end - first),
// those whose tag is `want` only, the others left alone. `some` and `full`
// are the row's cells for that tag: cells without one are skipped, full cells
// copied without a test, and only the others looked at pixel by pixel.
void copy_wanted_colours(uint32_t* out, const uint16_t* plane, const uint8_t* tags, int first,
                         int end, uint8_t want, uint64_t some, uint64_t full,
                         const uint32_t* colours) {
  // Example: first 5, end 40, cells 1, 2 and 4 in `some`, cells 1 and 2 in `full`. p jumps from 5
  // to 8, pixels 8 to 23 are copied untested, p then jumps to 32, and pixels 32 to 39 are tested
  // one by one. `end` may not exceed 512, which keeps the shift counts below 64.
  int p = first;
  while (p < end) {
    const int cell = p >> 3;
    const uint64_t ahead = some >> cell;
    if (ahead == 0) return;
    const int next = cell + std::countr_zero(ahead);
    // The max keeps p where it is when the range begins partway into a cell, so pixels before
    // `first` are not touched.
    p = std::max(p, 8 * next);
    if (p >= end) return;
    const int filled = std::countr_one(full >> next);
    if (filled > 0) {
      const int stop = std::min(end, 8 * (next + filled));
      copy_colours(out + (p - first), plane + p, stop - p, colours);
      p = stop;
      continue;
    }
    const int stop = std::min(end, 8 * next + 8);
    for (; p < stop; ++p) {
      if (tags[p] == want) out[p - first] = colours[plane[p] & 0x1fff];
    }
  }
}

// Bounds are inclusive. Rectangles that do not meet give a minimum above its maximum, which the
// caller has to test for.
rectangle intersect(const rectangle& a, const rectangle& b) {
  return {std::max(a.min_x, b.min_x), std::min(a.max_x, b.max_x), std::max(a.min_y, b.min_y),
          std::min(a.max_y, b.max_y)};
}

// Screen row y of layer n (not a pair mode) as draw_layer and
// draw_layer_spans draw it: its tilemap row, its scroll and where it goes.
struct layer_row {
  // Both pointers are based at screen column 0, not at the picture's left edge, so run can index
  // them with the negative columns of a left margin.
  uint32_t* row = nullptr;  // screen column 0
  int32_t* map = nullptr;   // the source map at screen column 0, or none
  int32_t map_base = 0;
  const uint16_t* plane = nullptr;
  const uint8_t* tags = nullptr;
  uint64_t some = 0, full = 0;
  const uint32_t* colours = nullptr;
  int x0 = 0;
  uint8_t want = 0;
  bool opaque = false;

  layer_row(const tile_generator& g, bitmap_rgb32& out, int32_t origin, int n, int flags, int y) {
    const int t = n >> 1;
    const uint16_t v = g.tile_ram[vertical_scroll_base + t];
    // Tilemap column under screen column 0. A scroll of 10 gives 502, which puts tilemap column 0
    // at screen column 10.
    x0 = -row_scroll(g.tile_ram, t, y) & 0x1ff;
    const size_t plane_row = static_cast<size_t>((y + v) & 0x1ff) * 512;
    plane = g.planes[t].data() + plane_row;
    tags = g.tags[t].data() + plane_row;
    // Index of this row's word for one priority half: two words per tilemap row, the half n & 1
    // choosing between them.
    const size_t cells = plane_row / 512 * 2 + (n & 1);
    some = g.some_cells[t][cells];
    full = g.full_cells[t][cells];
    colours = g.colours;
    want = static_cast<uint8_t>((n & 1) | 0x10);
    opaque = (flags & tile_generator::opaque_flag) != 0;
    row = out.row(y) + origin;
    if (tile_source_map != nullptr)
      map = tile_source_map + static_cast<size_t>(y) * out.width + origin;
    // plane_row is a multiple of 512 below 1 << 18, so the low nine bits are free for the column
    // that run ORs in and the tilemap number sits above both.
    map_base = static_cast<int32_t>(plane_row) | t << 18;
  }

  // Screen columns [a, b) of drawn cells, split where the tilemap column wraps.
  void run(int a, int b) const {
    // With x0 = 500, a = 0 and b = 30 the first pass draws columns 0 to 11 from tilemap columns
    // 500 to 511, the second columns 12 to 29 from 0 on. A range with a >= b draws nothing, which
    // callers rely on after clamping.
    while (a < b) {
      const int tx = (x0 + a) & 0x1ff;
      const int end = std::min(b, a + (512 - tx));
      // Recording sources needs one map entry per written pixel, so this path tests and stores
      // pixel by pixel instead of using the cell words.
      if (map != nullptr) {
        for (int x = a, p = tx; x < end; ++x, ++p) {
          if (!opaque && tags[p] != want) continue;
          row[x] = colours[plane[p] & 0x1fff];
          map[x] = map_base | p;
        }
      } else if (opaque) {
        copy_colours(row + a, plane + tx, end - a, colours);
      } else {
        copy_wanted_colours(row + a, plane, tags, tx, tx + (end - a), want, some, full, colours);
      }
      a = end;
    }
  }
};

// The 64 eight-column cells of screen row y that layer n's window mask
// draws, leftmost in the top bit.
uint64_t drawn_cells(const std::vector<uint16_t>& tile_ram, int n, int y) {
  // Tilemaps 0 and 1 share one mask table and 2 and 3 the other. The odd tilemap of each two reads
  // it inverted, so a cell goes to exactly one of them: a clear bit draws the even tilemap, a set
  // bit the odd one. Word 0x7fff in group 0 leaves only cell 0 of that group to tilemap 0.
  const unsigned base = (n & 4) != 0 ? 0x6800 : 0x6000;
  const uint16_t invert = ((n >> 1) & 1) != 0 ? 0xffff : 0;
  uint64_t drawn = 0;
  for (int group = 0; group < 4; ++group) {
    const uint16_t m = tile_ram[base + 4 * y + group] ^ invert;
    drawn = drawn << 16 | static_cast<uint16_t>(~m);
  }
  return drawn;
}

// Calls span(first cell, end cell) for each run of set bits of `drawn`.
template <typename span_call>
void each_cell_run(uint64_t drawn, span_call&& span) {
  // Bits are consumed from the top, with `cell` counting those already shifted out. If only bits
  // 61 and 60 are set, skip is 2 and length is 2, giving span(2, 4).
  int cell = 0;
  while (drawn != 0) {
    const int skip = std::countl_zero(drawn);
    drawn <<= skip;
    const int length = std::countl_one(drawn);
    span(cell + skip, cell + skip + length);
    cell += skip + length;
    // Shifting a 64-bit value by 64 is undefined, and a fully drawn row gives exactly that length.
    drawn = length == 64 ? 0 : drawn << length;
  }
}

}  // namespace

tile_generator::tile_generator()
    : char_ram(char_ram_words, 0),
      tile_ram(tile_ram_words, 0),
      entry_dirty(entry_count, 0),
      char_dirty(char_count, 0) {}

void tile_generator::write_tile_ram(unsigned index, unsigned data, unsigned mask) {
  // The mask wraps the index only because the RAM size is a power of two.
  const unsigned i = index & (tile_ram_words - 1);
  const uint16_t merged = static_cast<uint16_t>((data & mask) | (tile_ram[i] & ~mask));
  // Rewriting the same value leaves the dirty flags and stamps alone, so nothing is decoded again
  // for it.
  if (merged == tile_ram[i]) return;
  tile_ram[i] = merged;
  mark_tile_word(i);
}

void tile_generator::mark_tile_word(unsigned i) {
  // Map entries only get flagged here; their tilemap's stamp moves in update, once the planes
  // really hold the new pixels. The other ranges are read straight from RAM by the draws, so their
  // stamps move at once.
  if (i < 0x4000) {
    entry_dirty[i] = 1;
    entries_dirty = true;
  } else if (i < 0x4800) {
    // Each tilemap has 0x200 row scroll words: index 0x4200 shifts to 33, which is stamp 1.
    row_scroll_stamp[(i >> 9) - 32] = ++change_counter;
  } else if (i >= 0x5000 && i <= 0x5007) {
    register_stamp[i - 0x5000] = ++change_counter;
  } else if (i >= 0x6000 && i <= 0x6fff) {
    mask_stamp[(i - 0x6000) >> 11] = ++change_counter;
  }
}

void tile_generator::write_char_ram(unsigned index, unsigned data, unsigned mask) {
  const unsigned i = index & (char_ram_words - 1);
  const uint16_t merged = static_cast<uint16_t>((data & mask) | (char_ram[i] & ~mask));
  if (merged == char_ram[i]) return;
  char_ram[i] = merged;
  // A character is 16 words, eight lines of two, so the word index shifted by 4 is its number.
  char_dirty[i >> 4] = 1;
  chars_dirty = true;
  char_changes += 1;
}

// The index holds the tilemap in bits 12 and 13, the row in bits 6 to 11 and the column in bits 0
// to 5. Entry 0x1042 is tilemap 1, row 1, column 2, whose top left pixel is at 8 * 512 + 16 = 4112
// in the plane.
void tile_generator::decode_entry(size_t e) {
  const uint16_t w = tile_ram[e];
  const size_t t = e >> 12;
  const size_t r = (e >> 6) & 63;
  const size_t c = e & 63;
  const size_t k = w & 0x3fff;
  // The colour bank comes from bits 7 to 14, overlapping the upper bits of the character number.
  // Word 0x8123 gives character 0x123, bank 0x020 and tag 0x11.
  const uint16_t bank = (w >> 3) & 0xff0;
  const uint8_t tag = static_cast<uint8_t>(0x10 | (w >> 15));
  uint16_t* plane = planes[t].data();
  uint8_t* tag_plane = tags[t].data();
  const size_t half = w >> 15;
  const uint64_t cell = uint64_t{1} << c;
  for (size_t y = 0; y < 8; ++y) {
    // Two words form one line of eight 4-bit pixels, the leftmost in the top four bits.
    const uint32_t line = uint32_t{char_ram[16 * k + 2 * y]} << 16 | char_ram[16 * k + 2 * y + 1];
    const size_t pos = (8 * r + y) * 512 + 8 * c;
    int shown = 0;
    for (size_t x = 0; x < 8; ++x) {
      const uint16_t p = (line >> (28 - 4 * x)) & 0xf;
      // A transparent pixel still stores its bank colour, since opaque draws show it; only its tag
      // of 0 marks it as transparent.
      plane[pos + x] = static_cast<uint16_t>(p + bank);
      tag_plane[pos + x] = p != 0 ? tag : 0;
      shown += p != 0;
    }
    const size_t row = (8 * r + y) * 2;
    // Both halves are rewritten because the entry's priority bit may have changed: the half it
    // left has to lose its bits, or draws would copy the cell there as full.
    for (size_t h = 0; h < 2; ++h) {
      uint64_t& some = some_cells[t][row + h];
      uint64_t& full = full_cells[t][row + h];
      some = (h == half && shown > 0) ? some | cell : some & ~cell;
      full = (h == half && shown == 8) ? full | cell : full & ~cell;
    }
  }
}

void tile_generator::update(const uint32_t* colour_table) {
  // Only the pointer is kept, so the table has to outlive the draws that follow.
  colours = colour_table;
  if (planes[0].empty()) {
    for (size_t t = 0; t < 4; ++t) {
      planes[t].assign(plane_pixels, 0);
      tags[t].assign(plane_pixels, 0);
      some_cells[t].assign(512 * 2, 0);
      full_cells[t].assign(512 * 2, 0);
    }
    // Freshly allocated planes hold no decoded entries, so dirty flags alone would not be enough
    // to fill them.
    all_dirty = true;
  }
  std::array<bool, 4> changed{};
  const bool anything_dirty = all_dirty || entries_dirty || chars_dirty;
  if (all_dirty) {
    for (size_t e = 0; e < entry_count; ++e) decode_entry(e);
    changed.fill(true);
  } else if (entries_dirty || chars_dirty) {
    // A character can be used by many entries, so every entry is checked for a changed character
    // number. This has to precede the decode loop, which looks at entry_dirty only.
    if (chars_dirty) {
      for (size_t e = 0; e < entry_count; ++e) {
        if (char_dirty[tile_ram[e] & 0x3fff] != 0) entry_dirty[e] |= 2;
      }
    }
    for (size_t e = 0; e < entry_count; ++e) {
      if (entry_dirty[e] == 0) continue;
      decode_entry(e);
      changed[e >> 12] = true;
    }
  }
  for (size_t t = 0; t < 4; ++t) {
    // One step per changed tilemap, however many of its entries were decoded.
    if (changed[t]) tilemap_stamp[t] = ++change_counter;
  }
  if (anything_dirty) {
    std::fill(entry_dirty.begin(), entry_dirty.end(), uint8_t{0});
    std::fill(char_dirty.begin(), char_dirty.end(), uint8_t{0});
  }
  all_dirty = entries_dirty = chars_dirty = false;
}

bool tile_generator::restore(const tile_state& state) {
  // Both sizes are tested before either copy, so a refusal leaves the RAMs as they were.
  if (state.char_ram.size() != char_ram.size() || state.tile_ram.size() != tile_ram.size())
    return false;
  std::copy(state.char_ram.begin(), state.char_ram.end(), char_ram.begin());
  std::copy(state.tile_ram.begin(), state.tile_ram.end(), tile_ram.begin());
  all_dirty = true;
  char_changes += 1;
  // all_dirty already covers every entry, so the finer marks can be dropped.
  entries_dirty = chars_dirty = false;
  std::fill(entry_dirty.begin(), entry_dirty.end(), uint8_t{0});
  std::fill(char_dirty.begin(), char_dirty.end(), uint8_t{0});
  // All stamps take one new value, higher than any given out before, so each of them differs from
  // what a cache may have kept.
  ++change_counter;
  tilemap_stamp.fill(change_counter);
  row_scroll_stamp.fill(change_counter);
  register_stamp.fill(change_counter);
  mask_stamp.fill(change_counter);
  return true;
}

bool tile_generator::restore_changes(const tile_state& state) {
  if (state.char_ram.size() != char_ram.size() || state.tile_ram.size() != tile_ram.size())
    return false;
  restore_char_changes(0, state.char_ram);
  restore_tile_changes(state.tile_ram);
  return true;
}

bool tile_generator::restore_char_changes(size_t first, std::span<const uint16_t> words) {
  // The order matters: with `first` known to be within the RAM, the subtraction cannot wrap, and
  // no sum is formed that could overflow.
  if (first > char_ram.size() || words.size() > char_ram.size() - first) return false;
  for (size_t block = 0; block < words.size(); block += restore_block_words) {
    const size_t n = std::min(restore_block_words, words.size() - block);
    // Equal blocks are passed over with one comparison; the size is in bytes, two per word.
    if (std::memcmp(&char_ram[first + block], &words[block], n * 2) == 0) continue;
    for (size_t k = block; k < block + n; ++k) {
      const size_t i = first + k;
      if (char_ram[i] == words[k]) continue;
      char_ram[i] = words[k];
      char_dirty[(i >> 4) & 0x3fff] = 1;
      char_changes += 1;
      chars_dirty = true;
    }
  }
  return true;
}

bool tile_generator::restore_tile_changes(std::span<const uint16_t> words) {
  if (words.size() != tile_ram.size()) return false;
  for (unsigned block = 0; block < tile_ram_words; block += restore_block_words) {
    if (std::memcmp(&tile_ram[block], &words[block], restore_block_words * 2) == 0) continue;
    for (unsigned i = block; i < block + restore_block_words; ++i) {
      if (tile_ram[i] == words[i]) continue;
      tile_ram[i] = words[i];
      // Marks the word just as a write would, so scroll, register and mask stamps move here while
      // entries wait for update.
      mark_tile_word(i);
    }
  }
  return true;
}

void tile_generator::draw_layer(bitmap_rgb32& out, int n, int flags, int margin, int divisor,
                                const float* row_positions, int32_t origin) const {
  draw_columns(out, n, flags, margin, divisor, row_positions, origin, -margin,
               screen_width + margin);
}

void tile_generator::draw_layer_sides(bitmap_rgb32& out, int n, int flags, int margin,
                                      int32_t origin) const {
  // With a margin of 0 both column ranges are empty and nothing is drawn.
  draw_columns(out, n, flags, margin, 0, nullptr, origin, -margin, 0);
  draw_columns(out, n, flags, margin, 0, nullptr, origin, screen_width, screen_width + margin);
}

void tile_generator::draw_columns(bitmap_rgb32& out, int n, int flags, int margin, int divisor,
                                  const float* row_positions, int32_t origin, int first,
                                  int end) const {
  if (colours == nullptr || planes[0].empty() || margin < 0) return;
  // The whole width including both margins has to fit even when only some columns are asked for;
  // otherwise nothing is drawn at all.
  if (out.height < screen_height || origin - margin < 0 ||
      out.width < origin + screen_width + margin)
    return;
  first = std::max(first, -margin);
  end = std::min(end, screen_width + margin);
  if (first >= end) return;
  n &= 7;
  const int t = n >> 1;
  const uint16_t v = tile_ram[vertical_scroll_base + t];
  // Bit 15 of a tilemap's own vertical scroll register switches it off, while the pair mode below
  // is read from the even tilemap of the two.
  if ((v & 0x8000) != 0) return;
  if ((tile_ram[vertical_scroll_base + (t & 2)] & pair_mode_bits) != 0) {
    draw_pair(out, n, flags, margin, divisor, row_positions, origin, first, end);
    return;
  }
  // A margin repeats the mask of the screen's edge column (cell 0, or cell
  // 61 for column 495), so it joins the run of that cell.
  constexpr int last_cell = (screen_width - 1) >> 3;
  for (int y = 0; y < screen_height; ++y) {
    const layer_row source(*this, out, origin, n, flags, y);
    each_cell_run(drawn_cells(tile_ram, n, y), [&](int c0, int c1) {
      // The screen has 62 cells, so cells 62 and 63 lie outside it. With a margin of 16, a run
      // over cells 60 to 63 becomes columns 480 to 511, while a run starting at cell 62 gets a = b
      // = 496 and draws nothing.
      const int a = std::max(first, c0 == 0 ? -margin : 8 * c0);
      const int b =
          std::min(end, c0 <= last_cell && c1 > last_cell ? screen_width + margin
                                                          : std::min(8 * c1, screen_width));
      source.run(a, b);
    });
  }
}

// Repeats the early exits of the draws and has to follow any change to them. It may answer true
// for a row that ends up empty, since the last test does not check whether the wanted cells lie
// under drawn mask cells.
bool tile_generator::row_may_draw(int n, int flags, int y) const {
  if (colours == nullptr || planes[0].empty() || y < 0 || y >= screen_height) return false;
  n &= 7;
  const int t = n >> 1;
  const uint16_t v = tile_ram[vertical_scroll_base + t];
  if ((v & 0x8000) != 0) return false;
  // The pair modes do not read the window mask, so only the tilemap number decides: the even one
  // draws for both.
  if ((tile_ram[vertical_scroll_base + (t & 2)] & pair_mode_bits) != 0) return (t & 1) == 0;
  if (drawn_cells(tile_ram, n, y) == 0) return false;
  if ((flags & opaque_flag) != 0) return true;
  return some_cells[t][static_cast<size_t>((y + v) & 0x1ff) * 2 + (n & 1)] != 0;
}

void tile_generator::draw_pair(bitmap_rgb32& out, int n, int flags, int margin, int divisor,
                               const float* row_positions, int32_t origin, int first_column,
                               int end_column) const {
  const int t = n >> 1;
  // The even tilemap's call draws both, so the odd one's call has nothing left to do.
  if ((t & 1) != 0) return;
  const int u = t + 1;
  const uint16_t v = tile_ram[vertical_scroll_base + t];
  const bool vertical = ((v & pair_mode_bits) >> 13) == 1;
  const uint8_t want = static_cast<uint8_t>((n & 1) | 0x10);
  const bool opaque = (flags & opaque_flag) != 0;
  const float stretch = divisor > 0 ? static_cast<float>(margin) / divisor + 1.0f : 0.0f;
  for (int y = 0; y < screen_height; ++y) {
    const uint16_t s = row_scroll(tile_ram, t, y);
    const int ty = (v + y) & 0x1ff;
    // In the vertical mode the two tilemaps form a picture 1024 rows high. If the low ten bits of
    // v are 500, rows 0 to 11 come from t and row 12 starts u at its row 0.
    const int row_tilemap = ((v & 0x3ff) + y) % 1024 < 512 ? t : u;
    uint32_t* row = out.row(y) + origin;
    auto put = [&](int x, int tilemap, int tx) {
      const int pos = ty * 512 + tx;
      if (opaque || tags[tilemap][pos] == want) row[x] = colours[planes[tilemap][pos] & 0x1fff];
    };
    if (divisor > 0) {
      const int q = s & 0x1ff;
      // Stretched rows show one tilemap once, without wrapping, starting at the scroll widened by
      // margin / divisor and rounded. With margin 48, divisor 496 and q = 100 that is 100 + 5048 /
      // 496 = 110.
      int64_t shifted = q + (int64_t{margin} * q + divisor / 2) / divisor;
      if (row_positions != nullptr) {
        const float position = std::floor(stretch * row_positions[y] + 0.5f);
        // Positions far outside the picture (or not numbers) draw nothing.
        if (!(std::fabs(position) < 1.0e7f)) continue;
        // The test above is written as a negated "less than" so that it also catches a NaN, whose
        // conversion to an integer would be undefined.
        shifted = static_cast<int64_t>(position);
      }
      const int tilemap = vertical ? row_tilemap : ((s & 0x200) != 0 ? u : t);
      const int64_t first = std::max<int64_t>(shifted, first_column);
      const int64_t last = std::min<int64_t>(shifted + 511, end_column - 1);
      for (int64_t x = first; x <= last; ++x)
        put(static_cast<int>(x), tilemap, static_cast<int>(x - shifted));
      continue;
    }
    for (int x = first_column; x < end_column; ++x) {
      if (vertical) {
        put(x, row_tilemap, (x - (s & 0x1ff)) & 0x1ff);
      } else {
        // Here the tilemaps lie side by side, 1024 columns wide. With a scroll of 600, column 0
        // shows column 424 of t, and column 88 gives w = 512, the first column of u.
        const int w = (x - (s & 0x3ff)) & 0x3ff;
        put(x, w < 512 ? t : u, w & 0x1ff);
      }
    }
  }
}

void tile_generator::draw_layer_spans(bitmap_rgb32& out, const rectangle& clip, int n,
                                      int flags) const {
  if (colours == nullptr || planes[0].empty() || column_origin < 0) return;
  n &= 7;
  const int t = n >> 1;
  const uint16_t v = tile_ram[vertical_scroll_base + t];
  if ((v & 0x8000) != 0) return;
  if ((tile_ram[vertical_scroll_base + (t & 2)] & pair_mode_bits) != 0) {
    draw_pair_blocks(out, clip, n, flags);
    return;
  }
  const int rows = std::min(screen_height, out.height);
  // A picture smaller than the screen is cut off here rather than refused. The count may turn
  // negative, in which case each run is empty.
  const int columns = std::min(screen_width, out.width - column_origin);
  for (int y = 0; y < rows; ++y) {
    const layer_row source(*this, out, column_origin, n, flags, y);
    // Each run of drawn cells is one span.
    each_cell_run(drawn_cells(tile_ram, n, y),
                  [&](int c0, int c1) { source.run(8 * c0, std::min(8 * c1, columns)); });
  }
}

void tile_generator::draw_pair_blocks(bitmap_rgb32& out, const rectangle& clip, int n,
                                      int flags) const {
  const int t = n >> 1;
  if ((t & 1) != 0) return;
  const int u = t + 1;
  const uint16_t h = tile_ram[horizontal_scroll_base + t];
  const uint16_t v = tile_ram[vertical_scroll_base + t];
  const bool vertical = ((v & pair_mode_bits) >> 13) == 1;
  const bool per_row = (h & 0x8000) != 0;
  const int priority = n & 1;
  const rectangle screen{0, screen_width - 1, 0, screen_height - 1};
  // Halves that fall off the screen or outside the clip arrive with a minimum above the maximum
  // and are dropped here, so draw_rows need not check its splits.
  auto block = [&](const rectangle& area, int tilemap, int x_origin) {
    const rectangle r = intersect(intersect(area, clip), screen);
    if (r.min_x > r.max_x || r.min_y > r.max_y) return;
    draw_block(out, r, tilemap, x_origin, v, priority, flags);
  };
  // Rows [first, last] share one scroll value s.
  auto draw_rows = [&](int first, int last, uint16_t s) {
    if (vertical) {
      const int top = v & 0x3ff;
      // First screen row of the second tilemap. If top is 700, split is 324: rows 0 to 323 come
      // from u and the rest from t. If top is 100, split is 412, below the screen, and the second
      // block is empty.
      const int split = top < 512 ? 512 - top : 1024 - top;
      const int upper = top < 512 ? t : u;
      const int x_origin = -(s & 0x1ff);
      block({0, screen_width - 1, first, std::min(last, split - 1)}, upper, x_origin);
      block({0, screen_width - 1, std::max(first, split), last}, upper ^ 1, x_origin);
      return;
    }
    const int scroll = s & 0x3ff;
    // With a scroll of 600 the split is at column 88, t to its left and u to its right, the same
    // picture as draw_pair gives. A scroll of 0 makes the left block empty and shows t across the
    // screen.
    const int split = scroll & 0x1ff;
    const int left = scroll < 512 ? u : t;
    block({0, split - 1, first, last}, left, -scroll);
    block({split, screen_width - 1, first, last}, left ^ 1, -scroll);
  };
  // One scroll value for all rows needs at most two blocks; row scroll needs up to two for each
  // row, so only rows inside the clip are visited.
  if (!per_row) {
    draw_rows(0, screen_height - 1, h);
    return;
  }
  for (int y = std::max(clip.min_y, 0); y <= std::min(clip.max_y, screen_height - 1); ++y)
    draw_rows(y, y, row_scroll(tile_ram, t, y));
}

void tile_generator::draw_block(bitmap_rgb32& out, const rectangle& clip, int tilemap, int x_origin,
                                int y_origin, int priority, int flags) const {
  if (colours == nullptr || planes[0].empty()) return;
  const int t = tilemap & 3;
  const int first_y = std::max(clip.min_y, 0);
  const int last_y = std::min({clip.max_y, screen_height - 1, out.height - 1});
  // The -column_origin bound keeps the picture column from going below 0 when the origin is
  // negative.
  const int first_x = std::max({clip.min_x, 0, -column_origin});
  const int last_x = std::min({clip.max_x, screen_width - 1, out.width - 1 - column_origin});
  const uint8_t want = static_cast<uint8_t>((priority & 1) | 0x10);
  const bool opaque = (flags & opaque_flag) != 0;
  const uint16_t* plane = planes[t].data();
  const uint8_t* tag_plane = tags[t].data();
  // Unsigned sums: any origin wraps into the tilemap without overflow.
  const unsigned xo = static_cast<unsigned>(x_origin);
  const unsigned yo = static_cast<unsigned>(y_origin);
  for (int y = first_y; y <= last_y; ++y) {
    // Unsigned wrap-around is modulo a multiple of 512, so the mask gives the right row for
    // negative origins too.
    const int plane_row = static_cast<int>((yo + static_cast<unsigned>(y)) & 0x1ff) * 512;
    uint32_t* row = out.row(y) + column_origin;
    int32_t* map = tile_source_map != nullptr
                       ? tile_source_map + static_cast<size_t>(y) * out.width + column_origin
                       : nullptr;
    for (int x = first_x; x <= last_x; ++x) {
      const int pos = plane_row + static_cast<int>((xo + static_cast<unsigned>(x)) & 0x1ff);
      if (!opaque && tag_plane[pos] != want) continue;
      row[x] = colours[plane[pos] & 0x1fff];
      if (map != nullptr) map[x] = pos | t << 18;
    }
  }
}
