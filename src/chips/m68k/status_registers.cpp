// Status and control registers: MOVE to and from SR and CCR, MOVE USP,
// ANDI/ORI/EORI to CCR and SR, MOVEC and MOVES.
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"

namespace {
namespace status_register_forms {

// MOVE <ea>,CCR: bits 15-5 of the word are ignored.
template <m68k_ea C>
void move_to_ccr() {
  m68k_load_ccr(m68k_read_ea<C, 2>(m68k_ir_reg_low()));
}

// MOVE <ea>,SR
template <m68k_ea C>
void move_to_sr() {
  // The privilege test comes before the operand read, so a refused instruction leaves the address
  // register of (An)+ or -(An) unstepped.
  if (!m68k_check_supervisor()) return;
  m68k_load_sr(m68k_read_ea<C, 2>(m68k_ir_reg_low()));
  // The new SR may lower the interrupt mask, so an interrupt held back until now has to be looked
  // for.
  m68k_poll_interrupts();
}

// Writes a word to Dn's low half or to memory; -(An) is stepped before the
// value is composed.
template <m68k_ea C, class Value>
void store_status_word(Value value_of) {
  const uint32_t reg = m68k_ir_reg_low();
  if constexpr (C == m68k_ea::dn) {
    m68k_write_dn<2>(reg, value_of());
  } else {
    const uint32_t address = m68k_ea_address<C, 2>(reg);
    m68k_mem_write16(address, value_of());
  }
}

// MOVE SR,<ea>: unprivileged only on the 68000.
template <m68k_ea C>
void move_from_sr() {
  // On a 68000 the left side is false and the privilege check is not called, so it cannot raise an
  // exception there.
  if (!m68k_is_68000() && !m68k_check_supervisor()) return;
  store_status_word<C>([] { return m68k_pack_sr(); });
}

// MOVE CCR,<ea>
template <m68k_ea C>
void move_from_ccr() {
  // The opcode is registered for all models, so the handler itself turns the 68000 away, before an
  // address is worked out.
  if (!m68k_in_class(m68k_class_010_or_later)) {
    m68k_raise_illegal();
    return;
  }
  // Keeps X, N, Z, V and C and zeroes the upper byte: an SR of 0x2704 is stored as 0x0004.
  store_status_word<C>([] { return m68k_pack_sr() & 0x1F; });
}

// MOVE An,USP
void move_to_usp() {
  if (!m68k_check_supervisor()) return;
  // Past the check the CPU is in supervisor mode, so regs[15] is a supervisor stack pointer and
  // the user one sits in sp_bank[0].
  m68k_cpu.sp_bank[0] = m68k_cpu.regs[8 + m68k_ir_reg_low()];
}

// MOVE USP,An
void move_from_usp() {
  if (!m68k_check_supervisor()) return;
  m68k_cpu.regs[8 + m68k_ir_reg_low()] = m68k_cpu.sp_bank[0];
}

enum class logic_op { or_op, and_op, eor_op };

template <logic_op Op>
uint32_t combine(uint32_t a, uint32_t b) {
  if constexpr (Op == logic_op::or_op) return a | b;
  if constexpr (Op == logic_op::and_op) return a & b;
  if constexpr (Op == logic_op::eor_op) return a ^ b;
}

// ORI/ANDI/EORI #<data>,CCR
template <logic_op Op>
void logic_to_ccr() {
  const uint32_t immediate = m68k_fetch16();
  // ANDI #$FE with a CCR of 0x15 loads 0x14, which clears carry and keeps X and Z.
  m68k_load_ccr(combine<Op>(m68k_pack_sr() & 0xFF, immediate));
}

// ORI/ANDI/EORI #<data>,SR
template <logic_op Op>
void logic_to_sr() {
  if (!m68k_check_supervisor()) return;
  const uint32_t immediate = m68k_fetch16();
  // With an SR of 0x2704, ANDI #$F8FF loads 0x2004: the interrupt mask falls from 7 to 0, hence
  // the poll that follows.
  m68k_load_sr(combine<Op>(m68k_pack_sr(), immediate));
  m68k_poll_interrupts();
}

// The control register of a MOVEC code, or null when the model lacks it.
// Codes the 68040 class accepts without effect give `ignored`.
uint32_t* control_register(uint32_t code, bool& ignored) {
  // movec reads or writes through the returned pointer, so it must lead to where the register
  // lives at this moment. Null with `ignored` set makes movec do nothing; null without it ends as
  // an illegal instruction.
  m68k_cpu_state& c = m68k_cpu;
  ignored = false;
  const bool from_68020 = m68k_in_class(m68k_class_020_or_later);
  switch (code) {
    case 0x000:
      return &c.sfc;
    case 0x001:
      return &c.dfc;
    case 0x002:
      return from_68020 ? &c.cacr : nullptr;
    case 0x800:
      return &c.sp_bank[0];
    case 0x801:
      return &c.vbr;
    case 0x802:
      return from_68020 ? &c.caar : nullptr;
    case 0x803:
      if (!from_68020) return nullptr;
      // The master stack pointer is live in A7 while the M bit is set and parked in sp_bank[6]
      // otherwise. Code 0x804 mirrors this for the interrupt stack pointer, parked in sp_bank[4].
      return c.m_bit ? &c.regs[15] : &c.sp_bank[6];
    case 0x804:
      if (!from_68020) return nullptr;
      return c.m_bit ? &c.sp_bank[4] : &c.regs[15];
    case 0x003:
    case 0x004:
    case 0x005:
    case 0x006:
    case 0x007:
    case 0x805:
    case 0x806:
    case 0x807:
      ignored = m68k_in_class(m68k_class_040);
      return nullptr;
    default:
      return nullptr;
  }
}

// The value a write through MOVEC stores.
uint32_t control_write_value(uint32_t code, uint32_t value) {
  switch (code) {
    case 0x000:
    case 0x001:
      // SFC and DFC hold a three-bit function code, so 0x0D is stored as 5.
      return value & 7;
    case 0x002:
      // Tested first so that the 68040 class keeps the whole value whatever the next test says. A
      // write of 0x12F3 becomes 0x1213 under the 68030 mask and 0x03 under the last one.
      if (m68k_in_class(m68k_class_040)) return value;
      if (m68k_in_class(m68k_class_030_or_later)) return value & 0xFF1F;
      return value & 0x0F;
    default:
      return value;
  }
}

// MOVEC Rc,Rn (ToRegister) and MOVEC Rn,Rc
template <bool ToRegister>
void movec() {
  if (!m68k_in_class(m68k_class_010_or_later)) {
    m68k_raise_illegal();
    return;
  }
  if (!m68k_check_supervisor()) return;
  const uint32_t ext = m68k_fetch16();
  const uint32_t code = ext & 0xFFF;
  // The top four bits index D0-D7 as 0-7 and A0-A7 as 8-15: an extension word of 0x8801 names A0
  // and the VBR.
  uint32_t& general = m68k_cpu.regs[ext >> 12];
  bool ignored = false;
  uint32_t* control = control_register(code, ignored);
  if (ignored) return;
  if (control == nullptr) {
    m68k_raise_illegal();
    return;
  }
  if constexpr (ToRegister) {
    general = *control;
  } else {
    *control = control_write_value(code, general);
  }
}

// MOVES.<size> Rn,<ea> and MOVES.<size> <ea>,Rn: plain data accesses, no
// function code reaches the bus.
template <int Size, m68k_ea C>
void moves() {
  if (!m68k_in_class(m68k_class_010_or_later)) {
    m68k_raise_illegal();
    return;
  }
  if (!m68k_check_supervisor()) return;
  // Fetched before the address is formed, because it precedes the address's own extension words in
  // the instruction stream.
  const uint32_t ext = m68k_fetch16();
  const uint32_t general = ext >> 12;
  const bool to_memory = (ext & 0x800) != 0;
  const uint32_t address = m68k_ea_address<C, Size>(m68k_ir_reg_low());
  if (to_memory) {
    // The register is read after the address is formed, so -(An) with the same An stores the
    // stepped value.
    m68k_mem_write<Size>(address, m68k_cpu.regs[general]);
  } else {
    const uint32_t value = m68k_mem_read<Size>(address);
    if (general >= 8) {
      // An address register takes all 32 bits, so a byte of 0x80 becomes 0xFFFFFF80, while a data
      // register changes only in its low Size bytes.
      m68k_cpu.regs[general] = m68k_sign_extend<Size>(value);
    } else {
      m68k_write_dn<Size>(general, value);
    }
  }
  // The direction is in the extension word, unknown when the cycle table is built, so the extra
  // cost of reads and long writes is charged here.
  if (m68k_in_class(m68k_class_020_only) && (Size == 4 || !to_memory)) {
    m68k_slice.cycles_remaining -= 2;
  }
}

using source_classes = m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec,
                                    m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l,
                                    m68k_ea::pc_disp, m68k_ea::pc_index, m68k_ea::imm>;
using destination_classes =
    m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec, m68k_ea::disp,
                 m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
using moves_classes = m68k_ea_list<m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec, m68k_ea::disp,
                                   m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
using moves_byte_classes =
    m68k_ea_list<m68k_ea::ind, m68k_ea::postinc, m68k_ea::postinc_a7, m68k_ea::predec,
                 m68k_ea::predec_a7, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;

constexpr int early_ea(m68k_ea c) {
  return m68k_ea_time(m68k_column_68000, c, 2);
}
constexpr int late_ea(m68k_ea c) {
  return m68k_ea_time(m68k_column_68020, c, 2);
}

constexpr m68k_cycles move_from_sr_cycles(m68k_ea c) {
  if (c == m68k_ea::dn) return m68k_cycles_of(6, 4, 8);
  return m68k_cycles_of(8 + early_ea(c), 8 + early_ea(c), 8 + late_ea(c));
}

constexpr m68k_cycles move_from_ccr_cycles(m68k_ea c) {
  // The 68000 figure is 0 because the handler raises an illegal instruction on that model.
  if (c == m68k_ea::dn) return m68k_cycles_of(0, 4, 4);
  return m68k_cycles_of(0, 8 + early_ea(c), 4 + late_ea(c));
}

constexpr m68k_cycles moves_cycles(int size, m68k_ea c) {
  // The 68010 figures are totals that already include the address time, whereas the 68020 figure
  // adds it to a base of 5. A long MOVES through (An) takes 22 on the 68010.
  int c68010 = 0;
  const bool is_long = size == 4;
  switch (c) {
    case m68k_ea::ind:
    case m68k_ea::postinc:
    case m68k_ea::postinc_a7:
      c68010 = is_long ? 22 : 18;
      break;
    case m68k_ea::predec:
    case m68k_ea::predec_a7:
      c68010 = is_long ? 28 : 20;
      break;
    case m68k_ea::disp:
    case m68k_ea::abs_w:
      c68010 = is_long ? 32 : 26;
      break;
    default:
      c68010 = is_long ? 36 : 30;
      break;
  }
  return m68k_cycles_of(0, c68010, 5 + late_ea(c));
}

template <int Size, class Classes>
void add_moves(m68k_opcode_rows& rows, uint32_t base) {
  m68k_for_each_ea(Classes{}, [&]<m68k_ea C>() {
    rows.add_ea(moves<Size, C>, base, C, false, moves_cycles(Size, C));
  });
}

}  // namespace status_register_forms
}  // namespace

