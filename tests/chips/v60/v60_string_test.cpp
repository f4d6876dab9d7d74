// Character-string compare, move, search and skip, bytes and halfwords, with
// the progress they leave in R28 and R27.
#include <gtest/gtest.h>

#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// The buffers lie 0x1000 apart, far more than the few bytes a test string takes, so an overrun of
// one does not reach the other.
constexpr uint32_t string1 = 0x3000, string2 = 0x4000;

// Runs one string instruction on known memory; the tests then inspect flags, R28, R27 and the
// bytes left behind.
class v60_string_test : public cpu_fixture {
 protected:
  // Lays out the strings, runs "mnemonic [R3], #len1, [R4], #len2" once.
  void run_pair(const char* mnemonic, std::vector<uint8_t> s1, uint32_t len1,
                std::vector<uint8_t> s2, uint32_t len2, uint32_t character) {
    assembler program(program_origin);
    program.op(mnemonic, {ind(3), imm(len1), ind(4), imm(len2)});
    load(program);
    // The filler goes in first and the strings over it. Bytes after string 1 stay 0xee and bytes
    // after string 2 stay 0xdd, so a write past either end shows up.
    bus.load(string1, std::vector<uint8_t>(16, 0xee));
    bus.load(string2, std::vector<uint8_t>(16, 0xdd));
    bus.load(string1, s1);
    bus.load(string2, s2);
    cpu.m_reg[3] = string1;
    cpu.m_reg[4] = string2;
    // R26 holds the fill or stop character. The 0xabcd in its upper half must not affect the
    // result, since the instructions use only the low byte or halfword.
    cpu.m_reg[26] = 0xabcd0000 | character;
    cpu.step();
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here()) << mnemonic;
  }
  // Reads through peek, which neither adds to the bus log nor uses up scripted replies.
  std::vector<uint8_t> memory(uint32_t address, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(bus.peek(address + i, 1)));
    return out;
  }
};

using bytes = std::vector<uint8_t>;

TEST_F(v60_string_test, Compare) {
  // The flag strings read CY, OV, S, Z. S is expected when string 1 is greater, or when it is the
  // longer one after an equal run; Z needs equal content and equal lengths. OV keeps its old
  // value, and so does CY except in cmpcs, which sets it when no stop character was met.
  struct row {
    const char* mnemonic;
    bytes s1;
    uint32_t len1;
    bytes s2;
    uint32_t len2;
    uint32_t character;
    const char* flags_in;
    const char* flags_out;
    // Each register is expected to hold its string's length plus the byte offset where the compare
    // ended. For cmpc.b with lengths 3 and 2 and two equal elements that is 3 + 2 = 5 and 2 + 2 =
    // 4. For cmpc.h with lengths 2 and 2, differing at element 1, it is 2 + 2 = 4 in both.
    uint32_t r28, r27;
  } rows[] = {
      // The filled compare pads string 1 to 41 42 43 and then finds them equal
      // over the shorter length; S from the lengths.
      {"cmpcf.b", {0x41, 0x42}, 2, {0x41, 0x42, 0x43}, 3, 0x43, "0101", "0100", 4, 5},
      {"cmpc.b", {0x41, 0x42, 0x43}, 3, {0x41, 0x42, 0x44}, 3, 0, "1111", "1100", 5, 5},
      {"cmpc.b", {0x41, 0x45}, 2, {0x41, 0x42}, 2, 0, "0000", "0010", 3, 3},
      {"cmpc.b", {0x41, 0x42}, 2, {0x41, 0x42}, 2, 0, "0010", "0001", 4, 4},
      {"cmpc.b", {0x41, 0x42, 0x43}, 3, {0x41, 0x42}, 2, 0, "0000", "0010", 5, 4},
      {"cmpc.b", {0x80}, 1, {0x7f}, 1, 0, "0000", "0010", 1, 1},  // unsigned
      {"cmpc.b", {}, 0, {}, 0, 0, "0000", "0001", 0, 0},
      {"cmpcs.b", {0x41, 0x00, 0x58}, 3, {0x41, 0x00, 0x59}, 3, 0, "0100", "0100", 4, 4},
      {"cmpcs.b", {0x41, 0x42}, 2, {0x41, 0x42}, 2, 0, "0000", "1001", 4, 4},
      {"cmpc.h", {0x34, 0x12, 0x00, 0x80}, 2, {0x34, 0x12, 0xff, 0x7f}, 2, 0, "0000", "0010", 4, 4},
      {"cmpcf.h",
       {0x01, 0x00},
       1,
       {0x01, 0x00, 0x20, 0x00, 0x20, 0x00},
       3,
       0x20,
       "0000",
       "0000",
       3,
       5},
  };
  for (const row& r : rows) {
    // The flags are set before run_pair, which leaves them alone, so the expected string also
    // shows which flags the instruction preserves.
    set_flags(r.flags_in[0] == '1', r.flags_in[1] == '1', r.flags_in[2] == '1',
              r.flags_in[3] == '1');
    run_pair(r.mnemonic, r.s1, r.len1, r.s2, r.len2, r.character);
    EXPECT_EQ(flags(), r.flags_out) << r.mnemonic << " " << r.len1 << " " << r.len2;
    EXPECT_EQ(cpu.m_reg[28], r.r28) << r.mnemonic << " " << r.len1 << " " << r.len2;
    EXPECT_EQ(cpu.m_reg[27], r.r27) << r.mnemonic << " " << r.len1 << " " << r.len2;
  }
  // The fill goes to memory.
  run_pair("cmpcf.b", {0x41, 0x42}, 2, {0x41, 0x42, 0x43}, 3, 0x43);
  // The shorter string is padded up to the longer length and no further: the third byte becomes
  // 0x43 and the fourth keeps its filler.
  EXPECT_EQ(memory(string1, 4), (bytes{0x41, 0x42, 0x43, 0xee}));
  run_pair("cmpcf.b", {1, 2, 3, 4}, 4, {1}, 1, 0x77);
  // The padding works the other way too. String 2 has one element against four, so three fill
  // bytes are written and the 0xdd after them survives.
  EXPECT_EQ(memory(string2, 5), (bytes{1, 0x77, 0x77, 0x77, 0xdd}));
}

