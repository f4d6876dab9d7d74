// SR loads, interrupts, exception entry and frames, the exception cycle
// tables, and the rows of the exception-only opcodes (ILLEGAL, line 1010,
// line 1111).
#include "chips/m68k/exceptions.h"

#include "chips/m68k/families.h"
#include "chips/m68k/memory.h"

namespace {

// One column's exception cycles; every vector not named costs 4.
struct exception_cycle_column {
  // The column constants below fill these fields by position, so a field that is moved or inserted
  // shifts the cycles of those after it. Values must fit eight bits.
  uint8_t reset, bus_error, address_error, illegal, zero_divide, chk, trapv, privilege, trace,
      line_a, line_f, uninitialised, autovector, trap;
};

// Spreads the named costs over the 256 vector numbers at compile time. Vectors 24-31 are indexed
// by take_interrupt_now as 24 plus the level, and 32-47 belong to TRAP #0 to #15.
constexpr std::array<uint8_t, 256> exception_cycle_table(exception_cycle_column c) {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 4;
  t[0] = c.reset;
  t[2] = c.bus_error;
  t[3] = c.address_error;
  t[4] = c.illegal;
  t[5] = c.zero_divide;
  t[6] = c.chk;
  t[7] = c.trapv;
  t[8] = c.privilege;
  t[9] = c.trace;
  t[10] = c.line_a;
  t[11] = c.line_f;
  t[15] = c.uninitialised;
  for (int v = 24; v <= 31; ++v) t[v] = c.autovector;
  for (int v = 32; v <= 47; ++v) t[v] = c.trap;
  return t;
}

constexpr exception_cycle_column column_68000{40, 50, 50, 34, 38, 40, 34,
                                              34, 34, 34, 34, 44, 44, 34};
constexpr exception_cycle_column column_68010{40, 126, 126, 38, 44, 44, 34,
                                              38, 38,  4,   4,  44, 46, 38};
constexpr exception_cycle_column column_68020{4,  50, 50, 20, 38, 40, 20,
                                              34, 25, 20, 20, 30, 30, 20};

// The order is that of m68k_cycle_column. The 68030 and 68040 columns reuse the 68020 costs.
constexpr m68k_exception_cycle_tables exception_cycles_by_column{
    exception_cycle_table(column_68000), exception_cycle_table(column_68010),
    exception_cycle_table(column_68020), exception_cycle_table(column_68020),
    exception_cycle_table(column_68020)};

// The instruction ends in an exception: its cost becomes the exception's.
inline void charge_exception(uint32_t vector) {
  // Gives back the opcode's own cost and takes the exception's. With an opcode of 4 cycles and a
  // vector of 34, the counter changes by -30, which makes 34 together with the opcode's 4. The
  // instruction register must still hold the opcode that raised the exception.
  m68k_slice.cycles_remaining += m68k_cpu.op_cycles[m68k_cpu.ir] - m68k_cpu.exc_cycles[vector];
}

inline uint32_t read_vector(uint32_t vector) {
  return m68k_mem_read32(m68k_cpu.vbr + vector * 4);
}

// The exceptions whose frame holds the faulting instruction's own address.
void raise_at_instruction(uint32_t vector) {
  // Entry comes before the push because it switches to supervisor mode, and so to the stack that
  // the frame belongs on. It returns the status register as it was before the switch.
  const uint32_t sr = m68k_exception_entry();
  m68k_push_exception_frame(m68k_cpu.prev_pc, sr, vector);
  m68k_cpu.pc = read_vector(vector);
  charge_exception(vector);
}

void take_interrupt_now(uint32_t level) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t vector = 24 + level;
  // Taken before the trace bits, mode and mask change, so the frame restores the interrupted
  // program's state. A level 5 request then uses vector 29 and sets the mask to 0x500.
  const uint32_t sr = m68k_pack_sr();
  c.t1_bit = 0;
  c.t0_bit = 0;
  m68k_switch_mode(4, c.m_bit);
  c.irq_mask = level << 8;
  uint32_t new_pc = read_vector(vector);
  // An empty vector falls back to the uninitialised-interrupt vector, 15. The frame and the cycle
  // charge still use the original number.
  if (new_pc == 0) new_pc = read_vector(15);
  m68k_push_exception_frame(c.pc, sr, vector);
  if (c.m_bit && m68k_in_class(m68k_class_020_or_later)) {
    // The first frame stays on the master stack; a throwaway frame goes on
    // the interrupt stack.
    m68k_switch_mode(4, 0);
    // Format 1 marks the throwaway frame. Its status copy has the supervisor bit set, since the
    // return from it continues in supervisor mode with the frame on the master stack.
    m68k_stack_push16(0x1000 | (vector * 4));
    m68k_stack_push32(c.pc);
    m68k_stack_push16(sr | 0x2000);
  }
  c.pc = new_pc;
  m68k_slice.cycles_remaining -= c.exc_cycles[vector];
  c.irq_level = 0;
}

}  // namespace

