// The ED page: port I/O through C, 16-bit ADC/SBC and loads, NEG, the
// returns from interrupts, interrupt modes, I and R, RLD/RRD and the block
// transfer, compare and I/O instructions.

#include "base/log/log.h"
#include "chips/z80/z80.h"
#include "chips/z80/z80_ops.h"
#include "chips/z80/z80_timing.h"

using namespace z80_ops;

namespace {

// The flags of IN r,(C), IN F,(C), LD A,I and LD A,R: S and Z from the value,
// H and N cleared, C, F5 and F3 kept; P/V is given.
void set_value_flags(z80_core& core, uint8_t value, bool pv) {
  uint8_t f = static_cast<uint8_t>(get_f(core) & (flags_53 | flag_c));
  f |= value & flag_s;
  if (value == 0) f |= flag_z;
  if (pv) f |= flag_pv;
  set_f(core, f);
}

// Moves PC back onto a repeating block instruction; WZ points past its first
// byte.
void repeat_block(z80_core& core) {
  core.pc = static_cast<uint16_t>(core.pc - 2);
  core.wz = static_cast<uint16_t>(core.pc + 1);
  core.cycles += z80_timing::block_repeat_extra;
}

// A repeating transfer or compare shows bits 13 and 11 of its own address in
// F5 and F3.
void repeat_transfer(z80_core& core) {
  repeat_block(core);
  uint8_t f = static_cast<uint8_t>(get_f(core) & ~flags_53);
  set_f(core, static_cast<uint8_t>(f | ((core.pc >> 8) & flags_53)));
}

// LDI / LDD: one byte from (HL) to (DE), BC counted down.
void block_load(z80_core& core, int step) {
  uint16_t hl = get_hl(core);
  uint16_t de = get_de(core);
  uint8_t value = read8(core, hl);
  write8(core, de, value);
  set_hl(core, static_cast<uint16_t>(hl + step));
  set_de(core, static_cast<uint16_t>(de + step));
  uint16_t bc = static_cast<uint16_t>(get_bc(core) - 1);
  set_bc(core, bc);
  uint8_t n = static_cast<uint8_t>(core.a + value);
  uint8_t f = static_cast<uint8_t>(get_f(core) & (flag_s | flag_z | flag_c));
  f |= n & flag_3;
  f |= (n << 4) & flag_5;
  if (bc != 0) f |= flag_pv;
  set_f(core, f);
}

// CPI / CPD: compares A with (HL), BC counted down, C kept.
void block_compare(z80_core& core, int step) {
  uint16_t hl = get_hl(core);
  uint8_t value = read8(core, hl);
  set_hl(core, static_cast<uint16_t>(hl + step));
  uint16_t bc = static_cast<uint16_t>(get_bc(core) - 1);
  set_bc(core, bc);
  core.wz = static_cast<uint16_t>(core.wz + step);
  uint8_t r = static_cast<uint8_t>(core.a - value);
  uint8_t f = static_cast<uint8_t>((tables.sz53[r] & (flag_s | flag_z)) | flag_n);
  f |= (core.a ^ value ^ r) & flag_h;
  if (core.flags.c) f |= flag_c;
  if (bc != 0) f |= flag_pv;
  uint8_t n = static_cast<uint8_t>(r - ((f & flag_h) ? 1 : 0));
  f |= n & flag_3;
  f |= (n << 4) & flag_5;
  set_f(core, f);
}

// INI / IND / OUTI / OUTD: Z tells whether B reached 0, N is set, the other
// flags stay.
void set_block_io_flags(z80_core& core) {
  uint8_t f = static_cast<uint8_t>((get_f(core) & ~flag_z) | flag_n);
  if (core.b == 0) f |= flag_z;
  set_f(core, f);
}

// INI / IND: a byte from port C to (HL), B counted down.
void block_input(z80_core& core, int step) {
  core.wz = static_cast<uint16_t>(get_bc(core) + step);
  uint8_t value = in8(core, core.c);
  uint16_t hl = get_hl(core);
  write8(core, hl, value);
  set_hl(core, static_cast<uint16_t>(hl + step));
  --core.b;
  set_block_io_flags(core);
}

// OUTI / OUTD: B counted down, then a byte from (HL) to port C.
void block_output(z80_core& core, int step) {
  uint16_t hl = get_hl(core);
  uint8_t value = read8(core, hl);
  --core.b;
  core.wz = static_cast<uint16_t>(get_bc(core) + step);
  out8(core, core.c, value);
  set_hl(core, static_cast<uint16_t>(hl + step));
  set_block_io_flags(core);
}

}  // namespace

