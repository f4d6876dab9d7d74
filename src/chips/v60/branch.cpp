// Conditional, counted and unconditional branches; jumps, calls, returns and
// stack frames. Displacements count from the branch instruction's own address.
#include <utility>

#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

// Bcc disp8
template <int Cond>
uint32_t v60_cpu::op_bcc_short() {
  uint32_t& pc = m_reg[v60_reg::pc];
  if (!condition_holds(Cond)) return 2;
  pc += static_cast<uint32_t>(static_cast<int8_t>(fetch8(pc + 1)));
  return 0;
}

// Bcc disp16
template <int Cond>
uint32_t v60_cpu::op_bcc_long() {
  uint32_t& pc = m_reg[v60_reg::pc];
  if (!condition_holds(Cond)) return 3;
  pc += static_cast<uint32_t>(static_cast<int16_t>(fetch16(pc + 1)));
  return 0;
}

// DBcc Rn, disp16: decrement, branch while not zero and the condition holds
template <int Cond>
uint32_t v60_cpu::op_dbcc(uint8_t reg) {
  uint32_t& pc = m_reg[v60_reg::pc];
  uint32_t value = --m_reg[reg & 0x1f];
  if (value == 0 || !condition_holds(Cond)) return 4;
  pc += static_cast<uint32_t>(static_cast<int16_t>(fetch16(pc + 2)));
  return 0;
}

// TB Rn, disp16: branch when Rn is zero
uint32_t v60_cpu::op_tb(uint8_t reg) {
  uint32_t& pc = m_reg[v60_reg::pc];
  if (m_reg[reg & 0x1f] != 0) return 4;
  pc += static_cast<uint32_t>(static_cast<int16_t>(fetch16(pc + 2)));
  return 0;
}

// BSR disp16
uint32_t v60_cpu::op_bsr() {
  uint32_t& pc = m_reg[v60_reg::pc];
  push(pc + 3);
  pc += static_cast<uint32_t>(static_cast<int16_t>(fetch16(pc + 1)));
  return 0;
}

namespace {

// The target of JMP and JSR: a memory operand's effective address.
uint32_t jump_target(v60_cpu& cpu) {
  cpu.decode_single_operand(by_address, 0);
  if (cpu.m_amflag != 0) {
    cpu.guest_fault("v60: assertion \"m_amflag == 0\" failed (PC=%06x)", cpu.m_reg[v60_reg::pc]);
  }
  return cpu.m_op1;
}

}  // namespace

// JMP target
uint32_t v60_cpu::op_jmp() {
  m_reg[v60_reg::pc] = jump_target(*this);
  return 0;
}

// JSR target
uint32_t v60_cpu::op_jsr() {
  uint32_t target = jump_target(*this);
  push(m_reg[v60_reg::pc] + 1 + m_op1_spec_len);
  m_reg[v60_reg::pc] = target;
  return 0;
}

// CALL target, arguments: AP points at the arguments
uint32_t v60_cpu::op_call() {
  decode_two_operands<by_address, by_address>(0, 2);
  push(m_reg[v60_reg::ap]);
  m_reg[v60_reg::ap] = m_op2;
  push(m_reg[v60_reg::pc] + two_operand_length(*this));
  m_reg[v60_reg::pc] = m_op1;
  return 0;
}

// RET count: PC and AP from the stack, then the argument bytes released
uint32_t v60_cpu::op_ret() {
  decode_single_operand(by_value, 2);
  m_reg[v60_reg::pc] = pop();
  m_reg[v60_reg::ap] = pop();
  m_reg[v60_reg::sp] += m_op1;
  return 0;
}

// PREPARE size: a frame of that many bytes
uint32_t v60_cpu::op_prepare() {
  uint32_t length = 1 + decode_single_operand(by_value, 2);
  push(m_reg[v60_reg::fp]);
  m_reg[v60_reg::fp] = m_reg[v60_reg::sp];
  m_reg[v60_reg::sp] -= m_op1;
  return length;
}

// DISPOSE
uint32_t v60_cpu::op_dispose() {
  m_reg[v60_reg::sp] = m_reg[v60_reg::fp];
  m_reg[v60_reg::fp] = pop();
  return 1;
}

// RSR
uint32_t v60_cpu::op_rsr() {
  m_reg[v60_reg::pc] = pop();
  return 0;
}

namespace {

using c = v60_cpu;

template <std::size_t... I>
constexpr std::array<v60_opcode_row, 30> make_branch_rows(std::index_sequence<I...>) {
  constexpr const char* names[16] = {"bv", "bnv", "bl", "bnl", "be",  "bne", "bnh", "bh",
                                     "bn", "bp",  "br", "",    "blt", "bge", "ble", "bgt"};
  // Code 11 (never) has no row: 6B and 7B stop the program.
  constexpr int codes[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15};
  return {v60_opcode_row{static_cast<uint8_t>(0x60 + codes[I]), 0xff, &c::op_bcc_short<codes[I]>,
                         names[codes[I]]}...,
          v60_opcode_row{static_cast<uint8_t>(0x70 + codes[I]), 0xff, &c::op_bcc_long<codes[I]>,
                         names[codes[I]]}...};
}

}  // namespace

v60_rows v60_branch_rows() {
  using c = v60_cpu;
  static constexpr auto branch_rows = make_branch_rows(std::make_index_sequence<15>());

  static constexpr v60_opcode_row rows[] = {
      {0x48, 0xff, &c::op_bsr, "bsr"},         {0x49, 0xff, &c::op_call, "call"},
      {0xd6, 0xfe, &c::op_jmp, "jmp"},         {0xe8, 0xfe, &c::op_jsr, "jsr"},
      {0xe2, 0xfe, &c::op_ret, "ret"},         {0xde, 0xfe, &c::op_prepare, "prepare"},
      {0xcc, 0xff, &c::op_dispose, "dispose"}, {0xca, 0xff, &c::op_rsr, "rsr"},
  };

  // C6 holds the even condition codes, C7 the odd ones, at index code >> 1.
  static constexpr v60_counted_row counted_rows[] = {
      {0xc6, 0, &c::op_dbcc<0>, "dbv"},   {0xc6, 1, &c::op_dbcc<2>, "dbl"},
      {0xc6, 2, &c::op_dbcc<4>, "dbe"},   {0xc6, 3, &c::op_dbcc<6>, "dbnh"},
      {0xc6, 4, &c::op_dbcc<8>, "dbn"},   {0xc6, 5, &c::op_dbcc<10>, "dbr"},
      {0xc6, 6, &c::op_dbcc<12>, "dblt"}, {0xc6, 7, &c::op_dbcc<14>, "dble"},
      {0xc7, 0, &c::op_dbcc<1>, "dbnv"},  {0xc7, 1, &c::op_dbcc<3>, "dbnl"},
      {0xc7, 2, &c::op_dbcc<5>, "dbne"},  {0xc7, 3, &c::op_dbcc<7>, "dbh"},
      {0xc7, 4, &c::op_dbcc<9>, "dbp"},   {0xc7, 5, &c::op_tb, "tb"},
      {0xc7, 6, &c::op_dbcc<13>, "dbge"}, {0xc7, 7, &c::op_dbcc<15>, "dbgt"},
  };

  static constexpr auto main_rows = [] {
    std::array<v60_opcode_row, branch_rows.size() + std::size(rows)> all{};
    std::size_t n = 0;
    for (const auto& row : branch_rows) all[n++] = row;
    for (const auto& row : rows) all[n++] = row;
    return all;
  }();
  return {main_rows, {}, counted_rows};
}
