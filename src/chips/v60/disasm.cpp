/*
 * Decodes V60 instructions by table dispatch: the opcode byte picks one of 256 function pointers,
 * and a group's first byte leads to a second table indexed by bits of the next byte. The tables
 * are built at compile time from instruction_rows, with one instantiated function per row that
 * hands the row to run_row. That function chooses the byte layout by the row's shape and has
 * format_operand write each operand. The lengths returned on the way tell where the next field
 * starts, so fields are decoded in memory order while their text goes straight to the stream. No
 * state is kept between calls.
 */
#include "chips/v60/disasm.h"

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <utility>

#include "chips/v60/disasm_table.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using byte_reader = util::disasm_interface::byte_reader;
using handler = v60_disassembler::handler;
using util::stream_printf;
using v60_disasm::form;
using v60_disasm::instruction_row;
using v60_disasm::instruction_rows;

// The second byte of the register-and-operand and two-operand forms, and of
// the group instructions 58 to 5F.
struct format_byte {
  u8 bits;
  bool two_operands() const { return (bits & 0x80) != 0; }
  bool first_m() const { return (bits & 0x40) != 0; }
  // Bit 5 has two meanings: the second specifier's m bit when bit 7 is set, the operand order when
  // it is clear. Format byte 65 thus means register R5, m bit set, operand first.
  bool second_m() const { return (bits & 0x20) != 0; }
  // Register and operand: the operand comes first, the register second.
  bool operand_first() const { return (bits & 0x20) != 0; }
  // In the groups 58 to 5F these same five bits select the instruction instead.
  u8 reg() const { return bits & 0x1f; }
};

// The first byte of an operand specifier (and the second byte of an indexed
// one): the mode in the top three bits, a register in the low five.
struct specifier_byte {
  u8 bits;
  u32 mode() const { return bits >> 5; }
  u32 reg() const { return bits & 0x1fu; }
};

const char* register_name(u32 number) {
  // The mask keeps any byte within the first 32 names, so callers may pass a whole byte whose
  // upper bits mean something else.
  return v60_register_names[number & 0x1f];
}

// Little-endian. The address is unsigned, so address + 1 wraps from FFFFFFFF to 0.
u32 read16(const byte_reader& read, u32 address) {
  return read(address) | static_cast<u32>(read(address + 1)) << 8;
}

u32 read32(const byte_reader& read, u32 address) {
  return read16(read, address) | read16(read, address + 2) << 16;
}

// Bytes of the displacement with width code 0, 1, 2 (8, 16, 32 bits).
u32 displacement_bytes(u32 width) {
  return 1u << width;
}

// The displacement with width code 0, 1 or 2 at address, sign-extended.
u32 read_displacement(const byte_reader& read, u32 address, u32 width) {
  switch (width) {
    case 0: {
      const u32 value = read(address);
      // Filling the upper bits lets callers simply add the result to pc: F0 becomes FFFFFFF0, and
      // 1000 plus that wraps to FF0.
      return (value & 0x80) ? value | 0xffffff00u : value;
    }
    case 1: {
      const u32 value = read16(read, address);
      return (value & 0x8000) ? value | 0xffff0000u : value;
    }
    default:
      return read32(read, address);
  }
}

// A signed displacement as it is written: a minus sign and the magnitude.
struct signed_text {
  const char* sign;
  u32 magnitude;
};

signed_text split_sign(u32 value) {
  // Unsigned negation is defined for every value: FFFFFFFC gives "-" and 4, and 80000000 gives "-"
  // and 80000000.
  if (value & 0x80000000u) return {"-", 0u - value};
  return {"", value};
}

void write_length_byte(std::ostream& out, u8 value) {
  // Bit 7 chooses between a register and a literal length of 0 to 7F: 85 is written R5, 10 is
  // written #10.
  if (value & 0x80) {
    out << register_name(value);
  } else {
    stream_printf(out, "#%X", static_cast<unsigned>(value));
  }
}

