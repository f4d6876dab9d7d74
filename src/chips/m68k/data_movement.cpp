// Data movement: MOVE, MOVEA, MOVEQ, LEA, PEA, EXG, SWAP and CLR.
#include <bit>

#include "chips/m68k/families.h"

namespace {
namespace data_movement_forms {

// MOVE.<size> <ea>,<ea>: the source's extension words, step and read come
// before the destination's.
template <int Size, m68k_ea Source, m68k_ea Destination>
void move() {
  // The source step is finished before the destination uses its register: MOVE.W (A0)+,(A0)+ with
  // A0 = 0x100 reads 0x100 and writes 0x102.
  const uint32_t value = m68k_read_ea<Source, Size>(m68k_ir_reg_low());
  const uint32_t reg = m68k_ir_reg_high();
  if constexpr (Size == 4 && Destination == m68k_ea::predec) {
    // A long to -(An) is two word writes, the low word first.
    uint32_t& an = m68k_cpu.regs[8 + reg];
    // With An = 0x1004 the low word goes to 0x1002 and then the high word to 0x1000.
    an -= 4;
    m68k_mem_write16(an + 2, value & 0xFFFF);
    m68k_mem_write16(an, value >> 16);
  } else {
    m68k_write_ea<Destination, Size>(reg, value);
  }
  m68k_set_logic_flags<Size>(value);
}

// MOVEA.<size> <ea>,An
template <int Size, m68k_ea Source>
void movea() {
  const uint32_t value = m68k_read_ea<Source, Size>(m68k_ir_reg_low());
  // The register is written last, so MOVEA.L (A0)+,A0 ends with the loaded value, not the stepped
  // address. A word fills all 32 bits, 0x8000 becoming 0xFFFF8000, and the flags stay as they
  // were.
  m68k_cpu.regs[8 + m68k_ir_reg_high()] = m68k_sign_extend<Size>(value);
}

// MOVEQ #<data>,Dn
void moveq() {
  // The data is the opcode's low byte: 0x70FF loads 0xFFFFFFFF into D0 and sets N.
  const uint32_t value = m68k_sign_extend8(m68k_cpu.ir);
  m68k_cpu.regs[m68k_ir_reg_high()] = value;
  m68k_set_logic_flags<4>(value);
}

// LEA <ea>,An
template <m68k_ea C>
void lea() {
  // Only the address is formed: the operand is not read and no flag changes.
  m68k_cpu.regs[8 + m68k_ir_reg_high()] = m68k_ea_address<C, 4>(m68k_ir_reg_low());
}

// PEA <ea>: the address is computed before A7 moves.
template <m68k_ea C>
void pea() {
  m68k_stack_push32(m68k_ea_address<C, 4>(m68k_ir_reg_low()));
}

// EXG Rx,Ry with the two registers' offsets in regs (0 data, 8 address).
template <int HighBase, int LowBase>
void exg() {
  // x and y may refer to the same register; the exchange then leaves it unchanged.
  uint32_t& x = m68k_cpu.regs[HighBase + m68k_ir_reg_high()];
  uint32_t& y = m68k_cpu.regs[LowBase + m68k_ir_reg_low()];
  const uint32_t t = x;
  x = y;
  y = t;
}

// SWAP Dn
void swap() {
  uint32_t& d = m68k_cpu.regs[m68k_ir_reg_low()];
  // 0x12345678 becomes 0x56781234, and the flags are taken from the whole long, so N is the old
  // bit 15.
  d = std::rotl(d, 16);
  m68k_set_logic_flags<4>(d);
}

// CLR.<size> <ea>: the operand is written, never read.
template <int Size, m68k_ea C>
void clr() {
  m68k_write_ea<C, Size>(m68k_ir_reg_low(), 0);
  m68k_cpu_state& c = m68k_cpu;
  c.n_bit7 = 0;
  // Z is stored inverted: a z_test of 0 means Z is set. X is left alone.
  c.z_test = 0;
  c.v_bit7 = 0;
  c.c_bit8 = 0;
}

using byte_sources =
    m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::postinc_a7, m68k_ea::predec,
                 m68k_ea::predec_a7, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l,
                 m68k_ea::pc_disp, m68k_ea::pc_index, m68k_ea::imm>;
using sources = m68k_ea_list<m68k_ea::dn, m68k_ea::an, m68k_ea::ind, m68k_ea::postinc,
                             m68k_ea::predec, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w,
                             m68k_ea::abs_l, m68k_ea::pc_disp, m68k_ea::pc_index, m68k_ea::imm>;
using byte_destinations =
    m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::postinc_a7, m68k_ea::predec,
                 m68k_ea::predec_a7, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
using destinations = m68k_ea_list<m68k_ea::dn, m68k_ea::ind, m68k_ea::postinc, m68k_ea::predec,
                                  m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w, m68k_ea::abs_l>;
using control_classes = m68k_ea_list<m68k_ea::ind, m68k_ea::disp, m68k_ea::index, m68k_ea::abs_w,
                                     m68k_ea::abs_l, m68k_ea::pc_disp, m68k_ea::pc_index>;

// Destination time of MOVE in the 68000 and 68010 columns.
constexpr int move_destination_time_early(m68k_ea c, int size) {
  // A long costs 4 cycles more than a byte or word for every destination but Dn. The default
  // covers (An), (An)+ and -(An), with their A7 variants.
  const bool is_long = size == 4;
  switch (c) {
    case m68k_ea::dn:
      return 0;
    case m68k_ea::disp:
    case m68k_ea::abs_w:
      return is_long ? 12 : 8;
    case m68k_ea::index:
      return is_long ? 14 : 10;
    case m68k_ea::abs_l:
      return is_long ? 16 : 12;
    default:
      return is_long ? 8 : 4;
  }
}

// Destination time of MOVE in the 68020, 68030 and 68040 columns.
constexpr int move_destination_time_late(m68k_ea c) {
  // Size plays no part in these columns. The default covers (An), (An)+ and (xxx).W.
  switch (c) {
    case m68k_ea::dn:
      return 0;
    case m68k_ea::predec:
    case m68k_ea::predec_a7:
    case m68k_ea::disp:
      return 3;
    case m68k_ea::abs_l:
      return 4;
    case m68k_ea::index:
      return 5;
    default:
      return 2;
  }
}

constexpr m68k_cycles move_cycles(int size, m68k_ea source, m68k_ea destination) {
  // The total is a base of 4 plus source time plus destination time. The 68010 differs only for a
  // long to -(An), which takes 2 more; the later models start from 2 and share the 68020 source
  // times.
  const int c68000 = 4 + m68k_ea_time(m68k_column_68000, source, size) +
                     move_destination_time_early(destination, size);
  const int c68010 = c68000 + (size == 4 && destination == m68k_ea::predec ? 2 : 0);
  const int late =
      2 + m68k_ea_time(m68k_column_68020, source, size) + move_destination_time_late(destination);
  return m68k_cycles_of(c68000, c68010, late);
}

// A fixed base plus the source time, with nothing for the destination, since an address register
// takes no memory cycles.
constexpr m68k_cycles movea_cycles(int size, m68k_ea source) {
  return m68k_cycles_of(4 + m68k_ea_time(m68k_column_68000, source, size),
                        2 + m68k_ea_time(m68k_column_68020, source, size));
}

// LEA and PEA by class: (An); (d16,An), (xxx).W, (d16,PC); the indexed and (xxx).L.
constexpr m68k_cycles address_cycles(m68k_ea c, int early_base, int late_base) {
  // The two bases separate the instructions: LEA passes 4 and 2, PEA 12 and 5, so PEA (xxx).L
  // costs 12 + 8 = 20 early and 5 + 4 = 9 late. The default is the two indexed modes.
  switch (c) {
    case m68k_ea::ind:
      return m68k_cycles_of(early_base, late_base + 4);
    case m68k_ea::disp:
    case m68k_ea::pc_disp:
      return m68k_cycles_of(early_base + 4, late_base + 5);
    case m68k_ea::abs_w:
      return m68k_cycles_of(early_base + 4, late_base + 4);
    case m68k_ea::abs_l:
      return m68k_cycles_of(early_base + 8, late_base + 4);
    default:
      return m68k_cycles_of(early_base + 8, late_base + 7);
  }
}

constexpr m68k_cycles clr_cycles(int size, m68k_ea c) {
  const bool is_long = size == 4;
  if (c == m68k_ea::dn) return m68k_cycles_of(is_long ? 6 : 4, is_long ? 6 : 4, 2);
  const int c68000 = (is_long ? 12 : 8) + m68k_ea_time(m68k_column_68000, c, size);
  int c68010 = 4 + m68k_ea_time(m68k_column_68010, c, size);
  // Two 68010 combinations do not follow the sum above and are set outright: byte or word to
  // (xxx).L, and long to the indexed mode.
  if (!is_long && c == m68k_ea::abs_l) c68010 = 14;
  if (is_long && c == m68k_ea::index) c68010 = 20;
  return m68k_cycles_of(c68000, c68010, 4 + m68k_ea_time(m68k_column_68020, c, size));
}

// Each source and destination pair gets its own instantiated handler and cost: 13 x 10 = 130 for
// bytes, 12 x 8 = 96 each for words and longs.
template <int Size, class Sources, class Destinations>
void add_moves(m68k_opcode_rows& rows, uint32_t base) {
  m68k_for_each_ea(Sources{}, [&]<m68k_ea S>() {
    m68k_for_each_ea(Destinations{}, [&]<m68k_ea D>() {
      rows.add_move(move<Size, S, D>, base, S, D, move_cycles(Size, S, D));
    });
  });
}

template <int Size, class Destinations>
void add_clears(m68k_opcode_rows& rows, uint32_t base) {
  m68k_for_each_ea(Destinations{}, [&]<m68k_ea C>() {
    rows.add_ea(clr<Size, C>, base, C, false, clr_cycles(Size, C));
  });
}

}  // namespace data_movement_forms
}  // namespace

