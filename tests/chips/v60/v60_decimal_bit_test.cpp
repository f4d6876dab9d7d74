// Decimal arithmetic and conversions, bit-field extract and insert, bit-string
// move and search, by their edge cases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

using v60_decimal_test = cpu_fixture;

TEST_F(v60_decimal_test, PackedAddAndSubtract) {
  // "mnemonic R1, R2, #0"; flags "CY OV S Z", S and OV are kept ("-").
  struct row {
    const char* mnemonic;
    uint32_t src, dst;
    const char* flags_in;
    uint32_t result;
    const char* flags_out;
  } rows[] = {
      {"adddc", 0x45, 0x67, "0000", 0x12, "1000"},
      {"adddc", 0x00, 0x00, "0001", 0x00, "0001"},  // Z is only ever cleared
      {"adddc", 0x00, 0x00, "0000", 0x00, "0000"},
      {"adddc", 0x99, 0x00, "1001", 0x00, "1000"},  // 100: carry, Z cleared
      {"adddc", 0x01, 0x98, "0001", 0x99, "0000"},
      {"subdc", 0x01, 0x10, "1001", 0x08, "0000"},  // dst - (src + CY)
      {"subdc", 0x01, 0x00, "0001", 0x99, "1000"},
      {"subdc", 0x05, 0x05, "0001", 0x00, "0001"},
      {"subrdc", 0x50, 0x20, "0000", 0x30, "0000"},  // (src - CY) - dst
      {"subrdc", 0x20, 0x50, "1111", 0x69, "1110"},
      {"adddc", 0xff, 0xff, "1001", 0x75, "0000"},  // nibbles as they are: 165+165+1 mod 256
      {"subdc", 0xff, 0x00, "1000", 0x30, "1000"},  // -166 + 100, kept as a byte
  };
  for (const row& r : rows) {
    assembler program(program_origin);
    program.op(r.mnemonic, {reg(1), reg(2), imm(0)});
    load(program);
    cpu.m_reg[1] = r.src;
    cpu.m_reg[2] = 0xabcdef00 | r.dst;
    set_flags(r.flags_in[0] == '1', r.flags_in[1] == '1', r.flags_in[2] == '1',
              r.flags_in[3] == '1');
    cpu.step();
    EXPECT_EQ(cpu.m_reg[2], 0xabcdef00 | r.result) << r.mnemonic << std::hex << " " << r.src;
    EXPECT_EQ(flags(), r.flags_out) << r.mnemonic << std::hex << " " << r.src << " " << r.dst;
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
  }
}

TEST_F(v60_decimal_test, PackedAndZonedConversions) {
  assembler program(program_origin);
  program.op("cvtd.pz", {reg(1), reg(2), imm(0x30)})
      .op("cvtd.zp", {reg(2), ind(3), imm(0x30)})
      .op("cvtd.pz", {imm(0), reg(4), imm(0x30)});
  load(program);
  cpu.m_reg[1] = 0x42;
  cpu.m_reg[2] = 0x55550000;
  cpu.m_reg[3] = 0x3000;
  set_flags(0, 0, 0, 1);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[2], 0x55553234u);  // tens to the low byte, ones to the high
  EXPECT_EQ(flags(), "0000");
  set_flags(1, 1, 1, 1);
  cpu.step();
  EXPECT_EQ(bus.peek(0x3000, 1), 0x42u);
  EXPECT_EQ(flags(), "1110");
  set_flags(0, 0, 0, 1);
  cpu.step();
  EXPECT_EQ(cpu.m_reg[4], 0x3030u);
  EXPECT_EQ(flags(), "0001");  // p = 0 leaves Z
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
}

TEST_F(v60_decimal_test, InvalidOperandsAreLoggedAndConverted) {
  assembler program(program_origin);
  program.op("cvtd.zp", {reg(1), reg(2), imm(0x30)})
      .op("cvtd.zp", {reg(1), reg(2), imm(0x30)})
      .op("adddc", {reg(3), reg(4), imm(1)})
      .op("cvtd.zp", {reg(5), reg(2), imm(0x30)});
  load(program);
  cpu.m_reg[1] = 0x3a4b;  // both digits above 9, zones 3 and 4
  cpu.m_reg[3] = 0x45;
  cpu.m_reg[5] = 0x3234;
  cpu.m_log_unhandled = true;
  testing::internal::CaptureStderr();
  cpu.step();
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, "CVTD.ZP Decimal exception #1!\nCVTD.ZP Decimal exception #2!\n");
  EXPECT_EQ(cpu.m_reg[2] & 0xff, 0xbau);
  testing::internal::CaptureStderr();
  steps(3);
  logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged,
            "CVTD.ZP Decimal exception #1!\nCVTD.ZP Decimal exception #2!\n"
            "ADDDC 45 (pat: 1)\n");  // the valid conversion logs nothing
  cpu.m_log_unhandled = false;
  testing::internal::CaptureStderr();
  cpu.m_reg[v60_reg::pc] = program_origin;
  cpu.step();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