// Modes with the m bit clear and mode bits 7: quick immediates, immediates and
// the PC-relative and direct modes.
u32 format_pc_and_immediate(std::ostream& out, u32 pc, u32 spec, specifier_byte first, u8 size,
                            const byte_reader& read) {
  const char* at = (size & v60_disassembler::bit_operand) ? "@" : "";
  const u32 selector = first.reg();
  // The value sits in the specifier itself, so the operand size plays no part: E5 is written #5
  // and takes one byte.
  if (selector < 16) {
    stream_printf(out, "#%X", selector);
    return 1;
  }
  switch (selector) {
    case 16:
    case 17:
    case 18: {
      const u32 width = selector - 16;
      // Targets count from the instruction's first byte, not from the specifier. With pc 1000, the
      // bytes F0 10 give 1010[PC] and a length of 2.
      stream_printf(out, "%X%s[PC]", pc + read_displacement(read, spec + 1, width), at);
      return 1 + displacement_bytes(width);
    }
    case 19:
      out << at;
      stream_printf(out, "%X", read32(read, spec + 1));
      return 5;
    case 20:
      // The bit-address flag is masked off to leave the width code, so size 82 takes a four-byte
      // immediate like size 2.
      switch (size & 0x7f) {
        case 0:
          stream_printf(out, "#%X", static_cast<unsigned>(read(spec + 1)));
          return 2;
        case 1:
          stream_printf(out, "#%X", read16(read, spec + 1));
          return 3;
        case 2:
          stream_printf(out, "#%X", read32(read, spec + 1));
          return 5;
        // Doubleword operands (code 3) end here, as no immediate form is written for them.
        default:
          out << "!ERRAM6";
          return 1;
      }
    case 24:
    case 25:
    case 26: {
      const u32 width = selector - 24;
      stream_printf(out, "%s[%X[PC]]", at, pc + read_displacement(read, spec + 1, width));
      return 1 + displacement_bytes(width);
    }
    case 27:
      out << at;
      stream_printf(out, "[%X]", read32(read, spec + 1));
      return 5;
    case 28:
    case 29:
    case 30: {
      const u32 width = selector - 28;
      const u32 bytes = displacement_bytes(width);
      const u32 target = pc + read_displacement(read, spec + 1, width);
      // The second displacement follows the first in memory but is written in front, outside the
      // brackets. With pc 1000, FC 10 FC gives -4[1010[PC]] and a length of 3.
      const signed_text outer = split_sign(read_displacement(read, spec + 1 + bytes, width));
      stream_printf(out, "%s%X%s[%X[PC]]", outer.sign, outer.magnitude, at, target);
      return 1 + 2 * bytes;
    }
    default:  // 21, 22, 23 and 31 select no mode
      out << "!ERRAM5";
      return 1;
  }
}

// The indexed modes: the first byte's register is the index, the second byte
// names the base register and the mode. The operand is the mode's address
// followed by the index in parentheses, or, for a bit operand, the index, "@"
// and the address.
u32 format_indexed(std::ostream& out, u32 pc, u32 spec, specifier_byte first, u8 size,
                   const byte_reader& read) {
  const specifier_byte second{read(spec + 1)};
  const char* base = register_name(second.reg());
  // The address is built here first because a bit operand puts the index before it, and because
  // the error path must write its mark alone. The longest text, a bracketed signed 32-bit
  // displacement with its base, is far below 64 characters.
  char address[64];
  u32 length;
  switch (second.mode()) {
    case 0:
    case 1:
    case 2: {
      const signed_text d = split_sign(read_displacement(read, spec + 2, second.mode()));
      std::snprintf(address, sizeof address, "%s%X[%s]", d.sign, d.magnitude, base);
      // The 2 counts both mode bytes. C2 05 10 is written 10[R5](R2), or R2@10[R5] for a bit
      // operand, and takes 3 bytes.
      length = 2 + displacement_bytes(second.mode());
      break;
    }
    case 3:
      std::snprintf(address, sizeof address, "[%s]", base);
      length = 2;
      break;
    case 4:
    case 5:
    case 6: {
      const u32 width = second.mode() - 4;
      const signed_text d = split_sign(read_displacement(read, spec + 2, width));
      std::snprintf(address, sizeof address, "[%s%X[%s]]", d.sign, d.magnitude, base);
      length = 2 + displacement_bytes(width);
      break;
    }
    default:
      // In mode 7 the low five bits select a PC-relative or direct address instead of a base
      // register. Immediates and double displacements have no indexed form here and fall to the
      // error mark.
      switch (const u32 selector = second.reg()) {
        case 16:
        case 17:
        case 18:
          std::snprintf(address, sizeof address, "%X[PC]",
                        pc + read_displacement(read, spec + 2, selector - 16));
          length = 2 + displacement_bytes(selector - 16);
          break;
        case 19:
          std::snprintf(address, sizeof address, "%X", read32(read, spec + 2));
          length = 6;
          break;
        case 24:
        case 25:
        case 26:
          std::snprintf(address, sizeof address, "[%X[PC]]",
                        pc + read_displacement(read, spec + 2, selector - 24));
          length = 2 + displacement_bytes(selector - 24);
          break;
        case 27:
          std::snprintf(address, sizeof address, "[%X]", read32(read, spec + 2));
          length = 6;
          break;
        default:
          out << "!ERRAM3";
          return 1;
      }
  }
  const char* index = register_name(first.reg());
  if (size & v60_disassembler::bit_operand) {
    stream_printf(out, "%s@%s", index, address);
  } else {
    stream_printf(out, "%s(%s)", address, index);
  }
  return length;
}

