/*
 * Checks the tile generator from RAM writes through to drawn pixels. Writes and restores leave
 * dirty marks or move change stamps, update decodes the marked characters and entries into planes
 * and tags, and the draws turn those into colours, so most tests write, update and then look. The
 * draws are checked in a chain: draw_layer against a per-pixel reference, then draw_layer_spans
 * against draw_layer. Random states come from fixed seeds, so a failure repeats with the same
 * numbers.
 */
#include "video/tiles/tile_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "tiles_test_support.h"

namespace {

using tiles_test::random_tile_state;
using tiles_test::reference_pixel;
using tiles_test::test_colours;

// Pictures are filled with this before a draw, so a pixel that still holds it counts as not
// written. That works only while no colour in the test table has the same value.
constexpr uint32_t untouched = 0x12345678;

// Writes one word to a fresh generator per case and checks that exactly the expected kind of
// change is recorded. Entry writes only set dirty marks and leave change_counter at 0, while row
// scroll, register and mask writes advance it at once and copy the new count into their own stamp.
TEST(tile_generator, tile_ram_writes_stamp_by_word_range) {
  struct write_case {
    unsigned word;
    const char* stamp;  // the stamp the write moves, or "entry" or "none"
    int index;
  };
  // The index is the offset inside the range divided by the block size. Row scroll has 0x200 words
  // per tilemap, so 0x47ff gives 0x7ff / 0x200 = 3, and masks have 0x800 words per stamp, so
  // 0x6800 gives 1. The last case lies past the 0x8000 words of tile RAM and wraps to 0x4001.
  const write_case cases[] = {
      {0x0000, "entry", 0}, {0x3fff, "entry", 0},        {0x4000, "row", 0},  {0x4123, "row", 0},
      {0x47ff, "row", 3},   {0x4800, "none", 0},         {0x5000, "reg", 0},  {0x5007, "reg", 7},
      {0x5008, "none", 0},  {0x6000, "mask", 0},         {0x6800, "mask", 1}, {0x6fff, "mask", 1},
      {0x7000, "none", 0},  {0x8000 + 0x4001, "row", 0},
  };
  for (const write_case& c : cases) {
    tile_generator tiles;
    tiles.write_tile_ram(c.word, 0xabcd, 0xffff);
    const std::string stamp = c.stamp;
    SCOPED_TRACE(c.word);
    EXPECT_EQ(tiles.tile_ram[c.word & 0x7fff], 0xabcd);
    EXPECT_EQ(tiles.entries_dirty, stamp == "entry");
    if (stamp == "entry") {
      // The word needs no wrapping here, as the entry cases all lie below 0x4000.
      EXPECT_EQ(tiles.entry_dirty[c.word], 1);
    }
    EXPECT_EQ(tiles.change_counter, stamp == "entry" || stamp == "none" ? 0u : 1u);
    if (stamp == "row") {
      EXPECT_EQ(tiles.row_scroll_stamp[c.index], 1u);
    }
    if (stamp == "reg") {
      EXPECT_EQ(tiles.register_stamp[c.index], 1u);
    }
    if (stamp == "mask") {
      EXPECT_EQ(tiles.mask_stamp[c.index], 1u);
    }
    // The same value again, and a write whose mask keeps the word, change nothing.
    tiles.write_tile_ram(c.word, 0xabcd, 0xffff);
    // A zero mask selects no bits, so the word stays 0xabcd although the data is 0.
    tiles.write_tile_ram(c.word, 0x0000, 0x0000);
    EXPECT_EQ(tiles.change_counter, stamp == "entry" || stamp == "none" ? 0u : 1u);
  }
}

TEST(tile_generator, masked_writes_keep_the_other_lane) {
  tile_generator tiles;
  tiles.write_char_ram(0x40000 + 7, 0x1234, 0xffff);  // wraps to word 7
  // Only the low byte is selected: 0x1234 keeps its 0x12 and takes 0xff, giving 0x12ff. Both
  // writes change the word, so char_changes reaches 2, and word 7 belongs to character 7 / 16 = 0.
  tiles.write_char_ram(7, 0xffff, 0x00ff);
  EXPECT_EQ(tiles.char_ram[7], 0x12ff);
  EXPECT_EQ(tiles.char_changes, 2u);
  EXPECT_EQ(tiles.char_dirty[0], 1);
  EXPECT_TRUE(tiles.chars_dirty);
}

TEST(tile_generator, entry_words_decode_character_bank_and_priority) {
  tile_generator tiles;
  const uint32_t* colours = test_colours().data();
  // Character 0x0123: every pixel 3. Character 0x3fff: pixel value = column.
  for (int w = 0; w < 16; ++w) tiles.write_char_ram(16 * 0x123 + w, 0x3333, 0xffff);
  for (int y = 0; y < 8; ++y) {
    tiles.write_char_ram(16 * 0x3fff + 2 * y, 0x0123, 0xffff);
    tiles.write_char_ram(16 * 0x3fff + 2 * y + 1, 0x4567, 0xffff);
  }
  // The low 14 bits name the character and bits 7 to 14 the bank, so the two overlap. 0x8123 gives
  // character 0x123 and bank (0x8123 >> 7) & 0xff = 2; 0x7fff gives character 0x3fff and bank
  // 0xff.
  tiles.write_tile_ram(0, 0x8123, 0xffff);
  tiles.write_tile_ram(1, 0x7fff, 0xffff);
  tiles.update(colours);
  EXPECT_EQ(tiles.planes[0][0], 0x02 * 16 + 3);
  // The tag has 0x10 for a pixel whose value is not 0 and 1 for the priority in bit 15 of the
  // entry. The second entry has that bit clear, so its pixels get 0x10, and its column 0, of value
  // 0, gets 0.
  EXPECT_EQ(tiles.tags[0][0], 0x11);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(tiles.planes[0][8 + x], 0xff * 16 + x);
    EXPECT_EQ(tiles.tags[0][8 + x], x == 0 ? 0 : 0x10);
  }
}

