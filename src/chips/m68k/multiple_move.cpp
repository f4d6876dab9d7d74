// MOVEM (register lists to and from memory) and MOVEP (every second byte,
// the lanes of an 8-bit peripheral).
#include "chips/m68k/families.h"

namespace {
namespace multiple_move_forms {

// The first transfer address: An for (An), (An)+ and -(An), whose register is
// stepped only at the end; the class's address otherwise.
template <m68k_ea C, int Size>
uint32_t movem_start(uint32_t reg) {
  if constexpr (C == m68k_ea::ind || C == m68k_ea::postinc || C == m68k_ea::predec) {
    return m68k_cpu.regs[8 + reg];
  } else {
    // Any extension words are fetched here, so the caller must already have fetched the register
    // list, which comes before them in the instruction stream.
    return m68k_ea_address<C, Size>(reg);
  }
}

// Each transferred register costs 1 << shift cycles: with a shift of 3, five registers take 40. An
// empty list charges nothing beyond the row's base cost.
void charge_registers(int count, int32_t shift) {
  m68k_slice.cycles_remaining -= count << shift;
}

// The shift is read from the CPU state at run time, so one handler serves models with different
// costs per register.
template <int Size>
int32_t movem_shift() {
  return Size == 4 ? m68k_cpu.movem_long_shift : m68k_cpu.movem_word_shift;
}

// MOVEM.<size> <list>,<ea>
template <int Size, m68k_ea C>
void movem_to_mem() {
  const uint32_t list = m68k_fetch16();
  const uint32_t reg = m68k_ir_reg_low();
  uint32_t address = movem_start<C, Size>(reg);
  int count = 0;
  // Bit 0 is D0 and bit 15 is A7, stored upwards. A list of 0x0103 writes D0, D1 and A0 at
  // address, address + Size and address + 2 * Size.
  for (int n = 0; n < 16; ++n) {
    if (list & (1u << n)) {
      m68k_mem_write<Size>(address, m68k_cpu.regs[n]);
      address += Size;
      ++count;
    }
  }
  charge_registers(count, movem_shift<Size>());
}

// MOVEM.<size> <list>,-(An): the list is reversed (bit 0 is A7) and An is
// stored as it was before the instruction.
template <int Size>
void movem_to_predec() {
  const uint32_t list = m68k_fetch16();
  const uint32_t reg = m68k_ir_reg_low();
  uint32_t address = m68k_cpu.regs[8 + reg];
  int count = 0;
  for (int n = 0; n < 16; ++n) {
    if ((list & (1u << n)) == 0) continue;
    // Bit 0 takes regs[15] and bit 15 takes regs[0], so D0 lands lowest in memory, the layout that
    // movem_to_regs reads back upwards.
    const uint32_t value = m68k_cpu.regs[15 - n];
    if constexpr (Size == 4) {
      // A long goes out as two words, the low one first. From address 0x1000, 0x11223344 puts
      // 0x3344 at 0xFFE, then 0x1122 at 0xFFC, which leaves a big-endian long at 0xFFC.
      m68k_mem_write16(address - 2, value & 0xFFFF);
      address -= 4;
      m68k_mem_write16(address, value >> 16);
    } else {
      address -= 2;
      m68k_mem_write16(address, value);
    }
    ++count;
  }
  // An must wait until the loop is done: a listed An is read from regs when n is 7 - reg and has
  // to show its old value. An access fault thrown by a write also leaves it unstepped.
  m68k_cpu.regs[8 + reg] = address;
  charge_registers(count, movem_shift<Size>());
}

// MOVEM.<size> <ea>,<list>: words are sign-extended into whole registers.
template <int Size, m68k_ea C>
void movem_to_regs() {
  const uint32_t list = m68k_fetch16();
  const uint32_t reg = m68k_ir_reg_low();
  uint32_t address = movem_start<C, Size>(reg);
  int count = 0;
  for (int n = 0; n < 16; ++n) {
    if (list & (1u << n)) {
      // The running address is a local, so loading the base register itself does not disturb the
      // transfers that follow. A word 0x8000 arrives as 0xFFFF8000.
      m68k_cpu.regs[n] = m68k_sign_extend<Size>(m68k_mem_read<Size>(address));
      address += Size;
      ++count;
    }
  }
  // Coming after the loop, this replaces whatever was loaded into An when An is in the list; the
  // other modes keep the loaded value.
  if constexpr (C == m68k_ea::postinc) m68k_cpu.regs[8 + reg] = address;
  charge_registers(count, movem_shift<Size>());
}

// Fetching the displacement advances pc, so a handler calls this exactly once. A displacement of
// 0xFFFE gives An - 2.
uint32_t movep_address() {
  return m68k_cpu.regs[8 + m68k_ir_reg_low()] + m68k_sign_extend16(m68k_fetch16());
}

// MOVEP.<size> (d16,Ay),Dx
template <int Size>
void movep_to_reg() {
  const uint32_t address = movep_address();
  uint32_t value = 0;
  // The first byte read is the most significant: 0x12, 0x34, 0x56 and 0x78 at offsets 0, 2, 4 and
  // 6 become 0x12345678.
  for (int i = 0; i < Size; ++i) value = (value << 8) | m68k_mem_read8(address + 2 * i);
  m68k_write_dn<Size>(m68k_ir_reg_high(), value);
}

// MOVEP.<size> Dx,(d16,Ay)
template <int Size>
void movep_to_mem() {
  const uint32_t address = movep_address();
  const uint32_t value = m68k_cpu.regs[m68k_ir_reg_high()];
  // The shifts run 24, 16, 8, 0 for a long and 8, 0 for a word. The byte write keeps only bits
  // 7-0, so the shifted value needs no mask.
  for (int i = 0; i < Size; ++i) m68k_mem_write8(address + 2 * i, value >> (8 * (Size - 1 - i)));
}

using to_mem_classes =
    m68k_ea_list<m68k_ea::ind, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
using to_regs_classes =
    m68k_ea_list<m68k_ea::ind, m68k_ea::postinc, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w,
                 m68k_ea::abs_l, m68k_ea::pc_disp, m68k_ea::pc_index>;

// Base costs without the registers, which charge_registers adds at run time; words and longs share
// them.
constexpr m68k_class_cycles to_mem_cycles[] = {
    {m68k_ea::ind, m68k_cycles_of(8, 8)},     {m68k_ea::disp, m68k_cycles_of(12, 9)},
    {m68k_ea::index, m68k_cycles_of(14, 11)}, {m68k_ea::abs_w, m68k_cycles_of(12, 8)},
    {m68k_ea::abs_l, m68k_cycles_of(16, 8)},
};

constexpr m68k_class_cycles to_regs_cycles[] = {
    {m68k_ea::ind, m68k_cycles_of(12, 12)},    {m68k_ea::postinc, m68k_cycles_of(12, 8)},
    {m68k_ea::disp, m68k_cycles_of(16, 13)},   {m68k_ea::index, m68k_cycles_of(18, 15)},
    {m68k_ea::abs_w, m68k_cycles_of(16, 12)},  {m68k_ea::abs_l, m68k_cycles_of(20, 12)},
    {m68k_ea::pc_disp, m68k_cycles_of(16, 9)}, {m68k_ea::pc_index, m68k_cycles_of(18, 11)},
};

// size_bit is bit 6 of the opcode, 0 for words and 0x40 for longs, and must agree with Size.
template <int Size>
void add_movem(m68k_opcode_rows& rows, uint32_t size_bit) {
  m68k_for_each_ea(to_mem_classes{}, [&]<m68k_ea C>() {
    constexpr m68k_cycles cycles = m68k_class_cycles_v<to_mem_cycles, C>;
    rows.add_ea(movem_to_mem<Size, C>, 0x4880 | size_bit, C, false, cycles);
  });
  rows.add_ea(movem_to_predec<Size>, 0x4880 | size_bit, m68k_ea::predec, false,
              m68k_cycles_of(8, 4));
  m68k_for_each_ea(to_regs_classes{}, [&]<m68k_ea C>() {
    constexpr m68k_cycles cycles = m68k_class_cycles_v<to_regs_cycles, C>;
    rows.add_ea(movem_to_regs<Size, C>, 0x4C80 | size_bit, C, false, cycles);
  });
}

}  // namespace multiple_move_forms
}  // namespace

void m68k_add_multiple_move_forms(m68k_opcode_rows& rows) {
  using namespace multiple_move_forms;
  add_movem<2>(rows, 0x00);
  add_movem<4>(rows, 0x40);
  // The mask 0xF1F8 leaves bits 11-9 (Dx) and 2-0 (Ay) free, so each of these rows covers 64
  // opcodes.
  rows.add(movep_to_reg<2>, 0xF1F8, 0x0108, m68k_cycles_of(16, 12));
  rows.add(movep_to_reg<4>, 0xF1F8, 0x0148, m68k_cycles_of(24, 18));
  rows.add(movep_to_mem<2>, 0xF1F8, 0x0188, m68k_cycles_of(16, 11));
  rows.add(movep_to_mem<4>, 0xF1F8, 0x01C8, m68k_cycles_of(24, 17));
}
