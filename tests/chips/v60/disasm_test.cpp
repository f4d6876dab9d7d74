// The V60 disassembler's text, lengths and flags, instruction by instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chips/v60/disasm.h"
#include "chips/v60/disasm_checks.h"

namespace {

using util::disasm_interface;
using v60_disasm_test::disassemble_at;

constexpr std::uint32_t valid = disasm_interface::result_valid;
constexpr std::uint32_t conditional = disasm_interface::result_conditional;
constexpr std::uint32_t call = disasm_interface::result_call;
constexpr std::uint32_t returns = disasm_interface::result_return;

struct golden_case {
  std::uint32_t pc;
  std::vector<std::uint8_t> bytes;
  const char* text;
  std::uint32_t result;
};

void expect_golden(const std::vector<golden_case>& cases) {
  for (const golden_case& c : cases) {
    const auto d = disassemble_at(c.bytes, c.pc);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.result, c.result) << std::hex << "result 0x" << d.result;
    // Every byte of the instruction is read, and nothing past it.
    EXPECT_FALSE(d.read_past_buffer);
    if (!d.text.starts_with("$")) {
      EXPECT_EQ(d.furthest, c.bytes.size());
    }
  }
}

// One example of each instruction form, flags included.
TEST(V60Disasm, InstructionForms) {
  expect_golden({
      // No operand: the mnemonic alone, unpadded.
      {0x1000, {0x00}, "halt", valid | 1},
      {0x1000, {0xcd}, "nop", valid | 1},
      {0x1000, {0xc8}, "brk", valid | call | 1},
      {0x1000, {0xc9}, "brkv", valid | call | conditional | 1},
      {0x1000, {0xca}, "rsr", valid | returns | 1},
      {0x1000, {0xcc}, "dispose", valid | 1},
      // Short and long branches count from the branch's own address.
      {0x10, {0x64, 0xfe}, "be      E", valid | conditional | 2},
      {0x10, {0x6a, 0x80}, "br      FFFFFF90", valid | 2},
      {0x1000, {0x60, 0x00}, "bv      1000", valid | conditional | 2},
      {0x1000, {0x6f, 0x7f}, "bgt     107F", valid | conditional | 2},
      {0x1000, {0x48, 0x00, 0x01}, "bsr     1100", valid | call | 3},
      {0x1000, {0x7a, 0x00, 0x80}, "br      FFFF9000", valid | 3},
      {0x1000, {0x75, 0xff, 0x7f}, "bne     8FFF", valid | conditional | 3},
      // Loop branches: entry in the top three bits, register in the low five.
      {0x1000, {0xc6, 0x25, 0xf0, 0xff}, "dbl     R5, FF0[PC]", valid | conditional | 4},
      {0x1000, {0xc6, 0xa0, 0x00, 0x00}, "dbr     R0, 1000[PC]", valid | conditional | 4},
      {0x1000, {0xc7, 0xbf, 0x10, 0x00}, "tb      SP, 1010[PC]", valid | conditional | 4},
      {0x1000, {0xc7, 0xfd, 0x00, 0x80}, "dbgt    AP, FFFF9000[PC]", valid | conditional | 4},
      // Register and operand: bit 5 puts the operand first.
      {0x1000, {0x09, 0x25, 0xf3, 0x78, 0x56, 0x34, 0x12}, "mov.b   12345678, R5", valid | 7},
      {0x1000, {0x09, 0x03, 0x61}, "mov.b   R3, [R1]", valid | 3},
      {0x1000, {0x2d, 0x45, 0x62}, "mov.w   R5, R2", valid | 3},
      // The operand takes the first size code when it comes first, else the second.
      {0x1000, {0x0a, 0x20, 0xf4, 0x80}, "movs.bh #80, R0", valid | 4},
      {0x1000, {0x0a, 0x07, 0xf4, 0x34, 0x12}, "movs.bh R7, #1234", valid | 5},
      // Two operands: bit 7 set, bits 6 and 5 the m bits, bits 0-4 unused.
      {0x1000,
       {0x2d, 0x9f, 0xf4, 0x78, 0x56, 0x34, 0x12, 0x61},
       "mov.w   #12345678, [R1]",
       valid | 8},
      {0x1000, {0x2d, 0xe0, 0x63, 0x64}, "mov.w   R3, R4", valid | 4},
      {0x1000, {0x0a, 0x80, 0xf4, 0x12, 0xf4, 0x34, 0x12}, "movs.bh #12, #1234", valid | 7},
      {0x1000, {0x49, 0x80, 0xf0, 0x34, 0x63}, "call    1034[PC], [R3]", valid | call | 5},
      // XCH follows bit 7 as the processor does; CAXI is always register and
      // operand, whatever bit 7 says.
      {0x1000, {0x45, 0x23, 0x61}, "xch.w   [R1], R3", valid | 3},
      {0x1000, {0x45, 0xa0, 0x61, 0x62}, "xch.w   [R1], R2", valid | 4},
      {0x1000, {0x4c, 0x9e, 0x61}, "caxi    FP, [R1]", valid | 3},
      // One operand: bit 0 of the opcode is the m bit.
      {0x1000, {0xe6, 0x61}, "pop     [R1]", valid | 2},
      {0x1000, {0xe7, 0x61}, "pop     R1", valid | 2},
      {0x1000, {0xd6, 0xf0, 0x10}, "jmp     1010[PC]", valid | 3},
      {0x1000, {0xe8, 0xf3, 0x00, 0x00, 0x20, 0x00}, "jsr     200000", valid | call | 6},
      {0x1000, {0xe2, 0xe4}, "ret     #4", valid | returns | 2},
      {0x1000, {0xea, 0xf4, 0x08, 0x00}, "retiu   #8", valid | returns | 4},
      {0x1000, {0xfa, 0xf4, 0x10, 0x00}, "retis   #10", valid | returns | 4},
      {0x1000, {0xf8, 0xe5}, "trap    #5", valid | call | 2},
      {0x1000, {0xf8, 0xf4, 0xa5}, "trap    #A5", valid | call | 3},
      {0x1000, {0xde, 0xf4, 0x10, 0x00, 0x00, 0x00}, "prepare #10", valid | 6},
      // Group instructions with two operands.
      {0x1000, {0x5c, 0x00, 0x61, 0x62}, "cmpf.s  [R1], [R2]", valid | 4},
      {0x1000, {0x5c, 0x10, 0xf4, 0x02, 0x00, 0x63}, "sclf.s  #2, [R3]", valid | 6},
      {0x1000,
       {0x5c, 0x38, 0xf4, 0x00, 0x00, 0x80, 0x3f, 0x63},
       "addf.s  #3F800000, R3",
       valid | 8},
      {0x1000, {0x5e, 0x08, 0x61, 0x62}, "movf.l  [R1], [R2]", valid | 4},
      {0x1000, {0x5f, 0x00, 0xf4, 0x01, 0x00, 0x00, 0x00, 0xf4, 0x02}, "cvt.ws  #1, #2", valid | 9},
      {0x1000, {0x5f, 0x10, 0xf4, 0x01, 0xf4, 0x02, 0x00}, "cvt.sl  #1, #2", valid | 7},
      // Two operands with two lengths.
      {0x1000, {0x58, 0x08, 0x61, 0x05, 0x62, 0x86}, "movcu.b [R1], #5, [R2], R6", valid | 6},
      {0x1000, {0x5a, 0x6c, 0x61, 0x7f, 0x62, 0x9f}, "movcs.h R1, #7F, R2, SP", valid | 6},
      {0x1000,
       {0x5a, 0x00, 0xf4, 0x34, 0x12, 0x01, 0xf4, 0x78, 0x56, 0x02},
       "cmpc.h  #1234, #1, #5678, #2",
       valid | 10},
      // Operand, length, operand.
      {0x1000, {0x58, 0x18, 0x61, 0x10, 0xf4, 0x41}, "schcu.b [R1], #10, #41", valid | 6},
      {0x1000, {0x5b, 0x08, 0x61, 0x0c, 0x62}, "movbsu  @[R1], #C, @[R2]", valid | 5},
      {0x1000,
       {0x5b, 0x00, 0x61, 0x88, 0xf4, 0x01, 0x00, 0x00, 0x00},
       "sch0bsu @[R1], R8, #1",
       valid | 9},
      {0x1000,
       {0x5d, 0x08, 0xf4, 0x78, 0x56, 0x34, 0x12, 0x04, 0x62},
       "extbfs  #12345678, #4, [R2]",
       valid | 9},
      // Two operands, then a length.
      {0x1000, {0x59, 0x00, 0x61, 0x62, 0x03}, "adddc   [R1], [R2], #3", valid | 5},
      {0x1000,
       {0x59, 0x10, 0xf4, 0x42, 0xf4, 0x34, 0x12, 0x30},
       "cvtd.pz #42, #1234, #30",
       valid | 8},
      {0x1000,
       {0x5d, 0x18, 0xf4, 0x05, 0x00, 0x00, 0x00, 0x61, 0x83},
       "insbfr  #5, @[R1], R3",
       valid | 9},
      // Eight-letter mnemonics run straight into their first operand.
      {0x1000, {0x58, 0x0a, 0x61, 0x05, 0x62, 0x85}, "movcfu.b[R1], #5, [R2], R5", valid | 6},
      {0x1000, {0x5a, 0x0b, 0x61, 0x05, 0x62, 0x85}, "movcfd.h[R1], #5, [R2], R5", valid | 6},
      {0x1000, {0x4a, 0x80, 0xe1, 0xe2}, "updpsw.h#1, #2", valid | 4},
      {0x1000, {0x13, 0x23, 0xe1}, "updpsw.w#1, R3", valid | 3},
  });
}

