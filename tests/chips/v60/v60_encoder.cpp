/*
 * Assembles V60 instructions for tests, producing machine code and matching listing text side by
 * side. Text lists of opcodes are parsed once into a table keyed by mnemonic, and each row names a
 * layout that decides how operands are packed. Small builder functions describe operands; op,
 * branch and loop look up a row, encode relative to the instruction's first byte, then append to
 * the shared byte and line vectors. Branches to labels also record a fixup, which is patched at
 * once if the label is already bound and otherwise when bind is called.
 */
#include "v60_encoder.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace v60_test {

namespace {

// Selects the byte layout that follows the opcode and the operand count that op demands. Callers
// of find also pass a set of these to say which layouts they can emit, which keeps branches out of
// op.
enum class form : uint8_t {
  none,
  short_branch,
  long_branch,
  loop_branch,
  // Either one register number packed into the second byte plus one specifier, or two full
  // specifiers.
  reg_or_two,
  // Has only the packed register layout, so at least one of the two operands must be a plain
  // register.
  reg_and_operand,
  // Always two full specifiers, since the low five bits of the second byte hold the group index
  // and leave no room for a register number.
  two_only,
  one,
  two_lengths,     // operand, length, operand, length (strings)
  length_between,  // operand, length, operand (searches, bit strings, bit-field extracts)
  length_after,    // operand, operand, length (decimal, bit-field inserts)
};

// One parsed list entry. The low bits of a size give the operand width as a power of two (0 is one
// byte, 1 two bytes, 2 four bytes, 3 eight bytes), and bit 7 marks a bit operand, which changes
// the listing notation.
struct row {
  uint8_t opcode;
  int sub;  // group index (groups 58-5F), loop-branch entry (C6, C7), else -1
  form kind;
  uint8_t size1, size2;
};

// The instruction lists, in the disassembler's "opcode mnemonic sizes" notation.
constexpr const char* no_operand_list =
    "00 halt; 10 clrtlba; C8 brk; C9 brkv; CA rsr; CB trapfl; CC dispose; CD nop";
// Branches with an 8-bit displacement. Each mnemonic here is repeated in the long list, so a
// lookup has to name the form it wants.
constexpr const char* short_branch_list =
    "60 bv; 61 bnv; 62 bl; 63 bnl; 64 be; 65 bne; 66 bnh; 67 bh; 68 bn; 69 bp; 6A br; 6C blt; "
    "6D bge; 6E ble; 6F bgt";
// Branches with a 16-bit displacement. bsr exists only in this list, which is why emit_branch
// treats it separately.
constexpr const char* long_branch_list =
    "48 bsr; 70 bv; 71 bnv; 72 bl; 73 bnl; 74 be; 75 bne; 76 bnh; 77 bh; 78 bn; 79 bp; 7A br; "
    "7C blt; 7D bge; 7E ble; 7F bgt";
// The number after the slash goes into the top three bits of the second byte, above the register
// number, so it must stay within 0 to 7.
constexpr const char* loop_branch_list =
    "C6/0 dbv; C6/1 dbl; C6/2 dbe; C6/3 dbnh; C6/4 dbn; C6/5 dbr; C6/6 dblt; C6/7 dble; "
    "C7/0 dbnv; C7/1 dbnl; C7/2 dbne; C7/3 dbh; C7/4 dbp; C7/5 tb; C7/6 dbge; C7/7 dbgt";
// The two sizes belong to the first and second operand in text order and may differ: movs.bh 0/1
// reads a byte and writes a halfword, so an immediate source takes one byte.
constexpr const char* reg_or_two_list =
    "01 ldtask 2/2; 02 stpr 2/2; 03 getra 0/2; 04 getpte 0/2; 05 getate 0/3; 08 rvbit 0/0; "
    "09 mov.b 0/0; 0A movs.bh 0/1; 0B movz.bh 0/1; 0C movs.bw 0/2; 0D movz.bw 0/2; 12 ldpr 2/2; "
    "13 updpsw.w 2/2; 14 updpte 0/2; 15 update 0/3; 19 movt.hb 1/0; 1B mov.h 1/1; "
    "1C movs.hw 1/2; 1D movz.hw 1/2; 20 in.b 0/0; 21 out.b 0/2; 22 in.h 1/1; 23 out.h 1/2; "
    "24 in.w 2/2; 25 out.w 2/2; 29 movt.wb 2/0; 2B movt.wh 2/1; 2C rvbyt 2/2; 2D mov.w 2/2; "
    "38 not.b 0/0; 39 neg.b 0/0; 3A not.h 1/1; 3B neg.h 1/1; 3C not.w 2/2; 3D neg.w 2/2; "
    "3F mov.d 3/3; 40 movea.b 0/2; 42 movea.h 1/2; 44 movea.w 2/2; 47 setf 0/0; 49 call 0/2; "
    "4A updpsw.h 2/2; 4B chlvl 0/0; 4D chkar 0/0; 4E chkaw 0/0; 4F chkae 0/0; 50 rem.b 0/0; "
    "51 remu.b 0/0; 52 rem.h 1/1; 53 remu.h 1/1; 54 rem.w 2/2; 55 remu.w 2/2; 80 add.b 0/0; "
    "81 mul.b 0/0; 82 add.h 1/1; 83 mul.h 1/1; 84 add.w 2/2; 85 mul.w 2/2; 86 mulx 2/3; "
    "87 test1 2/2; 88 or.b 0/0; 89 rot.b 0/0; 8A or.h 1/1; 8B rot.h 0/1; 8C or.w 2/2; "
    "8D rot.w 0/2; 90 addc.b 0/0; 91 mulu.b 0/0; 92 addc.h 1/1; 93 mulu.h 1/1; 94 addc.w 2/2; "
    "95 mulu.w 2/2; 96 mulux 2/3; 97 set1 2/2; 98 subc.b 0/0; 99 rotc.b 0/0; 9A subc.h 1/1; "
    "9B rotc.h 0/1; 9C subc.w 2/2; 9D rotc.w 0/2; A0 and.b 0/0; A1 div.b 0/0; A2 and.h 1/1; "
    "A3 div.h 1/1; A4 and.w 2/2; A5 div.w 2/2; A6 divx 2/3; A7 clr1 2/2; A8 sub.b 0/0; "
    "A9 shl.b 0/0; AA sub.h 1/1; AB shl.h 0/1; AC sub.w 2/2; AD shl.w 0/2; B0 xor.b 0/0; "
    "B1 divu.b 0/0; B2 xor.h 1/1; B3 divu.h 1/1; B4 xor.w 2/2; B5 divu.w 2/2; B6 divux 2/3; "
    "B7 not1 2/2; B8 cmp.b 0/0; B9 sha.b 0/0; BA cmp.h 1/1; BB sha.h 0/1; BC cmp.w 2/2; "
    "BD sha.w 0/2";
constexpr const char* reg_and_operand_list =
    "41 xch.b 0/0; 43 xch.h 1/1; 45 xch.w 2/2; 4C caxi 2/2";
// The hex number after the slash is the group index, kept in the low five bits of the second byte
// below the two m bits; it must not exceed 1F.
constexpr const char* two_only_list =
    "5C/00 cmpf.s 2/2; 5C/08 movf.s 2/2; 5C/09 negf.s 2/2; 5C/0A absf.s 2/2; 5C/10 sclf.s 1/2; "
    "5C/18 addf.s 2/2; 5C/19 subf.s 2/2; 5C/1A mulf.s 2/2; 5C/1B divf.s 2/2; 5E/00 cmpf.l 2/2; "
    "5E/08 movf.l 2/2; 5E/09 negf.l 2/2; 5E/0A absf.l 2/2; 5E/10 sclf.l 1/2; 5E/18 addf.l 2/2; "
    "5E/19 subf.l 2/2; 5E/1A mulf.l 2/2; 5E/1B divf.l 2/2; 5F/00 cvt.ws 2/0; "
    "5F/01 cvt.sw 2/2; 5F/08 cvt.ls 1/0; 5F/09 cvt.lw 1/2; 5F/10 cvt.sl 0/1; 5F/11 cvt.wl 2/1";
constexpr const char* one_operand_list =
    "D0 dec.b 0; D2 dec.h 1; D4 dec.w 2; D6 jmp 0; D8 inc.b 0; DA inc.h 1; DC inc.w 2; "
    "DE prepare 2; E0 tasi 0; E2 ret 2; E4 popm 2; E6 pop 2; E8 jsr 0; EA retiu 1; EC pushm 2; "
    "EE push 2; F0 test.b 0; F2 test.h 1; F4 test.w 2; F6 getpsw 2; F8 trap 0; FA retis 1; "
    "FC sttask 2; FE clrtlb 2";
constexpr const char* two_lengths_list =
    "58/00 cmpc.b 0/0; 58/01 cmpcf.b 0/0; 58/02 cmpcs.b 0/0; 58/08 movcu.b 0/0; "
    "58/09 movcd.b 0/0; 58/0A movcfu.b 0/0; 58/0B movcfd.b 0/0; 58/0C movcs.b 0/0; "
    "5A/00 cmpc.h 1/1; 5A/01 cmpcf.h 1/1; 5A/02 cmpcs.h 1/1; 5A/08 movcu.h 1/1; "
    "5A/09 movcd.h 1/1; 5A/0A movcfu.h 1/1; 5A/0B movcfd.h 1/1; 5A/0C movcs.h 1/1";
// Sizes in hex: 80 and 82 are bit operands (byte and word size).
constexpr const char* length_between_list =
    "58/18 schcu.b 0/0; 58/19 schcd.b 0/0; 58/1A skpcu.b 0/0; 58/1B skpcd.b 0/0; "
    "5A/18 schcu.h 1/1; 5A/19 schcd.h 1/1; 5A/1A skpcu.h 1/1; 5A/1B skpcd.h 1/1; "
    "5B/00 sch0bsu 80/2; 5B/01 sch0bsd 80/2; 5B/02 sch1bsu 80/2; 5B/03 sch1bsd 80/2; "
    "5B/08 movbsu 80/80; 5B/09 movbsd 80/80; 5B/0A notbsu 80/80; 5B/0B notbsd 80/80; "
    "5B/10 andbsu 80/80; 5B/11 andbsd 80/80; 5B/12 andnbsu 80/80; 5B/13 andnbsd 80/80; "
    "5B/14 orbsu 80/80; 5B/15 orbsd 80/80; 5B/16 ornbsu 80/80; 5B/17 ornbsd 80/80; "
    "5B/18 xorbsu 80/80; 5B/19 xorbsd 80/80; 5B/1A xornbsu 80/80; 5B/1B xornbsd 80/80; "
    "5D/00 cmpbfs 82/2; 5D/01 cmpbfz 82/2; 5D/02 cmpbfl 82/2; 5D/08 extbfs 82/2; "
    "5D/09 extbfz 82/2; 5D/0A extbfl 82/2";
constexpr const char* length_after_list =
    "59/00 adddc 0/0; 59/01 subdc 0/0; 59/02 subrdc 0/0; 59/10 cvtd.pz 0/1; 59/18 cvtd.zp 1/0; "
    "5D/18 insbfr 2/82; 5D/19 insbfl 2/82";

using table = std::multimap<std::string, row, std::less<>>;

// Splits a list at semicolons and each entry at white space, so the blank after a semicolon does
// no harm. "5C/10 sclf.s 1/2" gives opcode 5C, sub 10 hex, sizes 1 and 2. "D4 dec.w 2" has no
// slash in its size, so size2 stays 0, and "60 bv" leaves both sizes 0. A malformed number makes
// std::stoul throw.
void add_list(table& t, const char* list, form kind) {
  std::stringstream entries(list);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    std::stringstream fields(entry);
    std::string code, mnemonic, sizes;
    fields >> code >> mnemonic >> sizes;
    row r{static_cast<uint8_t>(std::stoul(code.substr(0, 2), nullptr, 16)), -1, kind, 0, 0};
    // A code longer than two digits has a slash at position 2, so the index starts at position 3.
    // Without one, sub keeps its -1.
    if (code.size() > 2) r.sub = static_cast<int>(std::stoul(code.substr(3), nullptr, 16));
    if (!sizes.empty()) {
      size_t slash = sizes.find('/');
      r.size1 = static_cast<uint8_t>(std::stoul(sizes.substr(0, slash), nullptr, 16));
      if (slash != std::string::npos) {
        r.size2 = static_cast<uint8_t>(std::stoul(sizes.substr(slash + 1), nullptr, 16));
      }
    }
    t.emplace(mnemonic, r);
  }
}

