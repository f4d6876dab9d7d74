// What the integer families share: their addressing-class lists, the flag
// rules of additions and subtractions in the unpacked representation, and the
// read-modify-write of a destination operand.
#pragma once

#include <cstdint>
#include <type_traits>

#include "chips/m68k/opcode_table.h"

// The memory-alterable classes; byte forms have the A7 rows of their own.
using m68k_byte_memory_classes =
    m68k_ea_list<m68k_ea::ind, m68k_ea::postinc, m68k_ea::postinc_a7, m68k_ea::predec,
                 m68k_ea::predec_a7, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
using m68k_word_memory_classes =
    m68k_ea_list<m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec, m68k_ea::disp, m68k_ea::index,
                 m68k_ea::abs_w, m68k_ea::abs_l>;
template <int Size>
using m68k_memory_classes =
    std::conditional_t<Size == 1, m68k_byte_memory_classes, m68k_word_memory_classes>;

// Dn and the memory-alterable classes.
using m68k_byte_data_alterable_classes =
    m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::postinc_a7, m68k_ea::predec,
                 m68k_ea::predec_a7, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
using m68k_word_data_alterable_classes =
    m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec, m68k_ea::disp,
                 m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
template <int Size>
using m68k_data_alterable_classes = std::conditional_t<Size == 1, m68k_byte_data_alterable_classes,
                                                       m68k_word_data_alterable_classes>;

// Every data class: Dn, memory, PC-relative and immediate (no An).
using m68k_byte_data_classes =
    m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::postinc_a7, m68k_ea::predec,
                 m68k_ea::predec_a7, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l,
                 m68k_ea::pc_disp, m68k_ea::pc_index, m68k_ea::imm>;
using m68k_word_data_classes =
    m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec, m68k_ea::disp,
                 m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l, m68k_ea::pc_disp,
                 m68k_ea::pc_index, m68k_ea::imm>;
template <int Size>
using m68k_data_classes =
    std::conditional_t<Size == 1, m68k_byte_data_classes, m68k_word_data_classes>;

// The data classes plus An: the sources of the word and long arithmetic.
using m68k_all_word_classes =
    m68k_ea_list<m68k_ea::dn, m68k_ea::an, m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec,
                 m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l, m68k_ea::pc_disp,
                 m68k_ea::pc_index, m68k_ea::imm>;
template <int Size>
using m68k_source_classes =
    std::conditional_t<Size == 1, m68k_byte_data_classes, m68k_all_word_classes>;

// The control classes that hold a memory operand (no (An)+, -(An), Dn, An, #).
using m68k_control_classes =
    m68k_ea_list<m68k_ea::ind, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l,
                 m68k_ea::pc_disp, m68k_ea::pc_index>;

// The size field of bits 7-6 (0 byte, 1 word, 2 long) in place.
template <int Size>
inline constexpr uint32_t m68k_size_field = Size == 1   ? 0x00
                                            : Size == 2 ? 0x40
                                                        : 0x80;

// Effective-address time of the 68000 column and of the 68020-040 columns.
constexpr int m68k_ea_time_early(m68k_ea c, int size) {
  return m68k_ea_time(m68k_column_68000, c, size);
}
constexpr int m68k_ea_time_late(m68k_ea c, int size) {
  return m68k_ea_time(m68k_column_68020, c, size);
}

// Bits by which a value of the operation size is shifted so that its sign
// lands in bit 7 (and a byte or word carry in bit 8).
template <int Size>
inline constexpr int m68k_flag_shift = Size * 8 - 8;

// N, Z, V, C and X of d + s + x. Byte and word sums are formed on
// zero-extended operands, so bit 8 or 16 of the wide result is the carry.
// With `Sticky` (ADDX) a zero result leaves Z as it was.
template <int Size, bool Sticky = false>
inline uint32_t m68k_add_with_flags(uint32_t s, uint32_t d, uint32_t x = 0) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t wide = d + s + x;
  const uint32_t result = wide & m68k_size_mask<Size>;
  if constexpr (Size == 4) {
    c.n_bit7 = result >> 24;
    c.c_bit8 = ((s & d) | (~result & (s | d))) >> 23;
  } else {
    c.n_bit7 = wide >> m68k_flag_shift<Size>;
    c.c_bit8 = wide >> m68k_flag_shift<Size>;
  }
  c.x_bit8 = c.c_bit8;
  c.v_bit7 = ((s ^ wide) & (d ^ wide)) >> m68k_flag_shift<Size>;
  if constexpr (Sticky) {
    c.z_test |= result;
  } else {
    c.z_test = result;
  }
  return result;
}

