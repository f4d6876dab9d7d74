// The MPEG board's output in the sound board's 48 kHz mix: a 1 kHz tone from
// the data ROM comes out at 1 kHz, at the MPEG board's volume times the
// music gain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "board/sound_board/kxaudio.h"
#include "chips/mpeg/mpeg_streams.h"
#include "board/mpeg_board/mpeg_board_programs.h"

namespace {

using namespace mpeg_board_programs;

TEST(kxaudio_mpeg, the_mpeg_board_is_resampled_to_48_khz_at_the_music_gain) {
  const std::vector<uint8_t> stream = mpeg_test::make_stream(
      {mpeg_test::encoder::twolame, 32000, 's', 192, false, false, 1.0, 1000});
  std::vector<unsigned char> program =
      player({stream_offset, static_cast<uint32_t>(stream_offset + stream.size())});
  std::vector<unsigned char> data = data_with(stream);
  std::vector<unsigned char> sound_program, samples1, samples2;
  for (float gain : {1.0f, 0.25f}) {
    SCOPED_TRACE(gain);
    kxaudio audio(sound_program, samples1, samples2);
    audio.attach_mpeg_board(program, data);
    audio.reset();
    audio.music_gain = gain;
    std::vector<int16_t> out;
    for (int line = 0; line < 424 * 15; ++line) audio.run(41.0, out);  // about 0.26 s
    // A tenth of a second from 0.1 s on, well past the start of playback.
    const size_t first = 4800, count = 4800;
    ASSERT_GE(out.size() / 2, first + count);
    int crossings = 0;
    double peak = 0.0;
    for (size_t n = first; n < first + count; ++n) {
      const int16_t left = out[2 * n], right = out[2 * n + 1];
      EXPECT_NEAR(left, right, 1.0);
      if ((out[2 * n - 2] < 0) != (left < 0)) ++crossings;
      peak = std::max(peak, std::abs(static_cast<double>(left)));
    }
    // 1 kHz over 0.1 s crosses zero 200 times.
    EXPECT_NEAR(crossings, 200, 2);
    const double expected_peak = 0.5 * 32768.0 * 127.0 / 128.0 * gain;
    EXPECT_NEAR(peak, expected_peak, expected_peak * 0.02);
  }
}

}  // namespace
