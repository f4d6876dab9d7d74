// The operand decoders: every mode of the address family, the value, store and
// bit families on their own rules, and the texts of rejected encodings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// Drives the CPU's operand decoders directly, without running an instruction. The fixture's
// decode() puts specifier bytes into bus memory, sets the CPU members the decoders take as input
// and calls the decoder of the chosen family. The length in bytes comes back as the return value,
// the address, value or register number in m_am_result, with m_amflag or m_am_bit_offset beside
// it. Rows of a table cover the modes that stand alone; the step modes are checked in sequence, a
// later check starting from the registers an earlier one left. Rejected encodings arrive as a
// v60_halt_unwind, save one that AM2 merely logs.
constexpr uint32_t spec_at = program_origin + 2;

// Which decoder decode() calls: am1 reads a value, am2 gives an address, am3 stores, and bam1 and
// bam2 are the read and address forms for bit operands.
enum family { am1, am2, am3, bam1, bam2 };

// The framework builds a new fixture for each test, so a test may overwrite these registers and
// pointers without disturbing another. Within one test the changes stay, and rows or steps that
// follow see them.
class v60_decoder_test : public cpu_fixture {
 protected:
  v60_decoder_test() {
    cpu.m_reg[1] = 0x2000;
    cpu.m_reg[2] = 3;  // index register
    cpu.m_reg[16] = 0x4000;
    bus.poke(0x2010, 0x5000, 4);  // pointer at R1 + 0x10
    bus.poke(0x1010, 0x6000, 4);  // pointer at PC + 0x10
    bus.poke(0x4010, 0x7000, 4);  // pointer at R16 + 0x10
  }

  uint32_t decode(family f, bool m, uint8_t size, std::vector<uint8_t> bytes) {
    bus.load(spec_at, bytes);
    // The specifier lies two bytes past the PC, which shows what PC-relative modes count from: f0
    // 10 must give 1010, the PC plus 10, and not 1012.
    cpu.m_spec_addr = spec_at;
    // The m bit is half of the encoding: the same first byte 01 is a single displacement with m
    // clear and a double displacement with m set.
    cpu.m_spec_m = m ? 0x40 : 0;
    // The size code sets the scale of an index, the step of autoincrement and the width of an
    // immediate. Codes 0, 1 and 2 are byte, halfword and word.
    cpu.m_op_size = size;
    switch (f) {
      case am1:
        return cpu.decode_read();
      case am2:
        return cpu.decode_address();
      case am3:
        return cpu.decode_write();
      case bam1:
        return cpu.decode_bit_read();
      default:
        return cpu.decode_bit_address();
    }
  }
};

struct address_row {
  const char* mode;
  bool m;
  std::vector<uint8_t> bytes;
  // Expected in m_am_result. For the two immediate modes this is the operand's value itself, not a
  // place in memory.
  uint32_t address;
  // Bytes taken by the whole specifier, the index byte and all displacements included.
  uint32_t length;
};

