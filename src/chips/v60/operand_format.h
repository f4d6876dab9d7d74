// Operand formats and sized accessors shared by the instruction handlers.
// Internal to the V60 core: included by the instruction files only.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "chips/v60/v60.h"

namespace v60_detail {

// Decoders as format arguments.
inline constexpr v60_cpu::decoder by_value = &v60_cpu::decode_read;
inline constexpr v60_cpu::decoder by_address = &v60_cpu::decode_address;

// Size code of an operand type: 0 byte, 1 halfword, 2 word.
template <typename T>
inline constexpr uint8_t size_code = sizeof(T) == 1   ? 0
                                     : sizeof(T) == 2 ? 1
                                                      : 2;

template <typename T>
inline constexpr uint32_t width = sizeof(T) * 8;

template <typename T>
inline constexpr T sign_bit = static_cast<T>(T(1) << (width<T> - 1));

template <typename T>
using signed_of = std::make_signed_t<T>;

template <typename T>
uint8_t top_bit(T value) {
  return static_cast<uint8_t>(value >> (width<T> - 1));
}

// The low byte, halfword or whole word of a register.
template <typename T>
T register_value(const v60_cpu& cpu, uint32_t n) {
  return static_cast<T>(cpu.m_reg[n & 0x1f]);
}

// A byte or halfword stored into a register replaces only its low bits.
template <typename T>
void set_register(v60_cpu& cpu, uint32_t n, T value) {
  uint32_t& reg = cpu.m_reg[n & 0x1f];
  if constexpr (sizeof(T) == 4) {
    reg = value;
  } else {
    constexpr uint32_t mask = sizeof(T) == 1 ? 0xff : 0xffff;
    reg = (reg & ~mask) | value;
  }
}

template <typename T>
T read_memory(const v60_cpu& cpu, uint32_t address) {
  if constexpr (sizeof(T) == 1) return static_cast<T>(cpu.m_program->read8(address));
  if constexpr (sizeof(T) == 2) return static_cast<T>(cpu.m_program->read16(address));
  if constexpr (sizeof(T) == 4) return cpu.m_program->read32(address);
}

template <typename T>
void write_memory(const v60_cpu& cpu, uint32_t address, T value) {
  if constexpr (sizeof(T) == 1) cpu.m_program->write8(address, value);
  if constexpr (sizeof(T) == 2) cpu.m_program->write16(address, value);
  if constexpr (sizeof(T) == 4) cpu.m_program->write32(address, value);
}

// An operand decoded by address: a register's low bits, or memory at its address.
template <typename T>
T read_operand(const v60_cpu& cpu, uint32_t op, uint8_t is_reg) {
  if (is_reg) return register_value<T>(cpu, op);
  return read_memory<T>(cpu, op);
}

template <typename T>
void write_operand(v60_cpu& cpu, uint32_t op, uint8_t is_reg, T value) {
  if (is_reg) {
    set_register<T>(cpu, op, value);
  } else {
    write_memory<T>(cpu, op, value);
  }
}

// The second and the first operand of a decoded instruction, taken by address.
template <typename T>
T read_second(const v60_cpu& cpu) {
  return read_operand<T>(cpu, cpu.m_op2, cpu.m_op2_is_reg);
}

template <typename T>
void write_second(v60_cpu& cpu, T value) {
  write_operand<T>(cpu, cpu.m_op2, cpu.m_op2_is_reg, value);
}

template <typename T>
T read_first(const v60_cpu& cpu) {
  return read_operand<T>(cpu, cpu.m_op1, cpu.m_op1_is_reg);
}

template <typename T>
void write_first(v60_cpu& cpu, T value) {
  write_operand<T>(cpu, cpu.m_op1, cpu.m_op1_is_reg, value);
}

template <typename T>
void set_write_value(v60_cpu& cpu, T value) {
  if constexpr (sizeof(T) == 1) cpu.m_write_byte = value;
  if constexpr (sizeof(T) == 2) cpu.m_write_half = value;
  if constexpr (sizeof(T) == 4) cpu.m_write_word = value;
}

// S and Z from a result.
template <typename T>
void set_sign_zero(v60_cpu& cpu, T result) {
  cpu.m_s = top_bit(result);
  cpu.m_z = result == 0;
}

// Flags of dst + src + carry_in; returns the result.
template <typename T>
T add_with_flags(v60_cpu& cpu, T dst, T src, uint32_t carry_in) {
  uint64_t sum = uint64_t{dst} + src + carry_in;
  T result = static_cast<T>(sum);
  cpu.m_cy = (sum >> width<T>)&1;
  cpu.m_ov = top_bit(static_cast<T>((src ^ result) & (dst ^ result)));
  set_sign_zero(cpu, result);
  return result;
}

// Flags of dst - src (Subtract) or dst + src, from the host's own carry or
// borrow and signed overflow of the same operation; returns the result.
template <bool Subtract, typename T>
T with_host_flags(v60_cpu& cpu, T dst, T src) {
  const auto operate = [](auto x, auto y, auto* out) {
    return Subtract ? __builtin_sub_overflow(x, y, out) : __builtin_add_overflow(x, y, out);
  };
  T result;
  signed_of<T> ignored;
  cpu.m_cy = operate(dst, src, &result);
  cpu.m_ov = operate(signed_of<T>(dst), signed_of<T>(src), &ignored);
  set_sign_zero(cpu, result);
  return result;
}

// Flags of dst + src; returns the result.
template <typename T>
T add_with_flags(v60_cpu& cpu, T dst, T src) {
  return with_host_flags<false>(cpu, dst, src);
}

// Flags of dst - src; returns the result.
template <typename T>
T subtract_with_flags(v60_cpu& cpu, T dst, T src) {
  return with_host_flags<true>(cpu, dst, src);
}

// Flags of dst - src - borrow_in; returns the result.
template <typename T>
T subtract_with_flags(v60_cpu& cpu, T dst, T src, uint32_t borrow_in) {
  uint64_t difference = uint64_t{dst} - src - borrow_in;
  T result = static_cast<T>(difference);
  cpu.m_cy = (difference >> width<T>)&1;
  cpu.m_ov = top_bit(static_cast<T>((dst ^ src) & (dst ^ result)));
  set_sign_zero(cpu, result);
  return result;
}

// INC.x and DEC.x on the decoded first operand (its address or register).
template <typename T>
void increment_first(v60_cpu& cpu) {
  const T value = read_first<T>(cpu);
  const T result = static_cast<T>(value + 1);
  cpu.m_cy = cpu.m_z = value == std::numeric_limits<T>::max();
  cpu.m_ov = value == static_cast<T>(sign_bit<T> - 1);
  cpu.m_s = top_bit(result);
  write_first<T>(cpu, result);
}
template <typename T>
void decrement_first(v60_cpu& cpu) {
  const T value = read_first<T>(cpu);
  const T result = static_cast<T>(value - 1);
  cpu.m_cy = value == 0;
  cpu.m_z = value == 1;
  cpu.m_ov = value == sign_bit<T>;
  cpu.m_s = top_bit(result);
  write_first<T>(cpu, result);
}

// TEST1 on decoded operands: the bit numbered by the first of the second.
inline void test_bit(v60_cpu& cpu) {
  cpu.m_cy = (cpu.m_op2 >> (cpu.m_op1 & 31)) & 1;
  cpu.m_z = !cpu.m_cy;
}

// SHL.x on decoded operands: the count in m_op1, the second operand shifted
// (shift_rotate.cpp, for the three sizes).
template <typename T>
void shift_left_operands(v60_cpu& cpu);

// Length of a two-operand instruction once both operands are decoded or written.
inline uint32_t two_operand_length(const v60_cpu& cpu) {
  return 2 + cpu.m_op1_spec_len + cpu.m_op2_spec_len;
}

// Whether a format's decoder is `Other`, compared as template arguments: a
// constant comparison of member pointers is not one that every instrumented
// build accepts, and a run-time one costs a load of the function's address.
template <v60_cpu::decoder Decode, v60_cpu::decoder Other>
inline constexpr bool is_decoder = std::is_same_v<std::integral_constant<v60_cpu::decoder, Decode>,
                                                  std::integral_constant<v60_cpu::decoder, Other>>;

// A register operand of the compact forms, as the decoder would give it.
template <v60_cpu::decoder Decode>
void register_operand(v60_cpu& cpu, uint8_t size, uint32_t n, uint32_t& op, uint8_t& is_reg) {
  if constexpr (is_decoder<Decode, by_address>) {
    op = n;
  } else {
    uint32_t value = cpu.m_reg[n];
    op = size == 0 ? value & 0xff : size == 1 ? value & 0xffff : value;
  }
  is_reg = 1;
}

// The entry tables of the read and the write decoder (operand_decoder.cpp), by
// 256 x m bit + mode byte. The formats enter them inline, which saves source
// and destination operands, the most common specifiers, a call.
extern const std::array<v60_cpu::decoder, 512> read_entry_table;
extern const std::array<v60_cpu::decoder, 512> write_entry_table;

// A decoder family's entry: normalises the m bit, reads the mode byte and
// calls the mode's handler.
inline uint32_t enter_decoder(v60_cpu& cpu, const std::array<v60_cpu::decoder, 512>& table) {
  const uint32_t m = cpu.m_spec_m ? 1 : 0;
  cpu.m_spec_m = static_cast<uint8_t>(m);
  const uint8_t byte = cpu.fetch8(cpu.m_spec_addr);
  cpu.m_spec_byte = byte;
  return (cpu.*table[256 * m + byte])();
}

// One specifier at `address` with the m bit `m` and size code `size`; returns its length.
template <v60_cpu::decoder Decode>
uint32_t decode_specifier(v60_cpu& cpu, uint32_t address, uint8_t m, uint8_t size) {
  cpu.m_spec_addr = address;
  cpu.m_spec_m = m;
  cpu.m_op_size = size;
  if constexpr (is_decoder<Decode, by_value>) {
    return enter_decoder(cpu, read_entry_table);
  } else {
    return (cpu.*Decode)();
  }
}

}  // namespace v60_detail

