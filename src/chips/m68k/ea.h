// Effective-address classes and the size-templated operand accessors that the
// handlers are specialised on. A handler fixes its classes and sizes at compile
// time and takes only register numbers from the opcode word.
#pragma once

#include <cstdint>

#include "chips/m68k/memory.h"

// The twelve classes plus the byte forms on the stack pointer, which step A7
// by 2 and have table entries of their own.
enum class m68k_ea : uint8_t {
  dn,          // Dn
  an,          // An
  ind,         // (An)
  postinc,     // (An)+
  predec,      // -(An)
  disp,        // (d16,An)
  index,       // (d8,An,Xn)
  abs_w,       // (xxx).W
  abs_l,       // (xxx).L
  pc_disp,     // (d16,PC)
  pc_index,    // (d8,PC,Xn)
  imm,         // #<data>
  postinc_a7,  // (A7)+ with a byte operand
  predec_a7,   // -(A7) with a byte operand
};

// Mode and register fields of a class in a six-bit effective-address field.
// Classes with a free register report reg -1.
struct m68k_ea_encoding {
  int mode;
  int reg;
};

constexpr m68k_ea_encoding m68k_ea_encoding_of(m68k_ea c) {
  switch (c) {
    case m68k_ea::dn:
      return {0, -1};
    case m68k_ea::an:
      return {1, -1};
    case m68k_ea::ind:
      return {2, -1};
    case m68k_ea::postinc:
      return {3, -1};
    case m68k_ea::predec:
      return {4, -1};
    case m68k_ea::disp:
      return {5, -1};
    case m68k_ea::index:
      return {6, -1};
    case m68k_ea::abs_w:
      return {7, 0};
    case m68k_ea::abs_l:
      return {7, 1};
    case m68k_ea::pc_disp:
      return {7, 2};
    case m68k_ea::pc_index:
      return {7, 3};
    case m68k_ea::imm:
      return {7, 4};
    case m68k_ea::postinc_a7:
      return {3, 7};
    case m68k_ea::predec_a7:
      return {4, 7};
  }
  return {0, -1};
}

constexpr bool m68k_ea_is_memory(m68k_ea c) {
  return c != m68k_ea::dn && c != m68k_ea::an && c != m68k_ea::imm;
}

// Cycle columns of the opcode table.
enum m68k_cycle_column : int {
  m68k_column_68000 = 0,
  m68k_column_68010 = 1,
  m68k_column_68020 = 2,
  m68k_column_68030 = 3,
  m68k_column_68040 = 4,
};
inline constexpr int m68k_cycle_column_count = 5;

// Effective-address time within a form's cycle constant, for a column and an
// operand size in bytes.
constexpr int m68k_ea_time(int column, m68k_ea c, int size) {
  const bool early = column <= m68k_column_68010;
  const bool is_long = size == 4;
  switch (c) {
    case m68k_ea::dn:
    case m68k_ea::an:
      return 0;
    case m68k_ea::ind:
    case m68k_ea::postinc:
    case m68k_ea::postinc_a7:
      return early ? (is_long ? 8 : 4) : 4;
    case m68k_ea::predec:
    case m68k_ea::predec_a7:
      return early ? (is_long ? 10 : 6) : 5;
    case m68k_ea::disp:
    case m68k_ea::pc_disp:
      return early ? (is_long ? 12 : 8) : 5;
    case m68k_ea::index:
    case m68k_ea::pc_index:
      return early ? (is_long ? 14 : 10) : 7;
    case m68k_ea::abs_w:
      return early ? (is_long ? 12 : 8) : 4;
    case m68k_ea::abs_l:
      return early ? (is_long ? 16 : 12) : 4;
    case m68k_ea::imm:
      return early ? (is_long ? 8 : 4) : (is_long ? 4 : 2);
  }
  return 0;
}

// Operand-size helpers (size in bytes).
template <int Size>
inline constexpr uint32_t m68k_size_mask = Size == 1   ? 0xFFu
                                           : Size == 2 ? 0xFFFFu
                                                       : 0xFFFFFFFFu;

