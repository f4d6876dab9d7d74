// Decimal arithmetic: ABCD, SBCD and NBCD on packed BCD bytes, and PACK and
// UNPK from the 68020 on. Digits above 9 are not rejected; they run through
// the same arithmetic. Z only ever clears, so a chain over a multi-byte
// number leaves it set only when every byte was zero.
#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace decimal_forms {

// N, V, Z (sticky) and C = X of a decimal result r (more than 8 bits wide
// before the final cut) with the value `v_term` whose bit 7 is V.
void store_flags(uint32_t r, bool carry, uint32_t v_term) {
  m68k_cpu_state& c = m68k_cpu;
  c.n_bit7 = r & 0xFF;
  c.v_bit7 = v_term & 0x80;
  c.z_test |= r & 0xFF;
  c.c_bit8 = carry ? 0x100 : 0;
  c.x_bit8 = c.c_bit8;
}

// dst + src + X
uint32_t add_decimal(uint32_t src, uint32_t dst) {
  const uint32_t low = (src & 0x0F) + (dst & 0x0F) + m68k_x_flag();
  uint32_t r = low > 9 ? low + 6 : low;
  r += (src & 0xF0) + (dst & 0xF0);
  const bool carry = r >= 0x9A;
  if (carry) r -= 0xA0;
  store_flags(r, carry, ~low & r);
  return r & 0xFF;
}

// dst - src - X
uint32_t subtract_decimal(uint32_t src, uint32_t dst) {
  const uint32_t low = (dst & 0x0F) - (src & 0x0F) - m68k_x_flag();
  uint32_t r = low > 9 ? low - 6 : low;  // unsigned: also when the digit went negative
  r += (dst & 0xF0) - (src & 0xF0);
  const bool borrow = r >= 0x9A;
  if (borrow) r += 0xA0;
  r &= 0xFF;
  store_flags(r, borrow, ~low & r);
  return r;
}

// ABCD Dy,Dx and SBCD Dy,Dx
template <bool Add>
void decimal_registers() {
  const uint32_t src = m68k_cpu.regs[m68k_ir_reg_low()] & 0xFF;
  const uint32_t reg = m68k_ir_reg_high();
  const uint32_t dst = m68k_cpu.regs[reg] & 0xFF;
  m68k_write_dn<1>(reg, Add ? add_decimal(src, dst) : subtract_decimal(src, dst));
}

// Steps An down for a byte: by 2 on A7.
template <bool IsA7>
uint32_t predecrement_byte(uint32_t reg) {
  uint32_t& an = m68k_cpu.regs[8 + reg];
  an -= IsA7 ? 2 : 1;
  return an;
}

// ABCD -(Ay),-(Ax) and SBCD -(Ay),-(Ax)
template <bool Add, bool SourceA7, bool DestinationA7>
void decimal_memory() {
  const uint32_t src = m68k_mem_read8(predecrement_byte<SourceA7>(m68k_ir_reg_low()));
  const uint32_t address = predecrement_byte<DestinationA7>(m68k_ir_reg_high());
  const uint32_t dst = m68k_mem_read8(address);
  m68k_mem_write8(address, Add ? add_decimal(src, dst) : subtract_decimal(src, dst));
}

// NBCD <ea>: 0 - dst - X. When dst + X is 0 modulo 256 nothing is stored,
// not even to memory.
template <m68k_ea C>
void nbcd() {
  const uint32_t reg = m68k_ir_reg_low();
  uint32_t address = 0;
  uint32_t dst;
  if constexpr (C == m68k_ea::dn) {
    dst = m68k_cpu.regs[reg] & 0xFF;
  } else {
    address = m68k_ea_address<C, 1>(reg);
    dst = m68k_mem_read8(address);
  }
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t r = (0x9A - dst - m68k_x_flag()) & 0xFF;
  if (r == 0x9A) {
    c.c_bit8 = 0;
    c.x_bit8 = 0;
    c.v_bit7 = 0;
    c.n_bit7 = 0x80;
    return;
  }
  uint32_t result = r;
  uint32_t v_term = 0;
  if ((r & 0x0F) == 0x0A) {
    result = ((r & 0xF0) + 0x10) & 0xFF;
    v_term = ~r & result;
  }
  store_flags(result, true, v_term);
  if constexpr (C == m68k_ea::dn) {
    m68k_write_dn<1>(reg, result);
  } else {
    m68k_mem_write8(address, result);
  }
}

bool has_pack() {
  if (m68k_in_class(m68k_class_020_or_later)) return true;
  m68k_raise_illegal();
  return false;
}

// Two unpacked digits (bits 11-8 and 3-0) as one packed byte.
uint32_t packed(uint32_t word) {
  return ((word >> 4) & 0xF0) | (word & 0x0F);
}
// A packed byte as two unpacked digits in bits 11-8 and 3-0.
uint32_t unpacked(uint32_t byte) {
  return ((byte & 0xF0) << 4) | (byte & 0x0F);
}

