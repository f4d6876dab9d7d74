// Bit-string move and search (group 5B). A bit address is a byte address and a
// signed bit offset from bit 0 of that byte; bits count upwards from bit 0.
// Memory is touched one byte at a time, in order, through the bus.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// A bit address reduced to the byte that holds the bit and the bit within it.
// The offset is shifted as an unsigned number, so a negative offset reaches the
// lower bytes once the address is masked to 24 bits.
struct bit_cursor {
  uint32_t address;
  int bit;
};

bit_cursor reduce(uint32_t address, uint32_t offset) {
  return {address + (offset >> 3), static_cast<int>(offset & 7)};
}

// One bit of a move; R28 and R27 follow the bytes of the bit moved.
void move_bit(v60_cpu& cpu, uint32_t src_byte, bit_cursor src, uint32_t& dst_byte, bit_cursor dst) {
  uint32_t bit = (src_byte >> src.bit) & 1;
  dst_byte = (dst_byte & ~(1u << dst.bit)) | (bit << dst.bit);
  cpu.m_reg[28] = src.address;
  cpu.m_reg[27] = dst.address;
}

}  // namespace

// MOVBSU src, length, dst: upward from the first bits. R28 and R27 end at the
// bytes of the last bit moved.
uint32_t v60_cpu::op_movbsu() {
  decode_counted_operands(&v60_cpu::decode_bit_address, 10, &v60_cpu::decode_bit_address, 10);
  bit_cursor src = reduce(m_op1, m_op1_bit_offset);
  bit_cursor dst = reduce(m_op2, m_op2_bit_offset);
  uint32_t src_byte = m_program->read8(src.address);
  uint32_t dst_byte = m_program->read8(dst.address);
  for (uint32_t i = 0; i < m_op1_len; ++i) {
    move_bit(*this, src_byte, src, dst_byte, dst);
    if (++src.bit == 8) {
      src.bit = 0;
      src_byte = m_program->read8(++src.address);
    }
    if (++dst.bit == 8) {
      m_program->write8(dst.address, static_cast<uint8_t>(dst_byte));
      dst.bit = 0;
      dst_byte = m_program->read8(++dst.address);
    }
  }
  if (dst.bit != 0) m_program->write8(dst.address, static_cast<uint8_t>(dst_byte));
  return counted_length();
}

// MOVBSD src, length, dst: downward from the last bits
uint32_t v60_cpu::op_movbsd() {
  decode_counted_operands(&v60_cpu::decode_bit_address, 10, &v60_cpu::decode_bit_address, 10);
  bit_cursor src = reduce(m_op1, m_op1_bit_offset + m_op1_len - 1);
  bit_cursor dst = reduce(m_op2, m_op2_bit_offset + m_op1_len - 1);
  uint32_t src_byte = m_program->read8(src.address);
  uint32_t dst_byte = m_program->read8(dst.address);
  for (uint32_t i = 0; i < m_op1_len; ++i) {
    move_bit(*this, src_byte, src, dst_byte, dst);
    if (--src.bit < 0) {
      src.bit = 7;
      src_byte = m_program->read8(--src.address);
    }
    if (--dst.bit < 0) {
      m_program->write8(dst.address, static_cast<uint8_t>(dst_byte));
      dst.bit = 7;
      dst_byte = m_program->read8(--dst.address);
    }
  }
  if (dst.bit != 7) m_program->write8(dst.address, static_cast<uint8_t>(dst_byte));
  return counted_length();
}

// SCH0BSU src, length, dst (and SCH1BSU): dst = the number of bits passed
// before the first bit of the value searched for; Z when there was none
template <uint8_t Bit>
uint32_t v60_cpu::op_schbsu() {
  decode_counted_operand(&v60_cpu::decode_bit_address, 10);
  bit_cursor cursor = reduce(m_op1, m_op1_bit_offset);
  uint32_t byte = m_program->read8(cursor.address);
  uint32_t i = 0;
  bool found = false;
  for (; i < m_op1_len; ++i) {
    m_reg[28] = cursor.address;
    if (((byte >> cursor.bit) & 1) == Bit) {
      found = true;
      break;
    }
    if (++cursor.bit == 8) {
      cursor.bit = 0;
      byte = m_program->read8(++cursor.address);
    }
  }
  m_z = !found;
  m_write_word = i;
  write_counted_result(2);
  return counted_length();
}

v60_rows v60_bitstring_rows() {
  using c = v60_cpu;
  static constexpr v60_group_row group_rows[] = {
      {0x5b, 0x00, &c::op_schbsu<0>, "sch0bsu"},
      {0x5b, 0x02, &c::op_schbsu<1>, "sch1bsu"},
      {0x5b, 0x08, &c::op_movbsu, "movbsu"},
      {0x5b, 0x09, &c::op_movbsd, "movbsd"},
  };
  return {{}, group_rows, {}};
}
