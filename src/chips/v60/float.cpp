// Short-real floating point (group 5C) and the integer/real conversions (group
// 5F). Operands are IEEE single-precision values held in words; arithmetic is
// single precision, rounded to nearest with ties to even, and raises nothing:
// infinities and NaNs are results like any other, and no PSW bit records them.
#include <bit>
#include <cmath>

#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

float as_float(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

uint32_t as_bits(float value) {
  return std::bit_cast<uint32_t>(value);
}

// The flags of an arithmetic result: Z only for the all-zero pattern (+0.0).
void set_real_flags(v60_cpu& cpu, uint32_t result) {
  cpu.m_cy = 0;
  cpu.m_ov = 0;
  cpu.m_s = result >> 31;
  cpu.m_z = result == 0;
}

enum arith_operation { add_operation, subtract_operation, multiply_operation, divide_operation };

// The rounded integral value of CVT.SW as a 64-bit integer. NaNs and values
// outside the 64-bit range have no such integer: they give 0, the low half of
// the processor's invalid-conversion value, and report overflow.
struct rounded_integer {
  int64_t value;
  bool valid;
};

rounded_integer to_integer(float rounded) {
  constexpr float limit = 9223372036854775808.0f;  // 2^63
  if (!(rounded >= -limit && rounded < limit)) return {0, false};
  return {static_cast<int64_t>(rounded), true};
}

}  // namespace

// ADDF.S src, dst (and SUBF.S, MULF.S, DIVF.S): dst = dst op src
template <int Operation>
uint32_t v60_cpu::op_arithf_s() {
  decode_fp_first_operand(by_value, 2);
  decode_fp_second_operand(by_address, 2);
  float src = as_float(m_op1);
  float dst = as_float(read_second<uint32_t>(*this));
  float result;
  if constexpr (Operation == add_operation) result = dst + src;
  if constexpr (Operation == subtract_operation) result = dst - src;
  if constexpr (Operation == multiply_operation) result = src * dst;
  if constexpr (Operation == divide_operation) result = dst / src;
  uint32_t bits = as_bits(result);
  write_second<uint32_t>(*this, bits);
  set_real_flags(*this, bits);
  return fp_length();
}

// CMPF.S src, dst: the flags of dst - src, so equal infinities compare as a NaN
uint32_t v60_cpu::op_cmpf_s() {
  decode_fp_first_operand(by_value, 2);
  decode_fp_second_operand(by_value, 2);
  float difference = as_float(m_op2) - as_float(m_op1);
  m_z = difference == 0.0f;
  m_s = difference < 0.0f;
  m_cy = 0;
  m_ov = 0;
  return fp_length();
}

// MOVF.S src, dst
uint32_t v60_cpu::op_movf_s() {
  decode_fp_first_operand(by_value, 2);
  m_write_word = m_op1;
  write_fp_second_operand(2);
  return fp_length();
}

// NEGF.S src, dst: the sign bit inverted, NaNs and zeros too
uint32_t v60_cpu::op_negf_s() {
  decode_fp_first_operand(by_value, 2);
  decode_fp_second_operand(by_address, 2);
  float value = as_float(m_op1);
  uint32_t result = m_op1 ^ 0x80000000u;
  write_second<uint32_t>(*this, result);
  m_ov = 0;
  m_cy = value > 0.0f;
  m_s = result >> 31;
  m_z = value == 0.0f;
  return fp_length();
}

// ABSF.S src, dst: only values below 0.0 are negated, so -0.0 and negative NaNs
// keep their sign bit
uint32_t v60_cpu::op_absf_s() {
  decode_fp_first_operand(by_value, 2);
  decode_fp_second_operand(by_address, 2);
  float value = as_float(m_op1);
  uint32_t result = value < 0.0f ? as_bits(-value) : m_op1;
  write_second<uint32_t>(*this, result);
  m_cy = 0;
  m_ov = 0;
  m_s = result >> 31;
  m_z = as_float(result) == 0.0f;
  return fp_length();
}

// SCLF.S count, dst: dst times 2 to the signed halfword count. The scaling is
// exact up to the final rounding for every count, as multiplying or dividing
// by the power of two is wherever that power fits a 32-bit integer.
uint32_t v60_cpu::op_sclf_s() {
  decode_fp_first_operand(by_value, 1);
  decode_fp_second_operand(by_address, 2);
  int count = static_cast<int16_t>(m_op1);
  uint32_t bits = as_bits(std::scalbn(as_float(read_second<uint32_t>(*this)), count));
  write_second<uint32_t>(*this, bits);
  set_real_flags(*this, bits);
  return fp_length();
}

// CVT.WS src, dst: signed word to short real
uint32_t v60_cpu::op_cvt_ws() {
  decode_fp_first_operand(by_value, 2);
  float result = static_cast<float>(static_cast<int32_t>(m_op1));
  m_write_word = as_bits(result);
  write_fp_second_operand(2);
  m_ov = 0;
  m_cy = result < 0.0f;
  m_s = m_write_word >> 31;
  m_z = result == 0.0f;
  return fp_length();
}

// CVT.SW src, dst: short real to word, rounded by TKCW bits 2-0 (0 to nearest
// with halfway cases away from zero, 1 down, 2 up, 3-7 towards zero); the word
// is the low half of the rounded value as a 64-bit integer
uint32_t v60_cpu::op_cvt_sw() {
  decode_fp_first_operand(by_value, 2);
  float value = as_float(m_op1);
  float rounded;
  switch (m_reg[v60_reg::tkcw] & 7) {
    case 0:
      rounded = std::round(value);
      break;
    case 1:
      rounded = std::floor(value);
      break;
    case 2:
      rounded = std::ceil(value);
      break;
    default:
      rounded = std::trunc(value);
      break;
  }
  rounded_integer v = to_integer(rounded);
  uint32_t result = static_cast<uint32_t>(static_cast<uint64_t>(v.value));
  m_write_word = result;
  write_fp_second_operand(2);
  m_s = result >> 31;
  m_ov = !v.valid || (m_s && v.value >= 0) || (!m_s && v.value <= -1);
  m_z = result == 0;
  return fp_length();
}

v60_rows v60_float_rows() {
  using c = v60_cpu;
  static constexpr v60_group_row group_rows[] = {
      {0x5c, 0x00, &c::op_cmpf_s, "cmpf.s"},
      {0x5c, 0x08, &c::op_movf_s, "movf.s"},
      {0x5c, 0x09, &c::op_negf_s, "negf.s"},
      {0x5c, 0x0a, &c::op_absf_s, "absf.s"},
      {0x5c, 0x10, &c::op_sclf_s, "sclf.s"},
      {0x5c, 0x18, &c::op_arithf_s<add_operation>, "addf.s"},
      {0x5c, 0x19, &c::op_arithf_s<subtract_operation>, "subf.s"},
      {0x5c, 0x1a, &c::op_arithf_s<multiply_operation>, "mulf.s"},
      {0x5c, 0x1b, &c::op_arithf_s<divide_operation>, "divf.s"},
      {0x5f, 0x00, &c::op_cvt_ws, "cvt.ws"},
      {0x5f, 0x01, &c::op_cvt_sw, "cvt.sw"},
  };
  return {{}, group_rows, {}};
}
