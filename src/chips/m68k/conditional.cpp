// Conditional instructions: Bcc, BRA and BSR with 8-, 16- and 32-bit
// displacements, DBcc, Scc and TRAPcc. One handler per condition.
#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace conditional_forms {

// The 32-bit displacement forms exist from the 68020 on; earlier models read
// the opcode as an 8-bit branch by -1.
bool has_long_branches() {
  return m68k_in_class(m68k_class_020_or_later);
}

// Bcc.B <label>
template <int Cond>
void bcc_b() {
  // pc is already past the opcode word here, so a displacement of -2 reaches the branch itself: at
  // 0x1000, 0x1002 - 2 = 0x1000.
  if (m68k_condition<Cond>()) {
    m68k_cpu.pc += m68k_sign_extend8(m68k_cpu.ir);
  } else {
    // The table holds the taken cost and the model's adjustment corrects it: 10 - 2 = 8 cycles on
    // the 68000, 10 - 4 = 6 on the 68010.
    m68k_charge(m68k_cpu.bcc8_untaken_adj);
  }
}

// Bcc.W <label>
template <int Cond>
void bcc_w() {
  if (m68k_condition<Cond>()) {
    // The displacement counts from its own extension word, so pc is saved before the fetch moves
    // it on.
    const uint32_t base = m68k_cpu.pc;
    m68k_cpu.pc = base + m68k_sign_extend16(m68k_fetch16());
  } else {
    m68k_cpu.pc += 2;
    m68k_charge(m68k_cpu.bcc16_untaken_adj);
  }
}

// Bcc.L <label>
template <int Cond>
void bcc_l() {
  if (!has_long_branches()) {
    bcc_b<Cond>();
    return;
  }
  if (m68k_condition<Cond>()) {
    const uint32_t base = m68k_cpu.pc;
    m68k_cpu.pc = base + m68k_fetch32();
  } else {
    // An untaken long branch gets no adjustment and keeps the table cost of a taken one.
    m68k_cpu.pc += 4;
  }
}

// When the new pc equals prev_pc the program idles in a one-instruction loop, so the rest of the
// slice is given up instead of being run branch by branch. The BRA handlers call this after
// setting pc; Bcc and BSR do not.
void end_slice_on_self_branch() {
  if (m68k_cpu.pc == m68k_cpu.prev_pc) m68k_consume_slice();
}

// BRA.B <label>
void bra_b() {
  m68k_cpu.pc += m68k_sign_extend8(m68k_cpu.ir);
  end_slice_on_self_branch();
}

// BRA.W <label>
void bra_w() {
  const uint32_t base = m68k_cpu.pc;
  m68k_cpu.pc = base + m68k_sign_extend16(m68k_fetch16());
  end_slice_on_self_branch();
}

// BRA.L <label>
void bra_l() {
  if (has_long_branches()) {
    const uint32_t base = m68k_cpu.pc;
    m68k_cpu.pc = base + m68k_fetch32();
  } else {
    m68k_cpu.pc += m68k_sign_extend8(m68k_cpu.ir);
  }
  end_slice_on_self_branch();
}

// BSR.B <label>
void bsr_b() {
  m68k_stack_push32(m68k_cpu.pc);
  m68k_cpu.pc += m68k_sign_extend8(m68k_cpu.ir);
}

// BSR.W <label>
void bsr_w() {
  const uint32_t base = m68k_cpu.pc;
  const uint32_t displacement = m68k_sign_extend16(m68k_fetch16());
  // Pushed after the fetch, so the return address lies past the displacement while the target
  // still counts from base: at 0x1000 with displacement 0x10, 0x1004 is pushed and pc becomes
  // 0x1012.
  m68k_stack_push32(m68k_cpu.pc);
  m68k_cpu.pc = base + displacement;
}

// BSR.L <label>
void bsr_l() {
  if (!has_long_branches()) {
    bsr_b();
    return;
  }
  const uint32_t base = m68k_cpu.pc;
  const uint32_t displacement = m68k_fetch32();
  m68k_stack_push32(m68k_cpu.pc);
  m68k_cpu.pc = base + displacement;
}

// DBcc Dn,<label>
template <int Cond>
void dbcc() {
  if (m68k_condition<Cond>()) {
    // A true condition ends the loop with the counter untouched; only the displacement word is
    // skipped.
    m68k_cpu.pc += 2;
    return;
  }
  uint32_t& counter = m68k_cpu.regs[m68k_ir_reg_low()];
  // Only the low word counts, and the loop ends when it wraps from 0 to 0xFFFF, so a counter of 3
  // branches three times and falls through on the fourth pass. The upper half is kept: 0x00010000
  // becomes 0x0001FFFF.
  const uint32_t low = (counter - 1) & 0xFFFF;
  counter = (counter & 0xFFFF0000) | low;
  if (low != 0xFFFF) {
    const uint32_t base = m68k_cpu.pc;
    m68k_cpu.pc = base + m68k_sign_extend16(m68k_fetch16());
    m68k_charge(m68k_cpu.dbcc_loop_adj);
  } else {
    m68k_cpu.pc += 2;
    m68k_charge(m68k_cpu.dbcc_expired_adj);
  }
}

