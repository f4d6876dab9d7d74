// The run loop: pending reset cycles, interrupt examination once per slice,
// then one table dispatch per instruction until the budget is spent.
#include "sound/m68k/exceptions.h"
#include "sound/m68k/m68k.h"
#include "sound/m68k/memory.h"
#include "sound/m68k/opcode_table.h"

int32_t m68k_run(int32_t budget) {
  m68k_cpu_state& c = m68k_cpu;
  m68k_slice_state& slice = m68k_slice;
  if (c.op_cycles == nullptr) return 0;  // no model selected

  if (c.reset_cycles_due != 0) {
    const int32_t due = c.reset_cycles_due;
    c.reset_cycles_due = 0;
    // Cycle counts stay far from the 32-bit limits in practice; wrapping
    // arithmetic keeps any caller value defined.
    budget = static_cast<int32_t>(static_cast<uint32_t>(budget) - static_cast<uint32_t>(due));
    if (budget <= 0) return due;
  }
  slice.cycles_remaining = budget;
  slice.slice_length = budget;

  // Interrupts are examined at the start of every slice; a processor that
  // stays halted ends the slice at once.
  if (!m68k_poll_interrupts()) {
    slice.cycles_remaining = 0;
    return budget;
  }
  if (c.halt_state) {
    slice.cycles_remaining = 0;
    return slice.slice_length;
  }

  do {
    if (c.pc <= 0x3FFFF && m68k_idle_flags && m68k_idle_flags[c.pc >> 1]) {
      m68k_idle_probe(c.pc);
    }
    c.prev_pc = c.pc;
    c.ir = m68k_detail::bus_read16(m68k_detail::fetch_address(2));
    m68k_handler_table[c.ir]();
    slice.cycles_remaining -= c.op_cycles[c.ir];
  } while (slice.cycles_remaining > 0);

  c.prev_pc = c.pc;
  return slice.slice_length - slice.cycles_remaining;
}