void m68k_add_status_register_forms(m68k_opcode_rows& rows) {
  using namespace status_register_forms;
  m68k_for_each_ea(source_classes{}, [&]<m68k_ea C>() {
    rows.add_ea(move_to_ccr<C>, 0x44C0, C, false, m68k_cycles_of(12 + early_ea(C), 4 + late_ea(C)));
    rows.add_ea(move_to_sr<C>, 0x46C0, C, false, m68k_cycles_of(12 + early_ea(C), 8 + late_ea(C)));
  });
  m68k_for_each_ea(destination_classes{}, [&]<m68k_ea C>() {
    rows.add_ea(move_from_sr<C>, 0x40C0, C, false, move_from_sr_cycles(C));
    rows.add_ea(move_from_ccr<C>, 0x42C0, C, false, move_from_ccr_cycles(C));
  });
  // Only the byte form lists A7 separately: a byte step through A7 is two, to keep the stack
  // pointer even, where other registers step by one.
  add_moves<1, moves_byte_classes>(rows, 0x0E00);
  add_moves<2, moves_classes>(rows, 0x0E40);
  add_moves<4, moves_classes>(rows, 0x0E80);
  // The mask leaves the low three bits free for the register number, so this row covers 0x4E60 to
  // 0x4E67.
  rows.add(move_to_usp, 0xFFF8, 0x4E60, m68k_cycles_of(4, 6, 2));
  rows.add(move_from_usp, 0xFFF8, 0x4E68, m68k_cycles_of(4, 6, 2));
  const m68k_cycles immediate_status = m68k_cycles_of(20, 16, 12);
  // These opcodes are the immediate-destination encodings of ORI, ANDI and EORI, byte size for CCR
  // and word size for SR, so each needs an exact match.
  rows.add(logic_to_ccr<logic_op::or_op>, 0xFFFF, 0x003C, immediate_status);
  rows.add(logic_to_ccr<logic_op::and_op>, 0xFFFF, 0x023C, immediate_status);
  rows.add(logic_to_ccr<logic_op::eor_op>, 0xFFFF, 0x0A3C, immediate_status);
  rows.add(logic_to_sr<logic_op::or_op>, 0xFFFF, 0x007C, immediate_status);
  rows.add(logic_to_sr<logic_op::and_op>, 0xFFFF, 0x027C, immediate_status);
  rows.add(logic_to_sr<logic_op::eor_op>, 0xFFFF, 0x0A7C, immediate_status);
  rows.add(movec<true>, 0xFFFF, 0x4E7A, m68k_cycles_of(0, 12, 6));
  rows.add(movec<false>, 0xFFFF, 0x4E7B, m68k_cycles_of(0, 10, 12));
}
