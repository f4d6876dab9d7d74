#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "base/util/fnv1a.h"
#include "sky_fixture.h"

namespace {

using sky_test::panorama;
using sky_test::sky_fixture;
using sky_test::unique_word;

// Columns repeating every 64, with columns 5 and 9 alike below row 0.
uint16_t period_64_word(int32_t r, int32_t c) {
  const int32_t k = c % 64;
  if (r > 0 && k == 9) return unique_word(r, 5);
  return unique_word(r, k);
}

TEST(sky_list, panorama_period_and_unique_columns) {
  sky_fixture f;
  const panorama p{.table = 0x1000, .rows = 5, .stride = 40, .word = period_64_word};
  f.write_panorama(p);
  f.add_entry("coast", p.table);
  f.sky.build_sky_list();
  ASSERT_EQ(f.sky.sky_arts.size(), 1u);
  const sky::sky_art& art = f.sky.sky_arts[0];
  EXPECT_EQ(art.rows, 5);
  EXPECT_EQ(art.period, 64);
  EXPECT_EQ(art.columns.size(), 62u);  // 5 and 9 cannot tell a position
  std::vector<int32_t> found;
  for (const auto& [hash, column] : art.columns) found.push_back(column);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(std::count(found.begin(), found.end(), 5), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), 9), 0);
  EXPECT_EQ(found.back(), 63);
  EXPECT_EQ(art.tiles[3 * 256 + 200], period_64_word(3, 200));
  // First-seen order of the characters: row 0 from column 0.
  EXPECT_EQ(art.characters[0], unique_word(0, 0) & 0x3fff);
  EXPECT_EQ(art.characters[1], unique_word(0, 1) & 0x3fff);
  EXPECT_EQ(f.sky.sky_names(), std::vector<std::string>{"coast"});
}

// Blocks of the same table: the rows are the largest count (capped at 48);
// a block without rows stays zero; an entry without any rows gets no art;
// the first-row table replaces row 0 of the blocks whose header has rows;
// a pointer word's 20 bits lie in the table's own 1 MB bank.
TEST(sky_list, blocks_first_row_table_and_bank) {
  sky_fixture f;
  const uint32_t table = 0x101000;  // bank 1
  const panorama p{.table = table, .rows = 60, .stride = 32, .word = unique_word};
  f.write_panorama(p);
  f.put32(sky_test::block_header(table, 3) + 4, 0);  // block 3: no rows
  const uint32_t first_rows = 0x120000;
  for (int b = 0; b < 8; ++b) {
    const uint32_t header = sky_test::block_header(first_rows, b);
    f.put_pointer(first_rows, b, header);
    f.put32(header + 4, b == 2 ? 1 : 0);
    for (int k = 0; k < 32; ++k) f.put16(header + 12 + 2 * k, 0x1234);
  }
  const uint32_t empty_table = 0x130000;  // every pointer word 0: headers without rows
  f.add_entry("a", table, first_rows);
  f.add_entry("none", empty_table);
  f.sky.build_sky_list();
  ASSERT_EQ(f.sky.sky_arts.size(), 1u);
  const sky::sky_art& art = f.sky.sky_arts[0];
  EXPECT_EQ(art.rows, 48);
  EXPECT_EQ(art.tiles[47 * 256 + 10], unique_word(47, 10));
  EXPECT_EQ(art.tiles[5 * 256 + 3 * 32 + 4], 0);  // block 3
  EXPECT_EQ(art.tiles[2 * 32 + 7], 0x1234);       // row 0 of block 2 replaced
  EXPECT_EQ(art.tiles[1 * 32 + 7], unique_word(0, 39));
  EXPECT_EQ(art.tiles[256 + 2 * 32 + 7], unique_word(1, 71));
}

