// The remix's tile work as a player sees it, drawn by the board's tile
// layer: the ranking screen with made names, the fight screen's name plates,
// and the player marks with the blank areas. The characters are a small
// font of this test's own; each picture is written as a PNG and checked by
// measured pixels and its golden hash.

#include <gtest/gtest.h>

#include <string>

#include "games/pn/pn.h"
#include "host/pictures/png_writer.h"
#include "support/golden_picture.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;

namespace tile_pictures {

// A 3 x 5 font, rows from the top, the high bit of three on the left.
constexpr std::array<std::array<uint8_t, 5>, 26> letters{{
    {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7},
    {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2},
    {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2},
    {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2},
    {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2},
    {7, 1, 2, 4, 7},
}};
constexpr std::array<std::array<uint8_t, 5>, 10> digits{{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {6, 1, 2, 4, 7},
    {6, 1, 2, 1, 6},
    {5, 5, 7, 1, 1},
    {7, 4, 6, 1, 6},
    {3, 4, 7, 5, 7},
    {7, 1, 2, 2, 2},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 6},
}};

constexpr uint32_t white = 1, yellow = 2, blue = 3, red = 4;

struct screen {
  std::unique_ptr<karvex> board = pn_test::remix_board(pn_test::remix_fixture());
  gameplay_state* s = &pn_test::state(*board);

  screen() {
    // Every palette line the pictures use: black, white, yellow, blue, red.
    const std::array<uint16_t, 5> colours{0x8000, 0xffff, 0x83ff, 0xd800, 0x801f};
    for (uint32_t line :
         {0x00u, 0x09u, 0x0au, 0x0bu, 0x12u, 0x30u, 0x35u, 0x36u, 0x3cu, 0x3fu, 0x40u})
      for (uint32_t e = 0; e < colours.size(); ++e)
        board->write_palette(16 * line + e, colours[e], 0xffff);
    // Letters: 2 x 3 tiles each, the glyph four times its size.
    for (uint32_t l = 0; l < 26; ++l) glyph_cell(0x0546 + 6 * l, letters[l], 4, 2, 2, 2, 3, white);
    for (uint32_t d = 0; d < 10; ++d) glyph_cell(0x04e0 + 6 * d, digits[d], 1, 2, 1, 1, 1, white);
    // The name plates' letters, 1 x 2 tiles, and the plate.
    for (uint32_t ch = 0x41; ch <= 0x5a; ++ch) {
      const uint32_t k = 0x1ac0 + (ch >> 4) * 32 + (ch & 15);
      glyph_tiles(k, k + 16, letters[ch - 0x41], white);
    }
    for (uint32_t k : {0x1a80u, 0x1b03u, 0x1b04u, 0x1b13u, 0x1b14u, 0x0900u, 0x0901u, 0x0902u})
      solid(k, red);
    // Marks and blanks.
    for (uint32_t k = 0x1e00; k <= 0x1e2a; ++k) checker(k, yellow);
    for (uint32_t k = 0x1fd6; k <= 0x2017; ++k) checker(k, yellow);
    solid(0x1800, blue);
  }
  void pixel(uint32_t k, uint32_t x, uint32_t y, uint32_t colour) {
    const uint32_t word = 16 * k + 2 * y + x / 4;
    const uint32_t shift = 12 - 4 * (x % 4);
    board->tiles().write_char_ram(word, colour << shift, 0xfu << shift);
  }
  void solid(uint32_t k, uint32_t colour) {
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) pixel(k, x, y, colour);
  }
  void checker(uint32_t k, uint32_t colour) {
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) pixel(k, x, y, (x / 2 + y / 2) % 2 ? colour : 0);
  }
  // A glyph over a cell of `wide` x `tall` characters numbered first + 2 row + column.
  void glyph_cell(uint32_t first, const std::array<uint8_t, 5>& glyph, uint32_t scale,
                  uint32_t left, uint32_t top, uint32_t wide, uint32_t tall, uint32_t colour) {
    for (uint32_t y = 0; y < 8 * tall; ++y)
      for (uint32_t x = 0; x < 8 * wide; ++x) {
        const bool on = x >= left && y >= top && (x - left) / scale < 3 && (y - top) / scale < 5 &&
                        ((glyph[(y - top) / scale] >> (2 - (x - left) / scale)) & 1) != 0;
        pixel(first + 2 * (y / 8) + x / 8, x % 8, y % 8, on ? colour : 0);
      }
  }
  // A glyph twice its size over an upper and a lower character.
  void glyph_tiles(uint32_t upper, uint32_t lower, const std::array<uint8_t, 5>& glyph,
                   uint32_t colour) {
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        const bool on = x >= 1 && y >= 3 && (x - 1) / 2 < 3 && (y - 3) / 2 < 5 &&
                        ((glyph[(y - 3) / 2] >> (2 - (x - 1) / 2)) & 1) != 0;
        pixel(y < 8 ? upper : lower, x, y % 8, on ? colour : 0);
      }
  }
  void put_tile(uint32_t row, uint32_t column, uint16_t word) {
    board->tiles().write_tile_ram(64 * row + column, word, 0xffff);
  }
  bitmap_rgb32 draw(const char* png) {
    tile_generator& tiles = board->tiles();
    tiles.update(board->palette_colours().data());
    bitmap_rgb32 layer;
    layer.resize(tile_generator::screen_width, tile_generator::screen_height);
    tiles.draw_block(layer,
                     {0, tile_generator::screen_width - 1, 0, tile_generator::screen_height - 1}, 0,
                     0, 0, 1, tile_generator::opaque_flag);
    write_png(std::string(KX_TEST_OUTPUT_DIR "/") + png, layer.pixels.data(), layer.width,
              layer.height);
    return layer;
  }
};

