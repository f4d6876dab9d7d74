// Single-bit operations: BTST, BCHG, BCLR and BSET with the bit number in a
// data register or in an immediate word, and TAS. A data register is a 32-bit
// operand, anything else one byte; only Z changes (TAS sets N, Z, V and C).
#include "chips/m68k/alu.h"
#include "chips/m68k/families.h"

namespace {
namespace bit_operation_forms {

enum class op { test, change, clear, set };

// Z from the bit before the operation; the operand after it.
template <op Op>
uint32_t apply(uint32_t operand, uint32_t bit) {
  m68k_cpu.z_test = operand & bit;
  if constexpr (Op == op::change) return operand ^ bit;
  if constexpr (Op == op::clear) return operand & ~bit;
  if constexpr (Op == op::set) return operand | bit;
  return operand;
}

// The operation on Dn (bit number modulo 32) or on a byte (modulo 8).
template <op Op, m68k_ea C>
void operate(uint32_t number) {
  const uint32_t reg = m68k_ir_reg_low();
  if constexpr (C == m68k_ea::dn) {
    uint32_t& d = m68k_cpu.regs[reg];
    d = apply<Op>(d, 1u << (number & 31));
  } else if constexpr (Op == op::test) {
    apply<Op>(m68k_read_ea<C, 1>(reg), 1u << (number & 7));
  } else {
    const uint32_t bit = 1u << (number & 7);
    m68k_modify_ea<C, 1>(reg, [bit](uint32_t byte) { return apply<Op>(byte, bit); });
  }
}

// BTST/BCHG/BCLR/BSET Dn,<ea>
template <op Op, m68k_ea C>
void dynamic() {
  operate<Op, C>(m68k_cpu.regs[m68k_ir_reg_high()]);
}

// BTST/BCHG/BCLR/BSET #<n>,<ea>: the bit-number word comes before the
// destination's extension words; its high byte is ignored.
template <op Op, m68k_ea C>
void immediate() {
  operate<Op, C>(m68k_fetch16());
}

// TAS <ea>: the flags from the byte, then the byte with bit 7 set written
// back. The read and the write are two ordinary accesses.
template <m68k_ea C>
void tas() {
  m68k_modify_ea<C, 1>(m68k_ir_reg_low(), [](uint32_t byte) {
    m68k_set_logic_flags<1>(byte);
    return byte | 0x80;
  });
}

// 68000 and 68010 times of a register destination and of the memory base.
struct early_times {
  int dn;
  int memory;
  int memory_68010;
};

constexpr early_times times_of(op o, bool immediate_number) {
  if (immediate_number) {
    switch (o) {
      case op::test:
        return {10, 8, 8};
      case op::clear:
        return {14, 12, 12};
      default:
        return {12, 12, 12};
    }
  }
  switch (o) {
    case op::test:
      return {6, 4, 4};
    case op::clear:
      return {10, 8, 10};
    default:
      return {8, 8, 8};
  }
}

constexpr m68k_cycles bit_cycles(op o, bool immediate_number, m68k_ea c) {
  const early_times t = times_of(o, immediate_number);
  if (c == m68k_ea::dn) return m68k_cycles_of(t.dn, 4);
  const int late = c == m68k_ea::imm ? 6 : 4 + m68k_ea_time_late(c, 1);
  const int ea = m68k_ea_time_early(c, 1);
  return m68k_cycles_of(t.memory + ea, t.memory_68010 + ea, late);
}

template <op Op, class Classes>
void add_operation(m68k_opcode_rows& rows, uint32_t dynamic_base, uint32_t immediate_base) {
  m68k_for_each_ea(Classes{}, [&]<m68k_ea C>() {
    rows.add_ea(dynamic<Op, C>, dynamic_base, C, true, bit_cycles(Op, false, C));
    if constexpr (C != m68k_ea::imm) {
      rows.add_ea(immediate<Op, C>, immediate_base, C, false, bit_cycles(Op, true, C));
    }
  });
}

}  // namespace bit_operation_forms
}  // namespace

void m68k_add_bit_operation_forms(m68k_opcode_rows& rows) {
  using namespace bit_operation_forms;
  add_operation<op::test, m68k_byte_data_classes>(rows, 0x0100, 0x0800);
  add_operation<op::change, m68k_byte_data_alterable_classes>(rows, 0x0140, 0x0840);
  add_operation<op::clear, m68k_byte_data_alterable_classes>(rows, 0x0180, 0x0880);
  add_operation<op::set, m68k_byte_data_alterable_classes>(rows, 0x01C0, 0x08C0);
  m68k_for_each_ea(m68k_byte_data_alterable_classes{}, [&]<m68k_ea C>() {
    const m68k_cycles cycles = C == m68k_ea::dn ? m68k_cycles_of(4, 4)
                                                : m68k_cycles_of(14 + m68k_ea_time_early(C, 1),
                                                                 12 + m68k_ea_time_late(C, 1));
    rows.add_ea(tas<C>, 0x4AC0, C, false, cycles);
  });
}