// N, Z, V and C of d - s - x; X too unless `SetX` is false (comparisons).
template <int Size, bool SetX = true, bool Sticky = false>
inline uint32_t m68k_sub_with_flags(uint32_t s, uint32_t d, uint32_t x = 0) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t wide = d - s - x;
  const uint32_t result = wide & m68k_size_mask<Size>;
  if constexpr (Size == 4) {
    c.n_bit7 = result >> 24;
    c.c_bit8 = ((s & result) | (~d & (s | result))) >> 23;
  } else {
    c.n_bit7 = wide >> m68k_flag_shift<Size>;
    c.c_bit8 = wide >> m68k_flag_shift<Size>;
  }
  if constexpr (SetX) c.x_bit8 = c.c_bit8;
  c.v_bit7 = ((s ^ d) & (wide ^ d)) >> m68k_flag_shift<Size>;
  if constexpr (Sticky) {
    c.z_test |= result;
  } else {
    c.z_test = result;
  }
  return result;
}

// The flags of a comparison d - s; X is never touched.
template <int Size>
inline void m68k_compare(uint32_t s, uint32_t d) {
  m68k_sub_with_flags<Size, false>(s, d);
}

// Reads the destination (the low part of Dn, or memory at one address
// computed once), passes it to `operation` and writes back what it returns.
// The write always happens, also when the value is unchanged.
template <m68k_ea C, int Size, class Operation>
inline void m68k_modify_ea(uint32_t reg, Operation&& operation) {
  if constexpr (C == m68k_ea::dn) {
    m68k_write_dn<Size>(reg, operation(m68k_cpu.regs[reg] & m68k_size_mask<Size>));
  } else {
    const uint32_t address = m68k_ea_address<C, Size>(reg);
    m68k_mem_write<Size>(address, operation(m68k_mem_read<Size>(address)));
  }
}

// <ea>,Dn forms: the source at the operation size combined into the low part
// of the Dn named by bits 11-9.
template <int Size, m68k_ea C, class Operation>
inline void m68k_operate_to_dn(Operation&& operation) {
  const uint32_t s = m68k_read_ea<C, Size>(m68k_ir_reg_low());
  const uint32_t reg = m68k_ir_reg_high();
  m68k_write_dn<Size>(reg, operation(s, m68k_cpu.regs[reg] & m68k_size_mask<Size>));
}

// Dn,<ea> forms: the Dn named by bits 11-9 combined into the destination.
template <int Size, m68k_ea C, class Operation>
inline void m68k_operate_to_ea(Operation&& operation) {
  const uint32_t s = m68k_cpu.regs[m68k_ir_reg_high()] & m68k_size_mask<Size>;
  m68k_modify_ea<C, Size>(m68k_ir_reg_low(), [&](uint32_t d) { return operation(s, d); });
}

// #<data>,<ea> forms: the immediate, fetched before the destination's
// extension words, combined into the destination.
template <int Size, m68k_ea C, class Operation>
inline void m68k_operate_immediate(Operation&& operation) {
  const uint32_t s = m68k_read_ea<m68k_ea::imm, Size>(0);
  m68k_modify_ea<C, Size>(m68k_ir_reg_low(), [&](uint32_t d) { return operation(s, d); });
}

// The X flag as 0 or 1.
inline uint32_t m68k_x_flag() {
  return (m68k_cpu.x_bit8 >> 8) & 1;
}

// Subtracts data-dependent time from the running slice.
inline void m68k_charge(int32_t cycles) {
  m68k_slice.cycles_remaining -= cycles;
}
