// The machine's switch record reaching the board and its parts: a board built
// with a record behaves as each switch says, and one built without it (the
// record's defaults) as in normal play.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The checks read sound_board() through its pointer, so the sound board is created here for every
// row; the render scale and aspect are the same for all rows, leaving the switches as the only
// difference between boards.
std::unique_ptr<karvex> picture_board(const machine_switches& switches) {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions(), switches);
  board->set_render_scale(2);
  board->set_aspect(4.0f / 3.0f);
  board->create_sound_board();
  board->reset();
  return board;
}

// Whether every pixel of the frame has one colour.
bool one_colour(const bitmap_rgb32& frame) {
  // The top-left pixel is the reference, so the frame must have at least one row and one column.
  // Whole 32-bit values are compared, so a difference in any byte counts.
  const uint32_t first = frame.row(0)[0];
  for (int32_t y = 0; y < frame.height; ++y)
    if (!std::all_of(frame.row(y), frame.row(y) + frame.width,
                     [first](uint32_t p) { return p == first; }))
      return false;
  return true;
}

// Each row changes a record, builds a board from it, runs it and checks the part concerned.
TEST(board_switches, each_switch_of_the_record_reaches_the_part_that_reads_it) {
  struct row {
    const char* name;
    std::function<void(machine_switches&)> set;
    std::function<void(const karvex&)> check;
  };
  // The defaults row pins the opposite of what the later rows expect. Without it, a part stuck at
  // the switched value would pass unnoticed.
  const row table[] = {
      {"defaults", [](machine_switches&) {},
       [](const karvex& board) {
         EXPECT_TRUE(board.compositor().geometry.hi_res_raster);
         EXPECT_TRUE(board.sound_board()->idle_skip_enabled());
         EXPECT_FALSE(board.cpu().m_log_unhandled);
         EXPECT_EQ(board.layers().skipped_layers, 0u);
         EXPECT_FALSE(board.renderer().view->log_windows);
         // The same scene must show more than one colour here, or the backdrop row below would
         // pass on a blank picture.
         EXPECT_FALSE(one_colour(board.picture()));
       }},
      {"no 3D and no tile layers: the backdrop alone",
       [](machine_switches& s) {
         s.board.no_polys = true;
         s.video.tile_skip = 0xff;
       },
       [](const karvex& board) { EXPECT_TRUE(one_colour(board.picture())); }},
      {"fixed raster", [](machine_switches& s) { s.board.fixed_raster = true; },
       [](const karvex& board) { EXPECT_FALSE(board.compositor().geometry.hi_res_raster); }},
      {"sound idle loops run", [](machine_switches& s) { s.sound.no_idle_skip = true; },
       [](const karvex& board) { EXPECT_FALSE(board.sound_board()->idle_skip_enabled()); }},
      {"the chips' and renderers' logs",
       [](machine_switches& s) {
         s.chips.v60_log = true;
         s.video.log_viewport = true;
         s.video.pick = "1,2,3";
         // A mix of set and clear bits (1 and 4) shows that the mask arrives as given, not just as
         // on or off.
         s.video.tile_skip = 0x12;
       },
       [](const karvex& board) {
         EXPECT_TRUE(board.cpu().m_log_unhandled);
         EXPECT_TRUE(board.renderer().view->log_windows);
         EXPECT_EQ(board.renderer().switches.from_start.pick, "1,2,3");
         EXPECT_EQ(board.layers().skipped_layers, 0x12u);
       }},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    // A fresh record for each row keeps one row's switches out of the next.
    machine_switches switches;
    r.set(switches);
    auto board = picture_board(switches);
    for (int i = 0; i < 60; ++i) board->run_frame();
    r.check(*board);
  }
}

machine_switches watching_word_500000() {
  machine_switches switches;
  // First and last are both inclusive: equal values watch one word, bytes 500000 and 500001.
  switches.board.watch_first = 0x500000;
  switches.board.watch_last = 0x500000;
  return switches;
}

TEST(board_switches, watched_writes_are_logged_with_their_word_address) {
  karvex board{synthetic_game::make_regions(), watching_word_500000()};
  // No frame is run, so the frame number and pc that the log prints are set by hand.
  board.set_frame_counter(3);
  board.cpu().m_reg[v60_reg::pc] = 0xf80010;
  testing::internal::CaptureStderr();
  // The odd byte is the high half of its word: 01 is logged as 0100 with mask ff00, at the even
  // address 500000.
  board.write8(0x500001, 0x01);
  board.write8(0x500002, 0x02);  // the next word: not watched
  // A byte written through the I/O path is logged as a full word, 007f with mask ffff.
  board.io_write8(0x500000, 0x7f);
  // Matching the whole text also proves that the write to 500002 left no line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "frame 3: write 500000 = 0100/ff00 pc f80010\n"
            "frame 3: write 500000 = 007f/ffff pc f80010\n");
}

// The V60's own stores to the watched word, which would otherwise go straight
// into the work RAM page, are all logged: one line for each of the main
// loop's counter updates. Without the watch nothing is logged.
TEST(board_switches, a_watch_logs_every_store_of_the_v60) {
  for (const bool watched : {true, false}) {
    karvex board{synthetic_game::make_regions(),
                 watched ? watching_word_500000() : machine_switches{}};
    board.reset();
    // Capture starts after the reset, so only output from the two frames is counted.
    testing::internal::CaptureStderr();
    board.run_frame();
    board.run_frame();
    const std::string log = testing::internal::GetCapturedStderr();
    const uint32_t passes = board.read32(synthetic_game::pass_count_address);
    // Guards against an idle loop: with no passes, zero lines would match zero stores and prove
    // nothing.
    ASSERT_GT(passes, 100u);
    size_t lines = 0;
    // Searching on from at + 1 steps past the match just counted; from at itself the loop would
    // never end.
    for (size_t at = log.find("write 500000"); at != std::string::npos;
         at = log.find("write 500000", at + 1)) {
      lines += 1;
    }
    EXPECT_EQ(lines, watched ? passes : 0u);
  }
}

// The firmware regions are filled in both passes, so the switches alone decide between substitute
// and low-level part.
TEST(board_switches, stand_in_switches_keep_the_substitutes_even_with_firmware) {
  for (const bool stand_in : {true, false}) {
    // Rebuilt in each pass because the board's constructor call moves from it.
    karvex::regions regions = synthetic_game::make_regions();
    regions.ioboard = {0x00};
    regions.xgu_program.assign(0x4000, 0);
    machine_switches switches;
    switches.board.io_standin = stand_in;
    switches.board.xgu_sim = stand_in;
    switches.chips.mb86233_log = true;
    karvex board{std::move(regions), switches};
    EXPECT_EQ(board.io_window().ioboard == nullptr, stand_in);
    EXPECT_EQ(board.coprocessor().low_level == nullptr, stand_in);
    if (stand_in) {
      EXPECT_EQ(board.read16(0xc00042), 0xff40);  // the substitute answers
    } else {
      // The log switch is set in both passes but can be checked only here, where the low-level
      // core exists.
      EXPECT_TRUE(board.coprocessor().low_level->core.log_unhandled);
    }
  }
}

}  // namespace
