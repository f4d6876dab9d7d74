// The V60 disassembler: one line of assembler text per instruction, with the
// instruction's length and kind of control transfer. The recompiler's code
// analyser reads this text, so its form is an interface, not only a listing.
//
// disasm_interface.h  util::disasm_interface (the abstract disassembler) and
//                     util::stream_printf (formatted text onto a stream)
// disasm_table.h      the instruction rows the handler tables are built from
// disasm.h            v60_disassembler and the register names (this file)
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>

#include "chips/v60/disasm_interface.h"

// Names of the 68 registers by register number, in the processor's order.
inline constexpr std::array<const char*, 68> v60_register_names = {
    "R0",       "R1",       "R2",       "R3",      "R4",     "R5",    "R6",       "R7",
    "R8",       "R9",       "R10",      "R11",     "R12",    "R13",   "R14",      "R15",
    "R16",      "R17",      "R18",      "R19",     "R20",    "R21",   "R22",      "R23",
    "R24",      "R25",      "R26",      "R27",     "R28",    "AP",    "FP",       "SP",
    "PC",       "PSW",      "Unk",      "Unk",     "ISP",    "L0SP",  "L1SP",     "L2SP",
    "L3SP",     "SBR",      "TR",       "SYCW",    "TKCW",   "PIR",   "Reserved", "Reserved",
    "Reserved", "Reserved", "Reserved", "PSW2",    "ATBR0",  "ATLR0", "ATBR1",    "ATLR1",
    "ATBR2",    "ATLR2",    "ATBR3",    "ATLR3",   "TRMODE", "ADTR0", "ADTR1",    "ADTMR0",
    "ADTMR1",   "Reserved", "Reserved", "Reserved"};

// The V60 implementation of the disassembler interface. It keeps no state, so
// one object (or several) may serve any number of threads at once. It fetches
// only bytes pc to pc + 21 (the longest instruction is 22 bytes), each by its
// plain 32-bit address, wrapping past FFFFFFFF.
class v60_disassembler final : public util::disasm_interface {
 public:
  // Writes one instruction's text and returns its result word without
  // result_valid. pc is the instruction's first byte, next the byte after the
  // opcode byte.
  using handler = std::uint32_t (*)(std::uint32_t pc, std::uint32_t next, const byte_reader& read,
                                    std::ostream& out);

  // Size code bit of an operand that is a bit address (bit-string and
  // bit-field instructions); the low bits give an immediate's width.
  static constexpr std::uint8_t bit_operand = 0x80;

  std::uint32_t code_alignment() const override;
  std::uint32_t disassemble(std::ostream& out, std::uint32_t pc,
                            const byte_reader& read) const override;

  // Writes the general operand whose specifier starts at spec (m is the
  // specifier's m bit; PC-relative targets count from pc) and returns the
  // specifier's length in bytes; an addressing mode that does not exist
  // writes an "!ERRAM" mark and counts one byte.
  static std::uint32_t format_operand(std::ostream& out, std::uint32_t pc, std::uint32_t spec,
                                      bool m, std::uint8_t size, const byte_reader& read);

 private:
  static const std::array<handler, 256> opcode_table;
};
