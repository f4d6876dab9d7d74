// Multiply and divide: MULU.W, MULS.W, DIVU.W and DIVS.W on every model, and
// the long forms MULU.L, MULS.L, DIVU.L, DIVS.L, DIVUL.L and DIVSL.L from the
// 68020 on. Products and quotients are formed in 64-bit arithmetic, so no
// operand can make the host overflow or trap.
#include <bit>
#include <cstdint>

#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace multiply_divide_forms {

constexpr uint32_t zero_divide_vector = 5;

// The extension word of the long forms.
struct long_extension {
  uint32_t word;
  uint32_t low_register() const { return (word >> 12) & 7; }  // Dl or Dq
  bool is_signed() const { return (word & 0x0800) != 0; }
  bool is_64_bit() const { return (word & 0x0400) != 0; }
  uint32_t high_register() const { return word & 7; }  // Dh or Dr
};

void set_result_flags(uint32_t value, uint32_t n_bit7) {
  m68k_cpu_state& c = m68k_cpu;
  c.n_bit7 = n_bit7;
  c.z_test = value;
  c.v_bit7 = 0;
  c.c_bit8 = 0;
}

// A quotient that does not fit: V set and C cleared; the registers, N and Z
// keep their values.
void divide_overflow() {
  m68k_cpu.v_bit7 = 0x80;
  m68k_cpu.c_bit8 = 0;
}

// The 68000 and 68010 take 2 cycles per set bit of a MULU source.
int32_t mulu_bit_cycles(uint32_t source) {
  return 2 * std::popcount(source);
}

// MULS: 2 cycles for every bit position, from bit 0 to the source's top set
// bit (bit 31 when negative), whose bit differs from the one below it (0
// below bit 0). For a non-negative source the step from its top set bit to
// the zeros above it is not counted.
int32_t muls_bit_cycles(uint32_t source) {
  const uint32_t value = m68k_sign_extend16(source);
  if (value == 0) return 0;
  const int changes = std::popcount(value ^ (value << 1));
  return 2 * (static_cast<int32_t>(value) < 0 ? changes : changes - 1);
}

// MULU.W <ea>,Dn and MULS.W <ea>,Dn
template <bool Signed, m68k_ea C>
void mul_w() {
  const uint32_t source = m68k_read_ea<C, 2>(m68k_ir_reg_low());
  if (m68k_in_class(m68k_class_010_or_earlier)) {
    m68k_charge(Signed ? muls_bit_cycles(source) : mulu_bit_cycles(source));
  }
  uint32_t& d = m68k_cpu.regs[m68k_ir_reg_high()];
  uint32_t product;
  if constexpr (Signed) {
    product = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(source)) *
                                    static_cast<int32_t>(static_cast<int16_t>(d)));
  } else {
    product = source * (d & 0xFFFF);
  }
  d = product;
  set_result_flags(product, product >> 24);
}

// DIVU.W <ea>,Dn: 32 / 16 bits to a 16-bit quotient and remainder.
template <m68k_ea C>
void divu_w() {
  const uint32_t divisor = m68k_read_ea<C, 2>(m68k_ir_reg_low());
  if (divisor == 0) {
    m68k_raise_trap(zero_divide_vector);
    return;
  }
  uint32_t& d = m68k_cpu.regs[m68k_ir_reg_high()];
  const uint32_t quotient = d / divisor;
  if (quotient > 0xFFFF) {
    divide_overflow();
    return;
  }
  d = ((d % divisor) << 16) | quotient;
  set_result_flags(quotient, quotient >> 8);
}

// DIVS.W <ea>,Dn: signed, the quotient toward zero, the remainder with the
// dividend's sign. 0x80000000 / -1 overflows like every other quotient that
// does not fit in 16 bits.
template <m68k_ea C>
void divs_w() {
  const uint32_t source = m68k_read_ea<C, 2>(m68k_ir_reg_low());
  if (source == 0) {
    m68k_raise_trap(zero_divide_vector);
    return;
  }
  uint32_t& d = m68k_cpu.regs[m68k_ir_reg_high()];
  const int64_t dividend = static_cast<int32_t>(d);
  const int64_t divisor = static_cast<int16_t>(source);
  const int64_t quotient = dividend / divisor;
  if (quotient < -32768 || quotient > 32767) {
    divide_overflow();
    return;
  }
  const uint32_t q = static_cast<uint32_t>(quotient) & 0xFFFF;
  d = ((static_cast<uint32_t>(dividend % divisor) & 0xFFFF) << 16) | q;
  set_result_flags(q, q >> 8);
}

