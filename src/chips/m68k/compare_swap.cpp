// Compare-and-swap, bounds and block moves: CAS and CAS2, CHK2 and CMP2 of
// the 68020 on, CALLM and RTM of the 68020 (accepted and skipped), and MOVE16
// of the 68040. There is no bus lock: the reads and writes of CAS and CAS2
// are ordinary separate accesses.
#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace compare_swap_forms {

// The update of CAS and CAS2 costs this much more.
constexpr int32_t update_cycles = 3;

// The extension word of CAS.
struct cas_extension {
  uint32_t word;
  uint32_t update_register() const { return (word >> 6) & 7; }  // Du
  uint32_t compare_register() const { return word & 7; }        // Dc
};

// The extension long of CAS2: the first operand's fields in the high word,
// the second's in the low word.
struct cas2_extension {
  uint32_t word;
  // Rn1, Rn2 as indexes into regs (bit 3 set for an address register).
  uint32_t address_register(int operand) const { return (half(operand) >> 12) & 15; }
  uint32_t update_register(int operand) const { return (half(operand) >> 6) & 7; }
  uint32_t compare_register(int operand) const { return half(operand) & 7; }
  uint32_t half(int operand) const { return operand == 1 ? word >> 16 : word & 0xFFFF; }
};

// The extension word of CHK2 and CMP2.
struct bounds_extension {
  uint32_t word;
  uint32_t checked_register() const { return (word >> 12) & 15; }  // index into regs
  bool is_chk2() const { return (word & 0x0800) != 0; }
};

bool has_020_forms() {
  if (m68k_in_class(m68k_class_020_or_later)) return true;
  m68k_raise_illegal();
  return false;
}

// CAS.<size> Dc,Du,<ea>: Du is written when the operand equals Dc, else the
// operand is loaded into Dc.
template <int Size, m68k_ea C>
void cas() {
  if (!has_020_forms()) return;
  const cas_extension ext{m68k_fetch16()};
  const uint32_t address = m68k_ea_address<C, Size>(m68k_ir_reg_low());
  const uint32_t operand = m68k_mem_read<Size>(address);
  m68k_compare<Size>(m68k_cpu.regs[ext.compare_register()] & m68k_size_mask<Size>, operand);
  if (m68k_cpu.z_test == 0) {
    m68k_mem_write<Size>(address, m68k_cpu.regs[ext.update_register()]);
    m68k_charge(update_cycles);
  } else {
    m68k_write_dn<Size>(ext.compare_register(), operand);
  }
}

// CAS2.<size> Dc1:Dc2,Du1:Du2,(Rn1):(Rn2): both operands are read first; the
// second comparison is made only when the first one is equal.
template <int Size>
void cas2() {
  if (!has_020_forms()) return;
  const cas2_extension ext{m68k_fetch32()};
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t address1 = c.regs[ext.address_register(1)];
  const uint32_t address2 = c.regs[ext.address_register(2)];
  const uint32_t operand1 = m68k_mem_read<Size>(address1);
  const uint32_t operand2 = m68k_mem_read<Size>(address2);
  m68k_compare<Size>(c.regs[ext.compare_register(1)] & m68k_size_mask<Size>, operand1);
  if (c.z_test == 0) {
    m68k_compare<Size>(c.regs[ext.compare_register(2)] & m68k_size_mask<Size>, operand2);
  }
  if (c.z_test == 0) {
    m68k_mem_write<Size>(address1, c.regs[ext.update_register(1)]);
    m68k_mem_write<Size>(address2, c.regs[ext.update_register(2)]);
    m68k_charge(update_cycles);
  } else {
    m68k_write_dn<Size>(ext.compare_register(1), operand1);
    m68k_write_dn<Size>(ext.compare_register(2), operand2);
  }
}

// CHK2.<size> <ea>,Rn and CMP2.<size> <ea>,Rn: the lower bound at the
// address, the upper one after it, both sign-extended and compared signed.
// A byte or word of a data register is sign-extended, of an address register
// zero-extended. N and V keep their values.
template <int Size, m68k_ea C>
void chk2_cmp2() {
  if (!has_020_forms()) return;
  const bounds_extension ext{m68k_fetch16()};
  const uint32_t address = m68k_ea_address<C, Size>(m68k_ir_reg_low());
  const int32_t lower = static_cast<int32_t>(m68k_sign_extend<Size>(m68k_mem_read<Size>(address)));
  const int32_t upper =
      static_cast<int32_t>(m68k_sign_extend<Size>(m68k_mem_read<Size>(address + Size)));
  const uint32_t reg = ext.checked_register();
  uint32_t value = m68k_cpu.regs[reg];
  if constexpr (Size != 4) {
    value &= m68k_size_mask<Size>;
    if (reg < 8) value = m68k_sign_extend<Size>(value);
  }
  const int32_t w = static_cast<int32_t>(value);
  const bool out_of_bounds = w < lower || w > upper;
  m68k_cpu.z_test = (w == lower || w == upper) ? 0 : 1;
  m68k_cpu.c_bit8 = out_of_bounds ? 0x100 : 0;
  if (out_of_bounds && ext.is_chk2()) m68k_raise_chk();
}

