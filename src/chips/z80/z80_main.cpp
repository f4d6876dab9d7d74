// Unprefixed opcodes. The loads between registers (0x40-0x7F) and the
// arithmetic group on registers (0x80-0xBF) decode their register fields;
// everything else has its own case.
#include <utility>

#include "chips/z80/z80.h"
#include "chips/z80/z80_ops.h"
#include "chips/z80/z80_timing.h"

using namespace z80_ops;

namespace {

// Code 6 has to be caught before the lookup, because register_by_code holds a null member pointer
// there; that path reads memory at HL instead.
uint8_t read_operand(z80_core& core, int code) {
  if (code == 6) return read8(core, get_hl(core));
  return core.*register_by_code[code];
}

// INC (HL) and DEC (HL) go through read_operand and then through here, each time taking the
// address from HL. Both see the same address because inc8 and dec8 change nothing but the flags.
void write_operand(z80_core& core, int code, uint8_t value) {
  if (code == 6) {
    write8(core, get_hl(core), value);
  } else {
    core.*register_by_code[code] = value;
  }
}

// RLCA RRCA RLA RRA: S, Z and P/V kept, H and N cleared.
void rotate_accumulator(z80_core& core, int operation) {
  int carry;
  uint8_t a = shift_value(core, operation, core.a, carry);
  core.a = a;
  // shift_value leaves the core untouched, so RLA and RRA rotate in the old carry and F is still
  // the old one here. The new carry is 0 or 1, which is the position of C, so it can be ORed
  // straight in: RLCA on 0x81 gives A = 0x03 and C set.
  uint8_t f = static_cast<uint8_t>(get_f(core) & (flag_s | flag_z | flag_pv));
  set_f(core, static_cast<uint8_t>(f | (a & flags_53) | carry));
}

// DAA: adjusts A after a BCD addition or subtraction.
void decimal_adjust(z80_core& core) {
  uint8_t a = core.a;
  uint8_t low = a & 0x0f;
  uint8_t correction = 0;
  uint8_t f = static_cast<uint8_t>(get_f(core) & (flag_n | flag_c));
  // Both digit tests look at the unadjusted A. After an addition, 0x3C (0x15 + 0x27) takes 0x06
  // and becomes 0x42, while 0x9A fails both tests, takes 0x66 and wraps to 0x00 with C and Z set.
  // A carry that was already set stays set.
  if (low > 9 || core.flags.h) correction = 0x06;
  if (a > 0x99 || core.flags.c) {
    correction |= 0x60;
    f |= flag_c;
  }
  if (core.flags.n) {
    // H now reports a borrow out of the low digit by the correction itself, which needs a digit
    // below 6. For 0x42 - 0x15 = 0x2D the digit is 13, so A becomes 0x27 and H is cleared.
    if (core.flags.h && low < 6) f |= flag_h;
    a = static_cast<uint8_t>(a - correction);
  } else {
    if (low > 9) f |= flag_h;
    a = static_cast<uint8_t>(a + correction);
  }
  core.a = a;
  set_f(core, static_cast<uint8_t>(f | tables.sz53p[a]));
}

void exchange_af(z80_core& core) {
  uint8_t a = core.a;
  uint8_t f = get_f(core);
  core.a = core.a_alt;
  // The spare F is kept as a plain F byte, while the live flags are stored in reversed bit order,
  // so the exchange goes through get_f and set_f rather than a swap.
  set_f(core, core.f_alt);
  core.a_alt = a;
  core.f_alt = f;
}

void exchange_register_sets(z80_core& core) {
  std::swap(core.b, core.b_alt);
  std::swap(core.c, core.c_alt);
  std::swap(core.d, core.d_alt);
  std::swap(core.e, core.e_alt);
  std::swap(core.h, core.h_alt);
  std::swap(core.l, core.l_alt);
}

// PUSH and POP read pair code 3 as AF, where the other pair instructions read it as SP; codes 0 to
// 2 are shared.
void set_pair_af(z80_core& core, int code, uint16_t value) {
  if ((code & 3) == 3) {
    set_af(core, value);
  } else {
    set_pair_sp(core, code, value);
  }
}

uint16_t get_pair_af(const z80_core& core, int code) {
  return (code & 3) == 3 ? get_af(core) : get_pair_sp(core, code);
}

}  // namespace