// PACK Dy,Dx,#<adjustment>
void pack_registers() {
  if (!has_pack()) return;
  const uint32_t sum = m68k_cpu.regs[m68k_ir_reg_low()] + m68k_fetch16();
  m68k_write_dn<1>(m68k_ir_reg_high(), packed(sum));
}

// UNPK Dy,Dx,#<adjustment>
void unpack_registers() {
  if (!has_pack()) return;
  const uint32_t word = unpacked(m68k_cpu.regs[m68k_ir_reg_low()] & 0xFF) + m68k_fetch16();
  m68k_write_dn<2>(m68k_ir_reg_high(), word);
}

// PACK -(Ay),-(Ax),#<adjustment>: the byte read first, from the higher
// address, is the high-order one.
template <bool SourceA7, bool DestinationA7>
void pack_memory() {
  if (!has_pack()) return;
  const uint32_t high = m68k_mem_read8(predecrement_byte<SourceA7>(m68k_ir_reg_low()));
  const uint32_t low = m68k_mem_read8(predecrement_byte<SourceA7>(m68k_ir_reg_low()));
  const uint32_t sum = ((high << 8) | low) + m68k_fetch16();
  m68k_mem_write8(predecrement_byte<DestinationA7>(m68k_ir_reg_high()), packed(sum));
}

// UNPK -(Ay),-(Ax),#<adjustment>: the high-order byte goes to the higher
// address, the order in which PACK reads.
template <bool SourceA7, bool DestinationA7>
void unpack_memory() {
  if (!has_pack()) return;
  const uint32_t byte = m68k_mem_read8(predecrement_byte<SourceA7>(m68k_ir_reg_low()));
  const uint32_t word = unpacked(byte) + m68k_fetch16();
  m68k_mem_write8(predecrement_byte<DestinationA7>(m68k_ir_reg_high()), word >> 8);
  m68k_mem_write8(predecrement_byte<DestinationA7>(m68k_ir_reg_high()), word);
}

// The register-pair forms with their rows for A7: base, base | 7 (Ay = A7),
// base | 0x0E00 (Ax = A7) and both.
template <template <bool, bool> class Form>
void add_pair_rows(m68k_opcode_rows& rows, uint32_t base, m68k_cycles cycles) {
  rows.add(Form<false, false>::handler, 0xF1F8, base, cycles);
  rows.add(Form<true, false>::handler, 0xF1FF, base | 0x07, cycles);
  rows.add(Form<false, true>::handler, 0xFFF8, base | 0x0E00, cycles);
  rows.add(Form<true, true>::handler, 0xFFFF, base | 0x0E07, cycles);
}

template <bool S, bool D>
struct abcd_form {
  static constexpr m68k_handler handler = decimal_memory<true, S, D>;
};
template <bool S, bool D>
struct sbcd_form {
  static constexpr m68k_handler handler = decimal_memory<false, S, D>;
};
template <bool S, bool D>
struct pack_form {
  static constexpr m68k_handler handler = pack_memory<S, D>;
};
template <bool S, bool D>
struct unpk_form {
  static constexpr m68k_handler handler = unpack_memory<S, D>;
};

}  // namespace decimal_forms
}  // namespace

void m68k_add_decimal_forms(m68k_opcode_rows& rows) {
  using namespace decimal_forms;
  rows.add(decimal_registers<true>, 0xF1F8, 0xC100, m68k_cycles_of(6, 4));
  rows.add(decimal_registers<false>, 0xF1F8, 0x8100, m68k_cycles_of(6, 4));
  add_pair_rows<abcd_form>(rows, 0xC108, m68k_cycles_of(18, 16));
  add_pair_rows<sbcd_form>(rows, 0x8108, m68k_cycles_of(18, 16));
  rows.add(pack_registers, 0xF1F8, 0x8140, m68k_cycles_of(0, 6));
  rows.add(unpack_registers, 0xF1F8, 0x8180, m68k_cycles_of(0, 8));
  add_pair_rows<pack_form>(rows, 0x8148, m68k_cycles_of(0, 13));
  add_pair_rows<unpk_form>(rows, 0x8188, m68k_cycles_of(0, 13));
  m68k_for_each_ea(m68k_byte_data_alterable_classes{}, [&]<m68k_ea C>() {
    const m68k_cycles cycles = C == m68k_ea::dn ? m68k_cycles_of(6, 6)
                                                : m68k_cycles_of(8 + m68k_ea_time_early(C, 1),
                                                                 6 + m68k_ea_time_late(C, 1));
    rows.add_ea(nbcd<C>, 0x4800, C, false, cycles);
  });
}
