// Shifts and rotates. The count is a signed byte: positive shifts or rotates
// left, negative right. Every count is handled explicitly, so no host shift
// ever reaches the operand width.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// Bit k of a value, 0 for k at or beyond the width.
template <typename T>
uint8_t bit_at(T value, uint32_t k) {
  // The width test keeps the host shift in range; a k that wrapped below zero is huge and also
  // gives 0.
  return k < width<T> ? (value >> k) & 1 : 0;
}

template <typename T>
T shift_left(T value, uint32_t n) {
  return n < width<T> ? static_cast<T>(value << n) : T(0);
}

template <typename T>
T shift_right(T value, uint32_t n) {
  return n < width<T> ? static_cast<T>(value >> n) : T(0);
}

// Arithmetic right shift, all copies of the sign bit once n reaches the width.
template <typename T>
T shift_right_arithmetic(T value, uint32_t n) {
  T fill = top_bit(value) ? static_cast<T>(~T(0)) : T(0);
  if (n >= width<T>) return fill;
  if (n == 0) return value;
  // The fill supplies n sign copies at the top: byte 0x90 by 3 gives 0x12 | 0xe0 = 0xf2. The
  // returns above keep both shift amounts between 1 and width - 1.
  return static_cast<T>((value >> n) | static_cast<T>(fill << (width<T> - n)));
}

template <typename T>
T rotate_left(T value, uint32_t n) {
  n %= width<T>;
  // A whole number of turns must leave here, or the right shift below would be by the full width.
  if (n == 0) return value;
  return static_cast<T>((value << n) | (value >> (width<T> - n)));
}

template <typename T>
T rotate_right(T value, uint32_t n) {
  // Right by n is left by width - n: for a byte, 3 becomes 5 and 8 becomes 0.
  return rotate_left(value, (width<T> - n % width<T>) % width<T>);
}

template <typename T>
void decode_count_and_operand(v60_cpu& cpu) {
  // The destination is decoded as an address, so the handlers can read it and later store through
  // it.
  cpu.decode_two_operands<by_value, by_address>(0, size_code<T>);
}

}  // namespace

// Works on operands already decoded into the CPU state and returns no length; op_shl does both
// around it.
template <typename T>
void v60_detail::shift_left_operands(v60_cpu& cpu) {
  // Only the low byte counts, so 0xff means -1.
  int count = static_cast<int8_t>(cpu.m_op1);
  T value = read_second<T>(cpu);
  T result = value;
  cpu.m_cy = 0;
  cpu.m_ov = 0;
  if (count > 0) {
    uint32_t n = static_cast<uint32_t>(count);
    result = shift_left(value, n);
    // The last bit out is bit width - n: byte 0x81 by 1 gives CY = 1 and result 0x02. At n = width
    // it is bit 0; beyond that only zeros leave.
    cpu.m_cy = n <= width<T> ? bit_at(value, width<T> - n) : 0;
    set_sign_zero(cpu, result);
  } else if (count < 0) {
    // The negation is done in int, so -128 becomes 128 without overflow.
    uint32_t n = static_cast<uint32_t>(-count);
    result = shift_right(value, n);
    cpu.m_cy = bit_at(value, n - 1);
    // At least one zero has entered at the top, so the result cannot be negative.
    cpu.m_s = 0;
    cpu.m_z = result == 0;
  } else {
    set_sign_zero(cpu, result);
  }
  write_second<T>(cpu, result);
}
// The template body lives in this file, so other source files can link only to the sizes
// instantiated here.
template void v60_detail::shift_left_operands<uint8_t>(v60_cpu&);
template void v60_detail::shift_left_operands<uint16_t>(v60_cpu&);
template void v60_detail::shift_left_operands<uint32_t>(v60_cpu&);

// SHL.x count, dst: logical shift
template <typename T>
uint32_t v60_cpu::op_shl() {
  decode_count_and_operand<T>(*this);
  shift_left_operands<T>(*this);
  return two_operand_length(*this);
}

