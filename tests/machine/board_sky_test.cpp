// The synthetic game's sky across wide frames: its ROM's panorama matched on
// the scrolled sky tilemap, drawn across the whole width of 16:9 and 21:9
// frames at 2x, the same pixels whole and as parts; a 4:3 frame whose side
// areas show a named backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/pictures/png_writer.h"
#include "machine/karvex.h"
#include "support/golden_picture.h"
#include "support/test_sample.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The game's own rules, with the overlay cube allowed to go to the
// compositor as a part (else every frame with it is drawn whole).
const game::presentation& sky_rules() {
  static const game::presentation rules = [] {
    karvex board{synthetic_game::make_sky_picture_regions()};
    game::presentation p = *board.presentation();
    p.overlay_parts = true;
    return p;
  }();
  return rules;
}

std::unique_ptr<karvex> sky_board(float aspect, bool parts) {
  auto board = std::make_unique<karvex>(synthetic_game::make_sky_picture_regions());
  board->set_presentation(&sky_rules());
  board->set_render_scale(2);
  board->set_aspect(aspect);
  board->create_sound_board();
  board->reset();
  board->compositor().compose_parts = parts;
  return board;
}

// Composed parts against the plain frame: the differing pixels.
size_t differing(karvex& parts_board, const bitmap_rgb32& plain) {
  if (parts_board.compositor().frame_parts == nullptr) return plain.pixels.size();
  std::vector<unsigned> composed;
  parts_board.compose_cpu(*parts_board.compositor().frame_parts, plain.width, plain.height,
                          composed);
  size_t differ = 0;
  for (size_t i = 0; i < composed.size(); ++i)
    differ += composed[i] != (plain.pixels[i] & 0xffffff);
  return differ;
}

// Written in the test's working folder for a person to look at.
void keep_png(const bitmap_rgb32& picture, const std::string& name) {
  EXPECT_TRUE(write_png(name + ".png", picture.pixels.data(), picture.width, picture.height));
}

struct wide_case {
  const char* name;
  float aspect;
  const char* hash;  // the plain frame 24
};

TEST(board_sky, sky_across_wide_frames_whole_and_as_parts) {
  const wide_case cases[] = {
      {"16x9", 16.0f / 9.0f, "303461838983c2d4267f11b7eded66505d8c963787aef1721c2eab285098ff6d"},
      {"21x9", 21.0f / 9.0f, "c4f7f271b80149c65d50361a1a9916120adbcb94c98cdf7483ab23a504f353c1"},
  };
  // Under the sanitizers a fixed part of the table.
  for (size_t index = 0; index < std::size(cases); ++index) {
    if (!kx_test::in_sample(index)) continue;
    const wide_case& c = cases[index];
    std::unique_ptr<karvex> boards[2] = {sky_board(c.aspect, false), sky_board(c.aspect, true)};
    for (auto& board : boards)
      board->gameplay().backdrop_is_sky = [](uint32_t, bool) { return true; };
    // The art's picture is built from the tiles after 6 unchanged calls and
    // scaled on the job, taken 10 frames later: until then the game's own
    // backdrop shows. Composed at the first frames with the sky and a few others.
    int first_sky = 0;
    for (int frame = 1; frame <= 24; ++frame) {
      for (auto& board : boards) board->run_frame();
      const bool sky = boards[0]->sky().frame_sky >= 0;
      if (sky && first_sky == 0) first_sky = frame;
      if (frame != 1 && frame != 12 && frame != 24 && (first_sky == 0 || frame > first_sky + 1))
        continue;
      EXPECT_EQ(differing(*boards[1], boards[0]->picture()), 0u) << c.name << " frame " << frame;
      const picture::gpu_parts& parts = *boards[1]->compositor().frame_parts;
      EXPECT_EQ(std::any_of(parts.placements.begin(), parts.placements.end(),
                            [](const picture::part_placement& p) { return p.slot == 6; }),
                sky)
          << c.name << " frame " << frame << ": sky strips";
    }
    EXPECT_EQ(first_sky, 17) << c.name;
    const karvex& board = *boards[0];
    ASSERT_TRUE(board.compositor().geometry.wide_frame) << c.name;
    ASSERT_GE(board.sky().frame_sky, 0) << c.name << ": the sky art is drawn";
    // Sky rows of the left side area: the sky's colours, clouds included, and
    // never the backdrop colour that a wide frame shows without the sky art.
    const bitmap_rgb32& frame = board.picture();
    const int32_t side = board.compositor().geometry.side_width * 2;
    const uint32_t backdrop = board.palette_colours()[0] & 0xffffff;
    std::set<uint32_t> colours;
    size_t backdrop_pixels = 0;
    for (int32_t y = 2 * 40; y < 2 * 160; ++y)
      for (int32_t x = 0; x < side; ++x) {
        const uint32_t v = frame.row(y)[x] & 0xffffff;
        colours.insert(v);
        backdrop_pixels += v == backdrop;
        const uint32_t right = frame.row(y)[frame.width - 1 - x] & 0xffffff;
        backdrop_pixels += right == backdrop;
      }
    EXPECT_EQ(backdrop_pixels, 0u) << c.name;
    EXPECT_GE(colours.size(), 4u) << c.name << ": graded sky and clouds";
    keep_png(frame, std::string("kxtest_sky_2x_") + c.name);
    EXPECT_TRUE(kx_test::matches_golden(frame, c.hash, std::string("kxtest_sky_2x_") + c.name));
  }
}