// Builds the table on first use and keeps it for the rest of the program, so references to its
// rows stay valid. It is a multimap because mnemonics such as br have both a short and a long row,
// and its transparent comparison lets find search with a string_view without making a string.
const table& instructions() {
  static const table t = [] {
    table t;
    add_list(t, no_operand_list, form::none);
    add_list(t, short_branch_list, form::short_branch);
    add_list(t, long_branch_list, form::long_branch);
    add_list(t, loop_branch_list, form::loop_branch);
    add_list(t, reg_or_two_list, form::reg_or_two);
    add_list(t, reg_and_operand_list, form::reg_and_operand);
    add_list(t, two_only_list, form::two_only);
    add_list(t, one_operand_list, form::one);
    add_list(t, two_lengths_list, form::two_lengths);
    add_list(t, length_between_list, form::length_between);
    add_list(t, length_after_list, form::length_after);
    return t;
  }();
  return t;
}

// Returns the first row for the mnemonic whose layout is among the accepted forms. A known
// mnemonic with no accepted form throws just like an unknown one, so op refuses "br" although the
// table holds it.
const row& find(std::string_view mnemonic, std::initializer_list<form> forms) {
  auto [first, last] = instructions().equal_range(mnemonic);
  for (auto it = first; it != last; ++it) {
    for (form f : forms) {
      if (it->second.kind == f) return it->second;
    }
  }
  throw std::invalid_argument("v60 assembler: no instruction " + std::string(mnemonic));
}