bool has_modules() {
  if (m68k_in_class(m68k_class_020_only)) return true;
  m68k_raise_illegal();
  return false;
}

// RTM Rn: accepted and does nothing.
void rtm() {
  has_modules();
}

// CALLM #<data>,<ea>: the address's extension words and one word more are
// consumed; no module descriptor is read and no frame is built.
template <m68k_ea C>
void callm() {
  if (!has_modules()) return;
  m68k_ea_address<C, 4>(m68k_ir_reg_low());
  m68k_cpu.pc += 2;
}

// MOVE16 (Ax)+,(Ay)+: sixteen bytes as four longs, the addresses as they
// stand (not rounded to a line).
void move16() {
  if (!m68k_in_class(m68k_class_040)) {
    m68k_raise_line_f();
    return;
  }
  const uint32_t ext = m68k_fetch16();
  uint32_t& ax = m68k_cpu.regs[8 + m68k_ir_reg_low()];
  uint32_t& ay = m68k_cpu.regs[8 + ((ext >> 12) & 7)];
  for (uint32_t i = 0; i < 16; i += 4) m68k_mem_write32(ay + i, m68k_mem_read32(ax + i));
  ax += 16;
  ay += 16;
}

// MOVE16 between (Ay), (Ay)+ and an absolute long address, by opcode bits
// 4-3: 00 (Ay)+,(xxx).L; 01 (xxx).L,(Ay)+; 10 (Ay),(xxx).L; 11 (xxx).L,(Ay).
void move16_absolute() {
  if (!m68k_in_class(m68k_class_040)) {
    m68k_raise_line_f();
    return;
  }
  const uint32_t absolute = m68k_fetch32();
  const uint32_t form = (m68k_cpu.ir >> 3) & 3;
  uint32_t& ay = m68k_cpu.regs[8 + m68k_ir_reg_low()];
  const bool from_register = (form & 1) == 0;
  const uint32_t source = from_register ? ay : absolute;
  const uint32_t destination = from_register ? absolute : ay;
  for (uint32_t i = 0; i < 16; i += 4) {
    m68k_mem_write32(destination + i, m68k_mem_read32(source + i));
  }
  if ((form & 2) == 0) ay += 16;
}

// 68020 to 68040 times by addressing class; the earlier models lack the forms.
constexpr m68k_cycles cas_cycles(m68k_ea c) {
  switch (c) {
    case m68k_ea::predec:
    case m68k_ea::predec_a7:
    case m68k_ea::disp:
      return m68k_cycles_of(0, 17);
    case m68k_ea::index:
      return m68k_cycles_of(0, 19);
    default:
      return m68k_cycles_of(0, 16);
  }
}

constexpr m68k_cycles bounds_cycles(m68k_ea c) {
  switch (c) {
    case m68k_ea::disp:
    case m68k_ea::pc_disp:
    case m68k_ea::pc_index:
      return m68k_cycles_of(0, 23);
    case m68k_ea::index:
      return m68k_cycles_of(0, 25);
    default:
      return m68k_cycles_of(0, 22);
  }
}

constexpr m68k_cycles callm_cycles(m68k_ea c) {
  switch (c) {
    case m68k_ea::disp:
    case m68k_ea::pc_disp:
      return m68k_cycles_of(0, 65);
    case m68k_ea::index:
    case m68k_ea::pc_index:
      return m68k_cycles_of(0, 67);
    default:
      return m68k_cycles_of(0, 64);
  }
}

template <int Size>
void add_sized_forms(m68k_opcode_rows& rows, uint32_t cas_base, uint32_t bounds_base) {
  m68k_for_each_ea(m68k_memory_classes<Size>{}, [&]<m68k_ea C>() {
    rows.add_ea(cas<Size, C>, cas_base, C, false, cas_cycles(C));
  });
  m68k_for_each_ea(m68k_control_classes{}, [&]<m68k_ea C>() {
    rows.add_ea(chk2_cmp2<Size, C>, bounds_base, C, false, bounds_cycles(C));
  });
}

}  // namespace compare_swap_forms
}  // namespace

void m68k_add_compare_swap_forms(m68k_opcode_rows& rows) {
  using namespace compare_swap_forms;
  add_sized_forms<1>(rows, 0x0AC0, 0x00C0);
  add_sized_forms<2>(rows, 0x0CC0, 0x02C0);
  add_sized_forms<4>(rows, 0x0EC0, 0x04C0);
  rows.add(cas2<2>, 0xFFFF, 0x0CFC, m68k_cycles_of(0, 12));
  rows.add(cas2<4>, 0xFFFF, 0x0EFC, m68k_cycles_of(0, 12));
  rows.add(rtm, 0xFFF0, 0x06C0, m68k_cycles_of(0, 19));
  m68k_for_each_ea(m68k_control_classes{},
                   [&]<m68k_ea C>() { rows.add_ea(callm<C>, 0x06C0, C, false, callm_cycles(C)); });
  rows.add(move16, 0xFFF8, 0xF620, m68k_cycles{0, 0, 0, 0, 4});
  for (uint32_t form = 0; form < 4; ++form) {
    rows.add(move16_absolute, 0xFFF8, 0xF600 | (form << 3), m68k_cycles{0, 0, 0, 0, 4});
  }
}
