// Moves, address moves, sign and zero extension, truncation, bit and byte
// reversal, exchange, set-on-condition and the address checks.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

// MOV.x src, dst
template <typename T>
uint32_t v60_cpu::op_mov() {
  decode_first_operand<by_value>(size_code<T>);
  set_write_value<T>(*this, T(m_op1));
  write_second_operand(size_code<T>);
  return two_operand_length(*this);
}

// MOV.D src, dst: registers n (low word) and n+1, or two words low first
uint32_t v60_cpu::op_mov_d() {
  decode_two_operands<by_address, by_address>(3, 3);
  uint32_t low, high;
  if (m_op1_is_reg) {
    low = m_reg[m_op1 & 0x1f];
    high = m_reg[(m_op1 & 0x1f) + 1];
  } else {
    low = m_program->read32(m_op1);
    high = m_program->read32(m_op1 + 4);
  }
  if (m_op2_is_reg) {
    m_reg[m_op2 & 0x1f] = low;
    m_reg[(m_op2 & 0x1f) + 1] = high;
  } else {
    m_program->write32(m_op2, low);
    m_program->write32(m_op2 + 4, high);
  }
  return two_operand_length(*this);
}

// MOVEA.x src, dst: the effective address (or register number) as a word
template <typename T>
uint32_t v60_cpu::op_movea() {
  decode_first_operand<by_address>(size_code<T>);
  m_write_word = m_op1;
  write_second_operand(2);
  return two_operand_length(*this);
}

// MOVS.xy src, dst: sign-extend
template <typename From, typename To>
uint32_t v60_cpu::op_movs() {
  decode_first_operand<by_value>(size_code<From>);
  set_write_value<To>(*this, static_cast<To>(static_cast<signed_of<From>>(From(m_op1))));
  write_second_operand(size_code<To>);
  return two_operand_length(*this);
}

// MOVZ.xy src, dst: zero-extend
template <typename From, typename To>
uint32_t v60_cpu::op_movz() {
  decode_first_operand<by_value>(size_code<From>);
  set_write_value<To>(*this, static_cast<To>(From(m_op1)));
  write_second_operand(size_code<To>);
  return two_operand_length(*this);
}

// MOVT.xy src, dst: truncate; OV when the dropped bits are not copies of the
// result's sign bit
template <typename From, typename To>
uint32_t v60_cpu::op_movt() {
  decode_first_operand<by_value>(size_code<From>);
  From value = From(m_op1);
  To result = static_cast<To>(value);
  From extended = static_cast<From>(static_cast<signed_of<To>>(result));
  m_ov = extended != value;
  set_write_value<To>(*this, result);
  write_second_operand(size_code<To>);
  return two_operand_length(*this);
}

// RVBIT src, dst: the byte's bit order reversed
uint32_t v60_cpu::op_rvbit() {
  decode_first_operand<by_value>(0);
  uint8_t value = static_cast<uint8_t>(m_op1);
  uint8_t result = 0;
  for (int i = 0; i < 8; ++i)
    result = static_cast<uint8_t>(result | (((value >> i) & 1) << (7 - i)));
  m_write_byte = result;
  write_second_operand(0);
  return two_operand_length(*this);
}

// RVBYT src, dst: the word's byte order reversed
uint32_t v60_cpu::op_rvbyt() {
  decode_first_operand<by_value>(2);
  uint32_t v = m_op1;
  m_write_word = (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
  write_second_operand(2);
  return two_operand_length(*this);
}

// XCH.x op1, op2
template <typename T>
uint32_t v60_cpu::op_xch() {
  decode_two_operands<by_address, by_address>(size_code<T>, size_code<T>);
  T first = read_first<T>(*this);
  T second = read_second<T>(*this);
  write_first<T>(*this, second);
  write_second<T>(*this, first);
  return two_operand_length(*this);
}

// SETF cond, dst: 1 when the condition holds, else 0
uint32_t v60_cpu::op_setf() {
  decode_first_operand<by_value>(0);
  m_write_byte = condition_holds(m_op1 & 0x0f) ? 1 : 0;
  write_second_operand(0);
  return two_operand_length(*this);
}

// CHKAR / CHKAW / CHKAE op1, op2: no access check is made
uint32_t v60_cpu::op_chka() {
  decode_two_operands<by_value, by_value>(0, 0);
  m_cy = 0;
  m_s = 0;
  m_z = 1;
  return two_operand_length(*this);
}

v60_rows v60_move_rows() {
  using c = v60_cpu;
  using u8 = uint8_t;
  using u16 = uint16_t;
  using u32 = uint32_t;
  static constexpr v60_opcode_row rows[] = {
      {0x09, 0xff, &c::op_mov<u8>, "mov.b"},
      {0x1b, 0xff, &c::op_mov<u16>, "mov.h"},
      {0x2d, 0xff, &c::op_mov<u32>, "mov.w"},
      {0x3f, 0xff, &c::op_mov_d, "mov.d"},
      {0x40, 0xff, &c::op_movea<u8>, "movea.b"},
      {0x42, 0xff, &c::op_movea<u16>, "movea.h"},
      {0x44, 0xff, &c::op_movea<u32>, "movea.w"},
      {0x0a, 0xff, &c::op_movs<u8, u16>, "movs.bh"},
      {0x0c, 0xff, &c::op_movs<u8, u32>, "movs.bw"},
      {0x1c, 0xff, &c::op_movs<u16, u32>, "movs.hw"},
      {0x0b, 0xff, &c::op_movz<u8, u16>, "movz.bh"},
      {0x0d, 0xff, &c::op_movz<u8, u32>, "movz.bw"},
      {0x1d, 0xff, &c::op_movz<u16, u32>, "movz.hw"},
      {0x19, 0xff, &c::op_movt<u16, u8>, "movt.hb"},
      {0x29, 0xff, &c::op_movt<u32, u8>, "movt.wb"},
      {0x2b, 0xff, &c::op_movt<u32, u16>, "movt.wh"},
      {0x08, 0xff, &c::op_rvbit, "rvbit"},
      {0x2c, 0xff, &c::op_rvbyt, "rvbyt"},
      {0x41, 0xff, &c::op_xch<u8>, "xch.b"},
      {0x43, 0xff, &c::op_xch<u16>, "xch.h"},
      {0x45, 0xff, &c::op_xch<u32>, "xch.w"},
      {0x47, 0xff, &c::op_setf, "setf"},
      {0x4d, 0xff, &c::op_chka, "chkar"},
      {0x4e, 0xff, &c::op_chka, "chkaw"},
      {0x4f, 0xff, &c::op_chka, "chkae"},
  };
  return {rows, {}, {}};
}
