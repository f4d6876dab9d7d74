// Single-bit instructions on a word: the bit number is the first operand AND 31.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// Decodes bit number and word, sets CY and Z from the old bit, writes the word
// that change() makes of it.
template <typename Change>
uint32_t change_bit(v60_cpu& cpu, Change change) {
  cpu.decode_two_operands<by_value, by_address>(2, 2);
  uint32_t mask = 1u << (cpu.m_op1 & 31);
  uint32_t word = read_second<uint32_t>(cpu);
  cpu.m_cy = (word & mask) != 0;
  cpu.m_z = !cpu.m_cy;
  write_second<uint32_t>(cpu, change(word, mask));
  return two_operand_length(cpu);
}

}  // namespace

// TEST1 bit, src
uint32_t v60_cpu::op_test1() {
  decode_two_operands<by_value, by_value>(2, 2);
  test_bit(*this);
  return two_operand_length(*this);
}

// SET1 bit, dst
uint32_t v60_cpu::op_set1() {
  return change_bit(*this, [](uint32_t word, uint32_t mask) { return word | mask; });
}

// CLR1 bit, dst
uint32_t v60_cpu::op_clr1() {
  return change_bit(*this, [](uint32_t word, uint32_t mask) { return word & ~mask; });
}

// NOT1 bit, dst
uint32_t v60_cpu::op_not1() {
  return change_bit(*this, [](uint32_t word, uint32_t mask) { return word ^ mask; });
}

v60_rows v60_bit_rows() {
  using c = v60_cpu;
  static constexpr v60_opcode_row rows[] = {
      {0x87, 0xff, &c::op_test1, "test1"},
      {0x97, 0xff, &c::op_set1, "set1"},
      {0xa7, 0xff, &c::op_clr1, "clr1"},
      {0xb7, 0xff, &c::op_not1, "not1"},
  };
  return {rows, {}, {}};
}