// PC must already be past the opcode: operands are fetched from there, and CALL and RST push it as
// the return address.
void z80_execute(z80_core& core, uint8_t opcode) {
  // Each prefixed page counts R again for its own opcode byte. When z80_execute_index falls back
  // to this function it first takes its count back, or that byte would count twice.
  bump_r(core);
  core.cycles += z80_timing::main_page[opcode];

  const int y = (opcode >> 3) & 7;  // destination or operation field
  const int z = opcode & 7;         // source field
  const int p = y >> 1;             // register-pair field

  if (opcode >= 0x40 && opcode < 0xc0) {
    // By its fields 0x76 would be a load from (HL) to (HL), so it has to be picked out before the
    // general decoding.
    if (opcode == 0x76) {
      // HALT: PC stays past the opcode, so an interrupt returns after it.
      core.halted = 1;
    } else if (opcode < 0x80) {
      // LD r,r' / LD r,(HL) / LD (HL),r
      write_operand(core, y, read_operand(core, z));
    } else {
      // ADD ADC SUB SBC AND XOR OR CP with r or (HL)
      alu8(core, y, read_operand(core, z));
    }
    return;
  }

  switch (opcode) {
    // NOP
    case 0x00:
      break;
    // LD rr,nn
    case 0x01:
    case 0x11:
    case 0x21:
    case 0x31:
      set_pair_sp(core, p, fetch16(core));
      break;
    // LD (BC),A / LD (DE),A
    case 0x02:
    case 0x12: {
      uint16_t address = opcode == 0x02 ? get_bc(core) : get_de(core);
      write8(core, address, core.a);
      // The low byte wraps without carrying into the high one, which is A: with A = 0x34 and BC =
      // 0x12FF, WZ becomes 0x3400. The loads into A below use the full address + 1 instead.
      core.wz = pair(core.a, static_cast<uint8_t>(address + 1));
      break;
    }
    // LD A,(BC) / LD A,(DE)
    case 0x0a:
    case 0x1a: {
      uint16_t address = opcode == 0x0a ? get_bc(core) : get_de(core);
      core.a = read8(core, address);
      core.wz = static_cast<uint16_t>(address + 1);
      break;
    }
    // INC rr
    case 0x03:
    case 0x13:
    case 0x23:
    case 0x33:
      set_pair_sp(core, p, static_cast<uint16_t>(get_pair_sp(core, p) + 1));
      break;
    // DEC rr
    case 0x0b:
    case 0x1b:
    case 0x2b:
    case 0x3b:
      set_pair_sp(core, p, static_cast<uint16_t>(get_pair_sp(core, p) - 1));
      break;
    // INC r / INC (HL)
    case 0x04:
    case 0x0c:
    case 0x14:
    case 0x1c:
    case 0x24:
    case 0x2c:
    case 0x34:
    case 0x3c:
      write_operand(core, y, inc8(core, read_operand(core, y)));
      break;
    // DEC r / DEC (HL)
    case 0x05:
    case 0x0d:
    case 0x15:
    case 0x1d:
    case 0x25:
    case 0x2d:
    case 0x35:
    case 0x3d:
      write_operand(core, y, dec8(core, read_operand(core, y)));
      break;
    // LD r,n / LD (HL),n
    case 0x06:
    case 0x0e:
    case 0x16:
    case 0x1e:
    case 0x26:
    case 0x2e:
    case 0x36:
    case 0x3e:
      write_operand(core, y, fetch8(core));
      break;
    // RLCA RRCA RLA RRA
    case 0x07:
    case 0x0f:
    case 0x17:
    case 0x1f:
      rotate_accumulator(core, y);
      break;
    // EX AF,AF'
    case 0x08:
      exchange_af(core);
      break;
    // ADD HL,rr
    case 0x09:
    case 0x19:
    case 0x29:
    case 0x39:
      set_hl(core, add16(core, get_hl(core), get_pair_sp(core, p)));
      break;
    // DJNZ e
    case 0x10: {
      // The displacement is fetched even when the loop ends, so that PC passes it. It counts from
      // the next instruction: 0xFE at 0x8000 gives 0x8002 - 2 = 0x8000. B = 0 on entry wraps to
      // 0xFF and makes 256 passes.
      uint16_t displacement = fetch_displacement(core);
      if (--core.b != 0) {
        jump_relative(core, displacement);
        core.cycles += z80_timing::relative_taken_extra;
      }
      break;
    }
    // JR e
    case 0x18:
      jump_relative(core, fetch_displacement(core));
      break;
    // JR NZ,e / JR Z,e / JR NC,e / JR C,e
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38: {
      uint16_t displacement = fetch_displacement(core);
      // y runs from 4 to 7 here, so subtracting 4 gives the first four conditions: 0x38 has y = 7
      // and tests code 3, C.
      if (condition(core, y - 4)) {
        jump_relative(core, displacement);
        core.cycles += z80_timing::relative_taken_extra;
      }
      break;
    }
    // LD (nn),HL
    case 0x22: {
      uint16_t address = fetch16(core);
      write16(core, address, get_hl(core));
      core.wz = static_cast<uint16_t>(address + 1);
      break;
    }
    // LD HL,(nn)
    case 0x2a: {
      uint16_t address = fetch16(core);
      set_hl(core, read16(core, address));
      core.wz = static_cast<uint16_t>(address + 1);
      break;
    }
    // LD (nn),A
    case 0x32: {
      uint16_t address = fetch16(core);
      write8(core, address, core.a);
      core.wz = pair(core.a, static_cast<uint8_t>(address + 1));
      break;
    }
    // LD A,(nn)
    case 0x3a: {
      uint16_t address = fetch16(core);
      core.a = read8(core, address);
      core.wz = static_cast<uint16_t>(address + 1);
      break;
    }
    // DAA
    case 0x27:
      decimal_adjust(core);
      break;
    // CPL
    case 0x2f: {
      core.a = static_cast<uint8_t>(~core.a);
      // A is complemented first because F5 and F3 come from the new value.
      uint8_t f = static_cast<uint8_t>(get_f(core) & (flag_s | flag_z | flag_pv | flag_c));
      set_f(core, static_cast<uint8_t>(f | flag_h | flag_n | (core.a & flags_53)));
      break;
    }
    // SCF
    case 0x37: {
      uint8_t f = static_cast<uint8_t>(get_f(core) & (flag_s | flag_z | flag_pv));
      set_f(core, static_cast<uint8_t>(f | flag_c | (core.a & flags_53)));
      break;
    }
    // CCF
    case 0x3f: {
      uint8_t f = static_cast<uint8_t>(get_f(core) & (flag_s | flag_z | flag_pv));
      // core.flags still holds the old carry, since f is a local copy until set_f; H receives that
      // old carry and C its inverse.
      if (core.flags.c) {
        f |= flag_h;
      } else {
        f |= flag_c;
      }
      set_f(core, static_cast<uint8_t>(f | (core.a & flags_53)));
      break;
    }
    // RET cc
    case 0xc0:
    case 0xc8:
    case 0xd0:
    case 0xd8:
    case 0xe0:
    case 0xe8:
    case 0xf0:
    case 0xf8:
      if (condition(core, y)) {
        ret(core);
        core.cycles += z80_timing::return_taken_extra;
      }
      break;
    // POP rr
    case 0xc1:
    case 0xd1:
    case 0xe1:
    case 0xf1:
      set_pair_af(core, p, pop16(core));
      break;
    // JP cc,nn
    case 0xc2:
    case 0xca:
    case 0xd2:
    case 0xda:
    case 0xe2:
    case 0xea:
    case 0xf2:
    case 0xfa: {
      uint16_t target = fetch16(core);
      // WZ takes the target even when the condition fails and PC just moves on.
      core.wz = target;
      if (condition(core, y)) core.pc = target;
      break;
    }
    // JP nn
    case 0xc3:
      jump(core, fetch16(core));
      break;
    // CALL cc,nn
    case 0xc4:
    case 0xcc:
    case 0xd4:
    case 0xdc:
    case 0xe4:
    case 0xec:
    case 0xf4:
    case 0xfc: {
      uint16_t target = fetch16(core);
      core.wz = target;
      if (condition(core, y)) {
        // fetch16 has moved PC past the address, so the pushed word points at the next
        // instruction.
        call(core, target);
        core.cycles += z80_timing::call_taken_extra;
      }
      break;
    }
    // PUSH rr
    case 0xc5:
    case 0xd5:
    case 0xe5:
    case 0xf5:
      push16(core, get_pair_af(core, p));
      break;
    // ADD A,n ... CP n
    case 0xc6:
    case 0xce:
    case 0xd6:
    case 0xde:
    case 0xe6:
    case 0xee:
    case 0xf6:
    case 0xfe:
      alu8(core, y, fetch8(core));
      break;
    // RST p
    case 0xc7:
    case 0xcf:
    case 0xd7:
    case 0xdf:
    case 0xe7:
    case 0xef:
    case 0xf7:
    case 0xff:
      // The masked bits are y * 8, so 0xEF calls 0x0028.
      call(core, static_cast<uint16_t>(opcode & 0x38));
      break;
    // RET
    case 0xc9:
      ret(core);
      break;
    // CALL nn
    case 0xcd:
      call(core, fetch16(core));
      break;
    // OUT (n),A
    case 0xd3: {
      uint8_t port = fetch8(core);
      out8(core, port, core.a);
      core.wz = pair(core.a, static_cast<uint8_t>(port + 1));
      break;
    }
    // IN A,(n)
    case 0xdb: {
      uint8_t port = fetch8(core);
      // This must come before the input replaces A. Unlike OUT, the increment carries into the
      // high byte: A = 0x12 and port 0xFF give 0x1300, where OUT gives 0x1200.
      core.wz = static_cast<uint16_t>(pair(core.a, port) + 1);
      core.a = in8(core, port);
      break;
    }
    // EXX
    case 0xd9:
      exchange_register_sets(core);
      break;
    // EX (SP),HL
    case 0xe3: {
      // The stacked word is saved before HL overwrites it; SP does not move.
      uint16_t value = read16(core, core.sp);
      write16(core, core.sp, get_hl(core));
      set_hl(core, value);
      core.wz = value;
      break;
    }
    // JP (HL)
    case 0xe9:
      // PC takes HL itself, with no memory read, and WZ is left alone, which is why jump is not
      // used.
      core.pc = get_hl(core);
      break;
    // EX DE,HL
    case 0xeb: {
      uint16_t de = get_de(core);
      set_de(core, get_hl(core));
      set_hl(core, de);
      break;
    }
    // DI
    case 0xf3:
      core.iff1 = 0;
      core.iff2 = 0;
      break;
    // EI
    case 0xfb:
      // The Z80 accepts no interrupt until the instruction after EI has run, so this case raises
      // ei_delay and leaves iff1 and iff2 as they are.
      core.ei_delay = 1;
      break;
    // LD SP,HL
    case 0xf9:
      core.sp = get_hl(core);
      break;
    // Prefixes
    case 0xcb:
      z80_execute_cb(core);
      break;
    case 0xed:
      z80_execute_ed(core);
      break;
    case 0xdd:
      // The register goes in by reference, so the shared page code writes straight to IX or IY.
      // With several prefixes in a row, the fallback in z80_execute_index leads back here and the
      // last one decides.
      z80_execute_index(core, core.ix);
      break;
    case 0xfd:
      z80_execute_index(core, core.iy);
      break;
  }
}
