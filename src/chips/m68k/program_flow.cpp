// Unconditional control flow and system control: JMP, JSR, RTS, RTR, RTD,
// RTE, TRAP, TRAPV, CHK, LINK, UNLK, NOP, STOP, RESET and BKPT.
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace program_flow_forms {

uint32_t& a7() {
  return m68k_cpu.regs[15];
}

// JMP <ea>
template <m68k_ea C>
void jmp() {
  m68k_cpu.pc = m68k_ea_address<C, 4>(m68k_ir_reg_low());
  if (m68k_cpu.pc == m68k_cpu.prev_pc) m68k_consume_slice();
}

// JSR <ea>
template <m68k_ea C>
void jsr() {
  const uint32_t target = m68k_ea_address<C, 4>(m68k_ir_reg_low());
  m68k_stack_push32(m68k_cpu.pc);
  m68k_cpu.pc = target;
}

// RTS
void rts() {
  m68k_cpu.pc = m68k_stack_pop32();
}

// RTR
void rtr() {
  m68k_load_ccr(m68k_stack_pop16());
  m68k_cpu.pc = m68k_stack_pop32();
}

// RTD #<displacement>
void rtd() {
  if (!m68k_in_class(m68k_class_010_or_later)) {
    m68k_raise_illegal();
    return;
  }
  const uint32_t new_pc = m68k_stack_pop32();
  const uint32_t displacement = m68k_sign_extend16(m68k_fetch16());
  m68k_cpu.pc = new_pc;
  a7() += displacement;
}

// The format of the frame at A7 (bits 15-12 of its format/vector word).
uint32_t frame_format() {
  return m68k_mem_read16(a7() + 6) >> 12;
}

void format_error() {
  m68k_cpu.reserved_mode = 0;
  m68k_cpu.reset_phase = 0;
  const uint32_t sr = m68k_exception_entry();
  m68k_push_exception_frame(m68k_cpu.pc, sr, 14);
  m68k_cpu.pc = m68k_mem_read32(m68k_cpu.vbr + 0x38);
  m68k_slice.cycles_remaining += m68k_cpu.op_cycles[m68k_cpu.ir] - m68k_cpu.exc_cycles[14];
}

// RTE
void rte() {
  if (!m68k_check_supervisor()) return;
  uint32_t sr = 0;
  uint32_t new_pc = 0;
  if (m68k_is_68000()) {
    sr = m68k_stack_pop16();
    new_pc = m68k_stack_pop32();
  } else if (m68k_cpu.model_bit == 4) {
    const uint32_t format = frame_format();
    if (format != 0 && format != 8) {
      format_error();
      return;
    }
    sr = m68k_stack_pop16();
    new_pc = m68k_stack_pop32();
    a7() += format == 0 ? 2 : 52;
  } else {
    for (;;) {
      const uint32_t format = frame_format();
      if (format == 1) {
        // Throwaway frame: its SR selects the stack of the next frame.
        const uint32_t throwaway_sr = m68k_stack_pop16();
        a7() += 6;
        m68k_load_sr(throwaway_sr);
        continue;
      }
      if (format != 0 && format != 2) {
        format_error();
        return;
      }
      sr = m68k_stack_pop16();
      new_pc = m68k_stack_pop32();
      a7() += format == 0 ? 2 : 6;
      break;
    }
  }
  m68k_cpu.pc = new_pc;
  m68k_load_sr(sr);
  m68k_poll_interrupts();
  m68k_cpu.reserved_mode = 0;
  m68k_cpu.reset_phase = 0;
}

// TRAP #<vector>
void trap() {
  m68k_raise_trap_instruction(32 + (m68k_cpu.ir & 15));
}

// TRAPV
void trapv() {
  if (m68k_cpu.v_bit7 & 0x80) m68k_raise_trap(7);
}

// CHK <ea>,Dn (word on every model, long from the 68020 on). The core fixes
// the flags the manual leaves open: Z from Dn, V and C clear, N only on a trap.
template <m68k_ea C, int Size>
void chk() {
  if constexpr (Size == 4) {
    if (!m68k_in_class(m68k_class_020_or_later)) {
      m68k_raise_illegal();
      return;
    }
  }
  const int32_t bound =
      static_cast<int32_t>(m68k_sign_extend<Size>(m68k_read_ea<C, Size>(m68k_ir_reg_low())));
  const uint32_t tested = m68k_cpu.regs[m68k_ir_reg_high()] & m68k_size_mask<Size>;
  const int32_t value = static_cast<int32_t>(m68k_sign_extend<Size>(tested));
  m68k_cpu.v_bit7 = 0;
  m68k_cpu.c_bit8 = 0;
  m68k_cpu.z_test = tested;
  if (value >= 0 && value <= bound) return;
  m68k_cpu.n_bit7 = value < 0 ? 0x80 : 0;
  m68k_raise_chk();
}

// LINK An,#<displacement> (word, or long from the 68020 on)
template <int Size>
void link() {
  if constexpr (Size == 4) {
    if (!m68k_in_class(m68k_class_020_or_later)) {
      m68k_raise_illegal();
      return;
    }
  }
  uint32_t& an = m68k_cpu.regs[8 + m68k_ir_reg_low()];
  m68k_stack_push32(an);
  an = a7();
  a7() += Size == 4 ? m68k_fetch32() : m68k_sign_extend16(m68k_fetch16());
}

// LINK A7,#<displacement>: the frame pointer stored is the decremented A7.
template <int Size>
void link_a7() {
  if constexpr (Size == 4) {
    if (!m68k_in_class(m68k_class_020_or_later)) {
      m68k_raise_illegal();
      return;
    }
  }
  a7() -= 4;
  m68k_mem_write32(a7(), a7());
  a7() += Size == 4 ? m68k_fetch32() : m68k_sign_extend16(m68k_fetch16());
}

// UNLK An
void unlk() {
  uint32_t& an = m68k_cpu.regs[8 + m68k_ir_reg_low()];
  const uint32_t frame = an;
  a7() = frame + 4;
  an = m68k_mem_read32(frame);
}

// UNLK A7
void unlk_a7() {
  a7() = m68k_mem_read32(a7());
}

// NOP
void nop() {}

// STOP #<sr>: the slice ends here; a request above the new mask is taken at
// once and the processor does not stop.
void stop() {
  if (!m68k_check_supervisor()) return;
  const uint32_t new_sr = m68k_fetch16();
  m68k_cpu.halt_state |= 1;
  m68k_load_sr(new_sr);
  m68k_poll_interrupts();
  const int32_t cycles = m68k_cpu.op_cycles[m68k_cpu.ir];
  int32_t& remaining = m68k_slice.cycles_remaining;
  if (cycles <= remaining) {
    remaining = cycles;
  } else if (cycles > 0) {
    remaining %= cycles;
  }
}

// RESET: no device is reset; only the time passes.
void reset() {
  if (!m68k_check_supervisor()) return;
  m68k_slice.cycles_remaining -= m68k_cpu.reset_instr_cycles;
}

// BKPT #<n>: no debugger is attached, so it is an illegal instruction.
void bkpt() {
  m68k_raise_illegal();
}

using control_classes = m68k_ea_list<m68k_ea::ind, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w,
                                     m68k_ea::abs_l, m68k_ea::pc_disp, m68k_ea::pc_index>;
using chk_classes = m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec,
                                 m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l,
                                 m68k_ea::pc_disp, m68k_ea::pc_index, m68k_ea::imm>;

// JMP and JSR by class: the 68000 time and the 68020 time.
constexpr m68k_cycles jump_cycles(m68k_ea c, int call_extra) {
  switch (c) {
    case m68k_ea::ind:
      return m68k_cycles_of(8 + call_extra, 4);
    case m68k_ea::disp:
    case m68k_ea::pc_disp:
      return m68k_cycles_of(10 + call_extra, 5);
    case m68k_ea::index:
    case m68k_ea::pc_index:
      return m68k_cycles_of(14 + call_extra, 7);
    case m68k_ea::abs_w:
      return m68k_cycles_of(10 + call_extra, 4);
    default:
      return m68k_cycles_of(12 + call_extra, 4);
  }
}

constexpr m68k_class_cycles chk_word_cycles[] = {
    {m68k_ea::dn, m68k_cycles_of(10, 8, 8)},        {m68k_ea::ind, m68k_cycles_of(14, 12, 12)},
    {m68k_ea::postinc, m68k_cycles_of(14, 12, 12)}, {m68k_ea::predec, m68k_cycles_of(16, 14, 13)},
    {m68k_ea::disp, m68k_cycles_of(18, 16, 13)},    {m68k_ea::index, m68k_cycles_of(20, 18, 15)},
    {m68k_ea::abs_w, m68k_cycles_of(18, 16, 12)},   {m68k_ea::abs_l, m68k_cycles_of(22, 20, 12)},
    {m68k_ea::pc_disp, m68k_cycles_of(18, 16, 13)}, {m68k_ea::pc_index, m68k_cycles_of(20, 18, 15)},
    {m68k_ea::imm, m68k_cycles_of(14, 12, 10)},
};

// CHK.L exists from the 68020 on; its times are the word form's, with 12 for
// an immediate bound.
template <m68k_ea C>
consteval m68k_cycles chk_long_cycles() {
  m68k_cycles cycles = m68k_class_cycles_v<chk_word_cycles, C>;
  cycles[m68k_column_68000] = 0;
  cycles[m68k_column_68010] = 0;
  if (C == m68k_ea::imm) cycles[2] = cycles[3] = cycles[4] = 12;
  return cycles;
}

}  // namespace program_flow_forms
}  // namespace

