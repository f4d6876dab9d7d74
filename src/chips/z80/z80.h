// Zilog Z80 interpreter: a plain record stepped by its owner one instruction at
// a time. The I/O boards and the MPEG sound board run their firmware on it.
//
// The owner calls z80_reset, installs its four callbacks and its context, then
// calls z80_step until `cycles` has advanced by the budget it wants (subtract
// in unsigned 32-bit arithmetic: the counter wraps). Interrupt requests come in
// through z80_pulse_irq and z80_raise_nmi; an owner may clear `irq_pending` to
// withdraw a request that has not been taken yet.
#pragma once

#include <cstdint>

struct z80_core;

// Every memory read (opcode fetches included) and every memory write.
using z80_read_memory_fn = uint8_t (*)(void* context, uint16_t address);
using z80_write_memory_fn = void (*)(void* context, uint16_t address, uint8_t value);
// Port accesses: the port address is eight bits (n, or C for the (C) forms).
// The callbacks receive the core and take the owner's context from it.
using z80_read_port_fn = uint8_t (*)(z80_core& core, uint8_t port);
using z80_write_port_fn = void (*)(z80_core& core, uint8_t port, uint8_t value);

// The main flags, one bit each. Their storage order is the reverse of the F
// byte (S in the lowest bit); F5 and F3 are the undocumented copies of bits 5
// and 3 of results.
struct z80_flags {
  uint8_t s : 1;
  uint8_t z : 1;
  uint8_t f5 : 1;
  uint8_t h : 1;
  uint8_t f3 : 1;
  uint8_t pv : 1;
  uint8_t n : 1;
  uint8_t c : 1;
};

// The whole processor. The owner embeds it in its own object and may save it
// byte for byte; the core owns nothing it points at.
struct z80_core {
  z80_read_memory_fn read_memory;
  z80_write_memory_fn write_memory;
  z80_read_port_fn read_port;
  z80_write_port_fn write_port;
  void* context;    // handed to the memory callbacks as their first argument
  uint32_t cycles;  // T-states executed since reset, modulo 2^32
  uint16_t pc, sp, ix, iy;
  uint16_t wz;  // the internal memory pointer (MEMPTR)
  uint8_t a, b, c, d, e, h, l;
  uint8_t a_alt, b_alt, c_alt, d_alt, e_alt, h_alt, l_alt, f_alt;  // F' as a standard F byte
  uint8_t i, r;
  z80_flags flags;
  uint8_t ei_delay;        // set to 1 by EI; the flip-flops follow at the end of that step
  uint8_t interrupt_mode;  // 0, 1 or 2
  uint8_t irq_data;        // data byte of the pending interrupt request
  uint8_t iff1 : 1;
  uint8_t iff2 : 1;
  uint8_t halted : 1;
  uint8_t irq_pending : 1;
  uint8_t nmi_pending : 1;
};

// --- z80_core.cpp: life cycle, stepping, interrupts, debugging ---

// Puts the record into its reset state, callbacks and context cleared.
void z80_reset(z80_core& core);
// Runs one instruction, then takes a pending NMI or interrupt request.
void z80_step(z80_core& core);
// Requests a maskable interrupt with its data byte (replacing an untaken one).
void z80_pulse_irq(z80_core& core, uint8_t data);
// Requests a non-maskable interrupt.
void z80_raise_nmi(z80_core& core);
// Prints the registers, the next four bytes and the cycle count on stdout.
void z80_dump(z80_core& core);
// The F byte in the standard layout (S in bit 7 ... C in bit 0), and its split.
uint8_t z80_get_f(const z80_core& core);
void z80_set_f(z80_core& core, uint8_t f);

// --- z80_main.cpp: unprefixed opcodes ---

// Executes an opcode whose byte has been fetched already (PC is past it).
void z80_execute(z80_core& core, uint8_t opcode);

// --- z80_cb.cpp: the CB page (rotates, shifts, BIT, RES, SET) ---

// Fetches the byte after CB and executes it.
void z80_execute_cb(z80_core& core);

// --- z80_ed.cpp: the ED page ---

// Fetches the byte after ED and executes it; unknown ones report and go on.
void z80_execute_ed(z80_core& core);

// --- z80_index.cpp: the DD and FD pages, DD CB and FD CB included ---

// Fetches the byte after DD or FD and executes it with `index` (IX or IY)
// standing in for HL.
void z80_execute_index(z80_core& core, uint16_t& index);