// Registers 29, 30 and 31 print as AP, FP and SP. The argument must not exceed 31, the last one
// the name array covers.
std::string register_name(int n) {
  static const char* const named[] = {"AP", "FP", "SP"};
  if (n >= 29) return named[n - 29];
  return "R" + std::to_string(n);
}

// Upper-case hex with no prefix and no leading zeros; zero gives "0". Listing addresses,
// immediates and targets all go through it.
std::string hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", v);
  return buffer;
}

// Tests the two's complement range: for 8 bits, -128 to 127 pass and 128 fails. The 64-bit
// argument lets callers test 32-bit displacements without overflow in the limits.
bool fits(int64_t v, int bits) {
  return v >= -(int64_t{1} << (bits - 1)) && v < (int64_t{1} << (bits - 1));
}

// Picks one width for one or two displacements, because a double displacement has a single width
// code for both. Values 100 and 300 give 16, as 300 does not fit in 8 bits. A nonzero op.width is
// used as given, even if a shorter one would do, and throws when a value does not fit; this lets a
// test force a longer encoding.
int width_for(const operand& op, int64_t a, int64_t b = 0) {
  if (op.width) {
    if (!fits(a, op.width) || !fits(b, op.width)) {
      throw std::invalid_argument("v60 assembler: displacement does not fit its width");
    }
    return op.width;
  }
  for (int bits : {8, 16}) {
    if (fits(a, bits) && fits(b, bits)) return bits;
  }
  return 32;
}

