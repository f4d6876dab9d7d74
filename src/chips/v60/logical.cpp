// And, or, xor, not; test; test-and-set.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// Shared body of the two-operand forms. The op receives the old destination first and the source
// second, both narrowed to T, and S and Z follow the value written back.
template <typename T, typename Op>
uint32_t logic_in_place(v60_cpu& cpu, Op op) {
  // The destination is decoded by address because it is both read and written; the source is
  // needed only as a value.
  cpu.decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  T result = op(read_second<T>(cpu), T(cpu.m_op1));
  cpu.m_ov = 0;
  set_sign_zero(cpu, result);
  write_second<T>(cpu, result);
  return two_operand_length(cpu);
}

}  // namespace

// AND.x src, dst
template <typename T>
uint32_t v60_cpu::op_and() {
  return logic_in_place<T>(*this, [](T dst, T src) { return static_cast<T>(dst & src); });
}

// OR.x src, dst
template <typename T>
uint32_t v60_cpu::op_or() {
  return logic_in_place<T>(*this, [](T dst, T src) { return static_cast<T>(dst | src); });
}

// XOR.x src, dst
template <typename T>
uint32_t v60_cpu::op_xor() {
  return logic_in_place<T>(*this, [](T dst, T src) { return static_cast<T>(dst ^ src); });
}

// NOT.x src, dst: dst = complement of src
template <typename T>
uint32_t v60_cpu::op_not() {
  decode_first_operand<by_value>(size_code<T>);
  // The complement is taken at 32 bits, so the cast must drop the upper ones: byte 0xff gives
  // 0xffffff00, then 0x00.
  T result = static_cast<T>(~m_op1);
  m_ov = 0;
  set_sign_zero(*this, result);
  // The value must be in place before the call below, which decodes the destination and stores it
  // in one step.
  set_write_value<T>(*this, result);
  write_second_operand(size_code<T>);
  return two_operand_length(*this);
}

// TEST.x src
template <typename T>
uint32_t v60_cpu::op_test() {
  // The 1 counts the opcode byte ahead of the operand specifier.
  uint32_t length = 1 + decode_single_operand(by_value, size_code<T>);
  m_cy = 0;
  m_ov = 0;
  set_sign_zero(*this, T(m_op1));
  return length;
}

// TASI dst: the byte becomes 0xff; flags of dst - 0xff
uint32_t v60_cpu::op_tasi() {
  uint32_t length = 1 + decode_single_operand(by_address, 0);
  uint8_t value = read_first<uint8_t>(*this);
  // Subtracting 0xff equals adding 1 modulo 256, so 0xff gives 0.
  uint8_t difference = static_cast<uint8_t>(value + 1);
  // Every byte below 0xff borrows.
  m_cy = value != 0xff;
  m_z = value == 0xff;
  // As signed bytes 0xff is -1, so only 127 - (-1) = 128 overflows.
  m_ov = value == 0x7f;
  m_s = top_bit(difference);
  // The flags describe the byte as it was before this store, so Z tells the program it was already
  // 0xff.
  write_first<uint8_t>(*this, 0xff);
  return length;
}

v60_rows v60_logical_rows() {
  using c = v60_cpu;
  // Mask 0xfe leaves bit 0 out of the match, so the tasi row covers 0xe0 and 0xe1.
  static constexpr v60_opcode_row rows[] = {
      {0xa0, 0xff, &c::op_and<uint8_t>, "and.b"},    {0xa2, 0xff, &c::op_and<uint16_t>, "and.h"},
      {0xa4, 0xff, &c::op_and<uint32_t>, "and.w"},   {0x88, 0xff, &c::op_or<uint8_t>, "or.b"},
      {0x8a, 0xff, &c::op_or<uint16_t>, "or.h"},     {0x8c, 0xff, &c::op_or<uint32_t>, "or.w"},
      {0xb0, 0xff, &c::op_xor<uint8_t>, "xor.b"},    {0xb2, 0xff, &c::op_xor<uint16_t>, "xor.h"},
      {0xb4, 0xff, &c::op_xor<uint32_t>, "xor.w"},   {0x38, 0xff, &c::op_not<uint8_t>, "not.b"},
      {0x3a, 0xff, &c::op_not<uint16_t>, "not.h"},   {0x3c, 0xff, &c::op_not<uint32_t>, "not.w"},
      {0xf0, 0xfe, &c::op_test<uint8_t>, "test.b"},  {0xf2, 0xfe, &c::op_test<uint16_t>, "test.h"},
      {0xf4, 0xfe, &c::op_test<uint32_t>, "test.w"}, {0xe0, 0xfe, &c::op_tasi, "tasi"},
  };
  return {rows, {}, {}};
}
