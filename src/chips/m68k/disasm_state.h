// Inside the 680x0 disassembler: its per-thread state, the reads of the
// instruction stream, the rows its table is built from and the operand texts
// the form writers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chips/m68k/disasm.h"

// Formats one form: entered with opcode set and pos after the opcode word; it
// reads its extension words in stream order and writes the whole text.
using m68k_dasm_writer = void (*)();

// The disassembler's own family bits (one per CPU family) and the sets that
// gate forms not every family has.
inline constexpr uint32_t m68k_dasm_family_68000 = 1;
inline constexpr uint32_t m68k_dasm_family_68010 = 2;
inline constexpr uint32_t m68k_dasm_family_68020 = 4;
inline constexpr uint32_t m68k_dasm_family_68030 = 8;
inline constexpr uint32_t m68k_dasm_family_68040 = 16;
inline constexpr uint32_t m68k_dasm_from_68010 = 0x1E;
inline constexpr uint32_t m68k_dasm_from_68020 = 0x1C;
inline constexpr uint32_t m68k_dasm_only_68020 = 0x04;
inline constexpr uint32_t m68k_dasm_fpu_families = 0x18;
inline constexpr uint32_t m68k_dasm_only_68040 = 0x10;

// Which CPU types the validity test accepts for a row's writer.
enum class m68k_dasm_validity : uint8_t {
  all,         // types 1-9
  from_68010,  // 2-9
  from_68020,  // 3-9
  callm_rtm,   // 3 and 4, and never for the types the disassembler refuses
  only_68040,  // 7-9
  none,        // none of 1-9
};

// Addressing-mode class sets of a row: bit 11 Dn, 10 An, 9 (An), 8 (An)+,
// 7 -(An), 6 (d16,An), 5 (d8,An,Xn), 4 (xxx).W, 3 (xxx).L, 2 #<data>,
// 1 (d16,PC), 0 (d8,PC,Xn).
inline constexpr uint32_t m68k_dasm_all = 0xFFF;
inline constexpr uint32_t m68k_dasm_data = 0xBFF;
inline constexpr uint32_t m68k_dasm_data_no_imm = 0xBFB;
inline constexpr uint32_t m68k_dasm_data_alterable = 0xBF8;
inline constexpr uint32_t m68k_dasm_alterable = 0xFF8;
inline constexpr uint32_t m68k_dasm_memory_alterable = 0x3F8;
inline constexpr uint32_t m68k_dasm_control = 0x27B;
inline constexpr uint32_t m68k_dasm_control_postinc = 0x37B;
inline constexpr uint32_t m68k_dasm_control_alterable_predec = 0x2F8;
inline constexpr uint32_t m68k_dasm_control_postinc_imm = 0x37F;
inline constexpr uint32_t m68k_dasm_dn_control = 0xA7B;
inline constexpr uint32_t m68k_dasm_dn_control_alterable = 0xA78;

// The class bit of a six-bit mode/register field; 0 for the fields 61-63.
uint32_t m68k_dasm_class_bit(uint32_t field);

struct m68k_dasm_row {
  m68k_dasm_writer writer;
  uint32_t mask;
  uint32_t match;
  uint32_t ea_classes;  // 0: no class test
  m68k_dasm_validity validity = m68k_dasm_validity::all;
  bool move_destination = false;  // MOVE: bits 11-6 must be data alterable
};

// The rows of each half of the forms.
void m68k_dasm_add_integer_rows(std::vector<m68k_dasm_row>& rows);
void m68k_dasm_add_system_rows(std::vector<m68k_dasm_row>& rows);

// The writer of words that are no instruction, and of ILLEGAL.
void m68k_dasm_illegal();