TEST(tile_generator, a_changed_character_redecodes_only_its_entries) {
  tile_generator tiles;
  tiles.write_tile_ram(0x0010, 5, 0xffff);  // tilemap 0
  tiles.write_tile_ram(0x2020, 5, 0xffff);  // tilemap 2
  tiles.write_tile_ram(0x1030, 6, 0xffff);  // tilemap 1, another character
  tiles.update(test_colours().data());
  // A copy, since the next update moves the stamps in place.
  const auto before = tiles.tilemap_stamp;
  tiles.write_char_ram(16 * 5 + 3, 0xf000, 0xffff);  // line 1, pixel 4 of character 5
  tiles.write_char_ram(16 * 7, 0x1000, 0xffff);      // character 7: used by no entry
  tiles.update(test_colours().data());
  EXPECT_GT(tiles.tilemap_stamp[0], before[0]);
  EXPECT_EQ(tiles.tilemap_stamp[1], before[1]);
  EXPECT_GT(tiles.tilemap_stamp[2], before[2]);
  EXPECT_EQ(tiles.tilemap_stamp[3], before[3]);
  EXPECT_EQ(tiles.planes[0][1 * 512 + 16 * 8 + 4], 0xf);
  EXPECT_EQ(tiles.planes[2][(0x20 >> 6) * 8 * 512 + 512 + (0x20 & 63) * 8 + 4], 0xf);
  // An update with nothing changed moves no stamp.
  const auto after = tiles.tilemap_stamp;
  const uint64_t counter = tiles.change_counter;
  tiles.update(test_colours().data());
  EXPECT_EQ(tiles.tilemap_stamp, after);
  EXPECT_EQ(tiles.change_counter, counter);
}

TEST(tile_generator, restore_refuses_other_sizes_and_otherwise_moves_every_stamp) {
  tile_generator tiles;
  tiles.write_tile_ram(0x5000, 9, 0xffff);
  // Character RAM is one word short here while the tile words have the right size, so a refusal
  // must come before either half is copied.
  std::vector<uint16_t> chars(0x3ffff, 1), tile_words(0x8000, 2);
  EXPECT_FALSE(tiles.restore({chars, tile_words}));
  EXPECT_FALSE(tiles.restore_changes({chars, tile_words}));
  EXPECT_EQ(tiles.tile_ram[0x5000], 9);
  EXPECT_EQ(tiles.char_ram[0], 0);
  EXPECT_EQ(tiles.change_counter, 1u);

  // Adds the missing word. The accepted restore then counts as one change however many words
  // differ: change_counter goes from 1 to 2, every stamp takes that 2, and char_changes rises by
  // 1.
  chars.resize(0x40000, 1);
  ASSERT_TRUE(tiles.restore({chars, tile_words}));
  EXPECT_EQ(tiles.char_ram, chars);
  EXPECT_EQ(tiles.tile_ram, tile_words);
  EXPECT_TRUE(tiles.all_dirty);
  EXPECT_EQ(tiles.char_changes, 1u);
  EXPECT_EQ(tiles.change_counter, 2u);
  for (uint64_t s : tiles.tilemap_stamp) EXPECT_EQ(s, 2u);
  for (uint64_t s : tiles.register_stamp) EXPECT_EQ(s, 2u);
  for (uint64_t s : tiles.row_scroll_stamp) EXPECT_EQ(s, 2u);
  for (uint64_t s : tiles.mask_stamp) EXPECT_EQ(s, 2u);
}