// A huge row stride reads past the image (0), never wrapping back into it.
TEST(sky_list, huge_stride_reads_zero) {
  sky_fixture f;
  const panorama p{.table = 0x1000, .rows = 3, .stride = 32, .word = unique_word};
  f.write_panorama(p);
  for (int b = 0; b < 8; ++b) f.put32(sky_test::block_header(p.table, b) + 8, 0x80000000u);
  f.add_entry("far", p.table);
  f.sky.build_sky_list();
  ASSERT_EQ(f.sky.sky_arts.size(), 1u);
  const sky::sky_art& art = f.sky.sky_arts[0];
  EXPECT_EQ(art.tiles[17], unique_word(0, 17));
  for (int32_t r = 1; r < 3; ++r)
    for (int32_t c = 0; c < 256; ++c) ASSERT_EQ(art.tiles[r * 256 + c], 0) << r << " " << c;
}

// Two arts; the tilemap shows n columns of the second one.
TEST(sky_list, choose_sky_needs_four_columns) {
  for (int shown : {3, 4, 64}) {
    sky_fixture f;
    const panorama first{.table = 0x1000, .rows = 4, .word = unique_word};
    const panorama second{.table = 0x40000, .rows = 4, .word = [](int32_t r, int32_t c) {
                            return static_cast<uint16_t>(unique_word(r, c) ^ 0x2000);
                          }};
    f.write_panorama(first);
    f.write_panorama(second);
    f.add_entry("first", first.table);
    f.add_entry("second", second.table);
    for (int32_t j = 0; j < shown; ++j)
      f.put_tilemap_column(j, 4, [&](int32_t r) { return second.word(r, 100 + j); });
    EXPECT_EQ(f.sky.choose_sky(), shown >= 4 ? 1 : -1) << shown << " columns";
  }
  sky_fixture empty;
  EXPECT_EQ(empty.sky.choose_sky(), -1);
}

struct match_case {
  const char* what;
  int32_t columns_shown;  // tilemap columns (from x = 0) showing the art, the rest blank
  bool matched;
};

// The tilemap scrolled by sx = 3 * 8; the art's column 40 at the game area's left edge.
TEST(sky_list, match_sky_takes_two_votes) {
  for (const match_case& c :
       {match_case{"two columns", 2, true}, {"one column", 1, false}, {"everything", 64, true}}) {
    sky_fixture f;
    const panorama p{.rows = 4, .word = unique_word};
    f.write_panorama(p);
    f.add_entry("sky", p.table);
    f.sky.build_sky_list();
    const int32_t sx = 24;
    for (int32_t k = 0; k < c.columns_shown; ++k) {
      const int32_t j = (sx / 8 + k) % 64;
      f.put_tilemap_column(j, 4, [&](int32_t r) { return p.word(r, 40 + k); });
    }
    f.record_sources(sx, 0, 384, 48);
    f.sky.match_sky();
    EXPECT_EQ(f.sky.kept_sky, c.matched ? 0 : -1) << c.what;
    if (c.matched) {
      EXPECT_EQ(f.sky.sky_offset, 320) << c.what;
      EXPECT_EQ(f.sky.sky_scroll_x, sx) << c.what;
    }
  }
}

// A panorama whose columns come in equal pairs: no column can vote, so only
// the kept art checked at its moved offset can hold the sky.
uint16_t paired_word(int32_t r, int32_t c) {
  return unique_word(r, c / 2);
}

TEST(sky_list, kept_art_moves_with_the_scroll_across_the_wrap) {
  sky_fixture f;
  const panorama p{.rows = 4, .word = paired_word};
  f.write_panorama(p);
  f.add_entry("pairs", p.table);
  f.sky.build_sky_list();
  ASSERT_TRUE(f.sky.sky_arts[0].columns.empty());
  f.sky.kept_sky = 0;
  f.sky.sky_offset = 804;
  f.sky.sky_scroll_x = 500;
  // Scroll 500 -> 4 is a step of +16: the game area's left edge now shows
  // panorama x 820, tilemap x 4, so tilemap column j shows x 8j - 4 + 820.
  for (int32_t j = 0; j < 64; ++j) {
    const int32_t x = ((8 * j - 4) % 512 + 512) % 512;
    f.put_tilemap_column(j, 4, [&](int32_t r) { return p.word(r, ((x + 820) / 8) % 256); });
  }
  f.record_sources(4, 0, 384, 48);
  f.sky.match_sky();
  EXPECT_EQ(f.sky.kept_sky, 0);
  EXPECT_EQ(f.sky.sky_offset, 820);
  EXPECT_EQ(f.sky.sky_scroll_x, 4);
}

