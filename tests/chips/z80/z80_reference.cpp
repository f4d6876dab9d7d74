/*
 * Runs a libz80ex CPU so that its results can be set against those of a z80_core. The free
 * functions are the callbacks given to z80ex_create; the memory and port ones get the object's own
 * `bus` as their user pointer and work on its RAM and logs. load_from puts a core's registers in,
 * step runs one instruction and store_into takes the registers out again. Neither copy touches
 * RAM, so the caller fills `bus.ram` itself.
 */
#include "z80_reference.h"

#include <cstdio>
#include <cstdlib>

namespace {

Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) {
  return static_cast<z80_test_bus*>(user)->ram[address];
}

void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
  auto* bus = static_cast<z80_test_bus*>(user);
  bus->ram[address] = value;
  bus->written.push_back(address);
}

// The port address of the reference carries B or A in its high byte; only the
// low byte is the port here.
Z80EX_BYTE read_port(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) {
  auto* bus = static_cast<z80_test_bus*>(user);
  uint8_t low = static_cast<uint8_t>(port);
  // The bus's port script plays no part here, so a core on a scripted bus may read other values.
  // Port 0x1234 gives the low byte 0x34 and the value 52 * 37 + 90 = 2014, cut to 0xde.
  uint8_t value = z80_test_bus::port_value(low);
  bus->port_log.push_back({low, value, false});
  return value;
}

void write_port(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
  static_cast<z80_test_bus*>(user)->port_log.push_back({static_cast<uint8_t>(port), value, true});
}

Z80EX_BYTE read_interrupt_vector(Z80EX_CONTEXT*, void*) {
  return 0xff;
}

}  // namespace

// The context keeps the address of `bus`, so the object must stay where it is. `bus` is declared
// before `cpu_` and therefore exists by now.
z80_reference::z80_reference()
    : cpu_(z80ex_create(read_memory, &bus, write_memory, &bus, read_port, &bus, write_port, &bus,
                        read_interrupt_vector, nullptr)) {
  if (!cpu_) {
    std::fprintf(stderr, "z80ex_create failed\n");
    std::abort();
  }
}

z80_reference::~z80_reference() {
  z80ex_destroy(cpu_);
}

int z80_reference::step() {
  int cycles = 0;
  // A prefix byte is a step of its own with a nonzero type, so the loop goes on adding T-states
  // until the opcode behind it has run.
  do {
    cycles += z80ex_step(cpu_);
  } while (z80ex_last_op_type(cpu_) != 0);
  return cycles;
}

void z80_reference::load_from(const z80_core& core) {
  auto pair = [](unsigned high, unsigned low) { return static_cast<Z80EX_WORD>(high << 8 | low); };
  z80ex_set_reg(cpu_, regAF, pair(core.a, z80_get_f(core)));
  z80ex_set_reg(cpu_, regBC, pair(core.b, core.c));
  z80ex_set_reg(cpu_, regDE, pair(core.d, core.e));
  z80ex_set_reg(cpu_, regHL, pair(core.h, core.l));
  z80ex_set_reg(cpu_, regAF_, pair(core.a_alt, core.f_alt));
  z80ex_set_reg(cpu_, regBC_, pair(core.b_alt, core.c_alt));
  z80ex_set_reg(cpu_, regDE_, pair(core.d_alt, core.e_alt));
  z80ex_set_reg(cpu_, regHL_, pair(core.h_alt, core.l_alt));
  z80ex_set_reg(cpu_, regIX, core.ix);
  z80ex_set_reg(cpu_, regIY, core.iy);
  z80ex_set_reg(cpu_, regPC, core.pc);
  z80ex_set_reg(cpu_, regSP, core.sp);
  z80ex_set_reg(cpu_, regI, core.i);
  z80ex_set_reg(cpu_, regR, core.r);
  // libz80ex keeps bit 7 of R apart, since the refresh counter counts in the low seven bits;
  // store_into joins the two again.
  z80ex_set_reg(cpu_, regR7, core.r & 0x80);
  z80ex_set_reg(cpu_, regIM, core.interrupt_mode);
  z80ex_set_reg(cpu_, regIFF1, core.iff1);
  z80ex_set_reg(cpu_, regIFF2, core.iff2);
}

void z80_reference::store_into(z80_core& core) const {
  auto get = [this](Z80_REG_T reg) { return z80ex_get_reg(cpu_, reg); };
  auto high = [](Z80EX_WORD v) { return static_cast<uint8_t>(v >> 8); };
  auto low = [](Z80EX_WORD v) { return static_cast<uint8_t>(v); };
  core.a = high(get(regAF));
  z80_set_f(core, low(get(regAF)));
  core.b = high(get(regBC));
  core.c = low(get(regBC));
  core.d = high(get(regDE));
  core.e = low(get(regDE));
  core.h = high(get(regHL));
  core.l = low(get(regHL));
  core.a_alt = high(get(regAF_));
  core.f_alt = low(get(regAF_));
  core.b_alt = high(get(regBC_));
  core.c_alt = low(get(regBC_));
  core.d_alt = high(get(regDE_));
  core.e_alt = low(get(regDE_));
  core.h_alt = high(get(regHL_));
  core.l_alt = low(get(regHL_));
  core.ix = get(regIX);
  core.iy = get(regIY);
  core.pc = get(regPC);
  core.sp = get(regSP);
  core.i = static_cast<uint8_t>(get(regI));
  core.r = static_cast<uint8_t>((get(regR) & 0x7f) | (get(regR7) & 0x80));
  core.interrupt_mode = static_cast<uint8_t>(get(regIM));
  core.iff1 = get(regIFF1) & 1;
  core.iff2 = get(regIFF2) & 1;
}
