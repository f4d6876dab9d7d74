// The chip's timers, flags, status, CSM and register decoding.

#include <gtest/gtest.h>

#include "chips/opn2/fm_stream.h"
#include "chips/opn2/opn2.h"

namespace {

// Drives the chip one sample at a time and checks its timers, status flags, key handling and DAC
// through the port interface. Register writes go in through set(), after which owner.step()
// produces a sample and then counts the timers, so an expiry is visible only after a step. The
// owner is declared before the chip because the chip is constructed from its record, which points
// back to it.
struct opn2_chip : testing::Test {
  fm_test::timer_owner owner;
  opn2 chip{owner.record()};
  int32_t out[2] = {0, 0};

  void SetUp() override { chip.reset(); }
  void set(int part, uint8_t address, uint8_t data) {
    // Each part has an address port and a data port, 0 and 1 or 2 and 3; the address has to be
    // written first to select the register.
    chip.write(part * 2, address);
    chip.write(part * 2 + 1, data);
  }
  // Samples until the status shows `flag`, at most `limit`.
  int samples_until(uint8_t flag, int limit) {
    for (int n = 1; n <= limit; ++n) {
      owner.step(chip, out);
      if (chip.read(0) & flag) return n;
    }
    return -1;
  }
};

TEST_F(opn2_chip, timer_periods_are_exact_and_repeat) {
  struct row {
    int timer;
    uint16_t value;
    int samples;
  };
  // Timer A lasts 1024 - value samples, timer B (256 - value) * 16: A at 1000 gives 24, B at 200
  // gives 56 * 16 = 896.
  const row rows[] = {{0, 1023, 1}, {0, 1000, 24},     {0, 0, 1024},
                      {1, 255, 16}, {1, 200, 56 * 16}, {1, 0, 256 * 16}};
  for (const row& r : rows) {
    chip.reset();
    if (r.timer == 0) {
      set(0, 0x24, static_cast<uint8_t>(r.value >> 2));
      set(0, 0x25, r.value & 3);
      set(0, 0x27, 0x05);
    } else {
      set(0, 0x26, static_cast<uint8_t>(r.value));
      set(0, 0x27, 0x0a);
    }
    const uint8_t flag = r.timer == 0 ? 1 : 2;
    // The load and enable bits must be repeated when a flag is cleared, since a write without them
    // would stop the timer.
    const uint8_t keep = r.timer == 0 ? 0x05 : 0x0a;
    for (int period = 0; period < 3; ++period) {
      EXPECT_EQ(samples_until(flag, 5000), r.samples) << r.timer << " " << r.value << " " << period;
      set(0, 0x27, static_cast<uint8_t>(keep | (r.timer == 0 ? 0x10 : 0x20)));
    }
  }
}

TEST_F(opn2_chip, flags_need_their_enable_and_every_port_reads_the_status) {
  set(0, 0x24, 0xff);
  set(0, 0x25, 0x03);
  set(0, 0x26, 0xff);
  set(0, 0x27, 0x03);  // both running, neither flag enabled
  // Enough for both timers: A expires after 1 sample, B after 16.
  for (int i = 0; i < 40; ++i) owner.step(chip, out);
  EXPECT_EQ(chip.read(0), 0);
  set(0, 0x27, 0x0f);
  for (int i = 0; i < 40; ++i) owner.step(chip, out);
  for (int port = 0; port < 4; ++port) EXPECT_EQ(chip.read(port), 0x03) << port;
  set(0, 0x27, 0x1f);  // clears A's flag only
  // Read without a step in between, because A expires at every sample and would raise its flag
  // again.
  EXPECT_EQ(chip.read(0), 0x02);
  set(0, 0x27, 0x2f);
  EXPECT_EQ(chip.read(0), 0x00);
}

TEST_F(opn2_chip, a_stopped_timer_asks_for_no_expiry) {
  set(0, 0x24, 0x80);
  set(0, 0x27, 0x05);
  EXPECT_EQ(owner.countdown[0], chip.timer_a_period());
  set(0, 0x27, 0x04);
  EXPECT_EQ(owner.countdown[0], -1);
  // The period is 512 samples, so a timer still running would have shown its flag well within
  // 3000.
  EXPECT_EQ(samples_until(1, 3000), -1);
  // A running timer keeps counting when the load bit is written again.
  set(0, 0x27, 0x05);
  for (int i = 0; i < 10; ++i) owner.step(chip, out);
  const int64_t left = owner.countdown[0];
  set(0, 0x27, 0x05);
  // Ten samples into the period the countdown is below its full value, so a reload would show as a
  // difference.
  EXPECT_EQ(owner.countdown[0], left);
}

TEST_F(opn2_chip, csm_keys_channel_3_on_at_each_timer_a_expiry) {
  for (int slot = 0; slot < 4; ++slot) {
    set(0, static_cast<uint8_t>(0x40 + slot * 4 + 2), slot == 3 ? 0 : 127);
    set(0, static_cast<uint8_t>(0x50 + slot * 4 + 2), 0x1f);
    set(0, static_cast<uint8_t>(0x80 + slot * 4 + 2), 0x0f);
  }
  set(0, 0xb2, 7);
  set(0, 0xa6, 4 << 3 | 2);
  set(0, 0xa2, 0x69);
  set(0, 0x24, 0xfc);  // 16 samples
  set(0, 0x25, 0x00);
  set(0, 0x27, 0x85);
  int keyed_samples = 0;
  bool sound = false;
  for (int i = 0; i < 160; ++i) {
    owner.step(chip, out);
    // Timer A expires every 1024 - (0xfc << 2) = 16 samples, so 160 steps hold ten key-ons.
    if (chip.channel(2).op[3].keyed) ++keyed_samples;
    if (out[0] != 0) sound = true;
  }
  EXPECT_TRUE(sound);
  // Keyed for one sample per expiry (10 expiries), released in between.
  EXPECT_EQ(keyed_samples, 10);
  // CSM raises keyed without touching the key state written through 0x28.
  EXPECT_FALSE(chip.channel(2).op[3].key_register);
}

TEST_F(opn2_chip, key_register_decodes_channels_and_ignores_the_gaps) {
  set(0, 0x28, 0xf0 | 6);  // channel 6
  EXPECT_TRUE(chip.channel(5).op[0].keyed);
  set(0, 0x28, 0xf0 | 3);  // no channel
  set(0, 0x28, 0xf0 | 7);
  for (int c = 0; c < 5; ++c) EXPECT_FALSE(chip.channel(c).op[0].keyed) << c;
  set(0, 0x28, 0x50 | 1);  // S1 and S3 of channel 2
  // The high nibble holds one bit per operator: 0x5 sets bits 0 and 2, which are op[0] and op[2].
  EXPECT_TRUE(chip.channel(1).op[0].keyed);
  EXPECT_FALSE(chip.channel(1).op[1].keyed);
  EXPECT_TRUE(chip.channel(1).op[2].keyed);
  // Bank 1 writes reach channels 4-6 and not the global registers.
  set(1, 0x28, 0x00);
  EXPECT_TRUE(chip.channel(5).op[0].keyed);
  set(1, 0xb4, 0x00);
  EXPECT_FALSE(chip.channel(3).left);
  EXPECT_TRUE(chip.channel(0).left);
}

TEST_F(opn2_chip, silent_after_reset_and_dac_replaces_channel_6) {
  for (int i = 0; i < 100; ++i) {
    owner.step(chip, out);
    ASSERT_EQ(out[0], 0);
    ASSERT_EQ(out[1], 0);
  }
  set(0, 0x2a, 0xff);
  set(0, 0x2b, 0x80);
  owner.step(chip, out);
  // The sample is centred on 0x80 and scaled by 64: (0xff - 0x80) << 6 is 8128.
  EXPECT_EQ(out[0], 127 << 6);
  set(1, 0xb6, 0x40);  // channel 6 to the right only
  owner.step(chip, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 127 << 6);
}

}  // namespace
