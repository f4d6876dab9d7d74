// The instruction types and their handlers.
#include "core/mb86233/execute.h"

namespace mb86233 {

// Both ends of a range are included. Types between the rows, such as 0x08 to 0x0c, are
// unimplemented.
const std::array<decode_row, 8> decode_rows = {{
    {0x00, 0x00, load_a_and_b},
    {0x07, 0x07, load_or_move},
    {0x0d, 0x0d, set_mode},
    {0x0e, 0x0e, load_immediate},
    {0x0f, 0x0f, operation_with_control},
    {0x10, 0x1f, load_register_immediate},
    {0x2f, 0x2f, branch},
    {0x3f, 0x3f, branch},  // the inverted condition, word bit 30
}};

namespace {

std::array<handler, 64> build_handlers() {
  std::array<handler, 64> table;
  // Filled first, so each of the 64 types has something to call.
  table.fill(unimplemented_type);
  for (const decode_row& row : decode_rows) {
    for (unsigned type = row.first_type; type <= row.last_type; ++type) table[type] = row.run;
  }
  return table;
}

}  // namespace

// Stays below decode_rows, which its initialiser reads.
const std::array<handler, 64> handlers = build_handlers();

}  // namespace mb86233