using v60_bitfield_test = cpu_fixture;

TEST_F(v60_bitfield_test, Extract) {
  // "mnemonic 6@[R3], #width, R2" over the word 0x000003c0 at R3.
  struct row {
    const char* mnemonic;
    uint32_t offset, width, word, result;
  } rows[] = {
      {"extbfz", 6, 4, 0x000003c0, 0xf},         {"extbfs", 6, 4, 0x000003c0, 0xffffffff},
      {"extbfl", 6, 4, 0x000003c0, 0xf0000000},  {"extbfs", 6, 5, 0x000003c0, 0xf},
      {"extbfz", 14, 4, 0x000003c0, 0xf},         // the word at R3 + 1, bit 6
      {"extbfz", 4, 32, 0x12345678, 0x01234567},  // bits past the word are not fetched
      {"extbfz", 0, 32, 0x87654321, 0x87654321},  // a whole-word field
      {"extbfs", 0, 32, 0x87654321, 0x87654321}, {"extbfl", 0, 32, 0x87654321, 0x87654321},
      {"extbfz", 0, 40, 0x87654321, 0x87654321}, {"extbfz", 3, 0, 0xffffffff, 0},
      {"extbfl", 3, 0, 0xffffffff, 0},           {"extbfs", 3, 0, 0xffffffff, 0},
  };
  for (const row& r : rows) {
    assembler program(program_origin);
    program.op(r.mnemonic, {disp(static_cast<int32_t>(r.offset), 3), reg(5), reg(2)});
    load(program);
    cpu.m_reg[3] = 0x3000;
    cpu.m_reg[5] = r.width;  // a length byte that names a register
    bus.poke(0x3000 + (r.offset >> 3), r.word, 4);
    set_flags(1, 0, 1, 0);
    cpu.step();
    EXPECT_EQ(cpu.m_reg[2], r.result) << r.mnemonic << " " << r.offset << " " << r.width;
    EXPECT_EQ(flags(), "1010");
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
  }
}

TEST_F(v60_bitfield_test, Insert) {
  struct row {
    const char* mnemonic;
    uint32_t source;
    int32_t offset;
    uint32_t width;
    uint32_t address;  // of the word written
    uint32_t word;     // written there
  } rows[] = {
      {"insbfr", 0x5, 10, 3, 0x3001, 0xfffffff7},  // bits 2-4 of the word at a + 1
      {"insbfl", 0xa0000000, 10, 3, 0x3001, 0xfffffff7},
      {"insbfr", 0xfffffff0, 0, 4, 0x3000, 0xfffffff0},
      {"insbfr", 0x12345678, 0, 32, 0x3000, 0x12345678},  // a whole-word field
      {"insbfl", 0x12345678, 0, 32, 0x3000, 0x12345678},
      {"insbfr", 0x0, 4, 32, 0x3000, 0x0000000f},  // only the word at a is written
      {"insbfr", 0x0, -1, 1, 0x2fff, 0xffffff7f},  // a negative offset: the byte below
      {"insbfl", 0x0, 0, 0, 0x3000, 0xffffffff},
  };
  for (const row& r : rows) {
    assembler program(program_origin);
    program.op(r.mnemonic, {reg(1), disp(r.offset, 3), imm(r.width)});
    load(program);
    for (uint32_t a = 0x2ff0; a < 0x3010; a += 4) bus.poke(a, 0xffffffff, 4);
    cpu.m_reg[1] = r.source;
    cpu.m_reg[3] = 0x3000;
    bus.log.clear();
    cpu.step();
    std::vector<access> writes;
    for (const access& a : bus.log) {
      if (a.kind == access_kind::write) writes.push_back(a);
    }
    EXPECT_EQ(writes, (std::vector<access>{{access_kind::write, r.address, r.word, 4}}))
        << r.mnemonic << " " << std::hex << r.source << " " << r.offset;
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
  }
}

