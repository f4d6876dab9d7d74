// The interface every CPU disassembler of the program offers, and the
// formatting helper the disassemblers write their text with.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace util {

// A disassembler: turns the instruction at an address into one line of text
// and reports its length together with its kind of control transfer.
class disasm_interface {
 public:
  // Fetches one instruction byte by its plain 32-bit address. The disassembler
  // reads nothing but what it fetches through this, so the caller decides what
  // lies outside its code (a masked address space, padding past a buffer).
  using byte_reader = std::function<std::uint8_t(std::uint32_t)>;

  // Result word of `disassemble`: the length in the low 28 bits, flags above.
  static constexpr std::uint32_t result_length_mask = 0x0fffffff;
  // Set on every result of a disassembler that fills in the three bits above it.
  static constexpr std::uint32_t result_valid = 0x10000000;
  // A conditional branch.
  static constexpr std::uint32_t result_conditional = 0x20000000;
  // A transfer that comes back to the next instruction (call, trap, break).
  static constexpr std::uint32_t result_call = 0x40000000;
  // A return.
  static constexpr std::uint32_t result_return = 0x80000000;

  virtual ~disasm_interface() = default;

  // Alignment of instructions in bytes.
  virtual std::uint32_t code_alignment() const = 0;

  // Writes the text of the one instruction at pc to out (no address, no bytes,
  // no line break) and returns its result word.
  virtual std::uint32_t disassemble(std::ostream& out, std::uint32_t pc,
                                    const byte_reader& read) const = 0;
};

// printf-style formatting of one piece of text through a 512-byte buffer, then
// written to the stream; a longer piece is cut at 511 characters.
void stream_printf(std::ostream& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace util
