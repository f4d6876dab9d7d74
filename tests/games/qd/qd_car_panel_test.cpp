// The replay car panel's blocks: the standings, the driver's name and the
// followed car's lap, speed, card and rank, for known RAM and ROM.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/log/log_capture.h"
#include "qd_paint_fixture.h"

namespace qd_panel_test {

using tiles = std::vector<uint16_t>;

constexpr uint32_t pictures = 0x2e4000;  // driver picture of colour c at + 0x40 c
constexpr uint32_t suffixes = 0x2e5000;  // rank suffix of position p at + 0x20 p
constexpr uint32_t names = 0x2f0000;
constexpr uint32_t reduced_body = 0x3280;

// Text two tiles high: the upper halves fill the first row and the lower halves, one code higher,
// the second. 'L' (76) gives 0x81d8 above 0x81d9.
tiles letters(std::string_view text) {
  tiles out(2 * text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    out[k] = static_cast<uint16_t>(0x8000 | (2 * text[k] + 0x140));
    out[text.size() + k] = static_cast<uint16_t>(out[k] + 1);
  }
  return out;
}
// Big digits in a row of `digits` places; -1 for a blank place.
tiles digits(std::vector<int> places) {
  const size_t width = 2 * places.size();
  tiles out(3 * width, 0x8400);
  for (size_t p = 0; p < places.size(); ++p) {
    if (places[p] < 0) continue;
    // A digit is 2 x 3 tiles with six codes in reading order. Digit 3 in the second of two places
    // starts at index 2 with 0x8472 and ends at index 11 with 0x8477.
    for (size_t k = 0; k < 6; ++k)
      out[(k / 2) * width + 2 * p + k % 2] = static_cast<uint16_t>(0x8460 + 6 * places[p] + k);
  }
  return out;
}
tiles run(uint16_t first, size_t count) {
  tiles out(count);
  for (size_t k = 0; k < count; ++k) out[k] = static_cast<uint16_t>(first + k);
  return out;
}
// The driver picture of colour c: 3 x 2 codes 0x9000 + 16 c + k.
tiles picture(uint32_t c) {
  // Colour 2 gives 0x9020-0x9025. Colours lie 16 codes apart and use six, so a picture of the
  // wrong colour can't match by chance.
  return run(static_cast<uint16_t>(0x9000 + 16 * c), 6);
}

struct expected_block {
  int32_t x, y, width, height;
  tiles codes;
};

void expect_blocks(const std::vector<game::side_panel_item>& got,
                   const std::vector<expected_block>& want, const std::string& what) {
  // The loop below indexes got by want's length, so a wrong count has to end the function here.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < want.size(); ++k) {
    const auto& g = got[k];
    const auto& w = want[k];
    EXPECT_EQ((std::array<int32_t, 4>{g.x, g.y, g.width, g.height}),
              (std::array<int32_t, 4>{w.x, w.y, w.width, w.height}))
        << what << " block " << k;
    EXPECT_EQ(g.tiles, w.codes) << what << " block " << k;
  }
}

