// The opcode dispatch tables, the source rows they are built from and the
// helpers with which each instruction family lists its rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "chips/m68k/ea.h"

// Every handler takes no argument and returns nothing: it is entered with ir
// holding the opcode, prev_pc its address and pc the word after it; it fetches
// its own extension words, and the run loop charges op_cycles[ir] afterwards.
using m68k_handler = void (*)();

// Cycle constants of a form, one per column (68000, 68010, 68020, 68030, 68040).
using m68k_cycles = std::array<uint8_t, m68k_cycle_column_count>;

// One row: every opcode word w with (w & mask) == match gets the handler and
// the cycles. Rows with the same mask form a group; the groups are applied in
// a fixed order and, within a group, the later row wins.
struct m68k_opcode_source_entry {
  m68k_handler handler;
  uint32_t mask;
  uint32_t match;
  m68k_cycles cycles;
};

// Process-wide tables, built once by m68k_expand_opcode_table.
extern m68k_handler m68k_handler_table[0x10000];
extern uint8_t m68k_cycle_tables[m68k_cycle_column_count][0x10000];

// Builds the tables from the source rows; m68k_start_up calls it once.
void m68k_expand_opcode_table();

// The source rows of every family in application order (groups sorted, the
// order within a group kept).
const std::vector<m68k_opcode_source_entry>& m68k_opcode_source();

// The handler of every unassigned opcode word and of ILLEGAL.
void m68k_illegal_handler();

// Collects a family's rows.
class m68k_opcode_rows {
 public:
  // A row with an explicit mask and match.
  void add(m68k_handler handler, uint32_t mask, uint32_t match, m68k_cycles cycles);

  // A row for base | the class's six-bit field, with the register field of
  // bits 11-9 free when `high_reg_free`.
  void add_ea(m68k_handler handler, uint32_t base, m68k_ea ea, bool high_reg_free,
              m68k_cycles cycles);

  // A MOVE row: source class in bits 5-0, destination class in bits 11-6.
  void add_move(m68k_handler handler, uint32_t base, m68k_ea source, m68k_ea destination,
                m68k_cycles cycles);

  std::vector<m68k_opcode_source_entry>& entries() { return entries_; }

 private:
  std::vector<m68k_opcode_source_entry> entries_;
};

// Calls f.template operator()<C>() for every class of a list.
template <m68k_ea... Classes>
struct m68k_ea_list {};

template <m68k_ea... Classes, class F>
inline void m68k_for_each_ea(m68k_ea_list<Classes...>, F&& f) {
  (f.template operator()<Classes>(), ...);
}

// Calls f.template operator()<N>() for N = 0 .. Count - 1 (conditions, sizes).
template <int Count, class F>
inline void m68k_for_each_index(F&& f) {
  [&]<int... N>(std::integer_sequence<int, N...>) {
    (f.template operator()<N>(), ...);
  }
  (std::make_integer_sequence<int, Count>{});
}

// A form's cycles by addressing class, for the families whose constants are a
// table rather than a rule. Evaluate at compile time: a class missing from
// the table is then a build error.
struct m68k_class_cycles {
  m68k_ea ea;
  m68k_cycles cycles;
};

template <size_t N>
consteval m68k_cycles m68k_cycles_for(const m68k_class_cycles (&table)[N], m68k_ea c) {
  for (const m68k_class_cycles& row : table) {
    if (row.ea == c) return row.cycles;
  }
  throw "addressing class without cycles";
}

// The same lookup as a constant, for the per-class lambdas: there clang 14
// rejects a direct consteval call that names the lambda's template parameter,
// while a variable template is evaluated once, at its instantiation.
template <const auto& Table, m68k_ea C>
inline constexpr m68k_cycles m68k_class_cycles_v = m68k_cycles_for(Table, C);

// Cycles equal in the 68000/68010 columns and in the 68020/030/040 columns.
constexpr m68k_cycles m68k_cycles_of(int early, int late) {
  return {static_cast<uint8_t>(early), static_cast<uint8_t>(early), static_cast<uint8_t>(late),
          static_cast<uint8_t>(late), static_cast<uint8_t>(late)};
}
constexpr m68k_cycles m68k_cycles_of(int c68000, int c68010, int c68020) {
  return {static_cast<uint8_t>(c68000), static_cast<uint8_t>(c68010), static_cast<uint8_t>(c68020),
          static_cast<uint8_t>(c68020), static_cast<uint8_t>(c68020)};
}
