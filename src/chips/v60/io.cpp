// Input and output through the I/O space.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

// IN.x port, dst. A read the bus could not serve yet (the stall flag) ends the
// instruction with length 0, so it runs again until the bus serves it.
template <typename T>
uint32_t v60_cpu::op_in() {
  decode_first_operand<by_address>(size_code<T>);
  T value;
  if constexpr (sizeof(T) == 1) value = static_cast<T>(m_io->read8(m_op1));
  if constexpr (sizeof(T) == 2) value = static_cast<T>(m_io->read16(m_op1));
  if constexpr (sizeof(T) == 4) value = m_io->read32(m_op1);
  if (m_input_stall) {
    m_input_stall = 0;
    return 0;
  }
  set_write_value<T>(*this, value);
  write_second_operand(size_code<T>);
  return two_operand_length(*this);
}

// OUT.x src, port
template <typename T>
uint32_t v60_cpu::op_out() {
  decode_two_operands<by_value, by_address>(size_code<T>, 2);
  if constexpr (sizeof(T) == 1) m_io->write8(m_op2, static_cast<uint8_t>(m_op1));
  if constexpr (sizeof(T) == 2) m_io->write16(m_op2, static_cast<uint16_t>(m_op1));
  if constexpr (sizeof(T) == 4) m_io->write32(m_op2, m_op1);
  return two_operand_length(*this);
}

v60_rows v60_io_rows() {
  using c = v60_cpu;
  static constexpr v60_opcode_row rows[] = {
      {0x20, 0xff, &c::op_in<uint8_t>, "in.b"},  {0x21, 0xff, &c::op_out<uint8_t>, "out.b"},
      {0x22, 0xff, &c::op_in<uint16_t>, "in.h"}, {0x23, 0xff, &c::op_out<uint16_t>, "out.h"},
      {0x24, 0xff, &c::op_in<uint32_t>, "in.w"}, {0x25, 0xff, &c::op_out<uint32_t>, "out.w"},
  };
  return {rows, {}, {}};
}