TEST(tile_generator, restore_changes_marks_only_the_words_that_differ) {
  tile_generator tiles;
  tiles.update(test_colours().data());
  std::vector<uint16_t> chars(tiles.char_ram), tile_words(tiles.tile_ram);
  chars[16 * 9 + 2] = 0x1111;
  chars[16 * 9 + 3] = 0x2222;
  tile_words[0x3001] = 9;
  tile_words[0x5006] = 0x10;
  // Of the four changed words only the register moves change_counter during the restore. The entry
  // and the two character words leave marks for the next update, and char_changes counts both
  // words although they share character 9.
  const uint64_t counter = tiles.change_counter;
  ASSERT_TRUE(tiles.restore_changes({chars, tile_words}));
  EXPECT_EQ(tiles.char_changes, 2u);
  EXPECT_EQ(tiles.char_dirty[9], 1);
  EXPECT_EQ(std::count(tiles.char_dirty.begin(), tiles.char_dirty.end(), 1), 1);
  EXPECT_EQ(tiles.entry_dirty[0x3001], 1);
  EXPECT_EQ(std::count(tiles.entry_dirty.begin(), tiles.entry_dirty.end(), 1), 1);
  EXPECT_EQ(tiles.register_stamp[6], counter + 1);
  EXPECT_EQ(tiles.change_counter, counter + 1);
  tiles.update(test_colours().data());
  EXPECT_EQ(tiles.planes[3][512 + 8 + 4], 2);  // character 9, line 1, pixel 4
}

// The character part alone, at an offset: words past the RAM's end are
// refused with nothing written, and a part that fits marks the characters
// whose words it changes.
TEST(tile_generator, a_character_part_is_restored_at_its_offset_or_refused_whole) {
  tile_generator tiles;
  std::vector<uint16_t> part(2048, 0);
  part[5] = 7;
  part[2047] = 8;
  // 2048 words from here would end at 0x40001, one past the RAM. An empty part is refused too when
  // its offset is already past the end, and tile RAM does not accept a part of this size.
  EXPECT_FALSE(tiles.restore_char_changes(0x40000 - 2047, part));
  EXPECT_FALSE(tiles.restore_char_changes(0x40001, {}));
  EXPECT_FALSE(tiles.restore_tile_changes(part));
  EXPECT_EQ(tiles.char_changes, 0u);
  EXPECT_EQ(std::count(tiles.char_ram.begin(), tiles.char_ram.end(), 0), 0x40000);
  // The last offset that fits. It is 0x3f800, so part[5] falls in character 0x3f800 / 16 = 0x3f80
  // and part[2047] in the last character, 0x3fff.
  ASSERT_TRUE(tiles.restore_char_changes(0x40000 - 2048, part));
  EXPECT_EQ(tiles.char_ram[0x40000 - 2048 + 5], 7);
  EXPECT_EQ(tiles.char_ram.back(), 8);
  EXPECT_EQ(tiles.char_changes, 2u);
  EXPECT_EQ(std::count(tiles.char_dirty.begin(), tiles.char_dirty.end(), 1), 2);
  EXPECT_EQ(tiles.char_dirty[0x3f80], 1);
  EXPECT_EQ(tiles.char_dirty[0x3fff], 1);
  EXPECT_TRUE(tiles.chars_dirty);
}