struct m68k_dasm_state {
  uint32_t family = 0;
  uint32_t opcode = 0;
  uint32_t pos = 0;
  uint32_t address_mask = 0xFFFFFFFF;
  // The byte source of m68k_dasm_bytes, or null for the bus.
  const uint8_t* bytes = nullptr;
  uint32_t bytes_size = 0;
  uint32_t bytes_base = 0;
  bool overrun = false;  // a read wanted bytes past the source's end
  char text[m68k_dasm_text_size] = {};
  char comment[m68k_dasm_text_size] = {};
  char operand[2][64] = {};
  uint32_t operand_index = 0;
  char signed_immediate[16] = {};
  char unsigned_immediate[16] = {};
  char signed8[16] = {};
  char signed16[16] = {};
  char signed32[16] = {};
  char result[m68k_dasm_text_size] = {};
};

extern thread_local constinit m68k_dasm_state m68k_dasm;

// Stream reads at pos; pos advances by 2 or 4.
uint32_t m68k_dasm_read16();
uint32_t m68k_dasm_read32();
// A byte immediate: the low byte of a whole word.
uint32_t m68k_dasm_read_imm8();

// Formats the instruction text.
void m68k_dasm_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The CPU gate of a form: true when the current family is in the set; else
// the form is written as data and nothing more is read.
bool m68k_dasm_gate(uint32_t families);

// Signed numbers of the low 8, 16 or 32 bits ("$7f", "-$80").
const char* m68k_dasm_hex_s8(uint32_t value);
const char* m68k_dasm_hex_s16(uint32_t value);
const char* m68k_dasm_hex_s32(uint32_t value);

// Immediates read from the stream, size 0 byte, 1 word, 2 long: "#%s" of the
// signed text, or "#$%x".
const char* m68k_dasm_imm_signed(uint32_t size);
const char* m68k_dasm_imm_unsigned(uint32_t size);

// The operand of the mode/register field in the low six bits, reading its
// extension words; size matters only for #<data>. Two calls' texts can be
// held at once.
const char* m68k_dasm_ea_text(uint32_t field, uint32_t size);

// The register list of a MOVEM list word; reversed for -(An).
void m68k_dasm_register_list(char* out, uint32_t list, bool reversed);

// Offset and width of a bit-field extension word.
void m68k_dasm_bitfield_offset(char* out, uint32_t ext);
void m68k_dasm_bitfield_width(char* out, uint32_t ext);

// Copies a text, cut to size - 1 characters.
inline void m68k_dasm_copy(char* out, size_t size, const char* text) {
  size_t n = 0;
  while (text[n] != 0 && n + 1 < size) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

// Builds a text in a bounded buffer without the printf machinery, which
// would otherwise take most of the disassembler's time.
struct m68k_dasm_text_builder {
  char* out;
  size_t size;
  size_t length = 0;

  m68k_dasm_text_builder(char* buffer, size_t buffer_size) : out(buffer), size(buffer_size) {
    out[0] = 0;
  }
  m68k_dasm_text_builder& add(const char* text) {
    while (*text != 0 && length + 1 < size) out[length++] = *text++;
    out[length] = 0;
    return *this;
  }
  m68k_dasm_text_builder& add(char c) {
    if (length + 1 < size) out[length++] = c;
    out[length] = 0;
    return *this;
  }
  // printf "%x", or "%0*x" with a minimum number of digits
  m68k_dasm_text_builder& hex(uint32_t value, int min_digits = 1) {
    char digits[8];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value != 0);
    while (n < min_digits && n < 8) digits[n++] = '0';
    while (n > 0) add(digits[--n]);
    return *this;
  }
  m68k_dasm_text_builder& decimal(uint32_t value) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) add(digits[--n]);
    return *this;
  }
};

// Name tables.
extern const char* const m68k_dasm_cc_names[16];
extern const char* const m68k_dasm_fpcc_names[64];
extern const char* const m68k_dasm_pmmu_cc_names[16];
extern const char* const m68k_dasm_pmmu_reg_names[8];
extern const uint32_t m68k_dasm_quick_counts[8];
extern const uint32_t m68k_dasm_bf_widths[32];
extern const char* const m68k_dasm_fp_sizes[8];