// A 4:3 frame with a side backdrop: the side areas hold the tinted picture
// alone, whole and as parts.
TEST(board_sky, side_backdrop_of_a_4_3_frame) {
  std::unique_ptr<karvex> boards[2] = {sky_board(16.0f / 9.0f, false),
                                       sky_board(16.0f / 9.0f, true)};
  for (auto& board : boards) {
    game::gameplay_callbacks& hooks = board->gameplay();
    hooks.backdrop_is_sky = [](uint32_t, bool) { return false; };
    hooks.find_sky_art = [](std::string_view) { return std::vector<uint32_t>{1}; };
    hooks.sky_art_for_backdrop = [](uint32_t) { return std::optional<std::string_view>("stage"); };
    std::vector<uint32_t> picture(64 * 48);
    // Left half sky blue, right half grass green, near the game's edges.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = (i % 64) < 32 ? 0x6890e8 : 0x58a070;
    ASSERT_TRUE(board->load_backdrop_art("stage", std::move(picture), 64, 48));
  }
  for (int frame = 1; frame <= 30; ++frame) {
    for (auto& board : boards) board->run_frame();
    EXPECT_EQ(differing(*boards[1], boards[0]->picture()), 0u) << "frame " << frame;
  }
  const karvex& board = *boards[0];
  EXPECT_FALSE(board.compositor().geometry.wide_frame);
  EXPECT_EQ(board.sky().side_backdrop, 0);
  const bitmap_rgb32& frame = board.picture();
  const int32_t side = board.compositor().geometry.side_width * 2;
  // The side areas hold the tinted picture and nothing of the 3D: the same
  // as the picture drawn alone, one tinted colour a side, not black.
  bitmap_rgb32 alone;
  alone.resize(frame.width, frame.height);
  boards[0]->sky().draw_screen_sides(alone, boards[0]->layers().layer_pass);
  std::set<uint32_t> left, right;
  size_t differ = 0;
  for (int32_t y = 0; y < frame.height; ++y)
    for (int32_t x = 0; x < side; ++x) {
      left.insert(frame.row(y)[x] & 0xffffff);
      right.insert(frame.row(y)[frame.width - 1 - x] & 0xffffff);
      differ += frame.row(y)[x] != alone.row(y)[x];
      differ += frame.row(y)[frame.width - 1 - x] != alone.row(y)[frame.width - 1 - x];
    }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(left.size(), 1u) << "the picture's left half, one tint";
  EXPECT_EQ(right.size(), 1u);
  EXPECT_NE(*left.begin(), 0u) << "the picture fits the game's colours";
  keep_png(frame, "kxtest_side_backdrop_2x_16x9");
}

}  // namespace
