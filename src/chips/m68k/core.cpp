// The core's interface: start-up, model selection, reset, interrupt requests,
// registers by number, contexts and the fatal exit.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/log/log.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/m68k.h"
#include "chips/m68k/memory.h"
#include "chips/m68k/opcode_table.h"

// Keeps one processor record and one set of slice counters per thread and lets the host drive them
// from outside the instruction handlers. m68k_start_up fills the opcode tables shared by all
// threads, and m68k_select_cpu then copies a model's constants into the record and points it at
// that model's cycle tables. Selection has to come before m68k_reset, which uses the model's
// address mask and exception cycles while it loads A7 and pc from the vectors. Interrupt requests
// only change fields of the record. Contexts carry the whole record but not the slice counters, so
// a switch of context leaves the running budget alone.
thread_local constinit m68k_cpu_state m68k_cpu{};
thread_local constinit m68k_slice_state m68k_slice{};
thread_local constinit const uint8_t* m68k_idle_flags = nullptr;

namespace {

// The constants m68k_select_cpu copies into the record.
struct model_constants {
  uint32_t model_bit;
  // Index into both the instruction and the exception cycle tables; models with equal timing share
  // a column, as the three 68040 types share 4.
  int cycle_column;
  uint32_t addr_bus_mask;
  // 0xA71F keeps T1, S, the interrupt mask and the five flags; 0xF71F adds T0 and M, which the
  // 68000 and 68010 lack.
  uint32_t sr_valid_bits;
  uint32_t pmmu_present;
  int32_t bcc8_untaken_adj;
  int32_t bcc16_untaken_adj;
  int32_t dbcc_loop_adj;
  int32_t dbcc_expired_adj;
  int32_t scc_true_adj;
  // A shift of 2 means 4 cycles for each register and 3 means 8, so five long registers cost 5 <<
  // 3 = 40.
  int32_t movem_word_shift;
  int32_t movem_long_shift;
  int32_t shift_cost_shift;
  int32_t reset_instr_cycles;
};

// The values are positional, so they must follow the field order of model_constants.
constexpr model_constants model_68000{1, 0, 0x00FFFFFF, 0xA71F, 0, -2, 2, -2, 2, 2, 2, 3, 1, 132};
constexpr model_constants model_68010{4, 1, 0x00FFFFFF, 0xA71F, 0, -4, 0, 0, 6, 0, 2, 3, 1, 130};

constexpr model_constants later_model(uint32_t bit, int column, uint32_t mask, uint32_t pmmu) {
  return {bit, column, mask, 0xF71F, pmmu, -2, 0, 0, 4, 0, 2, 2, 0, 518};
}

// Index = type number - 1. The SCC68070 is the 68010 with a 32-bit bus.
constexpr model_constants models[10] = {
    model_68000,
    model_68010,
    later_model(8, 2, 0x00FFFFFF, 0),
    later_model(16, 2, 0xFFFFFFFF, 0),
    later_model(32, 3, 0xFFFFFFFF, 0),
    later_model(64, 3, 0xFFFFFFFF, 1),
    later_model(128, 4, 0xFFFFFFFF, 0),
    later_model(256, 4, 0xFFFFFFFF, 1),
    later_model(512, 4, 0xFFFFFFFF, 1),
    [] {
      model_constants m = model_68010;
      m.model_bit = 1024;
      m.addr_bus_mask = 0xFFFFFFFF;
      return m;
    }(),
};

// Inverse of the model_bit column: 64 gives type 6. A record with no model selected has 0 there,
// which matches no row and gives 0.
uint32_t type_of_model_bit(uint32_t model_bit) {
  for (uint32_t type = 1; type <= 10; ++type) {
    if (models[type - 1].model_bit == model_bit) return type;
  }
  return 0;
}

std::once_flag tables_built;

}  // namespace

// Callers on several threads may race here: one builds the tables, the others wait until they are
// complete, and later calls return at once.
void m68k_start_up() {
  std::call_once(tables_built, m68k_expand_opcode_table);
}