// A signed displacement as the disassembler writes it: sign, then magnitude.
std::string signed_text(int32_t d) {
  // Negation happens in 64 bits because the most negative 32-bit value has no positive 32-bit
  // counterpart; it prints as -80000000.
  if (d < 0) return "-" + hex(static_cast<uint32_t>(-static_cast<int64_t>(d)));
  return hex(static_cast<uint32_t>(d));
}

// Writes the low bytes of the value, least significant first: 1234 hex in two bytes becomes 34 12.
// Higher bytes are dropped, so the caller must have checked the range where that matters.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Maps 8, 16 and 32 bits to 0, 1 and 2, the code added to a specifier's base byte.
int width_code(int bits) {
  return bits == 8 ? 0 : bits == 16 ? 1 : 2;
}

using m = operand::mode;

// Appends the specifier; returns its m bit.
int encode_operand(const operand& op, uint32_t pc, uint8_t size, std::vector<uint8_t>& out) {
  const uint8_t r = static_cast<uint8_t>(op.reg & 0x1f);
  const uint8_t x = static_cast<uint8_t>(op.index & 0x1f);
  switch (op.kind) {
    case m::reg:
      out.push_back(0x60 | r);
      return 1;
    case m::quick:
      out.push_back(0xe0 | (op.value & 0x0f));
      return 0;
    case m::imm: {
      // Masking off bit 7 drops the bit-operand mark before choosing the byte count. Size 3 yields
      // 0 and is refused, so an eight-byte operand cannot be an immediate.
      int bytes = (size & 0x7f) == 0 ? 1 : (size & 0x7f) == 1 ? 2 : (size & 0x7f) == 2 ? 4 : 0;
      if (!bytes) throw std::invalid_argument("v60 assembler: no immediate of this size");
      out.push_back(0xf4);
      put(out, op.value, bytes);
      return 0;
    }
    case m::reg_indirect:
      out.push_back(0x60 | r);
      return 0;
    case m::disp:
    case m::disp_indirect: {
      int bits = width_for(op, op.disp);
      uint8_t base = op.kind == m::disp ? 0x00 : 0x80;
      // The width code sits above the five register bits: a 16-bit displacement from R3 gives 23
      // hex, or A3 when indirect.
      out.push_back(static_cast<uint8_t>(base + 0x20 * width_code(bits)) | r);
      put(out, static_cast<uint32_t>(op.disp), bits / 8);
      return 0;
    }
    case m::double_disp: {
      int bits = width_for(op, op.disp, op.disp2);
      // The first byte equals that of a plain displacement; only the returned 1 tells them apart.
      // The inner displacement comes first, then the outer one, both in the same width.
      out.push_back(static_cast<uint8_t>(0x20 * width_code(bits)) | r);
      put(out, static_cast<uint32_t>(op.disp), bits / 8);
      put(out, static_cast<uint32_t>(op.disp2), bits / 8);
      return 1;
    }
    case m::autoinc:
      out.push_back(0x80 | r);
      return 1;
    case m::autodec:
      out.push_back(0xa0 | r);
      return 1;
    case m::direct:
    case m::direct_deferred:
      out.push_back(op.kind == m::direct ? 0xf3 : 0xfb);
      put(out, op.value, 4);
      return 0;
    case m::pc_disp:
    case m::pc_disp_indirect: {
      // Subtracting in 32 bits and then reading the result as signed handles backward targets and
      // address wraparound. Target 1000 from pc 1010 (hex) gives -10 hex, which fits 8 bits and is
      // emitted as F0 after the mode byte.
      int64_t d = static_cast<int32_t>(op.value - pc);
      int bits = width_for(op, d);
      uint8_t base = op.kind == m::pc_disp ? 0xf0 : 0xf8;
      out.push_back(static_cast<uint8_t>(base + width_code(bits)));
      put(out, static_cast<uint32_t>(d), bits / 8);
      return 0;
    }
    case m::pc_double_disp: {
      int64_t d = static_cast<int32_t>(op.value - pc);
      int bits = width_for(op, d, op.disp2);
      out.push_back(static_cast<uint8_t>(0xfc + width_code(bits)));
      put(out, static_cast<uint32_t>(d), bits / 8);
      put(out, static_cast<uint32_t>(op.disp2), bits / 8);
      return 0;
    }
    case m::index_disp:
    case m::index_disp_indirect: {
      int bits = width_for(op, op.disp);
      // The top three bits of the second byte combine the indirect flag (4) with the width code,
      // so an indirect 16-bit displacement has 5 there, or A0 before the register is added. The C0
      // byte holding the index register must come first.
      uint8_t top = static_cast<uint8_t>((op.kind == m::index_disp ? 0 : 4) + width_code(bits));
      out.push_back(0xc0 | x);
      out.push_back(static_cast<uint8_t>(top << 5) | r);
      put(out, static_cast<uint32_t>(op.disp), bits / 8);
      return 1;
    }
    case m::index_reg_indirect:
      out.push_back(0xc0 | x);
      out.push_back(0x60 | r);
      return 1;
    // The index byte is followed by the same PC-relative specifier as without an index, but the m
    // bit becomes 1.
    case m::pc_index_disp:
    case m::pc_index_disp_indirect: {
      int64_t d = static_cast<int32_t>(op.value - pc);
      int bits = width_for(op, d);
      uint8_t base = op.kind == m::pc_index_disp ? 0xf0 : 0xf8;
      out.push_back(0xc0 | x);
      out.push_back(static_cast<uint8_t>(base + width_code(bits)));
      put(out, static_cast<uint32_t>(d), bits / 8);
      return 1;
    }
    case m::direct_index:
    case m::direct_deferred_index:
      out.push_back(0xc0 | x);
      out.push_back(op.kind == m::direct_index ? 0xf3 : 0xfb);
      put(out, op.value, 4);
      return 1;
  }
  throw std::invalid_argument("v60 assembler: unknown operand");
}

