// The assembled sound program on the board: commands through the latch, an
// FM note and a looped sample in the mixed output, a WAV for listening, and
// the same output with and without the idle-loop skip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "board/sound_board/sound_board_fixture.h"
#include "support/sound/measure.h"

namespace {

using sound_board_test::board_under_test;

// Drives the assembled sound program with command bytes and measures what the board plays.
// Commands go into the board's queue, frames() collects interleaved 16-bit output, and to_stereo()
// turns that into the two scaled channels the pitch and level measurements take. Pitches are
// checked against values derived from the chips' own clocks. The last test runs two boards on one
// script and needs their samples, replies and work RAM to agree, so both must get each command at
// the same frame.
measure::stereo to_stereo(const std::vector<int16_t>& out) {
  measure::stereo s;
  s.rate = kxaudio::output_rate;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    s.left.push_back(out[i] / 32768.0);
    s.right.push_back(out[i + 1] / 32768.0);
  }
  return s;
}

int peak(const std::vector<int16_t>& out) {
  int p = 0;
  // Widened to int first, so that -32768 gives 32768 instead of overflowing 16 bits.
  for (int16_t v : out) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

void write_wav(const std::filesystem::path& path, const std::vector<int16_t>& out) {
  std::ofstream f(path, std::ios::binary);
  // Writes the bytes in the host's order. WAV fields are little-endian, so this relies on a
  // little-endian host, as does the sample data below.
  auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(out.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
  // data header make 36.
  put32(36 + bytes);
  f.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(2);
  put32(kxaudio::output_rate);
  // Bytes per second: two channels of two bytes make 4 per frame.
  put32(kxaudio::output_rate * 4);
  put16(4);
  put16(16);
  f.write("data", 4);
  put32(bytes);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(bytes));
}

TEST(sound_program, both_idle_loops_are_found) {
  board_under_test t;
  const auto& loops = t.board->idle_loops();
  ASSERT_EQ(loops.size(), 2u);
  // Kind 1 is the status poll and kind 0 the table scan. The scan tests bit 0 of byte 2 in entries
  // 16 bytes apart.
  EXPECT_EQ(loops[0].kind, 1);
  EXPECT_EQ(loops[1].kind, 0);
  EXPECT_EQ(loops[1].bit, 0);
  EXPECT_EQ(loops[1].displacement, 2);
  EXPECT_EQ(loops[1].stride, 16u);
}

TEST(sound_program, a_command_reaches_the_program_and_its_echo_comes_back) {
  board_under_test t;
  std::vector<int16_t> out;
  t.board->command_queue.push_back(3);
  t.board->command_queue.push_back(0);
  t.board->run(41, out);
  // One byte is latched per call; the program takes it within the call.
  EXPECT_EQ(t.board->command_queue.size(), 1u);
  t.board->run(41, out);
  // A whole frame more gives the program time to send both echoes.
  t.frames(1, out);
  EXPECT_EQ(t.board->reply_queue, (std::deque<uint8_t>{3, 0}));
  EXPECT_GT(t.board->read8(0xf00010) | t.board->read8(0xf00013), 0) << "timer ticks";
}

TEST(sound_program, an_fm_note_and_a_sample_loop_in_the_mix) {
  struct row {
    std::vector<uint8_t> commands;
    double pitch;  // 0: not measured
  };
  // FM pitch is the frequency number times 2^(block - 1) times the sample rate over 2^20. With
  // 1038 and a factor of 8 (block 4) at 55555 Hz that is about 439.96 Hz.
  const double fm_pitch = 1038 * 8 * 55555.0 / 1048576.0;
  // The chip's sample rate, 10 MHz / 224 = 44643 Hz, over the 64 samples of the looped sine cycle:
  // about 697.5 Hz.
  const double pcm_pitch = 10000000.0f / 224.0f / 64.0;
  const row rows[] = {{{1}, fm_pitch}, {{2}, pcm_pitch}, {{1, 2}, 0}};
  std::vector<int16_t> mixed;
  for (const row& r : rows) {
    board_under_test t;
    for (uint8_t c : r.commands) t.board->command_queue.push_back(c);
    std::vector<int16_t> out;
    // 60 frames are about 1.04 s, enough to cover the measured stretch from 0.2 to 0.9.
    t.frames(60, out);
    const measure::stereo s = to_stereo(out);
    EXPECT_GT(measure::level_db(s.left, s.rate, 0.2, 0.9), -40.0);
    EXPECT_LT(peak(out), 32767) << "clipped";
    if (r.pitch > 0) {
      const double f = measure::frequency(s.left, s.rate, 0.2, 0.9, r.pitch);
      EXPECT_NEAR(measure::cents(f, r.pitch), 0.0, 1.0) << r.pitch;
      EXPECT_NEAR(measure::cents(measure::frequency(s.right, s.rate, 0.2, 0.9, r.pitch), r.pitch),
                  0.0, 1.0);
    } else {
      // With two tones sounding there is no single pitch to check, so this mix is kept for the WAV
      // file.
      mixed = out;
    }
  }
  // Command 3 releases both: silence after the release.
  board_under_test t;
  // The latch takes at most one byte per line, so the commands still arrive one after the other
  // and in order.
  t.board->command_queue.assign({1, 2, 3});
  std::vector<int16_t> out;
  t.frames(30, out);
  // The last 2000 values are 1000 stereo frames, about 21 ms. The check is for exact zero, so even
  // a faint remainder of either voice fails.
  EXPECT_EQ(peak(std::vector<int16_t>(out.end() - 2000, out.end())), 0);
  write_wav(std::filesystem::path(KX_TEST_OUTPUT_DIR) / "sound_program_fm_and_pcm.wav", mixed);
}

TEST(sound_program, the_idle_skip_changes_nothing_over_600_frames) {
  board_under_test skipping(true), plain(false);
  ASSERT_TRUE(skipping.board->idle_skip_enabled());
  ASSERT_FALSE(plain.board->idle_skip_enabled());
  // Commands at a few frames: note, sample, release, both again.
  const std::pair<int, uint8_t> script[] = {{2, 1},   {90, 2},  {250, 3},
                                            {320, 1}, {321, 2}, {500, 3}};
  std::vector<int16_t> a, b;
  for (int frame = 0; frame < 600; ++frame) {
    // Both boards get the command before either runs the frame, so it arrives on the same line for
    // both.
    for (const auto& [at, command] : script) {
      if (at == frame) {
        skipping.board->command_queue.push_back(command);
        plain.board->command_queue.push_back(command);
      }
    }
    skipping.frames(1, a);
    plain.frames(1, b);
  }
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "outputs differ";
  EXPECT_EQ(skipping.board->reply_queue, plain.board->reply_queue);
  // Matching samples could hide a difference that has not been heard yet, so the start of work RAM
  // is compared too.
  for (uint32_t at = 0xf00000; at < 0xf00200; ++at)
    ASSERT_EQ(skipping.board->read8(at), plain.board->read8(at)) << std::hex << at;
  EXPECT_GT(skipping.board->skipped_cycles_total(), 0u);
  EXPECT_EQ(plain.board->skipped_cycles_total(), 0u);
  // The share is taken of 410 cycles for each 41 microsecond line.
  std::printf("idle skip: %.1f%% of 600 frames' cycles skipped\n",
              100.0 * skipping.board->skipped_cycles_total() / (600.0 * 424 * 410));
  write_wav(std::filesystem::path(KX_TEST_OUTPUT_DIR) / "sound_program_600_frames.wav", a);
}

}  // namespace