// An unknown type leaves the current model in place. Registers, pc and SR are not touched, so a
// change of model does not imply a reset.
void m68k_select_cpu(uint32_t type) {
  if (type < 1 || type > 10) return;
  const model_constants& m = models[type - 1];
  m68k_cpu_state& c = m68k_cpu;
  c.model_bit = m.model_bit;
  c.addr_bus_mask = m.addr_bus_mask;
  c.sr_valid_bits = m.sr_valid_bits;
  c.pmmu_present = m.pmmu_present;
  c.bcc8_untaken_adj = m.bcc8_untaken_adj;
  c.bcc16_untaken_adj = m.bcc16_untaken_adj;
  c.dbcc_loop_adj = m.dbcc_loop_adj;
  c.dbcc_expired_adj = m.dbcc_expired_adj;
  c.scc_true_adj = m.scc_true_adj;
  c.movem_word_shift = m.movem_word_shift;
  c.movem_long_shift = m.movem_long_shift;
  c.shift_cost_shift = m.shift_cost_shift;
  c.reset_instr_cycles = m.reset_instr_cycles;
  c.op_cycles = m68k_cycle_tables[m.cycle_column];
  c.exc_cycles = m68k_exception_cycles[m.cycle_column].data();
}

void m68k_reset() {
  m68k_cpu_state& c = m68k_cpu;
  c.reserved_mode = 0;
  c.reset_phase = 2;
  c.pmmu_on = 0;
  c.halt_state = 0;
  m68k_slice.cycles_remaining = 0;
  // A7 is filed under the old mode, so this must come before s_bit and m_bit change, since the
  // bank index is computed from them.
  c.sp_bank[m68k_sp_bank_index()] = c.regs[15];
  c.irq_mask = 0x700;
  c.irq_level = 0;
  c.virq_lines = 0;
  // A level-7 edge from before the reset belongs to the old run of the
  // program; taking it afterwards would enter the handler before the reset
  // code has set anything up.
  c.nmi_due = 0;
  c.vbr = 0;
  c.regs[15] = c.sp_bank[4];
  c.t1_bit = 0;
  c.t0_bit = 0;
  c.s_bit = 4;
  c.m_bit = 0;
  // The vectors are read straight from the bus at 0 and 4: A7 first, then pc. D0-D7 and A0-A6 keep
  // their values.
  const m68k_bus& bus = m68k_current_bus();
  c.regs[15] = bus.read32(bus.context, 0);
  c.pc = bus.read32(bus.context, 4 & c.addr_bus_mask);
  c.reset_phase = 0;
  // The slice was emptied above, so the reset time is left for the next run to charge. Before any
  // model is selected there is no table and the cost is 0.
  c.reset_cycles_due = c.exc_cycles ? c.exc_cycles[0] : 0;
}

// An overrun counts as used: with a length of 1000 and -6 remaining the result is 1006.
int32_t m68k_cycles_used() {
  return m68k_slice.slice_length - m68k_slice.cycles_remaining;
}
int32_t m68k_cycles_left() {
  return m68k_slice.cycles_remaining;
}

// Both counters move together, so m68k_cycles_used gives the same answer before and after.
void m68k_adjust_timeslice(int32_t cycles) {
  m68k_slice.slice_length += cycles;
  m68k_slice.cycles_remaining += cycles;
}

// The length shrinks by what was left, so the used count survives: 1000 with 250 remaining becomes
// 750 with 0, and 750 are still reported.
void m68k_stop_timeslice() {
  m68k_slice.slice_length -= m68k_slice.cycles_remaining;
  m68k_slice.cycles_remaining = 0;
}

// Stored shifted by 8, in the same form as irq_mask. Level 7 is edge-triggered: repeating it
// latches nothing new, but dropping below 7 and returning does.
void m68k_set_irq_level(uint32_t level) {
  const uint32_t old_level = m68k_cpu.irq_level;
  m68k_cpu.irq_level = (level & 7) << 8;
  if (m68k_cpu.irq_level == 0x700 && old_level != 0x700) m68k_cpu.nmi_due = 1;
}

void m68k_set_virtual_irq(uint32_t line, uint32_t state) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t bit = 1u << (line & 31);
  c.virq_lines = state ? (c.virq_lines | bit) : (c.virq_lines & ~bit);
  if (c.virq_lines & 0x80) {
    if (c.irq_level != 0x700) c.nmi_due = 1;
    c.irq_level = 0x700;
    return;
  }
  c.irq_level = 0;
  for (uint32_t n = 6; n >= 1; --n) {
    if (c.virq_lines & (1u << n)) {
      c.irq_level = n << 8;
      break;
    }
  }
}

uint32_t m68k_virtual_irq(uint32_t line) {
  return (m68k_cpu.virq_lines >> (line & 31)) & 1;
}

