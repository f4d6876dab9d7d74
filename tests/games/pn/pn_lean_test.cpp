// The fighters' per-frame looks on the remix fixture: the boss's skin colour.

#include <gtest/gtest.h>

#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;
using pn_test::remix_board;
using pn_test::remix_fixture;
using pn_test::remix_images;

constexpr size_t boss_entry = 10;
constexpr std::array<uint32_t, 14> boss_parts{0x0e, 0x12, 0x16, 0x1a, 0x1e, 0x26, 0x2a,
                                              0x32, 0x36, 0x3a, 0x3e, 0x42, 0x46, 0x4a};

// The first word of a polygon with a colour code: bits 17-20 the low four
// bits, bit 22 the code's bit 7.
uint32_t coloured(uint32_t code) {
  return 1 | (code & 0xf) << 17 | (code & 0x80) << 15;
}

// The boss's part models with one polygon each of the given codes, in part order.
remix_images boss_with(const std::array<uint32_t, 14>& codes) {
  remix_images images = remix_fixture();
  for (size_t n = 0; n < boss_parts.size(); ++n) {
    const uint32_t model = remix_images::model(boss_entry, boss_parts[n]);
    const uint32_t polygon = 1 + 48 * static_cast<uint32_t>(boss_entry * 64 + boss_parts[n] / 4);
    pn_test::put_model(images, model, polygon, 1);
    const uint32_t word = coloured(codes[n]);
    for (uint32_t b = 0; b < 4; ++b)
      images.polygons.at(4 * (polygon + 6) + b) = static_cast<uint8_t>(word >> (8 * b));
  }
  return images;
}

TEST(pn_dominant_colour, the_commonest_code_of_the_boss_smallest_on_a_tie) {
  struct row {
    const char* what;
    std::array<uint32_t, 14> codes;
    int32_t expected;
  };
  for (const row& c : {
           row{"most", {0x85, 2, 0x85, 2, 0x85, 2, 0x85, 2, 0x85, 2, 0x85, 2, 0x85, 0x85}, 0x85},
           row{"tie", {9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3}, 3},
           row{"one", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
       }) {
    auto board = remix_board(boss_with(c.codes));
    gameplay_state& s = pn_test::state(*board);
    EXPECT_EQ(s.dominant_colour(), c.expected) << c.what;
    // Worked out once: later changes of the polygons are not seen.
    std::fill(board->images().polygons.begin(), board->images().polygons.end(), 0);
    EXPECT_EQ(s.dominant_colour(), c.expected) << c.what;
  }
}

TEST(pn_dominant_colour, none_without_the_boss_record) {
  remix_images images = remix_fixture();
  images.put32(boss_record + 0x12, 0);  // no model pointer: not a cast record
  auto board = remix_board(images);
  EXPECT_EQ(pn_test::state(*board).dominant_colour(), -1);
  // A ROM too short for the cast.
  auto bare = pn_test::pn_board(0x100000);
  EXPECT_EQ(pn_test::state(*bare).dominant_colour(), -1);
}

}  // namespace