// A length byte: a count 0 to 7F, or (bit 7) a register.
uint8_t encode_length(const operand& op) {
  if (op.kind == m::reg) return static_cast<uint8_t>(0x80 | (op.reg & 0x1f));
  if (op.kind == m::imm && op.value < 0x80) return static_cast<uint8_t>(op.value);
  throw std::invalid_argument("v60 assembler: a length is a count below 80 or a register");
}

}  // namespace

operand reg(int n) {
  return {operand::mode::reg, n};
}
operand quick(uint32_t value) {
  return {.kind = m::quick, .value = value};
}
operand imm(uint32_t value) {
  return {.kind = m::imm, .value = value};
}
operand ind(int n) {
  return {m::reg_indirect, n};
}
operand disp(int32_t d, int n) {
  return {.kind = m::disp, .reg = n, .disp = d};
}
operand disp_ind(int32_t d, int n) {
  return {.kind = m::disp_indirect, .reg = n, .disp = d};
}
// The outer displacement goes into disp2 and the inner one into disp, matching the emission order
// in encode_operand and the text form outer[inner[Rn]].
operand double_disp(int32_t outer, int32_t inner, int n) {
  return {.kind = m::double_disp, .reg = n, .disp = inner, .disp2 = outer};
}
operand autoinc(int n) {
  return {m::autoinc, n};
}
operand autodec(int n) {
  return {m::autodec, n};
}
operand direct(uint32_t address) {
  return {.kind = m::direct, .value = address};
}
operand direct_deferred(uint32_t address) {
  return {.kind = m::direct_deferred, .value = address};
}
// Stores the absolute target, not a displacement. encode_operand subtracts the instruction address
// later, so the operand does not depend on where it will be placed.
operand pc_rel(uint32_t target) {
  return {.kind = m::pc_disp, .value = target};
}
operand pc_rel_ind(uint32_t target) {
  return {.kind = m::pc_disp_indirect, .value = target};
}
// Only the inner part is an absolute target, turned into a displacement on encoding; outer is kept
// as a signed displacement.
operand pc_double(int32_t outer, uint32_t target) {
  return {.kind = m::pc_double_disp, .disp2 = outer, .value = target};
}
operand indexed(int32_t d, int base, int x) {
  return {.kind = m::index_disp, .reg = base, .index = x, .disp = d};
}
operand indexed_ind(int base, int x) {
  return {.kind = m::index_reg_indirect, .reg = base, .index = x};
}
operand indexed_disp_ind(int32_t d, int base, int x) {
  return {.kind = m::index_disp_indirect, .reg = base, .index = x, .disp = d};
}
operand pc_indexed(uint32_t target, int x) {
  return {.kind = m::pc_index_disp, .index = x, .value = target};
}
operand direct_indexed(uint32_t address, int x) {
  return {.kind = m::direct_index, .index = x, .value = address};
}
operand pc_indexed_ind(uint32_t target, int x) {
  return {.kind = m::pc_index_disp_indirect, .index = x, .value = target};
}
operand direct_deferred_indexed(uint32_t address, int x) {
  return {.kind = m::direct_deferred_index, .index = x, .value = address};
}