// The check at a moved offset: 62 testable columns need 47 equal ones
// (4m >= 3n); an offset off the columns' grid leaves none to test.
TEST(sky_list, kept_art_check_counts) {
  struct check_case {
    int32_t spoiled;
    int32_t offset;
    bool accepted;
  };
  for (const check_case& c :
       {check_case{0, 160, true}, {15, 160, true}, {16, 160, false}, {0, 164, false}}) {
    sky_fixture f;
    const panorama p{.rows = 4, .word = unique_word};
    f.write_panorama(p);
    f.add_entry("sky", p.table);
    f.sky.build_sky_list();
    int32_t spoiled = 0;
    for (int32_t j = 0; j < 64; ++j) {
      const int32_t x = 8 * j;
      const bool testable = x <= 488;
      const bool spoil = testable && spoiled < c.spoiled;
      spoiled += spoil;
      f.put_tilemap_column(j, 4, [&](int32_t r) {
        return spoil && r == 2 ? uint16_t{0x3fff} : p.word(r, ((x + 160) / 8) % 256);
      });
    }
    EXPECT_EQ(f.sky.sky_columns_match(f.sky.sky_arts[0], 0, c.offset), c.accepted)
        << c.spoiled << " spoiled, offset " << c.offset;
  }
}

TEST(sky_list, backdrop_hash_takes_the_override) {
  sky_fixture f;
  for (uint32_t i = 0x2000; i < 0x3000; ++i) f.tiles->tile_ram[i] = static_cast<uint16_t>(i * 3);
  uint32_t expected = util::fnv1a32_start;
  for (uint32_t i = 0x2000; i < 0x3000; ++i)
    expected =
        util::fnv1a32_step(expected, i == 0x2010 ? 0 : (i == 0x2011 ? 0x55 : i * 3 & 0xffff));
  f.hooks.backdrop_tile_override = [](uint32_t i) -> uint32_t {
    if (i == 0x2010) return 0x10000;    // bit 16: the word becomes 0
    if (i == 0x2011) return 0x800055;   // bit 23: the word becomes 0x55
    if (i == 0x2012) return 0x1000000;  // no bit of 16-23: tile RAM stays
    return 0;
  };
  EXPECT_EQ(f.sky.backdrop_hash(), expected);
}

// The wide decision over the backdrop word, a named backdrop the game
// recognises and the game's backdrop_is_sky answer.
TEST(sky_list, wide_decision) {
  struct wide_case {
    const char* what;
    uint32_t word;
    bool named;                  // a named backdrop that the game recognises
    std::optional<bool> is_sky;  // the hook's answer; none: unset
    bool previous;               // sky_backdrop_on before
    bool tilemap_sky;            // the tilemap shows a sky art
    bool wide;
    bool sky_on;
    bool side_backdrop;
  };
  const wide_case cases[] = {
      {"no word, fixed backdrop", 0, true, std::nullopt, true, true, false, false, true},
      {"no word, sky kept on", 0, false, std::nullopt, true, false, true, true, false},
      {"no word, sky found", 0, false, std::nullopt, false, true, true, true, false},
      {"no word, nothing", 0, false, std::nullopt, false, false, false, false, false},
      {"word, sky on", 7, false, std::nullopt, true, false, true, true, false},
      {"word, sky off", 7, true, std::nullopt, false, true, false, false, true},
      {"word, hook says sky", 7, true, true, false, false, true, true, false},
      {"word, hook says no sky", 7, false, false, true, true, false, false, false},
      {"no word, hook says no sky, art found", 0, false, false, true, true, true, true, false},
  };
  for (const wide_case& c : cases) {
    sky_fixture f;
    const panorama p{.rows = 4, .word = unique_word};
    f.write_panorama(p);
    f.add_entry("sky", p.table);
    if (c.tilemap_sky) f.show_panorama(p, 30);
    f.sky.inputs.side_width = 64;
    f.sky.inputs.backdrop_word = c.word;
    f.sky.sky_backdrop_on = c.previous;
    f.hooks.find_sky_art = [](std::string_view) { return std::vector<uint32_t>{1}; };
    ASSERT_TRUE(f.sky.load_backdrop_art("stage", std::vector<uint32_t>(4, 0), 2, 2));
    if (c.named)
      f.hooks.sky_art_for_backdrop = [](uint32_t) {
        return std::optional<std::string_view>("stage");
      };
    if (c.is_sky) {
      const bool answer = *c.is_sky;
      f.hooks.backdrop_is_sky = [answer](uint32_t, bool) { return answer; };
    }
    bool wide = !c.wide;
    f.sky.decide_wide(wide);
    EXPECT_EQ(wide, c.wide) << c.what;
    EXPECT_EQ(f.sky.sky_backdrop_on, c.sky_on) << c.what;
    EXPECT_EQ(f.sky.side_backdrop >= 0, c.side_backdrop) << c.what;
  }
}

