// The CB page: rotates and shifts (the undocumented SLL included), BIT, RES
// and SET on a register or on (HL).
#include "chips/z80/z80.h"
#include "chips/z80/z80_ops.h"
#include "chips/z80/z80_timing.h"

using namespace z80_ops;

void z80_execute_cb(z80_core& core) {
  uint8_t opcode = fetch8(core);
  bump_r(core);
  core.cycles += 8;
  const int code = opcode & 7;
  const bool is_bit = (opcode & 0xc0) == 0x40;

  if (code != 6) {
    uint8_t& reg = core.*register_by_code[code];
    // BIT n,r takes F5 and F3 from the tested register.
    reg = cb_operation(core, opcode, reg, reg);
    return;
  }

  uint16_t address = get_hl(core);
  uint8_t value = read8(core, address);
  if (is_bit) {
    // BIT n,(HL) shows bits 13 and 11 of WZ in F5 and F3.
    core.cycles += z80_timing::cb_bit_memory_extra;
    bit_test(core, (opcode >> 3) & 7, value, static_cast<uint8_t>(core.wz >> 8));
    return;
  }
  core.cycles += z80_timing::cb_memory_extra;
  write8(core, address, cb_operation(core, opcode, value, 0));
}