// Every layer drawn by draw_layer, with margins at a shifted origin, against
// the per-pixel reference over random RAM in each pair mode; draw_layer_sides
// draws the same margins and leaves the screen's columns alone.
TEST(tile_generator, draw_layer_matches_the_reference_in_every_pair_mode) {
  const std::vector<uint32_t>& colours = test_colours();
  for (int mode = 0; mode < 4; ++mode) {
    for (uint32_t seed = 0; seed < 3; ++seed) {
      // Gives each pair of mode and seed its own random sequence.
      std::mt19937 random(seed * 4 + mode);
      tile_generator tiles;
      random_tile_state(tiles, random, mode);
      tiles.update(colours.data());
      const int margin = seed == 2 ? 0 : 13;
      const int origin = 20;
      bitmap_rgb32 out, sides;
      // Origin 20 with margin 13 leaves 7 columns before the drawn area and 3 after it, which
      // catch writes outside the margins.
      out.resize(origin + 496 + margin + 3, 384);
      sides.resize(out.width, out.height);
      for (int n = 0; n < 8; ++n) {
        const int flags = (seed + n) % 3 == 0 ? tile_generator::opaque_flag : 0;
        std::fill(out.pixels.begin(), out.pixels.end(), untouched);
        std::fill(sides.pixels.begin(), sides.pixels.end(), untouched);
        tiles.draw_layer(out, n, flags, margin, 0, nullptr, origin);
        tiles.draw_layer_sides(sides, n, flags, margin, origin);
        int mismatches = 0;
        for (int y = 0; y < 384; ++y) {
          for (int x = -origin; x < out.width - origin; ++x) {
            const bool inside = x >= -margin && x < 496 + margin;
            const std::optional<uint32_t> want =
                inside ? reference_pixel(tiles.tile_ram, tiles.char_ram, colours, n, x, y, flags)
                       : std::nullopt;
            const uint32_t expected = want.value_or(untouched);
            // The sides draw must match the full draw in the margins and leave columns 0 to 495 as
            // they were. With margin 0 that means it writes nothing.
            const uint32_t side_expected = x >= 0 && x < 496 ? untouched : expected;
            // The count rises only on a mismatch, and only the first three are reported. The check
            // after the loops still fails on the total.
            if ((out.row(y)[origin + x] != expected || sides.row(y)[origin + x] != side_expected) &&
                ++mismatches < 4) {
              ADD_FAILURE() << "mode " << mode << " seed " << seed << " layer " << n << " at " << x
                            << "," << y;
            }
          }
        }
        EXPECT_EQ(mismatches, 0);
      }
    }
  }
}

TEST(tile_generator, scroll_and_switch_cases) {
  tile_generator tiles;
  std::mt19937 random(77);
  random_tile_state(tiles, random, 0);
  // Clears the window masks, which the random state may have set, so that they hide nothing of
  // layer 0.
  for (unsigned w = 0x6000; w < 0x7000; ++w) tiles.write_tile_ram(w, 0, 0xffff);
  tiles.write_tile_ram(0x5000, 3, 0xffff);
  tiles.write_tile_ram(0x5004, 0, 0xffff);
  tiles.update(test_colours().data());
  bitmap_rgb32 out;
  out.resize(496, 384);
  tiles.draw_layer(out, 0, tile_generator::opaque_flag, 0, 0, nullptr, 0);
  // Column 0 shows tilemap column 509, column 3 shows column 0.
  EXPECT_EQ(out.row(0)[0], test_colours()[tiles.planes[0][509]]);
  // A scroll of 3 moves the picture right by 3, and columns wrap at 512: 0 - 3 becomes 509. The
  // opaque check below relies on the new picture starting at 0 and on the drawn colours not being
  // 0.
  EXPECT_EQ(out.row(0)[3], test_colours()[tiles.planes[0][0]]);
  // The opaque flag fills the whole area.
  EXPECT_EQ(std::count(out.pixels.begin(), out.pixels.end(), 0u), 0);

  // Bit 15 of the vertical scroll switches both halves off.
  tiles.write_tile_ram(0x5004, 0x8000, 0xffff);
  // No update follows the register write, so the switch has to act on the next draw by itself.
  // Layers 0 and 1 are the two priority halves of tilemap 0.
  for (int n : {0, 1}) {
    std::fill(out.pixels.begin(), out.pixels.end(), untouched);
    tiles.draw_layer(out, n, tile_generator::opaque_flag, 0, 0, nullptr, 0);
    tiles.draw_layer_spans(out, out.whole(), n, tile_generator::opaque_flag);
    EXPECT_EQ(std::count(out.pixels.begin(), out.pixels.end(), untouched), 496 * 384);
  }

  // Horizontal pair: layers 2 and 3 draw nothing, layer 0 shows both tilemaps.
  tiles.write_tile_ram(0x5004, 0x4000, 0xffff);
  tiles.write_tile_ram(0x5000, 0x0200, 0xffff);  // virtual column 0 at screen column 512
  tiles.update(test_colours().data());
  for (int n : {2, 3}) {
    std::fill(out.pixels.begin(), out.pixels.end(), untouched);
    tiles.draw_layer(out, n, tile_generator::opaque_flag, 0, 0, nullptr, 0);
    EXPECT_EQ(std::count(out.pixels.begin(), out.pixels.end(), untouched), 496 * 384);
  }
  tiles.draw_layer(out, 0, tile_generator::opaque_flag, 0, 0, nullptr, 0);
  // The pair is 1024 columns wide, so screen column 0 shows (0 - 512) mod 1024 = 512, the first
  // column of tilemap 1.
  EXPECT_EQ(out.row(0)[0], test_colours()[tiles.planes[1][0]]);  // virtual column 512
}

