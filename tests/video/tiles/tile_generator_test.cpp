#include "video/tiles/tile_generator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(tile_generator, starts_with_zero_rams_and_clear_marks) {
  tile_generator tiles;
  EXPECT_EQ(tiles.tile_ram.size(), 32768u);
  EXPECT_EQ(tiles.char_ram.size(), 262144u);
  EXPECT_EQ(tiles.tile_dirty.size(), 16384u);
  EXPECT_EQ(tiles.char_dirty.size(), 16384u);
  auto all_zero = [](const auto& v) {
    return std::all_of(v.begin(), v.end(), [](auto x) { return x == 0; });
  };
  EXPECT_TRUE(all_zero(tiles.tile_ram) && all_zero(tiles.char_ram));
  EXPECT_TRUE(all_zero(tiles.tile_dirty) && all_zero(tiles.char_dirty));
  EXPECT_FALSE(tiles.tile_dirty_any || tiles.char_dirty_any);
  EXPECT_EQ(tiles.char_changes, 0u);
  EXPECT_EQ(tiles.tile_changes, 0u);
  EXPECT_TRUE(all_zero(tiles.stamps));
}

TEST(tile_generator, restore_refuses_copies_of_another_size) {
  tile_generator tiles;
  tiles.tile_ram[5] = 0x1234;
  std::vector<uint16_t> chars(262144, 7), short_tiles(32767, 9), long_chars(262145, 7);
  EXPECT_FALSE(tiles.restore(chars, short_tiles));
  EXPECT_FALSE(tiles.restore(long_chars, std::vector<uint16_t>(32768, 9)));
  EXPECT_EQ(tiles.tile_ram[5], 0x1234);
  EXPECT_EQ(tiles.char_ram[0], 0);
  EXPECT_FALSE(tiles.tile_dirty_any || tiles.char_dirty_any);
  EXPECT_EQ(tiles.tile_changes, 0u);
}

TEST(tile_generator, restore_copies_and_marks_everything_changed) {
  tile_generator tiles;
  tiles.tile_changes = 41;
  tiles.char_changes = 6;
  std::vector<uint16_t> chars(262144), tile_words(32768);
  for (size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<uint16_t>(i * 3);
  for (size_t i = 0; i < tile_words.size(); ++i) tile_words[i] = static_cast<uint16_t>(i ^ 0x5555);
  ASSERT_TRUE(tiles.restore(chars, tile_words));
  EXPECT_EQ(tiles.char_ram, chars);
  EXPECT_EQ(tiles.tile_ram, tile_words);
  EXPECT_TRUE(std::all_of(tiles.tile_dirty.begin(), tiles.tile_dirty.end(),
                          [](uint8_t x) { return x != 0; }));
  EXPECT_TRUE(std::all_of(tiles.char_dirty.begin(), tiles.char_dirty.end(),
                          [](uint8_t x) { return x != 0; }));
  EXPECT_TRUE(tiles.tile_dirty_any && tiles.char_dirty_any);
  EXPECT_EQ(tiles.tile_changes, 42u);
  EXPECT_EQ(tiles.char_changes, 7u);
  for (uint64_t stamp : tiles.stamps) EXPECT_EQ(stamp, 42u);
}

}  // namespace
