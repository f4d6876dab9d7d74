// The interrupt controller alone: the order of acknowledges, the two clear
// commands, the mask, and its state record.

#include "board/devices/interrupt_controller.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/board/devices/device_cpu.h"

namespace {

using device_test::device_cpu;

// The controller wired to a processor whose IRQ line can be read. A set mask bit blocks that
// level, so the tests start with mask 0, all sources open.
struct controller : device_cpu {
  interrupt_controller irq{cpu};
  controller() { irq.mask = 0; }
};

TEST(interrupt_controller, acknowledge_takes_the_lowest_pending_level_and_then_repeats_it) {
  struct acknowledge_case {
    std::initializer_list<int> raised;
    int first;
  };
  // Among several pending levels the lowest number wins. A level is taken modulo 8, so raising 11
  // is answered as 3.
  for (const acknowledge_case& c : {acknowledge_case{{3}, 3}, acknowledge_case{{3, 1, 0}, 0},
                                    acknowledge_case{{7, 1}, 1}, acknowledge_case{{11}, 3}}) {
    controller board;
    for (int level : c.raised) board.irq.raise(level);
    EXPECT_TRUE(board.irq_line());
    EXPECT_EQ(board.irq.acknowledge(), c.first);
    EXPECT_EQ(board.irq.level, c.first);
    // Acknowledging clears nothing: the same level answers until it is cleared.
    EXPECT_EQ(board.irq.acknowledge(), c.first);
  }
  controller quiet;
  quiet.irq.level = 5;
  EXPECT_EQ(quiet.irq.acknowledge(), 5) << "nothing pending: the last level";
  EXPECT_FALSE(quiet.irq_line());
}

TEST(interrupt_controller, clear_commands) {
  controller board;
  board.irq.raise(0);
  board.irq.raise(1);
  board.irq.raise(3);
  EXPECT_EQ(board.irq.acknowledge(), 0);

  // Pending holds one bit per level: 0, 1 and 3 make 0x0b. Values other than the two commands
  // leave it alone.
  for (uint8_t ignored : {0x00, 0x11, 0x30, 0xff}) {
    board.irq.write_control(ignored);
    EXPECT_EQ(board.irq.pending, 0x0b) << int{ignored};
  }
  // This command works on the level last acknowledged, so an acknowledge has to come before each
  // use: 0x0b loses bit 0 and becomes 0x0a.
  board.irq.write_control(0x20);  // the acknowledged level only; the line stays up
  EXPECT_EQ(board.irq.pending, 0x0a);
  EXPECT_TRUE(board.irq_line());
  EXPECT_EQ(board.irq.acknowledge(), 1);
  board.irq.write_control(0x20);
  EXPECT_EQ(board.irq.acknowledge(), 3);
  board.irq.write_control(0x20);
  EXPECT_EQ(board.irq.pending, 0);
  EXPECT_FALSE(board.irq_line()) << "the last level cleared drops the line";

  board.irq.raise(1);
  board.irq.raise(3);
  // This command clears all pending levels at once and needs no acknowledge first.
  board.irq.write_control(0x10);
  EXPECT_EQ(board.irq.pending, 0);
  EXPECT_FALSE(board.irq_line());

  // A level outside 0-7 (only a damaged capture holds one) clears nothing.
  board.irq.raise(2);
  board.irq.level = 9;
  board.irq.write_control(0x20);
  EXPECT_EQ(board.irq.pending, 0x04);
  EXPECT_TRUE(board.irq_line());
}

TEST(interrupt_controller, the_mask_keeps_a_source_quiet_but_not_a_direct_raise) {
  controller board;
  board.irq.mask = 0x02;
  // Mask 0x02 covers level 1. The masked request is dropped, while the direct raise below adds its
  // bit to 0x08 and gives 0x0a.
  board.irq.raise_unless_masked(1);
  EXPECT_EQ(board.irq.pending, 0);
  EXPECT_FALSE(board.irq_line());
  board.irq.raise_unless_masked(3);
  EXPECT_EQ(board.irq.pending, 0x08);
  board.irq.raise(1);
  EXPECT_EQ(board.irq.pending, 0x0a);
}

TEST(interrupt_controller, reset_and_state_record) {
  controller source;
  source.irq.mask = 0x05;
  source.irq.raise(3);
  source.irq.raise(1);
  EXPECT_EQ(source.irq.acknowledge(), 1);

  controller copy;
  // The cast assigns only the state record, so the copy keeps its own processor. The record
  // includes the acknowledged level, without which the clear command below would not know to clear
  // level 1 and leave 3.
  static_cast<interrupt_controller::state&>(copy.irq) = source.irq;
  EXPECT_EQ(copy.irq.pending, 0x0a);
  EXPECT_EQ(copy.irq.mask, 0x05);
  copy.irq.write_control(0x20);  // clears the level the source acknowledged
  EXPECT_EQ(copy.irq.acknowledge(), 3);

  source.irq.reset();
  EXPECT_EQ(source.irq.pending, 0);
  EXPECT_EQ(source.irq.mask, 0xff) << "a reset masks every source";
  EXPECT_EQ(source.irq.level, 0);
}

}  // namespace
