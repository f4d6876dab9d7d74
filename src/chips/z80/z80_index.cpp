// The DD and FD pages: IX or IY stands in for HL, its halves for H and L, and
// (IX+d) for (HL). Opcodes that do not use HL, H, L or (HL) run unchanged,
// so a further DD or FD starts over and DD ED runs the ED instruction.
#include "chips/z80/z80.h"
#include "chips/z80/z80_ops.h"
#include "chips/z80/z80_timing.h"

using namespace z80_ops;

namespace {

// The effective address index + d; WZ takes it.
uint16_t indexed_address(z80_core& core, uint16_t index) {
  uint16_t address = static_cast<uint16_t>(index + fetch_displacement(core));
  core.wz = address;
  return address;
}

// Operand codes with the index halves in place of H (4) and L (5).
uint8_t read_half_operand(const z80_core& core, uint16_t index, int code) {
  if (code == 4) return static_cast<uint8_t>(index >> 8);
  if (code == 5) return static_cast<uint8_t>(index);
  return core.*register_by_code[code];
}

void write_half_operand(z80_core& core, uint16_t& index, int code, uint8_t value) {
  if (code == 4) {
    index = static_cast<uint16_t>((index & 0x00ff) | value << 8);
  } else if (code == 5) {
    index = static_cast<uint16_t>((index & 0xff00) | value);
  } else {
    core.*register_by_code[code] = value;
  }
}

// DD CB d op: one read of (IX+d); BIT tests it, the others write the result
// back and, for register codes other than 6, also into that plain register.
void execute_indexed_cb(z80_core& core, uint16_t index) {
  uint16_t address = indexed_address(core, index);
  uint8_t opcode = fetch8(core);
  uint8_t value = read8(core, address);
  if ((opcode & 0xc0) == 0x40) {
    // F5 and F3 show bits 13 and 11 of the effective address.
    core.cycles += z80_timing::indexed_bit_time;
    bit_test(core, (opcode >> 3) & 7, value, static_cast<uint8_t>(address >> 8));
    return;
  }
  core.cycles += z80_timing::indexed_cb_time;
  uint8_t result = cb_operation(core, opcode, value, 0);
  int code = opcode & 7;
  if (code != 6) core.*register_by_code[code] = result;
  write8(core, address, result);
}

// LD r,r' and the arithmetic group among registers, index halves and (IX+d).
// Returns false for the opcodes that use none of them.
bool execute_indexed_register_form(z80_core& core, uint16_t& index, uint8_t opcode) {
  const int dst = (opcode >> 3) & 7;
  const int src = opcode & 7;
  if (opcode < 0x80) {
    if (opcode == 0x76) return false;  // HALT
    if (src == 6) {
      // LD r,(IX+d): H and L are the plain registers here.
      core.*register_by_code[dst] = read8(core, indexed_address(core, index));
    } else if (dst == 6) {
      // LD (IX+d),r
      write8(core, indexed_address(core, index), core.*register_by_code[src]);
    } else if (src == 4 || src == 5 || dst == 4 || dst == 5) {
      write_half_operand(core, index, dst, read_half_operand(core, index, src));
    } else {
      return false;
    }
    return true;
  }
  if (src == 6) {
    alu8(core, dst, read8(core, indexed_address(core, index)));
  } else if (src == 4 || src == 5) {
    alu8(core, dst, read_half_operand(core, index, src));
  } else {
    return false;
  }
  return true;
}

}  // namespace

void z80_execute_index(z80_core& core, uint16_t& index) {
  uint8_t opcode = fetch8(core);
  bump_r(core);
  core.cycles += z80_timing::index_page[opcode];

  switch (opcode) {
    // ADD IX,BC / ADD IX,DE / ADD IX,IX / ADD IX,SP
    case 0x09:
      index = add16(core, index, get_bc(core));
      return;
    case 0x19:
      index = add16(core, index, get_de(core));
      return;
    case 0x29:
      index = add16(core, index, index);
      return;
    case 0x39:
      index = add16(core, index, core.sp);
      return;
    // LD IX,nn
    case 0x21:
      index = fetch16(core);
      return;
    // LD (nn),IX
    case 0x22: {
      uint16_t address = fetch16(core);
      write16(core, address, index);
      core.wz = static_cast<uint16_t>(address + 1);
      return;
    }
    // LD IX,(nn)
    case 0x2a: {
      uint16_t address = fetch16(core);
      index = read16(core, address);
      core.wz = static_cast<uint16_t>(address + 1);
      return;
    }
    // INC IX / DEC IX
    case 0x23:
      index = static_cast<uint16_t>(index + 1);
      return;
    case 0x2b:
      index = static_cast<uint16_t>(index - 1);
      return;
    // INC IXH / INC IXL / DEC IXH / DEC IXL
    case 0x24:
    case 0x2c: {
      int code = (opcode >> 3) & 7;
      write_half_operand(core, index, code, inc8(core, read_half_operand(core, index, code)));
      return;
    }
    case 0x25:
    case 0x2d: {
      int code = (opcode >> 3) & 7;
      write_half_operand(core, index, code, dec8(core, read_half_operand(core, index, code)));
      return;
    }
    // LD IXH,n / LD IXL,n
    case 0x26:
    case 0x2e:
      write_half_operand(core, index, (opcode >> 3) & 7, fetch8(core));
      return;
    // INC (IX+d) / DEC (IX+d)
    case 0x34:
    case 0x35: {
      uint16_t address = indexed_address(core, index);
      uint8_t value = read8(core, address);
      write8(core, address, opcode == 0x34 ? inc8(core, value) : dec8(core, value));
      return;
    }
    // LD (IX+d),n
    case 0x36: {
      uint16_t address = indexed_address(core, index);
      write8(core, address, fetch8(core));
      return;
    }
    // DD CB d op
    case 0xcb:
      execute_indexed_cb(core, index);
      return;
    // POP IX
    case 0xe1:
      index = pop16(core);
      return;
    // EX (SP),IX
    case 0xe3: {
      uint16_t value = read16(core, core.sp);
      write16(core, core.sp, index);
      index = value;
      core.wz = value;
      return;
    }
    // PUSH IX
    case 0xe5:
      push16(core, index);
      return;
    // JP (IX)
    case 0xe9:
      core.pc = index;
      return;
    // LD SP,IX
    case 0xf9:
      core.sp = index;
      return;
    default:
      if (opcode >= 0x40 && opcode < 0xc0 && execute_indexed_register_form(core, index, opcode)) {
        return;
      }
      // The prefix changes nothing: run the plain opcode, which counts R itself.
      unbump_r(core);
      z80_execute(core, opcode);
      return;
  }
}
