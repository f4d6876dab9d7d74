// Additions, subtractions and negations: ADD, ADDA, ADDI, ADDQ, ADDX, SUB,
// SUBA, SUBI, SUBQ, SUBX, NEG and NEGX. One handler per form, templated on the
// operation (addition or subtraction), the size and the addressing class.
#include "chips/m68k/alu.h"
#include "chips/m68k/families.h"

namespace {
namespace arithmetic_forms {

enum class op { add, sub };

template <op Op, int Size, bool Sticky = false>
uint32_t apply(uint32_t s, uint32_t d, uint32_t x = 0) {
  if constexpr (Op == op::add) return m68k_add_with_flags<Size, Sticky>(s, d, x);
  return m68k_sub_with_flags<Size, true, Sticky>(s, d, x);
}

// The quick value of ADDQ and SUBQ: 1 to 8, the field 0 standing for 8.
uint32_t quick_value() {
  return ((m68k_ir_reg_high() - 1) & 7) + 1;
}

// ADD.<size> <ea>,Dn and SUB.<size> <ea>,Dn
template <op Op, int Size, m68k_ea C>
void to_dn() {
  m68k_operate_to_dn<Size, C>([](uint32_t s, uint32_t d) { return apply<Op, Size>(s, d); });
}

// ADD.<size> Dn,<ea> and SUB.<size> Dn,<ea>
template <op Op, int Size, m68k_ea C>
void to_ea() {
  m68k_operate_to_ea<Size, C>([](uint32_t s, uint32_t d) { return apply<Op, Size>(s, d); });
}

// ADDA.<size> <ea>,An and SUBA.<size> <ea>,An: no flag changes; An is taken
// after the source's own step.
template <op Op, int Size, m68k_ea C>
void to_an() {
  const uint32_t s = m68k_sign_extend<Size>(m68k_read_ea<C, Size>(m68k_ir_reg_low()));
  uint32_t& an = m68k_cpu.regs[8 + m68k_ir_reg_high()];
  an = Op == op::add ? an + s : an - s;
}

// ADDI.<size> #<data>,<ea> and SUBI.<size> #<data>,<ea>: the immediate comes
// before the destination's extension words.
template <op Op, int Size, m68k_ea C>
void immediate() {
  m68k_operate_immediate<Size, C>([](uint32_t s, uint32_t d) { return apply<Op, Size>(s, d); });
}

// ADDQ.<size> #<data>,<ea> and SUBQ.<size> #<data>,<ea>; on An all 32 bits
// change and no flag does.
template <op Op, int Size, m68k_ea C>
void quick() {
  const uint32_t s = quick_value();
  if constexpr (C == m68k_ea::an) {
    uint32_t& an = m68k_cpu.regs[8 + m68k_ir_reg_low()];
    an = Op == op::add ? an + s : an - s;
  } else {
    m68k_modify_ea<C, Size>(m68k_ir_reg_low(), [s](uint32_t d) { return apply<Op, Size>(s, d); });
  }
}

// ADDX.<size> Dy,Dx and SUBX.<size> Dy,Dx
template <op Op, int Size>
void extended_registers() {
  const uint32_t s = m68k_cpu.regs[m68k_ir_reg_low()] & m68k_size_mask<Size>;
  const uint32_t reg = m68k_ir_reg_high();
  const uint32_t d = m68k_cpu.regs[reg] & m68k_size_mask<Size>;
  m68k_write_dn<Size>(reg, apply<Op, Size, true>(s, d, m68k_x_flag()));
}

// ADDX.<size> -(Ay),-(Ax) and SUBX.<size> -(Ay),-(Ax): the source is stepped
// and read first; a byte on A7 steps by 2.
template <op Op, int Size, bool SourceA7, bool DestinationA7>
void extended_memory() {
  uint32_t& ay = m68k_cpu.regs[8 + m68k_ir_reg_low()];
  ay -= SourceA7 ? 2 : Size;
  const uint32_t s = m68k_mem_read<Size>(ay);
  uint32_t& ax = m68k_cpu.regs[8 + m68k_ir_reg_high()];
  ax -= DestinationA7 ? 2 : Size;
  const uint32_t address = ax;
  const uint32_t d = m68k_mem_read<Size>(address);
  m68k_mem_write<Size>(address, apply<Op, Size, true>(s, d, m68k_x_flag()));
}

// NEG.<size> <ea>
template <int Size, m68k_ea C>
void neg() {
  m68k_modify_ea<C, Size>(m68k_ir_reg_low(), [](uint32_t d) { return apply<op::sub, Size>(d, 0); });
}

// NEGX.<size> <ea>: a zero result leaves Z as it was.
template <int Size, m68k_ea C>
void negx() {
  m68k_modify_ea<C, Size>(m68k_ir_reg_low(), [](uint32_t d) {
    return apply<op::sub, Size, true>(d, 0, m68k_x_flag());
  });
}

// ADD and SUB <ea>,Dn. Immediate sources cost 10 and 16 on the 68000, 8 and
// 14 on the 68010.
constexpr m68k_cycles to_dn_cycles(int size, m68k_ea c) {
  const bool is_long = size == 4;
  const int late = 2 + m68k_ea_time_late(c, size);
  if (c == m68k_ea::imm) return m68k_cycles_of(is_long ? 16 : 10, is_long ? 14 : 8, late);
  const int early = (is_long ? 6 : 4) + m68k_ea_time_early(c, size);
  return m68k_cycles_of(early, late);
}

// ADD, SUB Dn,<ea>; NEG, NEGX; and ADDQ, SUBQ on memory: read, change, write.
constexpr m68k_cycles modify_cycles(int size, m68k_ea c, int register_early) {
  if (c == m68k_ea::dn) return m68k_cycles_of(register_early, 2);
  return m68k_cycles_of((size == 4 ? 12 : 8) + m68k_ea_time_early(c, size),
                        4 + m68k_ea_time_late(c, size));
}

constexpr m68k_cycles to_an_cycles(int size, m68k_ea c) {
  const bool is_long = size == 4;
  const int late = 2 + m68k_ea_time_late(c, size);
  if (c == m68k_ea::imm) return m68k_cycles_of(is_long ? 16 : 14, is_long ? 14 : 12, late);
  return m68k_cycles_of((is_long ? 6 : 8) + m68k_ea_time_early(c, size), late);
}

constexpr m68k_cycles immediate_cycles(int size, m68k_ea c) {
  const bool is_long = size == 4;
  if (c == m68k_ea::dn) return m68k_cycles_of(is_long ? 16 : 8, is_long ? 14 : 8, 2);
  return m68k_cycles_of((is_long ? 20 : 12) + m68k_ea_time_early(c, size),
                        4 + m68k_ea_time_late(c, size));
}

// ADDQ.W to An takes 4 on the 68000, SUBQ.W 8; both 4 on the 68010.
constexpr m68k_cycles quick_cycles(op o, int size, m68k_ea c) {
  const bool is_long = size == 4;
  if (c == m68k_ea::an) {
    if (is_long) return m68k_cycles_of(8, 2);
    return m68k_cycles_of(o == op::add ? 4 : 8, 4, 2);
  }
  return modify_cycles(size, c, is_long ? 8 : 4);
}

template <op Op, int Size>
void add_sized_forms(m68k_opcode_rows& rows, uint32_t base, uint32_t immediate_base,
                     uint32_t quick_base) {
  constexpr uint32_t size_bits = m68k_size_field<Size>;
  m68k_for_each_ea(m68k_source_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(to_dn<Op, Size, C>, base | size_bits, C, true, to_dn_cycles(Size, C));
  });
  m68k_for_each_ea(m68k_memory_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(to_ea<Op, Size, C>, base | 0x100 | size_bits, C, true, modify_cycles(Size, C, 0));
  });
  m68k_for_each_ea(m68k_data_alterable_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(immediate<Op, Size, C>, immediate_base | size_bits, C, false,
                immediate_cycles(Size, C));
    rows.add_ea(quick<Op, Size, C>, quick_base | size_bits, C, true, quick_cycles(Op, Size, C));
  });
  if constexpr (Size != 1) {
    rows.add_ea(quick<Op, Size, m68k_ea::an>, quick_base | size_bits, m68k_ea::an, true,
                quick_cycles(Op, Size, m68k_ea::an));
    m68k_for_each_ea(m68k_all_word_classes{}, [&]<m68k_ea C>() {
      rows.add_ea(to_an<Op, Size, C>, base | (Size == 2 ? 0xC0 : 0x1C0), C, true,
                  to_an_cycles(Size, C));
    });
  }
  const bool is_long = Size == 4;
  const uint32_t extended = base | 0x100 | size_bits;
  rows.add(extended_registers<Op, Size>, 0xF1F8, extended,
           m68k_cycles_of(is_long ? 8 : 4, is_long ? 6 : 4, 2));
  const m68k_cycles memory = m68k_cycles_of(is_long ? 30 : 18, 12);
  rows.add(extended_memory<Op, Size, false, false>, 0xF1F8, extended | 0x08, memory);
  if constexpr (Size == 1) {
    rows.add(extended_memory<Op, Size, true, false>, 0xF1FF, extended | 0x0F, memory);
    rows.add(extended_memory<Op, Size, false, true>, 0xFFF8, extended | 0x0E08, memory);
    rows.add(extended_memory<Op, Size, true, true>, 0xFFFF, extended | 0x0E0F, memory);
  }
}

template <int Size>
void add_negations(m68k_opcode_rows& rows) {
  constexpr uint32_t size_bits = m68k_size_field<Size>;
  m68k_for_each_ea(m68k_data_alterable_classes<Size>{}, [&]<m68k_ea C>() {
    const m68k_cycles cycles = modify_cycles(Size, C, Size == 4 ? 6 : 4);
    rows.add_ea(neg<Size, C>, 0x4400 | size_bits, C, false, cycles);
    rows.add_ea(negx<Size, C>, 0x4000 | size_bits, C, false, cycles);
  });
}

}  // namespace arithmetic_forms
}  // namespace

void m68k_add_arithmetic_forms(m68k_opcode_rows& rows) {
  using namespace arithmetic_forms;
  m68k_for_each_index<3>([&]<int N>() {
    constexpr int size = 1 << N;
    add_sized_forms<op::add, size>(rows, 0xD000, 0x0600, 0x5000);
    add_sized_forms<op::sub, size>(rows, 0x9000, 0x0400, 0x5100);
    add_negations<size>(rows);
  });
}