struct panel_board : qd_test::replay_camera_board {
  panel_board() {
    // Race phase 20, five racers shown, a mask with bits 0-4 set for them, and car 0 as the
    // player's car. The standings test breaks these values one at a time.
    put8(0x501138, 20);
    put8(0x40d826, 5);
    put8(0x40d833, 0x1f);
    put32(0x501320, car(0));
    // Five racers: identity n, colour (n + 2) mod 8, positions 0-4 out of order.
    const std::array<uint8_t, 5> positions = {1, 3, 0, 4, 2};
    for (int n = 0; n < 5; ++n) {
      // Stored low byte first, so the top bit lands in the byte at + 3, which the standings test
      // clears to take a racer out of the race.
      put32(car(n), 0x80000000);
      put8(car(n) + 4, static_cast<uint8_t>(n));
      put8(car(n) + 0xb6, static_cast<uint8_t>((n + 2) % 8));
      // The upper five bits are set on purpose: position 1 is stored as 0xf9, so the panel must
      // look at the low three bits alone.
      put8(car(n) + 0x1b0, static_cast<uint8_t>(0xf8 | positions[static_cast<size_t>(n)]));
    }
    // A computer car, driving as entry 1 of course 0's table.
    put32(car(7), 0x80000000);
    put8(car(7) + 4, 12);
    put8(car(7) + 0xb6, 6);
    // Within the range 30-49 given to entry 1 below, which is how the car gets its driver.
    put16(car(7) + 0xa6, 40);
    put_descriptor(0x200030, reduced_body, 0x40040);
    put32(car(7) + 0xa8, 0x200030);
    put32(car(7) + 0x18, 0x200030);
    put32(0xfd59ad, 0x2e1000);
    put8(0x2e1000, 2);
    // Entry 1 starts 17 bytes in, after the count byte and the 16 bytes of entry 0. Its range is
    // the two words at + 12 and + 14.
    put16(0x2e1000 + 17 + 12, 30);
    put16(0x2e1000 + 17 + 14, 49);
    put32(0xfd5aec, names);
    put_name(names, "  PLAYER ONE  ");
    // The index comes to 1, the slot after the player's name.
    put32(0xfd5aec + 4 * (2 + 0 - 1), names + 0x10);
    put_name(names + 0x10, "A. DRIVER    ");
    for (uint32_t c = 0; c < 8; ++c) {
      // An image is a base code, an entry size flag (1 for 16-bit entries), the height at + 4, the
      // width at + 8 and the entries from + 12. A tile's code is the base plus its entry.
      const uint32_t at = pictures + 0x40 * c;
      put32(0xfd49a1 + 4 * c, at);
      put16(at, static_cast<uint16_t>(0x9000 + 16 * c));
      put16(at + 2, 1);
      put32(at + 4, 2);
      put32(at + 8, 3);
      for (uint32_t k = 0; k < 6; ++k) put16(at + 12 + 2 * k, static_cast<uint16_t>(k));
    }
    for (uint32_t p = 0; p < 8; ++p) {
      // The same layout with byte entries, 2 wide and 1 high. Position 1 holds entries 2 and 3 and
      // so gives 0xa002 and 0xa003.
      const uint32_t at = suffixes + 0x20 * p;
      put32(0xfd42b5 + 4 * p, at);
      put16(at, 0xa000);
      put16(at + 2, 0);  // byte entries
      put32(at + 4, 1);
      put32(at + 8, 2);
      put8(at + 12, static_cast<uint8_t>(2 * p));
      put8(at + 13, static_cast<uint8_t>(2 * p + 1));
    }
  }
  // Runs before the base board is destroyed and drops the poses that the computer car test puts
  // into the newer frame.
  ~panel_board() { machine.frames().newer.poses.clear(); }
  // A name is exactly 13 characters, filled up with blanks and without an end mark. "  PLAYER ONE
  // " has 14, so its last blank is cut, as name_letters also does.
  void put_name(uint32_t address, std::string_view name) {
    for (size_t k = 0; k < 13; ++k)
      put8(address + static_cast<uint32_t>(k), k < name.size() ? name[k] : ' ');
  }
  // Hides the base class's follow, so that each test also states the replay view it means.
  void follow(uint32_t car_object, int32_t view) {
    replay_camera_board::follow(car_object, false);
    override().view = view;
    override().recorded_view = 1;
  }
  std::vector<game::side_panel_item> panel() { return hooks().side_panel(); }
};

// The standings of the fixture's five racers: by position, cars 2, 0, 4, 1, 3.
std::vector<expected_block> standings() {
  std::vector<expected_block> out = {{4, 28, 8, 2, run(0x8f00, 16)}};
  // Colour is car number + 2, so cars 2, 0, 4, 1, 3 give 4, 2, 6, 3, 5.
  const std::array<uint32_t, 5> colours = {4, 2, 6, 3, 5};
  for (int k = 0; k < 5; ++k) {
    // Each place takes three rows and six codes: the fifth starts at row 43 with code 0x86fe. With
    // the heading, five racers make 11 blocks.
    out.push_back({1, 31 + 3 * k, 2, 3, run(static_cast<uint16_t>(0x86e6 + 6 * k), 6)});
    out.push_back({4, 31 + 3 * k, 3, 2, picture(colours[static_cast<size_t>(k)])});
  }
  return out;
}

// Like letters, but with 0x4000 added to the code: 'A' is 0xc1c2 here and 0x81c2 there.
tiles name_letters(std::string_view name) {
  tiles out(26);
  for (size_t k = 0; k < 13; ++k) {
    out[k] = static_cast<uint16_t>(0x8000 | (2 * static_cast<uint8_t>(name[k]) + 0x4140));
    out[13 + k] = static_cast<uint16_t>(out[k] + 1);
  }
  return out;
}

std::vector<expected_block> name_blocks(std::string_view name) {
  return {{7, 9, 4, 1, {0x8046, 0x8052, 0x804f, 0x804d}}, {4, 11, 13, 2, name_letters(name)}};
}

std::vector<expected_block> lap_and_speed(std::vector<int> lap, std::vector<int> speed) {
  // Two pieces of 2 x 3 tiles side by side, each numbered on its own. The middle row is 0x8654,
  // 0x8655, 0x865a, 0x865b.
  tiles unit(12);
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 4; ++c)
      unit[4 * r + c] = static_cast<uint16_t>((c < 2 ? 0x8652 : 0x8658) + 2 * r + c % 2);
  return {{44, 41, 3, 2, letters("LAP")},
          {52, 40, 4, 3, digits(std::move(lap))},
          {44, 44, 6, 2, letters("SPEED ")},
          {50, 43, 6, 3, digits(std::move(speed))},
          {56, 43, 4, 3, unit}};
}

