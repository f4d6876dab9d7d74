// Lengths over every first and second byte: whatever follows, an instruction
// reads exactly the bytes its length covers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "chips/v60/disasm_checks.h"

namespace {

using v60_disasm_test::check_disassembly;
using v60_disasm_test::disassemble_at;
using v60_disasm_test::longest_instruction;

TEST(V60DisasmLength, EveryFirstAndSecondByte) {
  std::mt19937 random(60);
  std::array<std::uint8_t, longest_instruction> bytes{};
  for (int fill = 0; fill < 4; ++fill) {
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        for (std::size_t i = 2; i < bytes.size(); ++i) {
          bytes[i] = static_cast<std::uint8_t>(random());
        }
        bytes[0] = static_cast<std::uint8_t>(first);
        bytes[1] = static_cast<std::uint8_t>(second);
        const auto d = disassemble_at(bytes, 0xfffffff8u + static_cast<std::uint32_t>(fill));
        const std::string problem = check_disassembly(d);
        ASSERT_TRUE(problem.empty()) << std::hex << first << " " << second << ": " << problem;
      }
    }
  }
}

// The longest instruction: a string move whose two operands are both 32-bit
// double displacements.
TEST(V60DisasmLength, LongestInstruction) {
  const std::array<std::uint8_t, longest_instruction> bytes = {
      0x58, 0x68, 0x41, 1, 0, 0, 0, 2, 0, 0, 0, 0x05, 0x42, 3, 0, 0, 0, 4, 0, 0, 0, 0x06};
  const auto d = disassemble_at(bytes, 0);
  EXPECT_EQ(d.text, "movcu.b 2[1[R1]], #5, 4[3[R2]], #6");
  EXPECT_EQ(d.length(), longest_instruction);
  EXPECT_EQ(check_disassembly(d), "");
}

}  // namespace