uint32_t at(const bitmap_rgb32& picture, int x, int y) {
  return picture.row(y)[x] & 0xffffff;
}
constexpr uint32_t white_rgb = 0xffffff;

// Whether a letter cell at tile (row, column) shows the glyph's top row.
bool shows(const bitmap_rgb32& picture, uint32_t row, uint32_t column, char letter) {
  const auto& glyph = letters[static_cast<size_t>(letter - 'A')];
  for (int x = 0; x < 3; ++x) {
    const bool on = (glyph[0] >> (2 - x)) & 1;
    const int px = static_cast<int>(8 * column) + 2 + 4 * x + 1;
    const int py = static_cast<int>(8 * row) + 2 + 1;
    if ((at(picture, px, py) == white_rgb) != on) return false;
  }
  return true;
}

TEST(pn_remix_pictures, the_ranking_screen_with_made_names) {
  screen sc;
  sc.s->remix_on = true;
  pn_test::put_ram(*sc.board, 0x4006b0, first_host, 4);
  pn_test::put_ram(*sc.board, 0x4006b0 + 0x1800, cast_table[4].address, 4);
  for (uint32_t i = 0; i < 18; ++i)
    for (uint32_t b = 0; b < 10; ++b) pn_test::put_ram_byte(*sc.board, 0x40f800 + 10 * i + b, 0);
  sc.s->update_ranking_names();
  // Two made fighters enter the ranking: ranks 1 and 2.
  auto enter = [&](uint32_t i, uint8_t n, const char* name) {
    sc.s->fighter_names[first_host] = name;
    pn_test::put_ram_byte(*sc.board, 0x40f800 + 10 * i, n);
    pn_test::put_ram_byte(*sc.board, 0x40f800 + 10 * i + 5, 11);
    sc.s->update_ranking_names();
  };
  enter(0, 1, "ZORAN");
  enter(1, 2, "ABCDEFGHI");
  // The game's ranking rows 4 rows apart: rank digits, a score and a space.
  for (uint32_t rank = 1; rank <= 3; ++rank) {
    const uint32_t row = 6 + 5 * rank;
    sc.put_tile(row, 5, static_cast<uint16_t>(0x84e0 + 6 * rank));
    for (uint32_t c = 21; c <= 25; ++c)
      sc.put_tile(row, c, static_cast<uint16_t>(0x84e0 + 6 * (c % 10)));
    sc.put_tile(row, 45, 0x0020);
  }
  sc.s->update_ranking_names();
  const bitmap_rgb32 picture = sc.draw("pn_ranking_screen.png");

  const std::string zoran = "ZORAN";
  for (size_t n = 0; n < zoran.size(); ++n)
    EXPECT_TRUE(shows(picture, 11, 45 + 2 * static_cast<uint32_t>(n), zoran[n])) << n;
  const std::string nine = "ABCDEFGHI";
  for (size_t n = 0; n < nine.size(); ++n)
    EXPECT_TRUE(shows(picture, 16, 43 + 2 * static_cast<uint32_t>(n), nine[n])) << n;
  // Rank 3 has no name: its cell area stays black.
  EXPECT_EQ(at(picture, 8 * 45 + 5, 8 * 21 + 5), 0u);
  EXPECT_TRUE(kx_test::matches_golden(
      picture, "cfbd9b109899a6d4e460776c8d74f2ba2180c2813a2b8599848f76d08836e790",
      "pn_ranking_screen"));
}

