// The sound board's memory map, command link, sample banks, FM timers and mix.

#include "board/sound_board/kxaudio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "chips/m68k/m68k.h"

namespace {

// A program that only loops on itself at 0x400.
std::vector<unsigned char> idle_program() {
  std::vector<unsigned char> rom(0x40000, 0);
  // Initial stack pointer 0x00f10000 and program counter 0x400.
  const unsigned char vectors[8] = {0x00, 0xf1, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
  std::copy(std::begin(vectors), std::end(vectors), rom.begin());
  // 0x60fe is bra.s with displacement -2: 0x402 - 2 = 0x400, the instruction itself.
  rom[0x400] = 0x60;
  rom[0x401] = 0xfe;
  // A marker for the memory map test, which finds it both at 0x020000 and at 0x080000.
  rom[0x20000] = 0x12;
  rom[0x20001] = 0x34;
  return rom;
}

// The vectors are declared before the board so that they are built first and destroyed last. The
// board reads them in place: the bank test fills samples1 after the board exists and expects to
// hear it.
struct kxaudio_test : testing::Test {
  std::vector<unsigned char> program = idle_program(), samples1, samples2;
  kxaudio audio{program, samples1, samples2};
  void SetUp() override { audio.reset(); }
};

TEST_F(kxaudio_test, a_scanline_gives_one_or_two_silent_frames) {
  std::vector<int16_t> out;
  for (int line = 0; line < 424; ++line) {
    const size_t before = out.size();
    // 41 microseconds at 48 kHz are 1.968 frames, so the fraction carried between calls makes a
    // call give one frame now and then instead of two.
    audio.run(41.0, out);
    const size_t frames = (out.size() - before) / 2;
    EXPECT_TRUE(frames == 1 || frames == 2) << "line " << line;
  }
  const size_t frames = out.size() / 2;
  // 424 x 41 = 17384 microseconds, or 834.4 frames at 48 kHz. The carried fraction decides between
  // 834 and 835.
  EXPECT_TRUE(frames == 834 || frames == 835) << frames;
  for (int16_t sample : out) ASSERT_EQ(sample, 0);
}

TEST_F(kxaudio_test, reset_empties_both_queues_and_keeps_gains) {
  audio.command_queue.push_back(1);
  audio.reply_queue.push_back(2);
  // The gain is a setting of the host and not machine state, so it has to survive the reset that
  // empties the queues.
  audio.music_gain = 0.5f;
  audio.reset();
  EXPECT_TRUE(audio.command_queue.empty());
  EXPECT_TRUE(audio.reply_queue.empty());
  EXPECT_EQ(audio.music_gain, 0.5f);
}

TEST_F(kxaudio_test, memory_map_reads) {
  audio.write8(0xf01234, 0xab);
  audio.write16(0xf01236, 0xcdef);
  struct row {
    uint32_t address;
    int width;
    uint32_t value;
  };
  // The device ports here answer on odd addresses; their even bytes read 0xff, hence 0xff85 for a
  // word at 0xc20002. The last row has a bit above the 24-bit address bus, which is dropped:
  // 0x1f01234 reads the RAM at 0xf01234.
  const row rows[] = {
      {0x000400, 16, 0x60fe}, {0x080000, 16, 0x1234}, {0x080001, 8, 0x34}, {0x020000, 8, 0x12},
      {0xf01234, 8, 0xab},    {0xf01236, 16, 0xcdef}, {0xf01237, 8, 0xef}, {0xc20003, 8, 0x85},
      {0xc20002, 16, 0xff85}, {0xc20001, 8, 0x00},    {0xc40001, 8, 0x00}, {0xc60007, 8, 0x00},
      {0xc40000, 8, 0xff},    {0xc50001, 8, 0xff},    {0xc70001, 8, 0xff}, {0xd00001, 8, 0x00},
      {0xd00000, 8, 0xff},    {0xd00002, 16, 0xff00}, {0x123456, 8, 0xff}, {0x050000, 16, 0xffff},
      {0xff0001, 8, 0xff},    {0x1f01234, 8, 0xab}};
  for (const row& r : rows) {
    const uint32_t got = r.width == 8 ? audio.read8(r.address) : audio.read16(r.address);
    EXPECT_EQ(got, r.value) << std::hex << r.address;
  }
  // ROM ignores writes.
  audio.write8(0x000400, 0);
  audio.write16(0x080000, 0);
  EXPECT_EQ(audio.read16(0x000400), 0x60fe);
  EXPECT_EQ(audio.read16(0x080000), 0x1234);
}

TEST_F(kxaudio_test, command_latch_takes_one_byte_per_run) {
  std::vector<int16_t> out;
  audio.command_queue.assign({0x41, 0x42});
  audio.run(41, out);
  EXPECT_EQ(audio.latch(), 0x41);
  // The status was 0x85 with an empty latch. Bit 1 is added while a byte waits.
  EXPECT_EQ(audio.read8(0xc20003), 0x87);
  EXPECT_EQ(audio.read16(0xc20002), 0xff87);
  // The program here never reads the latch: the next byte waits.
  audio.run(41, out);
  EXPECT_EQ(audio.latch(), 0x41);
  EXPECT_EQ(audio.command_queue.size(), 1u);
  // Reading the port takes the byte: the latch goes to -1, its empty value, and a second read
  // gives 0x00.
  EXPECT_EQ(audio.read8(0xc20001), 0x41);
  EXPECT_EQ(audio.latch(), -1);
  EXPECT_EQ(audio.read8(0xc20001), 0x00);
  // The latch is free again, so this run moves the next queued byte into it.
  audio.run(41, out);
  EXPECT_EQ(audio.latch(), 0x42);
  // Reply bytes queue up for the main board.
  audio.write8(0xc20001, 7);
  // Only the odd byte of the word reaches the port, so 0x0108 sends 8 and the 0x01 is lost.
  audio.write16(0xc20000, 0x0108);
  EXPECT_EQ(audio.reply_queue, (std::deque<uint8_t>{7, 8}));
}

TEST_F(kxaudio_test, sample_banks_select_the_upper_megabytes) {
  // Two megabytes make exactly banks 0 and 1 of the upper window.
  samples1.assign(0x200000, 0);
  // Sample 0 starts at 0x100100: in bank 1 that is offset 0x100100, in bank
  // 0 offset 0x000100 (silent).
  const unsigned char header[12] = {0x10, 0x01, 0x00, 0x00, 0x00, 0xff,
                                    0xc0, 0x00, 0xf0, 0x00, 0x0f, 0x00};
  std::copy(std::begin(header), std::end(header), samples1.begin());
  // A square wave of signed bytes, +96 and -96, changing every 8 samples.
  for (int i = 0; i < 64; ++i) samples1[0x100100 + static_cast<size_t>(i)] = (i & 8) ? 0x60 : 0xa0;
  auto play = [&] {
    // Pairs of register number and value. Register 4 comes last because its 0x80 keys the note on,
    // when sample number, pitch and level must already be set.
    const uint8_t writes[][2] = {{0, 0x00}, {1, 0x00}, {2, 0x00}, {3, 0x10}, {5, 0x01}, {4, 0x80}};
    for (const auto& w : writes) {
      // Each register write takes three port writes: the slot, the register number, then the data
      // that goes to the pair just selected.
      audio.write8(0xc40003, 0);
      audio.write8(0xc40005, w[0]);
      audio.write8(0xc40001, w[1]);
    }
    std::vector<int16_t> out;
    for (int i = 0; i < 50; ++i) audio.run(41, out);
    // The first outputs still blend the previous play's last samples.
    int peak = 0;
    // 20 values are 10 stereo frames, out of about 98 that the 50 runs produce.
    for (size_t k = 20; k < out.size(); ++k) peak = std::max(peak, std::abs(static_cast<int>(out[k])));
    return peak;
  };
  EXPECT_EQ(play(), 0);
  audio.write8(0xc50001, 1);
  EXPECT_GT(play(), 1000);
  audio.write16(0xc50000, 0x0002);  // bank 2 lies beyond this ROM: silence
  EXPECT_EQ(play(), 0);
  // Bank 2 must stay selected. Had this write reached the register, bank 1 would sound again.
  audio.write8(0xc50000, 1);  // even byte: ignored
  EXPECT_EQ(play(), 0);
}

TEST(ym_glue, timer_periods_are_exact) {
  // A countdown of k x 144 expires after exactly k samples, period after
  // period (the overrun is carried into the re-armed countdown).
  for (int samples : {1, 2, 56, 1024}) {
    kxaudio::ym_glue glue;
    glue.chip.reset();
    // Timer A counts up from this 10-bit value to 1024. For 56 samples it is 968, written as 0xf2
    // (the upper eight bits) and 0 (the lower two).
    const int value = 1024 - samples;
    glue.chip.write(0, 0x24);
    glue.chip.write(1, static_cast<uint8_t>(value >> 2));
    glue.chip.write(0, 0x25);
    glue.chip.write(1, static_cast<uint8_t>(value & 3));
    glue.chip.write(0, 0x27);
    // 0x15 loads timer A (bit 0), enables its flag (bit 2) and clears the flag (bit 4).
    glue.chip.write(1, 0x15);
    int32_t out[2];
    std::vector<int> expiries;
    for (int n = 1; n <= samples * 4; ++n) {
      glue.step(out);
      if (glue.chip.read(0) & 1) {
        expiries.push_back(n);
        // Register 0x27 is still selected, so a data write alone clears the flag. Without it the
        // flag would stay set and every later sample would count as an expiry.
        glue.chip.write(1, 0x15);
      }
    }
    EXPECT_EQ(expiries, (std::vector<int>{samples, 2 * samples, 3 * samples, 4 * samples}))
        << samples;
  }
}

// An MPEG board stand-in that plays a constant.
struct constant_input : kxaudio_mpeg_input {
  float value;
  // Borrowed from the test, so it has to outlive the board that owns this input.
  std::vector<uint8_t>* commands;
  constant_input(float v, std::vector<uint8_t>* c) : value(v), commands(c) {}
  void reset() override {}
  void command(uint8_t byte) override { commands->push_back(byte); }
  void run(double microseconds, std::vector<float>& left, std::vector<float>& right) override {
    // 0.032 frames per microsecond is 32 kHz, so a call for 1000 microseconds gives 32 frames.
    const int n = static_cast<int>(std::lround(microseconds * 0.032));
    left.insert(left.end(), static_cast<size_t>(n), value);
    // The opposite sign on the right makes swapped channels visible and lets one value reach both
    // clamping limits.
    right.insert(right.end(), static_cast<size_t>(n), -value);
  }
};

TEST_F(kxaudio_test, an_mpeg_input_is_scaled_mixed_and_clamped) {
  std::vector<unsigned char> mpeg_program{1}, mpeg_data{2};
  EXPECT_FALSE(audio.has_mpeg_board());
  audio.attach_mpeg_board(mpeg_program, mpeg_data);
  EXPECT_TRUE(audio.has_mpeg_board());
  std::vector<uint8_t> commands;
  for (float value : {1000.0f, 1e6f}) {
    audio.attach_mpeg_input(std::make_unique<constant_input>(value, &commands));
    audio.reset();
    audio.music_gain = 0.5f;
    std::vector<int16_t> out;
    for (int i = 0; i < 100; ++i) audio.run(41, out);
    // Only the last frame counts, when the start of playback is long past. 1000 x 0.5 gives 500,
    // while 1e6 x 0.5 = 500000 has to stop at the 16-bit limits instead of wrapping.
    const int16_t left = out[out.size() - 2], right = out.back();
    if (value < 32768) {
      EXPECT_EQ(left, 500);
      EXPECT_EQ(right, -500);
    } else {
      EXPECT_EQ(left, 32767);
      EXPECT_EQ(right, -32768);
    }
  }
  // A byte written to the reply port is also handed to the MPEG input, and within the write
  // itself: the board is not run again before the check.
  audio.write8(0xc20001, 0x5a);
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x5a}));
}

TEST(kxaudio_boards, two_boards_keep_their_own_68000) {
  std::vector<unsigned char> a = idle_program(), b = idle_program(), none;
  // The second program loops at 0x500.
  b[6] = 0x05;
  b[0x500] = 0x60;
  b[0x501] = 0xfe;
  kxaudio first(a, none, none), second(b, none, none);
  first.reset();
  second.reset();
  std::vector<int16_t> out;
  for (int i = 0; i < 10; ++i) {
    first.run(41, out);
    // Register 16 is the program counter of the current 68000. No make_current() is needed, since
    // run() leaves its own board current.
    EXPECT_EQ(m68k_read_register(nullptr, 16), 0x400u);
    second.run(41, out);
    EXPECT_EQ(m68k_read_register(nullptr, 16), 0x500u);
  }
}

}  // namespace