// SHA.x count, dst: arithmetic shift; OV when a bit shifted out left differs
// from the old sign bit.
template <typename T>
uint32_t v60_cpu::op_sha() {
  decode_count_and_operand<T>(*this);
  int count = static_cast<int8_t>(m_op1);
  T value = read_second<T>(*this);
  T result = value;
  m_cy = 0;
  m_ov = 0;
  if (count > 0) {
    uint32_t n = static_cast<uint32_t>(count);
    T sign_copies = top_bit(value) ? static_cast<T>(~T(0)) : T(0);
    if (n >= width<T>) {
      // Past the width the zeros shifted in are shifted out too.
      m_ov = n == width<T> ? value != sign_copies : value != 0;
      // Exactly at the width, bit 0 is the last to leave; past it, a shifted-in zero is.
      m_cy = n == width<T> ? bit_at(value, 0) : 0;
      result = 0;
    } else {
      // The mask covers the n top bits, those that leave. Byte 0xa0 by 3: mask 0xe0, bits 101
      // against sign copies 111, so OV is set, and CY is bit 5, which is 1.
      const T out_mask = static_cast<T>(~((uint64_t{1} << (width<T> - n)) - 1));
      m_ov = (value & out_mask) != (sign_copies & out_mask);
      m_cy = bit_at(value, width<T> - n);
      result = static_cast<T>(value << n);
    }
    set_sign_zero(*this, result);
  } else if (count < 0 && count != -128) {
    uint32_t n = static_cast<uint32_t>(-count);
    result = shift_right_arithmetic(value, n);
    // Past the width the last bit out is a sign copy, where bit_at would answer 0.
    m_cy = n <= width<T> ? bit_at(value, n - 1) : top_bit(value);
    set_sign_zero(*this, result);
  } else {
    // Counts 0 and -128 both come here: the value stays, with CY and OV cleared above.
    set_sign_zero(*this, result);
  }
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// ROT.x count, dst
template <typename T>
uint32_t v60_cpu::op_rot() {
  decode_count_and_operand<T>(*this);
  int count = static_cast<int8_t>(m_op1);
  T value = read_second<T>(*this);
  T result = value;
  if (count > 0) {
    result = rotate_left(value, static_cast<uint32_t>(count));
    // The last bit to leave the top has re-entered at bit 0, even after whole turns: byte 0x81 by
    // 1 gives 0x03, CY = 1.
    m_cy = result & 1;
  } else if (count < 0) {
    result = rotate_right(value, static_cast<uint32_t>(-count));
    m_cy = top_bit(result);
  } else {
    m_cy = 0;
  }
  m_ov = 0;
  set_sign_zero(*this, result);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// ROTC.x count, dst: rotate through the carry, a ring of width + 1 bits
template <typename T>
uint32_t v60_cpu::op_rotc() {
  decode_count_and_operand<T>(*this);
  int count = static_cast<int8_t>(m_op1);
  T value = read_second<T>(*this);
  // Any nonzero m_cy means set, but the loops need exactly 0 or 1 to merge into the value.
  uint8_t carry = m_cy ? 1 : 0;
  if (count > 0) {
    // The ring returns to its start after width + 1 steps, so a byte count of 10 is one step.
    uint32_t n = static_cast<uint32_t>(count) % (width<T> + 1);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t out = top_bit(value);
      value = static_cast<T>((value << 1) | carry);
      carry = out;
    }
    m_cy = carry;
  } else if (count < 0 && count != -128) {
    uint32_t n = static_cast<uint32_t>(-count) % (width<T> + 1);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t out = value & 1;
      // The cast to T keeps the 32-bit case an unsigned shift into bit 31.
      value = static_cast<T>((value >> 1) | (T(carry) << (width<T> - 1)));
      carry = out;
    }
    m_cy = carry;
  } else if (count == 0) {
    // A count of -128 matches no branch, so it leaves both the value and CY as they were.
    m_cy = 0;
  }
  m_ov = 0;
  set_sign_zero(*this, value);
  write_second<T>(*this, value);
  return two_operand_length(*this);
}

v60_rows v60_shift_rotate_rows() {
  using c = v60_cpu;
  // A mask of 0xff matches one opcode exactly. Naming a handler here also instantiates its
  // template for that size.
  static constexpr v60_opcode_row rows[] = {
      {0xa9, 0xff, &c::op_shl<uint8_t>, "shl.b"},    {0xab, 0xff, &c::op_shl<uint16_t>, "shl.h"},
      {0xad, 0xff, &c::op_shl<uint32_t>, "shl.w"},   {0xb9, 0xff, &c::op_sha<uint8_t>, "sha.b"},
      {0xbb, 0xff, &c::op_sha<uint16_t>, "sha.h"},   {0xbd, 0xff, &c::op_sha<uint32_t>, "sha.w"},
      {0x89, 0xff, &c::op_rot<uint8_t>, "rot.b"},    {0x8b, 0xff, &c::op_rot<uint16_t>, "rot.h"},
      {0x8d, 0xff, &c::op_rot<uint32_t>, "rot.w"},   {0x99, 0xff, &c::op_rotc<uint8_t>, "rotc.b"},
      {0x9b, 0xff, &c::op_rotc<uint16_t>, "rotc.h"}, {0x9d, 0xff, &c::op_rotc<uint32_t>, "rotc.w"},
  };
  return {rows, {}, {}};
}
