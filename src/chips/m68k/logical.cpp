// Logical operations, test and sign extension: AND, OR, EOR, NOT, ANDI, ORI
// and EORI on data destinations, TST, EXT and EXTB. All of them set N and Z
// from the result, clear V and C and leave X alone.
#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace logical_forms {

enum class op { and_, or_, eor };

template <op Op, int Size>
uint32_t apply(uint32_t s, uint32_t d) {
  uint32_t result;
  if constexpr (Op == op::and_) result = d & s;
  if constexpr (Op == op::or_) result = d | s;
  if constexpr (Op == op::eor) result = d ^ s;
  m68k_set_logic_flags<Size>(result);
  return result;
}

// AND.<size> <ea>,Dn and OR.<size> <ea>,Dn
template <op Op, int Size, m68k_ea C>
void to_dn() {
  m68k_operate_to_dn<Size, C>([](uint32_t s, uint32_t d) { return apply<Op, Size>(s, d); });
}

// AND.<size> Dn,<ea>, OR.<size> Dn,<ea> and EOR.<size> Dn,<ea>
template <op Op, int Size, m68k_ea C>
void to_ea() {
  m68k_operate_to_ea<Size, C>([](uint32_t s, uint32_t d) { return apply<Op, Size>(s, d); });
}

// ANDI, ORI and EORI.<size> #<data>,<ea>: the immediate comes first.
template <op Op, int Size, m68k_ea C>
void immediate() {
  m68k_operate_immediate<Size, C>([](uint32_t s, uint32_t d) { return apply<Op, Size>(s, d); });
}

// NOT.<size> <ea>
template <int Size, m68k_ea C>
void not_ea() {
  m68k_modify_ea<C, Size>(m68k_ir_reg_low(),
                          [](uint32_t d) { return apply<op::eor, Size>(m68k_size_mask<Size>, d); });
}

// TST.<size> <ea>; An, PC-relative and immediate operands from the 68020 on.
template <int Size, m68k_ea C>
void tst() {
  if constexpr (C == m68k_ea::an || C == m68k_ea::pc_disp || C == m68k_ea::pc_index ||
                C == m68k_ea::imm) {
    if (!m68k_in_class(m68k_class_020_or_later)) {
      m68k_raise_illegal();
      return;
    }
  }
  m68k_set_logic_flags<Size>(m68k_read_ea<C, Size>(m68k_ir_reg_low()));
}

// EXT.W Dn
void ext_w() {
  uint32_t& d = m68k_cpu.regs[m68k_ir_reg_low()];
  const uint32_t result = m68k_sign_extend8(d) & 0xFFFF;
  d = (d & 0xFFFF0000) | result;
  m68k_set_logic_flags<2>(result);
}

// EXT.L Dn
void ext_l() {
  uint32_t& d = m68k_cpu.regs[m68k_ir_reg_low()];
  d = m68k_sign_extend16(d);
  m68k_set_logic_flags<4>(d);
}

// EXTB.L Dn (68020 on)
void extb_l() {
  if (!m68k_in_class(m68k_class_020_or_later)) {
    m68k_raise_illegal();
    return;
  }
  uint32_t& d = m68k_cpu.regs[m68k_ir_reg_low()];
  d = m68k_sign_extend8(d);
  m68k_set_logic_flags<4>(d);
}

// AND and OR <ea>,Dn: immediate sources cost 10 and 16 on the 68000, 8 and
// 14 on the 68010.
constexpr m68k_cycles to_dn_cycles(int size, m68k_ea c) {
  const bool is_long = size == 4;
  const int late = 2 + m68k_ea_time_late(c, size);
  if (c == m68k_ea::imm) return m68k_cycles_of(is_long ? 16 : 10, is_long ? 14 : 8, late);
  return m68k_cycles_of((is_long ? 6 : 4) + m68k_ea_time_early(c, size), late);
}

// A destination that is read, changed and written, with the data register
// times of the 68000 and 68010.
constexpr m68k_cycles modify_cycles(int size, m68k_ea c, int dn_68000, int dn_68010) {
  if (c == m68k_ea::dn) return m68k_cycles_of(dn_68000, dn_68010, 2);
  return m68k_cycles_of((size == 4 ? 12 : 8) + m68k_ea_time_early(c, size),
                        4 + m68k_ea_time_late(c, size));
}

