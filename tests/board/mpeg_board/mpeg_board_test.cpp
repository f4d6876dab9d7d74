// The MPEG board through its Z80: the serial link's latch timing and status,
// playback of encoded streams from the data ROM with volume, channel modes,
// looping and stopping, and the output rate.
#include "board/mpeg_board/mpeg_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "chips/mpeg/mpeg_streams.h"
#include "board/mpeg_board/mpeg_board_programs.h"

namespace {

using namespace mpeg_board_programs;
using mpeg_test::encoder;
using mpeg_test::recipe;

// Counts 36-cycle polls of the status port in DE; each byte that arrives is
// logged at 0x8000 on as (byte, polls since the previous byte).
program latch_logger() {
  program code = {z80::di};
  z80::enable_reception(code);
  const program rest = {
      0xdd, 0x21, 0x00, 0x80,              // ld ix,8000h
      0x11, 0x00, 0x00,                    // ld de,0
      0x13,                                // loop: inc de         6
      0xdb, 0xf1,                          //   in a,(f1h)         11
      0xe6, 0x02,                          //   and 2              7
      0x28, 0xf9,                          //   jr z,loop          12
      0xdb, 0xf0,                          // in a,(f0h)
      0xdd, 0x77, 0x00,                    // ld (ix+0),a
      0xdd, 0x73, 0x01,                    // ld (ix+1),e
      0xdd, 0x72, 0x02,                    // ld (ix+2),d
      0xdd, 0x23, 0xdd, 0x23, 0xdd, 0x23,  // inc ix x3
      0x11, 0x00, 0x00,                    // ld de,0
      0x18, 0xe3,                          // jr loop
  };
  code.insert(code.end(), rest.begin(), rest.end());
  return code;
}
// Cycles from program start to the status read of poll k, and between the
// status reads that saw two bytes when the second was seen at poll k.
constexpr int setup_cycles = 4 + 4 * 18 + 14 + 10;
int first_seen_at(int polls) {
  return setup_cycles + 36 * (polls - 1) + 6;
}
int seen_apart(int polls) {
  return 145 + 36 * (polls - 1) + 6;
}
constexpr int poll_cycles = 36;

struct logged_byte {
  int byte, polls;
};
std::vector<logged_byte> read_log(const mpeg_board& board, int count) {
  std::vector<logged_byte> log;
  for (int i = 0; i < count; ++i) {
    const auto ram = board.ram();
    log.push_back({ram[3 * i], ram[3 * i + 1] | ram[3 * i + 2] << 8});
  }
  return log;
}

std::vector<unsigned char> no_data;

void run_for(mpeg_board& board, double microseconds, std::vector<float>* left = nullptr,
             std::vector<float>* right = nullptr) {
  std::vector<float> l, r;
  for (double done = 0.0; done < microseconds; done += 41.0) {
    board.run(41.0, left ? *left : l, right ? *right : r);
  }
}

TEST(mpeg_board_link, back_to_back_bytes_reach_the_z80_1280_cycles_apart) {
  mpeg_board board(latch_logger(), no_data);
  run_for(board, 100.0);
  for (uint8_t byte : {0x11, 0x22, 0x33}) board.send_command(byte);
  run_for(board, 2000.0);
  const std::vector<logged_byte> log = read_log(board, 3);
  EXPECT_EQ(log[0].byte, 0x11);
  EXPECT_EQ(log[1].byte, 0x22);
  EXPECT_EQ(log[2].byte, 0x33);
  for (int i = 1; i < 3; ++i) {
    const int apart = seen_apart(log[i].polls);
    EXPECT_GE(apart, mpeg_board::feed_interval - poll_cycles) << "byte " << i;
    EXPECT_LE(apart, mpeg_board::feed_interval + poll_cycles) << "byte " << i;
  }
}

TEST(mpeg_board_link, a_byte_to_an_idle_board_waits_1280_cycles_after_the_queue_was_empty) {
  mpeg_board board(latch_logger(), no_data);
  run_for(board, 1000.0);
  const uint32_t sent_at = board.cpu().cycles;
  board.send_command(0x5a);
  run_for(board, 1000.0);
  const std::vector<logged_byte> log = read_log(board, 1);
  EXPECT_EQ(log[0].byte, 0x5a);
  const int seen = first_seen_at(log[0].polls);
  EXPECT_GE(seen, static_cast<int>(sent_at) + mpeg_board::feed_interval - poll_cycles);
  EXPECT_LE(seen, static_cast<int>(sent_at) + mpeg_board::feed_interval + 2 * poll_cycles);
}

// Stores the status at 0x8000 until it shows an overrun; then takes the byte,
// stores the status at 0x8001, clears the overrun and stores it at 0x8002.
program status_watcher(bool reception) {
  program code = {z80::di};
  if (reception) {
    z80::enable_reception(code);
  } else {
    z80::out(code, 0xf1, 0x00);
    z80::out(code, 0xf1, 0x00);
  }
  const program rest = {
      0xdb,      0xf1,        // loop: in a,(f1h)
      0x32,      0x00, 0x80,  //   ld (8000h),a
      0xcb,      0x67,        //   bit 4,a
      0x28,      0xf7,        //   jr z,loop
      0xdb,      0xf0,        // in a,(f0h)
      0xdb,      0xf1,        // in a,(f1h)
      0x32,      0x01, 0x80,  // ld (8001h),a
      0x3e,      0x14,        // ld a,14h: reception on, overrun cleared
      0xd3,      0xf1,        // out (f1h),a
      0xdb,      0xf1,        // in a,(f1h)
      0x32,      0x02, 0x80,  // ld (8002h),a
      z80::halt,
  };
  code.insert(code.end(), rest.begin(), rest.end());
  return code;
}

TEST(mpeg_board_link, status_shows_the_latch_and_overruns) {
  mpeg_board board(status_watcher(true), no_data);
  run_for(board, 100.0);
  EXPECT_EQ(board.ram()[0], 0x85);
  board.send_command(1);
  run_for(board, 400.0);
  EXPECT_EQ(board.ram()[0], 0x87);
  board.send_command(2);
  run_for(board, 400.0);
  EXPECT_EQ(board.ram()[0], 0x97);
  EXPECT_EQ(board.ram()[1], 0x95);
  EXPECT_EQ(board.ram()[2], 0x85);
}

TEST(mpeg_board_link, bytes_are_lost_while_reception_is_off) {
  mpeg_board board(status_watcher(false), no_data);
  board.send_command(1);
  board.send_command(2);
  run_for(board, 1000.0);
  EXPECT_EQ(board.ram()[0], 0x85);
}

// --- playback ---------------------------------------------------------------

// The pairs produced before the program started playback: the offset, up
// to 16, at which `played` best matches channel `channel` of `expected`
// (interleaved, with `channels` channels) scaled by `gain`.
size_t playback_lead(const std::vector<float>& played, const std::vector<int16_t>& expected,
                     int channels, int channel, float gain) {
  size_t best = 0;
  double best_error = -1.0;
  for (size_t lead = 0; lead <= 16; ++lead) {
    double error = 0.0;
    for (size_t n = 0; n < 4096 && lead + n < played.size(); ++n) {
      error += std::abs(played[lead + n] - expected[n * channels + channel] * gain);
    }
    if (best_error < 0.0 || error < best_error) {
      best = lead;
      best_error = error;
    }
  }
  return best;
}

std::vector<int16_t> our_decode(const std::vector<uint8_t>& stream) {
  mpeg_audio decoder(stream.data(), stream.size());
  std::vector<int16_t> frame(2 * mpeg_audio::frame_samples), all;
  int position = 0, samples = 0, rate = 0, channels = 0;
  while (decoder.decode_frame(position, static_cast<int>(stream.size() * 8), frame.data(), samples,
                              rate, channels)) {
    all.insert(all.end(), frame.begin(), frame.begin() + samples * channels);
  }
  return all;
}

struct mix_case {
  const char* name;
  char mode;  // the stream's channel mode
  unsigned char volume;
  int channel_mode;
  // Expected left and right from the reference's left and right.
  float (*left)(float l, float r, float v);
  float (*right)(float l, float r, float v);
};

class mpeg_board_mix : public testing::TestWithParam<mix_case> {};

// The board plays a 32 kHz stream from its data ROM as libmpg123 decodes it,
// within one step, scaled by the volume and routed by the channel mode.
TEST_P(mpeg_board_mix, plays_the_stream_as_libmpg123_decodes_it) {
  const mix_case& c = GetParam();
  const recipe stream_recipe{
      encoder::twolame, 32000, c.mode, c.mode == 'm' ? 64 : 128, false, false, 0.5};
  const std::vector<uint8_t> stream = mpeg_test::make_stream(stream_recipe);
  const mpeg_test::decoded reference = mpeg_test::reference_decode(stream);
  const auto frames = static_cast<size_t>(reference.samples.size()) / reference.channels;
  playback p{stream_offset, static_cast<uint32_t>(stream_offset + stream.size())};
  p.volume = c.volume;
  p.channel_mode = c.channel_mode;
  mpeg_board board(player(p), data_with(stream));
  // Until some way past the stream's end.
  const double microseconds = (static_cast<double>(frames) + 2000.0) * 1e6 / 32000.0;
  std::vector<float> left, right;
  run_for(board, microseconds, &left, &right);
  EXPECT_FALSE(board.playing());
  // The pairs before the program started playback are silent; then the
  // stream follows.
  const float v = static_cast<float>(~c.volume & 0x7f) / 128.0f;
  const int source = c.channel_mode == 2 ? reference.channels - 1 : 0;
  const size_t lead = playback_lead(left, reference.samples, reference.channels, source,
                                    c.channel_mode == 3 ? 0.0f : v);
  ASSERT_GE(left.size(), lead + frames);
  for (size_t n = 0; n < lead; ++n) ASSERT_EQ(left[n], 0.0f);
  float worst = 0.0f;
  for (size_t n = 0; n < frames; ++n) {
    const float l = reference.samples[n * reference.channels];
    const float r = reference.samples[n * reference.channels + reference.channels - 1];
    worst = std::max(worst, std::abs(left[lead + n] - c.left(l, r, v)));
    worst = std::max(worst, std::abs(right[lead + n] - c.right(l, r, v)));
  }
  EXPECT_LE(worst, 1.0f);
  for (size_t n = lead + frames; n < left.size(); ++n) {
    ASSERT_EQ(left[n], 0.0f) << "sound after the stream's end at " << n;
    ASSERT_EQ(right[n], 0.0f);
  }
}

float left_of(float l, float, float v) {
  return l * v;
}
float right_of(float, float r, float v) {
  return r * v;
}
float silent(float, float, float) {
  return 0.0f;
}

INSTANTIATE_TEST_SUITE_P(
    cases, mpeg_board_mix,
    testing::Values(mix_case{"stereo_full_volume", 'j', 0x00, 0, left_of, right_of},
                    mix_case{"stereo_half_volume", 's', 0x3f, 0, left_of, right_of},
                    mix_case{"left_on_both_sides", 's', 0x00, 1, left_of, left_of},
                    mix_case{"right_on_both_sides", 's', 0x00, 2, right_of, right_of},
                    mix_case{"channel_mode_3_is_silent", 's', 0x00, 3, silent, silent},
                    mix_case{"volume_7f_is_silent", 's', 0x7f, 0, silent, silent},
                    // One channel plays on both sides.
                    mix_case{"mono_on_both_sides", 'm', 0x00, 0, left_of, left_of}),
    [](const testing::TestParamInfo<mix_case>& info) { return info.param.name; });

const std::vector<uint8_t>& short_stream() {
  static const std::vector<uint8_t> stream =
      mpeg_test::make_stream({encoder::twolame, 32000, 's', 128, false, false, 0.25});
  return stream;
}

TEST(mpeg_board_loop, a_looped_stretch_starts_again_at_its_loop_start) {
  const std::vector<uint8_t>& stream = short_stream();
  const auto end = static_cast<uint32_t>(stream_offset + stream.size());
  playback p{stream_offset, end, 2};
  p.loop_start = stream_offset;
  p.loop_end = end;
  mpeg_board board(player(p), data_with(stream));
  std::vector<float> left, right;
  run_for(board, 0.25 * 2.5e6, &left, &right);
  EXPECT_TRUE(board.playing());
  const std::vector<int16_t> once = our_decode(stream);
  const size_t lead = playback_lead(left, once, 2, 0, 127.0f / 128.0f);
  // The second pass differs from the first only while the window still holds
  // rows of the first pass's end.
  const size_t length = once.size() / 2;
  ASSERT_GT(left.size(), lead + 2 * length);
  for (size_t n = 512; n < length; ++n) {
    ASSERT_EQ(left[lead + length + n], left[lead + n]) << n;
    ASSERT_EQ(right[lead + length + n], right[lead + n]) << n;
  }
}

TEST(mpeg_board_loop, a_loop_start_where_decoding_fails_stops_the_stretch) {
  const std::vector<uint8_t>& stream = short_stream();
  const auto end = static_cast<uint32_t>(stream_offset + stream.size());
  playback p{stream_offset, end, 2};
  p.loop_start = 0x10;  // zeros: no frame there
  p.loop_end = 0x800;
  mpeg_board board(player(p), data_with(stream));
  std::vector<float> left, right;
  run_for(board, 0.25 * 1.5e6, &left, &right);
  EXPECT_FALSE(board.playing());
  const size_t played = our_decode(stream).size() / 2;
  ASSERT_GT(left.size(), played + 16);
  EXPECT_TRUE(std::all_of(left.begin() + static_cast<std::ptrdiff_t>(played + 16), left.end(),
                          [](float s) { return s == 0.0f; }));
}

// Plays a stretch, then keeps storing the address being decoded (ports
// 0xe2-0xe4) at 0x8000.
program address_watcher(const playback& p) {
  program code = player(p);
  code.pop_back();  // the halt
  const program rest = {
      0xdb, 0xe2, 0x32, 0x00, 0x80,  // loop: in a,(e2h); ld (8000h),a
      0xdb, 0xe3, 0x32, 0x01, 0x80,  //   in a,(e3h); ld (8001h),a
      0xdb, 0xe4, 0x32, 0x02, 0x80,  //   in a,(e4h); ld (8002h),a
      0x18, 0xef,                    //   jr loop
  };
  code.insert(code.end(), rest.begin(), rest.end());
  return code;
}

TEST(mpeg_board_registers, the_address_being_decoded_reads_back_high_byte_first) {
  const std::vector<uint8_t>& stream = short_stream();
  playback p{stream_offset, static_cast<uint32_t>(stream_offset + stream.size())};
  mpeg_board board(address_watcher(p), data_with(stream));
  // Where each frame's codes end, as byte addresses in the data ROM.
  std::vector<uint32_t> frame_ends;
  mpeg_audio decoder(stream.data(), stream.size());
  std::vector<int16_t> frame(2 * mpeg_audio::frame_samples);
  int position = 0, samples = 0, rate = 0, channels = 0;
  while (decoder.decode_frame(position, static_cast<int>(stream.size() * 8), frame.data(), samples,
                              rate, channels)) {
    frame_ends.push_back(stream_offset + static_cast<uint32_t>(position >> 3));
  }
  // The three bytes are stored one after another, so a snapshot taken just as
  // the decoder moves on can mix two addresses: keep one only when it is
  // still there a little later.
  const auto stored = [&] {
    const auto ram = board.ram();
    return uint32_t{ram[0]} << 16 | uint32_t{ram[1]} << 8 | ram[2];
  };
  std::vector<uint32_t> seen;
  for (int step = 0; step < 6; ++step) {
    run_for(board, 30000.0);  // about one frame
    uint32_t address = stored();
    for (run_for(board, 100.0); stored() != address; run_for(board, 100.0)) address = stored();
    seen.push_back(address);
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_NE(std::find(frame_ends.begin(), frame_ends.end(), seen[i]), frame_ends.end())
        << std::hex << seen[i];
    if (i > 0) {
      EXPECT_GT(seen[i], seen[i - 1]);
    }
  }
}

// --- timing -----------------------------------------------------------------

TEST(mpeg_board_timing, a_scanline_runs_164_cycles_and_gives_one_or_two_pairs) {
  // A loop of instructions of 4, 7 and 12 cycles, so that calls overshoot.
  const program spin = {0x00, 0x3e, 0x00, 0x18, 0xfb};  // nop; ld a,0; jr -5
  mpeg_board board(spin, no_data);
  std::vector<float> left, right;
  uint64_t cycles = 0;
  constexpr int lines = 424;
  for (int line = 0; line < lines; ++line) {
    const size_t before = left.size();
    const uint32_t start = board.cpu().cycles;
    board.run(41.0, left, right);
    cycles += board.cpu().cycles - start;
    const size_t pairs = left.size() - before;
    EXPECT_TRUE(pairs == 1 || pairs == 2) << "line " << line;
    EXPECT_GE(cycles, static_cast<uint64_t>(line + 1) * 164u);
    EXPECT_LT(cycles, static_cast<uint64_t>(line + 1) * 164u + 12u);
  }
  EXPECT_EQ(left.size(), cycles / mpeg_board::cycles_per_sample);
  EXPECT_EQ(right.size(), left.size());
}

TEST(mpeg_board_timing, reset_stops_playback_and_empties_the_link) {
  const std::vector<uint8_t>& stream = short_stream();
  playback p{stream_offset, static_cast<uint32_t>(stream_offset + stream.size())};
  mpeg_board board(player(p), data_with(stream));
  run_for(board, 20000.0);
  EXPECT_TRUE(board.playing());
  board.send_command(7);
  board.reset();
  EXPECT_FALSE(board.playing());
  EXPECT_EQ(board.cpu().pc, 0);
  std::vector<float> left, right;
  board.run(41.0, left, right);
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