inline uint32_t m68k_sign_extend8(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
}
inline uint32_t m68k_sign_extend16(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
template <int Size>
inline uint32_t m68k_sign_extend(uint32_t v) {
  if constexpr (Size == 1) return m68k_sign_extend8(v);
  if constexpr (Size == 2) return m68k_sign_extend16(v);
  if constexpr (Size == 4) return v;
}

// Register fields of the opcode word.
inline uint32_t m68k_ir_reg_low() {
  return m68k_cpu.ir & 7;
}
inline uint32_t m68k_ir_reg_high() {
  return (m68k_cpu.ir >> 9) & 7;
}

// Replaces the low Size bytes of a data register.
template <int Size>
inline void m68k_write_dn(uint32_t reg, uint32_t value) {
  uint32_t& d = m68k_cpu.regs[reg];
  d = (d & ~m68k_size_mask<Size>) | (value & m68k_size_mask<Size>);
}

// The address of a memory operand: extension words fetched, register stepped
// (before the access is issued). `reg` is the class's register field.
template <m68k_ea C, int Size>
inline uint32_t m68k_ea_address(uint32_t reg) {
  uint32_t* const a = &m68k_cpu.regs[8];
  if constexpr (C == m68k_ea::ind) {
    return a[reg];
  } else if constexpr (C == m68k_ea::postinc) {
    const uint32_t address = a[reg];
    a[reg] = address + Size;
    return address;
  } else if constexpr (C == m68k_ea::postinc_a7) {
    const uint32_t address = a[7];
    a[7] = address + 2;
    return address;
  } else if constexpr (C == m68k_ea::predec) {
    a[reg] -= Size;
    return a[reg];
  } else if constexpr (C == m68k_ea::predec_a7) {
    a[7] -= 2;
    return a[7];
  } else if constexpr (C == m68k_ea::disp) {
    return a[reg] + m68k_sign_extend16(m68k_fetch16());
  } else if constexpr (C == m68k_ea::index) {
    return m68k_indexed_ea(a[reg]);
  } else if constexpr (C == m68k_ea::abs_w) {
    return m68k_sign_extend16(m68k_fetch16());
  } else if constexpr (C == m68k_ea::abs_l) {
    return m68k_fetch32();
  } else if constexpr (C == m68k_ea::pc_disp) {
    const uint32_t base = m68k_cpu.pc;
    return base + m68k_sign_extend16(m68k_fetch16());
  } else if constexpr (C == m68k_ea::pc_index) {
    return m68k_indexed_ea(m68k_cpu.pc);
  } else {
    static_assert(C != C, "class has no address");
  }
}

// Reads a source operand of any data class, zero-extended from its size.
template <m68k_ea C, int Size>
inline uint32_t m68k_read_ea(uint32_t reg) {
  if constexpr (C == m68k_ea::dn) {
    return m68k_cpu.regs[reg] & m68k_size_mask<Size>;
  } else if constexpr (C == m68k_ea::an) {
    return m68k_cpu.regs[8 + reg] & m68k_size_mask<Size>;
  } else if constexpr (C == m68k_ea::imm) {
    if constexpr (Size == 4) return m68k_fetch32();
    return m68k_fetch16() & m68k_size_mask<Size>;
  } else {
    return m68k_mem_read<Size>(m68k_ea_address<C, Size>(reg));
  }
}

// Writes a destination operand: the low part of Dn, or memory at a newly
// computed address.
template <m68k_ea C, int Size>
inline void m68k_write_ea(uint32_t reg, uint32_t value) {
  if constexpr (C == m68k_ea::dn) {
    m68k_write_dn<Size>(reg, value);
  } else {
    m68k_mem_write<Size>(m68k_ea_address<C, Size>(reg), value);
  }
}

// N and Z from a value of the operation size, V and C cleared, X kept.
template <int Size>
inline void m68k_set_logic_flags(uint32_t value) {
  m68k_cpu.n_bit7 = value >> (Size * 8 - 8);
  m68k_cpu.z_test = value & m68k_size_mask<Size>;
  m68k_cpu.v_bit7 = 0;
  m68k_cpu.c_bit8 = 0;
}
