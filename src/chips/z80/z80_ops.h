// Building blocks shared by the opcode pages: bus access in the processor's
// order, the F byte, the refresh register and the arithmetic and logic group.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "chips/z80/z80.h"

namespace z80_ops {

// F byte bits in the standard layout.
inline constexpr uint8_t flag_s = 0x80;
inline constexpr uint8_t flag_z = 0x40;
inline constexpr uint8_t flag_5 = 0x20;
inline constexpr uint8_t flag_h = 0x10;
inline constexpr uint8_t flag_3 = 0x08;
inline constexpr uint8_t flag_pv = 0x04;
inline constexpr uint8_t flag_n = 0x02;
inline constexpr uint8_t flag_c = 0x01;
inline constexpr uint8_t flags_53 = flag_5 | flag_3;

struct flag_tables {
  std::array<uint8_t, 256> reversed;  // bit order reversed: F byte <-> flag storage
  std::array<uint8_t, 256> sz53;      // S, Z, F5, F3 of a result
  std::array<uint8_t, 256> sz53p;     // the same with even parity in P/V
};

constexpr flag_tables make_flag_tables() {
  flag_tables t{};
  for (int v = 0; v < 256; ++v) {
    uint8_t rev = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (v & (1 << bit)) rev = static_cast<uint8_t>(rev | (0x80 >> bit));
    }
    t.reversed[v] = rev;
    uint8_t f = static_cast<uint8_t>(v & (flag_s | flags_53));
    if (v == 0) f |= flag_z;
    t.sz53[v] = f;
    if (std::popcount(static_cast<unsigned>(v)) % 2 == 0) f |= flag_pv;
    t.sz53p[v] = f;
  }
  return t;
}

inline constexpr flag_tables tables = make_flag_tables();

inline uint8_t get_f(const z80_core& core) {
  return tables.reversed[std::bit_cast<uint8_t>(core.flags)];
}
inline void set_f(z80_core& core, uint8_t f) {
  core.flags = std::bit_cast<z80_flags>(tables.reversed[f]);
}

// R counts in its low seven bits; bit 7 only changes through LD R,A.
inline void bump_r(z80_core& core) {
  core.r = static_cast<uint8_t>((core.r & 0x80) | ((core.r + 1) & 0x7f));
}
inline void unbump_r(z80_core& core) {
  core.r = static_cast<uint8_t>((core.r & 0x80) | ((core.r - 1) & 0x7f));
}

// --- register pairs ---
inline uint16_t pair(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high << 8 | low);
}
inline uint16_t get_bc(const z80_core& core) {
  return pair(core.b, core.c);
}
inline uint16_t get_de(const z80_core& core) {
  return pair(core.d, core.e);
}
inline uint16_t get_hl(const z80_core& core) {
  return pair(core.h, core.l);
}
inline uint16_t get_af(const z80_core& core) {
  return pair(core.a, get_f(core));
}
inline void set_bc(z80_core& core, uint16_t v) {
  core.b = static_cast<uint8_t>(v >> 8);
  core.c = static_cast<uint8_t>(v);
}
inline void set_de(z80_core& core, uint16_t v) {
  core.d = static_cast<uint8_t>(v >> 8);
  core.e = static_cast<uint8_t>(v);
}
inline void set_hl(z80_core& core, uint16_t v) {
  core.h = static_cast<uint8_t>(v >> 8);
  core.l = static_cast<uint8_t>(v);
}
inline void set_af(z80_core& core, uint16_t v) {
  core.a = static_cast<uint8_t>(v >> 8);
  set_f(core, static_cast<uint8_t>(v));
}

// BC DE HL SP by the pair field of the opcode.
inline uint16_t get_pair_sp(const z80_core& core, int code) {
  switch (code & 3) {
    case 0:
      return get_bc(core);
    case 1:
      return get_de(core);
    case 2:
      return get_hl(core);
    default:
      return core.sp;
  }
}