// In an indexed row the first byte's low five bits name Rx and the second byte gives the base: c2
// 10 20 is 4000 + 20 + 3 * 4 = 402c. With indirection the index is added after the pointer is
// read: c2 90 10 reads 7000 at 4010 and gives 700c. Displacements are signed, so a second one of
// fffc turns 5000 into 4ffc, and sums wrap at 32 bits.
TEST_F(v60_decoder_test, EveryAddressMode) {
  // R1 = 2000, Rx = R2 = 3 (scaled by 4 for words), R16 = 4000, PC = 1000.
  const address_row rows[] = {
      {"disp8", false, {0x01, 0x10}, 0x2010, 2},
      {"disp8 negative", false, {0x01, 0xf0}, 0x1ff0, 2},
      {"disp16", false, {0x21, 0x00, 0x01}, 0x2100, 3},
      {"disp32", false, {0x41, 0x00, 0x00, 0x01, 0x00}, 0x12000, 5},
      {"register indirect", false, {0x61}, 0x2000, 1},
      {"disp indirect8", false, {0x81, 0x10}, 0x5000, 2},
      {"disp indirect16", false, {0xa1, 0x10, 0x00}, 0x5000, 3},
      {"disp indirect32", false, {0xc1, 0x10, 0, 0, 0}, 0x5000, 5},
      {"double disp8", true, {0x01, 0x10, 0x04}, 0x5004, 3},
      {"double disp16", true, {0x21, 0x10, 0, 0xfc, 0xff}, 0x4ffc, 5},
      {"double disp32", true, {0x41, 0x10, 0, 0, 0, 4, 0, 0, 0}, 0x5004, 9},
      {"quick immediate", false, {0xe5}, 5, 1},
      {"pc disp8", false, {0xf0, 0x10}, 0x1010, 2},
      {"pc disp16", false, {0xf1, 0x00, 0x01}, 0x1100, 3},
      {"pc disp32", false, {0xf2, 0x00, 0xf0, 0xff, 0xff}, 0x0, 5},
      {"direct", false, {0xf3, 0x78, 0x56, 0x34, 0x12}, 0x12345678, 5},
      {"immediate", false, {0xf4, 0x78, 0x56, 0x34, 0x12}, 0x12345678, 5},
      {"pc disp indirect8", false, {0xf8, 0x10}, 0x6000, 2},
      {"pc disp indirect16", false, {0xf9, 0x10, 0}, 0x6000, 3},
      {"pc disp indirect32", false, {0xfa, 0x10, 0, 0, 0}, 0x6000, 5},
      {"direct deferred", false, {0xfb, 0x10, 0x20, 0, 0}, 0x5000, 5},
      {"pc double disp8", false, {0xfc, 0x10, 0x08}, 0x6008, 3},
      {"pc double disp16", false, {0xfd, 0x10, 0, 0x08, 0}, 0x6008, 5},
      {"pc double disp32", false, {0xfe, 0x10, 0, 0, 0, 8, 0, 0, 0}, 0x6008, 9},
      {"index disp8", true, {0xc2, 0x10, 0x20}, 0x402c, 3},
      {"index disp16", true, {0xc2, 0x30, 0x20, 0}, 0x402c, 4},
      {"index disp32", true, {0xc2, 0x50, 0x20, 0, 0, 0}, 0x402c, 6},
      {"index register indirect", true, {0xc2, 0x70}, 0x400c, 2},
      {"index disp indirect8", true, {0xc2, 0x90, 0x10}, 0x700c, 3},
      {"index disp indirect16", true, {0xc2, 0xb0, 0x10, 0}, 0x700c, 4},
      {"index disp indirect32", true, {0xc2, 0xd0, 0x10, 0, 0, 0}, 0x700c, 6},
      {"pc index disp8", true, {0xc2, 0xf0, 0x10}, 0x101c, 3},
      {"pc index disp16", true, {0xc2, 0xf1, 0x10, 0}, 0x101c, 4},
      {"pc index disp32", true, {0xc2, 0xf2, 0x10, 0, 0, 0}, 0x101c, 6},
      {"direct index", true, {0xc2, 0xf3, 0, 0x30, 0, 0}, 0x300c, 6},
      {"pc index disp indirect8", true, {0xc2, 0xf8, 0x10}, 0x600c, 3},
      {"pc index disp indirect16", true, {0xc2, 0xf9, 0x10, 0}, 0x600c, 4},
      {"pc index disp indirect32", true, {0xc2, 0xfa, 0x10, 0, 0, 0}, 0x600c, 6},
      {"direct deferred index", true, {0xc2, 0xfb, 0x10, 0x20, 0, 0}, 0x500c, 6},
  };
  for (const address_row& r : rows) {
    // Set beforehand so that the check for 0 below proves the decoder cleared the flag, rather
    // than finding it clear already.
    cpu.m_amflag = 1;
    EXPECT_EQ(decode(am2, r.m, 2, r.bytes), r.length) << r.mode;
    EXPECT_EQ(cpu.m_am_result, r.address) << r.mode;
    EXPECT_EQ(cpu.m_amflag, 0) << r.mode;
  }
}