void z80_execute_ed(z80_core& core) {
  uint8_t opcode = fetch8(core);
  bump_r(core);
  core.cycles += z80_timing::ed_page[opcode];
  const int y = (opcode >> 3) & 7;
  const int p = y >> 1;

  switch (opcode) {
    // IN r,(C); IN F,(C) at 0x70 sets the flags only
    case 0x40:
    case 0x48:
    case 0x50:
    case 0x58:
    case 0x60:
    case 0x68:
    case 0x70:
    case 0x78: {
      core.wz = static_cast<uint16_t>(get_bc(core) + 1);
      uint8_t value = in8(core, core.c);
      if (y != 6) core.*register_by_code[y] = value;
      set_value_flags(core, value, tables.sz53p[value] & flag_pv);
      break;
    }
    // OUT (C),r; OUT (C),0 at 0x71
    case 0x41:
    case 0x49:
    case 0x51:
    case 0x59:
    case 0x61:
    case 0x69:
    case 0x71:
    case 0x79:
      core.wz = static_cast<uint16_t>(get_bc(core) + 1);
      out8(core, core.c, y == 6 ? 0 : core.*register_by_code[y]);
      break;
    // SBC HL,rr
    case 0x42:
    case 0x52:
    case 0x62:
    case 0x72:
      sbc16(core, get_pair_sp(core, p));
      break;
    // ADC HL,rr
    case 0x4a:
    case 0x5a:
    case 0x6a:
    case 0x7a:
      adc16(core, get_pair_sp(core, p));
      break;
    // LD (nn),rr
    case 0x43:
    case 0x53:
    case 0x63:
    case 0x73: {
      uint16_t address = fetch16(core);
      write16(core, address, get_pair_sp(core, p));
      core.wz = static_cast<uint16_t>(address + 1);
      break;
    }
    // LD rr,(nn)
    case 0x4b:
    case 0x5b:
    case 0x6b:
    case 0x7b: {
      uint16_t address = fetch16(core);
      set_pair_sp(core, p, read16(core, address));
      core.wz = static_cast<uint16_t>(address + 1);
      break;
    }
    // NEG
    case 0x44:
    case 0x4c:
    case 0x54:
    case 0x5c:
    case 0x64:
    case 0x6c:
    case 0x74:
    case 0x7c: {
      uint8_t r;
      uint8_t f = sub8_flags(0, core.a, 0, r);
      core.a = r;
      set_f(core, f);
      break;
    }
    // RETN
    case 0x45:
    case 0x55:
    case 0x5d:
    case 0x65:
    case 0x6d:
    case 0x75:
    case 0x7d:
      core.iff1 = core.iff2;
      ret(core);
      break;
    // RETI
    case 0x4d:
      ret(core);
      break;
    // IM 0 / IM 1 / IM 2
    case 0x46:
    case 0x66:
      core.interrupt_mode = 0;
      break;
    case 0x56:
    case 0x76:
      core.interrupt_mode = 1;
      break;
    case 0x5e:
    case 0x7e:
      core.interrupt_mode = 2;
      break;
    // LD I,A / LD R,A
    case 0x47:
      core.i = core.a;
      break;
    case 0x4f:
      core.r = core.a;
      break;
    // LD A,I / LD A,R
    case 0x57:
    case 0x5f:
      core.a = opcode == 0x57 ? core.i : core.r;
      set_value_flags(core, core.a, core.iff2);
      break;
    // RRD / RLD
    case 0x67:
    case 0x6f: {
      uint16_t hl = get_hl(core);
      uint8_t value = read8(core, hl);
      uint8_t stored;
      if (opcode == 0x67) {
        stored = static_cast<uint8_t>((core.a << 4) | (value >> 4));
        core.a = static_cast<uint8_t>((core.a & 0xf0) | (value & 0x0f));
      } else {
        stored = static_cast<uint8_t>((value << 4) | (core.a & 0x0f));
        core.a = static_cast<uint8_t>((core.a & 0xf0) | (value >> 4));
      }
      write8(core, hl, stored);
      core.wz = static_cast<uint16_t>(hl + 1);
      set_f(core, static_cast<uint8_t>(tables.sz53p[core.a] | (core.flags.c ? flag_c : 0)));
      break;
    }
    // LDI LDD LDIR LDDR
    case 0xa0:
    case 0xa8:
    case 0xb0:
    case 0xb8:
      block_load(core, opcode & 0x08 ? -1 : 1);
      if (opcode >= 0xb0 && core.flags.pv) repeat_transfer(core);
      break;
    // CPI CPD CPIR CPDR
    case 0xa1:
    case 0xa9:
    case 0xb1:
    case 0xb9:
      block_compare(core, opcode & 0x08 ? -1 : 1);
      if (opcode >= 0xb0 && core.flags.pv && !core.flags.z) repeat_transfer(core);
      break;
    // INI IND INIR INDR
    case 0xa2:
    case 0xaa:
    case 0xb2:
    case 0xba:
      block_input(core, opcode & 0x08 ? -1 : 1);
      if (opcode >= 0xb0 && core.b != 0) repeat_block(core);
      break;
    // OUTI OUTD OTIR OTDR
    case 0xa3:
    case 0xab:
    case 0xb3:
    case 0xbb:
      block_output(core, opcode & 0x08 ? -1 : 1);
      if (opcode >= 0xb0 && core.b != 0) repeat_block(core);
      break;
    default:
      log_once({"z80", "unknown ED opcode"}, "unknown ED opcode: %02X\n", opcode);
      break;
  }
}