// Scc Dn
template <int Cond>
void scc_dn() {
  const bool condition = m68k_condition<Cond>();
  m68k_write_dn<1>(m68k_ir_reg_low(), condition ? 0xFF : 0x00);
  // ST is left out because its 68000 row already holds 6 cycles, the usual 4 plus this 2; SF never
  // stores 0xFF.
  if (Cond > 1 && condition) m68k_charge(m68k_cpu.scc_true_adj);
}

// Scc <ea>: the byte is only written, never read first.
template <int Cond, m68k_ea Destination>
void scc_mem() {
  const uint32_t address = m68k_ea_address<Destination, 1>(m68k_ir_reg_low());
  m68k_mem_write8(address, m68k_condition<Cond>() ? 0xFF : 0x00);
}

// TRAPcc, TRAPcc.W #<data>, TRAPcc.L #<data>: the operand is skipped unread.
template <int Cond, uint32_t OperandBytes>
void trapcc() {
  if (!m68k_in_class(m68k_class_020_or_later)) {
    m68k_raise_illegal();
    return;
  }
  // pc passes the operand before the trap is raised, so the exception starts with pc at the next
  // instruction.
  m68k_cpu.pc += OperandBytes;
  if (m68k_condition<Cond>()) m68k_raise_trap(7);
}

using scc_memory_classes =
    m68k_ea_list<m68k_ea::ind, m68k_ea::postinc, m68k_ea::postinc_a7, m68k_ea::predec,
                 m68k_ea::predec_a7, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;

constexpr m68k_class_cycles scc_memory_cycles[] = {
    {m68k_ea::ind, m68k_cycles_of(12, 12, 10)},
    {m68k_ea::postinc, m68k_cycles_of(12, 12, 10)},
    {m68k_ea::postinc_a7, m68k_cycles_of(12, 12, 10)},
    {m68k_ea::predec, m68k_cycles_of(14, 14, 11)},
    {m68k_ea::predec_a7, m68k_cycles_of(14, 14, 11)},
    {m68k_ea::disp, m68k_cycles_of(16, 16, 11)},
    {m68k_ea::index, m68k_cycles_of(18, 18, 13)},
    {m68k_ea::abs_w, m68k_cycles_of(16, 16, 10)},
    {m68k_ea::abs_l, m68k_cycles_of(20, 20, 10)},
};

}  // namespace conditional_forms
}  // namespace

void m68k_add_conditional_forms(m68k_opcode_rows& rows) {
  using namespace conditional_forms;
  const m68k_cycles branch = m68k_cycles_of(10, 10, 6);
  const m68k_cycles always = m68k_cycles_of(10, 10, 10);
  const m68k_cycles call = m68k_cycles_of(18, 18, 7);

  rows.add(bra_b, 0xFF00, 0x6000, always);
  rows.add(bsr_b, 0xFF00, 0x6100, call);
  m68k_for_each_index<16>([&]<int Cond>() {
    if constexpr (Cond >= 2) rows.add(bcc_b<Cond>, 0xFF00, 0x6000 | (Cond << 8), branch);
  });

  m68k_for_each_index<16>([&]<int Cond>() {
    // For condition 7 op is 0x5700: DBcc takes the An mode at 0x57C8-0x57CF, and TRAPcc takes
    // 0x57FA-0x57FC, just above (xxx).L at 0x57F9, so none of them collides with an Scc form.
    const uint32_t op = 0x5000 | (Cond << 8);
    rows.add(scc_dn<Cond>, 0xFFF8, op | 0xC0,
             Cond == 0 ? m68k_cycles{6, 4, 4, 4, 4} : m68k_cycles_of(4, 4));
    rows.add(dbcc<Cond>, 0xFFF8, op | 0xC8, m68k_cycles_of(12, 12, 6));
    m68k_for_each_ea(scc_memory_classes{}, [&]<m68k_ea C>() {
      constexpr m68k_cycles cycles = m68k_class_cycles_v<scc_memory_cycles, C>;
      rows.add_ea(scc_mem<Cond, C>, op | 0xC0, C, false, cycles);
    });
    rows.add(trapcc<Cond, 2>, 0xFFFF, op | 0xFA, m68k_cycles_of(0, 0, 6));
    rows.add(trapcc<Cond, 4>, 0xFFFF, op | 0xFB, m68k_cycles_of(0, 0, 8));
    rows.add(trapcc<Cond, 0>, 0xFFFF, op | 0xFC, m68k_cycles_of(0, 0, 4));
  });

  // These exact opcodes also match the 8-bit rows above: 0x6700 and 0x67FF both fit mask 0xFF00
  // with 0x6700. The exact row has to win for them, or a word or long displacement would be run as
  // an 8-bit one of 0 or -1.
  rows.add(bra_w, 0xFFFF, 0x6000, always);
  rows.add(bra_l, 0xFFFF, 0x60FF, always);
  rows.add(bsr_w, 0xFFFF, 0x6100, call);
  rows.add(bsr_l, 0xFFFF, 0x61FF, call);
  m68k_for_each_index<16>([&]<int Cond>() {
    if constexpr (Cond >= 2) {
      rows.add(bcc_w<Cond>, 0xFFFF, 0x6000 | (Cond << 8), branch);
      rows.add(bcc_l<Cond>, 0xFFFF, 0x60FF | (Cond << 8), branch);
    }
  });
}