// MULU.L and MULS.L <ea>,Dl or <ea>,Dh:Dl
template <m68k_ea C>
void mul_l() {
  if (!m68k_in_class(m68k_class_020_or_later)) {
    m68k_raise_illegal();
    return;
  }
  const long_extension ext{m68k_fetch16()};
  const uint32_t source = m68k_read_ea<C, 4>(m68k_ir_reg_low());
  uint32_t& low = m68k_cpu.regs[ext.low_register()];
  uint64_t product;
  bool fits;
  if (ext.is_signed()) {
    const int64_t p = int64_t{static_cast<int32_t>(source)} * static_cast<int32_t>(low);
    product = static_cast<uint64_t>(p);
    fits = p == static_cast<int32_t>(static_cast<uint32_t>(product));
  } else {
    product = uint64_t{source} * low;
    fits = (product >> 32) == 0;
  }
  const uint32_t product_low = static_cast<uint32_t>(product);
  const uint32_t product_high = static_cast<uint32_t>(product >> 32);
  m68k_cpu_state& c = m68k_cpu;
  c.c_bit8 = 0;
  if (ext.is_64_bit()) {
    c.regs[ext.high_register()] = product_high;
    low = product_low;
    c.n_bit7 = product_high >> 24;
    c.z_test = product_high | product_low;
    c.v_bit7 = 0;
  } else {
    low = product_low;
    c.n_bit7 = product_low >> 24;
    c.z_test = product_low;
    c.v_bit7 = fits ? 0 : 0x80;
  }
}

// DIVU.L, DIVS.L <ea>,Dq; DIVU.L, DIVS.L <ea>,Dr:Dq (64-bit dividend);
// DIVUL.L, DIVSL.L <ea>,Dr:Dq (32-bit dividend with a remainder register).
template <m68k_ea C>
void div_l() {
  if (!m68k_in_class(m68k_class_020_or_later)) {
    m68k_raise_illegal();
    return;
  }
  const long_extension ext{m68k_fetch16()};
  const uint32_t divisor = m68k_read_ea<C, 4>(m68k_ir_reg_low());
  if (divisor == 0) {
    m68k_raise_trap(zero_divide_vector);
    return;
  }
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t low = c.regs[ext.low_register()];
  const uint64_t dividend =
      ext.is_64_bit() ? (uint64_t{c.regs[ext.high_register()]} << 32) | low : low;
  uint32_t quotient;
  uint32_t remainder;
  if (ext.is_signed()) {
    const int64_t n = ext.is_64_bit() ? static_cast<int64_t>(dividend) : static_cast<int32_t>(low);
    const int64_t m = static_cast<int32_t>(divisor);
    // INT64_MIN / -1 would overflow the host; its quotient does not fit anyway.
    if (m == -1 && n == INT64_MIN) {
      divide_overflow();
      return;
    }
    const int64_t q = n / m;
    if (q < INT32_MIN || q > INT32_MAX) {
      divide_overflow();
      return;
    }
    quotient = static_cast<uint32_t>(q);
    remainder = static_cast<uint32_t>(n % m);
  } else {
    const uint64_t q = dividend / divisor;
    if (q > 0xFFFFFFFF) {
      divide_overflow();
      return;
    }
    quotient = static_cast<uint32_t>(q);
    remainder = static_cast<uint32_t>(dividend % divisor);
  }
  c.regs[ext.high_register()] = remainder;
  c.regs[ext.low_register()] = quotient;
  set_result_flags(quotient, quotient >> 24);
}

constexpr m68k_cycles word_cycles(m68k_ea c, int c68000, int c68010, int late) {
  const int early_ea = m68k_ea_time_early(c, 2);
  return m68k_cycles_of(c68000 + early_ea, c68010 + early_ea, late + m68k_ea_time_late(c, 2));
}

constexpr m68k_cycles long_cycles(m68k_ea c, int late) {
  return m68k_cycles_of(0, late + m68k_ea_time_late(c, 4));
}

}  // namespace multiply_divide_forms
}  // namespace

void m68k_add_multiply_divide_forms(m68k_opcode_rows& rows) {
  using namespace multiply_divide_forms;
  m68k_for_each_ea(m68k_word_data_classes{}, [&]<m68k_ea C>() {
    rows.add_ea(mul_w<false, C>, 0xC0C0, C, true, word_cycles(C, 38, 30, 27));
    rows.add_ea(mul_w<true, C>, 0xC1C0, C, true, word_cycles(C, 38, 32, 27));
    rows.add_ea(divu_w<C>, 0x80C0, C, true, word_cycles(C, 140, 108, 44));
    rows.add_ea(divs_w<C>, 0x81C0, C, true, word_cycles(C, 158, 122, 56));
    rows.add_ea(mul_l<C>, 0x4C00, C, false, long_cycles(C, 43));
    rows.add_ea(div_l<C>, 0x4C40, C, false, long_cycles(C, 84));
  });
}
