// The sound board behind the main board: the synthetic game sends its frame
// count over the serial link every frame; the test sound program takes each
// byte through the latch, echoes it, and plays what the byte asks for (1 an
// FM note, 2 a sample loop, 3 silence). The echoes come back to the main CPU
// and the sound lands in the board's audio samples.

#include <gtest/gtest.h>

#include <utility>

#include "machine/karvex.h"
#include "board/sound_board/sound_board_fixture.h"
#include "tests/machine/synthetic_game.h"

namespace {

TEST(sound_board_link, serial_commands_reach_the_sound_program_and_its_sound_the_board) {
  karvex::regions regions = synthetic_game::make_regions();
  regions.sndcpu = sound_board_test::test_program();
  regions.pcm1 = sound_board_test::sine_samples();
  karvex board{std::move(regions)};
  board.create_sound_board();
  board.reset();
  int loud_frames = 0;
  const int frames = 12;
  for (int frame = 0; frame < frames; ++frame) {
    board.audio_samples().clear();
    board.run_frame();
    ASSERT_GE(board.audio_samples().size(), 834u * 2);
    int peak = 0;
    for (int16_t v : board.audio_samples()) peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (peak > 1000) ++loud_frames;
  }
  // Every frame's byte was taken and echoed: the main CPU counted the replies.
  const uint32_t offset = synthetic_game::reply_count_address - 0x500000;
  uint32_t replies = 0;
  for (int i = 3; i >= 0; --i)
    replies = replies << 8 | board.work_ram()[offset + static_cast<uint32_t>(i)];
  EXPECT_GE(replies, static_cast<uint32_t>(frames - 3));
  EXPECT_TRUE(board.sound_board()->command_queue.empty());
  EXPECT_GT(loud_frames, 0);
  EXPECT_LT(loud_frames, frames);
}

}  // namespace
