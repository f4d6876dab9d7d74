#include "board/devices/link_block.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/machine/synthetic_game.h"

namespace {

// The exchange only hands the board to the publisher.
karvex& no_board() {
  static karvex board{synthetic_game::make_regions()};
  return board;
}

kxcomm enabled_link(uint8_t mode) {
  kxcomm link;
  link.enable = 1;
  link.ram[1] = mode;
  return link;
}

TEST(kxcomm, disabled_link_or_unset_mode_does_nothing) {
  kxcomm link;
  link.ram[1] = 1;
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(link.counter, 0u);
  EXPECT_EQ(link.ram[0], 0);

  kxcomm relay = enabled_link(0);
  relay.exchange_frame(no_board(), true);
  EXPECT_EQ(relay.counter, 0u);
  EXPECT_EQ(relay.ram[0], 0);
}

TEST(kxcomm, lone_master_forms_a_group_of_one) {
  kxcomm link = enabled_link(1);
  link.ram[4] = 1;
  link.ram[5] = 9;
  link.ram[16] = 0xab;
  link.ram[467] = 0xcd;
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(link.ready, 1);
  EXPECT_EQ(link.ram[0], 1);
  EXPECT_EQ(link.ram[2], 1);
  EXPECT_EQ(link.ram[3], 1);
  EXPECT_EQ(link.ram[5], 0);
  EXPECT_EQ(link.ram[468], 0xab);
  EXPECT_EQ(link.ram[919], 0xcd);
  EXPECT_EQ(link.counter, 1u);
}

TEST(kxcomm, lone_slave_latches_a_failure) {
  kxcomm link = enabled_link(2);
  testing::internal::CaptureStderr();
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex link: a single racer must be master, received 2\n");
  EXPECT_EQ(link.ram[0], 255);
  EXPECT_EQ(link.pending, 1);
  link.ram[0] = 0;
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(link.ram[0], 255);
  EXPECT_EQ(link.counter, 0u);
}

TEST(kxcomm, slave_pairs_with_its_master) {
  kxcomm link = enabled_link(2);
  link.ram[4] = 1;
  link.ram[16] = 0x22;
  link.publisher = [](karvex&, const kxcomm::link_ram& own, kxcomm::link_ram& partner) {
    EXPECT_EQ(own[1], 2);
    partner[1] = 1;
    partner[4] = 1;
    partner[16] = 0x11;
    for (int i = 6; i < 16; ++i) partner[i] = static_cast<uint8_t>(i);
    return true;
  };
  link.exchange_frame(no_board(), false);
  EXPECT_EQ(link.ram[0], 1);
  EXPECT_EQ(link.ram[2], 2);
  EXPECT_EQ(link.ram[3], 2);
  EXPECT_EQ(link.ram[468], 0x11);
  EXPECT_EQ(link.ram[468 + 452], 0x22);
  EXPECT_EQ(link.ram[6], 6);
  EXPECT_EQ(link.ram[15], 15);
  EXPECT_EQ(link.counter, 1u);
}

TEST(kxcomm, partner_in_the_wrong_mode_or_gone_latches_a_failure) {
  kxcomm link = enabled_link(1);
  link.publisher = [](karvex&, const kxcomm::link_ram&, kxcomm::link_ram& partner) {
    partner[1] = 1;
    return true;
  };
  testing::internal::CaptureStderr();
  link.exchange_frame(no_board(), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex link: expected cabinet mode 2, received 1\n");
  EXPECT_EQ(link.ram[0], 255);

  kxcomm gone = enabled_link(1);
  gone.publisher = [](karvex&, const kxcomm::link_ram&, kxcomm::link_ram&) { return false; };
  gone.exchange_frame(no_board(), false);
  EXPECT_EQ(gone.ram[0], 255);
  EXPECT_EQ(gone.pending, 1);
}

TEST(kxcomm, exchange_without_publisher_throws) {
  kxcomm link = enabled_link(1);
  EXPECT_THROW(link.exchange_frame(no_board(), false), std::bad_function_call);
}

TEST(kxcomm, window_lanes_and_clear) {
  kxcomm link;
  link.write_word(kxcomm::ram_base + 6, 0xaabb, 0x00ff);
  link.write_word(kxcomm::ram_base + 6, 0xccdd, 0xff00);
  EXPECT_EQ(link.ram[6], 0xbb);
  EXPECT_EQ(link.ram[7], 0xcc);
  EXPECT_EQ(link.read_word(kxcomm::ram_base + 6), 0xccbbu);
  link.write_word(kxcomm::enable_word, 0x0001, 0xff00);
  EXPECT_EQ(link.enable, 0) << "the flag words take the low lane only";
  link.write_word(kxcomm::enable_word, 0x0001, 0x00ff);
  link.write_word(kxcomm::request_word, 0x00ff, 0x00ff);
  EXPECT_EQ(link.read_word(kxcomm::request_word), 0xff7eu | 0x80u | 1u) << "not ready, request";
  link.counter = 4;

  link.publisher = [](karvex&, const kxcomm::link_ram&, kxcomm::link_ram&) { return true; };
  kxcomm copy;
  static_cast<kxcomm::state&>(copy) = link;
  EXPECT_EQ(copy.read_word(kxcomm::ram_base + 6), 0xccbbu);
  EXPECT_EQ(copy.read_word(kxcomm::enable_word), 0xffffu);
  EXPECT_FALSE(copy.publisher) << "the state record holds no publisher";

  link.clear();
  EXPECT_EQ(link.ram, kxcomm::link_ram{});
  EXPECT_EQ(link.read_word(kxcomm::enable_word), 0xfffeu);
  EXPECT_EQ(link.counter, 0u);
  ASSERT_TRUE(link.publisher) << "a clear keeps the publisher";
}

}  // namespace