// The mnemonic column: left-justified in eight characters, never cut.
void write_mnemonic(std::ostream& out, const instruction_row& row) {
  stream_printf(out, "%-8s", row.mnemonic);
}

u32 register_and_operand(const instruction_row& row, u32 pc, format_byte format,
                         const byte_reader& read, std::ostream& out) {
  write_mnemonic(out, row);
  u32 length;
  // The operand takes the size of the position it is written in, which matters for immediates:
  // movs.bw has a one-byte source but a word destination.
  if (format.operand_first()) {
    length =
        v60_disassembler::format_operand(out, pc, pc + 2, format.first_m(), row.first_size, read);
    out << ", " << register_name(format.reg());
  } else {
    out << register_name(format.reg()) << ", ";
    length =
        v60_disassembler::format_operand(out, pc, pc + 2, format.first_m(), row.second_size, read);
  }
  // The 2 stands for the opcode and the format byte.
  return 2 + length;
}

// The specifiers of a group or two-operand instruction, with the length bytes
// of the string and bit-field forms between and after them.
u32 operands_with_lengths(const instruction_row& row, u32 pc, format_byte format,
                          const byte_reader& read, std::ostream& out) {
  const bool length_after_first =
      row.shape == form::two_operands_two_lengths || row.shape == form::operand_length_operand;
  const bool length_after_second =
      row.shape == form::two_operands_two_lengths || row.shape == form::two_operands_length;
  write_mnemonic(out, row);
  // A running cursor: the second specifier starts wherever the first one and its length byte end,
  // so the steps below cannot be reordered. The longest case is 2 + 9 + 1 + 9 + 1 = 22 bytes, with
  // two 32-bit double displacements.
  u32 address = pc + 2;
  address +=
      v60_disassembler::format_operand(out, pc, address, format.first_m(), row.first_size, read);
  if (length_after_first) {
    out << ", ";
    write_length_byte(out, read(address));
    ++address;
  }
  out << ", ";
  address +=
      v60_disassembler::format_operand(out, pc, address, format.second_m(), row.second_size, read);
  if (length_after_second) {
    out << ", ";
    write_length_byte(out, read(address));
    ++address;
  }
  // The unsigned difference stays right when the instruction runs past FFFFFFFF.
  return address - pc;
}

u32 run_row(const instruction_row& row, u32 pc, u32 next, const byte_reader& read,
            std::ostream& out) {
  switch (row.shape) {
    case form::no_operand:
      out << row.mnemonic;
      // Lengths stay in the low bits and flags in the top three, so OR combines them without a
      // carry.
      return 1 | row.flags;
    case form::short_branch:
      write_mnemonic(out, row);
      // The displacement counts from the opcode byte, not from the following instruction: 6A FE at
      // 1000 branches to FFE.
      stream_printf(out, "%X", pc + read_displacement(read, next, 0));
      return 2 | row.flags;
    case form::long_branch:
      write_mnemonic(out, row);
      stream_printf(out, "%X", pc + read_displacement(read, next, 1));
      return 3 | row.flags;
    case form::loop_branch:
      write_mnemonic(out, row);
      // The register is in the low five bits of the byte whose top three chose the entry, so the
      // displacement starts one byte further on. C6 A3 is dbr with R3.
      stream_printf(out, "%s, %X[PC]", register_name(read(next)),
                    pc + read_displacement(read, next + 1, 1));
      return 4 | row.flags;
    case form::register_and_operand:
      return register_and_operand(row, pc, format_byte{read(next)}, read, out) | row.flags;
    case form::register_or_two_operands: {
      const format_byte format{read(next)};
      if (!format.two_operands())
        return register_and_operand(row, pc, format, read, out) | row.flags;
      return operands_with_lengths(row, pc, format, read, out) | row.flags;
    }
    case form::two_operands:
    case form::two_operands_two_lengths:
    case form::operand_length_operand:
    case form::two_operands_length:
      return operands_with_lengths(row, pc, format_byte{read(next)}, read, out) | row.flags;
    case form::one_operand: {
      // One row serves both opcodes of a pair, so the m bit has to be read again from the opcode.
      // With specifier 65, D0 writes [R5] and D1 writes R5.
      const bool m = (read(pc) & 1) != 0;
      write_mnemonic(out, row);
      return (1 + v60_disassembler::format_operand(out, pc, next, m, row.first_size, read)) |
             row.flags;
    }
  }
  // Every form listed in the enumeration has returned by now; this covers a value outside it.
  return 1;
}

