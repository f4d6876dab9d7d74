// The disassembler's instruction tables against the V60 instruction listing:
// every opcode, group entry, mnemonic, size code and flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chips/v60/disasm.h"
#include "chips/v60/disasm_checks.h"
#include "chips/v60/disasm_table.h"

namespace {

using u8 = std::uint8_t;
using util::disasm_interface;
using v60_disasm::form;
using v60_disasm_test::disassemble_at;

// The instruction listing, form by form: opcode (or group opcode/index, or
// the even/odd opcode pair of a one-operand instruction), mnemonic, size codes.
// The size codes are those of the operands as the processor reads them (OUT's
// port is a word, CVT.SW's source a short real, CLRTLB's operand a word), so
// that an immediate takes as many bytes here as when it runs; XCH, like the
// processor, also takes two general operands.
struct listing {
  form shape;
  // Adjacent string literals join into one string, which parse_listing splits at a semicolon
  // followed by one space. A literal that continues on the next source line must therefore keep
  // its trailing blank. Inside an entry, blanks separate the code, the mnemonic and the sizes.
  const char* entries;
};

// In a size code the low bits give the immediate width: 0 is one byte, 1 two bytes, 2 four bytes,
// and 3 has no immediate. Bit 7 marks a bit address. So "5B/00 sch0bsu 0x80/2" is opcode 0x5B,
// entry 0, with a bit-addressed first operand and a word second operand. The number of entries
// must equal the size of instruction_rows, so a new table row needs an entry here.
const listing instruction_listing[] = {
    {form::no_operand,
     "00 halt; 10 clrtlba; C8 brk; C9 brkv; CA rsr; CB trapfl; CC dispose; CD nop"},
    {form::short_branch,
     "60 bv; 61 bnv; 62 bl; 63 bnl; 64 be; 65 bne; 66 bnh; 67 bh; 68 bn; 69 bp; 6A br; 6C blt; "
     "6D bge; 6E ble; 6F bgt"},
    {form::long_branch,
     "48 bsr; 70 bv; 71 bnv; 72 bl; 73 bnl; 74 be; 75 bne; 76 bnh; 77 bh; 78 bn; 79 bp; 7A br; "
     "7C blt; 7D bge; 7E ble; 7F bgt"},
    {form::loop_branch,
     "C6/0 dbv; C6/1 dbl; C6/2 dbe; C6/3 dbnh; C6/4 dbn; C6/5 dbr; C6/6 dblt; C6/7 dble; C7/0 "
     "dbnv; "
     "C7/1 dbnl; C7/2 dbne; C7/3 dbh; C7/4 dbp; C7/5 tb; C7/6 dbge; C7/7 dbgt"},
    {form::register_or_two_operands,
     "01 ldtask 2/2; 02 stpr 2/2; 03 getra 0/2; 04 getpte 0/2; 05 getate 0/3; 08 rvbit 0/0; "
     "09 mov.b 0/0; 0A movs.bh 0/1; 0B movz.bh 0/1; 0C movs.bw 0/2; 0D movz.bw 0/2; 12 ldpr 2/2; "
     "13 updpsw.w 2/2; 14 updpte 0/2; 15 update 0/3; 19 movt.hb 1/0; 1B mov.h 1/1; 1C movs.hw 1/2; "
     "1D movz.hw 1/2; 20 in.b 0/0; 21 out.b 0/2; 22 in.h 1/1; 23 out.h 1/2; 24 in.w 2/2; "
     "25 out.w 2/2; 29 movt.wb 2/0; 2B movt.wh 2/1; 2C rvbyt 2/2; 2D mov.w 2/2; 38 not.b 0/0; "
     "39 neg.b 0/0; 3A not.h 1/1; 3B neg.h 1/1; 3C not.w 2/2; 3D neg.w 2/2; 3F mov.d 3/3; "
     "40 movea.b 0/2; 42 movea.h 1/2; 44 movea.w 2/2; 47 setf 0/0; 49 call 0/2; 4A updpsw.h 2/2; "
     "4B chlvl 0/0; 4D chkar 0/0; 4E chkaw 0/0; 4F chkae 0/0; 50 rem.b 0/0; 51 remu.b 0/0; "
     "52 rem.h 1/1; 53 remu.h 1/1; 54 rem.w 2/2; 55 remu.w 2/2; 80 add.b 0/0; 81 mul.b 0/0; "
     "82 add.h 1/1; 83 mul.h 1/1; 84 add.w 2/2; 85 mul.w 2/2; 86 mulx 2/3; 87 test1 2/2; "
     "88 or.b 0/0; 89 rot.b 0/0; 8A or.h 1/1; 8B rot.h 0/1; 8C or.w 2/2; 8D rot.w 0/2; "
     "90 addc.b 0/0; 91 mulu.b 0/0; 92 addc.h 1/1; 93 mulu.h 1/1; 94 addc.w 2/2; 95 mulu.w 2/2; "
     "96 mulux 2/3; 97 set1 2/2; 98 subc.b 0/0; 99 rotc.b 0/0; 9A subc.h 1/1; 9B rotc.h 0/1; "
     "9C subc.w 2/2; 9D rotc.w 0/2; A0 and.b 0/0; A1 div.b 0/0; A2 and.h 1/1; A3 div.h 1/1; "
     "A4 and.w 2/2; A5 div.w 2/2; A6 divx 2/3; A7 clr1 2/2; A8 sub.b 0/0; A9 shl.b 0/0; "
     "AA sub.h 1/1; AB shl.h 0/1; AC sub.w 2/2; AD shl.w 0/2; B0 xor.b 0/0; B1 divu.b 0/0; "
     "B2 xor.h 1/1; B3 divu.h 1/1; B4 xor.w 2/2; B5 divu.w 2/2; B6 divux 2/3; B7 not1 2/2; "
     "B8 cmp.b 0/0; B9 sha.b 0/0; BA cmp.h 1/1; BB sha.h 0/1; BC cmp.w 2/2; BD sha.w 0/2; "
     "41 xch.b 0/0; 43 xch.h 1/1; 45 xch.w 2/2"},
    {form::register_and_operand, "4C caxi 2/2"},
    {form::two_operands,
     "5C/00 cmpf.s 2/2; 5C/08 movf.s 2/2; 5C/09 negf.s 2/2; 5C/0A absf.s 2/2; 5C/10 sclf.s 1/2; "
     "5C/18 addf.s 2/2; 5C/19 subf.s 2/2; 5C/1A mulf.s 2/2; 5C/1B divf.s 2/2; 5E/00 cmpf.l 2/2; "
     "5E/08 movf.l 2/2; 5E/09 negf.l 2/2; 5E/0A absf.l 2/2; 5E/10 sclf.l 1/2; 5E/18 addf.l 2/2; "
     "5E/19 subf.l 2/2; 5E/1A mulf.l 2/2; 5E/1B divf.l 2/2; 5F/00 cvt.ws 2/0; 5F/01 cvt.sw 2/2; "
     "5F/08 cvt.ls 1/0; 5F/09 cvt.lw 1/2; 5F/10 cvt.sl 0/1; 5F/11 cvt.wl 2/1"},
    {form::one_operand,
     "D0/D1 dec.b 0; D2/D3 dec.h 1; D4/D5 dec.w 2; D6/D7 jmp 0; D8/D9 inc.b 0; DA/DB inc.h 1; "
     "DC/DD inc.w 2; DE/DF prepare 2; E0/E1 tasi 0; E2/E3 ret 2; E4/E5 popm 2; E6/E7 pop 2; "
     "E8/E9 jsr 0; EA/EB retiu 1; EC/ED pushm 2; EE/EF push 2; F0/F1 test.b 0; F2/F3 test.h 1; "
     "F4/F5 test.w 2; F6/F7 getpsw 2; F8/F9 trap 0; FA/FB retis 1; FC/FD sttask 2; FE/FF clrtlb 2"},
    {form::two_operands_two_lengths,
     "58/00 cmpc.b 0/0; 58/01 cmpcf.b 0/0; 58/02 cmpcs.b 0/0; 58/08 movcu.b 0/0; 58/09 movcd.b "
     "0/0; "
     "58/0A movcfu.b 0/0; 58/0B movcfd.b 0/0; 58/0C movcs.b 0/0; 5A/00 cmpc.h 1/1; "
     "5A/01 cmpcf.h 1/1; 5A/02 cmpcs.h 1/1; 5A/08 movcu.h 1/1; 5A/09 movcd.h 1/1; "
     "5A/0A movcfu.h 1/1; 5A/0B movcfd.h 1/1; 5A/0C movcs.h 1/1"},
    {form::operand_length_operand,
     "58/18 schcu.b 0/0; 58/19 schcd.b 0/0; 58/1A skpcu.b 0/0; 58/1B skpcd.b 0/0; 5A/18 schcu.h "
     "1/1; "
     "5A/19 schcd.h 1/1; 5A/1A skpcu.h 1/1; 5A/1B skpcd.h 1/1; 5B/00 sch0bsu 0x80/2; "
     "5B/01 sch0bsd 0x80/2; 5B/02 sch1bsu 0x80/2; 5B/03 sch1bsd 0x80/2; 5B/08 movbsu 0x80/0x80; "
     "5B/09 movbsd 0x80/0x80; 5B/0A notbsu 0x80/0x80; 5B/0B notbsd 0x80/0x80; "
     "5B/10 andbsu 0x80/0x80; 5B/11 andbsd 0x80/0x80; 5B/12 andnbsu 0x80/0x80; "
     "5B/13 andnbsd 0x80/0x80; 5B/14 orbsu 0x80/0x80; 5B/15 orbsd 0x80/0x80; "
     "5B/16 ornbsu 0x80/0x80; 5B/17 ornbsd 0x80/0x80; 5B/18 xorbsu 0x80/0x80; "
     "5B/19 xorbsd 0x80/0x80; 5B/1A xornbsu 0x80/0x80; 5B/1B xornbsd 0x80/0x80; "
     "5D/00 cmpbfs 0x82/2; 5D/01 cmpbfz 0x82/2; 5D/02 cmpbfl 0x82/2; 5D/08 extbfs 0x82/2; "
     "5D/09 extbfz 0x82/2; 5D/0A extbfl 0x82/2"},
    {form::two_operands_length,
     "59/00 adddc 0/0; 59/01 subdc 0/0; 59/02 subrdc 0/0; 59/10 cvtd.pz 0/1; 59/18 cvtd.zp 1/0; "
     "5D/18 insbfr 2/0x82; 5D/19 insbfl 2/0x82"},
};

// These opcodes must come out as a bare "$XX" mark of one byte, and an opcode missing from the
// list must not. Giving one of them an instruction means removing it here, adding it to the
// listing and lowering the count of 47 in the test below.
const std::vector<u8> unknown_opcodes = {
    0x06, 0x07, 0x0e, 0x0f, 0x11, 0x16, 0x17, 0x18, 0x1a, 0x1e, 0x1f, 0x26, 0x27, 0x28, 0x2a, 0x2e,
    0x2f, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3e, 0x46, 0x56, 0x57, 0x6b, 0x7b, 0x8e,
    0x8f, 0x9e, 0x9f, 0xae, 0xaf, 0xbe, 0xbf, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xce, 0xcf};

// One parsed entry of the listing. The form decides how samples_of reads the other fields, and the
// opcode alone identifies the instruction where no second byte selects an entry.
struct listed_instruction {
  form shape;
  u8 opcode;
  u8 second;  // group index or loop entry; the odd opcode of a one-operand pair
  std::string mnemonic;
  // Both sizes stay 0 when the entry gives none, as for branches; a one-operand entry fills only
  // the first.
  u8 first_size = 0;
  u8 second_size = 0;
};

// Base 0 lets stoul take both "2" and "0x82". It would also read a leading zero as octal, so sizes
// are written without one.
u8 parse_size(const std::string& text) {
  return static_cast<u8>(std::stoul(text, nullptr, 0));
}

std::vector<listed_instruction> parse_listing() {
  std::vector<listed_instruction> out;
  for (const listing& l : instruction_listing) {
    std::string entries = l.entries;
    std::size_t start = 0;
    while (start < entries.size()) {
      std::size_t end = entries.find("; ", start);
      // The last entry has no separator after it, so it runs to the end of the string. Adding 2 to
      // that end then puts start past the size, which ends the loop.
      if (end == std::string::npos) end = entries.size();
      std::istringstream entry(entries.substr(start, end - start));
      start = end + 2;
      std::string code, mnemonic, sizes;
      // When an entry has no size field the third extraction fails and sizes stays empty, which
      // the test below relies on.
      entry >> code >> mnemonic >> sizes;
      listed_instruction row{l.shape, static_cast<u8>(std::stoul(code.substr(0, 2), nullptr, 16)),
                             0, mnemonic};
      // Position 2 holds the slash, so the second number starts at 3: "5C/0A" gives opcode 0x5C
      // and second 0x0A, while "D0/D1" gives 0xD0 and 0xD1. A plain code such as "2D" leaves
      // second at 0.
      if (code.size() > 2) row.second = static_cast<u8>(std::stoul(code.substr(3), nullptr, 16));
      if (!sizes.empty()) {
        const std::size_t slash = sizes.find('/');
        row.first_size = parse_size(sizes.substr(0, slash));
        // Without a slash, the substr call above has taken the whole text as the first size, as in
        // "dec.h 1".
        if (slash != std::string::npos) row.second_size = parse_size(sizes.substr(slash + 1));
      }
      out.push_back(row);
    }
  }
  return out;
}

// Gives the flag bits expected beside the valid bit and the length. An ordinary jump such as br or
// jmp gets none, since it is neither conditional, nor a call, nor a return.
std::uint32_t listed_flags(const listed_instruction& row) {
  const std::string& m = row.mnemonic;
  if (row.shape == form::loop_branch) return disasm_interface::result_conditional;
  // The long form also contains bsr, which must get past this test to reach the call case below;
  // br must get past it to end with no flags.
  if ((row.shape == form::short_branch || row.shape == form::long_branch) && m != "br" &&
      m != "bsr") {
    return disasm_interface::result_conditional;
  }
  // brkv is the one entry with two flags: a call that is taken conditionally.
  if (m == "brkv") return disasm_interface::result_call | disasm_interface::result_conditional;
  if (m == "bsr" || m == "call" || m == "jsr" || m == "trap" || m == "brk") {
    return disasm_interface::result_call;
  }
  if (m == "ret" || m == "retiu" || m == "retis" || m == "rsr") {
    return disasm_interface::result_return;
  }
  return 0;
}

// A piece of an encoding together with the text it should print. Pieces are joined with +, so the
// bytes and the expected text grow side by side and cannot drift apart when a sample is
// rearranged.
struct sample {
  std::vector<u8> bytes;
  std::string text;
};

// The left side is taken by value, extended and returned. Order matters for both members: the
// pieces must be added in the order of the bytes in memory, which is also the order of the text.
sample operator+(sample a, const sample& b) {
  a.bytes.insert(a.bytes.end(), b.bytes.begin(), b.bytes.end());
  a.text += b.text;
  return a;
}

// Text with no bytes behind it, such as separators, or names already encoded in an earlier byte.
sample text(const std::string& t) {
  return {{}, t};
}
// A byte that prints nothing by itself; its text is added separately.
sample byte(u8 b) {
  return {{b}, ""};
}

// An immediate of the operand's size: its width shows the size code.
sample immediate(u8 size) {
  // The mask drops the bit-address mark, so 0x82 yields a four-byte immediate and 0x80 a one-byte
  // one. The value bytes are little-endian: 78 56 34 12 prints as 12345678.
  switch (size & 0x7f) {
    case 0:
      return {{0xf4, 0x12}, "#12"};
    case 1:
      return {{0xf4, 0x34, 0x12}, "#1234"};
    case 2:
      return {{0xf4, 0x78, 0x56, 0x34, 0x12}, "#12345678"};
    default:
      // A doubleword operand has no immediate: the decoder prints the mark and consumes only the
      // mode byte, so no value bytes may follow.
      return {{0xf4}, "!ERRAM6"};
  }
}

// A register-indirect operand: shows whether the size code marks a bit address.
sample indirect(u8 size, u8 reg) {
  // The register number fills the low five bits below mode bits 0x60, so register 1 with size 0x80
  // gives byte 0x61 and "@[R1]". The byte means register indirect only while the operand's m bit
  // is clear. The R prefix fits registers up to 28, since later ones have names of their own.
  return {{static_cast<u8>(0x60 | reg)},
          std::string(size & 0x80 ? "@[" : "[") + "R" + std::to_string(reg) + "]"};
}

sample column(const std::string& mnemonic) {
  std::string padded = mnemonic;
  // Pads only, never cuts: "be" fills eight columns, while "movcfu.b" is already that long and
  // runs straight into its operand.
  if (padded.size() < 8) padded.resize(8, ' ');
  return text(padded);
}

// Encodings of the instruction that show its mnemonic, form and size codes.
std::vector<sample> samples_of(const listed_instruction& row) {
  const u8 op = row.opcode, s1 = row.first_size, s2 = row.second_size;
  // A listed group index leaves bits 5 and 6 of the second byte clear. These are the m bits of the
  // two operands, so 0x61 after this head reads as [R1] and not as R1.
  const sample head = byte(op) + byte(row.second) + column(row.mnemonic);
  const sample comma = text(", ");
  switch (row.shape) {
    case form::no_operand:
      return {byte(op) + text(row.mnemonic)};
    case form::short_branch:
      return {byte(op) + byte(0x10) + column(row.mnemonic) + text("1010")};
    case form::long_branch:
      // The displacement is little-endian and counts from the branch itself: 00 01 is 0x100, and
      // from 0x1000 the target is 1100.
      return {byte(op) + byte(0x00) + byte(0x01) + column(row.mnemonic) + text("1100")};
    case form::loop_branch:
      // The entry goes in the top three bits and the register in the low five: entry 5 with R3 is
      // 0xA3.
      return {byte(op) + byte(static_cast<u8>(row.second << 5 | 3)) + byte(0x10) + byte(0x00) +
              column(row.mnemonic) + text("R3, 1010[PC]")};
    case form::register_or_two_operands:
      // Bit 7 of the second byte selects two operands. With it clear, bit 5 puts the operand
      // before the register and so decides which size applies: for movs.bh, sized 0/1, 0x25 reads
      // the one-byte #12 and 0x05 the two-byte #1234.
      return {
          byte(op) + byte(0x80) + column(row.mnemonic) + immediate(s1) + comma + immediate(s2),
          byte(op) + byte(0x80) + column(row.mnemonic) + indirect(s1, 1) + comma + indirect(s2, 2),
          byte(op) + byte(0x25) + column(row.mnemonic) + immediate(s1) + text(", R5"),
          byte(op) + byte(0x05) + column(row.mnemonic) + text("R5, ") + immediate(s2)};
    case form::register_and_operand:
      // The second sample repeats the first with bit 7 set, which this form must ignore instead of
      // switching to two operands.
      return {byte(op) + byte(0x25) + column(row.mnemonic) + immediate(s1) + text(", R5"),
              byte(op) + byte(0xa5) + column(row.mnemonic) + immediate(s1) + text(", R5"),
              byte(op) + byte(0x05) + column(row.mnemonic) + text("R5, ") + immediate(s2)};
    case form::one_operand:
      // The low opcode bit is the m bit, so the odd opcode reads 0x63 as the register R3, where
      // the even one would read [R3].
      return {byte(op) + column(row.mnemonic) + immediate(s1),
              byte(op | 1) + byte(0x63) + column(row.mnemonic) + text("R3")};
    case form::two_operands:
      // The last sample sets bit 7 of the second byte, which must change neither the entry chosen
      // nor the text.
      return {head + immediate(s1) + comma + immediate(s2),
              head + indirect(s1, 1) + comma + indirect(s2, 2),
              byte(op) + byte(row.second | 0x80) + column(row.mnemonic) + immediate(s1) + comma +
                  immediate(s2)};
    case form::two_operands_two_lengths:
      // A length byte with bit 7 clear is a number, so 5 prints #5; with it set, the low bits name
      // a register, so 0x86 prints R6.
      return {head + immediate(s1) + comma + byte(5) + text("#5, ") + immediate(s2) + comma +
                  byte(0x86) + text("R6"),
              head + indirect(s1, 1) + comma + byte(5) + text("#5, ") + indirect(s2, 2) + comma +
                  byte(0x86) + text("R6")};
    case form::operand_length_operand:
      // 0x9d is the register flag plus number 29, which prints as AP.
      return {head + immediate(s1) + comma + byte(5) + text("#5, ") + immediate(s2),
              head + indirect(s1, 1) + comma + byte(0x9d) + text("AP, ") + indirect(s2, 2)};
    case form::two_operands_length:
      return {head + immediate(s1) + comma + immediate(s2) + comma + byte(5) + text("#5"),
              head + indirect(s1, 1) + comma + indirect(s2, 2) + comma + byte(0x9f) + text("SP")};
  }
  return {};
}

TEST(V60DisasmTable, EveryListedInstructionDecodes) {
  const auto listed = parse_listing();
  // With equal counts, listed instructions that all decode and the distinct encodings checked in
  // the next test, the table has no room for a row the listing lacks.
  EXPECT_EQ(listed.size(), v60_disasm::instruction_rows.size());
  for (const listed_instruction& row : listed) {
    for (const sample& s : samples_of(row)) {
      const auto d = disassemble_at(s.bytes, 0x1000);
      SCOPED_TRACE(s.text);
      EXPECT_EQ(d.text, s.text);
      // The length shares the result word with the flags, so bsr is expected as valid, call and 3
      // together.
      EXPECT_EQ(d.result, disasm_interface::result_valid | listed_flags(row) | s.bytes.size());
      EXPECT_EQ(d.furthest, s.bytes.size());
    }
  }
}

TEST(V60DisasmTable, RowsClaimDistinctEncodings) {
  std::set<std::pair<u8, u8>> claimed;
  for (const auto& row : v60_disasm::instruction_rows) {
    SCOPED_TRACE(row.mnemonic);
    if (v60_disasm::is_group(row.opcode)) {
      // A loop group takes its index from three bits of the second byte, the other groups from
      // five.
      EXPECT_LT(row.group_index, v60_disasm::is_loop_group(row.opcode) ? 8 : 32);
      // Insertion reports false when the pair is already present, which is how two rows with the
      // same encoding show up.
      EXPECT_TRUE(claimed.insert({row.opcode, row.group_index}).second);
      continue;
    }
    EXPECT_TRUE(claimed.insert({row.opcode, 0}).second);
    if (row.shape == form::one_operand) {
      EXPECT_EQ(row.opcode & 1, 0);
      // A one-operand row answers for both opcodes of its pair: the row at 0xE6 also claims 0xE7,
      // so another row placed there fails.
      EXPECT_TRUE(claimed.insert({static_cast<u8>(row.opcode | 1), 0}).second);
    }
  }
}

TEST(V60DisasmTable, OpcodesWithoutAnInstruction) {
  const std::set<u8> unknown(unknown_opcodes.begin(), unknown_opcodes.end());
  // The set merges duplicates, so a repeated opcode in the list shows up as a smaller count.
  ASSERT_EQ(unknown.size(), 47u);
  for (unsigned op = 0; op < 256; ++op) {
    // A second byte that is a valid register-indirect specifier for any form.
    const std::vector<u8> bytes = {static_cast<u8>(op), 0x00, 0x61, 0x62, 0x63, 0x64, 0x65};
    const auto d = disassemble_at(bytes, 0x1000);
    char expected[8];
    std::snprintf(expected, sizeof expected, "$%02X", op);
    if (unknown.count(static_cast<u8>(op))) {
      EXPECT_EQ(d.text, expected);
      EXPECT_EQ(d.result, disasm_interface::result_valid | 1);
    } else {
      EXPECT_FALSE(d.text.starts_with("$")) << d.text;
    }
  }
}

TEST(V60DisasmTable, GroupEntriesWithoutAnInstruction) {
  // Each count is 32 less the listed entries of that group: 0x59 has five, which leaves 27.
  const std::map<u8, int> unknown_entries = {{0x58, 20}, {0x59, 27}, {0x5a, 20}, {0x5b, 12},
                                             {0x5c, 23}, {0x5d, 24}, {0x5e, 23}, {0x5f, 26}};
  for (const auto& [group, expected_count] : unknown_entries) {
    char mark[8];
    std::snprintf(mark, sizeof mark, "$%02X", group);
    int count = 0;
    // All 256 second bytes are tried, so marks are also checked with the upper three bits set, but
    // only the first 32 are counted, or each entry would count eight times.
    for (unsigned second = 0; second < 256; ++second) {
      const std::vector<u8> bytes = {group, static_cast<u8>(second), 0x61, 0x01, 0x62, 0x01};
      const auto d = disassemble_at(bytes, 0x1000);
      if (d.text.starts_with("$")) {
        EXPECT_EQ(d.text, mark);
        EXPECT_EQ(d.result, disasm_interface::result_valid | 1);
        // The entry depends on the low five bits only.
        if (second < 32) ++count;
      }
    }
    EXPECT_EQ(count, expected_count) << mark;
  }
}

TEST(V60DisasmTable, RegisterNames) {
  // Stops the test before the lookups below, which index up to 67.
  ASSERT_EQ(v60_register_names.size(), 68u);
  const std::map<int, std::string> named = {
      {0, "R0"},      {28, "R28"},    {29, "AP"},       {30, "FP"},       {31, "SP"},
      {32, "PC"},     {33, "PSW"},    {34, "Unk"},      {35, "Unk"},      {36, "ISP"},
      {37, "L0SP"},   {40, "L3SP"},   {41, "SBR"},      {42, "TR"},       {43, "SYCW"},
      {44, "TKCW"},   {45, "PIR"},    {46, "Reserved"}, {50, "Reserved"}, {51, "PSW2"},
      {52, "ATBR0"},  {59, "ATLR3"},  {60, "TRMODE"},   {61, "ADTR0"},    {62, "ADTR1"},
      {63, "ADTMR0"}, {64, "ADTMR1"}, {65, "Reserved"}, {67, "Reserved"}};
  for (const auto& [number, name] : named) EXPECT_EQ(v60_register_names[number], name) << number;
  // Stops at 28 because 29 to 31 print as AP, FP and SP.
  for (int number = 0; number < 29; ++number) {
    EXPECT_EQ(v60_register_names[number], "R" + std::to_string(number));
  }
}

}  // namespace
