// The MultiPCM chip on synthetic sample ROMs: loop points, the end of a
// whole 64 KB sample, pitch across octaves, panning, levels, envelopes and
// the ports.

#include "chips/multipcm/multipcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/sound/measure.h"

namespace {

// Headers lie from address 0 at 12 bytes each, so sample numbers 0 to 340 fit below this address
// without running into the data.
constexpr uint32_t sample_data = 0x1000;

// The defaults describe an 8-bit sample with the fastest attack and release: full volume after one
// sample, and an immediate stop at key off.
struct header {
  uint32_t start = sample_data;
  bool twelve_bit = false;
  uint16_t loop = 0;
  // A length of 300 is stored as 0xfed4; 0 stands for the full 0x10000.
  uint16_t end_bytes = 0;  // stored as 0x10000 - end
  uint8_t attack_decay = 0xf0;
  uint8_t level_decay2 = 0x00;
  uint8_t scale_release = 0xff;
};

// The chip reads the ROM through a callback that looks at rom at the time of the call, so tests
// may fill it after SetUp(). Addresses past its end read as 0. rom is declared before chip, so it
// is built first and destroyed last.
struct multipcm_chip : testing::Test {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000, 0);
  multipcm_device chip{10000000, 28, 224,
                       [this](uint32_t a) { return a < rom.size() ? rom[a] : uint8_t{0}; }};

  void SetUp() override {
    chip.start();
    chip.reset();
  }
  // Writes the 12-byte header with its multi-byte values high byte first. The 12-bit flag shares
  // the top start byte: a start of 0x1000 becomes 00 10 00, or 40 10 00 with the flag.
  void put_header(int number, const header& h) {
    uint8_t* p = &rom[static_cast<size_t>(number) * 12];
    p[0] = static_cast<uint8_t>((h.start >> 16) | (h.twelve_bit ? 0x40 : 0));
    p[1] = static_cast<uint8_t>(h.start >> 8);
    p[2] = static_cast<uint8_t>(h.start);
    p[3] = static_cast<uint8_t>(h.loop >> 8);
    p[4] = static_cast<uint8_t>(h.loop);
    p[5] = static_cast<uint8_t>(h.end_bytes >> 8);
    p[6] = static_cast<uint8_t>(h.end_bytes);
    p[7] = 0;
    p[8] = h.attack_decay;
    p[9] = h.level_decay2;
    p[10] = h.scale_release;
    p[11] = 0;
  }
  // Port 1 selects the slot, port 2 the register, and port 0 takes the data, so the order matters.
  // Slot codes ending in binary 111 are skipped: slot 7 is written as 8 and slot 27 as 3 * 8 + 6 =
  // 30.
  void reg(int slot, int r, uint8_t data) {
    chip.write(1, static_cast<uint8_t>((slot / 7) * 8 + slot % 7));
    chip.write(2, static_cast<uint8_t>(r));
    chip.write(0, data);
  }
  // Pan, sample, pitch, level (jumped), key on.
  void play(int slot, int number, int octave, int pitch, int pan = 0, int level = 0) {
    reg(slot, 0, static_cast<uint8_t>(pan << 4));
    reg(slot, 1, static_cast<uint8_t>(number));
    // The ten pitch bits are split: the low six go here, above the sample number's high bit, and
    // the upper four into register 3.
    reg(slot, 2, static_cast<uint8_t>((pitch & 0x3f) << 2 | (number >> 8)));
    // The octave is stored plus one, so -1 becomes nibble 0. Octave 5 with pitch 700 gives 0xf0 in
    // register 2 (700 & 63 = 60, shifted by 2) and 0x6a here (6 and 700 >> 6 = 10).
    reg(slot, 3, static_cast<uint8_t>(((octave + 1) & 15) << 4 | pitch >> 6));
    // Bit 0 makes the level jump; without it the level glides from its previous value.
    reg(slot, 5, static_cast<uint8_t>(level << 1 | 1));
    // Key on comes last, when the note's other settings are in place.
    reg(slot, 4, 0x80);
  }
  // Advances the chip by count samples and scales the output to the range -1 to 1. Tests also call
  // it just to let time pass.
  measure::stereo render(int count) {
    std::vector<int16_t> l(static_cast<size_t>(count)), r(static_cast<size_t>(count));
    chip.generate(l.data(), r.data(), count);
    measure::stereo s;
    s.rate = chip.output_rate();
    for (int i = 0; i < count; ++i) {
      s.left.push_back(l[static_cast<size_t>(i)] / 32768.0);
      s.right.push_back(r[static_cast<size_t>(i)] / 32768.0);
    }
    return s;
  }
  // One cycle of a sine over `length` bytes at sample_data, looped whole.
  void sine_sample(int number, int length) {
    // The bytes are signed 8-bit values with a peak of 100. All samples made here share
    // sample_data, so a second call overwrites the first one's wave.
    for (int i = 0; i < length; ++i)
      rom[sample_data + static_cast<size_t>(i)] = static_cast<uint8_t>(
          static_cast<int8_t>(std::lround(100 * std::sin(2 * std::numbers::pi * i / length))));
    header h;
    h.loop = 0;
    h.end_bytes = static_cast<uint16_t>(0x10000 - length);
    put_header(number, h);
  }
};

