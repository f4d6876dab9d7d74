// The run loop: pending reset cycles, interrupt examination once per slice,
// then one table dispatch per instruction until the budget is spent.
#include <cstring>

#include "chips/m68k/exceptions.h"
#include "chips/m68k/m68k.h"
#include "chips/m68k/memory.h"
#include "chips/m68k/opcode_table.h"

namespace {

// The faulting instruction is undone as far as its registers go and the bus
// error exception is taken with its address, so that a handler can mend the
// tables and return to it. A fault while that exception is being taken halts
// the processor, as a double bus fault does.
void take_access_fault(const uint32_t (&saved_regs)[16]) {
  m68k_cpu_state& c = m68k_cpu;
  std::memcpy(c.regs, saved_regs, sizeof saved_regs);
  try {
    m68k_raise_bus_error();
  } catch (const m68k_access_fault&) {
    c.halt_state |= 2;
    m68k_slice.cycles_remaining = 0;
  }
}

}  // namespace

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
  uint32_t saved_regs[16];
  std::memcpy(saved_regs, c.regs, sizeof saved_regs);
  try {
    if (!m68k_poll_interrupts()) {
      slice.cycles_remaining = 0;
      return budget;
    }
  } catch (const m68k_access_fault&) {
    take_access_fault(saved_regs);
  }
  if (c.halt_state) {
    slice.cycles_remaining = 0;
    return slice.slice_length;
  }

  // An access fault (only possible while the MMU translates) abandons the
  // instruction; the loop is entered again after the bus error is taken.
  for (;;) {
    try {
      do {
        if (c.pc <= 0x3FFFF && m68k_idle_flags && m68k_idle_flags[c.pc >> 1]) {
          const m68k_bus& bus = m68k_current_bus();
          bus.idle_probe(bus.context, c.pc);
        }
        c.prev_pc = c.pc;
        if (c.pmmu_on) [[unlikely]]
          std::memcpy(saved_regs, c.regs, sizeof saved_regs);
        c.ir = m68k_detail::bus_read16(m68k_detail::fetch_address(2));
        m68k_handler_table[c.ir]();
        slice.cycles_remaining -= c.op_cycles[c.ir];
      } while (slice.cycles_remaining > 0);
      break;
    } catch (const m68k_access_fault&) {
      take_access_fault(saved_regs);
      if (c.halt_state) break;
      slice.cycles_remaining -= c.op_cycles[c.ir];
      if (slice.cycles_remaining <= 0) break;
    }
  }

  c.prev_pc = c.pc;
  return slice.slice_length - slice.cycles_remaining;
}