// The order of the steps matters: R3 goes 3000, 3002, 300a, 3006, and the flag set by the first
// decode must survive the AM1 reads after it.
TEST_F(v60_decoder_test, RegisterAndStepModes) {
  // AM2 register mode gives the register number.
  EXPECT_EQ(decode(am2, true, 2, {0x65}), 1u);
  EXPECT_EQ(cpu.m_am_result, 5u);
  // The flag tells a register number from an address; without it a result of 5 could be either.
  EXPECT_EQ(cpu.m_amflag, 1);
  // AM1 reads a register's low bits by size; the flag stays as it was.
  cpu.m_reg[5] = 0x89abcdef;
  const std::pair<uint8_t, uint32_t> sizes[] = {{0, 0xef}, {1, 0xcdef}, {2, 0x89abcdef}};
  for (auto [size, value] : sizes) {
    decode(am1, true, size, {0x65});
    EXPECT_EQ(cpu.m_am_result, value);
    EXPECT_EQ(cpu.m_amflag, 1);
  }
  // AM3 register mode with size 0 changes only the low byte.
  cpu.m_write_byte = 0x11;
  decode(am3, true, 0, {0x65});
  EXPECT_EQ(cpu.m_reg[5], 0x89abcd11u);
  // Autoincrement R3 with size 1 reads the halfword at R3 and steps 2.
  cpu.m_reg[3] = 0x3000;
  bus.poke(0x3000, 0xbeef, 2);
  // The length is 1 although the register steps by 2: the step comes from the operand's size, not
  // from the specifier.
  EXPECT_EQ(decode(am1, true, 1, {0x83}), 1u);
  EXPECT_EQ(cpu.m_am_result, 0xbeefu);
  EXPECT_EQ(cpu.m_reg[3], 0x3002u);
  // Size 3 reads nothing and steps nothing in AM1; AM2 steps by 8.
  cpu.m_am_result = 0x77;
  decode(am1, true, 3, {0x83});
  EXPECT_EQ(cpu.m_am_result, 0x77u);
  EXPECT_EQ(cpu.m_reg[3], 0x3002u);
  // The result is the address before the step, 3002; R3 then holds 3002 + 8 = 300a.
  decode(am2, true, 3, {0x83});
  EXPECT_EQ(cpu.m_am_result, 0x3002u);
  EXPECT_EQ(cpu.m_reg[3], 0x300au);
  // AM3 autodecrement steps first, then writes.
  cpu.m_write_word = 0x12345678;
  // R3 drops by 4 from 300a to 3006, and the word must land at the new address.
  decode(am3, true, 2, {0xa3});
  EXPECT_EQ(cpu.m_reg[3], 0x3006u);
  EXPECT_EQ(bus.peek(0x3006, 4), 0x12345678u);
  // AM1 quick immediate and halfword immediate.
  EXPECT_EQ(decode(am1, false, 2, {0xe5}), 1u);
  EXPECT_EQ(cpu.m_am_result, 5u);
  // One mode byte and two of immediate, low byte first, make a length of 3.
  EXPECT_EQ(decode(am1, false, 1, {0xf4, 0x34, 0x12}), 3u);
  EXPECT_EQ(cpu.m_am_result, 0x1234u);
  // Memory reads are zero-extended by size.
  bus.poke(0x2010, 0x80, 1);
  // 80 has its top bit set, so sign extension would show as ffffff80.
  EXPECT_EQ(decode(am1, false, 0, {0x01, 0x10}), 2u);
  EXPECT_EQ(cpu.m_am_result, 0x80u);
}

struct bit_row {
  const char* mode;
  family f;
  bool m;
  // 10 for bit strings and 11 for bit fields; autoincrement steps differ between them.
  uint8_t size;
  std::vector<uint8_t> bytes;
  uint32_t result;  // BAM1: the word read; BAM2: the byte address
  uint32_t bit_offset;
};

