// The ROM bank register alone: which writes select a bank, and where.

#include "board/devices/rom_bank.h"

#include <gtest/gtest.h>

namespace {

TEST(rom_bank_register, writes_with_the_low_nibble_1_select_a_bank) {
  struct bank_case {
    uint16_t data;
    uint16_t mask;
    uint32_t offset;
  };
  constexpr uint32_t untouched = 0x1300000;
  for (const bank_case& c : {
           bank_case{0x0001, 0xffff, 0x1000000}, bank_case{0x0071, 0x00ff, 0x1700000},
           bank_case{0x00f1, 0xffff, 0x1700000},  // bank bits (data >> 4) & 7
           bank_case{0xff21, 0x00ff, 0x1200000},  // the high byte plays no part
           bank_case{0x0051, 0xff00, untouched},  // no low lane: ignored
           bank_case{0x0050, 0xffff, untouched},  // low nibble 0
           bank_case{0x0053, 0xffff, untouched},  // low nibble 3
       }) {
    rom_bank_register bank;
    bank.offset = untouched;
    bank.write(c.data, c.mask);
    EXPECT_EQ(bank.offset, c.offset) << std::hex << c.data << " mask " << c.mask;
  }
}

TEST(rom_bank_register, reset_returns_to_the_first_bank) {
  rom_bank_register bank;
  EXPECT_EQ(bank.offset, rom_bank_state::first_bank_offset);
  bank.write(0x0061, 0x00ff);
  bank.reset();
  EXPECT_EQ(bank.offset, 0x1000000u);
}

}  // namespace
