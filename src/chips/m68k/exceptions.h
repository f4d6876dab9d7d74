// Status-register loads, interrupt examination and the exception routines
// that handlers call, plus the condition tests and the slice rule shared by
// the control-flow families.
#pragma once

#include <array>
#include <cstdint>

#include "chips/m68k/cpu_state.h"
#include "chips/m68k/ea.h"

// Exception cycles by vector number, one table per cycle column.
using m68k_exception_cycle_tables = std::array<std::array<uint8_t, 256>, m68k_cycle_column_count>;
extern const m68k_exception_cycle_tables m68k_exception_cycles;

// Loads SR (masked with sr_valid_bits), moving A7 between the stack banks when
// S or M change. Does not examine interrupts: callers follow it with
// m68k_poll_interrupts.
void m68k_load_sr(uint32_t value);

// Takes a pending level-7 edge or a request above the mask, if any. Returns
// false when the processor stays halted after examining them.
bool m68k_poll_interrupts();

// Takes the autovectored interrupt of a level (1-7).
void m68k_take_interrupt(uint32_t level);

// Enters supervisor state for an exception; returns SR as it was before.
uint32_t m68k_exception_entry();

// Pushes the model's frame (68000 short frame, else format 0).
void m68k_push_exception_frame(uint32_t pc, uint32_t sr, uint32_t vector);

// Exceptions raised by handlers; the instruction then costs exactly the
// exception's cycles.
void m68k_raise_illegal();                          // vector 4, frame PC = the instruction
void m68k_raise_privilege();                        // vector 8
void m68k_raise_line_a();                           // vector 10
void m68k_raise_line_f();                           // vector 11
void m68k_raise_bus_error();                        // vector 2, frame PC = the instruction
void m68k_raise_chk();                              // vector 6, frame PC = the next instruction
void m68k_raise_trap(uint32_t vector);              // zero divide (5), TRAPV and TRAPcc (7)
void m68k_raise_trap_instruction(uint32_t vector);  // TRAP #n (32 + n)

// Ends the slice after a branch or jump to itself: the remaining cycles are
// cut to what passes of the one-instruction loop leave over.
void m68k_consume_slice();

// The sixteen condition tests by condition code (bits 11-8 of the opcode).
template <int Cond>
inline bool m68k_condition() {
  const m68k_cpu_state& c = m68k_cpu;
  const bool carry = (c.c_bit8 & 0x100) != 0;
  const bool zero = c.z_test == 0;
  const bool overflow = (c.v_bit7 & 0x80) != 0;
  const bool negative = (c.n_bit7 & 0x80) != 0;
  const bool less = ((c.n_bit7 ^ c.v_bit7) & 0x80) != 0;
  static_assert(Cond >= 0 && Cond < 16);
  if constexpr (Cond == 0) return true;
  if constexpr (Cond == 1) return false;
  if constexpr (Cond == 2) return !carry && !zero;
  if constexpr (Cond == 3) return carry || zero;
  if constexpr (Cond == 4) return !carry;
  if constexpr (Cond == 5) return carry;
  if constexpr (Cond == 6) return !zero;
  if constexpr (Cond == 7) return zero;
  if constexpr (Cond == 8) return !overflow;
  if constexpr (Cond == 9) return overflow;
  if constexpr (Cond == 10) return !negative;
  if constexpr (Cond == 11) return negative;
  if constexpr (Cond == 12) return !less;
  if constexpr (Cond == 13) return less;
  if constexpr (Cond == 14) return !less && !zero;
  if constexpr (Cond == 15) return less || zero;
}

// Privileged handlers start with this: in user state it raises the privilege
// violation and returns false.
inline bool m68k_check_supervisor() {
  if (m68k_cpu.s_bit) return true;
  m68k_raise_privilege();
  return false;
}