// BAM2 keeps the byte address and a signed bit offset apart: ff leaves 2000 with an offset of -1.
// BAM1 takes the displacement as unsigned and folds whole bytes into the address: 255 = 31 * 8 +
// 7, so it reads the word at 201f and leaves bit 7. The index is a count of bits and is not
// scaled, so Rx = 3 gives an offset of 3.
TEST_F(v60_decoder_test, BitModes) {
  // The words that the BAM1 rows read hold their own addresses.
  bus.poke(0x1fff, 0x1fff, 4);
  bus.poke(0x201f, 0x201f, 4);
  bus.poke(0x5001, 0x5001, 4);
  // A single byte, because a whole word here would overwrite the one just placed at 5001.
  bus.poke(0x5000, 0x5000, 1);
  const bit_row rows[] = {
      {"BAM2 disp8 0xff is -1 bits", bam2, false, 10, {0x01, 0xff}, 0x2000, 0xffffffff},
      {"BAM1 disp8 0xff is 255 bits", bam1, false, 10, {0x01, 0xff}, 0x201f, 7},
      {"BAM2 register indirect", bam2, false, 10, {0x61}, 0x2000, 0},
      {"BAM2 disp indirect in bytes", bam2, false, 10, {0x81, 0x10}, 0x5000, 0},
      {"BAM2 double disp16 second 0x100", bam2, true, 10, {0x21, 0x10, 0, 0, 1}, 0x5000, 256},
      {"BAM1 double disp8 second 9", bam1, true, 10, {0x01, 0x10, 0x09}, 0x5001, 1},
      {"BAM2 indexed unscaled", bam2, true, 11, {0xc2, 0x70}, 0x4000, 3},
      {"BAM2 pc disp16", bam2, false, 10, {0xf1, 0xfe, 0xff}, 0x1000, 0xfffffffe},
  };
  for (const bit_row& r : rows) {
    decode(r.f, r.m, r.size, r.bytes);
    EXPECT_EQ(cpu.m_am_result, r.result) << r.mode;
    EXPECT_EQ(cpu.m_am_bit_offset, r.bit_offset) << r.mode;
  }
  // BAM1 indexed with Rx = -1 reads the word at Rb - 1 with bit 7.
  cpu.m_reg[2] = 0xffffffff;
  cpu.m_reg[16] = 0x2000;
  // The division into bytes rounds down, not towards zero: -1 bit is byte -1 and bit 7, which
  // keeps the bit number within 0 to 7.
  decode(bam1, true, 10, {0xc2, 0x70});
  EXPECT_EQ(cpu.m_am_result, 0x1fffu);
  EXPECT_EQ(cpu.m_am_bit_offset, 7u);
  // Autoincrement steps 1 for bit strings, 4 for bit fields.
  cpu.m_reg[3] = 0x2000;
  decode(bam2, true, 11, {0x83});
  EXPECT_EQ(cpu.m_am_result, 0x2000u);
  EXPECT_EQ(cpu.m_reg[3], 0x2004u);
  // Autodecrement with size 10 goes back by 1, from the 2004 left by the bit-field step to 2003.
  decode(bam1, true, 10, {0xa3});
  EXPECT_EQ(cpu.m_reg[3], 0x2003u);
}

// Byte e0 with m set halts the other families, but AM2 returns length 0 and leaves the result and
// the flag as they were. The values set first make a stray write visible, and text appears only
// once m_log_unhandled is on.
TEST_F(v60_decoder_test, AddressErrorOneIsOnlyLogged) {
  cpu.m_am_result = 0x1234;
  cpu.m_amflag = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(decode(am2, true, 2, {0xe0}), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cpu.m_am_result, 0x1234u);
  EXPECT_EQ(cpu.m_amflag, 1);
  cpu.m_log_unhandled = true;
  testing::internal::CaptureStderr();
  decode(am2, true, 2, {0xe0});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPU - AM2 - 1 (PC=001000)");
}

struct fatal_row {
  family f;
  bool m;
  uint8_t size;
  std::vector<uint8_t> bytes;
  const char* message;  // the halt message, exactly
};