TEST_F(v60_string_test, MoveUpward) {
  struct row {
    const char* mnemonic;
    bytes source;
    uint32_t len1, len2;
    uint32_t character;
    bytes destination;  // the first bytes of string 2 afterwards
    // The registers end as addresses just past the elements handled. With movcfu.b from 2 to 4
    // elements, R28 stops after the 2 source bytes while R27 also passes the 2 fill bytes. With
    // movcs the stop character is copied, but both registers point at it and not past it.
    uint32_t r28, r27;
  } rows[] = {
      {"movcu.b", {1, 2, 3}, 3, 3, 0, {1, 2, 3, 0xdd}, string1 + 3, string2 + 3},
      {"movcu.b", {1, 2, 3}, 3, 2, 0, {1, 2, 0xdd}, string1 + 2, string2 + 2},
      {"movcs.b",
       {0x41, 0x42, 0x00, 0x43},
       4,
       4,
       0,
       {0x41, 0x42, 0, 0xdd},
       string1 + 2,
       string2 + 2},
      {"movcfu.b", {1, 2}, 2, 4, 0x2e, {1, 2, 0x2e, 0x2e, 0xdd}, string1 + 2, string2 + 4},
      {"movcfu.b", {1, 2, 3}, 3, 2, 0x2e, {1, 2, 0xdd}, string1 + 2, string2 + 2},
      {"movcu.h", {1, 2, 3, 4, 5, 6}, 3, 5, 0, {1, 2, 3, 4, 5, 6, 0xdd}, string1 + 6, string2 + 6},
      {"movcs.h", {1, 2, 0, 0, 5, 6}, 3, 3, 0, {1, 2, 0, 0, 0xdd}, string1 + 2, string2 + 2},
      {"movcfu.h",
       {1, 2},
       1,
       3,
       0x2e2e,
       {1, 2, 0x2e, 0x2e, 0x2e, 0x2e, 0xdd},
       string1 + 2,
       string2 + 6},
  };
  for (const row& r : rows) {
    set_flags(1, 0, 1, 0);
    // String 2 is passed empty, so the destination starts as pure 0xdd and the last expected byte
    // of a row proves that the move stopped in time.
    run_pair(r.mnemonic, r.source, r.len1, {}, r.len2, r.character);
    EXPECT_EQ(memory(string2, static_cast<int>(r.destination.size())), r.destination)
        << r.mnemonic << " " << r.len1 << " " << r.len2;
    EXPECT_EQ(cpu.m_reg[28], r.r28) << r.mnemonic;
    EXPECT_EQ(cpu.m_reg[27], r.r27) << r.mnemonic;
    // The moves leave all four flags as they were set before the run.
    EXPECT_EQ(flags(), "1010");
  }
}