// Every general addressing mode, through a word-sized one-operand instruction
// at 1000 (E6: m bit clear, E7: set).
TEST(V60Disasm, AddressingModes) {
  expect_golden({
      // Displacement, with the sign written apart from the magnitude.
      {0x1000, {0xe6, 0x01, 0x10}, "pop     10[R1]", valid | 3},
      {0x1000, {0xe6, 0x01, 0x80}, "pop     -80[R1]", valid | 3},
      {0x1000, {0xe6, 0x01, 0x7f}, "pop     7F[R1]", valid | 3},
      {0x1000, {0xe6, 0x01, 0x00}, "pop     0[R1]", valid | 3},
      {0x1000, {0xe6, 0x01, 0xff}, "pop     -1[R1]", valid | 3},
      {0x1000, {0xe6, 0x22, 0x00, 0x80}, "pop     -8000[R2]", valid | 4},
      {0x1000, {0xe6, 0x22, 0x34, 0x12}, "pop     1234[R2]", valid | 4},
      {0x1000, {0xe6, 0x43, 0x00, 0x00, 0x00, 0x80}, "pop     -80000000[R3]", valid | 6},
      {0x1000, {0xe6, 0x43, 0x78, 0x56, 0x34, 0x12}, "pop     12345678[R3]", valid | 6},
      // Register indirect.
      {0x1000, {0xe6, 0x7f}, "pop     [SP]", valid | 2},
      {0x1000, {0xe6, 0x7d}, "pop     [AP]", valid | 2},
      // Displacement indirect.
      {0x1000, {0xe6, 0x84, 0xf0}, "pop     [-10[R4]]", valid | 3},
      {0x1000, {0xe6, 0xa5, 0x00, 0x01}, "pop     [100[R5]]", valid | 4},
      {0x1000, {0xe6, 0xc6, 0x01, 0x00, 0x00, 0x00}, "pop     [1[R6]]", valid | 6},
      // Quick immediate: no byte follows.
      {0x1000, {0xe6, 0xe0}, "pop     #0", valid | 2},
      {0x1000, {0xe6, 0xef}, "pop     #F", valid | 2},
      // PC displacement: the absolute target.
      {0x1000, {0xe6, 0xf0, 0xfe}, "pop     FFE[PC]", valid | 3},
      {0x1000, {0xe6, 0xf1, 0x00, 0x80}, "pop     FFFF9000[PC]", valid | 4},
      {0x1000, {0xe6, 0xf2, 0x00, 0xf0, 0xff, 0xff}, "pop     0[PC]", valid | 6},
      // Direct address and immediates of each width.
      {0x1000, {0xe6, 0xf3, 0x78, 0x56, 0x34, 0x12}, "pop     12345678", valid | 6},
      {0x1000, {0xe6, 0xf4, 0x78, 0x56, 0x34, 0x12}, "pop     #12345678", valid | 6},
      {0x1000, {0xf0, 0xf4, 0xff}, "test.b  #FF", valid | 3},
      {0x1000, {0xf2, 0xf4, 0x34, 0x12}, "test.h  #1234", valid | 4},
      {0x1000, {0xf4, 0xf4, 0x00, 0x00, 0x00, 0x80}, "test.w  #80000000", valid | 6},
      // PC displacement indirect and direct address deferred.
      {0x1000, {0xe6, 0xf8, 0x10}, "pop     [1010[PC]]", valid | 3},
      {0x1000, {0xe6, 0xf9, 0x10, 0x00}, "pop     [1010[PC]]", valid | 4},
      {0x1000, {0xe6, 0xfa, 0x10, 0x00, 0x00, 0x00}, "pop     [1010[PC]]", valid | 6},
      {0x1000, {0xe6, 0xfb, 0x00, 0x10, 0x00, 0x00}, "pop     [1000]", valid | 6},
      // PC double displacement: the outer displacement is written signed.
      {0x1000, {0xe6, 0xfc, 0x10, 0xf8}, "pop     -8[1010[PC]]", valid | 4},
      {0x1000, {0xe6, 0xfd, 0x10, 0x00, 0x20, 0x00}, "pop     20[1010[PC]]", valid | 6},
      {0x1000,
       {0xe6, 0xfe, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
       "pop     -80000000[1010[PC]]",
       valid | 10},
      // Double displacement: inner first in the bytes, outer first in the text.
      {0x1000, {0xe7, 0x01, 0x10, 0xf0}, "pop     -10[10[R1]]", valid | 4},
      {0x1000, {0xe7, 0x22, 0x00, 0x80, 0x02, 0x00}, "pop     2[-8000[R2]]", valid | 6},
      {0x1000,
       {0xe7, 0x43, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
       "pop     2[1[R3]]",
       valid | 10},
      // Register, autoincrement, autodecrement.
      {0x1000, {0xe7, 0x7e}, "pop     FP", valid | 2},
      {0x1000, {0xe7, 0x83}, "pop     [R3+]", valid | 2},
      {0x1000, {0xe7, 0xa3}, "pop     [-R3]", valid | 2},
      // Indexed: index R2 in the first byte, base and mode in the second.
      {0x1000, {0xe7, 0xc2, 0x03, 0x10}, "pop     10[R3](R2)", valid | 4},
      {0x1000, {0xe7, 0xc2, 0x23, 0x00, 0x80}, "pop     -8000[R3](R2)", valid | 5},
      {0x1000, {0xe7, 0xc2, 0x43, 0xff, 0xff, 0xff, 0xff}, "pop     -1[R3](R2)", valid | 7},
      {0x1000, {0xe7, 0xc2, 0x63}, "pop     [R3](R2)", valid | 3},
      {0x1000, {0xe7, 0xc2, 0x70}, "pop     [R16](R2)", valid | 3},
      {0x1000, {0xe7, 0xc2, 0x83, 0x10}, "pop     [10[R3]](R2)", valid | 4},
      {0x1000, {0xe7, 0xc2, 0xa3, 0x34, 0x12}, "pop     [1234[R3]](R2)", valid | 5},
      {0x1000,
       {0xe7, 0xc2, 0xc3, 0x00, 0x00, 0x00, 0x80},
       "pop     [-80000000[R3]](R2)",
       valid | 7},
      {0x1000, {0xe7, 0xc2, 0xf0, 0x10}, "pop     1010[PC](R2)", valid | 4},
      {0x1000, {0xe7, 0xc2, 0xf1, 0x00, 0x01}, "pop     1100[PC](R2)", valid | 5},
      {0x1000, {0xe7, 0xc2, 0xf2, 0x00, 0x00, 0x01, 0x00}, "pop     11000[PC](R2)", valid | 7},
      {0x1000, {0xe7, 0xc2, 0xf3, 0x78, 0x56, 0x34, 0x12}, "pop     12345678(R2)", valid | 7},
      {0x1000, {0xe7, 0xc2, 0xf8, 0xf0}, "pop     [FF0[PC]](R2)", valid | 4},
      {0x1000, {0xe7, 0xc2, 0xf9, 0xf0, 0xff}, "pop     [FF0[PC]](R2)", valid | 5},
      {0x1000, {0xe7, 0xc2, 0xfa, 0xf0, 0xff, 0xff, 0xff}, "pop     [FF0[PC]](R2)", valid | 7},
      {0x1000, {0xe7, 0xc2, 0xfb, 0x00, 0x00, 0x20, 0x00}, "pop     [200000](R2)", valid | 7},
  });
}

// The same modes as bit addresses (movbsu's first operand, before a length #1
// and the second operand @[R0]): "@" marks the bit address, and the indexed
// forms put the index register first.
TEST(V60Disasm, BitOperandModes) {
  expect_golden({
      {0x1000, {0x5b, 0x08, 0x01, 0x10, 0x01, 0x60}, "movbsu  10@[R1], #1, @[R0]", valid | 6},
      {0x1000, {0x5b, 0x08, 0x21, 0xff, 0xff, 0x01, 0x60}, "movbsu  -1@[R1], #1, @[R0]", valid | 7},
      {0x1000,
       {0x5b, 0x08, 0x41, 0x00, 0x01, 0x00, 0x00, 0x01, 0x60},
       "movbsu  100@[R1], #1, @[R0]",
       valid | 9},
      {0x1000, {0x5b, 0x08, 0x61, 0x01, 0x60}, "movbsu  @[R1], #1, @[R0]", valid | 5},
      {0x1000, {0x5b, 0x08, 0x81, 0x10, 0x01, 0x60}, "movbsu  @[10[R1]], #1, @[R0]", valid | 6},
      {0x1000, {0x5b, 0x08, 0xe3, 0x01, 0x60}, "movbsu  #3, #1, @[R0]", valid | 5},
      {0x1000, {0x5b, 0x08, 0xf0, 0x10, 0x01, 0x60}, "movbsu  1010@[PC], #1, @[R0]", valid | 6},
      {0x1000,
       {0x5b, 0x08, 0xf3, 0x78, 0x56, 0x34, 0x12, 0x01, 0x60},
       "movbsu  @12345678, #1, @[R0]",
       valid | 9},
      // A bit operand's immediate takes the width of the size code's low bits.
      {0x1000, {0x5b, 0x08, 0xf4, 0xaa, 0x01, 0x60}, "movbsu  #AA, #1, @[R0]", valid | 6},
      {0x1000, {0x5b, 0x08, 0xf8, 0x10, 0x01, 0x60}, "movbsu  @[1010[PC]], #1, @[R0]", valid | 6},
      {0x1000,
       {0x5b, 0x08, 0xfb, 0x00, 0x10, 0x00, 0x00, 0x01, 0x60},
       "movbsu  @[1000], #1, @[R0]",
       valid | 9},
      {0x1000,
       {0x5b, 0x08, 0xfc, 0x10, 0x03, 0x01, 0x60},
       "movbsu  3@[1010[PC]], #1, @[R0]",
       valid | 7},
      {0x1000,
       {0x5b, 0x48, 0x01, 0x10, 0x03, 0x01, 0x60},
       "movbsu  3@[10[R1]], #1, @[R0]",
       valid | 7},
      {0x1000, {0x5b, 0x48, 0x61, 0x01, 0x60}, "movbsu  R1, #1, @[R0]", valid | 5},
      {0x1000, {0x5b, 0x48, 0x81, 0x01, 0x60}, "movbsu  @[R1+], #1, @[R0]", valid | 5},
      {0x1000, {0x5b, 0x48, 0xa1, 0x01, 0x60}, "movbsu  @[-R1], #1, @[R0]", valid | 5},
      {0x1000,
       {0x5b, 0x48, 0xc2, 0x03, 0x10, 0x01, 0x60},
       "movbsu  R2@10[R3], #1, @[R0]",
       valid | 7},
      {0x1000,
       {0x5b, 0x48, 0xc2, 0x23, 0x00, 0x80, 0x01, 0x60},
       "movbsu  R2@-8000[R3], #1, @[R0]",
       valid | 8},
      {0x1000, {0x5b, 0x48, 0xc2, 0x63, 0x01, 0x60}, "movbsu  R2@[R3], #1, @[R0]", valid | 6},
      {0x1000,
       {0x5b, 0x48, 0xc2, 0x83, 0x10, 0x01, 0x60},
       "movbsu  R2@[10[R3]], #1, @[R0]",
       valid | 7},
      {0x1000,
       {0x5b, 0x48, 0xc2, 0xf0, 0x10, 0x01, 0x60},
       "movbsu  R2@1010[PC], #1, @[R0]",
       valid | 7},
      {0x1000,
       {0x5b, 0x48, 0xc2, 0xf3, 0x78, 0x56, 0x34, 0x12, 0x01, 0x60},
       "movbsu  R2@12345678, #1, @[R0]",
       valid | 10},
      {0x1000,
       {0x5b, 0x48, 0xc2, 0xf8, 0x10, 0x01, 0x60},
       "movbsu  R2@[1010[PC]], #1, @[R0]",
       valid | 7},
      {0x1000,
       {0x5b, 0x48, 0xc2, 0xfb, 0x00, 0x10, 0x00, 0x00, 0x01, 0x60},
       "movbsu  R2@[1000], #1, @[R0]",
       valid | 10},
  });
}

// Unknown opcodes and group entries, and addressing modes that do not exist:
// each mark counts one byte and the rest of the instruction goes on after it.
TEST(V60Disasm, UndecodableEncodings) {
  expect_golden({
      {0x1000, {0x06}, "$06", valid | 1},
      {0x1000, {0xcf}, "$CF", valid | 1},
      {0x1000, {0x5c, 0x01}, "$5C", valid | 1},
      {0x1000, {0x5e, 0x1f}, "$5E", valid | 1},
      {0x1000, {0x58, 0xe3}, "$58", valid | 1},
      {0x1000, {0xe7, 0xe0}, "pop     !ERRAM1", valid | 2},
      {0x1000, {0xe7, 0xff}, "pop     !ERRAM1", valid | 2},
      {0x1000, {0xe6, 0xf5}, "pop     !ERRAM5", valid | 2},
      {0x1000, {0xe6, 0xf6}, "pop     !ERRAM5", valid | 2},
      {0x1000, {0xe6, 0xf7}, "pop     !ERRAM5", valid | 2},
      {0x1000, {0xe6, 0xff}, "pop     !ERRAM5", valid | 2},
      // An indexed second byte that selects no mode: the mark counts only the
      // first byte, so the next field starts at the second.
      {0x1000, {0xe7, 0xc2, 0xe0}, "pop     !ERRAM3", valid | 2},
      {0x1000, {0xe7, 0xc2, 0xf4}, "pop     !ERRAM3", valid | 2},
      {0x1000, {0xe7, 0xc2, 0xff}, "pop     !ERRAM3", valid | 2},
      {0x1000, {0x5b, 0x48, 0xc2, 0xe0, 0x60}, "movbsu  !ERRAM3, R0, @[R0]", valid | 5},
      {0x1000, {0x5b, 0x48, 0xe0, 0x01, 0x60}, "movbsu  !ERRAM1, #1, @[R0]", valid | 5},
      // Immediates of doubleword operands.
      {0x1000, {0x3f, 0x80, 0xf4, 0x61}, "mov.d   !ERRAM6, [R1]", valid | 4},
      {0x1000, {0x3f, 0x00, 0xf4}, "mov.d   R0, !ERRAM6", valid | 3},
      {0x1000, {0x86, 0x80, 0x61, 0xf4}, "mulx    [R1], !ERRAM6", valid | 4},
      {0x1000, {0x05, 0x80, 0xe1, 0xf4}, "getate  #1, !ERRAM6", valid | 4},
      {0x1000, {0x15, 0x05, 0xf4}, "update  R5, !ERRAM6", valid | 3},
  });
}

// Immediates take the width of the operand as the processor reads it, so the
// length agrees with execution: OUT's port is a word, CVT.SW's source a short
// real, CLRTLB's operand a word.
TEST(V60Disasm, ImmediateWidthsFollowTheOperandSizes) {
  expect_golden({
      {0x1000,
       {0x21, 0x80, 0xf4, 0x41, 0xf4, 0x00, 0x00, 0x80, 0x00},
       "out.b   #41, #800000",
       valid | 9},
      {0x1000, {0x23, 0x03, 0xf4, 0x10, 0x00, 0x00, 0x00}, "out.h   R3, #10", valid | 7},
      {0x1000, {0x21, 0x80, 0xe1, 0xf3, 0x00, 0x00, 0x80, 0x00}, "out.b   #1, 800000", valid | 8},
      {0x1000,
       {0x5f, 0x01, 0xf4, 0x00, 0x00, 0x80, 0x3f, 0x63},
       "cvt.sw  #3F800000, [R3]",
       valid | 8},
      {0x1000, {0xfe, 0xf4, 0x00, 0x10, 0x00, 0x00}, "clrtlb  #1000", valid | 6},
  });
}

// Targets and fields wrap in 32 bits, and bytes are fetched by their plain
// 32-bit addresses.
TEST(V60Disasm, AddressesWrapAt32Bits) {
  expect_golden({
      {0xfffffff0, {0xe6, 0xf0, 0x20}, "pop     10[PC]", valid | 3},
      {0xfffffffe, {0xe6, 0xf3, 0x78, 0x56, 0x34, 0x12}, "pop     12345678", valid | 6},
      {0xfffffffd, {0xc6, 0x25, 0x10, 0x00}, "dbl     R5, D[PC]", valid | conditional | 4},
      {0x00000004, {0x7a, 0xf0, 0xff}, "br      FFFFFFF4", valid | 3},
  });
}

// The texts the recompiler's analyser and code generator pick apart.
TEST(V60Disasm, TextsMatchTheRecompilerPatterns) {
  const std::regex target(R"(^\w+\s+([0-9A-F]+)(\[PC\])?$)");
  const std::regex call_target(R"(^call\s+([0-9A-F]+)(\[PC\])?,.*$)");
  const std::regex mov_b(R"(^mov\.b\s+([0-9A-F]+), R(\d+)$)");
  const std::regex test1(R"(^test1\s+#([0-9A-F]+), R(\d+)$)");
  struct pattern_case {
    std::vector<std::uint8_t> bytes;
    const std::regex* pattern;
    const char* first_group;  // nullptr: the text must not match
    const char* second_group;
  };
  const std::vector<pattern_case> cases = {
      {{0xd6, 0xf0, 0x10}, &target, "1010", "[PC]"},
      {{0xd6, 0xf3, 0x00, 0x00, 0x20, 0x00}, &target, "200000", ""},
      {{0xe8, 0xf1, 0x00, 0x01}, &target, "1100", "[PC]"},
      {{0xd6, 0x61}, &target, nullptr, nullptr},
      {{0xd6, 0xfb, 0x00, 0x10, 0x00, 0x00}, &target, nullptr, nullptr},
      {{0xd7, 0x7d}, &target, nullptr, nullptr},  // the register AP is no target
      {{0x49, 0x80, 0xf0, 0x34, 0x63}, &call_target, "1034", "[PC]"},
      {{0x49, 0x80, 0xf3, 0x00, 0x00, 0x20, 0x00, 0xe0}, &call_target, "200000", ""},
      {{0x09, 0x25, 0xf3, 0x78, 0x56, 0x34, 0x12}, &mov_b, "12345678", "5"},
      {{0x09, 0xa0, 0xf3, 0x00, 0x10, 0x00, 0x00, 0x7c}, &mov_b, "1000", "28"},
      {{0x09, 0x25, 0xf0, 0x10}, &mov_b, nullptr, nullptr},
      {{0x87, 0x23, 0xe5}, &test1, "5", "3"},
      {{0x87, 0x23, 0xf4, 0x1f, 0x00, 0x00, 0x00}, &test1, "1F", "3"},
      {{0x87, 0x03, 0xe5}, &test1, nullptr, nullptr},
  };
  for (const pattern_case& c : cases) {
    const auto d = disassemble_at(c.bytes, 0x1000);
    SCOPED_TRACE(d.text);
    std::smatch match;
    const bool matched = std::regex_match(d.text, match, *c.pattern);
    ASSERT_EQ(matched, c.first_group != nullptr);
    if (!matched) continue;
    EXPECT_EQ(match[1].str(), c.first_group);
    EXPECT_EQ(match[2].str(), c.second_group);
  }
}

TEST(V60Disasm, InterfaceBasics) {
  const v60_disassembler disassembler;
  const disasm_interface& as_interface = disassembler;
  EXPECT_EQ(as_interface.code_alignment(), 1u);
  std::ostringstream out;
  EXPECT_THROW(as_interface.disassemble(out, 0, disasm_interface::byte_reader{}),
               std::bad_function_call);
  // Only the instruction's own text is written: earlier text stays, nothing
  // ends the line.
  out.str("");
  out << "> ";
  const std::uint8_t bytes[] = {0xcd, 0x00};
  const auto result =
      as_interface.disassemble(out, 0x40, [&](std::uint32_t a) { return bytes[a - 0x40]; });
  EXPECT_EQ(out.str(), "> nop");
  EXPECT_EQ(result, valid | 1);
}

TEST(V60Disasm, StreamPrintfCutsAtItsBuffer) {
  std::ostringstream out;
  util::stream_printf(out, "%s-%X", "ab", 0x1fu);
  EXPECT_EQ(out.str(), "ab-1F");
  out.str("");
  const std::string long_text(600, 'x');
  util::stream_printf(out, "%s", long_text.c_str());
  EXPECT_EQ(out.str(), std::string(511, 'x'));
}

}  // namespace
