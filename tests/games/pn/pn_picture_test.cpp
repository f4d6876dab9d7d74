// The fighting game's backdrop hooks and its name picture in the game's name
// box: found, written, moved and withdrawn by the frame end, invisible to the
// backdrop hash, and drawn by the board's tile layers as a player sees it.
#include <gtest/gtest.h>

#include "base/util/fnv1a.h"
#include "host/pictures/png_writer.h"
#include "support/golden_picture.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

using pn_test::draw_name_box;

TEST(pn_backdrops, the_eight_hashes_their_names_and_the_sky_rule) {
  auto board = pn_test::pn_board(0x100000);
  const game::gameplay_callbacks& hooks = board->gameplay();
  EXPECT_EQ(hooks.find_sky_art("title"), (std::vector<uint32_t>{0x6e31a62b, 0x5511db88}));
  EXPECT_EQ(hooks.find_sky_art("select"),
            (std::vector<uint32_t>{0xfa5cc994, 0x282467f8, 0xa7c660d4, 0x46ffddc5, 0x14d0cd96,
                                   0xbc13456}));
  EXPECT_TRUE(hooks.find_sky_art("beach_clouds").empty());
  EXPECT_TRUE(hooks.find_sky_art("").empty());
  for (uint32_t hash : {0x6e31a62bu, 0x5511db88u})
    EXPECT_EQ(hooks.sky_art_for_backdrop(hash), "title");
  for (uint32_t hash :
       {0xfa5cc994u, 0x282467f8u, 0xa7c660d4u, 0x46ffddc5u, 0x14d0cd96u, 0xbc13456u})
    EXPECT_EQ(hooks.sky_art_for_backdrop(hash), "select");
  EXPECT_EQ(hooks.sky_art_for_backdrop(0x12345678), std::nullopt);

  // Screen word 0 keeps the previous decision; any other word is sky exactly at 0x5020f0.
  EXPECT_TRUE(hooks.backdrop_is_sky(0, true));
  EXPECT_FALSE(hooks.backdrop_is_sky(0, false));
  EXPECT_TRUE(hooks.backdrop_is_sky(0x5020f0, false));
  EXPECT_FALSE(hooks.backdrop_is_sky(0x5020f1, true));
  EXPECT_FALSE(hooks.backdrop_is_sky(0x1234, true));

  EXPECT_EQ(game::pn::backdrop_art_names(*board), (std::vector<std::string>{"title", "select"}));
  EXPECT_TRUE(game::pn::load_backdrop_art(*board, "select", std::vector<uint32_t>(6, 1), 3, 2));
  EXPECT_FALSE(game::pn::load_backdrop_art(*board, "sky", std::vector<uint32_t>(6, 1), 3, 2));
  EXPECT_FALSE(game::pn::load_backdrop_art(*board, "title", std::vector<uint32_t>(6, 1), 0, 2));
  EXPECT_FALSE(game::pn::load_backdrop_art(*board, "title", std::vector<uint32_t>(6, 1), 3, -1));
}

// A picture of `colours` colours, in bands of eight columns.
std::vector<uint32_t> banded_picture(int colours) {
  std::vector<uint32_t> pixels(56 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 56; ++x)
      pixels[static_cast<size_t>(y * 56 + x)] =
          0x010101u * static_cast<uint32_t>((x + 56 * y) % colours) * 8;
  return pixels;
}

TEST(pn_name_picture, one_colour_gives_palette_entry_1_and_every_pixel_index_1) {
  auto board = pn_test::pn_board(0x100000);
  const std::vector<uint32_t> pixels(56 * 64, 0xff8040);
  ASSERT_TRUE(game::pn::set_name_picture(*board, pixels.data()));
  const game::pn::gameplay_state& s = pn_test::state(*board);
  EXPECT_TRUE(s.picture_armed);
  ASSERT_EQ(s.picture_palette.size(), 16u);
  EXPECT_EQ(s.picture_palette[1], 0x8000 | 31 | 16 << 5 | 8 << 10);
  for (size_t i = 2; i < 16; ++i) EXPECT_EQ(s.picture_palette[i], 0x8000) << i;
  ASSERT_EQ(s.picture_chars.size(), 896u);
  for (uint16_t word : s.picture_chars) EXPECT_EQ(word, 0x1111);
  // Every tile has a character of its own; the box's first row is its own.
  ASSERT_EQ(s.picture_tiles.size(), 56u);
  std::vector<uint16_t> sorted = s.picture_tiles;
  std::sort(sorted.begin(), sorted.end());
  for (size_t n = 0; n < 56; ++n) EXPECT_EQ(sorted[n], 0xb080 + n);
  EXPECT_EQ(s.picture_tiles[2 * 7], 0xb0b2);
  EXPECT_EQ(s.picture_tiles[6 * 7 + 6], 0xb0b7);
}

