// Shifts and rotates: ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR on a data
// register by a count in the opcode (1-8) or in a data register (0-63), and
// on a memory word by one bit. Register forms charge time per bit counted.
#include <array>

#include "chips/m68k/alu.h"
#include "chips/m68k/families.h"

namespace {
namespace shift_forms {

enum class op { asr, asl, lsr, lsl, roxr, roxl, ror, rol };

// Entry n has the top n bits of the operand size set; from the size upward
// all bits are set. ASR fills with entry n, ASL tests entry n + 1.
template <int Bits>
constexpr std::array<uint32_t, 65> top_bits_table() {
  std::array<uint32_t, 65> table{};
  const uint64_t all = (uint64_t{1} << Bits) - 1;
  for (int n = 0; n <= 64; ++n) {
    table[n] =
        n >= Bits ? static_cast<uint32_t>(all) : static_cast<uint32_t>((all << (Bits - n)) & all);
  }
  return table;
}
constexpr std::array<uint32_t, 65> m68k_top_bits8 = top_bits_table<8>();
constexpr std::array<uint32_t, 65> m68k_top_bits16 = top_bits_table<16>();
constexpr std::array<uint32_t, 65> m68k_top_bits32 = top_bits_table<32>();

template <int Size>
constexpr const std::array<uint32_t, 65>& top_bits() {
  if constexpr (Size == 1) return m68k_top_bits8;
  if constexpr (Size == 2) return m68k_top_bits16;
  if constexpr (Size == 4) return m68k_top_bits32;
}

struct shift_result {
  uint32_t value;
  bool carry;
  bool overflow;
  bool sets_x;  // X takes the carry
};

// One operation on an operand of Size bytes by n = 0..63 bits. Shifts go
// through 64-bit values, so no host shift reaches the operand width.
template <op Op, int Size>
shift_result shift(uint32_t src, uint32_t n, bool x) {
  constexpr uint32_t bits = Size * 8;
  constexpr uint32_t mask = m68k_size_mask<Size>;
  const uint64_t wide = src;
  const bool msb = (src >> (bits - 1)) & 1;
  if constexpr (Op == op::roxl || Op == op::roxr) {
    const uint32_t r = n % (bits + 1);
    const uint64_t extended = (uint64_t{x} << bits) | wide;
    const uint64_t wide_mask = (uint64_t{1} << (bits + 1)) - 1;
    const uint64_t rotated = Op == op::roxl
                                 ? ((extended << r) | (extended >> (bits + 1 - r))) & wide_mask
                                 : ((extended >> r) | (extended << (bits + 1 - r))) & wide_mask;
    const bool top = (rotated >> bits) & 1;
    return {static_cast<uint32_t>(rotated) & mask, top, false, n != 0};
  } else if (n == 0) {
    return {src, false, false, false};
  } else if constexpr (Op == op::asr) {
    if (n >= bits) return {msb ? mask : 0, msb, false, true};
    const uint32_t value = (src >> n) | (msb ? top_bits<Size>()[n] : 0);
    return {value, ((src >> (n - 1)) & 1) != 0, false, true};
  } else if constexpr (Op == op::asl) {
    if (n >= bits) return {0, n == bits && (src & 1), src != 0, true};
    const uint32_t top = src & top_bits<Size>()[n + 1];
    const bool overflow = top != 0 && top != top_bits<Size>()[n + 1];
    return {(src << n) & mask, ((src >> (bits - n)) & 1) != 0, overflow, true};
  } else if constexpr (Op == op::lsr) {
    if (n > bits) return {0, false, false, true};
    return {static_cast<uint32_t>(wide >> n), ((wide >> (n - 1)) & 1) != 0, false, true};
  } else if constexpr (Op == op::lsl) {
    if (n > bits) return {0, false, false, true};
    return {static_cast<uint32_t>(wide << n) & mask, ((wide >> (bits - n)) & 1) != 0, false, true};
  } else {
    const uint32_t r = n % bits;
    const uint32_t value =
        r == 0 ? src
               : static_cast<uint32_t>(Op == op::rol ? (wide << r) | (wide >> (bits - r))
                                                     : (wide >> r) | (wide << (bits - r))) &
                     mask;
    const bool carry = Op == op::rol ? (value & 1) != 0 : ((value >> (bits - 1)) & 1) != 0;
    return {value, carry, false, false};
  }
}

template <int Size>
void store_flags(const shift_result& r) {
  m68k_cpu_state& c = m68k_cpu;
  c.n_bit7 = r.value >> m68k_flag_shift<Size>;
  c.z_test = r.value;
  c.v_bit7 = r.overflow ? 0x80 : 0;
  c.c_bit8 = r.carry ? 0x100 : 0;
  if (r.sets_x) c.x_bit8 = c.c_bit8;
}

constexpr bool is_rotate(op o) {
  return o == op::roxr || o == op::roxl || o == op::ror || o == op::rol;
}

// Rotates cost time per bit on every model, shifts only up to the 68010.
template <op Op>
void charge_bits(uint32_t n) {
  if (is_rotate(Op) || m68k_in_class(m68k_class_010_or_earlier)) {
    m68k_charge(static_cast<int32_t>(n << m68k_cpu.shift_cost_shift));
  }
}

// <op>.<size> #<count>,Dy and <op>.<size> Dx,Dy
template <op Op, int Size, bool CountInRegister>
void shift_register() {
  const uint32_t field = m68k_ir_reg_high();
  const uint32_t n = CountInRegister ? m68k_cpu.regs[field] & 63 : ((field - 1) & 7) + 1;
  const uint32_t reg = m68k_ir_reg_low();
  const shift_result r =
      shift<Op, Size>(m68k_cpu.regs[reg] & m68k_size_mask<Size>, n, m68k_x_flag() != 0);
  m68k_write_dn<Size>(reg, r.value);
  store_flags<Size>(r);
  charge_bits<Op>(n);
}

// <op>.W <ea>: one bit; ASL sets V when bit 15 changes.
template <op Op, m68k_ea C>
void shift_memory() {
  m68k_modify_ea<C, 2>(m68k_ir_reg_low(), [](uint32_t src) {
    shift_result r = shift<Op, 2>(src, 1, m68k_x_flag() != 0);
    if constexpr (Op == op::asl) r.overflow = ((src >> 15) ^ (src >> 14)) & 1;
    store_flags<2>(r);
    return r.value;
  });
}

constexpr m68k_cycles register_cycles(op o, int size, bool count_in_register) {
  const int early = size == 4 ? 8 : 6;
  switch (o) {
    case op::asr:
      return m68k_cycles_of(early, 6);
    case op::lsl:
    case op::lsr:
      return m68k_cycles_of(early, count_in_register ? 6 : 4);
    case op::roxl:
    case op::roxr:
      return m68k_cycles_of(early, 12);
    default:
      return m68k_cycles_of(early, 8);
  }
}

constexpr m68k_cycles memory_cycles(op o, m68k_ea c) {
  const int late_base = o == op::asl ? 6 : (o == op::rol || o == op::ror) ? 7 : 5;
  return m68k_cycles_of(8 + m68k_ea_time_early(c, 2), late_base + m68k_ea_time_late(c, 2));
}

template <op Op>
void add_operation(m68k_opcode_rows& rows) {
  constexpr uint32_t code = static_cast<uint32_t>(Op);
  // Bits 4-3 select the kind, bit 8 the direction.
  constexpr uint32_t register_base = 0xE000 | ((code >> 1) << 3) | ((code & 1) << 8);
  m68k_for_each_index<3>([&]<int N>() {
    constexpr int size = 1 << N;
    const uint32_t base = register_base | (N << 6);
    rows.add(shift_register<Op, size, false>, 0xF1F8, base, register_cycles(Op, size, false));
    rows.add(shift_register<Op, size, true>, 0xF1F8, base | 0x20, register_cycles(Op, size, true));
  });
  m68k_for_each_ea(m68k_word_memory_classes{}, [&]<m68k_ea C>() {
    rows.add_ea(shift_memory<Op, C>, 0xE0C0 | (code << 8), C, false, memory_cycles(Op, C));
  });
}

}  // namespace shift_forms
}  // namespace

void m68k_add_shift_forms(m68k_opcode_rows& rows) {
  using namespace shift_forms;
  add_operation<op::asr>(rows);
  add_operation<op::asl>(rows);
  add_operation<op::lsr>(rows);
  add_operation<op::lsl>(rows);
  add_operation<op::roxr>(rows);
  add_operation<op::roxl>(rows);
  add_operation<op::ror>(rows);
  add_operation<op::rol>(rows);
}
