// The ROM bank register at 0xe00004: which 1 MB bank of the maincpu image
// the V60 sees at 0x100000-0x1fffff.
#pragma once

#include <cstdint>

// What a capture keeps of the register.
struct rom_bank_state {
  static constexpr uint32_t first_bank_offset = 0x1000000;
  uint32_t offset = first_bank_offset;  // of the bank in the maincpu image
};

class rom_bank_register : public rom_bank_state {
 public:
  using state = rom_bank_state;

  // The low nibble 1 under the low lane selects bank (data >> 4) & 7, at
  // 0x1000000 + bank MB of the image; other writes are ignored.
  void write(uint16_t data, uint16_t mask) {
    if ((mask & 0x00ff) == 0 || (data & 0xf) != 1) return;
    offset = (0x10u + ((data >> 4) & 7)) << 20;
  }
  void reset() { offset = first_bank_offset; }
};
