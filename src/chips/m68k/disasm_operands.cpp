// Operand texts of the disassembler: numbers, immediates, addressing modes
// with their extension words, MOVEM register lists, bit-field operands and the
// name tables of conditions and registers.
#include <cstdio>
#include <cstring>

#include "chips/m68k/disasm_state.h"

// Turns fields of 680x0 instruction words into text. The readers take extension words from the
// stream through the shared state, so each call moves the position on and operands must be
// formatted in stream order. Results lie in fixed buffers of the per-thread state: a returned
// pointer holds only until the same buffer is filled again. The effective-address formatter
// alternates two buffers and hands both indexed modes to one helper, while register lists and
// bit-field parts go to buffers the caller supplies.
const char* const m68k_dasm_cc_names[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                            "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};

// Entries 32-63 are fillers, so any six-bit predicate is a valid index.
const char* const m68k_dasm_fpcc_names[64] = {
    "f",   "eq",  "ogt", "oge", "olt", "ole", "ogl", "or", "un", "ueq", "ugt", "uge",  "ult",
    "ule", "ne",  "t",   "sf",  "seq", "gt",  "ge",  "lt", "le", "gl",  "gle", "ngle", "ngl",
    "nle", "nlt", "nge", "ngt", "sne", "st",  "?",   "?",  "?",  "?",   "?",   "?",    "?",
    "?",   "?",   "?",   "?",   "?",   "?",   "?",   "?",  "?",  "?",   "?",   "?",    "?",
    "?",   "?",   "?",   "?",   "?",   "?",   "?",   "?",  "?",  "?",   "?",   "?"};

// Conditions come in set/clear pairs: an odd index is the negation of the even one before it.
const char* const m68k_dasm_pmmu_cc_names[16] = {"bs", "bc", "ls", "lc", "ss", "sc", "as", "ac",
                                                 "ws", "wc", "is", "ic", "gs", "gc", "cs", "cc"};

const char* const m68k_dasm_pmmu_reg_names[8] = {"tc",  "drp", "srp",  "crp",
                                                 "cal", "val", "sccr", "acr"};

// A three-bit count of 0 encodes 8.
const uint32_t m68k_dasm_quick_counts[8] = {8, 1, 2, 3, 4, 5, 6, 7};

const uint32_t m68k_dasm_bf_widths[32] = {32, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                          11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                          22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

const char* const m68k_dasm_fp_sizes[8] = {".l", ".s", ".x", ".p", ".w", ".d", ".b", ".p"};

// Modes 0-6 shift down from bit 11: field 0x2A is mode 5, giving 0x800 >> 5 = 0x040, (d16,An).
// Mode 7 is told apart by its register number and needs the switch, because #<data> (60) has its
// class bit above the two PC modes.
uint32_t m68k_dasm_class_bit(uint32_t field) {
  field &= 0x3F;
  if (field < 56) return 0x800u >> (field >> 3);
  switch (field) {
    case 56:
      return 0x010;
    case 57:
      return 0x008;
    case 58:
      return 0x002;
    case 59:
      return 0x001;
    case 60:
      return 0x004;
    default:
      return 0;
  }
}

namespace {

// "-$%x" of the negation when the sign bit is set, else "$%x".
const char* signed_hex(char* out, size_t size, uint32_t value, uint32_t sign) {
  // The value must already be cut to the width whose top bit is sign; a positive value is printed
  // unmasked.
  m68k_dasm_text_builder text(out, size);
  if (value & sign) {
    // The mask trims the negation to the operand width: 0xFE with sign 0x80 gives 2, so "-$2". For
    // the 32-bit sign the shift wraps to 0, and subtracting 1 gives the full mask.
    text.add("-$").hex((0u - value) & ((sign << 1) - 1));
  } else {
    text.add('$').hex(value);
  }
  return out;
}

}  // namespace

const char* m68k_dasm_hex_s8(uint32_t value) {
  return signed_hex(m68k_dasm.signed8, sizeof m68k_dasm.signed8, value & 0xFF, 0x80);
}

const char* m68k_dasm_hex_s16(uint32_t value) {
  return signed_hex(m68k_dasm.signed16, sizeof m68k_dasm.signed16, value & 0xFFFF, 0x8000);
}

const char* m68k_dasm_hex_s32(uint32_t value) {
  return signed_hex(m68k_dasm.signed32, sizeof m68k_dasm.signed32, value, 0x80000000u);
}

const char* m68k_dasm_imm_signed(uint32_t size) {
  const char* number;
  if (size == 0) {
    number = m68k_dasm_hex_s8(m68k_dasm_read_imm8());
  } else if (size == 1) {
    number = m68k_dasm_hex_s16(m68k_dasm_read16());
  } else {
    number = m68k_dasm_hex_s32(m68k_dasm_read32());
  }
  m68k_dasm_text_builder(m68k_dasm.signed_immediate, sizeof m68k_dasm.signed_immediate)
      .add('#')
      .add(number);
  return m68k_dasm.signed_immediate;
}

const char* m68k_dasm_imm_unsigned(uint32_t size) {
  uint32_t value;
  if (size == 0) {
    value = m68k_dasm_read_imm8();
  } else if (size == 1) {
    value = m68k_dasm_read16();
  } else {
    value = m68k_dasm_read32();
  }
  m68k_dasm_text_builder(m68k_dasm.unsigned_immediate, sizeof m68k_dasm.unsigned_immediate)
      .add("#$")
      .hex(value);
  return m68k_dasm.unsigned_immediate;
}

namespace {

// "%c%d.%c" of the index register and, when scaled, "*%d".
void index_text(char* out, size_t size, uint32_t ext) {
  // Example: 0x2C00 has bit 15 clear, register 2, bit 11 set and scale code 2, giving "D2.l*4".
  m68k_dasm_text_builder text(out, size);
  text.add((ext & 0x8000) ? 'A' : 'D').decimal((ext >> 12) & 7).add('.');
  text.add((ext & 0x0800) ? 'l' : 'w');
  const uint32_t scale = (ext >> 9) & 3;
  if (scale != 0) text.add('*').decimal(1u << scale);
}

// The (d8,An,Xn) and (d8,PC,Xn) modes in both extension formats; base is
// "A%d" or "PC".
void indexed_text(char* out, size_t size, const char* base) {
  const uint32_t ext = m68k_dasm_read16();
  char index[16];
  // Bit 8 clear means the brief format, whose low byte is a signed displacement; a zero one is
  // left out.
  if ((ext & 0x0100) == 0) {
    index_text(index, sizeof index, ext);
    m68k_dasm_text_builder text(out, size);
    text.add('(');
    if ((ext & 0xFF) != 0) text.add(m68k_dasm_hex_s8(ext)).add(',');
    text.add(base).add(',').add(index).add(')');
    return;
  }
  // Base and index are both suppressed, there is no base displacement, and the low bits call for
  // no outer one. Nothing would be left between the parentheses, so a plain 0 is written; no
  // further words belong to the operand.
  if ((ext & 0xE4) == 0xC4 || (ext & 0xE2) == 0xC0) {
    m68k_dasm_text_builder(out, size).add('0');
    return;
  }
  char base_displacement[16] = "";
  char outer_displacement[16] = "";
  const uint32_t base_size = (ext >> 4) & 3;
  if (base_size == 2) {
    // The word is read even when it turns out to be zero and is not printed; otherwise later reads
    // would start too early.
    const uint32_t d = m68k_dasm_read16();
    if (d != 0) m68k_dasm_copy(base_displacement, sizeof base_displacement, m68k_dasm_hex_s16(d));
  } else if (base_size == 3) {
    const uint32_t d = m68k_dasm_read32();
    if (d != 0) m68k_dasm_copy(base_displacement, sizeof base_displacement, m68k_dasm_hex_s32(d));
  }
  // Bit 1 announces an outer displacement, long if bit 0 is also set, else a word. With the index
  // suppressed (0x40), codes having bit 2 set take none. It follows the base displacement in the
  // stream.
  if ((ext & 2) != 0 && !((ext & 0x40) != 0 && (ext & 4) != 0)) {
    if ((ext & 3) == 3) {
      const uint32_t d = m68k_dasm_read32();
      if (d != 0) {
        m68k_dasm_copy(outer_displacement, sizeof outer_displacement, m68k_dasm_hex_s32(d));
      }
    } else {
      const uint32_t d = m68k_dasm_read16();
      if (d != 0) {
        m68k_dasm_copy(outer_displacement, sizeof outer_displacement, m68k_dasm_hex_s16(d));
      }
    }
  }
  const char* base_register = (ext & 0x80) ? "" : base;
  if ((ext & 0x40) != 0) {
    // The array is uninitialised on this path, and the empty string is what later tells that there
    // is no index.
    index[0] = 0;
  } else {
    index_text(index, sizeof index, ext);
  }
  // Codes 1-3 put the index inside the brackets, 5-7 after them. With base A0 and displacement
  // words 8 and 4, 0x0122 gives "([$8,A0,D0.w],$4)" and 0x0126 gives "([$8,A0],D0.w,$4)".
  const uint32_t indirection = ext & 7;
  const bool pre = indirection >= 1 && indirection <= 3;
  const bool post = indirection >= 5;
  m68k_dasm_text_builder text(out, size);
  bool separator = false;
  text.add((pre || post) ? "([" : "(");
  if (base_displacement[0] != 0) {
    text.add(base_displacement);
    separator = true;
  }
  if (base_register[0] != 0) {
    if (separator) text.add(",");
    text.add(base_register);
    separator = true;
  }
  if (post) {
    text.add("]");
    separator = true;
  }
  if (index[0] != 0) {
    if (separator) text.add(",");
    text.add(index);
    separator = true;
  }
  if (pre) {
    text.add("]");
    separator = true;
  }
  if (outer_displacement[0] != 0) {
    if (separator) text.add(",");
    text.add(outer_displacement);
  }
  text.add(")");
}

}  // namespace

const char* m68k_dasm_ea_text(uint32_t field, uint32_t size) {
  // Switching buffers first keeps the previous operand intact; a third call overwrites the first
  // text.
  m68k_dasm.operand_index ^= 1;
  char* out = m68k_dasm.operand[m68k_dasm.operand_index];
  constexpr size_t out_size = sizeof m68k_dasm.operand[0];
  const uint32_t reg = field & 7;
  m68k_dasm_text_builder text(out, out_size);
  switch ((field >> 3) & 7) {
    case 0:
      text.add('D').decimal(reg);
      return out;
    case 1:
      text.add('A').decimal(reg);
      return out;
    case 2:
      text.add("(A").decimal(reg).add(')');
      return out;
    case 3:
      text.add("(A").decimal(reg).add(")+");
      return out;
    case 4:
      text.add("-(A").decimal(reg).add(')');
      return out;
    case 5:
      text.add('(').add(m68k_dasm_hex_s16(m68k_dasm_read16())).add(",A").decimal(reg).add(')');
      return out;
    case 6: {
      const char base[3] = {'A', static_cast<char>('0' + reg), 0};
      indexed_text(out, out_size, base);
      return out;
    }
  }
  // Only mode 7 gets here, where the register number selects the mode.
  switch (reg) {
    case 0:
      text.add('$').hex(m68k_dasm_read16()).add(".w");
      break;
    case 1:
      text.add('$').hex(m68k_dasm_read32()).add(".l");
      break;
    case 2: {
      // PC-relative displacements count from the extension word itself, so the position is saved
      // before the read. With the word at $1002 and d = 0xFFFE the comment shows $1000.
      const uint32_t at = m68k_dasm.pos;
      const uint32_t d = m68k_dasm_read16();
      text.add('(').add(m68k_dasm_hex_s16(d)).add(",PC)");
      m68k_dasm_text_builder(m68k_dasm.comment, sizeof m68k_dasm.comment)
          .add("; ($")
          .hex(at + static_cast<uint32_t>(static_cast<int16_t>(d)))
          .add(')');
      break;
    }
    case 3:
      indexed_text(out, out_size, "PC");
      break;
    case 4: {
      const uint32_t value = size == 0   ? m68k_dasm_read_imm8()
                             : size == 1 ? m68k_dasm_read16()
                                         : m68k_dasm_read32();
      text.add("#$").hex(value);
      break;
    }
    default:
      text.add("INVALID ").hex(field & 0x3F);
      break;
  }
  return out;
}

// out must hold 64 bytes; an empty list yields an empty string.
void m68k_dasm_register_list(char* out, uint32_t list, bool reversed) {
  if (reversed) {
    uint32_t mirrored = 0;
    // The -(An) form has A7 in bit 0 and D0 in bit 15; mirroring restores D0 in bit 0, so 0xC000
    // becomes 0x0003, "D0-D1".
    for (int bit = 0; bit < 16; ++bit) mirrored |= ((list >> bit) & 1) << (15 - bit);
    list = mirrored;
  }
  m68k_dasm_text_builder text(out, 64);
  bool first_run = true;
  // Data and address registers are scanned separately so that no run crosses from D7 to A0: 0x0180
  // gives "D7/A0".
  for (int kind = 0; kind < 2; ++kind) {
    const char letter = kind == 0 ? 'D' : 'A';
    const uint32_t bits = (list >> (kind * 8)) & 0xFF;
    for (int reg = 0; reg < 8;) {
      if ((bits & (1u << reg)) == 0) {
        ++reg;
        continue;
      }
      int last = reg;
      while (last + 1 < 8 && (bits & (1u << (last + 1))) != 0) ++last;
      if (!first_run) text.add('/');
      text.add(letter).decimal(reg);
      if (last > reg) text.add('-').add(letter).decimal(last);
      first_run = false;
      // The loop header has no step; resuming after the run keeps its registers from being listed
      // again.
      reg = last + 1;
    }
  }
}

void m68k_dasm_bitfield_offset(char* out, uint32_t ext) {
  // Bit 11 selects a data register in bits 8-6; otherwise bits 10-6 are the offset itself, 0-31.
  // out must hold 8 bytes.
  if (ext & 0x0800) {
    snprintf(out, 8, "D%u", (ext >> 6) & 7);
  } else {
    snprintf(out, 8, "%u", (ext >> 6) & 31);
  }
}

void m68k_dasm_bitfield_width(char* out, uint32_t ext) {
  if (ext & 0x0020) {
    snprintf(out, 8, "D%u", ext & 7);
  } else {
    // An immediate width of 0 means 32, which the table supplies.
    snprintf(out, 8, "%u", m68k_dasm_bf_widths[ext & 31]);
  }
}
