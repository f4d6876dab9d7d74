// Disassembling from a byte buffer with every read recorded, and the rules
// every disassembly must keep, shared by the disassembler's tests and its fuzz
// harness.
#pragma once

#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "chips/v60/disasm.h"

namespace v60_disasm_test {

// Two operand specifiers of nine bytes each, the group byte, the second byte
// and two length bytes.
inline constexpr std::uint32_t longest_instruction = 22;

struct disassembly {
  std::string text;
  std::uint32_t result = 0;
  std::uint32_t furthest = 0;  // one past the highest offset read from pc
  bool read_past_buffer = false;
  bool read_past_longest = false;

  std::uint32_t length() const { return result & util::disasm_interface::result_length_mask; }
  // The unknown-opcode and operand-error marks the code analyser stops at.
  bool marked_undecodable() const {
    return text.starts_with("$") || text.find("!ERRAM") != std::string::npos;
  }
};

// Disassembles the instruction at pc whose bytes start at bytes[0]. Reads past
// the buffer give 0 and are recorded.
inline disassembly disassemble_at(std::span<const std::uint8_t> bytes, std::uint32_t pc) {
  disassembly out;
  const util::disasm_interface::byte_reader read = [&](std::uint32_t address) -> std::uint8_t {
    const std::uint32_t offset = address - pc;
    if (offset >= longest_instruction) out.read_past_longest = true;
    if (offset + 1 > out.furthest) out.furthest = offset + 1;
    if (offset >= bytes.size()) {
      out.read_past_buffer = true;
      return 0;
    }
    return bytes[offset];
  };
  std::ostringstream text;
  out.result = v60_disassembler{}.disassemble(text, pc, read);
  out.text = text.str();
  return out;
}

// Empty when the disassembly keeps the rules, else what it broke: the length
// is 1 to 22 and covers exactly the bytes read (an undecodable mark may have
// looked one byte further), the result is marked valid, and the text is one
// line.
inline std::string check_disassembly(const disassembly& d) {
  std::ostringstream problem;
  if (d.read_past_longest) problem << "read more than " << longest_instruction << " bytes; ";
  if (!(d.result & util::disasm_interface::result_valid)) problem << "result_valid missing; ";
  if (d.length() < 1 || d.length() > longest_instruction) problem << "bad length; ";
  if (d.text.empty() || d.text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
    problem << "text is not one line; ";
  }
  if (d.marked_undecodable()) {
    if (d.furthest > d.length() + 1) problem << "read beyond the mark's length; ";
  } else if (d.furthest != d.length()) {
    problem << "length " << d.length() << " but read " << d.furthest << " bytes; ";
  }
  const std::string found = problem.str();
  if (found.empty()) return found;
  return found + "text \"" + d.text + "\"";
}

}  // namespace v60_disasm_test
