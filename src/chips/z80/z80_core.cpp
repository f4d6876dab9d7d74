// Reset, the step with its interrupt acceptance, and the register dump.
#include <cinttypes>
#include <cstdio>

#include "chips/z80/z80.h"
#include "chips/z80/z80_ops.h"

using namespace z80_ops;

uint8_t z80_get_f(const z80_core& core) {
  return get_f(core);
}
void z80_set_f(z80_core& core, uint8_t f) {
  set_f(core, f);
}

void z80_reset(z80_core& core) {
  core = z80_core{};
  core.sp = 0xffff;
  core.a = 0xff;
  set_f(core, 0xff);
}

void z80_pulse_irq(z80_core& core, uint8_t data) {
  core.irq_pending = 1;
  core.irq_data = data;
}

void z80_raise_nmi(z80_core& core) {
  core.nmi_pending = 1;
}

void z80_step(z80_core& core) {
  if (core.halted) {
    // A halted CPU keeps executing NOPs at the same address.
    bump_r(core);
    core.cycles += 4;
  } else {
    z80_execute(core, fetch8(core));
  }

  if (core.ei_delay) {
    // The step of EI itself takes no request.
    if (--core.ei_delay == 0) {
      core.iff1 = 1;
      core.iff2 = 1;
    }
    return;
  }

  if (core.nmi_pending) {
    core.nmi_pending = 0;
    core.iff1 = 0;
    core.halted = 0;
    bump_r(core);
    core.cycles += 11;
    call(core, 0x0066);
    return;
  }

  if (core.irq_pending && core.iff1) {
    core.iff1 = 0;
    core.iff2 = 0;
    core.halted = 0;
    core.irq_pending = 0;
    bump_r(core);
    switch (core.interrupt_mode) {
      case 0:
        // The device puts an instruction on the bus, usually an RST.
        core.cycles += 11;
        z80_execute(core, core.irq_data);
        break;
      case 1:
        core.cycles += 13;
        call(core, 0x0038);
        break;
      default: {
        core.cycles += 19;
        uint16_t vector = pair(core.i, core.irq_data);
        call(core, read16(core, vector));
        break;
      }
    }
  }
}

void z80_dump(z80_core& core) {
  uint8_t b3 = read8(core, static_cast<uint16_t>(core.pc + 3));
  uint8_t b2 = read8(core, static_cast<uint16_t>(core.pc + 2));
  uint8_t b1 = read8(core, static_cast<uint16_t>(core.pc + 1));
  uint8_t b0 = read8(core, core.pc);
  // The cycle counter is 32 bits wide on every host, so it is printed as one.
  std::printf(
      "PC: %04X, AF: %04X, BC: %04X, DE: %04X, HL: %04X, SP: %04X, IX: %04X, IY: %04X, I: %02X, "
      "R: %02X\t(%02X %02X %02X %02X), cyc: %" PRIu32 "\n",
      core.pc, get_af(core), get_bc(core), get_de(core), get_hl(core), core.sp, core.ix, core.iy,
      core.i, core.r, b0, b1, b2, b3, core.cycles);
}
