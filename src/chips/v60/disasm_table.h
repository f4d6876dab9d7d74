// The V60 instructions the disassembler knows, one row per encoding: the
// handler tables are built from these rows, and the tests check them.
#pragma once

#include <array>
#include <cstdint>

#include "chips/v60/disasm_interface.h"

namespace v60_disasm {

// How an instruction's bytes are laid out and written.
enum class form : std::uint8_t {
  no_operand,                // opcode
  short_branch,              // opcode, disp8
  long_branch,               // opcode, disp16
  loop_branch,               // C6/C7, entry and register byte, disp16
  register_and_operand,      // opcode, format byte, specifier
  two_operands,              // opcode, format byte, specifier, specifier
  register_or_two_operands,  // one of the two above by bit 7 of the format byte
  one_operand,               // opcode with the m bit in bit 0, specifier
  two_operands_two_lengths,  // group, format byte, specifier, length, specifier, length
  operand_length_operand,    // group, format byte, specifier, length, specifier
  two_operands_length,       // group, format byte, specifier, specifier, length
};

// Operand size codes.
inline constexpr std::uint8_t byte_size = 0;
inline constexpr std::uint8_t halfword_size = 1;
inline constexpr std::uint8_t word_size = 2;
inline constexpr std::uint8_t doubleword_size = 3;
inline constexpr std::uint8_t bit_byte_size = 0x80;
inline constexpr std::uint8_t bit_word_size = 0x82;

inline constexpr std::uint32_t conditional = util::disasm_interface::result_conditional;
inline constexpr std::uint32_t call = util::disasm_interface::result_call;
inline constexpr std::uint32_t returns = util::disasm_interface::result_return;

struct instruction_row {
  std::uint8_t opcode;  // first byte; the even one of a one-operand pair
  // Group first bytes only: bits 0-4 of the second byte for 58-5F, its top
  // three bits for C6 and C7.
  std::uint8_t group_index;
  const char* mnemonic;
  form shape;
  std::uint8_t first_size;
  std::uint8_t second_size;
  std::uint32_t flags;  // result flags other than result_valid
};

// First bytes whose second byte selects the instruction.
constexpr bool is_operand_group(std::uint8_t opcode) {
  return opcode >= 0x58 && opcode <= 0x5f;
}
constexpr bool is_loop_group(std::uint8_t opcode) {
  return opcode == 0xc6 || opcode == 0xc7;
}
constexpr bool is_group(std::uint8_t opcode) {
  return is_operand_group(opcode) || is_loop_group(opcode);
}

// Short row builders for the table below, one per form; the size codes go by
// the V60's own suffixes (b, h, w, d) and bb, bw for bit addresses.
namespace rows {

constexpr instruction_row plain(std::uint8_t op, const char* name, std::uint32_t flags = 0) {
  return {op, 0, name, form::no_operand, 0, 0, flags};
}
constexpr instruction_row branch8(std::uint8_t op, const char* name, std::uint32_t flags) {
  return {op, 0, name, form::short_branch, 0, 0, flags};
}
constexpr instruction_row branch16(std::uint8_t op, const char* name, std::uint32_t flags) {
  return {op, 0, name, form::long_branch, 0, 0, flags};
}
constexpr instruction_row loop(std::uint8_t op, std::uint8_t entry, const char* name) {
  return {op, entry, name, form::loop_branch, 0, 0, conditional};
}
constexpr instruction_row general(std::uint8_t op, const char* name, std::uint8_t first,
                                  std::uint8_t second, std::uint32_t flags = 0) {
  return {op, 0, name, form::register_or_two_operands, first, second, flags};
}
constexpr instruction_row with_register(std::uint8_t op, const char* name, std::uint8_t first,
                                        std::uint8_t second) {
  return {op, 0, name, form::register_and_operand, first, second, 0};
}
constexpr instruction_row single(std::uint8_t op, const char* name, std::uint8_t size,
                                 std::uint32_t flags = 0) {
  return {op, 0, name, form::one_operand, size, 0, flags};
}
constexpr instruction_row group(std::uint8_t op, std::uint8_t index, const char* name, form shape,
                                std::uint8_t first, std::uint8_t second) {
  return {op, index, name, shape, first, second, 0};
}

inline constexpr form pair = form::two_operands;
inline constexpr form lengths = form::two_operands_two_lengths;
inline constexpr form counted = form::operand_length_operand;
inline constexpr form trailing = form::two_operands_length;
inline constexpr std::uint8_t b = byte_size;
inline constexpr std::uint8_t h = halfword_size;
inline constexpr std::uint8_t w = word_size;
inline constexpr std::uint8_t d = doubleword_size;
inline constexpr std::uint8_t bb = bit_byte_size;
inline constexpr std::uint8_t bw = bit_word_size;

}  // namespace rows

inline constexpr auto instruction_rows = [] {
  using namespace rows;
  return std::to_array<instruction_row>({
      // No operand.
      plain(0x00, "halt"),
      plain(0x10, "clrtlba"),
      plain(0xc8, "brk", call),
      plain(0xc9, "brkv", call | conditional),
      plain(0xca, "rsr", returns),
      plain(0xcb, "trapfl"),
      plain(0xcc, "dispose"),
      plain(0xcd, "nop"),
      // Short branches.
      branch8(0x60, "bv", conditional),
      branch8(0x61, "bnv", conditional),
      branch8(0x62, "bl", conditional),
      branch8(0x63, "bnl", conditional),
      branch8(0x64, "be", conditional),
      branch8(0x65, "bne", conditional),
      branch8(0x66, "bnh", conditional),
      branch8(0x67, "bh", conditional),
      branch8(0x68, "bn", conditional),
      branch8(0x69, "bp", conditional),
      branch8(0x6a, "br", 0),
      branch8(0x6c, "blt", conditional),
      branch8(0x6d, "bge", conditional),
      branch8(0x6e, "ble", conditional),
      branch8(0x6f, "bgt", conditional),
      // Long branches and the subroutine call.
      branch16(0x48, "bsr", call),
      branch16(0x70, "bv", conditional),
      branch16(0x71, "bnv", conditional),
      branch16(0x72, "bl", conditional),
      branch16(0x73, "bnl", conditional),
      branch16(0x74, "be", conditional),
      branch16(0x75, "bne", conditional),
      branch16(0x76, "bnh", conditional),
      branch16(0x77, "bh", conditional),
      branch16(0x78, "bn", conditional),
      branch16(0x79, "bp", conditional),
      branch16(0x7a, "br", 0),
      branch16(0x7c, "blt", conditional),
      branch16(0x7d, "bge", conditional),
      branch16(0x7e, "ble", conditional),
      branch16(0x7f, "bgt", conditional),
      // Decrement-and-branch groups.
      loop(0xc6, 0, "dbv"),
      loop(0xc6, 1, "dbl"),
      loop(0xc6, 2, "dbe"),
      loop(0xc6, 3, "dbnh"),
      loop(0xc6, 4, "dbn"),
      loop(0xc6, 5, "dbr"),
      loop(0xc6, 6, "dblt"),
      loop(0xc6, 7, "dble"),
      loop(0xc7, 0, "dbnv"),
      loop(0xc7, 1, "dbnl"),
      loop(0xc7, 2, "dbne"),
      loop(0xc7, 3, "dbh"),
      loop(0xc7, 4, "dbp"),
      loop(0xc7, 5, "tb"),
      loop(0xc7, 6, "dbge"),
      loop(0xc7, 7, "dbgt"),
      // A register and an operand, or two operands.
      general(0x01, "ldtask", w, w),
      general(0x02, "stpr", w, w),
      general(0x03, "getra", b, w),
      general(0x04, "getpte", b, w),
      general(0x05, "getate", b, d),
      general(0x08, "rvbit", b, b),
      general(0x09, "mov.b", b, b),
      general(0x0a, "movs.bh", b, h),
      general(0x0b, "movz.bh", b, h),
      general(0x0c, "movs.bw", b, w),
      general(0x0d, "movz.bw", b, w),
      general(0x12, "ldpr", w, w),
      general(0x13, "updpsw.w", w, w),
      general(0x14, "updpte", b, w),
      general(0x15, "update", b, d),
      general(0x19, "movt.hb", h, b),
      general(0x1b, "mov.h", h, h),
      general(0x1c, "movs.hw", h, w),
      general(0x1d, "movz.hw", h, w),
      general(0x20, "in.b", b, b),
      // The port of OUT is a word address whatever the data's size, so an
      // immediate port is four bytes long, as the processor reads it.
      general(0x21, "out.b", b, w),
      general(0x22, "in.h", h, h),
      general(0x23, "out.h", h, w),
      general(0x24, "in.w", w, w),
      general(0x25, "out.w", w, w),
      general(0x29, "movt.wb", w, b),
      general(0x2b, "movt.wh", w, h),
      general(0x2c, "rvbyt", w, w),
      general(0x2d, "mov.w", w, w),
      general(0x38, "not.b", b, b),
      general(0x39, "neg.b", b, b),
      general(0x3a, "not.h", h, h),
      general(0x3b, "neg.h", h, h),
      general(0x3c, "not.w", w, w),
      general(0x3d, "neg.w", w, w),
      general(0x3f, "mov.d", d, d),
      general(0x40, "movea.b", b, w),
      general(0x42, "movea.h", h, w),
      general(0x44, "movea.w", w, w),
      general(0x47, "setf", b, b),
      general(0x49, "call", b, w, call),
      general(0x4a, "updpsw.h", w, w),
      general(0x4b, "chlvl", b, b),
      general(0x4d, "chkar", b, b),
      general(0x4e, "chkaw", b, b),
      general(0x4f, "chkae", b, b),
      general(0x50, "rem.b", b, b),
      general(0x51, "remu.b", b, b),
      general(0x52, "rem.h", h, h),
      general(0x53, "remu.h", h, h),
      general(0x54, "rem.w", w, w),
      general(0x55, "remu.w", w, w),
      general(0x80, "add.b", b, b),
      general(0x81, "mul.b", b, b),
      general(0x82, "add.h", h, h),
      general(0x83, "mul.h", h, h),
      general(0x84, "add.w", w, w),
      general(0x85, "mul.w", w, w),
      general(0x86, "mulx", w, d),
      general(0x87, "test1", w, w),
      general(0x88, "or.b", b, b),
      general(0x89, "rot.b", b, b),
      general(0x8a, "or.h", h, h),
      general(0x8b, "rot.h", b, h),
      general(0x8c, "or.w", w, w),
      general(0x8d, "rot.w", b, w),
      general(0x90, "addc.b", b, b),
      general(0x91, "mulu.b", b, b),
      general(0x92, "addc.h", h, h),
      general(0x93, "mulu.h", h, h),
      general(0x94, "addc.w", w, w),
      general(0x95, "mulu.w", w, w),
      general(0x96, "mulux", w, d),
      general(0x97, "set1", w, w),
      general(0x98, "subc.b", b, b),
      general(0x99, "rotc.b", b, b),
      general(0x9a, "subc.h", h, h),
      general(0x9b, "rotc.h", b, h),
      general(0x9c, "subc.w", w, w),
      general(0x9d, "rotc.w", b, w),
      general(0xa0, "and.b", b, b),
      general(0xa1, "div.b", b, b),
      general(0xa2, "and.h", h, h),
      general(0xa3, "div.h", h, h),
      general(0xa4, "and.w", w, w),
      general(0xa5, "div.w", w, w),
      general(0xa6, "divx", w, d),
      general(0xa7, "clr1", w, w),
      general(0xa8, "sub.b", b, b),
      general(0xa9, "shl.b", b, b),
      general(0xaa, "sub.h", h, h),
      general(0xab, "shl.h", b, h),
      general(0xac, "sub.w", w, w),
      general(0xad, "shl.w", b, w),
      general(0xb0, "xor.b", b, b),
      general(0xb1, "divu.b", b, b),
      general(0xb2, "xor.h", h, h),
      general(0xb3, "divu.h", h, h),
      general(0xb4, "xor.w", w, w),
      general(0xb5, "divu.w", w, w),
      general(0xb6, "divux", w, d),
      general(0xb7, "not1", w, w),
      general(0xb8, "cmp.b", b, b),
      general(0xb9, "sha.b", b, b),
      general(0xba, "cmp.h", h, h),
      general(0xbb, "sha.h", b, h),
      general(0xbc, "cmp.w", w, w),
      general(0xbd, "sha.w", b, w),
      // The processor takes XCH with two general operands as well (bit 7 of
      // the format byte), so its length follows that bit like the rest.
      general(0x41, "xch.b", b, b),
      general(0x43, "xch.h", h, h),
      general(0x45, "xch.w", w, w),
      // Always a register and an operand.
      with_register(0x4c, "caxi", w, w),
      // Short and long real floating point and the conversions.
      group(0x5c, 0x00, "cmpf.s", pair, w, w),
      group(0x5c, 0x08, "movf.s", pair, w, w),
      group(0x5c, 0x09, "negf.s", pair, w, w),
      group(0x5c, 0x0a, "absf.s", pair, w, w),
      group(0x5c, 0x10, "sclf.s", pair, h, w),
      group(0x5c, 0x18, "addf.s", pair, w, w),
      group(0x5c, 0x19, "subf.s", pair, w, w),
      group(0x5c, 0x1a, "mulf.s", pair, w, w),
      group(0x5c, 0x1b, "divf.s", pair, w, w),
      group(0x5e, 0x00, "cmpf.l", pair, w, w),
      group(0x5e, 0x08, "movf.l", pair, w, w),
      group(0x5e, 0x09, "negf.l", pair, w, w),
      group(0x5e, 0x0a, "absf.l", pair, w, w),
      group(0x5e, 0x10, "sclf.l", pair, h, w),
      group(0x5e, 0x18, "addf.l", pair, w, w),
      group(0x5e, 0x19, "subf.l", pair, w, w),
      group(0x5e, 0x1a, "mulf.l", pair, w, w),
      group(0x5e, 0x1b, "divf.l", pair, w, w),
      group(0x5f, 0x00, "cvt.ws", pair, w, b),
      // The source of CVT.SW is a short real: an immediate one is a word.
      group(0x5f, 0x01, "cvt.sw", pair, w, w),
      group(0x5f, 0x08, "cvt.ls", pair, h, b),
      group(0x5f, 0x09, "cvt.lw", pair, h, w),
      group(0x5f, 0x10, "cvt.sl", pair, b, h),
      group(0x5f, 0x11, "cvt.wl", pair, w, h),
      // One operand; each owns the even and the odd opcode.
      single(0xd0, "dec.b", b),
      single(0xd2, "dec.h", h),
      single(0xd4, "dec.w", w),
      single(0xd6, "jmp", b),
      single(0xd8, "inc.b", b),
      single(0xda, "inc.h", h),
      single(0xdc, "inc.w", w),
      single(0xde, "prepare", w),
      single(0xe0, "tasi", b),
      single(0xe2, "ret", w, returns),
      single(0xe4, "popm", w),
      single(0xe6, "pop", w),
      single(0xe8, "jsr", b, call),
      single(0xea, "retiu", h, returns),
      single(0xec, "pushm", w),
      single(0xee, "push", w),
      single(0xf0, "test.b", b),
      single(0xf2, "test.h", h),
      single(0xf4, "test.w", w),
      single(0xf6, "getpsw", w),
      single(0xf8, "trap", b, call),
      single(0xfa, "retis", h, returns),
      single(0xfc, "sttask", w),
      // CLRTLB's operand is a word (a virtual address).
      single(0xfe, "clrtlb", w),
      // Character strings: two operands with two lengths.
      group(0x58, 0x00, "cmpc.b", lengths, b, b),
      group(0x58, 0x01, "cmpcf.b", lengths, b, b),
      group(0x58, 0x02, "cmpcs.b", lengths, b, b),
      group(0x58, 0x08, "movcu.b", lengths, b, b),
      group(0x58, 0x09, "movcd.b", lengths, b, b),
      group(0x58, 0x0a, "movcfu.b", lengths, b, b),
      group(0x58, 0x0b, "movcfd.b", lengths, b, b),
      group(0x58, 0x0c, "movcs.b", lengths, b, b),
      group(0x5a, 0x00, "cmpc.h", lengths, h, h),
      group(0x5a, 0x01, "cmpcf.h", lengths, h, h),
      group(0x5a, 0x02, "cmpcs.h", lengths, h, h),
      group(0x5a, 0x08, "movcu.h", lengths, h, h),
      group(0x5a, 0x09, "movcd.h", lengths, h, h),
      group(0x5a, 0x0a, "movcfu.h", lengths, h, h),
      group(0x5a, 0x0b, "movcfd.h", lengths, h, h),
      group(0x5a, 0x0c, "movcs.h", lengths, h, h),
      // Searches, bit strings and bit-field extraction: operand, length, operand.
      group(0x58, 0x18, "schcu.b", counted, b, b),
      group(0x58, 0x19, "schcd.b", counted, b, b),
      group(0x58, 0x1a, "skpcu.b", counted, b, b),
      group(0x58, 0x1b, "skpcd.b", counted, b, b),
      group(0x5a, 0x18, "schcu.h", counted, h, h),
      group(0x5a, 0x19, "schcd.h", counted, h, h),
      group(0x5a, 0x1a, "skpcu.h", counted, h, h),
      group(0x5a, 0x1b, "skpcd.h", counted, h, h),
      group(0x5b, 0x00, "sch0bsu", counted, bb, w),
      group(0x5b, 0x01, "sch0bsd", counted, bb, w),
      group(0x5b, 0x02, "sch1bsu", counted, bb, w),
      group(0x5b, 0x03, "sch1bsd", counted, bb, w),
      group(0x5b, 0x08, "movbsu", counted, bb, bb),
      group(0x5b, 0x09, "movbsd", counted, bb, bb),
      group(0x5b, 0x0a, "notbsu", counted, bb, bb),
      group(0x5b, 0x0b, "notbsd", counted, bb, bb),
      group(0x5b, 0x10, "andbsu", counted, bb, bb),
      group(0x5b, 0x11, "andbsd", counted, bb, bb),
      group(0x5b, 0x12, "andnbsu", counted, bb, bb),
      group(0x5b, 0x13, "andnbsd", counted, bb, bb),
      group(0x5b, 0x14, "orbsu", counted, bb, bb),
      group(0x5b, 0x15, "orbsd", counted, bb, bb),
      group(0x5b, 0x16, "ornbsu", counted, bb, bb),
      group(0x5b, 0x17, "ornbsd", counted, bb, bb),
      group(0x5b, 0x18, "xorbsu", counted, bb, bb),
      group(0x5b, 0x19, "xorbsd", counted, bb, bb),
      group(0x5b, 0x1a, "xornbsu", counted, bb, bb),
      group(0x5b, 0x1b, "xornbsd", counted, bb, bb),
      group(0x5d, 0x00, "cmpbfs", counted, bw, w),
      group(0x5d, 0x01, "cmpbfz", counted, bw, w),
      group(0x5d, 0x02, "cmpbfl", counted, bw, w),
      group(0x5d, 0x08, "extbfs", counted, bw, w),
      group(0x5d, 0x09, "extbfz", counted, bw, w),
      group(0x5d, 0x0a, "extbfl", counted, bw, w),
      // Decimal arithmetic and bit-field insertion: two operands, then a length.
      group(0x59, 0x00, "adddc", trailing, b, b),
      group(0x59, 0x01, "subdc", trailing, b, b),
      group(0x59, 0x02, "subrdc", trailing, b, b),
      group(0x59, 0x10, "cvtd.pz", trailing, b, h),
      group(0x59, 0x18, "cvtd.zp", trailing, h, b),
      group(0x5d, 0x18, "insbfr", trailing, w, bw),
      group(0x5d, 0x19, "insbfl", trailing, w, bw),
  });
}();

}  // namespace v60_disasm
