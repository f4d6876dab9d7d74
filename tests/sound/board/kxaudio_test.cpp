/*
 * Checks kxaudio on empty ROM images: the frames it produces per time slice, what a reset clears,
 * and the attaching of an MPEG board.
 */
#include "sound/board/kxaudio.h"

#include <gtest/gtest.h>

namespace {

struct kxaudio_test : testing::Test {
  // Stay above audio: members are built in declaration order, and its constructor takes these.
  std::vector<unsigned char> program, samples1, samples2;
  kxaudio audio{program, samples1, samples2};
};

TEST_F(kxaudio_test, a_scanline_gives_one_or_two_silent_frames) {
  std::vector<int16_t> out;
  for (int line = 0; line < 424; ++line) {
    const size_t before = out.size();
    audio.run(41.0, out);
    const size_t frames = (out.size() - before) / 2;
    EXPECT_TRUE(frames == 1 || frames == 2) << "line " << line;
  }
  // At most two frames a call would give 848, so a total of 834 means 14 of the 424 calls gave
  // one.
  const size_t frames = out.size() / 2;
  EXPECT_TRUE(frames == 834 || frames == 835) << frames;
  for (int16_t sample : out) ASSERT_EQ(sample, 0);
}

TEST_F(kxaudio_test, reset_empties_both_queues_and_keeps_gains) {
  audio.command_queue.push_back(1);
  audio.reply_queue.push_back(2);
  audio.music_gain = 0.5f;
  audio.reset();
  EXPECT_TRUE(audio.command_queue.empty());
  EXPECT_TRUE(audio.reply_queue.empty());
  EXPECT_EQ(audio.music_gain, 0.5f);
}

TEST_F(kxaudio_test, mpeg_board_attaches) {
  std::vector<unsigned char> mpeg_program{1}, mpeg_data{2};
  EXPECT_FALSE(audio.has_mpeg_board());
  audio.attach_mpeg_board(mpeg_program, mpeg_data);
  EXPECT_TRUE(audio.has_mpeg_board());
}

}  // namespace