constexpr m68k_cycles immediate_cycles(op o, int size, m68k_ea c) {
  const bool is_long = size == 4;
  if (c == m68k_ea::dn) {
    if (!is_long) return m68k_cycles_of(8, 2);
    return o == op::and_ ? m68k_cycles_of(14, 2) : m68k_cycles_of(16, 14, 2);
  }
  return m68k_cycles_of((is_long ? 20 : 12) + m68k_ea_time_early(c, size),
                        4 + m68k_ea_time_late(c, size));
}

constexpr m68k_cycles tst_cycles(int size, m68k_ea c) {
  if (c == m68k_ea::imm) return m68k_cycles_of(0, 6);
  const int late = 2 + m68k_ea_time_late(c, size);
  if (c == m68k_ea::an || c == m68k_ea::pc_disp || c == m68k_ea::pc_index) {
    return m68k_cycles_of(0, late);
  }
  return m68k_cycles_of(4 + m68k_ea_time_early(c, size), late);
}

template <op Op, int Size>
void add_immediate_forms(m68k_opcode_rows& rows, uint32_t base) {
  constexpr uint32_t size_bits = m68k_size_field<Size>;
  m68k_for_each_ea(m68k_data_alterable_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(immediate<Op, Size, C>, base | size_bits, C, false, immediate_cycles(Op, Size, C));
  });
}

template <int Size>
void add_sized_forms(m68k_opcode_rows& rows) {
  constexpr uint32_t size_bits = m68k_size_field<Size>;
  constexpr bool is_long = Size == 4;
  m68k_for_each_ea(m68k_data_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(to_dn<op::and_, Size, C>, 0xC000 | size_bits, C, true, to_dn_cycles(Size, C));
    rows.add_ea(to_dn<op::or_, Size, C>, 0x8000 | size_bits, C, true, to_dn_cycles(Size, C));
    rows.add_ea(tst<Size, C>, 0x4A00 | size_bits, C, false, tst_cycles(Size, C));
  });
  if constexpr (Size != 1) {
    rows.add_ea(tst<Size, m68k_ea::an>, 0x4A00 | size_bits, m68k_ea::an, false,
                tst_cycles(Size, m68k_ea::an));
  }
  m68k_for_each_ea(m68k_memory_classes<Size>{}, [&]<m68k_ea C>() {
    const m68k_cycles cycles = modify_cycles(Size, C, 0, 0);
    rows.add_ea(to_ea<op::and_, Size, C>, 0xC100 | size_bits, C, true, cycles);
    rows.add_ea(to_ea<op::or_, Size, C>, 0x8100 | size_bits, C, true, cycles);
  });
  m68k_for_each_ea(m68k_data_alterable_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(to_ea<op::eor, Size, C>, 0xB100 | size_bits, C, true,
                modify_cycles(Size, C, is_long ? 8 : 4, is_long ? 6 : 4));
    rows.add_ea(not_ea<Size, C>, 0x4600 | size_bits, C, false,
                modify_cycles(Size, C, is_long ? 6 : 4, is_long ? 6 : 4));
  });
  add_immediate_forms<op::or_, Size>(rows, 0x0000);
  add_immediate_forms<op::and_, Size>(rows, 0x0200);
  add_immediate_forms<op::eor, Size>(rows, 0x0A00);
}

}  // namespace logical_forms
}  // namespace

void m68k_add_logical_forms(m68k_opcode_rows& rows) {
  using namespace logical_forms;
  add_sized_forms<1>(rows);
  add_sized_forms<2>(rows);
  add_sized_forms<4>(rows);
  rows.add(ext_w, 0xFFF8, 0x4880, m68k_cycles_of(4, 4));
  rows.add(ext_l, 0xFFF8, 0x48C0, m68k_cycles_of(4, 4));
  rows.add(extb_l, 0xFFF8, 0x49C0, m68k_cycles_of(0, 4));
}