// One general operand decoded at an address with an m bit.
template <v60_cpu::decoder Decode>
void v60_cpu::decode_first_operand(uint8_t size) {
  const uint32_t pc = m_reg[v60_reg::pc];
  const uint8_t inst = fetch8(pc + 1);
  m_inst_byte = inst;
  if ((inst & 0x80) || (inst & 0x20)) {
    m_op1_spec_len = v60_detail::decode_specifier<Decode>(*this, pc + 2, inst & 0x40, size);
    m_op1 = m_am_result;
    m_op1_is_reg = m_amflag;
  } else {
    v60_detail::register_operand<Decode>(*this, size, inst & 0x1f, m_op1, m_op1_is_reg);
    m_op1_spec_len = 0;
  }
}

template <v60_cpu::decoder Decode1, v60_cpu::decoder Decode2>
void v60_cpu::decode_two_operands(uint8_t size1, uint8_t size2) {
  const uint32_t pc = m_reg[v60_reg::pc];
  const uint8_t inst = fetch8(pc + 1);
  m_inst_byte = inst;
  if (inst & 0x80) {
    const uint32_t length1 =
        v60_detail::decode_specifier<Decode1>(*this, pc + 2, inst & 0x40, size1);
    m_op1_spec_len = length1;
    m_op1 = m_am_result;
    m_op1_is_reg = m_amflag;
    m_op2_spec_len =
        v60_detail::decode_specifier<Decode2>(*this, pc + 2 + length1, inst & 0x20, size2);
    m_op2 = m_am_result;
    m_op2_is_reg = m_amflag;
  } else if (inst & 0x20) {
    m_op1_spec_len = v60_detail::decode_specifier<Decode1>(*this, pc + 2, inst & 0x40, size1);
    m_op1 = m_am_result;
    m_op1_is_reg = m_amflag;
    v60_detail::register_operand<Decode2>(*this, size2, inst & 0x1f, m_op2, m_op2_is_reg);
    m_op2_spec_len = 0;
  } else {
    v60_detail::register_operand<Decode1>(*this, size1, inst & 0x1f, m_op1, m_op1_is_reg);
    m_op1_spec_len = 0;
    m_op2_spec_len = v60_detail::decode_specifier<Decode2>(*this, pc + 2, inst & 0x40, size2);
    m_op2 = m_am_result;
    m_op2_is_reg = m_amflag;
  }
}

// The sixteen condition codes over the flags; inline, so that a branch
// whose code is a constant tests one flag or two.
inline bool v60_cpu::condition_holds(uint32_t code) const {
  bool cy = m_cy, ov = m_ov, s = m_s, z = m_z;
  switch (code & 15) {
    case 0:
      return ov;
    case 1:
      return !ov;
    case 2:
      return cy;
    case 3:
      return !cy;
    case 4:
      return z;
    case 5:
      return !z;
    case 6:
      return cy || z;
    case 7:
      return !(cy || z);
    case 8:
      return s;
    case 9:
      return !s;
    case 10:
      return true;
    case 11:
      return false;
    case 12:
      return s != ov;
    case 13:
      return s == ov;
    case 14:
      return z || s != ov;
    default:
      return !z && s == ov;
  }
}
