// Pushes and pops of single words and of register lists.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

void v60_cpu::push(uint32_t value) {
  m_reg[v60_reg::sp] -= 4;
  m_program->write32(m_reg[v60_reg::sp], value);
}

uint32_t v60_cpu::pop() {
  uint32_t value = m_program->read32(m_reg[v60_reg::sp]);
  m_reg[v60_reg::sp] += 4;
  return value;
}

// PUSH src
uint32_t v60_cpu::op_push() {
  uint32_t length = 1 + decode_single_operand(by_value, 2);
  push(m_op1);
  return length;
}

// POP dst: the stack moves before the destination is decoded
uint32_t v60_cpu::op_pop() {
  m_write_word = pop();
  uint32_t pc = m_reg[v60_reg::pc];
  m_spec_addr = pc + 1;
  m_spec_m = fetch8(pc) & 1;
  m_op_size = 2;
  m_op1_spec_len = decode_write();
  return 1 + m_op1_spec_len;
}

// PUSHM mask: bit 31 the PSW, then R30 down to R0, so R0 ends lowest
uint32_t v60_cpu::op_pushm() {
  uint32_t length = 1 + decode_single_operand(by_value, 2);
  uint32_t mask = m_op1;
  if (mask & 0x80000000) push(compose_psw());
  for (int n = 30; n >= 0; --n) {
    if (mask & (1u << n)) push(m_reg[n]);
  }
  return length;
}

// POPM mask: R0 up to R30, then the PSW's low half
uint32_t v60_cpu::op_popm() {
  uint32_t length = 1 + decode_single_operand(by_value, 2);
  uint32_t mask = m_op1;
  for (int n = 0; n <= 30; ++n) {
    if (mask & (1u << n)) m_reg[n] = pop();
  }
  if (mask & 0x80000000) {
    uint32_t low = m_program->read16(m_reg[v60_reg::sp]);
    write_psw((compose_psw() & 0xffff0000) | low);
    m_reg[v60_reg::sp] += 4;
  }
  return length;
}

v60_rows v60_stack_rows() {
  using c = v60_cpu;
  static constexpr v60_opcode_row rows[] = {
      {0xee, 0xfe, &c::op_push, "push"},
      {0xe6, 0xfe, &c::op_pop, "pop"},
      {0xec, 0xfe, &c::op_pushm, "pushm"},
      {0xe4, 0xfe, &c::op_popm, "popm"},
  };
  return {rows, {}, {}};
}