// Writes the operand as the listing shows it, independently of how it was encoded. Bit 7 of size
// switches to bit-operand notation: with displacement 10, base R2 and index R3, a normal operand
// reads 10[R2](R3) and a bit operand R3@10[R2]. PC-relative forms show the absolute target rather
// than the displacement.
std::string operand_text(const operand& op, uint8_t size) {
  const std::string at = (size & 0x80) ? "@" : "";
  const std::string r = register_name(op.reg & 0x1f);
  const std::string x = register_name(op.index & 0x1f);
  switch (op.kind) {
    case m::reg:
      return r;
    case m::quick:
      return "#" + hex(op.value & 0x0f);
    case m::imm: {
      // Cuts the value to the operand width so the text agrees with the bytes emitted: FFFFFFFF as
      // a byte operand prints as #FF.
      uint32_t mask = (size & 0x7f) == 0 ? 0xff : (size & 0x7f) == 1 ? 0xffff : 0xffffffff;
      return "#" + hex(op.value & mask);
    }
    case m::reg_indirect:
      return at + "[" + r + "]";
    case m::disp:
      return signed_text(op.disp) + at + "[" + r + "]";
    case m::disp_indirect:
      return at + "[" + signed_text(op.disp) + "[" + r + "]]";
    case m::double_disp:
      return signed_text(op.disp2) + at + "[" + signed_text(op.disp) + "[" + r + "]]";
    case m::autoinc:
      return at + "[" + r + "+]";
    case m::autodec:
      return at + "[-" + r + "]";
    case m::direct:
      return at + hex(op.value);
    case m::direct_deferred:
      return at + "[" + hex(op.value) + "]";
    case m::pc_disp:
      return hex(op.value) + at + "[PC]";
    case m::pc_disp_indirect:
      return at + "[" + hex(op.value) + "[PC]]";
    case m::pc_double_disp:
      return signed_text(op.disp2) + at + "[" + hex(op.value) + "[PC]]";
    case m::index_disp:
      if (!at.empty()) return x + "@" + signed_text(op.disp) + "[" + r + "]";
      return signed_text(op.disp) + "[" + r + "](" + x + ")";
    case m::index_reg_indirect:
      if (!at.empty()) return x + "@[" + r + "]";
      return "[" + r + "](" + x + ")";
    case m::index_disp_indirect:
      if (!at.empty()) return x + "@[" + signed_text(op.disp) + "[" + r + "]]";
      return "[" + signed_text(op.disp) + "[" + r + "]](" + x + ")";
    case m::pc_index_disp:
      if (!at.empty()) return x + "@" + hex(op.value) + "[PC]";
      return hex(op.value) + "[PC](" + x + ")";
    case m::direct_index:
      if (!at.empty()) return x + "@" + hex(op.value);
      return hex(op.value) + "(" + x + ")";
    case m::pc_index_disp_indirect:
      if (!at.empty()) return x + "@[" + hex(op.value) + "[PC]]";
      return "[" + hex(op.value) + "[PC]](" + x + ")";
    case m::direct_deferred_index:
      if (!at.empty()) return x + "@[" + hex(op.value) + "]";
      return "[" + hex(op.value) + "](" + x + ")";
  }
  return "?";
}

namespace {

// Left-aligns the mnemonic in eight columns. The precision argument is needed because a
// string_view need not end in a null character. patch depends on the blanks this leaves after the
// branch mnemonics to find where the target starts.
std::string padded(std::string_view mnemonic) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%-8.*s", static_cast<int>(mnemonic.size()),
                mnemonic.data());
  return buffer;
}

}  // namespace