TEST(tile_generator, draws_before_the_first_update_or_into_small_pictures_do_nothing) {
  tile_generator tiles;
  bitmap_rgb32 out;
  out.resize(496, 384);
  tiles.draw_layer(out, 0, tile_generator::opaque_flag, 0, 0, nullptr, 0);
  tiles.draw_layer_spans(out, out.whole(), 0, tile_generator::opaque_flag);
  EXPECT_EQ(std::count(out.pixels.begin(), out.pixels.end(), 0u), 496 * 384);
  tiles.update(test_colours().data());
  bitmap_rgb32 small;
  small.resize(100, 50);
  // draw_layer refuses a picture that cannot hold its whole area, while draw_layer_spans cuts its
  // work down to the clip and fills what is there.
  tiles.draw_layer(small, 0, tile_generator::opaque_flag, 4, 0, nullptr, 0);
  EXPECT_EQ(std::count(small.pixels.begin(), small.pixels.end(), 0u), 100 * 50);
  tiles.draw_layer_spans(small, small.whole(), 0, tile_generator::opaque_flag);  // clipped
  EXPECT_EQ(std::count(small.pixels.begin(), small.pixels.end(), 0u), 0);
}

// draw_layer_spans against draw_layer over many seeded states reached by
// incremental changes, pixels and source maps; then the incremental planes
// against a fresh full decode of the same RAM.
TEST(tile_generator, spans_equal_per_pixel_drawing_over_seeded_states) {
  const std::vector<uint32_t>& colours = test_colours();
  // One generator lives through all the states, so a change that update missed would stay in the
  // planes and show in the comparison with a fresh decode at the end.
  tile_generator tiles;
  std::mt19937 random(2024);
  random_tile_state(tiles, random, 0);
  constexpr int origin = 7;
  bitmap_rgb32 spans, pixels;
  spans.resize(origin + 496, 384);
  pixels.resize(origin + 496, 384);
  std::vector<int32_t> spans_map(spans.pixels.size()), pixels_map(spans.pixels.size());
  // The spans take their column shift from this member, while draw_layer gets the same origin as
  // an argument. The two must agree for the pictures to match.
  tiles.column_origin = origin;
  for (int state = 0; state < 1000; ++state) {
    tiles_test::change_tile_state(tiles, random);
    tiles.update(colours.data());
    const int n = state % 8;
    // 5 and 8 share no factor, so every layer is drawn both with and without the opaque flag
    // within 40 states.
    const int flags = state % 5 == 0 ? tile_generator::opaque_flag : 0;
    std::fill(spans.pixels.begin(), spans.pixels.end(), untouched);
    std::fill(pixels.pixels.begin(), pixels.pixels.end(), untouched);
    std::fill(spans_map.begin(), spans_map.end(), -1);
    std::fill(pixels_map.begin(), pixels_map.end(), -1);
    tile_source_map = spans_map.data();
    tiles.draw_layer_spans(spans, spans.whole(), n, flags);
    tile_source_map = pixels_map.data();
    tiles.draw_layer(pixels, n, flags, 0, 0, nullptr, origin);
    // The pointer is global and the draws write through it, so it is cleared before the unmapped
    // draw and before the vectors go away.
    tile_source_map = nullptr;
    ASSERT_TRUE(spans.pixels == pixels.pixels) << "state " << state << " layer " << n;
    // Without a source map the spans take their own paths.
    std::fill(spans.pixels.begin(), spans.pixels.end(), untouched);
    tiles.draw_layer_spans(spans, spans.whole(), n, flags);
    ASSERT_TRUE(spans.pixels == pixels.pixels) << "unmapped, state " << state << " layer " << n;
    // A row the draw wrote is one that may be drawn.
    for (int y = 0; y < 384; ++y) {
      const uint32_t* row = pixels.row(y);
      if (std::any_of(row, row + pixels.width, [](uint32_t q) { return q != untouched; })) {
        // This holds in one direction only: row_may_draw may also be true for a row that ends up
        // empty.
        ASSERT_TRUE(tiles.row_may_draw(n, flags, y)) << "state " << state << " row " << y;
      }
    }
    // The pair rule of draw_layer leaves the source map alone.
    const bool pair = (tiles.tile_ram[0x5004 + ((n >> 1) & 2)] & 0x6000) != 0;
    if (!pair) {
      ASSERT_EQ(spans_map, pixels_map) << "state " << state << " layer " << n;
    }
  }
  tile_generator fresh;
  // A full restore marks everything dirty, so this update decodes all of the RAM from nothing.
  ASSERT_TRUE(fresh.restore({tiles.char_ram, tiles.tile_ram}));
  fresh.update(colours.data());
  EXPECT_TRUE(fresh.planes == tiles.planes);
  EXPECT_TRUE(fresh.tags == tiles.tags);
  EXPECT_TRUE(fresh.some_cells == tiles.some_cells);
  EXPECT_TRUE(fresh.full_cells == tiles.full_cells);
}