TEST(pn_remix_pictures, the_fight_screen_name_plates) {
  screen sc;
  sc.s->remix_on = true;
  sc.s->fighter_names[first_host] = "ZORAN";
  sc.s->fighter_names[second_host] = "MIKA";
  pn_test::put_ram(*sc.board, 0x4006b0, first_host, 4);
  pn_test::put_ram(*sc.board, 0x4006b0 + 0x1800, second_host, 4);
  // Each player's plate: the game's name tiles on row 6, the plate's foot on row 7.
  for (uint32_t c = 4; c <= 12; ++c) {
    sc.put_tile(6, c, 0x9a80);
    sc.put_tile(6, c + 36, 0x9a80);
  }
  for (uint32_t c : {4u, 40u}) {
    sc.put_tile(7, c, 0x0900);
    sc.put_tile(7, c + 1, 0x0901);
    sc.put_tile(7, c + 2, 0x0902);
  }
  sc.s->write_player_names();
  const bitmap_rgb32 picture = sc.draw("pn_name_plates.png");
  auto plate_letter = [&](uint32_t column, char letter) {
    // The glyph's middle row at twice its size, pixel rows 3 + 2 * 2 of the tile pair.
    const auto& glyph = letters[static_cast<size_t>(letter - 'A')];
    bool same = true;
    for (int x = 0; x < 3; ++x) {
      const bool on = (glyph[2] >> (2 - x)) & 1;
      same = same &&
             (at(picture, static_cast<int>(8 * column) + 1 + 2 * x, 8 * 6 + 7) == white_rgb) == on;
    }
    return same;
  };
  const std::string zoran = "ZORAN";
  for (size_t n = 0; n < zoran.size(); ++n)
    EXPECT_TRUE(plate_letter(5 + static_cast<uint32_t>(n), zoran[n])) << n;
  EXPECT_TRUE(kx_test::matches_golden(
      picture, "d8efebbe378f705e27dcf2b5b9ce2baffcef330230e6f17ce328bd50db75661b",
      "pn_name_plates"));
}

TEST(pn_remix_pictures, the_player_marks_and_blank_areas) {
  screen sc;
  sc.s->remix_on = true;
  sc.s->name_mode = {2, 0};
  sc.s->host_look = 4;
  for (uint32_t r = 0; r < 48; ++r)
    for (uint32_t c = 0; c < 62; ++c)
      sc.put_tile(r, c, static_cast<uint16_t>(0x8546 + 6 * ((r + c) % 26)));
  // Player 1's area has its three corners blank, player 2's not.
  for (auto [r, c] : {std::pair{7u, 27u}, {29u, 58u}, {7u, 58u}}) sc.put_tile(r, c, 0x9800);
  pn_test::put_ram_byte(*sc.board, 0x407483, 8);
  pn_test::put_ram_byte(*sc.board, 0x407503, 8);
  pn_test::put_ram_byte(*sc.board, 0x40749c, 0);
  pn_test::put_ram_byte(*sc.board, 0x40751c, 0);
  sc.s->write_player_marks();
  const bitmap_rgb32 picture = sc.draw("pn_player_marks.png");
  // Player 1's area blue, player 2's with the game's letters; both marks yellow.
  constexpr uint32_t blue_rgb = 0x0000b5;
  EXPECT_EQ(at(picture, 8 * 40 + 4, 8 * 15 + 4), blue_rgb);
  EXPECT_EQ(at(picture, 8 * 58 + 7, 8 * 29 + 7), blue_rgb);
  EXPECT_NE(at(picture, 8 * 26 + 4, 8 * 15 + 4), blue_rgb);
  EXPECT_NE(at(picture, 8 * 20 + 4, 8 * 20 + 4), blue_rgb);
  for (auto [c, r] : {std::pair{9, 31}, {19, 33}, {41, 31}, {52, 33}})
    EXPECT_EQ(at(picture, 8 * c + 2, 8 * r), 0xffff00u) << c << " " << r;
  EXPECT_NE(at(picture, 8 * 20 + 2, 8 * 31), 0xffff00u);
  EXPECT_TRUE(kx_test::matches_golden(
      picture, "5e1f12095e2d483b715a0178b3ba4cda39197f43ca2487a05730e9101bd1e733",
      "pn_player_marks"));
}

}  // namespace tile_pictures

}  // namespace