std::vector<expected_block> concat(std::vector<std::vector<expected_block>> parts) {
  std::vector<expected_block> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(qd_car_panel, the_standings_need_every_racer_shown) {
  panel_board b;
  expect_blocks(b.panel(), standings(), "race running");
  b.put8(0x501138, 18);
  expect_blocks(b.panel(), standings(), "race starting");
  struct missing_case {
    const char* name;
    uint32_t address;
    uint8_t value;
  };
  // One wrong value empties the whole panel instead of shortening it. With five racers the
  // positions run from 0 to 4, so 5 is already too high, and colour 8 is one past the last.
  for (const missing_case c : {missing_case{"race phase 19", 0x501138, 19},
                               {"one racer shown", 0x40d826, 1},
                               {"nine racers shown", 0x40d826, 9},
                               {"four entries for five shown", b.car(3) + 0xb6, 8},
                               {"a racer not in the mask", 0x40d833, 0x1e},
                               {"a racer out of the race", b.car(1) + 3, 0x00},
                               {"a position beyond those shown", b.car(4) + 0x1b0, 5}}) {
    // A new board each time, so that a case fails for its own value and not for an earlier one.
    panel_board fresh;
    fresh.put8(c.address, c.value);
    EXPECT_TRUE(fresh.panel().empty()) << c.name;
  }
}

TEST(qd_car_panel, the_player_cars_panel_for_followed_car_0) {
  panel_board b;
  // Object 0, not car(0): the panel then takes its values from the player's car.
  b.follow(0, 4);
  b.put8(0x5011a4, 20);
  // Laps completed, so 11 is shown as lap 12 of the 20 set above.
  b.put8(b.car(0) + 0x70, 11);
  b.put16(b.car(0) + 0x14, 7);
  // Player: colour 2, position 1 -> rank 2 with the suffix of position 1.
  const tiles card = [] {
    // The card's background repeats two tiles across each row. The 3 x 2 driver picture then
    // replaces its upper left corner.
    tiles t(36);
    for (size_t r = 0; r < 3; ++r)
      for (size_t c = 0; c < 12; ++c) t[12 * r + c] = static_cast<uint16_t>(0x8400 + 2 * r + c % 2);
    const tiles p = picture(2);
    for (size_t r = 0; r < 2; ++r)
      for (size_t c = 0; c < 3; ++c) t[12 * r + c] = p[3 * r + c];
    return t;
  }();
  // The number on the card is the colour plus one, here 2 + 1 = 3, and the rank is the position
  // plus one.
  const std::vector<expected_block> player_card = {{44, 31, 12, 3, card},
                                                   {44, 35, 5, 2, letters("CAR N")},
                                                   {49, 36, 2, 1, {0x806f, 0x802e}},
                                                   {54, 34, 2, 3, digits({3})},
                                                   {44, 38, 4, 2, letters("RANK")},
                                                   {54, 37, 2, 3, digits({2})},
                                                   {56, 38, 2, 1, {0xa002, 0xa003}}};
  expect_blocks(b.panel(),
                concat({name_blocks("  PLAYER ONE  "), lap_and_speed({1, 2}, {-1, -1, 7}),
                        player_card, standings()}),
                "lap 12, speed 7");
  // Lap 3 and a three-digit speed; the last lap is not counted past the laps.
  b.put8(b.car(0) + 0x70, 2);
  b.put16(b.car(0) + 0x14, 305);
  // Blocks 0 and 1 are the name, 2 and 4 the labels, so 3 holds the lap digits and 5 the speed
  // digits.
  auto got = b.panel();
  ASSERT_GT(got.size(), 4u);
  EXPECT_EQ(got[3].tiles, digits({-1, 3}));
  EXPECT_EQ(got[5].tiles, digits({3, 0, 5}));
  // 20 + 1 would give lap 21, but the display stops at the 20 laps of the race.
  b.put8(b.car(0) + 0x70, 20);
  EXPECT_EQ(b.panel()[3].tiles, digits({2, 0}));
  b.put8(b.car(0) + 0x70, 0xff);  // negative: none completed
  EXPECT_EQ(b.panel()[3].tiles, digits({-1, 1}));
  // Race flag bit 18: lap and speed shown as 0.
  b.put32(0x501120, 1u << 18);
  got = b.panel();
  EXPECT_EQ(got[3].tiles, digits({-1, 0}));
  EXPECT_EQ(got[5].tiles, digits({-1, -1, 0}));
  // The leader (position 0) shows rank 1; with the player's standalone
  // colour in use the card takes colour 5.
  b.put32(0x501120, 0);
  // Cars 0 and 2 swap places. Leaving car 2 at position 0 would give that position to two racers.
  b.put8(b.car(0) + 0x1b0, 0);
  b.put8(b.car(2) + 0x1b0, 1);
  b.put8(0x40dca2, 5);
  // Entry 5 of this table of 32-byte entries and the car's own word at + 0x18 get the same
  // address. The card then shows 5 + 1 = 6, although the car's colour byte is still 2.
  b.put32(0xfcd199 + 32 * 5, 0x200900);
  b.put32(b.car(0) + 0x18, 0x200900);
  got = b.panel();
  // Two name blocks, five for lap and speed and seven for the card, then the 11 of the standings.
  ASSERT_EQ(got.size(), 14u + 11u);
  EXPECT_EQ(got[10].tiles, digits({6}));
  EXPECT_EQ(got[12].tiles, digits({1}));
}

TEST(qd_car_panel, replay_view_3_shows_only_the_standings) {
  panel_board b;
  for (const int32_t view : {0, 1, 2, 3}) {
    b.follow(0, view);
    expect_blocks(b.panel(), standings(), "view " + std::to_string(view));
  }
  b.follow(0, 4);
  b.machine.compositor().replay_camera_set = false;  // the camera not placed
  expect_blocks(b.panel(), standings(), "not placed");
}

TEST(qd_car_panel, a_computer_car_in_view_5_shows_its_driver_from_the_captured_frame) {
  panel_board b;
  b.follow(b.car(7), 5);
  b.put16(b.car(7) + 0x14, 123);
  b.put8(0x5011a4, 3);
  // Not in the newest captured frame: the standings alone.
  expect_blocks(b.panel(), standings(), "not captured");
  // With the car now among the captured poses, the same RAM gives the name, lap and speed blocks
  // too.
  b.machine.frames().newer.poses = b.hooks().capture_object_poses();
  // A computer car is no racer: no card or rank.
  expect_blocks(
      b.panel(),
      concat({name_blocks("A. DRIVER    "), lap_and_speed({-1, 1}, {1, 2, 3}), standings()}),
      "captured");
  // In view 4, and for a car whose word is in no entry's range (entry 0),
  // the player's name is shown with the followed car's blocks.
  const auto player_named =
      concat({name_blocks("  PLAYER ONE  "), lap_and_speed({-1, 1}, {1, 2, 3}), standings()});
  b.follow(b.car(7), 4);
  expect_blocks(b.panel(), player_named, "view 4");
  b.follow(b.car(7), 5);
  // One past the end of entry 1's range. The poses are not captured again, so the change of name
  // comes from this word alone.
  b.put16(b.car(7) + 0xa6, 50);
  expect_blocks(b.panel(), player_named, "no entry");
}

TEST(qd_car_panel, broken_colours_and_images_are_told_once_and_draw_nothing) {
  struct broken_case {
    const char* name;
    uint32_t address, value;
    const char* message;
  };
  // The images broken here belong to colour 3, which is car 1's, so a fault in one racer's picture
  // empties the panel of the followed car as well.
  for (const broken_case c :
       {broken_case{"colour", panel_board::car(0) + 0xb6, 9,
                    "QD replay car panel: invalid color 9 for car 400d00\n"},
        {"image height", pictures + 0x40 * 3 + 4, 4, "QD replay: invalid ROM image 2e40c0 (3x4)\n"},
        {"image width", pictures + 0x40 * 3 + 8, 13,
         "QD replay: invalid ROM image 2e40c0 (13x2)\n"},
        {"entries past the ROM", 0xfd49a1 + 4 * 3, 0xffffe8,
         "QD draw distance: invalid scenery ROM address 01000000\n"}}) {
    panel_board b;
    b.follow(0, 4);
    // Entries start at 0xfffff4, so six of the nine fit and the seventh would be read at
    // 0x01000000, the address in the message. Only the last case points a picture here.
    b.put32(0xffffe8 + 4, 3);  // a 3 x 3 image of 16-bit entries ending past the ROM
    b.put16(0xffffe8 + 2, 1);
    b.put32(0xffffe8 + 8, 3);
    b.put32(c.address, c.value);
    log_capture log;
    {
      log_scope scope(log.record());
      EXPECT_TRUE(b.panel().empty()) << c.name;
      // The second call must stay empty too but add no text, since the log is compared with a
      // single message.
      EXPECT_TRUE(b.panel().empty()) << c.name;
    }
    EXPECT_EQ(log.text(), c.message) << c.name;
  }
}

}  // namespace qd_panel_test