constinit const m68k_exception_cycle_tables m68k_exception_cycles = exception_cycles_by_column;

void m68k_load_sr(uint32_t value) {
  m68k_cpu_state& c = m68k_cpu;
  value &= c.sr_valid_bits;
  c.t1_bit = value & 0x8000;
  c.t0_bit = value & 0x4000;
  c.irq_mask = value & 0x700;
  m68k_load_ccr(value);
  // Shifting by 11 moves S from bit 13 to value 4 and M from bit 12 to value 2, the forms
  // m68k_switch_mode is given. 0x2700 yields 4 and 0.
  m68k_switch_mode((value >> 11) & 4, (value >> 11) & 2);
}

// Returns false just when a halt bit other than bit 0 remains set after a request. Mask and
// request are both kept in bits 10-8, so they compare directly, and a request equal to the mask
// waits. Level 7 arrives through nmi_due and bypasses the mask.
bool m68k_poll_interrupts() {
  m68k_cpu_state& c = m68k_cpu;
  uint32_t level = 0;
  if (c.nmi_due) {
    c.nmi_due = 0;
    level = 7;
  } else if (c.irq_mask < c.irq_level) {
    level = c.irq_level >> 8;
  } else {
    return true;
  }
  c.halt_state &= ~1u;
  if (c.halt_state) return false;
  take_interrupt_now(level);
  return true;
}

void m68k_take_interrupt(uint32_t level) {
  take_interrupt_now(level);
}

uint32_t m68k_exception_entry() {
  const uint32_t sr = m68k_pack_sr();
  m68k_cpu.t1_bit = 0;
  m68k_cpu.t0_bit = 0;
  m68k_switch_mode(4, m68k_cpu.m_bit);
  return sr;
}

void m68k_push_exception_frame(uint32_t pc, uint32_t sr, uint32_t vector) {
  // The 68000 frame has no format word. Later processors get format 0 with the vector offset,
  // pushed first so that it lies above the program counter and status register.
  if (!m68k_is_68000()) m68k_stack_push16(vector * 4);
  m68k_stack_push32(pc);
  m68k_stack_push16(sr);
}

void m68k_raise_illegal() {
  raise_at_instruction(4);
}
void m68k_raise_privilege() {
  raise_at_instruction(8);
}
void m68k_raise_line_a() {
  raise_at_instruction(10);
}
void m68k_raise_line_f() {
  raise_at_instruction(11);
}
void m68k_raise_bus_error() {
  raise_at_instruction(2);
}

void m68k_raise_trap(uint32_t vector) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t sr = m68k_exception_entry();
  if (m68k_in_class(m68k_class_010_or_earlier)) {
    m68k_push_exception_frame(c.pc, sr, vector);
  } else {
    // The format 2 frame holds both the address of the instruction that trapped and the address to
    // continue at.
    m68k_stack_push32(c.prev_pc);
    m68k_stack_push16(0x2000 | (vector * 4));
    m68k_stack_push32(c.pc);
    m68k_stack_push16(sr);
  }
  c.pc = read_vector(vector);
  charge_exception(vector);
}

void m68k_raise_chk() {
  m68k_raise_trap(6);
}

// Unlike m68k_raise_trap, this uses the short frame on every processor. The saved address is the
// next instruction, so the handler returns past the TRAP.
void m68k_raise_trap_instruction(uint32_t vector) {
  const uint32_t sr = m68k_exception_entry();
  m68k_push_exception_frame(m68k_cpu.pc, sr, vector);
  m68k_cpu.pc = read_vector(vector);
  charge_exception(vector);
}

void m68k_consume_slice() {
  const int32_t cycles = m68k_cpu.op_cycles[m68k_cpu.ir];
  // Leaves what would remain if the current instruction repeated until the slice ran out: 103
  // cycles at 10 each leave 3. The test prevents a division by zero.
  if (cycles > 0) m68k_slice.cycles_remaining %= cycles;
}

void m68k_illegal_handler() {
  m68k_raise_illegal();
}

void m68k_add_exception_forms(m68k_opcode_rows& rows) {
  // line 1010 (0xA000-0xAFFF)
  rows.add(m68k_raise_line_a, 0xF000, 0xA000, m68k_cycles_of(4, 4));
  // line 1111 (0xF000-0xFFFF where no coprocessor form applies)
  rows.add(m68k_raise_line_f, 0xF000, 0xF000, m68k_cycles_of(4, 4));
  // ILLEGAL
  rows.add(m68k_illegal_handler, 0xFFFF, 0x4AFC, m68k_cycles_of(4, 4));
}