// Without side areas the flag keeps its value and there is no side backdrop.
TEST(sky_list, no_side_areas_keep_the_wide_flag) {
  sky_fixture f;
  f.sky.side_backdrop = 0;
  bool wide = true;
  f.sky.decide_wide(wide);
  EXPECT_TRUE(wide);
  EXPECT_EQ(f.sky.side_backdrop, -1);
}

TEST(sky_list, host_pictures_and_named_backdrops_refused) {
  sky_fixture f;
  const panorama p{.rows = 4, .word = unique_word};
  f.write_panorama(p);
  f.add_entry("sky", p.table);
  EXPECT_FALSE(f.sky.set_sky_picture("other", std::vector<uint32_t>(100 * 100), 100, 100));
  EXPECT_FALSE(f.sky.set_sky_picture("sky", std::vector<uint32_t>(9999), 100, 100));
  EXPECT_FALSE(f.sky.set_sky_picture("sky", std::vector<uint32_t>(16385), 16385, 1));
  EXPECT_FALSE(f.sky.set_sky_picture("sky", {}, 0, 5));
  // Width x height in 64 bits: 65536 x 65536 would be 0 in 32.
  EXPECT_FALSE(f.sky.set_sky_picture("sky", {}, 65536, 65536));
  EXPECT_TRUE(f.sky.sky_arts[0].from_tiles);
  EXPECT_TRUE(f.sky.set_sky_picture("sky", std::vector<uint32_t>(100 * 100, 7), 100, 100));
  EXPECT_FALSE(f.sky.sky_arts[0].from_tiles);
  EXPECT_EQ(f.sky.sky_arts[0].width, 100);

  EXPECT_FALSE(f.sky.load_backdrop_art("stage", std::vector<uint32_t>(4), 2, 2));  // no hook
  f.hooks.find_sky_art = [](std::string_view name) {
    return name == "stage" ? std::vector<uint32_t>{1} : std::vector<uint32_t>{};
  };
  EXPECT_FALSE(f.sky.load_backdrop_art("unknown", std::vector<uint32_t>(4), 2, 2));
  EXPECT_FALSE(f.sky.load_backdrop_art("stage", std::vector<uint32_t>(3), 2, 2));  // short
  EXPECT_FALSE(f.sky.load_backdrop_art("stage", std::vector<uint32_t>(4), 0, 2));
  EXPECT_TRUE(f.sky.load_backdrop_art("stage", std::vector<uint32_t>(4, 1), 2, 2));
  f.sky.side_backdrop = 0;
  EXPECT_TRUE(f.sky.load_backdrop_art("stage", std::vector<uint32_t>(6, 2), 3, 2));
  ASSERT_EQ(f.sky.named_backdrops.size(), 1u);
  EXPECT_EQ(f.sky.named_backdrops[0].width, 3);
  EXPECT_EQ(f.sky.side_backdrop, -1);
}

}  // namespace