void m68k_add_program_flow_forms(m68k_opcode_rows& rows) {
  using namespace program_flow_forms;
  m68k_for_each_ea(control_classes{}, [&]<m68k_ea C>() {
    rows.add_ea(jmp<C>, 0x4EC0, C, false, jump_cycles(C, 0));
    rows.add_ea(jsr<C>, 0x4E80, C, false, jump_cycles(C, 8));
  });
  m68k_for_each_ea(chk_classes{}, [&]<m68k_ea C>() {
    rows.add_ea(chk<C, 2>, 0x4180, C, true, m68k_class_cycles_v<chk_word_cycles, C>);
    rows.add_ea(chk<C, 4>, 0x4100, C, true, chk_long_cycles<C>());
  });
  rows.add(trap, 0xFFF0, 0x4E40, m68k_cycles_of(4, 4));
  rows.add(link<2>, 0xFFF8, 0x4E50, m68k_cycles_of(16, 5));
  rows.add(unlk, 0xFFF8, 0x4E58, m68k_cycles_of(12, 6));
  rows.add(link<4>, 0xFFF8, 0x4808, m68k_cycles_of(0, 6));
  rows.add(bkpt, 0xFFF8, 0x4848, m68k_cycles_of(0, 10, 10));
  rows.add(link_a7<2>, 0xFFFF, 0x4E57, m68k_cycles_of(16, 5));
  rows.add(unlk_a7, 0xFFFF, 0x4E5F, m68k_cycles_of(12, 6));
  rows.add(link_a7<4>, 0xFFFF, 0x480F, m68k_cycles_of(0, 6));
  rows.add(reset, 0xFFFF, 0x4E70, m68k_cycles_of(0, 0));
  rows.add(nop, 0xFFFF, 0x4E71, m68k_cycles_of(4, 2));
  rows.add(stop, 0xFFFF, 0x4E72, m68k_cycles_of(4, 8));
  rows.add(rte, 0xFFFF, 0x4E73, m68k_cycles_of(20, 24, 20));
  rows.add(rtd, 0xFFFF, 0x4E74, m68k_cycles_of(0, 16, 10));
  rows.add(rts, 0xFFFF, 0x4E75, m68k_cycles_of(16, 10));
  rows.add(trapv, 0xFFFF, 0x4E76, m68k_cycles_of(4, 4));
  rows.add(rtr, 0xFFFF, 0x4E77, m68k_cycles_of(20, 14));
}