TEST_F(v60_string_test, MoveDownward) {
  struct row {
    const char* mnemonic;
    uint32_t len1, len2;
    bytes destination;
    // A register starts at its string's last element and drops one element per step. For movcd.b
    // with lengths 3 and 5, R27 starts at string2 + 4 and after three copies is string2 + 1,
    // although the data itself lands at the bottom of string 2.
    uint32_t r28, r27;
  } rows[] = {
      // Equal lengths: both registers end one element below the strings.
      {"movcd.b", 3, 3, {1, 2, 3, 0xdd}, string1 - 1, string2 - 1},
      {"movcd.h", 2, 2, {1, 2, 3, 4, 0xdd}, string1 - 2, string2 - 2},
      // Other lengths: the registers count from the top ends.
      {"movcd.b", 3, 5, {1, 2, 3, 0xdd}, string1 - 1, string2 + 1},
      // The fill goes above the copied elements, for both sizes, and R27 ends
      // one element below string 2.
      {"movcfd.b", 2, 4, {1, 2, 0x2e, 0x2e, 0xdd}, string1 - 1, string2 - 1},
      {"movcfd.h", 1, 3, {1, 2, 0x2e, 0x2e, 0x2e, 0x2e, 0xdd}, string1 - 2, string2 - 2},
      {"movcfd.b", 3, 2, {1, 2, 0xdd}, string1, string2 - 1},
  };
  for (const row& r : rows) {
    // The six source bytes serve every row, and the length decides how many count. The character
    // 0x2e2e works for both sizes, since a byte fill takes just its low 0x2e.
    run_pair(r.mnemonic, {1, 2, 3, 4, 5, 6}, r.len1, {}, r.len2, 0x2e2e);
    EXPECT_EQ(memory(string2, static_cast<int>(r.destination.size())), r.destination)
        << r.mnemonic << " " << r.len1 << " " << r.len2;
    EXPECT_EQ(cpu.m_reg[28], r.r28) << r.mnemonic << " " << r.len1 << " " << r.len2;
    EXPECT_EQ(cpu.m_reg[27], r.r27) << r.mnemonic << " " << r.len1 << " " << r.len2;
  }
  // Highest element first.
  assembler program(program_origin);
  program.op("movcd.b", {ind(3), imm(2), ind(4), imm(2)});
  load(program);
  cpu.m_reg[3] = string1;
  cpu.m_reg[4] = string2;
  // Drops the accesses of the table runs so that the log holds this single step.
  bus.log.clear();
  cpu.step();
  std::vector<uint32_t> written;
  for (const access& a : bus.log) {
    if (a.kind == access_kind::write) written.push_back(a.address);
  }
  // The order of the writes matters when the strings overlap: copying from the top keeps a move to
  // a higher address from overwriting source elements not yet read.
  EXPECT_EQ(written, (std::vector<uint32_t>{string2 + 1, string2}));
}

