// The disassembler's entry points, stream reads, table build and validity
// test.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>

#include "chips/m68k/bus.h"
#include "chips/m68k/disasm_state.h"

// Turns a 680x0 instruction into one line of text. The entry points pick a CPU family, then
// disassemble() reads the opcode word, looks up its writer in a 65,536-entry table and lets that
// writer print into the thread's m68k_dasm state. Writers take further words through the read
// functions, which advance pos, and the length is how far pos has moved. Words come from the bus,
// or from a caller's byte range while m68k_dasm.bytes is set. copy_out() joins text and comment
// for the caller. The same table answers m68k_dasm_valid() without running a writer.
thread_local constinit m68k_dasm_state m68k_dasm;

namespace {

struct dasm_table {
  std::vector<m68k_dasm_row> rows;  // sorted, most fixed bits first
  m68k_dasm_writer writer[0x10000];
  m68k_dasm_validity validity[0x10000];
};

bool row_takes(const m68k_dasm_row& row, uint32_t word) {
  if ((word & row.mask) != row.match) return false;
  if (row.move_destination) {
    // MOVE keeps its destination with the register above the mode, so the two fields are swapped
    // into the usual order. 0x19C0 gives 0x38 | 4 = 0x3C, an immediate, which cannot be a
    // destination.
    const uint32_t destination = ((word >> 3) & 0x38) | ((word >> 9) & 7);
    if ((m68k_dasm_class_bit(destination) & m68k_dasm_data_alterable) == 0) return false;
  }
  return row.ea_classes == 0 || (m68k_dasm_class_bit(word) & row.ea_classes) != 0;
}

dasm_table* build_table() {
  auto* table = new dasm_table;
  m68k_dasm_add_integer_rows(table->rows);
  m68k_dasm_add_system_rows(table->rows);
  // The first fitting row wins below, so special encodings must come before the general ones they
  // overlap: for 0x4840, swap (13 fixed bits) is tried before pea (10). Ties keep the order in
  // which they were added.
  std::stable_sort(table->rows.begin(), table->rows.end(), [](const auto& a, const auto& b) {
    return std::popcount(a.mask & 0xFFFF) > std::popcount(b.mask & 0xFFFF);
  });
  for (uint32_t word = 0; word < 0x10000; ++word) {
    table->writer[word] = m68k_dasm_illegal;
    table->validity[word] = m68k_dasm_validity::none;
    for (const m68k_dasm_row& row : table->rows) {
      if (row_takes(row, word)) {
        table->writer[word] = row.writer;
        table->validity[word] = row.validity;
        break;
      }
    }
  }
  return table;
}

// Built once per process and never changed afterwards.
const dasm_table& table() {
  // A function-local static is initialised once even when several threads arrive together.
  static const dasm_table* const built = build_table();
  return *built;
}

struct cpu_family {
  uint32_t family;
  uint32_t address_mask;
};

// Family bit and address mask of CPU types 1-9; 0 for a refused type.
cpu_family family_of(uint32_t cpu_type) {
  switch (cpu_type) {
    case 1:
      return {m68k_dasm_family_68000, 0x00FFFFFF};
    case 2:
      return {m68k_dasm_family_68010, 0x00FFFFFF};
    case 3:
      return {m68k_dasm_family_68020, 0x00FFFFFF};
    case 4:
      return {m68k_dasm_family_68020, 0xFFFFFFFF};
    case 5:
    case 6:
      return {m68k_dasm_family_68030, 0xFFFFFFFF};
    case 7:
    case 8:
    case 9:
      return {m68k_dasm_family_68040, 0xFFFFFFFF};
    default:
      return {0, 0};
  }
}

// Runs the writer of the word at pc and returns the length.
uint32_t disassemble(uint32_t pc, cpu_family family) {
  const dasm_table& t = table();
  m68k_dasm.family = family.family;
  m68k_dasm.address_mask = family.address_mask;
  m68k_dasm.pos = pc;
  // The state outlives the call, so a comment left by the previous instruction has to go; text
  // needs no clearing because m68k_dasm_print starts it afresh.
  m68k_dasm.comment[0] = 0;
  m68k_dasm.opcode = m68k_dasm_read16();
  t.writer[m68k_dasm.opcode]();
  return m68k_dasm.pos - pc;
}

void copy_out(char* out) {
  const size_t text_length = strnlen(m68k_dasm.text, m68k_dasm_text_size - 1);
  memcpy(out, m68k_dasm.text, text_length);
  // Cuts the comment so that both parts and the terminator fit: after 90 characters of text, at
  // most 100 - 1 - 90 = 9 of it are kept.
  const size_t comment_length =
      std::min(strnlen(m68k_dasm.comment, m68k_dasm_text_size - 1),
               static_cast<size_t>(m68k_dasm_text_size - 1 - text_length));
  memcpy(out + text_length, m68k_dasm.comment, comment_length);
  out[text_length + comment_length] = 0;
}

// Whether n bytes at pos lie inside the byte source; records an overrun.
bool bytes_hold(uint32_t n) {
  // Held in 64 bits so that adding n cannot wrap around and pass the test.
  const uint64_t offset = m68k_dasm.pos - m68k_dasm.bytes_base;
  if (offset + n <= m68k_dasm.bytes_size) return true;
  m68k_dasm.overrun = true;
  return false;
}

}  // namespace