TEST_F(multipcm_chip, pitch_across_octaves) {
  sine_sample(0, 4096);
  struct row {
    int octave, pitch;
  };
  for (const row r :
       {row{0, 0}, row{1, 512}, row{3, 100}, row{5, 700}, row{6, 1000}, row{7, 1023}}) {
    chip.reset();
    play(0, 0, r.octave, r.pitch);
    const measure::stereo s = render(22321);
    // Octave 0 with pitch 0 reads one byte per output sample, and one cycle is 4096 bytes. Row {1,
    // 512} reads 1.5 * 2 = 3 bytes per sample, hence 3 * rate / 4096.
    const double expected = (1.0 + r.pitch / 1024.0) * std::exp2(r.octave) * s.rate / 4096.0;
    const double f = measure::frequency(s.left, s.rate, 0.05, 0.5, expected);
    EXPECT_NEAR(measure::cents(f, expected), 0.0, 1.0) << r.octave << " " << r.pitch;
  }
}

TEST_F(multipcm_chip, octave_nibble_0_halves_the_step) {
  sine_sample(0, 256);
  play(0, 0, 0, 0);
  const uint32_t base = chip.slot_state(0).step;
  play(0, 0, -1, 0);
  EXPECT_EQ(chip.slot_state(0).step, base >> 1);
}

TEST_F(multipcm_chip, loop_points_hold_the_position_between_loop_and_end) {
  header h;
  h.loop = 100;
  h.end_bytes = 0x10000 - 300;
  put_header(0, h);
  play(0, 0, 1, 0);  // two bytes per sample
  bool looped = false;
  // Rendering single samples lets the test see every wrap. At two bytes per sample the end at 300
  // is reached after about 150 samples, and each later pass of 200 bytes takes 100.
  for (int i = 0; i < 2000; ++i) {
    // The position carries 12 fraction bits, which the shift removes.
    const uint32_t before = chip.slot_state(0).position >> 12;
    render(1);
    const uint32_t after = chip.slot_state(0).position >> 12;
    ASSERT_LT(after, 300u);
    if (after < before) {
      looped = true;
      EXPECT_GE(after, 100u);
    }
  }
  EXPECT_TRUE(looped);
}

TEST_F(multipcm_chip, a_whole_64k_sample_plays_to_its_end) {
  // End bytes 0 make the end 0x10000: the sample plays through 64 KB.
  header h;
  h.loop = 0x8000;
  h.end_bytes = 0;
  put_header(0, h);
  play(0, 0, 3, 0);  // eight bytes per sample
  render(4000);
  EXPECT_TRUE(chip.slot_state(0).playing);
  // 4000 samples of 8 bytes are 32000 bytes, so the note must still be on its first pass.
  EXPECT_GT(chip.slot_state(0).position >> 12, 31000u);
  render(8000);
  // 12000 samples cover 96000 bytes, 30464 past the end. That is less than the 0x8000 bytes of the
  // loop, so the position has wrapped once.
  EXPECT_GE(chip.slot_state(0).position >> 12, 0x8000u);
  EXPECT_LT(chip.slot_state(0).position >> 12, 0x10000u);
}

TEST_F(multipcm_chip, panning_sets_each_side) {
  sine_sample(0, 64);
  struct row {
    int pan;
    double left_db, right_db;  // relative to centre, -1000 for silence
  };
  // Values 1 to 7 lower the left side and 9 to 15 the right, by 3 dB a step: pan 2 gives -6 dB on
  // the left, pan 12 gives (16 - 12) * 3 = 12 dB less on the right. Pan 8 mutes both.
  const row rows[] = {{0, 0, 0},         {2, -6, 0},    {6, -18, 0},  {7, -1000, 0},
                      {8, -1000, -1000}, {9, 0, -1000}, {12, 0, -12}, {15, 0, -3}};
  play(0, 0, 0, 0, 0);
  const measure::stereo centre = render(8000);
  const double reference = measure::level_db(centre.left, centre.rate, 0.05, 0.15);
  for (const row& r : rows) {
    play(0, 0, 0, 0, r.pan);
    const measure::stereo s = render(8000);
    const double left = measure::level_db(s.left, s.rate, 0.05, 0.15) - reference;
    const double right = measure::level_db(s.right, s.rate, 0.05, 0.15) - reference;
    // Silence has no exact level to compare with, so rows marked -1000 get an upper bound instead.
    if (r.left_db < -100) {
      EXPECT_LT(left, -200) << r.pan;
    } else {
      EXPECT_NEAR(left, r.left_db, 0.5) << r.pan;
    }
    if (r.right_db < -100) {
      EXPECT_LT(right, -200) << r.pan;
    } else {
      EXPECT_NEAR(right, r.right_db, 0.5) << r.pan;
    }
  }
}

