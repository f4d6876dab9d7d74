// The instruction types and their handlers.
#include "chips/mb86233/execute.h"

namespace mb86233 {

// Maps an instruction word to its handler by its top 12 bits. The rows are expanded once, during
// static initialisation, into a flat table, so they must be defined ahead of it. Types 0x00 and
// 0x07 bypass that table in decode_word, which passes the whole word to their own selectors.
const std::array<decode_row, 8> decode_rows = {{
    {0x00, 0x00, nullptr, &load_a_and_b, 21},
    {0x07, 0x07, nullptr, &load_or_move, 21},
    {0x0d, 0x0d, set_mode, nullptr, 0},
    {0x0e, 0x0e, load_immediate, nullptr, 0},
    {0x0f, 0x0f, nullptr, &operation_with_control, 20},
    {0x10, 0x1f, load_register_immediate, nullptr, 0},
    {0x2f, 0x2f, branch, nullptr, 0},
    {0x3f, 0x3f, branch, nullptr, 0},  // the inverted condition, word bit 30
}};

namespace {

std::array<handler, 4096> build_handlers() {
  std::array<handler, 4096> table;
  table.fill(unimplemented_type);
  for (const decode_row& row : decode_rows) {
    for (unsigned index = row.first_type << 6; index < (row.last_type + 1u) << 6; ++index) {
      // With a shift of 21, word bit 20 drops out, so neighbouring entries share a handler: type
      // 0x07 with operation 9 fills 0x1d2 and 0x1d3.
      const unsigned operation = ((index << decode_shift) >> row.operation_shift) & 0x1f;
      table[index] = row.by_operation ? (*row.by_operation)[operation] : row.run;
    }
  }
  return table;
}

}  // namespace

const std::array<handler, 4096> handlers = build_handlers();

handler decode_word(instruction_word word) {
  switch (word.type()) {
    case 0x00:
      return load_a_and_b_for(word);
    case 0x07:
      return load_or_move_for(word);
    default:
      return handlers[decode_index(word)];
  }
}

}  // namespace mb86233