TEST(pn_name_picture, fifteen_colours_build_and_sixteen_are_refused) {
  auto board = pn_test::pn_board(0x100000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  ASSERT_TRUE(game::pn::set_name_picture(*board, banded_picture(15).data()));
  EXPECT_TRUE(s.picture_armed);
  EXPECT_NE(s.picture_palette[15], 0x8000);
  EXPECT_FALSE(game::pn::set_name_picture(*board, banded_picture(16).data()));
  EXPECT_FALSE(s.picture_armed);
  // Colours differing only in the low bits the palette drops are still distinct.
  std::vector<uint32_t> close(56 * 64, 0x000000);
  for (size_t n = 0; n < 16; ++n) close[n] = static_cast<uint32_t>(n);
  EXPECT_FALSE(game::pn::set_name_picture(*board, close.data()));
  // The top byte is not part of the colour.
  std::vector<uint32_t> alpha(56 * 64, 0x00123456);
  alpha[5] = 0xff123456;
  ASSERT_TRUE(game::pn::set_name_picture(*board, alpha.data()));
  EXPECT_EQ(s.picture_palette[2], 0x8000);
}

// The picture's words in the board: its tiles in the box, its characters and palette.
bool picture_shown_at(karvex& board, uint32_t box) {
  const game::pn::gameplay_state& s = pn_test::state(board);
  for (uint32_t t = 0; t < 56; ++t)
    if (board.tiles().tile_ram[box + 64 * (t / 7) + t % 7] != s.picture_tiles[t]) return false;
  for (uint32_t n = 0; n < 896; ++n)
    if (board.tiles().char_ram[0x30800 + n] != s.picture_chars[n]) return false;
  for (uint32_t i = 1; i < 16; ++i)
    if (board.palette_ram()[0x610 + i] != s.picture_palette[i]) return false;
  return true;
}

TEST(pn_name_picture, found_moved_in_one_frame_and_withdrawn) {
  auto board = pn_test::pn_board(0x100000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  // The game's own characters and palette line, to be kept and put back.
  for (uint32_t n = 0; n < 896; ++n) board->tiles().write_char_ram(0x30800 + n, 0x2222, 0xffff);
  for (uint32_t i = 0; i < 16; ++i)
    board->write_palette(0x610 + i, static_cast<uint16_t>(0x100 + i), 0xffff);
  const uint32_t first = 64 * 20 + 30;
  draw_name_box(*board, first);
  const std::vector<uint16_t> game_tiles = board->tiles().tile_ram;
  ASSERT_TRUE(game::pn::set_name_picture(*board, banded_picture(5).data()));

  // Nothing is written until a frame ends.
  EXPECT_FALSE(s.picture_active);
  EXPECT_TRUE(s.name_box_visible());
  board->gameplay().on_frame_end();
  EXPECT_TRUE(s.picture_active);
  EXPECT_EQ(s.picture_box, static_cast<int32_t>(first));
  EXPECT_TRUE(picture_shown_at(*board, first));
  EXPECT_EQ(board->palette_ram()[0x610], 0x100);              // entry 0 is never written
  EXPECT_EQ(board->palette_colours()[0x611] & 0xffffff, 0u);  // colour 1 is black
  EXPECT_TRUE(board->tiles().entries_dirty);

  // The game draws the box again further up: the old place gets the game's
  // tiles back and the new one shows the picture, in the same frame.
  const uint32_t second = 64 * 3 + 5;
  draw_name_box(*board, second);
  board->gameplay().on_frame_end();
  EXPECT_EQ(s.picture_box, static_cast<int32_t>(second));
  EXPECT_TRUE(picture_shown_at(*board, second));
  for (uint32_t t = 0; t < 56; ++t) {
    const uint32_t word = first + 64 * (t / 7) + t % 7;
    EXPECT_EQ(board->tiles().tile_ram[word], game_tiles[word]) << t;
  }

  // The game wipes the old box. A word it writes while the picture is shown
  // is kept when the box goes away; the others get the game's words back.
  for (uint32_t c = 0; c < 7; ++c) board->tiles().write_tile_ram(first + c, 0, 0xffff);
  board->tiles().write_char_ram(0x30800 + 3, 0x7777, 0xffff);
  board->gameplay().on_frame_end();  // the picture asserted again, 0x7777 kept
  EXPECT_TRUE(picture_shown_at(*board, second));
  board->tiles().write_tile_ram(second, 0x0001, 0xffff);  // the box's first tile goes
  board->tiles().write_tile_ram(second + 64 * 7 + 3, 0x0042, 0xffff);
  board->gameplay().on_frame_end();
  EXPECT_FALSE(s.picture_active);
  EXPECT_TRUE(s.picture_armed);
  EXPECT_EQ(board->tiles().char_ram[0x30800 + 3], 0x7777);
  EXPECT_EQ(board->tiles().char_ram[0x30800 + 4], 0x2222);
  for (uint32_t i = 1; i < 16; ++i) EXPECT_EQ(board->palette_ram()[0x610 + i], 0x100 + i);
  EXPECT_EQ(board->tiles().tile_ram[second], 0x0001);
  EXPECT_EQ(board->tiles().tile_ram[second + 64 * 7 + 3], 0x0042);
  EXPECT_EQ(board->tiles().tile_ram[second + 1], 0xb081);

  // Shown again, then cleared: the clear withdraws it at once.
  draw_name_box(*board, second);
  board->gameplay().on_frame_end();
  ASSERT_TRUE(s.picture_active);
  EXPECT_TRUE(game::pn::set_name_picture(*board, nullptr));
  EXPECT_FALSE(s.picture_armed || s.picture_active);
  EXPECT_EQ(board->tiles().char_ram[0x30800 + 4], 0x2222);
  EXPECT_EQ(board->tiles().tile_ram[second + 64 + 1], 0xb088);
  board->gameplay().on_frame_end();
  EXPECT_EQ(board->tiles().tile_ram[second + 64 + 1], 0xb088);
}

TEST(pn_name_picture, the_backdrop_hash_sees_the_games_tiles) {
  auto board = pn_test::pn_board(0x100000);
  board->reset();
  const uint32_t box = 0x2000 + 64 * 12 + 40;
  draw_name_box(*board, box);
  board->prepare_sky();
  const uint32_t without = board->sky().backdrop_hash();
  ASSERT_TRUE(game::pn::set_name_picture(*board, banded_picture(3).data()));
  board->gameplay().on_frame_end();
  ASSERT_TRUE(pn_test::state(*board).picture_active);
  board->prepare_sky();
  EXPECT_EQ(board->sky().backdrop_hash(), without);
  // The tile words themselves did change.
  uint32_t raw = util::fnv1a32_start;
  for (uint32_t i = 0x2000; i < 0x3000; ++i)
    raw = util::fnv1a32_step(raw, board->tiles().tile_ram[i]);
  EXPECT_NE(raw, without);
  // Outside the box the hook keeps every word.
  EXPECT_EQ(board->gameplay().backdrop_tile_override(box + 7), 0u);
  EXPECT_EQ(board->gameplay().backdrop_tile_override(box - 1), 0u);
  EXPECT_EQ(board->gameplay().backdrop_tile_override(box + 64 * 8), 0u);
  EXPECT_EQ(board->gameplay().backdrop_tile_override(box + 64 * 7 + 6), 0x10000u | (0xb080u + 49));
}

// The name box drawn by the board's tile layer, with the picture in it: a
// black box with a white frame and a red diagonal, on the game's blue
// characters around it.
TEST(pn_name_picture, drawn_by_the_tile_layer) {
  auto board = pn_test::pn_board(0x100000);
  board->reset();
  // Around the box, tiles of a blue character on palette line 2 (a tile
  // word's bits 7-14 pick the palette line, bits 0-13 the character).
  for (uint32_t w = 0; w < 16; ++w) board->tiles().write_char_ram(16 * 0x105 + w, 0x1111, 0xffff);
  board->write_palette(0x21, 0xfc00, 0xffff);
  for (uint32_t r = 0; r < 14; ++r)
    for (uint32_t c = 0; c < 14; ++c) board->tiles().write_tile_ram(64 * r + c, 0x8105, 0xffff);
  const uint32_t box = 64 * 4 + 6;
  draw_name_box(*board, box);

  std::vector<uint32_t> pixels(56 * 64, 0x000000);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 56; ++x) {
      if (x == 0 || y == 0 || x == 55 || y == 63)
        pixels[static_cast<size_t>(y * 56 + x)] = 0xffffff;
      if (x == y - 4) pixels[static_cast<size_t>(y * 56 + x)] = 0xff0000;
    }
  ASSERT_TRUE(game::pn::set_name_picture(*board, pixels.data()));
  board->gameplay().on_frame_end();

  tile_generator& tiles = board->tiles();
  tiles.update(board->palette_colours().data());
  bitmap_rgb32 layer;
  layer.resize(tile_generator::screen_width, tile_generator::screen_height);
  tiles.draw_block(layer, {0, 111, 0, 111}, 0, 0, 0, 1, tile_generator::opaque_flag);
  bitmap_rgb32 crop;
  crop.resize(112, 112);
  for (int y = 0; y < 112; ++y) std::copy_n(layer.row(y), 112, crop.row(y));
  write_png(KX_TEST_OUTPUT_DIR "/pn_name_picture_layer.png", crop.pixels.data(), crop.width,
            crop.height);

  // Measured as a player sees it: the box's corners white, its inside black,
  // the diagonal red, the game's tiles blue around it.
  const auto at = [&](int x, int y) { return crop.row(y)[x] & 0xffffff; };
  const int left = 6 * 8, top = 4 * 8;
  EXPECT_EQ(at(left, top), 0xffffffu);
  EXPECT_EQ(at(left + 55, top + 63), 0xffffffu);
  EXPECT_EQ(at(left + 20, top + 10), 0u);
  EXPECT_EQ(at(left + 10, top + 14), 0xff0000u);
  EXPECT_EQ(at(left - 1, top + 20), 0x0000ffu);
  EXPECT_EQ(at(left + 56, top + 20), 0x0000ffu);
  EXPECT_TRUE(kx_test::matches_golden(
      crop, "5429cb03e02c5234e185fe765d12ada3e80db4aabd0df3a8c5edee43c4088e93",
      "pn_name_picture_layer"));
}

}  // namespace
