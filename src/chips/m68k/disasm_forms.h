// Helpers the form writers of both halves share: mnemonics as template
// arguments and the sized mnemonic field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "chips/m68k/disasm_state.h"

// A mnemonic as a template argument, so one writer template serves a family.
template <size_t N>
struct m68k_dasm_name {
  char text[N];
  constexpr m68k_dasm_name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Size letters by size code (0 byte, 1 word, 2 long).
inline constexpr char m68k_dasm_size_letters[3] = {'b', 'w', 'l'};

// "name.s" left-aligned in eight characters (longer names are not cut).
inline const char* m68k_dasm_sized(const char* name, uint32_t size) {
  static thread_local char field[24];
  size_t n = 0;
  while (name[n] != 0 && n < 16) {
    field[n] = name[n];
    ++n;
  }
  field[n++] = '.';
  field[n++] = m68k_dasm_size_letters[size];
  while (n < 8) field[n++] = ' ';
  field[n] = 0;
  return field;
}

// Bits hi..lo of a value.
inline uint32_t m68k_dasm_bits(uint32_t value, int hi, int lo) {
  return (value >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// 'A' or 'D' of a register-kind bit.
inline char m68k_dasm_kind(uint32_t value, int bit) {
  return ((value >> bit) & 1) ? 'A' : 'D';
}

// A word (sign-extended) or long displacement read from the stream, added to
// the address at which it stands.
inline uint32_t m68k_dasm_target(bool long_displacement) {
  const uint32_t base = m68k_dasm.pos;
  if (long_displacement) return base + m68k_dasm_read32();
  return base + static_cast<uint32_t>(static_cast<int16_t>(m68k_dasm_read16()));
}
