// System instructions: privileged registers, PSW access, traps and level
// changes, returns from interrupts, task switching, and the instructions this
// core treats as no-ops (HALT does not stop the processor, the TLB has no
// contents to clear).
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// Privileged register n (0-28) is register-file entry 36 + n.
constexpr uint32_t privileged_base = 36;
constexpr uint32_t last_privileged = 28;

// The PSW of a trap: execution level 0 (or the CHLVL level), bits 16-18, 27 and
// 29 cleared, bit 31 set; IS is kept.
constexpr uint32_t trap_psw(uint32_t old_psw) {
  return (old_psw & 0xd4f8ffff) | 0x80000000;
}

}  // namespace

void v60_cpu::enter_trap(uint32_t vector) {
  uint32_t entry = ((m_reg[v60_reg::sbr] & 0xfffff000) + vector * 4) & 0xffffff;
  m_reg[v60_reg::pc] = m_program->read32(entry);
  m_interrupt_taken = 1;
}

// HALT, NOP: the processor goes on with the next instruction
uint32_t v60_cpu::op_nop() {
  return 1;
}

// BRK
uint32_t v60_cpu::op_brk() {
  log_unhandled("Skipping BRK opcode! PC=%x", m_reg[v60_reg::pc]);
  return 1;
}

// CLRTLBA
uint32_t v60_cpu::op_clrtlba() {
  log_unhandled("Skipping CLRTLBA opcode! PC=%x\n", m_reg[v60_reg::pc]);
  return 1;
}

// CLRTLB address
uint32_t v60_cpu::op_clrtlb() {
  return 1 + decode_single_operand(by_value, 2);
}

// LDPR src, n: privileged register n = the operand's register value, or its
// address or immediate; loading a stack pointer does not change SP
uint32_t v60_cpu::op_ldpr() {
  decode_two_operands<by_address, by_value>(2, 2);
  if (m_op2 > last_privileged) guest_fault("Invalid operand on LDPR PC=%x\n", m_reg[v60_reg::pc]);
  m_reg[privileged_base + m_op2] = m_op1_is_reg ? m_reg[m_op1 & 0x1f] : m_op1;
  return two_operand_length(*this);
}

// STPR n, dst
uint32_t v60_cpu::op_stpr() {
  decode_first_operand<by_value>(2);
  if (m_op1 > last_privileged) guest_fault("Invalid operand on STPR PC=%x\n", m_reg[v60_reg::pc]);
  m_write_word = m_reg[privileged_base + m_op1];
  write_second_operand(2);
  return two_operand_length(*this);
}

// GETPSW dst
uint32_t v60_cpu::op_getpsw() {
  m_write_word = compose_psw();
  uint32_t pc = m_reg[v60_reg::pc];
  m_spec_addr = pc + 1;
  m_spec_m = fetch8(pc) & 1;
  m_op_size = 2;
  m_op1_spec_len = decode_write();
  return 1 + m_op1_spec_len;
}

// UPDPSW.W value, mask (and UPDPSW.H): the masked PSW bits take the value's
template <uint32_t Mask>
uint32_t v60_cpu::op_updpsw() {
  decode_two_operands<by_value, by_value>(2, 2);
  uint32_t value = m_op1 & Mask, mask = m_op2 & Mask;
  write_psw((compose_psw() & ~mask) | (value & mask));
  return two_operand_length(*this);
}

// TRAP condition:number
uint32_t v60_cpu::op_trap() {
  uint32_t length = 1 + decode_single_operand(by_value, 0);
  uint32_t number = m_op1 & 0x0f;
  if (!condition_holds((m_op1 >> 4) & 0x0f)) return length;
  uint32_t old_psw = compose_psw();
  write_psw(trap_psw(old_psw));
  push(((0x30 + number) << 24) | 4);
  push(old_psw);
  push(m_reg[v60_reg::pc] + length);
  enter_trap(48 + number);
  return 0;
}

// BRKV: traps whatever OV holds
uint32_t v60_cpu::op_brkv() {
  uint32_t pc = m_reg[v60_reg::pc];
  uint32_t old_psw = compose_psw();
  write_psw(trap_psw(old_psw));
  push(pc);
  push(0x15010004);
  push(old_psw);
  push(pc + 1);
  enter_trap(21);
  return 0;
}

// CHLVL level, value: the frame goes on the stack of the new level
uint32_t v60_cpu::op_chlvl() {
  decode_two_operands<by_value, by_value>(0, 0);
  uint32_t level = m_op1, value = m_op2;
  if (level > 3) guest_fault("Illegal data field on opCHLVL, PC=%x\n", m_reg[v60_reg::pc]);
  uint32_t old_psw = compose_psw();
  write_psw((((old_psw & 0xfcffffff) | (level << 24)) & 0xd7f8ffff) | 0x80000000);
  push(value);
  push(((24 + level) << 24) | 8);
  push(old_psw);
  push(m_reg[v60_reg::pc] + two_operand_length(*this));
  enter_trap(24 + level);
  return 0;
}

