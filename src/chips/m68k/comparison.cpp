// Comparisons: CMP, CMPA, CMPI and CMPM. They subtract, set N, Z, V and C and
// store nothing; X is never touched.
#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace comparison_forms {

constexpr bool is_pc_relative(m68k_ea c) {
  return c == m68k_ea::pc_disp || c == m68k_ea::pc_index;
}

// CMP.<size> <ea>,Dn
template <int Size, m68k_ea C>
void cmp() {
  const uint32_t s = m68k_read_ea<C, Size>(m68k_ir_reg_low());
  m68k_compare<Size>(s, m68k_cpu.regs[m68k_ir_reg_high()] & m68k_size_mask<Size>);
}

// CMPA.<size> <ea>,An: a 32-bit comparison with the sign-extended source,
// An taken after the source's own step.
template <int Size, m68k_ea C>
void cmpa() {
  const uint32_t s = m68k_sign_extend<Size>(m68k_read_ea<C, Size>(m68k_ir_reg_low()));
  m68k_compare<4>(s, m68k_cpu.regs[8 + m68k_ir_reg_high()]);
}

// CMPI.<size> #<data>,<ea>; the PC-relative destinations exist from the
// 68020 on and are relative to the word after the immediate.
template <int Size, m68k_ea C>
void cmpi() {
  if constexpr (is_pc_relative(C)) {
    if (!m68k_in_class(m68k_class_020_or_later)) {
      m68k_raise_illegal();
      return;
    }
  }
  const uint32_t s = m68k_read_ea<m68k_ea::imm, Size>(0);
  m68k_compare<Size>(s, m68k_read_ea<C, Size>(m68k_ir_reg_low()));
}

// CMPM.<size> (Ay)+,(Ax)+: the source is read and stepped first; a byte on A7
// steps by 2.
template <int Size, bool SourceA7, bool DestinationA7>
void cmpm() {
  uint32_t& ay = m68k_cpu.regs[8 + m68k_ir_reg_low()];
  const uint32_t s = m68k_mem_read<Size>(ay);
  ay += SourceA7 ? 2 : Size;
  uint32_t& ax = m68k_cpu.regs[8 + m68k_ir_reg_high()];
  const uint32_t d = m68k_mem_read<Size>(ax);
  ax += DestinationA7 ? 2 : Size;
  m68k_compare<Size>(s, d);
}

constexpr m68k_cycles cmp_cycles(int size, m68k_ea c, int early_base, int late_base) {
  return m68k_cycles_of(early_base + m68k_ea_time_early(c, size),
                        late_base + m68k_ea_time_late(c, size));
}

constexpr m68k_cycles cmpi_cycles(int size, m68k_ea c) {
  const bool is_long = size == 4;
  const int late = 2 + m68k_ea_time_late(c, size);
  if (c == m68k_ea::dn) return m68k_cycles_of(is_long ? 14 : 8, is_long ? 12 : 8, late);
  if (is_pc_relative(c)) return m68k_cycles_of(0, late);
  return m68k_cycles_of((is_long ? 12 : 8) + m68k_ea_time_early(c, size), late);
}

template <int Size>
void add_sized_forms(m68k_opcode_rows& rows) {
  constexpr uint32_t size_bits = m68k_size_field<Size>;
  m68k_for_each_ea(m68k_source_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(cmp<Size, C>, 0xB000 | size_bits, C, true,
                cmp_cycles(Size, C, Size == 4 ? 6 : 4, 2));
  });
  auto add_cmpi = [&]<m68k_ea C>() {
    rows.add_ea(cmpi<Size, C>, 0x0C00 | size_bits, C, false, cmpi_cycles(Size, C));
  };
  m68k_for_each_ea(m68k_data_alterable_classes<Size>{}, add_cmpi);
  m68k_for_each_ea(m68k_ea_list<m68k_ea::pc_disp, m68k_ea::pc_index>{}, add_cmpi);
  const uint32_t cmpm_base = 0xB108 | size_bits;
  const m68k_cycles cmpm_cycles = m68k_cycles_of(Size == 4 ? 20 : 12, 9);
  rows.add(cmpm<Size, false, false>, 0xF1F8, cmpm_base, cmpm_cycles);
  if constexpr (Size == 1) {
    rows.add(cmpm<Size, true, false>, 0xF1FF, cmpm_base | 0x07, cmpm_cycles);
    rows.add(cmpm<Size, false, true>, 0xFFF8, cmpm_base | 0x0E00, cmpm_cycles);
    rows.add(cmpm<Size, true, true>, 0xFFFF, cmpm_base | 0x0E07, cmpm_cycles);
  } else {
    m68k_for_each_ea(m68k_all_word_classes{}, [&]<m68k_ea C>() {
      rows.add_ea(cmpa<Size, C>, Size == 2 ? 0xB0C0 : 0xB1C0, C, true, cmp_cycles(Size, C, 6, 4));
    });
  }
}

}  // namespace comparison_forms
}  // namespace

void m68k_add_comparison_forms(m68k_opcode_rows& rows) {
  using namespace comparison_forms;
  add_sized_forms<1>(rows);
  add_sized_forms<2>(rows);
  add_sized_forms<4>(rows);
}
