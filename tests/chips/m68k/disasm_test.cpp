// The 680x0 disassembler against tables of known texts and lengths: the
// entry points, the refused CPU types and the CPU gates, the operand syntax,
// the integer, system, coprocessor, floating-point, PMMU and 68040 forms, the
// table's coverage and the validity test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chips/m68k/disasm.h"
#include "chips/m68k/test_bus.h"

namespace disasm_test {

using m68k_test::bus;

// Feeds encoded instruction words to the disassembler and compares the exact text and the returned
// byte count. Most tests hand a table to check_cases, which has run_case zero the shared bench
// memory, store the row's words at its pc and disassemble them from there. The byte-source tests
// pass a begin and end pointer instead, so the end of the input can be tested without the bus. The
// last tests sweep all 65,536 opcode words for totals and probe the separate validity function.
// Because the bench memory is shared, each case that reads it has to fill it first.
struct result {
  std::string text;
  // Bytes consumed, counting the opcode word and its extension words; 0 when the CPU type is
  // refused.
  uint32_t length;
};

// Disassembles words placed on the bench board at pc.
result on_bus(uint32_t cpu_type, uint32_t pc, std::initializer_list<uint16_t> words) {
  // Clearing the whole memory keeps extension words of an earlier case from being read as part of
  // this one; words not listed read as zero.
  bus().memory.assign(m68k_test::test_bus::size, 0);
  // The words go to the masked address, while m68k_dasm_one below gets the full pc, so the printed
  // addresses keep their upper bits.
  bus().load_words(pc & 0xFFFFFF, words);
  char out[m68k_dasm_text_size] = {};
  const uint32_t length = m68k_dasm_one(out, pc, cpu_type);
  // The text is copied into the result's std::string, so nothing points into the local buffer
  // after the return.
  return {out, length};
}

// One table row. It needs at least one word, because check_cases prints words[0] when the text
// differs.
struct text_case {
  uint32_t cpu_type;
  uint32_t pc;
  std::vector<uint16_t> words;
  // Compared by content and in full, so padding, trailing blanks and the notes after the semicolon
  // all count.
  const char* text;
  uint32_t length;  // 0: not checked
};

// Does what on_bus does, but takes its words from a table row's vector, storing them one by one at
// consecutive even offsets from the start.
result run_case(const text_case& c) {
  bus().memory.assign(m68k_test::test_bus::size, 0);
  // Only the start is masked to 24 bits; the steps of 2 below are not, so a row has to lie clear
  // of the top of the address space. A pc of 0x01000000 stores at 0.
  uint32_t address = c.pc & 0xFFFFFF;
  for (uint16_t w : c.words) {
    bus().poke16(address, w);
    address += 2;
  }
  char out[m68k_dasm_text_size] = {};
  const uint32_t length = m68k_dasm_one(out, c.pc, c.cpu_type);
  return {out, length};
}

void check_cases(const std::vector<text_case>& cases) {
  for (const text_case& c : cases) {
    const result r = run_case(c);
    // EXPECT_EQ does not stop the test, so one run reports each failing row. The type is streamed
    // before std::hex and prints in decimal, the word after it in hex.
    EXPECT_EQ(r.text, c.text) << "type " << c.cpu_type << " word " << std::hex << c.words[0];
    // As 0 means unchecked, a row cannot assert a returned length of 0; the refused types are
    // therefore tested on their own below.
    if (c.length != 0) {
      EXPECT_EQ(r.length, c.length) << c.text;
    }
  }
}

// One word can change meaning with the type: 0x49C0 is illegal on type 1 and extb.l on type 4. A
// refused word counts 2 bytes even if more words follow, as 0xF200 shows with 2 on type 4 and 4 on
// type 6.
TEST(m68k_disasm, entry_points_and_words_that_are_no_instruction) {
  check_cases({
      {1, 0x1234, {0x4E71}, "nop", 2},
      {1, 0, {0x4AFC}, "dc.w $4afc; ILLEGAL", 2},
      {1, 0, {0xA123}, "dc.w    $a123; opcode 1010", 2},
      {1, 0, {0x49C0}, "dc.w $49c0; ILLEGAL", 2},
      {4, 0, {0x49C0}, "extb.l  D0; (2+)", 2},
      {4, 0, {0xF200, 0x0000}, "dc.w    $f200; opcode 1111", 2},
      {6, 0, {0xF200, 0x0000}, "fmove.x   FP0, FP0", 4},
      {1, 0, {0x1040}, "dc.w $1040; ILLEGAL", 2},
      {1, 0, {0x0C3C}, "dc.w $0c3c; ILLEGAL", 2},
      // A 68000 reads through its 24-bit address mask but shows the unmasked pc.
      {1, 0x01000000, {0x600E}, "bra     $1000010", 2},
  });
}

TEST(m68k_disasm, refused_types_write_nothing) {
  // 0 and 10 sit just outside the accepted range of 1 to 9; the largest value catches a signed
  // comparison.
  for (uint32_t type : {0u, 10u, 11u, 0xFFFFFFFFu}) {
    // Filled beforehand so that even writing an empty string would be noticed.
    char out[m68k_dasm_text_size] = "untouched";
    EXPECT_EQ(m68k_dasm_one(out, 0, type), 0u);
    EXPECT_STREQ(out, "untouched");
    EXPECT_STREQ(m68k_dasm_text(0, type), "");
    // 0x4E71 disassembles as nop on type 1, so a refusal here can come only from the type.
    const uint8_t bytes[2] = {0x4E, 0x71};
    EXPECT_EQ(m68k_dasm_bytes(out, 0, bytes, bytes + 2, type), 0u);
    EXPECT_STREQ(out, "untouched");
  }
  // Called just to place 0x4E75 at address 0; the result is dropped, and m68k_dasm_text then reads
  // the word from the bus.
  on_bus(1, 0, {0x4E75});
  EXPECT_STREQ(m68k_dasm_text(0, 1), "rts");
}

TEST(m68k_disasm, byte_source_reads_nothing_past_its_end) {
  char out[m68k_dasm_text_size];
  bus().memory.assign(m68k_test::test_bus::size, 0);
  // The log is emptied before logging starts, so any entry found afterwards comes from the
  // byte-source call.
  bus().log.clear();
  bus().logging = true;
  const uint8_t branch[] = {0x60, 0xFE};
  // The end pointer is one past the last byte. The displacement 0xFE is -2 and counts from pc + 2,
  // so the branch goes to 0x1002 - 2 = 0x1000.
  EXPECT_EQ(m68k_dasm_bytes(out, 0x1000, branch, branch + 2, 1), 2u);
  EXPECT_STREQ(out, "bra     $1000");
  EXPECT_TRUE(bus().log.empty()) << "a byte source must not reach the bus";
  // Switched off again because the bus object is shared with the tests that follow.
  bus().logging = false;

  struct truncated_case {
    std::vector<uint8_t> bytes;
    const char* text;
    uint32_t length;
  };
  // A cut-off instruction reports length 2 however many of its extension bytes are present. The
  // last row is the 12-byte full-format move of operand_syntax, ended after 6 bytes.
  const truncated_case cases[] = {
      // move.l $12000.l, D0 needs six bytes.
      {{0x20, 0x39, 0x00, 0x01, 0x20, 0x00}, "move.l  $12000.l, D0", 6},
      {{0x20, 0x39, 0x00, 0x01, 0x20}, "dc.w $2039; incomplete", 2},
      {{0x20, 0x39}, "dc.w $2039; incomplete", 2},
      // A long branch of the 68020 with only half of its displacement.
      {{0x60, 0xFF, 0x00, 0x00}, "dc.w $60ff; incomplete", 2},
      // A full-format index word whose displacements are missing.
      {{0x20, 0x33, 0x1D, 0x33, 0x12, 0x34}, "dc.w $2033; incomplete", 2},
  };
  for (const truncated_case& c : cases) {
    std::vector<uint8_t> heap(c.bytes);  // exact size, so ASan sees any read past it
    // Type 4 is needed for the long branch and the full extension words; on type 1 the word 0x60FF
    // is simply illegal.
    EXPECT_EQ(m68k_dasm_bytes(out, 0, heap.data(), heap.data() + heap.size(), 4), c.length);
    EXPECT_STREQ(out, c.text);
  }
  // Half an opcode word is treated differently from missing extension words: there is no opcode to
  // print, so the result is 0 and the buffer stays as it was.
  const uint8_t one_byte[] = {0x4E};
  strcpy(out, "untouched");
  EXPECT_EQ(m68k_dasm_bytes(out, 0, one_byte, one_byte + 1, 1), 0u);
  EXPECT_STREQ(out, "untouched");
}

// Brief index word 0xB8F0: the top bit picks an address register, the next three give A3, bit 11
// means .l, and the low byte 0xF0 is -$10. PC-relative rows append the target: at 0x1000 the
// displacement word lies at 0x1002, and -2 leads back to 0x1000. Immediates of move print
// unsigned, those of addi signed, so 0xFFFFFFFF becomes -$1.
TEST(m68k_disasm, operand_syntax) {
  check_cases({
      {1, 0, {0x2028, 0x8000}, "move.l  (-$8000,A0), D0", 4},
      {1, 0, {0x202A, 0xFFFE}, "move.l  (-$2,A2), D0", 4},
      {1, 0, {0x202A, 0x0000}, "move.l  ($0,A2), D0", 4},
      {1, 0x1000, {0x203A, 0xFFFE}, "move.l  (-$2,PC), D0; ($1000)", 4},
      {1, 0, {0x2038, 0x8000}, "move.l  $8000.w, D0", 4},
      {1, 0, {0x103C, 0x12FF}, "move.b  #$ff, D0", 4},
      {1, 0, {0x303C, 0xFFFF}, "move.w  #$ffff, D0", 4},
      {1, 0, {0x203C, 0x8000, 0x0000}, "move.l  #$80000000, D0", 6},
      {1, 0, {0x0680, 0xFFFF, 0xFFFF}, "addi.l  #-$1, D0", 6},
      {1, 0, {0x0680, 0x8000, 0x0000}, "addi.l  #-$80000000, D0", 6},
      {1, 0, {0x2030, 0x3A00}, "move.l  (A0,D3.l*2), D0", 4},
      {1, 0, {0x2030, 0xB8F0}, "move.l  (-$10,A0,A3.l), D0", 4},
      // Full extension words on A3 with index D1.w.
      {4, 0, {0x2033, 0x1120, 0x0010}, "move.l  ($10,A3,D1.w), D0", 6},
      {4, 0, {0x2033, 0x1122, 0x0010, 0x0020}, "move.l  ([$10,A3,D1.w],$20), D0", 8},
      {4, 0, {0x2033, 0x1126, 0x0010, 0x0020}, "move.l  ([$10,A3],D1.w,$20), D0", 8},
      {4,
       0,
       {0x2033, 0x1D33, 0x1234, 0x5678, 0x0001, 0x2345},
       "move.l  ([$12345678,A3,D1.l*4],$12345), D0",
       12},
      {4, 0, {0x2033, 0x1191}, "move.l  ([D1.w]), D0", 4},
      {4, 0, {0x2033, 0x1110}, "move.l  (A3,D1.w), D0", 4},
      {4, 0, {0x2033, 0x01D1}, "move.l  0, D0", 4},
      {4, 0, {0x203B, 0x1130, 0x0001, 0x2345}, "move.l  ($12345,PC,D1.w), D0", 8},
      // A field no class holds, reached by a writer without a class test.
      {4, 0, {0xF03D, 0x4000}, "pmove  INVALID 3d, tc", 4},
  });
}

// The mask is reversed for predecrement: there 0x8000 is D0 and 0x0001 is A7, elsewhere bit 0 is
// D0 and bit 15 is A7. So 0x80C1, bits 0, 6, 7 and 15, gives D0/D6-D7/A7. A run never crosses from
// D7 to A0, and an empty mask leaves an empty operand after the comma.
TEST(m68k_disasm, register_lists) {
  check_cases({
      {1, 0, {0x48A7, 0x8000}, "movem.w D0, -(A7)", 4},
      {1, 0, {0x48A7, 0x0001}, "movem.w A7, -(A7)", 4},
      {1, 0, {0x4C98, 0xFFFF}, "movem.w (A0)+, D0-D7/A0-A7", 4},
      {1, 0, {0x4C98, 0x0003}, "movem.w (A0)+, D0-D1", 4},
      {1, 0, {0x4C98, 0x0101}, "movem.w (A0)+, D0/A0", 4},
      {1, 0, {0x4C98, 0x80C1}, "movem.w (A0)+, D0/D6-D7/A7", 4},
      {1, 0, {0x4C98, 0x0000}, "movem.w (A0)+, ", 4},
      {1, 0, {0x48E7, 0xFFFE}, "movem.l D0-D7/A0-A6, -(A7)", 4},
      {1, 0, {0x4CDF, 0x7FFF}, "movem.l (A7)+, D0-D7/A0-A6", 4},
  });
}

// Displacements count from the address of the word after the opcode, or of their own word if it
// comes later. The cmpi.b row has its immediate at 0x1002 and its displacement at 0x1004, giving
// 0x1014. A count field of 0 stands for the maximum: 0xE108 shifts by 8, and the width 0 in 0x1100
// prints as 32.
TEST(m68k_disasm, integer_forms) {
  check_cases({
      {1, 0x1000, {0x6000, 0x0010}, "bra     $1012", 4},
      {1, 0x1000, {0x6706}, "beq     $1008", 2},
      {1, 0x1000, {0x60FF}, "dc.w $60ff; ILLEGAL", 2},
      {4, 0x1000, {0x60FF, 0x0000, 0x0100}, "bra     $1102; (2+)", 6},
      {1, 0x1000, {0x6206}, "bhi     $1008", 2},
      {1, 0x1000, {0x51C8, 0xFFFE}, "dbra    D0, $1000", 4},
      {1, 0, {0x2039, 0x0001, 0x2000}, "move.l  $12000.l, D0", 6},
      {1, 0, {0x2008}, "move.l  A0, D0", 2},
      {1, 0, {0x1008}, "dc.w $1008; ILLEGAL", 2},
      {2, 0, {0x0C3A}, "dc.w $0c3a; ILLEGAL", 2},
      {4, 0x1000, {0x0C3A, 0x0012, 0x0010}, "cmpi.b  #$12, ($10,PC); (2+); ($1014)", 6},
      {1, 0, {0x0200, 0x01FF}, "andi.b  #$ff, D0", 4},
      {1, 0, {0x0600, 0x00FF}, "addi.b  #-$1, D0", 4},
      {1, 0, {0xE308}, "lsl.b   #1, D0", 2},
      {1, 0, {0xE108}, "lsl.b   #8, D0", 2},
      {1, 0, {0x4E73}, "rte", 2},
      {1, 0, {0x4E76}, "trapv", 2},
      {4, 0, {0x4C7C, 0x0C01, 0x0000, 0x0002}, "divs.l  #$2, D1:D0; (2+)", 8},
      {4, 0, {0x4C40, 0x0001}, "divul.l D0, D1:D0; (2+)", 4},
      {4, 0, {0x4C40, 0x1001}, "divu.l  D0, D1; (2+)", 4},
      {4, 0, {0x4C00, 0x1C02}, "muls.l D0, D2:D1; (2+)", 4},
      {4, 0, {0x4C00, 0x1000}, "mulu.l  D0, D1; (2+)", 4},
      {1, 0, {0x51C0}, "sf      D0", 2},
      {1, 0, {0x50C0}, "st      D0", 2},
      {4, 0, {0x50FC}, "trapt ; (2+)", 2},
      {4, 0, {0x57FA, 0x1234}, "trapeq  #$1234; (2+)", 4},
      {1, 0, {0x7080}, "moveq   #-$80, D0", 2},
      {1, 0, {0x4E50, 0xFFF0}, "link    A0, #-$10", 4},
      {4, 0, {0x4808, 0xFFFF, 0xFFF0}, "link    A0, #-$10; (2+)", 6},
      {1, 0, {0x4E72, 0x2700}, "stop    #$2700", 4},
      {1, 0, {0x4E40 | 0xF}, "trap    #$f", 2},
      {2, 0, {0x484B}, "bkpt #3; (1+)", 2},
      {2, 0, {0x4E74, 0x0008}, "rtd     #$8; (1+)", 4},
      {1, 0, {0x0188, 0x0010}, "movep.w D0, ($10,A0)", 4},
      {1, 0, {0x0349, 0x0010}, "movep.l ($10,A1), D1", 4},
      {1, 0, {0xC348}, "exg     A1, A0", 2},
      {1, 0, {0xC388}, "exg     D1, A0", 2},
      {1, 0, {0xD348}, "addx.w  -(A0), -(A1)", 2},
      {1, 0, {0xB308}, "cmpm.b  (A0)+, (A1)+", 2},
      {1, 0, {0x5F48}, "subq.w  #7, A0", 2},
      {1, 0, {0x0310}, "btst    D1, (A0)", 2},
      {1, 0, {0x0850, 0x0003}, "bchg    #$3, (A0)", 4},
      {1, 0, {0xE7D0}, "rol.w   (A0)", 2},
      {1, 0, {0xE2A9}, "lsr.l   D1, D1", 2},
      {4, 0, {0xE9D0, 0x2822}, "bfextu  (A0) {D0:D2}, D2; (2+)", 4},
      {4, 0, {0xEFC0, 0x1100}, "bfins   D1, D0 {4:32}; (2+)", 4},
      {4, 0, {0x0ED0, 0x0101}, "cas.l   D1, D4, (A0); (2+)", 4},
      {4, 0, {0x0CFC, 0x8001, 0x9042}, "cas2.w  D1:D2, D0:D1, (A0):(A1); (2+)", 6},
      {4, 0, {0x02D0, 0x9800}, "chk2.w  (A0), A1; (2+)", 4},
      {4, 0, {0x8349, 0x0102}, "pack    -(A1), -(A1), #$102; (2+)", 4},
      {3, 0, {0x06D0, 0x0004}, "callm   #$4, (A0); (2)", 4},
      {5, 0, {0x06D0, 0x0004}, "dc.w $06d0; ILLEGAL", 2},
      {4, 0, {0x06C9}, "rtm     A1; (2+)", 2},
      {1, 0, {0xC10A}, "abcd    -(A2), -(A0)", 2},
  });
}

// In movec's second word the top four bits name the general register and the low twelve the
// control register: 0x8002 is A0 and CACR. An unknown number is printed as it is with (?). The
// closing note belongs to the control register and does not gate the form, as CACR's (2+) decodes
// on type 2.
TEST(m68k_disasm, system_forms) {
  check_cases({
      {2, 0, {0x4E7A, 0x0801}, "movec VBR, D0; (1+)", 4},
      {2, 0, {0x4E7B, 0x8002}, "movec A0, CACR; (2+)", 4},
      {2, 0, {0x4E7A, 0x0808}, "movec $808, D0; (?)", 4},
      {1, 0, {0x4E7A, 0x0801}, "dc.w $4e7a; ILLEGAL", 2},
      {2, 0, {0x0E50, 0x0800}, "moves.w D0, (A0); (1+)", 4},
      {2, 0, {0x0E90, 0x9000}, "moves.l (A0), A1; (1+)", 4},
      {1, 0, {0x003C, 0x0012}, "ori     #$12, CCR", 4},
      {1, 0, {0x027C, 0xF8FF}, "andi    #$f8ff, SR", 4},
      {1, 0, {0x40C0}, "move    SR, D0", 2},
      {1, 0, {0x42C0}, "dc.w $42c0; ILLEGAL", 2},
      {2, 0, {0x42C0}, "move    CCR, D0; (1+)", 2},
      {1, 0, {0x4E6A}, "move    USP, A2", 2},
  });
}

// The k-factor is a signed 7-bit field, so 0x7F prints as -1 and 0x11 as 17. Register lists print
// from bit 0 upward: 0xF0 reads FP4 to FP7 in the predecrement list, but FP3 down to FP0 in the
// other, where bit 7 is FP0. An immediate adds its own size to the 4 bytes of opcode and command
// word, a byte taking a whole word: .b gives 6, .d 12, .x 16.
TEST(m68k_disasm, floating_point_forms) {
  check_cases({
      {6, 0, {0xF200, 0x5C00}, "fmovecr   #$0, fp0", 4},
      {9, 0, {0xF200, 0x0409}, "ftanh.x   FP1, FP0", 4},
      {9, 0, {0xF200, 0x0044}, "fdmove.x   FP0, FP0", 4},
      {9, 0, {0xF200, 0x0040}, "FPU (?).x   FP0, FP0", 4},
      {6, 0, {0xF227, 0xE0F0}, "fmovem.x   FP4 FP5 FP6 FP7 , -(A7)", 4},
      {6, 0, {0xF227, 0xF0F0}, "fmovem.x   FP3 FP2 FP1 FP0 , -(A7)", 4},
      {6, 0, {0xF210, 0xB800}, "fmovem.l   fpcr/fpsr, (A0)", 4},
      {6, 0, {0xF210, 0x8800}, "fmovem.l   (A0), /fpsr", 4},
      {9, 0, {0xF210, 0x4422}, "fadd.s   (A0), FP0", 4},
      {9, 0, {0xF210, 0x6C00 | (1 << 7) | 0x11}, "fmove.p   FP1, (A0) {#17}", 4},
      {9, 0, {0xF210, 0x6C00 | 0x7F}, "fmove.p   FP0, (A0) {#-1}", 4},
      {9, 0, {0xF200, 0x2000}, "FPU (?) ", 4},
      // Immediate sources as long as their format.
      {9, 0, {0xF23C, 0x4000, 0x0000, 0x0005}, "fmove.l   #$5, FP0", 8},
      {9, 0, {0xF23C, 0x5800, 0x0012}, "fmove.b   #$12, FP0", 6},
      {9, 0, {0xF23C, 0x5000, 0x1234}, "fmove.w   #$1234, FP0", 6},
      {9,
       0,
       {0xF23C, 0x5400, 0x3FF0, 0x0000, 0x0000, 0x0001},
       "fmove.d   #$3ff0000000000001, FP0",
       12},
      {9,
       0,
       {0xF23C, 0x4800, 0x3FFF, 0x0000, 0x8000, 0x0000, 0x0000, 0x0000},
       "fmove.x   #$3fff00008000000000000000, FP0",
       16},
      {9, 0, {0xF23C, 0x4800, 0, 0, 0, 0, 0, 0}, "fmove.x   #$0, FP0", 16},
      {6, 0, {0xF310}, "fsave   (A0)", 2},
      {6, 0, {0xF35F}, "frestore (A7)+", 2},
  });
}

TEST(m68k_disasm, pmmu_forms_have_no_gate) {
  for (uint32_t type = 1; type <= 9; ++type) {
    // run_case ignores the expected text and length, so both are left blank here and only the text
    // is compared.
    EXPECT_EQ(run_case({type, 0, {0xF010, 0x4000}, "", 0}).text, "pmove  (A0), tc");
  }
  check_cases({
      {6, 0, {0xF010, 0x2800}, "pvalid VAL, (A0)", 4},
      {6, 0, {0xF010, 0x2C03}, "pvalid A3, (A0)", 4},
      {6, 0, {0xF010, 0xA000}, "pflushr (A0)", 4},
      {6, 0, {0xF010, 0x4200}, "pmove  tc, (A0)", 4},
      {6, 0, {0xF010, 0x4900}, "pmovefd  (A0), srp", 4},
      {6, 0, {0xF010, 0x2410}, "pflushr 10, 0, (A0)", 4},
      {6, 0, {0xF010, 0x2210}, "pload  #0, (A0)", 4},
      {6, 0, {0xF010, 0x8210}, "ptest #16, (A0)", 4},
      {6, 0, {0xF010, 0x6200}, "pmove  mmusr, (A0)", 4},
      {6, 0, {0xF010, 0xE000}, "pmove [unknown form] (A0)", 4},
      {6, 0, {0xF050}, "MMU 001 group", 2},
      {6, 0x1000, {0xF082, 0x0010}, "pbls 1012", 4},
      {6, 0x1000, {0xF0C3, 0x0000, 0x0100}, "pblc 1102", 6},
      {6, 0x1000, {0xF048, 0x0004, 0xFFFC}, "pbss ffe", 6},
      {1, 0, {0xF200, 0x0000}, "dc.w    $f200; opcode 1111", 2},
      {1, 0, {0xF27A}, "dc.w    $f27a; opcode 1111", 2},
  });
}

// The coprocessor forms read only the words the instructions have.
TEST(m68k_disasm, coprocessor_forms_read_their_own_words) {
  // The leading digit is the coprocessor number from bits 9 to 11: 0xF27A gives 1, 0xF848 gives 4.
  // The lengths show which words are read: a trap takes opcode and condition, 4 bytes, plus 2 or 4
  // for an operand. For 4dbeq the displacement word is at 0x1004, so -4 leads to 0x1000.
  check_cases({
      {4, 0, {0xF27A, 0x0001, 0x0010}, "1trapeq   #$10; (2-3)", 6},
      {4, 0, {0xF27B, 0x0001, 0x0000, 0x0010}, "1trapeq   #$10; (2-3)", 8},
      {4, 0, {0xF27C, 0x000F}, "1trapt   ; (2-3)", 4},
      {4, 0x1000, {0xF281, 0x0010}, "1beq    $1012; (2-3)", 4},
      {4, 0x1000, {0xF2C1, 0x0000, 0x0100}, "1beq    $1102; (2-3)", 6},
      {4, 0x1000, {0xF848, 0x0001, 0xFFFC}, "4dbeq   D0, $1000; (2-3)", 6},
      {4, 0, {0xF250, 0x0001}, "1seq    (A0); (2-3)", 4},
      {4, 0, {0xF268, 0x0001, 0x0010}, "1seq    ($10,A0); (2-3)", 6},
      {4, 0, {0xF800, 0x1234, 0x5678}, "4gen    #$12345678; (2-3)", 6},
      {4, 0, {0xF910}, "4save   (A0); (2-3)", 2},
      {4, 0, {0xF950}, "4restore (A0); (2-3)", 2},
      {9, 0, {0xF400}, "cinv (illegal scope); (4)", 2},
  });
}

TEST(m68k_disasm, forms_of_the_68040) {
  check_cases({
      {9, 0, {0xF4D8}, "cinva   3; (4)", 2},
      {9, 0, {0xF448}, "cinvl   1, (A0); (4)", 2},
      {9, 0, {0xF44A}, "cinvl   1, (A2); (4)", 2},
      {4, 0x1000, {0xF44A, 0x0001, 0xFFFC}, "2dbeq   D2, $1000; (2-3)", 6},
      {9, 0, {0xF430}, "cpushp  0, (A0); (4)", 2},
      {9, 0, {0xF518}, "pflusha", 2},
      {9, 0, {0xF508}, "pflush(A0)", 2},
      {9, 0, {0xF500}, "pflushn(A0)", 2},
      {9, 0, {0xF620, 0x1000}, "move16  (A0)+, (A1)+; (4)", 4},
      {9, 0, {0xF600, 0x0001, 0x2340}, "move16  (A0)+, #$12340; (4)", 6},
      {9, 0, {0xF619, 0x0001, 0x2340}, "move16  #$12340, (A1); (4)", 6},
      {6, 0, {0xF620, 0x1000}, "dc.w    $f620; opcode 1111", 2},
  });
}

TEST(m68k_disasm, table_coverage) {
  int illegal = 0;
  int line_a = 0;
  int line_f = 0;
  char out[m68k_dasm_text_size];
  for (uint32_t w = 0; w < 0x10000; ++w) {
    // The unnamed elements are zero, leaving 22 bytes of zero extension words so that a long form
    // is not reported as incomplete.
    const uint8_t bytes[24] = {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    // The 68020 passes the gate of every form outside line 1111, the 68040
    // that of every form inside it but the coprocessor interface's.
    m68k_dasm_bytes(out, 0, bytes, bytes + sizeof bytes, 4);
    if (std::string(out).ends_with("; ILLEGAL")) ++illegal;
    m68k_dasm_bytes(out, 0, bytes, bytes + sizeof bytes, 9);
    const std::string text = out;
    if (text.ends_with("opcode 1010")) ++line_a;
    if (text.ends_with("opcode 1111")) ++line_f;
  }
  // 9,924 words pass no row; ILLEGAL itself is the 9,925th.
  EXPECT_EQ(illegal, 9925);
  // 4096 is the full count of words with the top digit A, so none of them decodes as an
  // instruction.
  EXPECT_EQ(line_a, 4096);
  // Counted on type 9. A changed mask or gate in the table moves these totals, which makes them a
  // check on rows that no text case covers.
  EXPECT_EQ(line_f, 1474);
}

TEST(m68k_disasm, validity) {
  struct validity_case {
    uint32_t opcode;
    uint32_t cpu_type;
    uint32_t valid;
  };
  // Validity is not the same as being disassembled. Types 0 and 10 are accepted for the ungated
  // 0x4E71, though m68k_dasm_one refuses them, and 0xF200 counts as valid on type 1, where the
  // text is opcode 1111. Gated words are tried on both sides of their limit: 0x4E7A on 1 and 2,
  // 0x49C0 on 2 and 3, 0xF620 on 6 and 7.
  const validity_case cases[] = {
      {0x4AFC, 1, 0},  {0x4AFC, 9, 0}, {0x4AFC, 10, 0}, {0x4E7A, 1, 0}, {0x4E7A, 2, 1},
      {0xF280, 1, 0},  {0xF280, 9, 0}, {0x06D0, 3, 1},  {0x06D0, 5, 0}, {0x06D0, 10, 0},
      {0x4E71, 10, 1}, {0x4E71, 0, 1}, {0x1040, 10, 0}, {0x49C0, 2, 0}, {0x49C0, 3, 1},
      {0xF620, 6, 0},  {0xF620, 7, 1}, {0xF508, 9, 0},  {0xF200, 1, 1}, {0xF010, 1, 1},
      {0x4A48, 2, 0},  {0x4A7C, 3, 1}, {0x484F, 1, 0},  {0x484F, 2, 1}, {0x0C3B, 2, 0},
  };
  for (const validity_case& c : cases) {
    EXPECT_EQ(m68k_dasm_valid(c.opcode, c.cpu_type), c.valid)
        << std::hex << c.opcode << " type " << std::dec << c.cpu_type;
  }
  for (uint32_t type = 1; type <= 9; ++type) EXPECT_EQ(m68k_dasm_valid(0xA123, type), 1u);
}

}  // namespace disasm_test
