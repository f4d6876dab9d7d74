/*
 * Two tests drive one history object through its public calls and read its fields back. Noted list
 * and scroll writes gather until a logic frame is recorded, which hands their counts to the newest
 * frame and moves earlier frames back by one place. The second test checks that a reset or a clear
 * leaves no valid newest frame.
 */
#include "video/history/frame_history.h"

#include <gtest/gtest.h>

namespace {

TEST(frame_history, records_shift_and_carry_the_frame_writes) {
  history::frame_history frames;
  frames.note_list_write(1, 5);
  frames.note_list_write(1, 0x12345);  // outside a list: wraps into it
  frames.note_scroll_write(0x70a004);
  frames.note_scroll_write(0x70a00e);
  frames.note_scroll_write(0x70a00e);
  frames.record_logic_frame(7);
  EXPECT_TRUE(frames.newer.valid);
  EXPECT_EQ(frames.newer.frame_number, 7u);
  EXPECT_EQ(frames.newer.list_writes[1], 2u);
  EXPECT_EQ(frames.newer.scroll_writes[0], 1u);
  EXPECT_EQ(frames.newer.scroll_writes[3], 2u);
  EXPECT_EQ(frames.list_tracking[1].word_flags[5], 1);
  frames.record_logic_frame(8);
  frames.record_logic_frame(9);
  // Recording 8 and 9 pushed frame 7 back two places, and the scroll count is 0 because nothing
  // was noted after frame 7.
  EXPECT_EQ(frames.newer.frame_number, 9u);
  EXPECT_EQ(frames.older.frame_number, 8u);
  EXPECT_EQ(frames.before.frame_number, 7u);
  EXPECT_EQ(frames.newer.scroll_writes[3], 0u);
}

TEST(frame_history, reset_and_clear_empty_everything) {
  history::frame_history frames;
  frames.note_list_write(0, 1);
  frames.record_logic_frame(1);
  frames.keep_presented = true;
  frames.keep_presented_state();
  EXPECT_EQ(frames.presented[0].frame_number, 1u);
  frames.reset();
  EXPECT_FALSE(frames.newer.valid);
  EXPECT_FALSE(frames.keep_presented);
  EXPECT_EQ(frames.list_tracking[0].word_flags[1], 0);
  frames.record_logic_frame(2);
  frames.clear_logic_frames();
  EXPECT_FALSE(frames.newer.valid);
}

}  // namespace
