// What the floating-point unit's files share: operand location and access in
// every addressing mode, the memory formats, the FPSR rules and the
// condition test.
#pragma once

#include <cstdint>

#include "chips/m68k/cpu_state.h"
#include "chips/m68k/ea.h"
#include "chips/m68k/softfloat/softfloat.h"

// The floating-point unit's rounding and exception state, kept in the core's
// record.
inline sf_state& m68k_softfloat() {
  return m68k_cpu.softfloat;
}

// FPSR fields.
inline constexpr uint32_t fpsr_n = 1u << 27;
inline constexpr uint32_t fpsr_z = 1u << 26;
inline constexpr uint32_t fpsr_i = 1u << 25;
inline constexpr uint32_t fpsr_nan = 1u << 24;
inline constexpr uint32_t fpsr_condition_mask = 0x0F000000;
inline constexpr uint32_t fpsr_quotient_mask = 0x00FF0000;
inline constexpr uint32_t fpsr_exception_mask = 0x0000FF00;
// Exception status byte.
inline constexpr uint32_t fpsr_snan = 1u << 14;
inline constexpr uint32_t fpsr_operr = 1u << 13;
inline constexpr uint32_t fpsr_ovfl = 1u << 12;
inline constexpr uint32_t fpsr_unfl = 1u << 11;
inline constexpr uint32_t fpsr_dz = 1u << 10;
inline constexpr uint32_t fpsr_inex2 = 1u << 9;
inline constexpr uint32_t fpsr_inex1 = 1u << 8;

// Memory formats by their code in the extension word.
enum fpu_format : uint32_t {
  fpu_long = 0,
  fpu_single = 1,
  fpu_extended = 2,
  fpu_packed = 3,
  fpu_word = 4,
  fpu_double = 5,
  fpu_byte = 6,
  fpu_packed_dynamic = 7,
};

// Operand size in bytes of each format.
inline constexpr int fpu_format_bytes[8] = {4, 4, 12, 12, 2, 8, 1, 12};

// Which addressing modes an operand accepts; each is a mask over the twelve
// classes (bit = the m68k_ea value).
inline constexpr uint32_t fpu_class_bit(m68k_ea c) {
  return 1u << static_cast<int>(c);
}
inline constexpr uint32_t fpu_memory_alterable =
    fpu_class_bit(m68k_ea::ind) | fpu_class_bit(m68k_ea::postinc) | fpu_class_bit(m68k_ea::predec) |
    fpu_class_bit(m68k_ea::disp) | fpu_class_bit(m68k_ea::index) | fpu_class_bit(m68k_ea::abs_w) |
    fpu_class_bit(m68k_ea::abs_l);
inline constexpr uint32_t fpu_memory_source =
    fpu_memory_alterable | fpu_class_bit(m68k_ea::pc_disp) | fpu_class_bit(m68k_ea::pc_index) |
    fpu_class_bit(m68k_ea::imm);
inline constexpr uint32_t fpu_control_alterable =
    fpu_memory_alterable & ~fpu_class_bit(m68k_ea::postinc) & ~fpu_class_bit(m68k_ea::predec);
inline constexpr uint32_t fpu_control =
    fpu_control_alterable | fpu_class_bit(m68k_ea::pc_disp) | fpu_class_bit(m68k_ea::pc_index);

// Where an operand is, after its address has been evaluated.
struct fpu_location {
  enum kind_type : uint8_t { data_register, address_register, memory, immediate } kind;
  uint32_t reg;      // the register number for the register kinds
  uint32_t address;  // the first byte for memory
};

// The class of a six-bit effective-address field, or -1 for the reserved
// mode-7 encodings.
int fpu_ea_class(uint32_t ea);

// Whether the field names an operand of `bytes` bytes that `allowed` accepts;
// Dn holds at most 4 bytes and An exactly 4.
bool fpu_ea_accepts(uint32_t ea, int bytes, uint32_t allowed);

// Evaluates the address of an accepted operand: extension words fetched and
// An stepped (by 2 for a byte on A7, which keeps the stack aligned).
fpu_location fpu_locate(uint32_t ea, int bytes);

// Moves 1, 2 or 4 bytes (data) or 8 (two longs, high first) at a location.
uint32_t fpu_load_32(const fpu_location& at, int bytes);
void fpu_store_32(const fpu_location& at, int bytes, uint32_t value);
uint64_t fpu_load_64(const fpu_location& at);
void fpu_store_64(const fpu_location& at, uint64_t value);

// The 12-byte extended image: sign and exponent word, a zero word, the
// significand.
sf_extended fpu_load_ext(const fpu_location& at);
void fpu_store_ext(const fpu_location& at, sf_extended value);

// Reads an operand of a format as an extended value, and converts and writes
// one (k is the k-factor of the packed formats).
sf_extended fpu_read_operand(const fpu_location& at, uint32_t format);
void fpu_write_operand(const fpu_location& at, uint32_t format, sf_extended value, int32_t k);

// The packed-decimal image of a value and back.
struct fpu_packed_image {
  uint32_t word[3];
};
sf_extended fpu_packed_to_extended(const fpu_packed_image& image);
fpu_packed_image fpu_extended_to_packed(sf_extended value, int32_t k);

// N, Z, I and NAN from a result.
void fpu_set_condition_codes(sf_extended result);

// Starts an instruction that reports exceptions: clears the software
// floating point's flags and FPSR's exception byte.
void fpu_begin_exceptions();
// Folds the flags raised since into FPSR's exception and accrued bytes;
// `signalling` says an operand was a signalling NaN.
void fpu_end_exceptions(bool signalling);

// Writes FPCR and the rounding mode it selects.
void fpu_write_fpcr(uint32_t value);

// The FPU's condition test on the FPSR codes; c is 0-31.
bool fpu_condition(uint32_t c);

// Whether the selected model has the FPU; without it the F-line handlers
// raise line 1111.
inline bool fpu_present() {
  return m68k_in_class(m68k_class_030_or_later);
}

// fpu_operations.cpp: the 0xF200 group's general operations, FMOVECR and
// FMOVE FPn,<ea>; the control moves go to fpu_control.cpp.
void fpu_general_op();
// fpu_control.cpp: FBcc, FScc, FDBcc and FTRAPcc (opcode bits 7-6 not 00).
void fpu_conditional_op();
// fpu_control.cpp: FMOVE/FMOVEM of the control registers and FMOVEM of the
// data registers (E bits 15-13 = 100 to 111).
void fpu_register_moves(uint32_t ext);