// Builds bytes and text in locals and appends them only at the end, so an operand that throws
// leaves the assembled program unchanged. The m bits are known only after the specifiers are
// encoded, so the byte holding them is filled in afterwards.
assembler& assembler::op(std::string_view mnemonic, const std::vector<operand>& operands) {
  const row& r =
      find(mnemonic, {form::none, form::reg_or_two, form::reg_and_operand, form::two_only,
                      form::one, form::two_lengths, form::length_between, form::length_after});
  const uint32_t pc = here();
  std::vector<uint8_t> out;
  std::string text;
  const operand* ops = operands.data();
  // Has to run before any use of ops, since the layouts below index it without further checks.
  auto need = [&](size_t n) {
    if (operands.size() != n) {
      throw std::invalid_argument("v60 assembler: wrong operand count for " +
                                  std::string(mnemonic));
    }
  };
  switch (r.kind) {
    case form::none:
      need(0);
      out.push_back(r.opcode);
      text = std::string(mnemonic);
      break;
    case form::one: {
      need(1);
      out.push_back(r.opcode);
      int mbit = encode_operand(ops[0], pc, r.size1, out);
      // With a single operand the m bit goes into bit 0 of the opcode, which is clear in all
      // entries of that list. dec.w R3 becomes D5 63 instead of D4 63.
      out[0] = static_cast<uint8_t>(out[0] | mbit);
      text = padded(mnemonic) + operand_text(ops[0], r.size1);
      break;
    }
    case form::reg_or_two:
    case form::reg_and_operand:
    case form::two_only: {
      need(2);
      out.push_back(r.opcode);
      // Reserves the second byte so the specifiers land after it; each path below overwrites it.
      out.push_back(0);
      bool first_reg = ops[0].kind == m::reg, second_reg = ops[1].kind == m::reg;
      // Layouts that require a register always pack it. The others do so only if
      // compact_register_form is on and an operand is a register, which lets a test reach the
      // two-specifier encoding of the same instruction.
      bool compact =
          r.kind == form::reg_and_operand ||
          (r.kind == form::reg_or_two && compact_register_form && (first_reg || second_reg));
      if (r.kind == form::reg_and_operand && !first_reg && !second_reg) {
        throw std::invalid_argument("v60 assembler: " + std::string(mnemonic) +
                                    " needs a register operand");
      }
      if (r.kind == form::two_only) {
        int m1 = encode_operand(ops[0], pc, r.size1, out);
        int m2 = encode_operand(ops[1], pc, r.size2, out);
        // For movf.s R1, R2 both m bits are 1 and the index is 8, giving 5C 68 61 62.
        out[1] = static_cast<uint8_t>((m1 << 6) | (m2 << 5) | r.sub);
      } else if (compact && second_reg) {
        int m1 = encode_operand(ops[0], pc, r.size1, out);
        out[1] = static_cast<uint8_t>((m1 << 6) | 0x20 | (ops[1].reg & 0x1f));
      } else if (compact) {
        int m2 = encode_operand(ops[1], pc, r.size2, out);
        out[1] = static_cast<uint8_t>((m2 << 6) | (ops[0].reg & 0x1f));
      } else {
        int m1 = encode_operand(ops[0], pc, r.size1, out);
        int m2 = encode_operand(ops[1], pc, r.size2, out);
        // Bit 7 separates two full specifiers from the packed register layout: mov.w [R1], [R2]
        // becomes 2D 80 61 62.
        out[1] = static_cast<uint8_t>(0x80 | (m1 << 6) | (m2 << 5));
      }
      text =
          padded(mnemonic) + operand_text(ops[0], r.size1) + ", " + operand_text(ops[1], r.size2);
      break;
    }
    case form::two_lengths:
    case form::length_between:
    case form::length_after: {
      // Operands in text order; lengths are written like byte immediates or registers.
      const bool two = r.kind == form::two_lengths;
      need(two ? 4 : 3);
      const operand& first = ops[0];
      // Finds the second real operand, as ops also holds the lengths. The pushes below must keep
      // their order, because the bytes follow text order: movcu.b [R1], #10, [R2], #10 becomes 58
      // 08 61 10 62 10.
      const operand& second = r.kind == form::length_after ? ops[1] : ops[2];
      out.push_back(r.opcode);
      out.push_back(0);
      int m1 = encode_operand(first, pc, r.size1, out);
      if (r.kind != form::length_after) out.push_back(encode_length(ops[1]));
      int m2 = encode_operand(second, pc, r.size2, out);
      if (two) out.push_back(encode_length(ops[3]));
      if (r.kind == form::length_after) out.push_back(encode_length(ops[2]));
      out[1] = static_cast<uint8_t>((m1 << 6) | (m2 << 5) | r.sub);
      text = padded(mnemonic);
      const size_t second_index = r.kind == form::length_after ? 1 : 2;
      for (size_t i = 0; i < operands.size(); ++i) {
        // Lengths get size 0, so a count prints as a byte immediate and never takes the
        // bit-operand mark.
        uint8_t size = i == 0 ? r.size1 : i == second_index ? r.size2 : 0;
        if (i) text += ", ";
        text += operand_text(ops[i], size);
      }
      break;
    }
    // Not reached, since the forms passed to find leave out the branch layouts.
    default:
      break;
  }
  m_bytes.insert(m_bytes.end(), out.begin(), out.end());
  m_lines.push_back({pc, static_cast<uint32_t>(out.size()), text});
  return *this;
}