TEST_F(multipcm_chip, total_level_jumps_or_glides) {
  sine_sample(0, 64);
  play(0, 0, 0, 0, 0, 0);
  // Bit 0 is set, so the new level is in force before any sample is rendered.
  reg(0, 5, 40 << 1 | 1);
  EXPECT_EQ(chip.slot_state(0).total_level >> 12, 40u);
  // Upwards (quieter) 76/4096 of a step a sample, downwards 152/4096.
  reg(0, 5, 50 << 1);
  // Ten levels are 40960 units; at 76 a sample that takes 539 samples, which end 4 units past the
  // target. The next 1000 samples must leave the level there.
  render(539);
  EXPECT_EQ(chip.slot_state(0).total_level, (40u << 12) + 539u * 76);
  render(1000);
  const uint32_t settled = chip.slot_state(0).total_level;
  EXPECT_EQ(settled >> 12, 50u);
  reg(0, 5, 10 << 1);
  // 100 samples move 15200 units, under four levels, so the glide is still far from its target of
  // 10.
  render(100);
  EXPECT_EQ(chip.slot_state(0).total_level, settled - 100u * 152);
  // Each level step is 0.375 dB.
  reg(0, 5, 0 << 1 | 1);
  const measure::stereo loud = render(4000);
  // 32 steps of 0.375 dB make the 12 dB expected below.
  reg(0, 5, 32 << 1 | 1);
  const measure::stereo quiet = render(4000);
  EXPECT_NEAR(measure::level_db(quiet.left, quiet.rate, 0.01, 0.08) -
                  measure::level_db(loud.left, loud.rate, 0.01, 0.08),
              -12.0, 0.3);
}

TEST_F(multipcm_chip, envelope_edges) {
  sine_sample(0, 64);
  // Attack nibble 15 is at full volume after one sample.
  play(0, 0, 0, 0);
  render(1);
  EXPECT_EQ(chip.slot_state(0).volume, 0x3ff0000);
  // Attack nibble 0 stays at the key-on volume.
  reg(0, 7, 0x00);
  // Keying on through register 4 alone, without play(), keeps the attack value just written to
  // register 7.
  reg(0, 4, 0x80);
  render(5000);
  EXPECT_EQ(chip.slot_state(0).volume, 0x15f0000);
  // Release 15 stops at key off at once; a lower release fades and stops.
  reg(0, 4, 0x00);
  EXPECT_FALSE(chip.slot_state(0).playing);
  reg(0, 7, 0xf0);
  reg(0, 9, 0x0a);
  reg(0, 4, 0x80);
  render(10);
  reg(0, 4, 0x00);
  EXPECT_TRUE(chip.slot_state(0).playing);
  // State 3 is the release phase that key off enters.
  EXPECT_EQ(chip.slot_state(0).envelope_state, 3);
  render(44643);
  EXPECT_FALSE(chip.slot_state(0).playing);
}

TEST_F(multipcm_chip, twelve_bit_samples_unpack_two_in_three_bytes) {
  header h;
  h.twelve_bit = true;
  h.end_bytes = 0x10000 - 1000;
  put_header(0, h);
  // The middle byte is shared: its low nibble completes the first sample, 0x124, and its high
  // nibble the second, 0x563. Both are then shifted up by four bits to 16-bit scale.
  rom[sample_data] = 0x12;
  rom[sample_data + 1] = 0x34;
  rom[sample_data + 2] = 0x56;
  play(0, 0, 0, 0);
  // One sample a step: after each the previous sample is the one just read.
  ASSERT_EQ(chip.slot_state(0).step, 4096u);
  render(1);
  EXPECT_EQ(chip.slot_state(0).previous_sample, static_cast<int16_t>(0x1240));
  render(1);
  EXPECT_EQ(chip.slot_state(0).previous_sample, static_cast<int16_t>(0x5630));
}

TEST_F(multipcm_chip, ports_ignore_unselected_slots_and_high_registers) {
  reg(0, 0, 0x50);
  // The writes that follow all carry pan 15, so if any of them reached slot 0, its pan would no
  // longer be 5.
  chip.write(1, 7);  // selects nothing
  chip.write(2, 0);
  chip.write(0, 0xf0);
  chip.write(1, 0);
  chip.write(2, 11);
  chip.write(0, 0xf0);
  chip.write(3, 0xf0);
  EXPECT_EQ(chip.slot_state(0).pan, 5);
  for (int s = 0; s < 28; ++s) EXPECT_FALSE(chip.slot_state(s).playing);
  // Slot selects skip every eighth value.
  reg(27, 0, 0x30);
  EXPECT_EQ(chip.slot_state(27).pan, 3);
  // Starting from 1 shows that generate() really writes zeros when no slot is playing.
  int16_t l = 1, r = 1;
  chip.generate(&l, &r, 1);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 0);
}

}  // namespace