inline void set_pair_sp(z80_core& core, int code, uint16_t value) {
  switch (code & 3) {
    case 0:
      set_bc(core, value);
      break;
    case 1:
      set_de(core, value);
      break;
    case 2:
      set_hl(core, value);
      break;
    default:
      core.sp = value;
      break;
  }
}

// Registers by their three-bit operand code; code 6 is (HL) and has no entry.
inline constexpr uint8_t z80_core::*register_by_code[8] = {
    &z80_core::b, &z80_core::c, &z80_core::d, &z80_core::e,
    &z80_core::h, &z80_core::l, nullptr,      &z80_core::a,
};

// --- bus access ---
inline uint8_t read8(z80_core& core, uint16_t address) {
  return core.read_memory(core.context, address);
}
inline void write8(z80_core& core, uint16_t address, uint8_t value) {
  core.write_memory(core.context, address, value);
}
// Words are read high byte (address + 1) first, then the low byte.
inline uint16_t read16(z80_core& core, uint16_t address) {
  uint8_t high = read8(core, static_cast<uint16_t>(address + 1));
  return pair(high, read8(core, address));
}
// Words are written low byte first, then the high byte at address + 1.
inline void write16(z80_core& core, uint16_t address, uint16_t value) {
  write8(core, address, static_cast<uint8_t>(value));
  write8(core, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
inline uint8_t fetch8(z80_core& core) {
  return read8(core, core.pc++);
}
inline uint16_t fetch16(z80_core& core) {
  uint16_t value = read16(core, core.pc);
  core.pc = static_cast<uint16_t>(core.pc + 2);
  return value;
}
// A signed displacement byte, as the 16-bit value to add.
inline uint16_t fetch_displacement(z80_core& core) {
  return static_cast<uint16_t>(static_cast<int8_t>(fetch8(core)));
}
inline void push16(z80_core& core, uint16_t value) {
  core.sp = static_cast<uint16_t>(core.sp - 2);
  write16(core, core.sp, value);
}
inline uint16_t pop16(z80_core& core) {
  uint16_t value = read16(core, core.sp);
  core.sp = static_cast<uint16_t>(core.sp + 2);
  return value;
}
inline uint8_t in8(z80_core& core, uint8_t port) {
  return core.read_port(core, port);
}
inline void out8(z80_core& core, uint8_t port, uint8_t value) {
  core.write_port(core, port, value);
}

// --- flow ---
inline void jump(z80_core& core, uint16_t target) {
  core.pc = target;
  core.wz = target;
}
inline void call(z80_core& core, uint16_t target) {
  push16(core, core.pc);
  jump(core, target);
}
inline void ret(z80_core& core) {
  jump(core, pop16(core));
}
inline void jump_relative(z80_core& core, uint16_t displacement) {
  jump(core, static_cast<uint16_t>(core.pc + displacement));
}

// Condition cc of JP, CALL and RET (NZ Z NC C PO PE P M).
inline bool condition(const z80_core& core, int cc) {
  switch (cc & 7) {
    case 0:
      return !core.flags.z;
    case 1:
      return core.flags.z;
    case 2:
      return !core.flags.c;
    case 3:
      return core.flags.c;
    case 4:
      return !core.flags.pv;
    case 5:
      return core.flags.pv;
    case 6:
      return !core.flags.s;
    default:
      return core.flags.s;
  }
}

// --- eight-bit arithmetic and logic ---
inline void add8(z80_core& core, uint8_t value, int carry_in) {
  unsigned result = core.a + value + carry_in;
  uint8_t r = static_cast<uint8_t>(result);
  uint8_t f = tables.sz53[r];
  f |= (core.a ^ value ^ r) & flag_h;
  if ((core.a ^ ~value) & (core.a ^ r) & 0x80) f |= flag_pv;
  if (result > 0xff) f |= flag_c;
  core.a = r;
  set_f(core, f);
}

// The flags of A - value - carry_in; CP takes F5 and F3 from the operand.
inline uint8_t sub8_flags(uint8_t a, uint8_t value, int carry_in, uint8_t& r) {
  unsigned result = static_cast<unsigned>(a) - value - static_cast<unsigned>(carry_in);
  r = static_cast<uint8_t>(result);
  uint8_t f = static_cast<uint8_t>(tables.sz53[r] | flag_n);
  f |= (a ^ value ^ r) & flag_h;
  if ((a ^ value) & (a ^ r) & 0x80) f |= flag_pv;
  if (result > 0xff) f |= flag_c;
  return f;
}
inline void sub8(z80_core& core, uint8_t value, int carry_in) {
  uint8_t r;
  uint8_t f = sub8_flags(core.a, value, carry_in, r);
  core.a = r;
  set_f(core, f);
}
inline void cp8(z80_core& core, uint8_t value) {
  uint8_t r;
  uint8_t f = sub8_flags(core.a, value, 0, r);
  set_f(core, static_cast<uint8_t>((f & ~flags_53) | (value & flags_53)));
}
inline void and8(z80_core& core, uint8_t value) {
  core.a &= value;
  set_f(core, static_cast<uint8_t>(tables.sz53p[core.a] | flag_h));
}
inline void xor8(z80_core& core, uint8_t value) {
  core.a ^= value;
  set_f(core, tables.sz53p[core.a]);
}
inline void or8(z80_core& core, uint8_t value) {
  core.a |= value;
  set_f(core, tables.sz53p[core.a]);
}

// ADD ADC SUB SBC AND XOR OR CP, by the operation field of the opcode.
inline void alu8(z80_core& core, int operation, uint8_t value) {
  switch (operation & 7) {
    case 0:
      add8(core, value, 0);
      break;
    case 1:
      add8(core, value, core.flags.c);
      break;
    case 2:
      sub8(core, value, 0);
      break;
    case 3:
      sub8(core, value, core.flags.c);
      break;
    case 4:
      and8(core, value);
      break;
    case 5:
      xor8(core, value);
      break;
    case 6:
      or8(core, value);
      break;
    default:
      cp8(core, value);
      break;
  }
}

inline uint8_t inc8(z80_core& core, uint8_t value) {
  uint8_t r = static_cast<uint8_t>(value + 1);
  uint8_t f = static_cast<uint8_t>(tables.sz53[r] | (core.flags.c ? flag_c : 0));
  if ((r & 0x0f) == 0) f |= flag_h;
  if (r == 0x80) f |= flag_pv;
  set_f(core, f);
  return r;
}
inline uint8_t dec8(z80_core& core, uint8_t value) {
  uint8_t r = static_cast<uint8_t>(value - 1);
  uint8_t f = static_cast<uint8_t>(tables.sz53[r] | flag_n | (core.flags.c ? flag_c : 0));
  if ((r & 0x0f) == 0x0f) f |= flag_h;
  if (r == 0x7f) f |= flag_pv;
  set_f(core, f);
  return r;
}

// --- sixteen-bit arithmetic; WZ takes the first operand + 1 ---
inline uint16_t add16(z80_core& core, uint16_t first, uint16_t second) {
  unsigned result = first + second;
  core.wz = static_cast<uint16_t>(first + 1);
  uint8_t f = static_cast<uint8_t>(get_f(core) & (flag_s | flag_z | flag_pv));
  f |= (result >> 8) & flags_53;
  f |= ((first ^ second ^ result) >> 8) & flag_h;
  if (result > 0xffff) f |= flag_c;
  set_f(core, f);
  return static_cast<uint16_t>(result);
}
inline void adc16(z80_core& core, uint16_t value) {
  uint16_t hl = get_hl(core);
  unsigned result = hl + value + core.flags.c;
  core.wz = static_cast<uint16_t>(hl + 1);
  uint16_t r = static_cast<uint16_t>(result);
  uint8_t f = static_cast<uint8_t>((r >> 8) & (flag_s | flags_53));
  if (r == 0) f |= flag_z;
  f |= ((hl ^ value ^ r) >> 8) & flag_h;
  if ((hl ^ ~value) & (hl ^ r) & 0x8000) f |= flag_pv;
  if (result > 0xffff) f |= flag_c;
  set_hl(core, r);
  set_f(core, f);
}
inline void sbc16(z80_core& core, uint16_t value) {
  uint16_t hl = get_hl(core);
  unsigned result = static_cast<unsigned>(hl) - value - core.flags.c;
  core.wz = static_cast<uint16_t>(hl + 1);
  uint16_t r = static_cast<uint16_t>(result);
  uint8_t f = static_cast<uint8_t>(((r >> 8) & (flag_s | flags_53)) | flag_n);
  if (r == 0) f |= flag_z;
  f |= ((hl ^ value ^ r) >> 8) & flag_h;
  if ((hl ^ value) & (hl ^ r) & 0x8000) f |= flag_pv;
  if (result > 0xffff) f |= flag_c;
  set_hl(core, r);
  set_f(core, f);
}

// --- rotates and shifts: RLC RRC RL RR SLA SRA SLL SRL by operation field ---
inline uint8_t shift_value(const z80_core& core, int operation, uint8_t value, int& carry) {
  switch (operation & 7) {
    case 0:
      carry = value >> 7;
      return static_cast<uint8_t>(value << 1 | carry);
    case 1:
      carry = value & 1;
      return static_cast<uint8_t>(value >> 1 | carry << 7);
    case 2:
      carry = value >> 7;
      return static_cast<uint8_t>(value << 1 | core.flags.c);
    case 3:
      carry = value & 1;
      return static_cast<uint8_t>(value >> 1 | core.flags.c << 7);
    case 4:
      carry = value >> 7;
      return static_cast<uint8_t>(value << 1);
    case 5:
      carry = value & 1;
      return static_cast<uint8_t>((value >> 1) | (value & 0x80));
    case 6:
      carry = value >> 7;
      return static_cast<uint8_t>(value << 1 | 1);
    default:
      carry = value & 1;
      return static_cast<uint8_t>(value >> 1);
  }
}

// The CB page's rotates and shifts: S, Z, F5, F3 and parity from the result.
inline uint8_t rotate_shift(z80_core& core, int operation, uint8_t value) {
  int carry;
  uint8_t r = shift_value(core, operation, value, carry);
  set_f(core, static_cast<uint8_t>(tables.sz53p[r] | carry));
  return r;
}

// BIT n: Z and P/V from the tested bit, S from bit 7, H set, C kept; F5 and
// F3 come from `undocumented` (the register, or the high byte of an address).
inline void bit_test(z80_core& core, int bit, uint8_t value, uint8_t undocumented) {
  uint8_t tested = static_cast<uint8_t>(value & (1 << bit));
  uint8_t f = static_cast<uint8_t>(flag_h | (core.flags.c ? flag_c : 0));
  f |= undocumented & flags_53;
  f |= tested & flag_s;
  if (!tested) f |= flag_z | flag_pv;
  set_f(core, f);
}

// RLC RRC RL RR SLA SRA SLL SRL, BIT, RES, SET on a value, by the CB opcode.
// Returns the value to write back (unchanged for BIT).
inline uint8_t cb_operation(z80_core& core, uint8_t opcode, uint8_t value, uint8_t undocumented) {
  int bit = (opcode >> 3) & 7;
  switch (opcode >> 6) {
    case 0:
      return rotate_shift(core, bit, value);
    case 1:
      bit_test(core, bit, value, undocumented);
      return value;
    case 2:
      return static_cast<uint8_t>(value & ~(1 << bit));
    default:
      return static_cast<uint8_t>(value | (1 << bit));
  }
}

}  // namespace z80_ops
