// T-states of each opcode page, charged before the opcode runs. Conditional
// jumps, calls and returns are listed at their not-taken time; the handlers
// add the rest (taken branches, block repetitions, (HL) and indexed CB forms).
#pragma once

#include <array>
#include <cstdint>

namespace z80_timing {

// Unprefixed opcodes; the prefixes CB, DD, ED and FD cost nothing here.
inline constexpr std::array<uint8_t, 256> main_page = {
    // x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
    4, 10, 7,  6,  4,  4,  7,  4,  4,  11, 7,  6,  4,  4,  7, 4,   // 0x
    8, 10, 7,  6,  4,  4,  7,  4,  12, 11, 7,  6,  4,  4,  7, 4,   // 1x
    7, 10, 16, 6,  4,  4,  7,  4,  7,  11, 16, 6,  4,  4,  7, 4,   // 2x
    7, 10, 13, 6,  11, 11, 10, 4,  7,  11, 13, 6,  4,  4,  7, 4,   // 3x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 4x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 5x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 6x
    7, 7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7, 4,   // 7x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 8x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 9x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // Ax
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // Bx
    5, 10, 10, 10, 10, 11, 7,  11, 5,  10, 10, 0,  10, 17, 7, 11,  // Cx
    5, 10, 10, 11, 10, 11, 7,  11, 5,  4,  10, 11, 10, 0,  7, 11,  // Dx
    5, 10, 10, 19, 10, 11, 7,  11, 5,  4,  10, 4,  10, 0,  7, 11,  // Ex
    5, 10, 10, 4,  10, 11, 7,  11, 5,  6,  10, 4,  10, 0,  7, 11,  // Fx
};

// ED page: whole instructions (the block ones at their non-repeating time);
// every opcode that is no instruction costs 8.
inline constexpr std::array<uint8_t, 256> ed_page = [] {
  std::array<uint8_t, 256> t{};
  t.fill(8);
  constexpr std::array<uint8_t, 16> row_4x = {12, 12, 15, 20, 8, 14, 8, 9,
                                              12, 12, 15, 20, 8, 14, 8, 9};
  for (int row = 0x40; row < 0x80; row += 0x10) {
    for (int col = 0; col < 16; ++col) t[row + col] = row_4x[col];
  }
  t[0x67] = 18;  // RRD
  t[0x6f] = 18;  // RLD
  t[0x77] = 8;   // no instruction
  t[0x7f] = 8;   // no instruction
  for (int op : {0xa0, 0xa1, 0xa2, 0xa3, 0xa8, 0xa9, 0xaa, 0xab, 0xb0, 0xb1, 0xb2, 0xb3, 0xb8, 0xb9,
                 0xba, 0xbb}) {
    t[op] = 16;
  }
  return t;
}();

// DD and FD pages: the index forms at their own time, the IXH/IXL/IYH/IYL
// forms at 8, CB at 0 (DD CB adds its own), and 4 for every opcode that the
// prefix leaves alone, which then adds its unprefixed time.
inline constexpr std::array<uint8_t, 256> index_page = [] {
  std::array<uint8_t, 256> t{};
  t.fill(4);
  for (int op : {0x09, 0x19, 0x29, 0x39}) t[op] = 15;             // ADD IX,rr
  t[0x21] = 14;                                                   // LD IX,nn
  t[0x22] = 20;                                                   // LD (nn),IX
  t[0x23] = 10;                                                   // INC IX
  t[0x2a] = 20;                                                   // LD IX,(nn)
  t[0x2b] = 10;                                                   // DEC IX
  for (int op : {0x24, 0x25, 0x26, 0x2c, 0x2d, 0x2e}) t[op] = 8;  // INC, DEC, LD IXH/IXL
  t[0x34] = 23;                                                   // INC (IX+d)
  t[0x35] = 23;                                                   // DEC (IX+d)
  t[0x36] = 19;                                                   // LD (IX+d),n
  for (int op = 0x40; op < 0xc0; ++op) {
    int dst = (op >> 3) & 7;
    int src = op & 7;
    bool load = op < 0x80;
    if (op == 0x76) continue;  // HALT
    if (src == 6 || (load && dst == 6)) {
      t[op] = 19;  // through (IX+d)
    } else if (src == 4 || src == 5 || (load && (dst == 4 || dst == 5))) {
      t[op] = 8;  // through IXH or IXL
    }
  }
  t[0xcb] = 0;
  t[0xe1] = 14;  // POP IX
  t[0xe3] = 23;  // EX (SP),IX
  t[0xe5] = 15;  // PUSH IX
  t[0xe9] = 8;   // JP (IX)
  t[0xf9] = 10;  // LD SP,IX
  return t;
}();

// CB page: 8 for every opcode; the (HL) forms add these.
inline constexpr int cb_bit_memory_extra = 4;
inline constexpr int cb_memory_extra = 7;
// DD CB d op and FD CB d op.
inline constexpr int indexed_bit_time = 20;
inline constexpr int indexed_cb_time = 23;
// Added when a conditional branch is taken, and per block repetition.
inline constexpr int relative_taken_extra = 5;
inline constexpr int return_taken_extra = 6;
inline constexpr int call_taken_extra = 7;
inline constexpr int block_repeat_extra = 5;

}  // namespace z80_timing
