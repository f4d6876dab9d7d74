// The environment switches the board reads once per process. This program
// sets the coprocessor and I/O switches before any board exists; the write
// watch only once a board stands, since the board reads it on its first
// write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/board/board_switches.h"
#include "core/board/karvex.h"
#include "tests/core/board/synthetic_game.h"

namespace {

const bool environment_set = [] {
  setenv("KX_XGU_SIM", "1", 1);
  setenv("KX_IO_STANDIN", "", 1);
  return true;
}();

// The watch every test of this program uses; set before the first write
// of a board that already exists.
void watch_word_500000() {
  setenv("KX_WATCHW", "500000", 1);
}

TEST(board_environment, switches_are_read_from_the_environment) {
  ASSERT_TRUE(environment_set);
  watch_word_500000();
  EXPECT_TRUE(board_switches::get().xgu_sim);
  EXPECT_TRUE(board_switches::get().io_standin);
  EXPECT_EQ(write_watch::get().first, 0x500000u);
  EXPECT_EQ(write_watch::get().last, 0x500000u);
}

TEST(board_environment, watched_writes_are_logged_with_their_word_address) {
  karvex board{synthetic_game::make_regions()};
  watch_word_500000();
  board.frame_counter = 3;
  board.cpu.m_reg[v60_reg::pc] = 0xf80010;
  testing::internal::CaptureStderr();
  board.write8(0x500001, 0x01);
  board.write8(0x500002, 0x02);  // the next word: not watched
  board.io_write8(0x500000, 0x7f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "frame 3: write 500000 = 0100/ff00 pc f80010\n"
            "frame 3: write 500000 = 007f/ffff pc f80010\n");
}

// The watch is read on the first write, so one set after the board was
// built counts; and the V60's own stores to the watched word, which would
// otherwise go straight into the work RAM page, are all logged: one line for
// each of the main loop's counter updates.
TEST(board_environment, a_watch_set_after_construction_logs_every_store_of_the_v60) {
  karvex board{synthetic_game::make_regions()};
  board.reset();
  watch_word_500000();
  testing::internal::CaptureStderr();
  board.run_frame();
  board.run_frame();
  const std::string log = testing::internal::GetCapturedStderr();
  const uint32_t passes = board.read32(synthetic_game::pass_count_address);
  ASSERT_GT(passes, 100u);
  size_t lines = 0;
  for (size_t at = log.find("write 500000"); at != std::string::npos;
       at = log.find("write 500000", at + 1)) {
    lines += 1;
  }
  EXPECT_EQ(lines, passes);
}

TEST(board_environment, watch_ranges_parse_from_hexadecimal) {
  struct row {
    const char* text;
    uint32_t first, last;
  };
  const row rows[] = {{"501cc0-501cff", 0x501cc0, 0x501cff},
                      {"c00040", 0xc00040, 0xc00040},
                      {nullptr, 1, 0},
                      {"", 1, 0},
                      {"xyz", 1, 0},
                      {"500000-", 1, 0}};
  for (const row& r : rows) {
    const write_watch watch = write_watch::parse(r.text);
    EXPECT_EQ(watch.first, r.first) << (r.text ? r.text : "(unset)");
    EXPECT_EQ(watch.last, r.last) << (r.text ? r.text : "(unset)");
  }
  EXPECT_FALSE(write_watch::parse(nullptr).covers(0));
  EXPECT_FALSE(write_watch::parse(nullptr).covers(1));
}

TEST(board_environment, stand_in_switch_keeps_the_substitute_even_with_firmware) {
  karvex::regions regions = synthetic_game::make_regions();
  regions.ioboard = {0x00};
  regions.xgu_program.assign(0x4000, 0);
  karvex board{std::move(regions)};
  EXPECT_EQ(board.io_window().ioboard, nullptr);
  EXPECT_EQ(board.io_window().ioboard2, nullptr);
  EXPECT_EQ(board.coprocessor().low_level, nullptr);
  EXPECT_EQ(board.read16(0xc00042), 0xff40);  // the substitute answers
}

}  // namespace
