// Operand formats of the group instructions (58-5D, 5F). The second byte holds
// the m bits of both specifiers (bit 6 the first, bit 5 the second); groups 5C
// and 5F keep it in m_inst_byte, the others in m_subop.
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// The outputs of one decoded operand.
struct operand_slot {
  uint32_t& value;
  uint8_t& is_reg;
  uint32_t& spec_len;
  uint32_t& bit_offset;
};

// Decodes the specifier at address with the given m bit; a bit decoder also
// gives the bit offset.
void decode_operand(v60_cpu& cpu, v60_cpu::decoder decode, uint8_t size, uint32_t address,
                    uint8_t m, operand_slot out) {
  cpu.m_spec_addr = address;
  cpu.m_spec_m = m;
  cpu.m_op_size = size;
  out.spec_len = decode == by_value ? enter_decoder(cpu, read_entry_table) : (cpu.*decode)();
  out.value = cpu.m_am_result;
  out.is_reg = cpu.m_amflag;
  if (decode == &v60_cpu::decode_bit_read || decode == &v60_cpu::decode_bit_address) {
    out.bit_offset = cpu.m_am_bit_offset;
  }
}

operand_slot first(v60_cpu& cpu) {
  return {cpu.m_op1, cpu.m_op1_is_reg, cpu.m_op1_spec_len, cpu.m_op1_bit_offset};
}

operand_slot second(v60_cpu& cpu) {
  return {cpu.m_op2, cpu.m_op2_is_reg, cpu.m_op2_spec_len, cpu.m_op2_bit_offset};
}

// Stores the write value through the specifier at address.
void store_operand(v60_cpu& cpu, uint8_t size, uint32_t address, uint8_t m) {
  cpu.m_spec_addr = address;
  cpu.m_spec_m = m;
  cpu.m_op_size = size;
  cpu.m_op2_spec_len = enter_decoder(cpu, write_entry_table);
}

}  // namespace

// Bit 7 set: the full contents of register (bits 4-0); clear: the byte itself.
uint32_t v60_cpu::length_byte(uint32_t address) {
  uint32_t b = fetch8(address);
  return (b & 0x80) ? m_reg[b & 0x1f] : b;
}

void v60_cpu::decode_fp_first_operand(decoder decode, uint8_t size) {
  decode_operand(*this, decode, size, m_reg[v60_reg::pc] + 2, m_inst_byte & 0x40, first(*this));
}

void v60_cpu::decode_fp_second_operand(decoder decode, uint8_t size) {
  decode_operand(*this, decode, size, m_reg[v60_reg::pc] + 2 + m_op1_spec_len, m_inst_byte & 0x20,
                 second(*this));
}

void v60_cpu::write_fp_second_operand(uint8_t size) {
  store_operand(*this, size, m_reg[v60_reg::pc] + 2 + m_op1_spec_len, m_inst_byte & 0x20);
}

uint32_t v60_cpu::fp_length() const {
  return 2 + m_op1_spec_len + m_op2_spec_len;
}

void v60_cpu::decode_string_operands(uint8_t size) {
  decode_counted_operands(by_address, size, by_address, size);
  m_op2_len = length_byte(m_reg[v60_reg::pc] + 3 + m_op1_spec_len + m_op2_spec_len);
}

uint32_t v60_cpu::string_length() const {
  return 4 + m_op1_spec_len + m_op2_spec_len;
}

void v60_cpu::decode_counted_operand(decoder decode, uint8_t size) {
  uint32_t pc = m_reg[v60_reg::pc];
  decode_operand(*this, decode, size, pc + 2, m_subop & 0x40, first(*this));
  m_op1_len = length_byte(pc + 2 + m_op1_spec_len);
}

void v60_cpu::decode_counted_operands(decoder decode1, uint8_t size1, decoder decode2,
                                      uint8_t size2) {
  decode_counted_operand(decode1, size1);
  decode_operand(*this, decode2, size2, m_reg[v60_reg::pc] + 3 + m_op1_spec_len, m_subop & 0x20,
                 second(*this));
}

void v60_cpu::write_counted_result(uint8_t size) {
  store_operand(*this, size, m_reg[v60_reg::pc] + 3 + m_op1_spec_len, m_subop & 0x20);
}

void v60_cpu::decode_decimal_operands(decoder decode1, uint8_t size1, decoder decode2,
                                      uint8_t size2) {
  uint32_t pc = m_reg[v60_reg::pc];
  decode_operand(*this, decode1, size1, pc + 2, m_subop & 0x40, first(*this));
  decode_operand(*this, decode2, size2, pc + 2 + m_op1_spec_len, m_subop & 0x20, second(*this));
  m_op1_len = length_byte(pc + 2 + m_op1_spec_len + m_op2_spec_len);
}

uint32_t v60_cpu::counted_length() const {
  return 3 + m_op1_spec_len + m_op2_spec_len;
}