// A handler has no parameter for its row, so the row's index is compiled into the function.
template <std::size_t row_index>
u32 row_handler(u32 pc, u32 next, const byte_reader& read, std::ostream& out) {
  return run_row(instruction_rows[row_index], pc, next, read, out);
}

template <std::size_t... row_index>
constexpr std::array<handler, sizeof...(row_index)> make_row_handlers(
    std::index_sequence<row_index...>) {
  return {&row_handler<row_index>...};
}

// Entry i belongs to instruction_rows[i]; both table builders below rely on this matching order.
constexpr auto row_handlers =
    make_row_handlers(std::make_index_sequence<instruction_rows.size()>());

// Counting one byte and no flags lets a caller that steps by length carry on at the next byte. 6B,
// which has no row, is written $6B.
u32 unknown_opcode(u32 pc, u32, const byte_reader& read, std::ostream& out) {
  stream_printf(out, "$%02X", static_cast<unsigned>(read(pc)));
  return 1;
}

// A group entry without an instruction is written as its group's first byte
// alone and counted as one byte.
template <u8 group_opcode>
u32 unknown_group_entry(u32, u32, const byte_reader&, std::ostream& out) {
  stream_printf(out, "$%02X", static_cast<unsigned>(group_opcode));
  return 1;
}

template <u8 group_opcode, std::size_t entries>
constexpr std::array<handler, entries> make_group_table() {
  std::array<handler, entries> table{};
  // Filling first leaves no null pointer in the gaps between rows. If two rows named the same
  // entry, the later one would win.
  table.fill(&unknown_group_entry<group_opcode>);
  for (std::size_t i = 0; i < instruction_rows.size(); ++i) {
    if (instruction_rows[i].opcode == group_opcode) {
      // An index beyond the table would stop the compilation, since these tables are evaluated as
      // constants.
      table[instruction_rows[i].group_index] = row_handlers[i];
    }
  }
  return table;
}

// Groups 58 to 5F pick their entry by the second byte's low five bits.
template <u8 group_opcode>
constexpr std::array<handler, 32> operand_group_table = make_group_table<group_opcode, 32>();

template <u8 group_opcode>
u32 operand_group(u32 pc, u32 next, const byte_reader& read, std::ostream& out) {
  // The mask keeps the index below 32. The handler gets the same next and reads this byte again as
  // the format byte, whose top three bits are still needed.
  return operand_group_table<group_opcode>[read(next) & 0x1f](pc, next, read, out);
}

// Groups C6 and C7 pick their entry by the second byte's top three bits.
template <u8 group_opcode>
constexpr std::array<handler, 8> loop_group_table = make_group_table<group_opcode, 8>();

template <u8 group_opcode>
u32 loop_group(u32 pc, u32 next, const byte_reader& read, std::ostream& out) {
  // Shifting a byte right by five leaves 0 to 7, exactly the table's range.
  return loop_group_table<group_opcode>[read(next) >> 5](pc, next, read, out);
}