using v60_bitstring_test = cpu_fixture;

TEST_F(v60_bitstring_test, MoveUpwardAndDownward) {
  for (const char* mnemonic : {"movbsu", "movbsd"}) {
    assembler program(program_origin);
    program.op(mnemonic, {disp(4, 3), imm(12), ind(4)});
    load(program);
    bus.poke(0x3000, 0xefcdab, 3);
    bus.poke(0x4000, 0xffff00, 3);
    cpu.m_reg[3] = 0x3000;
    cpu.m_reg[4] = 0x4000;
    set_flags(1, 0, 1, 0);
    bus.log.clear();
    cpu.step();
    EXPECT_EQ(bus.peek(0x4000, 3), 0xfffcdau) << mnemonic;  // 12 bits from bit 4 of CDAB
    std::vector<uint32_t> written;
    for (const access& a : bus.log) {
      if (a.kind == access_kind::write) written.push_back(a.address);
    }
    bool up = mnemonic[5] == 'u';
    EXPECT_EQ(written,
              (up ? std::vector<uint32_t>{0x4000, 0x4001} : std::vector<uint32_t>{0x4001, 0x4000}))
        << mnemonic;
    // The bytes of the last bit moved.
    EXPECT_EQ(cpu.m_reg[28], up ? 0x3001u : 0x3000u) << mnemonic;
    EXPECT_EQ(cpu.m_reg[27], up ? 0x4001u : 0x4000u) << mnemonic;
    EXPECT_EQ(flags(), "1010");
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
  }
}

TEST_F(v60_bitstring_test, MoveAcrossBytesWithOffsetsPastSeven) {
  // 20 bits from bit 13 to bit 3 of the byte after the destination.
  assembler program(program_origin);
  program.op("movbsu", {disp(13, 3), imm(20), disp(11, 4)});
  load(program);
  bus.poke(0x3000, 0xa5c3f00f, 4);
  bus.poke(0x4000, 0, 4);
  cpu.m_reg[3] = 0x3000;
  cpu.m_reg[4] = 0x4000;
  cpu.step();
  uint32_t field = (0xa5c3f00fu >> 13) & 0xfffff;
  EXPECT_EQ(bus.peek(0x4000, 4), field << 11);
}

TEST_F(v60_bitstring_test, Search) {
  struct row {
    const char* mnemonic;
    uint32_t bytes;  // the string's first four bytes
    int32_t offset;
    uint32_t length;
    uint32_t found;
    bool z;
    uint32_t last_byte;  // R28
  } rows[] = {
      {"sch1bsu", 0x00000000, 0, 20, 20, true, 0x3002},
      {"sch1bsu", 0x00000008, 0, 20, 3, false, 0x3000},
      {"sch1bsu", 0x00000008, 4, 20, 20, true, 0x3002},
      {"sch1bsu", 0x00000100, 4, 20, 4, false, 0x3001},
      {"sch0bsu", 0x0000feff, 0, 32, 8, false, 0x3001},
      {"sch0bsu", 0xffffffff, 0, 32, 32, true, 0x3003},
      {"sch1bsu", 0x00000000, 0, 0, 0, true, 0x1234},  // nothing scanned: R28 kept
      // A negative offset reaches the bytes below; R28 holds the address unmasked.
      {"sch1bsu", 0, -9, 2, 1, false, 0x20002fff},
  };
  for (const row& r : rows) {
    assembler program(program_origin);
    program.op(r.mnemonic, {disp(r.offset, 3), imm(r.length), reg(2)});
    load(program);
    bus.poke(0x2ffc, 0x01000000, 4);  // bit 0 of the byte below the string
    bus.poke(0x3000, r.bytes, 4);
    cpu.m_reg[3] = 0x3000;
    cpu.m_reg[28] = 0x1234;
    cpu.step();
    EXPECT_EQ(cpu.m_reg[2], r.found) << r.mnemonic << std::hex << " " << r.bytes;
    EXPECT_EQ(cpu.m_z != 0, r.z) << r.mnemonic << std::hex << " " << r.bytes;
    EXPECT_EQ(cpu.m_reg[28], r.last_byte) << r.mnemonic << std::hex << " " << r.bytes;
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
  }
}

}  // namespace
}  // namespace v60_test