// TRAPFL: stops on a floating-point condition (PSW bits 12-8) that TKCW
// enables (bits 8-4); nothing in this core sets those PSW bits but the program
uint32_t v60_cpu::op_trapfl() {
  uint32_t psw = compose_psw();
  if ((psw >> 4) & m_reg[v60_reg::tkcw] & 0x1f0) {
    guest_fault("Hit TRAPFL! PC=%x\n", m_reg[v60_reg::pc]);
  }
  return 1;
}

// RETIS adjust (and RETIU): PC and PSW from the stack, then adjust more bytes
// released; the adjusted SP is the one the PSW write banks
uint32_t v60_cpu::op_retis() {
  decode_single_operand(by_value, 1);
  uint32_t sp = m_reg[v60_reg::sp];
  m_reg[v60_reg::pc] = m_program->read32(sp);
  uint32_t new_psw = m_program->read32(sp + 4);
  m_reg[v60_reg::sp] = sp + 8 + m_op1;
  write_psw(new_psw);
  return 0;
}

// STTASK mask: TKCW, the stack pointers SYCW names, then the masked registers
// are stored at TR
uint32_t v60_cpu::op_sttask() {
  uint32_t length = 1 + decode_single_operand(by_value, 2);
  uint32_t mask = m_op1;
  uint32_t address = m_reg[v60_reg::tr];
  write_psw(compose_psw() | 0x10000000);
  m_reg[v60_reg::isp] = m_reg[v60_reg::sp];
  auto store = [&](uint32_t value) {
    m_program->write32(address, value);
    address += 4;
  };
  store(m_reg[v60_reg::tkcw]);
  for (int n = 0; n < 4; ++n) {
    if (m_reg[v60_reg::sycw] & (0x100u << n)) store(m_reg[v60_reg::l0sp + n]);
  }
  for (int n = 0; n <= 30; ++n) {
    if (mask & (1u << n)) store(m_reg[n]);
  }
  return length;
}

// LDTASK mask, context: the reverse of STTASK, from the context address, which
// becomes TR
uint32_t v60_cpu::op_ldtask() {
  decode_two_operands<by_address, by_value>(2, 2);
  uint32_t mask = m_op1;
  uint32_t address = m_op2;
  write_psw(compose_psw() & 0xefffffff);
  m_reg[v60_reg::tr] = address;
  auto load = [&]() {
    uint32_t value = m_program->read32(address);
    address += 4;
    return value;
  };
  m_reg[v60_reg::tkcw] = load();
  for (int n = 0; n < 4; ++n) {
    if (m_reg[v60_reg::sycw] & (0x100u << n)) m_reg[v60_reg::l0sp + n] = load();
  }
  reload_stack_pointer();
  for (int n = 0; n <= 30; ++n) {
    if (mask & (1u << n)) m_reg[n] = load();
  }
  return two_operand_length(*this);
}

v60_rows v60_system_rows() {
  using c = v60_cpu;
  static constexpr v60_opcode_row rows[] = {
      {0x00, 0xff, &c::op_nop, "halt"},
      {0xcd, 0xff, &c::op_nop, "nop"},
      {0xc8, 0xff, &c::op_brk, "brk"},
      {0x10, 0xff, &c::op_clrtlba, "clrtlba"},
      {0xfe, 0xfe, &c::op_clrtlb, "clrtlb"},
      {0x12, 0xff, &c::op_ldpr, "ldpr"},
      {0x02, 0xff, &c::op_stpr, "stpr"},
      {0xf6, 0xfe, &c::op_getpsw, "getpsw"},
      {0x13, 0xff, &c::op_updpsw<0xffffff>, "updpsw.w"},
      {0x4a, 0xff, &c::op_updpsw<0xffff>, "updpsw.h"},
      {0xf8, 0xfe, &c::op_trap, "trap"},
      {0xc9, 0xff, &c::op_brkv, "brkv"},
      {0x4b, 0xff, &c::op_chlvl, "chlvl"},
      {0xcb, 0xff, &c::op_trapfl, "trapfl"},
      {0xfa, 0xfe, &c::op_retis, "retis"},
      {0xea, 0xfe, &c::op_retis, "retiu"},
      {0xfc, 0xfe, &c::op_sttask, "sttask"},
      {0x01, 0xff, &c::op_ldtask, "ldtask"},
  };
  return {rows, {}, {}};
}