// A label of -1 means the target is a known address, and the short form is used if the
// displacement fits: from 1000, 107F is short and 1080 long (hex). With a label the final distance
// may be unknown while the length must be settled now, so the short form is always taken, except
// for bsr.
void assembler::emit_branch(std::string_view mnemonic, uint32_t target, int label) {
  const uint32_t pc = here();
  int64_t d = static_cast<int32_t>(target - pc);
  bool has_short = mnemonic != "bsr";
  bool use_short = has_short && (label >= 0 || fits(d, 8));
  const row& r = find(mnemonic, {use_short ? form::short_branch : form::long_branch});
  m_bytes.push_back(r.opcode);
  int bytes = use_short ? 1 : 2;
  size_t offset = m_bytes.size();
  put(m_bytes, static_cast<uint32_t>(d), bytes);
  m_lines.push_back({pc, static_cast<uint32_t>(1 + bytes), padded(mnemonic) + hex(target)});
  // The fixup stores indexes into the line and byte vectors rather than pointers, which would
  // dangle when the vectors grow.
  if (label >= 0) m_fixups.push_back({label, m_lines.size() - 1, offset, bytes});
}

// Always four bytes: opcode, a byte with the entry number above the register, and a 16-bit
// displacement from the opcode. dbr on R3 has entry 5, so its second byte is A3.
void assembler::emit_loop(std::string_view mnemonic, int reg, uint32_t target, int label) {
  const uint32_t pc = here();
  const row& r = find(mnemonic, {form::loop_branch});
  m_bytes.push_back(r.opcode);
  m_bytes.push_back(static_cast<uint8_t>((r.sub << 5) | (reg & 0x1f)));
  size_t offset = m_bytes.size();
  put(m_bytes, target - pc, 2);
  m_lines.push_back({pc, 4, padded(mnemonic) + register_name(reg) + ", " + hex(target) + "[PC]"});
  if (label >= 0) m_fixups.push_back({label, m_lines.size() - 1, offset, 2});
}

assembler& assembler::branch(std::string_view mnemonic, uint32_t target) {
  emit_branch(mnemonic, target, -1);
  return *this;
}

assembler& assembler::branch(std::string_view mnemonic, label target) {
  emit_branch(mnemonic, here(), target.id);
  if (m_labels[target.id] >= 0) patch(m_fixups.back(), static_cast<uint32_t>(m_labels[target.id]));
  return *this;
}

assembler& assembler::loop(std::string_view mnemonic, int reg, uint32_t target) {
  emit_loop(mnemonic, reg, target, -1);
  return *this;
}

// Resolves labels in the same way as branch, but with a 16-bit reach.
assembler& assembler::loop(std::string_view mnemonic, int reg, label target) {
  emit_loop(mnemonic, reg, here(), target.id);
  if (m_labels[target.id] >= 0) patch(m_fixups.back(), static_cast<uint32_t>(m_labels[target.id]));
  return *this;
}

// Appends bytes without a line entry, so listing does not show them.
assembler& assembler::raw(std::initializer_list<uint8_t> bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// Four bytes, least significant first, also without a line entry.
assembler& assembler::word(uint32_t value) {
  put(m_bytes, value, 4);
  return *this;
}

// The id is the position in m_labels, where -1 marks a label that is not bound yet.
assembler::label assembler::new_label() {
  m_labels.push_back(-1);
  return {static_cast<int>(m_labels.size() - 1)};
}

// Gives the label the current address and patches each branch already waiting for it. Fixups stay
// in the list afterwards, so binding a label again redirects its earlier branches as well.
void assembler::bind(label l) {
  m_labels[l.id] = here();
  for (const fixup& f : m_fixups) {
    if (f.label == l.id) patch(f, here());
  }
}

// Recomputes the displacement from the start of the instruction and rewrites both the bytes and
// the text, so the two stay in step. The range check comes before any write: a one-byte
// displacement reaches -128 to 127, and anything further throws rather than growing the branch,
// which would shift the code after it.
void assembler::patch(const fixup& f, uint32_t target) {
  line& ln = m_lines[f.line];
  int64_t d = static_cast<int32_t>(target - ln.address);
  if (!fits(d, 8 * f.bytes)) throw std::invalid_argument("v60 assembler: branch out of range");
  for (int i = 0; i < f.bytes; ++i) {
    m_bytes[f.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(d) >> (8 * i));
  }
  std::string hex_new = hex(target);
  // The target is the last hex field of the text (before "[PC]" for loops).
  size_t end = ln.text.size();
  // In "dbr     R3, 1000[PC]" the suffix is skipped, and the backward search stops at the blank
  // before 1000, so only the address is replaced and the suffix is put back.
  if (ln.text.ends_with("[PC]")) end -= 4;
  size_t start = ln.text.find_last_of(" ,", end - 1) + 1;
  ln.text = ln.text.substr(0, start) + hex_new + ln.text.substr(end);
}

// One line per instruction in the order assembled, such as "1000: mov.w   R1, R2". Call it after
// all labels are bound, or unresolved branches show their own address as the target.
std::string assembler::listing() const {
  std::string out;
  for (const line& ln : m_lines) out += hex(ln.address) + ": " + ln.text + "\n";
  return out;
}

}  // namespace v60_test