TEST(tile_generator, pair_blocks_keep_to_the_clip) {
  const std::vector<uint32_t>& colours = test_colours();
  for (int mode = 1; mode < 4; ++mode) {
    std::mt19937 random(mode);
    tile_generator tiles;
    random_tile_state(tiles, random, mode);
    tiles.update(colours.data());
    bitmap_rgb32 whole, clipped;
    whole.resize(496, 384);
    clipped.resize(496, 384);
    // The bounds are inclusive on both ends, as the comparison below counts them.
    const rectangle clip{100, 300, 50, 250};
    tiles.draw_layer_spans(whole, whole.whole(), 0, tile_generator::opaque_flag);
    tiles.draw_layer_spans(clipped, clip, 0, tile_generator::opaque_flag);
    for (int y = 0; y < 384; ++y) {
      for (int x = 0; x < 496; ++x) {
        const bool inside =
            x >= clip.min_x && x <= clip.max_x && y >= clip.min_y && y <= clip.max_y;
        ASSERT_EQ(clipped.row(y)[x], inside ? whole.row(y)[x] : 0u) << x << "," << y;
      }
    }
  }
}

TEST(tile_generator, horizontal_pair_stretch_moves_the_row_position) {
  tile_generator tiles;
  std::mt19937 random(5);
  random_tile_state(tiles, random, 2);
  // The position q is stretched to 100 + (40 * 100 + 240) / 480 = 108, where adding half the
  // divisor rounds the integer division. Nothing is drawn left of 108, and the last margin column,
  // 535, shows tilemap column 535 - 108 = 427.
  tiles.write_tile_ram(0x5000, 0x0064, 0xffff);  // q = 100, tilemap 0
  tiles.write_tile_ram(0x5004, 0x4005, 0xffff);
  tiles.update(test_colours().data());
  const int margin = 40, divisor = 480;
  bitmap_rgb32 out;
  out.resize(496 + 2 * margin, 384);
  std::fill(out.pixels.begin(), out.pixels.end(), untouched);
  tiles.draw_layer(out, 0, tile_generator::opaque_flag, margin, divisor, nullptr, margin);
  const int shifted = 100 + (margin * 100 + divisor / 2) / divisor;  // 108
  const int ty = tiles.tile_ram[0x5004] & 0x1ff;
  EXPECT_EQ(out.row(0)[margin + shifted - 1], untouched);
  EXPECT_EQ(out.row(0)[margin + shifted], test_colours()[tiles.planes[0][ty * 512]]);
  EXPECT_EQ(out.row(0)[margin + 495 + margin],
            test_colours()[tiles.planes[0][ty * 512 + 495 + margin - shifted]]);
  // With row positions the position is (margin / divisor + 1) * position, rounded.
  std::vector<float> positions(384, 50.0f);
  // Row 0 has position 50, which becomes (40 / 480 + 1) * 50 = 54.17, rounded to 54. A row whose
  // position is not a number must be left undrawn, margins included.
  positions[1] = std::numeric_limits<float>::quiet_NaN();
  std::fill(out.pixels.begin(), out.pixels.end(), untouched);
  tiles.draw_layer(out, 0, tile_generator::opaque_flag, margin, divisor, positions.data(), margin);
  EXPECT_EQ(out.row(0)[margin + 54], test_colours()[tiles.planes[0][ty * 512]]);
  EXPECT_EQ(out.row(0)[margin + 53], untouched);
  EXPECT_EQ(std::count(out.row(1), out.row(1) + out.width, untouched), out.width);
}

}  // namespace
