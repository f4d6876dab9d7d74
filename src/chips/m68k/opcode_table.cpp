// Building the dispatch and cycle tables from the families' source rows.
#include "chips/m68k/opcode_table.h"

#include <algorithm>
#include <bit>

#include "chips/m68k/families.h"

// Indexed by the whole 16-bit instruction word. The entries are null until
// m68k_expand_opcode_table has run, which must come before any dispatch.
m68k_handler m68k_handler_table[0x10000];
uint8_t m68k_cycle_tables[m68k_cycle_column_count][0x10000];

namespace {

// Every family, in the order its rows are listed.
constexpr void (*family_lists[])(m68k_opcode_rows&) = {
    m68k_add_exception_forms,     m68k_add_conditional_forms,   m68k_add_program_flow_forms,
    m68k_add_data_movement_forms, m68k_add_multiple_move_forms, m68k_add_status_register_forms,
    m68k_add_arithmetic_forms,    m68k_add_comparison_forms,    m68k_add_logical_forms,
    m68k_add_bit_operation_forms, m68k_add_shift_forms,         m68k_add_multiply_divide_forms,
    m68k_add_decimal_forms,       m68k_add_bit_field_forms,     m68k_add_compare_swap_forms,
    m68k_add_fpu_forms,           m68k_add_coprocessor_forms,
};

// Groups are applied in this order of masks; every other mask belongs to the
// first group, where the rows with fewer fixed bits come first.
constexpr uint32_t group_masks[] = {0xFF00, 0xF1F8, 0xFFF0, 0xF1FF, 0xFFF8, 0xFFFF};

// Gives 1 to 6 for a listed mask and 0 for any other: 0xF1F8 is 2, 0xFE00 is 0.
int group_of(uint32_t mask) {
  for (int g = 0; g < static_cast<int>(std::size(group_masks)); ++g) {
    if (group_masks[g] == mask) return g + 1;
  }
  return 0;
}

// The order decides which handler wins, since expansion lets a later row overwrite an earlier one.
// The sort must be stable: rows that tie keep their family order, so the one listed last wins.
std::vector<m68k_opcode_source_entry> collect_rows() {
  m68k_opcode_rows rows;
  for (auto list : family_lists) list(rows);
  std::vector<m68k_opcode_source_entry> entries = std::move(rows.entries());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const int ga = group_of(a.mask);
    const int gb = group_of(b.mask);
    if (ga != gb) return ga < gb;
    return ga == 0 && std::popcount(a.mask) < std::popcount(b.mask);
  });
  return entries;
}

}  // namespace

// Collected and sorted on the first call, then shared; the reference stays valid for the rest of
// the program.
const std::vector<m68k_opcode_source_entry>& m68k_opcode_source() {
  static const std::vector<m68k_opcode_source_entry> entries = collect_rows();
  return entries;
}

void m68k_expand_opcode_table() {
  // Words that no row covers keep this handler and zero cycles, so dispatch needs no null check.
  std::fill(std::begin(m68k_handler_table), std::end(m68k_handler_table), m68k_illegal_handler);
  for (auto& table : m68k_cycle_tables) std::fill(std::begin(table), std::end(table), 0);
  for (const m68k_opcode_source_entry& row : m68k_opcode_source()) {
    const uint32_t free_bits = ~row.mask & 0xFFFF;
    // Every subset of the free bits, from all of them down to none.
    for (uint32_t bits = free_bits;; bits = (bits - 1) & free_bits) {
      const uint32_t word = row.match | bits;
      m68k_handler_table[word] = row.handler;
      for (int column = 0; column < m68k_cycle_column_count; ++column) {
        m68k_cycle_tables[column][word] = row.cycles[column];
      }
      // The test has to sit after the store, so that the empty subset is written too, and before
      // the step, where 0 - 1 would start again from all the bits. Free bits 0x0005 give 5, 4, 1,
      // 0.
      if (bits == 0) break;
    }
  }
}

void m68k_opcode_rows::add(m68k_handler handler, uint32_t mask, uint32_t match,
                           m68k_cycles cycles) {
  // Clearing match bits outside the mask lets the expansion OR in every value of the free bits.
  entries_.push_back({handler, mask, match & mask, cycles});
}

void m68k_opcode_rows::add_ea(m68k_handler handler, uint32_t base, m68k_ea ea, bool high_reg_free,
                              m68k_cycles cycles) {
  const m68k_ea_encoding e = m68k_ea_encoding_of(ea);
  uint32_t mask = 0xFFFF;
  if (high_reg_free) mask &= ~0x0E00u;
  // A negative reg means the class takes any register, so bits 2-0 stay free; otherwise they are
  // fixed as part of the mode's encoding.
  if (e.reg < 0) mask &= ~0x0007u;
  const uint32_t match = base | (e.mode << 3) | (e.reg < 0 ? 0 : e.reg);
  add(handler, mask, match, cycles);
}

void m68k_opcode_rows::add_move(m68k_handler handler, uint32_t base, m68k_ea source,
                                m68k_ea destination, m68k_cycles cycles) {
  const m68k_ea_encoding s = m68k_ea_encoding_of(source);
  const m68k_ea_encoding d = m68k_ea_encoding_of(destination);
  uint32_t mask = 0xFFFF;
  if (s.reg < 0) mask &= ~0x0007u;
  if (d.reg < 0) mask &= ~0x0E00u;
  // The destination has its fields the other way round from the source: mode in bits 8-6, register
  // in bits 11-9.
  const uint32_t match = base | (s.mode << 3) | (s.reg < 0 ? 0 : s.reg) | (d.mode << 6) |
                         ((d.reg < 0 ? 0 : d.reg) << 9);
  add(handler, mask, match, cycles);
}