TEST_F(v60_string_test, SearchAndSkip) {
  struct row {
    const char* mnemonic;
    bytes string;
    uint32_t length;
    uint32_t character;
    // On a miss the index is one step beyond the last element tried: the length when going up,
    // 0xffffffff when going down. An empty string gives the same values at once.
    uint32_t index;  // R27
    // Z is set when the string ran out without a hit, not when an element was found.
    bool z;
  } rows[] = {
      {"schcu.b", {0x41, 0x42, 0x20, 0x43}, 4, 0x20, 2, false},
      {"schcu.b", {0x41, 0x42, 0x20, 0x43}, 2, 0x20, 2, true},
      {"skpcu.b", {0x20, 0x20, 0x20, 0x78}, 4, 0x20, 3, false},
      {"skpcu.b", {0x20, 0x20}, 2, 0x20, 2, true},
      {"schcd.b", {0x41, 0x42, 0x43, 0x41}, 4, 0x41, 3, false},
      {"schcd.b", {0x41, 0x42, 0x43, 0x41}, 4, 0x5a, 0xffffffff, true},
      {"skpcd.b", {0x41, 0x42, 0x43, 0x43}, 4, 0x43, 1, false},
      {"schcd.b", {}, 0, 0x41, 0xffffffff, true},
      {"schcu.b", {}, 0, 0x41, 0, true},
      {"schcu.h", {0x20, 0x01, 0x20, 0x00}, 2, 0x0020, 1, false},  // whole halfwords
      {"skpcd.h", {0x20, 0x00, 0x20, 0x01}, 2, 0x0020, 1, false},
      {"schcu.b", {0x10, 0x20}, 2, 0x1220, 1, false},  // the character's low byte
  };
  for (const row& r : rows) {
    assembler program(program_origin);
    // The size letter is the seventh character of the mnemonic, as in "schcu.h".
    bool halves = r.mnemonic[6] == 'h';
    // The character is cut to the operand size before assembly, so 0x1220 becomes 0x20 for a byte
    // instruction.
    program.op(r.mnemonic, {ind(3), imm(r.length), imm(r.character & (halves ? 0xffff : 0xff))});
    load(program);
    bus.load(string1, r.string);
    // Bytes 4 to 7 become 0x41, so a search for 0x41 that ran past a four-byte string would find a
    // false match there.
    bus.poke(string1 + 4, 0x41414141, 4);
    cpu.m_reg[3] = string1;
    bus.log.clear();
    cpu.step();
    EXPECT_EQ(cpu.m_reg[27], r.index) << r.mnemonic << " " << std::hex << r.character;
    // R28 is the address form of R27. The unsigned product wraps, so index 0xffffffff for bytes
    // gives string1 - 1.
    EXPECT_EQ(cpu.m_reg[28], string1 + r.index * (halves ? 2 : 1)) << r.mnemonic;
    EXPECT_EQ(cpu.m_z != 0, r.z) << r.mnemonic << " " << std::hex << r.character;
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
    // Nothing past the string is read.
    for (const access& a : bus.log) {
      // The window of 16 bytes from string1 separates string reads from instruction fetches. With
      // length 0 the limit is string1 itself, so any read in the window fails.
      if (a.kind == access_kind::read && a.address >= string1 && a.address < string1 + 16) {
        EXPECT_LT(a.address, string1 + r.length * (halves ? 2 : 1)) << r.mnemonic;
      }
    }
  }
}

TEST_F(v60_string_test, LengthsFromRegistersAndMemoryOperands) {
  assembler program(program_origin);
  // The source starts at R3 + 2 and the lengths come from registers: 3 in R5 and 0x100 in R6. The
  // shorter one limits the move to 3 bytes, so the fourth destination byte stays 0.
  program.op("movcu.b", {disp(2, 3), reg(5), autoinc(4), reg(6)});
  load(program);
  bus.load(string1, bytes{9, 9, 1, 2, 3, 4});
  cpu.m_reg[3] = string1;
  cpu.m_reg[4] = string2;
  cpu.m_reg[5] = 3;
  cpu.m_reg[6] = 0x100;
  cpu.step();
  EXPECT_EQ(memory(string2, 4), (bytes{1, 2, 3, 0}));
  EXPECT_EQ(cpu.m_reg[4], string2 + 1);  // the autoincrement steps one element
  // The start string1 + 2 plus three copied bytes.
  EXPECT_EQ(cpu.m_reg[28], string1 + 5);
  EXPECT_EQ(cpu.m_reg[v60_reg::pc], program.here());
}

}  // namespace
}  // namespace v60_test