// Takes the next big-endian word and moves pos by 2 even on an overrun, when the value is 0. Only
// the bus address is masked; pos keeps its full value.
uint32_t m68k_dasm_read16() {
  uint32_t value = 0;
  if (m68k_dasm.bytes == nullptr) {
    const m68k_bus& bus = m68k_current_bus();
    value = bus.read_disasm16(bus.context, m68k_dasm.pos & m68k_dasm.address_mask);
  } else if (bytes_hold(2)) {
    const uint8_t* p = m68k_dasm.bytes + (m68k_dasm.pos - m68k_dasm.bytes_base);
    value = (p[0] << 8) | p[1];
  }
  m68k_dasm.pos += 2;
  return value;
}

uint32_t m68k_dasm_read32() {
  uint32_t value = 0;
  if (m68k_dasm.bytes == nullptr) {
    const m68k_bus& bus = m68k_current_bus();
    value = bus.read_disasm32(bus.context, m68k_dasm.pos & m68k_dasm.address_mask);
  } else if (bytes_hold(4)) {
    const uint8_t* p = m68k_dasm.bytes + (m68k_dasm.pos - m68k_dasm.bytes_base);
    value = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
  m68k_dasm.pos += 4;
  return value;
}

uint32_t m68k_dasm_read_imm8() {
  return m68k_dasm_read16() & 0xFF;
}

// The forms' format strings use only %s, %c, %d, %u and %x with a '-' or '0'
// flag and a width; this small formatter is several times faster than
// vsnprintf, which would otherwise take most of the disassembler's time.
void m68k_dasm_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m68k_dasm_text_builder text(m68k_dasm.text, sizeof m68k_dasm.text);
  for (const char* f = format; *f != 0; ++f) {
    if (*f != '%') {
      text.add(*f);
      continue;
    }
    ++f;
    bool left = false;
    bool zeros = false;
    // Flags go first, so in %04x the 0 sets zeros and only the 4 is left as the width.
    for (; *f == '-' || *f == '0'; ++f) (*f == '-' ? left : zeros) = true;
    size_t width = 0;
    for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + static_cast<size_t>(*f - '0');
    char field[16];
    m68k_dasm_text_builder item(field, sizeof field);
    const char* value = field;
    switch (*f) {
      case 's':
        value = va_arg(args, const char*);
        break;
      case 'c':
        item.add(static_cast<char>(va_arg(args, int)));
        break;
      case 'd': {
        const int number = va_arg(args, int);
        if (number < 0) item.add('-');
        // Negating as unsigned also works for the most negative int, whose positive value does not
        // fit an int.
        item.decimal(number < 0 ? 0u - static_cast<uint32_t>(number) : number);
        break;
      }
      case 'u':
        item.decimal(va_arg(args, unsigned));
        break;
      case 'x':
        item.hex(va_arg(args, unsigned), zeros ? static_cast<int>(width) : 1);
        break;
      default:
        item.add('%').add(*f);
        if (*f == 0) --f;
        break;
    }
    const size_t length = strlen(value);
    if (!left) {
      for (size_t n = length; n < width; ++n) text.add(' ');
    }
    text.add(value);
    if (left) {
      for (size_t n = length; n < width; ++n) text.add(' ');
    }
  }
  va_end(args);
}