// A rejected encoding halts the CPU in the decoder, with its family's text.
TEST_F(v60_decoder_test, RejectedEncodingsHaltWithTheFamilyText) {
  // The texts do not follow one pattern, for instance BAM1's 7 has no PC, so each is written out
  // whole and compared exactly.
  const fatal_row rows[] = {
      {am1, true, 2, {0xe0}, "CPU - AM1 - 1 (PC=001000)"},
      {bam1, true, 10, {0xe0}, "CPU - BAM1 - 1 (PC=001000)"},
      {bam2, true, 10, {0xe0}, "CPU - BAM2 - 1 (PC=001000)"},
      {am3, true, 2, {0xe0}, "CPU - AM3 - 1 (PC=001000)"},
      {am1, false, 2, {0xf5}, "CPU - AM1 - 2 (PC=001000)"},
      {am2, false, 2, {0xff}, "CPU - AM2 - 2 (PC=001000)"},
      {am3, false, 2, {0xf7}, "CPU - AM3 - 2 (PC=001000)"},
      {bam1, false, 10, {0xf6}, "CPU - BAM1 - 2 (PC=001000)"},
      {bam2, false, 10, {0xf5}, "CPU - BAM2 - 2 (PC=001000)"},
      {am1, true, 2, {0xc2, 0xe0}, "CPU - AM1 - 4 (PC=001000)"},
      {am2, true, 2, {0xc2, 0xe0}, "CPU - AM2 - 4 (PC=001000)"},
      {bam2, true, 10, {0xc2, 0xef}, "CPU - BAM2 - 4 (PC=001000)"},
      {am1, true, 2, {0xc2, 0xf4}, "CPU - AM1 - 5 (PC=001000)"},
      {am3, true, 2, {0xc2, 0xff}, "CPU - AM3 - 5 (PC=001000)"},
      {bam1, true, 10, {0xc2, 0xf5}, "CPU - BAM1 - 5 (PC=001000)"},
      {bam1, true, 10, {0x65}, "CPU - BAM1 - 6 (PC=001000)"},
      {bam2, false, 10, {0xe3}, "CPU - BAM2 - 6 (PC=001000)"},
      {bam2, false, 10, {0xf4, 0}, "CPU - BAM2 - 6 (PC=001000)"},
      {am3, false, 2, {0xe5}, "CPU - AM3 - IMMQ (PC=001000)"},
      {am3, false, 2, {0xf4, 1, 2, 3, 4}, "CPU - AM3 - IMM (PC=001000)"},
      {bam1, true, 2, {0x83}, "CPU - BAM1 - 7"},
      {bam1, true, 2, {0xa3}, "CPU - BAM1 - 7"},
      {bam2, true, 2, {0x83}, "CPU - AM2 - 7 (t0 PC=1000)"},
      {bam2, true, 2, {0xa3}, "CPU - BAM2 - 7 (PC=001000)"},
      {am1,
       false,
       3,
       {0xf4, 0, 0, 0, 0},
       "CPU - AM1 - immediate operand of size code 3 (PC=001000)"},
      {am2,
       false,
       10,
       {0xf4, 0, 0, 0, 0},
       "CPU - AM2 - immediate operand of size code 10 (PC=001000)"},
  };
  for (const fatal_row& r : rows) {
    // Capture starts before the decode and ends after the catch, so it is closed whether or not
    // the decoder throws; the framework allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    bool halted = false;
    try {
      decode(r.f, r.m, r.size, r.bytes);
    } catch (const v60_halt_unwind&) {
      halted = true;
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    // Both signs are needed: the exception that left the decoder and the halted state that stays
    // in the CPU.
    EXPECT_TRUE(halted && cpu.halted()) << r.message;
    EXPECT_EQ(cpu.halt_message(), r.message);
    EXPECT_EQ(logged, std::string("v60: halted: ") + r.message + "\n");
    // The rows share one CPU, so the halt must be cleared or the next row would start out halted
    // and its check of halted() would prove nothing.
    cpu.clear_halt();
  }
}

}  // namespace
}  // namespace v60_test
