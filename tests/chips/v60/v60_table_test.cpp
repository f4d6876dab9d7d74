// The opcode tables: rows claim distinct encodings, every first byte has a row
// or the unhandled stub, and the stubs stop with their texts.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "chips/v60/opcode_rows.h"
#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// Expands every row into the encodings it matches and records the first claimant of each. A second
// claim makes emplace fail, and the message then names both rows.
TEST(v60_opcode_rows, NoTwoRowsClaimTheSameEncoding) {
  std::map<int, std::string> main_claims;
  std::map<std::pair<int, int>, std::string> group_claims;
  for (const v60_rows& rows : v60_all_rows()) {
    for (const v60_opcode_row& row : rows.main) {
      for (int b = 0; b < 256; ++b) {
        // A row matches each byte whose masked bits equal its value. With mask 0xfe and value
        // 0xd0, for example, it would claim 0xd0 and 0xd1.
        if ((b & row.mask) != row.value) continue;
        auto [it, fresh] = main_claims.emplace(b, row.mnemonic);
        EXPECT_TRUE(fresh) << std::hex << b << ": " << it->second << " and " << row.mnemonic;
      }
    }
    for (const v60_group_row& row : rows.groups) {
      auto [it, fresh] = group_claims.emplace(std::make_pair(row.group, row.index), row.mnemonic);
      EXPECT_TRUE(fresh) << row.mnemonic;
    }
    for (const v60_counted_row& row : rows.counted) {
      // Counted rows share the map with the group rows. Adding 0x100 keeps their keys apart, so
      // index 3 of a counted group is stored as 0x103.
      auto [it, fresh] =
          group_claims.emplace(std::make_pair(row.group, 0x100 + row.index), row.mnemonic);
      EXPECT_TRUE(fresh) << row.mnemonic;
    }
  }
  // Every first byte has a row or goes to the unhandled stub.
  for (int b = 0; b < 256; ++b) {
    bool claimed = main_claims.count(b) != 0;
    // Works both ways: a handler without a row fails, and so does a row that did not reach the
    // dispatch table.
    EXPECT_EQ(v60_cpu::opcode_table[b] != &v60_cpu::op_unhandled, claimed) << std::hex << b;
  }
  // Counted branches: all sixteen entries are instructions.
  for (uint8_t group : {0xc6, 0xc7}) {
    for (auto entry : v60_counted_table(group)) EXPECT_NE(entry, nullptr);
  }
  for (uint8_t group : v60_group_bytes) {
    // A group byte must lead to a handler of its own, or its second-level table would not be
    // reached.
    EXPECT_NE(v60_cpu::opcode_table[group], &v60_cpu::op_unhandled) << std::hex << int(group);
  }
}

TEST(v60_opcode_rows, OpcodesWithoutInstructionStop) {
  // Bytes that are no instruction, and V60 instructions this core does not have.
  const int unhandled[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x0e, 0x0f, 0x11, 0x14, 0x15, 0x16,
                           0x17, 0x18, 0x1a, 0x1e, 0x1f, 0x26, 0x27, 0x28, 0x2a, 0x2e, 0x2f,
                           0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3e, 0x46, 0x4c,
                           0x56, 0x57, 0x5e, 0x6b, 0x7b, 0x8e, 0x8f, 0x9e, 0x9f, 0xae, 0xaf,
                           0xbe, 0xbf, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xce, 0xcf};
  // A byte has to leave this list when its instruction gains a handler.
  for (int b : unhandled) EXPECT_EQ(v60_cpu::opcode_table[b], &v60_cpu::op_unhandled) << b;
  // The integer, logical, move and branch instructions all have handlers.
  const int handled[] = {0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x19, 0x1b, 0x1c, 0x1d,
                         0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x29, 0x2b, 0x2c, 0x2d,
                         0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3f, 0x40, 0x41, 0x42,
                         0x43, 0x44, 0x45, 0x47, 0x48, 0x49, 0x4d, 0x4e, 0x4f, 0x50,
                         0x51, 0x52, 0x53, 0x54, 0x55, 0xc6, 0xc7, 0xca, 0xcc};
  for (int b : handled) EXPECT_NE(v60_cpu::opcode_table[b], &v60_cpu::op_unhandled) << b;
  for (int b = 0x60; b < 0x80; ++b) {
    // Skips 0x6b and 0x7b, which the list above expects to be unhandled.
    if ((b & 0x0f) != 0x0b) {
      EXPECT_NE(v60_cpu::opcode_table[b], &v60_cpu::op_unhandled) << b;
    }
  }
  for (int b = 0x80; b < 0xc0; ++b) {
    // In each block of sixteen the last two bytes, such as 0x8e and 0x8f, are unhandled and appear
    // in the list above.
    if ((b & 0x0f) < 0x0e) {
      EXPECT_NE(v60_cpu::opcode_table[b], &v60_cpu::op_unhandled) << b;
    }
  }
  for (int b : {0xd0, 0xd2, 0xd4, 0xd6, 0xd8, 0xda, 0xdc, 0xde, 0xe0, 0xe2, 0xe4, 0xe6, 0xe8, 0xec,
                0xee, 0xf0, 0xf2, 0xf4}) {
    EXPECT_NE(v60_cpu::opcode_table[b], &v60_cpu::op_unhandled) << b;
    // The lowest bit of these opcodes does not choose the handler, so an even byte and the odd one
    // after it share an entry.
    EXPECT_EQ(v60_cpu::opcode_table[b], v60_cpu::opcode_table[b + 1]) << b;
  }
}

// Raw bytes placed at program_origin and the exact halt text that one step must produce.
struct stop_row {
  std::vector<uint8_t> bytes;
  const char* message;
};

using v60_stop_test = cpu_fixture;

TEST_F(v60_stop_test, UnhandledOpcodesHaltWithTheirText) {
  // The general text prints the first two bytes as one little-endian number, so 06 34 appears as
  // 3406. Leading zeros are dropped down to two digits: 5e 08 gives 85e and 6b 00 gives 6b. The
  // group texts name only the group byte, and those of 5C and 5F write the address in another
  // form.
  const stop_row rows[] = {
      {{0x06, 0x34}, "Unhandled OpCode found : 3406 at 00001000"},
      {{0x6b, 0x00}, "Unhandled OpCode found : 6b at 00001000"},
      {{0x7b, 0x12}, "Unhandled OpCode found : 127b at 00001000"},
      {{0x4c, 0x80}, "Unhandled OpCode found : 804c at 00001000"},
      {{0x5e, 0x08}, "Unhandled OpCode found : 85e at 00001000"},
      {{0x58, 0x1f}, "Unhandled 58 opcode at PC: /001000"},
      {{0x59, 0x1f}, "Unhandled 59 opcode at PC: /001000"},
      {{0x5a, 0x1f}, "Unhandled 5A opcode at PC: /001000"},
      {{0x5b, 0x1f}, "Unhandled 5B opcode at PC: /001000"},
      {{0x5d, 0x1f}, "Unhandled 5D opcode at PC: /001000"},
      {{0x5c, 0x1f}, "Unhandled 5C opcode at 00001000"},
      {{0x5f, 0x1f}, "Unhandled 5F opcode at 00001000"},
  };
  for (const stop_row& r : rows) {
    // Only the bytes change between rows, and expect_halt_on_step has to work again after the halt
    // of the row before.
    bus.load(program_origin, r.bytes);
    expect_halt_on_step(r.message);
  }
}

}  // namespace
}  // namespace v60_test