void m68k_add_data_movement_forms(m68k_opcode_rows& rows) {
  using namespace data_movement_forms;
  // Bytes have their own lists because a byte step on A7 is 2 rather than 1, which needs separate
  // A7 classes, and because An is no byte source. Word and long steps are the same on every
  // address register.
  add_moves<1, byte_sources, byte_destinations>(rows, 0x1000);
  add_moves<4, sources, destinations>(rows, 0x2000);
  add_moves<2, sources, destinations>(rows, 0x3000);
  m68k_for_each_ea(sources{}, [&]<m68k_ea S>() {
    // MOVEA fills the An destination mode that the MOVE destination lists leave out, so the two
    // sets of rows do not meet. There is no byte form.
    rows.add_ea(movea<4, S>, 0x2040, S, true, movea_cycles(4, S));
    rows.add_ea(movea<2, S>, 0x3040, S, true, movea_cycles(2, S));
  });
  rows.add(moveq, 0xF100, 0x7000, m68k_cycles_of(4, 2));
  m68k_for_each_ea(control_classes{}, [&]<m68k_ea C>() {
    // The true argument goes with handlers that take a register number from the opcode's high
    // field, as LEA and MOVEA do; PEA and CLR have no such field and pass false.
    rows.add_ea(lea<C>, 0x41C0, C, true, address_cycles(C, 4, 2));
    rows.add_ea(pea<C>, 0x4840, C, false, address_cycles(C, 12, 5));
  });
  rows.add(exg<0, 0>, 0xF1F8, 0xC140, m68k_cycles_of(6, 2));
  rows.add(exg<8, 8>, 0xF1F8, 0xC148, m68k_cycles_of(6, 2));
  // Here the high field names the data register and the low field the address register, so the
  // template offsets are 0 and 8.
  rows.add(exg<0, 8>, 0xF1F8, 0xC188, m68k_cycles_of(6, 2));
  // SWAP shares the base 0x4840 with PEA but occupies only the Dn mode, 0x4840-0x4847; PEA's first
  // class, (An), starts at 0x4850.
  rows.add(swap, 0xFFF8, 0x4840, m68k_cycles_of(4, 4));
  add_clears<1, byte_destinations>(rows, 0x4200);
  add_clears<2, destinations>(rows, 0x4240);
  add_clears<4, destinations>(rows, 0x4280);
}