constexpr std::array<handler, 256> make_opcode_table() {
  std::array<handler, 256> table{};
  table.fill(&unknown_opcode);
  for (std::size_t i = 0; i < instruction_rows.size(); ++i) {
    const instruction_row& row = instruction_rows[i];
    // Group rows share their first byte, so storing them here would make them overwrite each
    // other; the group's dispatcher is entered below instead.
    if (v60_disasm::is_group(row.opcode)) continue;
    table[row.opcode] = row_handlers[i];
    // The row names only the even opcode: dec.b at D0 fills D0 and D1.
    if (row.shape == form::one_operand) table[row.opcode | 1] = row_handlers[i];
  }
  // The group byte is a template argument and must be a constant, hence one line per group.
  table[0x58] = &operand_group<0x58>;
  table[0x59] = &operand_group<0x59>;
  table[0x5a] = &operand_group<0x5a>;
  table[0x5b] = &operand_group<0x5b>;
  table[0x5c] = &operand_group<0x5c>;
  table[0x5d] = &operand_group<0x5d>;
  table[0x5e] = &operand_group<0x5e>;
  table[0x5f] = &operand_group<0x5f>;
  table[0xc6] = &loop_group<0xc6>;
  table[0xc7] = &loop_group<0xc7>;
  return table;
}

}  // namespace

// Initialized by a constant expression, so it is ready before any dynamic initializer runs. All
// 256 entries are non-null, and a byte index needs no check.
const std::array<handler, 256> v60_disassembler::opcode_table = make_opcode_table();

std::uint32_t v60_disassembler::code_alignment() const {
  // Lengths vary byte by byte, so an instruction may start at any address.
  return 1;
}

std::uint32_t v60_disassembler::disassemble(std::ostream& out, std::uint32_t pc,
                                            const byte_reader& read) const {
  // The valid flag is added in this one place, for unknown opcodes too; handlers leave it out.
  return opcode_table[read(pc)](pc, pc + 1, read, out) | result_valid;
}

std::uint32_t v60_disassembler::format_operand(std::ostream& out, std::uint32_t pc,
                                               std::uint32_t spec, bool m, std::uint8_t size,
                                               const byte_reader& read) {
  const specifier_byte first{read(spec)};
  const char* at = (size & bit_operand) ? "@" : "";
  const char* name = register_name(first.reg());
  // The m bit doubles the mode space: the same three mode bits mean different things in the two
  // switches.
  if (!m) {
    switch (first.mode()) {
      case 0:
      case 1:
      case 2: {
        const u32 width = first.mode();
        const signed_text d = split_sign(read_displacement(read, spec + 1, width));
        // 05 FC is written -4[R5], or -4@[R5] for a bit operand, and takes 2 bytes.
        stream_printf(out, "%s%X%s[%s]", d.sign, d.magnitude, at, name);
        return 1 + displacement_bytes(width);
      }
      case 3:
        out << at;
        stream_printf(out, "[%s]", name);
        return 1;
      case 4:
      case 5:
      case 6: {
        // Modes 4 to 6 repeat the widths of 0 to 2 with one more level of indirection, shown by
        // the outer brackets.
        const u32 width = first.mode() - 4;
        const signed_text d = split_sign(read_displacement(read, spec + 1, width));
        stream_printf(out, "%s[%s%X[%s]]", at, d.sign, d.magnitude, name);
        return 1 + displacement_bytes(width);
      }
      default:
        return format_pc_and_immediate(out, pc, spec, first, size, read);
    }
  }
  switch (first.mode()) {
    case 0:
    case 1:
    case 2: {
      const u32 width = first.mode();
      const u32 bytes = displacement_bytes(width);
      const signed_text inner = split_sign(read_displacement(read, spec + 1, width));
      // The inner displacement comes first in memory, the outer one second, both of the same
      // width. With m set, 05 10 FC gives -4[10[R5]] and a length of 3.
      const signed_text outer = split_sign(read_displacement(read, spec + 1 + bytes, width));
      stream_printf(out, "%s%X%s[%s%X[%s]]", outer.sign, outer.magnitude, at, inner.sign,
                    inner.magnitude, name);
      return 1 + 2 * bytes;
    }
    case 3:
      // A plain register gets no "@", even as a bit operand.
      out << name;
      return 1;
    case 4:
      out << at;
      stream_printf(out, "[%s+]", name);
      return 1;
    case 5:
      out << at;
      stream_printf(out, "[-%s]", name);
      return 1;
    case 6:
      return format_indexed(out, pc, spec, first, size, read);
    default:
      out << "!ERRAM1";
      return 1;
  }
}