// A writer calls this before it reads extension words and returns at once on false: the dc.w line
// is already printed, and the length stays 2.
bool m68k_dasm_gate(uint32_t families) {
  if ((m68k_dasm.family & families) != 0) return true;
  if ((m68k_dasm.opcode >> 12) == 0xF) {
    m68k_dasm_print("dc.w    $%04x; opcode 1111", m68k_dasm.opcode);
  } else {
    m68k_dasm_print("dc.w $%04x; ILLEGAL", m68k_dasm.opcode);
  }
  return false;
}

void m68k_dasm_illegal() {
  m68k_dasm_print("dc.w $%04x; ILLEGAL", m68k_dasm.opcode);
}

uint32_t m68k_dasm_one(char* out, uint32_t pc, uint32_t cpu_type) {
  const cpu_family family = family_of(cpu_type);
  if (family.family == 0) return 0;
  const uint32_t length = disassemble(pc, family);
  copy_out(out);
  return length;
}

const char* m68k_dasm_text(uint32_t pc, uint32_t cpu_type) {
  // A refused type leaves the buffer alone, so without this the previous call's text would be
  // returned.
  m68k_dasm.result[0] = 0;
  m68k_dasm_one(m68k_dasm.result, pc, cpu_type);
  return m68k_dasm.result;
}

uint32_t m68k_dasm_bytes(char* out, uint32_t pc, const uint8_t* bytes, const uint8_t* end,
                         uint32_t cpu_type) {
  const cpu_family family = family_of(cpu_type);
  if (family.family == 0 || bytes == nullptr || end < bytes + 2) return 0;
  const size_t size = static_cast<size_t>(end - bytes);
  m68k_dasm.bytes = bytes;
  m68k_dasm.bytes_size = static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFF));
  m68k_dasm.bytes_base = pc;
  m68k_dasm.overrun = false;
  uint32_t length = disassemble(pc, family);
  // The writer ran to its end on zeros for the missing bytes, so its text and comment are both
  // replaced. The opcode itself is real, since at least two bytes were demanded above.
  if (m68k_dasm.overrun) {
    m68k_dasm_print("dc.w $%04x; incomplete", m68k_dasm.opcode);
    m68k_dasm.comment[0] = 0;
    length = 2;
  }
  // Null sends the thread's later reads back to the bus.
  m68k_dasm.bytes = nullptr;
  copy_out(out);
  return length;
}

uint32_t m68k_dasm_valid(uint32_t opcode, uint32_t cpu_type) {
  const dasm_table& t = table();
  const uint32_t word = opcode & 0xFFFF;
  // Illegal words are told by their writer, so 0x4AFC, which has a row of its own, also gives 0.
  if (t.writer[word] == m68k_dasm_illegal) return 0;
  const m68k_dasm_validity validity = t.validity[word];
  // Outside types 1-9 no CPU is singled out: a word that has a writer passes, callm and rtm
  // excepted.
  if (cpu_type == 0 || cpu_type >= 10) return validity == m68k_dasm_validity::callm_rtm ? 0 : 1;
  switch (validity) {
    case m68k_dasm_validity::all:
      return 1;
    case m68k_dasm_validity::from_68010:
      return cpu_type >= 2;
    case m68k_dasm_validity::from_68020:
      return cpu_type >= 3;
    case m68k_dasm_validity::callm_rtm:
      return cpu_type == 3 || cpu_type == 4;
    case m68k_dasm_validity::only_68040:
      return cpu_type >= 7;
    case m68k_dasm_validity::none:
      return 0;
  }
  return 0;
}