void m68k_halt() {
  m68k_cpu.halt_state |= 2;
}

uint32_t m68k_read_register(const void* context, uint32_t number) {
  m68k_cpu_state saved;
  const m68k_cpu_state* record = &m68k_cpu;
  if (context) {
    // Copied into a local record, so the caller's buffer needs no particular alignment.
    std::memcpy(&saved, context, sizeof saved);
    record = &saved;
  }
  const m68k_cpu_state& c = *record;
  const bool supervisor = c.s_bit != 0;
  const bool master = c.m_bit != 0;
  switch (number) {
    case m68k_reg_pc:
      return c.pc;
    case m68k_reg_sr:
      return m68k_pack_sr(c);
    case m68k_reg_sp:
      return c.regs[15];
    case m68k_reg_usp:
      // The bank entry of the active mode is stale, because its stack pointer lives in A7; the
      // same choice is made for ISP and MSP.
      return supervisor ? c.sp_bank[0] : c.regs[15];
    case m68k_reg_isp:
      return supervisor && !master ? c.regs[15] : c.sp_bank[4];
    case m68k_reg_msp:
      return supervisor && master ? c.regs[15] : c.sp_bank[6];
    case m68k_reg_sfc:
      return c.sfc;
    case m68k_reg_dfc:
      return c.dfc;
    case m68k_reg_vbr:
      return c.vbr;
    case m68k_reg_cacr:
      return c.cacr;
    case m68k_reg_caar:
      return c.caar;
    case m68k_reg_prefetch_addr:
      return c.prefetch_addr;
    case m68k_reg_prefetch_data:
      return c.prefetch_data;
    case m68k_reg_prev_pc:
      return c.prev_pc;
    case m68k_reg_ir:
      return c.ir;
    case m68k_reg_cpu_type:
      return type_of_model_bit(c.model_bit);
    default:
      return number < 16 ? c.regs[number] : 0;
  }
}

void m68k_write_register(uint32_t number, uint32_t value) {
  m68k_cpu_state& c = m68k_cpu;
  const bool supervisor = c.s_bit != 0;
  const bool master = c.m_bit != 0;
  switch (number) {
    case m68k_reg_pc:
      c.pc = value;
      break;
    // Like every SR load, a change of S or M moves A7 between the banks, so
    // the stack pointers stay consistent with the new mode.
    case m68k_reg_sr:
      m68k_load_sr(value);
      break;
    case m68k_reg_sp:
      c.regs[15] = value;
      break;
    case m68k_reg_usp:
      (supervisor ? c.sp_bank[0] : c.regs[15]) = value;
      break;
    case m68k_reg_isp:
      (supervisor && !master ? c.regs[15] : c.sp_bank[4]) = value;
      break;
    case m68k_reg_msp:
      (supervisor && master ? c.regs[15] : c.sp_bank[6]) = value;
      break;
    case m68k_reg_sfc:
      c.sfc = value & 7;
      break;
    case m68k_reg_dfc:
      c.dfc = value & 7;
      break;
    case m68k_reg_vbr:
      c.vbr = value;
      break;
    case m68k_reg_cacr:
      c.cacr = value;
      break;
    case m68k_reg_caar:
      c.caar = value;
      break;
    case m68k_reg_prev_pc:
      c.prev_pc = value;
      break;
    case m68k_reg_ir:
      c.ir = value & 0xFFFF;
      break;
    case m68k_reg_cpu_type:
      m68k_select_cpu(value);
      break;
    default:
      // Numbers 0-15 are D0-D7 and A0-A7; others without a case, the prefetch registers among
      // them, are ignored.
      if (number < 16) c.regs[number] = value;
      break;
  }
}

size_t m68k_context_bytes() {
  return sizeof(m68k_cpu_state);
}

size_t m68k_save_context(void* buffer) {
  // A null buffer just asks for the size. The copy includes the cycle table pointers, so a context
  // is usable only within the process that saved it.
  if (buffer) std::memcpy(buffer, &m68k_cpu, sizeof m68k_cpu);
  return sizeof m68k_cpu;
}

void m68k_load_context(const void* buffer) {
  if (buffer) std::memcpy(&m68k_cpu, buffer, sizeof m68k_cpu);
}

void m68k_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_event_v("m68k", format, args);
  va_end(args);
  std::exit(1);
}
