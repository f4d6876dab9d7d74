// The presented state kept for redraws: when the frame loop keeps it, and
// its exchange with the live state around a redraw of an earlier picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/util/fnv1a.h"
#include "machine/karvex.h"
#include "tests/machine/golden_frames.h"
#include "tests/machine/state_hash.h"
#include "tests/machine/synthetic_game.h"

namespace {

using kx_test::add_bytes;
using kx_test::add_frame;

// Everything a smoothed picture reads of the board.
uint64_t presentation_hash(const karvex& board) {
  uint64_t hash = util::fnv1a64_step(util::fnv1a64_start, board.frame_counter());
  const history::frame_history& frames = board.frames();
  hash = add_frame(add_frame(add_frame(hash, frames.older), frames.newer), frames.oldest);
  for (const history::scroll_entry& entry : frames.scroll_ring) {
    hash = util::fnv1a64_step(hash, static_cast<uint64_t>(entry.frame));
  }
  for (const history::row_scroll_snapshot& snapshot : frames.row_scroll_ring) {
    hash = add_bytes(hash, std::span<const uint16_t>(snapshot.rows));
  }
  for (const auto& records : frames.row_scroll_history)
    hash = util::fnv1a64_step(hash, records.size());
  hash = add_bytes(hash, std::span<const uint16_t>(board.tiles().tile_ram));
  hash = add_bytes(hash, std::span<const uint16_t>(board.tiles().char_ram));
  hash = add_bytes(hash, std::span<const uint32_t>(board.palette_colours()));
  hash = add_bytes(hash, std::span<const uint16_t>(board.palette_ram()));
  hash = add_bytes(hash, std::span<const uint16_t>(board.colour_table()));
  for (const render3d::colour_entry& entry : board.renderer().view->colours) {
    hash = util::fnv1a64_step(hash, entry.specular_class);
  }
  hash = add_bytes(hash, std::span<const float>(board.renderer().view->light));
  return util::fnv1a64_step(hash, board.renderer().view->specular_on);
}

struct presented_board : testing::Test {
  void SetUp() override {
    board = synthetic_game::picture_board(1, 4.0f / 3.0f);
    board->set_smoothing(true);
    for (int i = 0; i < 4; ++i) board->run_frame();
  }
  // A smoothed picture recorded for redrawing after the frames run so far.
  void record_picture() {
    board->record_redraw_information(true, static_cast<double>(board->frame_counter()) - 0.5);
  }
  std::unique_ptr<karvex> board;
};

TEST_F(presented_board,
       the_exchange_shows_the_recorded_pictures_state_and_gives_the_live_one_back) {
  record_picture();
  const uint64_t recorded = presentation_hash(*board);
  // The game thread runs one more frame, which also changes the palette, the
  // tile RAM and the character RAM.
  board->run_frame();
  ASSERT_TRUE(board->kept_presentation().kept);
  board->write_palette(17, 0x1234, 0xffff);
  board->tiles().write_tile_ram(40, 0x0bad, 0xffff);
  board->tiles().write_char_ram(3, 0x5555, 0xffff);
  const uint64_t live = presentation_hash(*board);
  ASSERT_NE(live, recorded);

  board->exchange_presented_state();
  EXPECT_EQ(presentation_hash(*board), recorded);
  EXPECT_EQ(board->frame_counter(),
            static_cast<uint64_t>(board->redraw_info().redraw_frame_number));
  // The 3D reads the exchanged palette and shading table, and every tile
  // layer is decoded again at the next composition.
  const render3d::board_inputs& in = board->renderer().board;
  EXPECT_EQ(in.palette_ram, board->palette_ram().data());
  EXPECT_EQ(in.palette_colours, board->palette_colours().data());
  EXPECT_EQ(in.shading_table, board->colour_table().data());
  EXPECT_TRUE(board->tiles().all_dirty);
  EXPECT_EQ(board->compositor().tile_update_frame, UINT64_MAX);

  board->exchange_presented_state();
  EXPECT_EQ(presentation_hash(*board), live);
  EXPECT_EQ(in.palette_ram, board->palette_ram().data());
  EXPECT_EQ(in.palette_colours, board->palette_colours().data());
  EXPECT_EQ(in.shading_table, board->colour_table().data());
  // The board draws on from the live state.
  board->run_frame();
  EXPECT_EQ(board->palette_ram()[17], 0x1234);
}

TEST_F(presented_board, the_character_ram_is_copied_again_only_after_it_changed) {
  record_picture();
  board->run_frame();
  const uint64_t stamp = board->kept_presentation().char_stamp;
  EXPECT_EQ(stamp, board->tiles().char_changes);
  EXPECT_EQ(board->kept_presentation().char_ram, board->tiles().char_ram);

  board->tiles().write_char_ram(9, 0x7777, 0xffff);
  record_picture();
  board->run_frame();
  EXPECT_NE(board->kept_presentation().char_stamp, stamp);
  EXPECT_EQ(board->kept_presentation().char_ram[9], 0x7777);
}

TEST(presented_state, an_exchange_before_anything_was_kept_changes_nothing) {
  auto board = synthetic_game::picture_board(1, 4.0f / 3.0f);
  board->run_frame();
  const uint64_t before = presentation_hash(*board);
  board->exchange_presented_state();
  EXPECT_EQ(presentation_hash(*board), before);
}

TEST(presented_state, the_redraw_record_follows_the_draws_redraw_argument) {
  karvex board{synthetic_game::make_regions()};
  board.set_frame_counter(7);
  board.record_redraw_information(false, 6.25);
  EXPECT_TRUE(board.redraw_info().picture_made);
  EXPECT_FALSE(board.redraw_info().redraw_recorded);
  EXPECT_FALSE(board.compositor().picture_in_parts);
  board.record_redraw_information(true, 6.5);
  EXPECT_FALSE(board.redraw_info().picture_made);  // a plain picture drawn for a redraw
  EXPECT_TRUE(board.redraw_info().redraw_recorded);
  EXPECT_EQ(board.redraw_info().redraw_time, 6.5);
  EXPECT_EQ(board.redraw_info().redraw_frame_number, 7);
}

}  // namespace
