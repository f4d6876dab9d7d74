// The store half of the two-operand format and the single-operand format.
#include "chips/v60/operand_format.h"

// Stores a result through the second operand's specifier or register, and decodes the lone operand
// of single-operand instructions. The store needs m_inst_byte and m_op1_spec_len from decoding the
// first operand, and the value in the m_write member.
void v60_cpu::write_second_operand(uint8_t size) {
  uint32_t pc = m_reg[v60_reg::pc];
  if (m_inst_byte & 0x80) {
    m_spec_addr = pc + 2 + m_op1_spec_len;
    m_spec_m = m_inst_byte & 0x20;
  } else if (m_inst_byte & 0x20) {
    uint32_t n = m_inst_byte & 0x1f;
    switch (size) {
      case 0:
        v60_detail::set_register<uint8_t>(*this, n, m_write_byte);
        break;
      case 1:
        v60_detail::set_register<uint16_t>(*this, n, m_write_half);
        break;
      default:
        v60_detail::set_register<uint32_t>(*this, n, m_write_word);
        break;
    }
    // The register number is part of the instruction byte, so no specifier bytes follow.
    m_op2_spec_len = 0;
    return;
  } else {
    m_spec_addr = pc + 2;
    m_spec_m = m_inst_byte & 0x40;
  }
  m_op_size = size;
  m_op2_spec_len = v60_detail::enter_decoder(*this, v60_detail::write_entry_table);
}

uint32_t v60_cpu::decode_single_operand(decoder decode, uint8_t size) {
  uint32_t pc = m_reg[v60_reg::pc];
  m_spec_addr = pc + 1;
  // Here the opcode's lowest bit is the m bit.
  m_spec_m = fetch8(pc) & 1;
  m_op_size = size;
  m_op1_spec_len = (this->*decode)();
  m_op1 = m_am_result;
  m_op1_is_reg = m_amflag;
  return m_op1_spec_len;
}
