// Bit-field instructions of the 68020 on: BFTST, BFEXTU, BFCHG, BFEXTS,
// BFCLR, BFFFO, BFSET and BFINS. A field is 1 to 32 bits at an offset from
// bit 31 of a data register (wrapping) or from bit 7 of a byte in memory,
// where a signed register offset moves the byte address too.
#include <bit>

#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace bit_field_forms {

enum class op { tst, extu, chg, exts, clr, ffo, set, ins };

// The extension word that follows the opcode.
struct field_extension {
  uint32_t word;
  uint32_t data_register() const { return (word >> 12) & 7; }
  // The offset: bits 10-6, or the whole register named by bits 8-6 (Do).
  uint32_t offset() const {
    return (word & 0x0800) ? m68k_cpu.regs[(word >> 6) & 7] : (word >> 6) & 31;
  }
  // The width, 1 to 32: bits 4-0, or a register named by bits 2-0 (Dw);
  // 0 stands for 32.
  uint32_t width() const {
    const uint32_t value = (word & 0x0020) ? m68k_cpu.regs[word & 7] : word;
    return ((value - 1) & 31) + 1;
  }
};

// The top `width` bits set.
uint32_t field_mask(uint32_t width) {
  return 0xFFFFFFFFu << (32 - width);
}

// A left-aligned field moved down to bit 0.
uint32_t right_aligned(uint32_t left_aligned, uint32_t width) {
  return left_aligned >> ((32 - width) & 31);
}
uint32_t sign_extended(uint32_t left_aligned, uint32_t width) {
  return static_cast<uint32_t>(static_cast<int32_t>(left_aligned) >> ((32 - width) & 31));
}

// Leading zeros of a right-aligned field of `width` bits (width when zero).
uint32_t leading_zeros(uint32_t field, uint32_t width) {
  if (field == 0) return width;
  return static_cast<uint32_t>(std::countl_zero(field)) - (32 - width);
}

void set_flags(uint32_t first_bit_word, uint32_t zero_test) {
  m68k_cpu_state& c = m68k_cpu;
  c.n_bit7 = first_bit_word >> 24;
  c.z_test = zero_test;
  c.v_bit7 = 0;
  c.c_bit8 = 0;
}

// The new left-aligned field value of the changing instructions, from the
// field as it was (t, left-aligned with the bits after it).
template <op Op>
uint32_t changed(uint32_t t, uint32_t mask, uint32_t width, const field_extension& ext) {
  if constexpr (Op == op::ins) {
    const uint32_t v = m68k_cpu.regs[ext.data_register()] << ((32 - width) & 31);
    set_flags(v, v);
    return v | (t & ~mask);
  } else {
    set_flags(t, t & mask);
    if constexpr (Op == op::chg) return t ^ mask;
    if constexpr (Op == op::clr) return t & ~mask;
    if constexpr (Op == op::set) return t | mask;
    return t;
  }
}

// The results of the instructions that only read: N, Z and Dn, from the
// left-aligned field t and the offset the count of BFFFO starts from.
template <op Op>
void read_result(uint32_t t, uint32_t width, uint32_t offset, const field_extension& ext) {
  uint32_t& dn = m68k_cpu.regs[ext.data_register()];
  if constexpr (Op == op::tst) {
    set_flags(t, t & field_mask(width));
  } else if constexpr (Op == op::exts) {
    dn = sign_extended(t, width);
    set_flags(t, dn);
  } else {
    const uint32_t field = right_aligned(t, width);
    set_flags(t, field);
    dn = Op == op::ffo ? offset + leading_zeros(field, width) : field;
  }
}

constexpr bool only_reads(op o) {
  return o == op::tst || o == op::extu || o == op::exts || o == op::ffo;
}

// <op> Dm{offset:width}[,Dn] and BFINS Dn,Dm{offset:width}
template <op Op>
void field_register() {
  if (!m68k_in_class(m68k_class_020_or_later)) {
    m68k_raise_illegal();
    return;
  }
  const field_extension ext{m68k_fetch16()};
  const uint32_t offset = ext.offset() & 31;
  const uint32_t width = ext.width();
  uint32_t& dm = m68k_cpu.regs[m68k_ir_reg_low()];
  if constexpr (only_reads(Op)) {
    read_result<Op>(std::rotl(dm, static_cast<int>(offset)), width, offset, ext);
  } else {
    // Work on the register rotated so that the field starts at bit 31.
    const uint32_t t = std::rotl(dm, static_cast<int>(offset));
    const uint32_t result = changed<Op>(t, field_mask(width), width, ext);
    dm = std::rotr(result, static_cast<int>(offset));
  }
}

// <op> <ea>{offset:width}[,Dn] and BFINS Dn,<ea>{offset:width}
template <op Op, m68k_ea C>
void field_memory() {
  if (!m68k_in_class(m68k_class_020_or_later)) {
    m68k_raise_illegal();
    return;
  }
  const field_extension ext{m68k_fetch16()};
  const uint32_t base = m68k_ea_address<C, 1>(m68k_ir_reg_low());
  const uint32_t offset = ext.offset();
  const uint32_t width = ext.width();
  // The byte address moves by the offset divided by 8, rounded down.
  const uint32_t address = base + static_cast<uint32_t>(static_cast<int32_t>(offset) >> 3);
  const uint32_t bit = offset & 7;
  if constexpr (only_reads(Op)) {
    uint32_t t = m68k_mem_read32(address) << bit;
    if (bit + width > 32) t |= (m68k_mem_read8(address + 4) << bit) >> 8;
    read_result<Op>(t, width, offset, ext);
  } else {
    const m68k_bitfield_span span = m68k_bitfield_span_read(address, bit, width);
    const uint32_t result = changed<Op>(span.field, field_mask(width), width, ext);
    m68k_bitfield_span_write(address, bit, width, result, span.raw, span.fifth_byte);
  }
}

constexpr int register_cycles[] = {6, 8, 12, 8, 12, 18, 12, 10};
constexpr int memory_base_cycles[] = {13, 15, 20, 15, 20, 28, 20, 17};

template <op Op>
void add_instruction(m68k_opcode_rows& rows) {
  constexpr int code = static_cast<int>(Op);
  const uint32_t base = 0xE8C0 | (code << 8);
  rows.add_ea(field_register<Op>, base, m68k_ea::dn, false,
              m68k_cycles_of(0, register_cycles[code]));
  auto add_memory = [&]<m68k_ea C>() {
    rows.add_ea(field_memory<Op, C>, base, C, false,
                m68k_cycles_of(0, memory_base_cycles[code] + m68k_ea_time_late(C, 4)));
  };
  m68k_for_each_ea(
      m68k_ea_list<m68k_ea::ind, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>{},
      add_memory);
  if constexpr (only_reads(Op)) {
    m68k_for_each_ea(m68k_ea_list<m68k_ea::pc_disp, m68k_ea::pc_index>{}, add_memory);
  }
}

}  // namespace bit_field_forms
}  // namespace

void m68k_add_bit_field_forms(m68k_opcode_rows& rows) {
  using namespace bit_field_forms;
  add_instruction<op::tst>(rows);
  add_instruction<op::extu>(rows);
  add_instruction<op::chg>(rows);
  add_instruction<op::exts>(rows);
  add_instruction<op::clr>(rows);
  add_instruction<op::ffo>(rows);
  add_instruction<op::set>(rows);
  add_instruction<op::ins>(rows);
}
