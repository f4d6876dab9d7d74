// Internal to the MB86233 core: the instruction word's fields, the handler
// table and the pieces the handlers share.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "chips/mb86233/mb86233.h"

namespace mb86233 {

// One program word. The type (top six bits) chooses the handler; the other
// accessors are the fields of the forms that use them.
struct instruction_word {
  uint32_t raw;

  unsigned type() const { return raw >> 26; }
  // Address fields of the load and move forms (and of the branch loads).
  unsigned field1() const { return raw & 0x1ff; }
  unsigned field2() const { return (raw >> 9) & 0x1ff; }
  // Types 0x00 and 0x07 (operation number in bits 21-25).
  unsigned transfer_sub() const { return (raw >> 18) & 7; }
  // Types 0x0d and 0x0f (operation number in bits 20-24).
  unsigned control_sub() const { return (raw >> 17) & 7; }
  bool clears_a() const { return raw & (1u << 2); }
  bool clears_b() const { return raw & (1u << 3); }
  bool clears_d() const { return raw & (1u << 4); }
  bool repeat_from_register() const { return raw & (1u << 15); }
  // Type 0x0e and the register immediates 0x10-0x1f.
  unsigned immediate_select() const { return (raw >> 24) & 3; }
  unsigned immediate_register() const { return (raw >> 24) & 0x3f; }
  uint32_t immediate24() const { return raw & 0xffffff; }
  uint32_t immediate24_signed() const {
    return static_cast<uint32_t>(static_cast<int32_t>(raw << 8) >> 8);
  }
  // Branches 0x2f and 0x3f.
  unsigned condition() const { return (raw >> 20) & 0x1f; }
  unsigned branch_sub() const { return (raw >> 17) & 7; }
  bool inverted() const { return raw & (1u << 30); }
  bool target_from_register() const { return raw & (1u << 14); }
  unsigned load_register() const { return (raw >> 9) & 0x3f; }
  uint16_t target() const { return static_cast<uint16_t>(raw); }
  unsigned low_register() const { return raw & 0x3f; }
  uint16_t low16() const { return static_cast<uint16_t>(raw); }
};

// What the run loop does after a handler.
enum class step_result : uint8_t {
  normal,       // one cycle
  extra_cycle,  // a delayed-group operation was written: two cycles
  no_repeat,    // the repeat instruction itself: one cycle, no repeat check
  stalled,      // a read could not be served: abandon and end the run
};

// --- decode.cpp ---

// The forms that carry an operation have one handler per operation number,
// specialised at compile time.
using handler_by_operation = std::array<handler, 32>;

// Expands to a table of `form<0>::run` ... `form<31>::run`.
template <template <unsigned> class form, std::size_t... numbers>
constexpr handler_by_operation make_handlers(std::index_sequence<numbers...>) {
  return {&form<numbers>::run...};
}

// One row per implemented range of instruction types (word >> 26): a single
// handler, or a handler per operation number with the number's bit position.
struct decode_row {
  uint8_t first_type, last_type;
  handler run;
  const handler_by_operation* by_operation;
  uint8_t operation_shift;
};
extern const std::array<decode_row, 8> decode_rows;

// Handlers are looked up by the top 12 bits of the word: the type and the
// bits that hold the operation number of the forms that carry one.
inline constexpr unsigned decode_shift = 20;
inline unsigned decode_index(instruction_word word) {
  return word.raw >> decode_shift;
}
// Built from the rows; types without a row go to `unimplemented_type`.
extern const std::array<handler, 4096> handlers;

// The handler for every field of `word` at once: the same work as
// `handlers[decode_index(word)]`, with the transfer forms' sub-operation and
// register groups resolved here rather than at every execution.
handler decode_word(instruction_word word);

// --- cpu.cpp ---

// Host rounding mode for `mode` bits 1-2.
void apply_rounding(uint16_t mode);

// --- shared by the handlers ---

inline float as_float(uint32_t word) {
  return std::bit_cast<float>(word);
}
inline uint32_t as_word(float value) {
  return std::bit_cast<uint32_t>(value);
}

// A 9-bit address field.
struct address_field {
  unsigned raw;

  bool direct() const { return (raw & 0x180) == 0; }
  bool indirect_only() const { return (raw & 0x180) == 0x180; }
  unsigned indirect_form() const { return raw & 0x60; }
  unsigned displacement() const { return raw & 0x7f; }
  bool modifies() const { return raw & 0x100; }
  bool steps_by_field() const { return raw & 0x80; }
  // Sign-extended 5-bit step.
  uint16_t step() const { return static_cast<uint16_t>(((raw & 0x1f) ^ 0x10) - 0x10); }
};

// Address from a 9-bit field through generator 0 or 1 (sums wrap at 16 bits).
[[gnu::always_inline]] inline uint16_t generated_address(const mb86233_cpu& cpu, unsigned generator,
                                                         unsigned field_bits) {
  const address_field field{field_bits};
  if (field.direct()) return static_cast<uint16_t>(field.displacement());
  const unsigned base = generator ? cpu.b1 : cpu.b0;
  const unsigned index = generator ? cpu.x1 : cpu.x0;
  if (!field.indirect_only()) return static_cast<uint16_t>(base + index + field.displacement());
  switch (field.indirect_form()) {
    case 0x00:
      return static_cast<uint16_t>(base + index);
    case 0x20:
      return static_cast<uint16_t>(index);
    case 0x40:
      return static_cast<uint16_t>(base + (index & cpu.modulo_mask));
    default:
      return static_cast<uint16_t>(index & cpu.modulo_mask);
  }
}

// The index update the field asks for, made only after every read of the
// instruction succeeded.
[[gnu::always_inline]] inline void modify_index(mb86233_cpu& cpu, unsigned generator,
                                                unsigned field_bits) {
  const address_field field{field_bits};
  if (!field.modifies()) return;
  uint16_t& index = generator ? cpu.x1 : cpu.x0;
  const uint16_t step =
      field.steps_by_field() ? field.step() : static_cast<uint16_t>(generator ? cpu.i1 : cpu.i0);
  index = static_cast<uint16_t>(index + step);
}

// Added to a generated address where an instruction names the second bank.
inline constexpr uint16_t bank_b = 0x200;

// --- transfers.cpp ---

extern const handler_by_operation load_a_and_b;
extern const handler_by_operation load_or_move;
// The same forms with the transfer decided by the word.
handler load_a_and_b_for(instruction_word word);
handler load_or_move_for(instruction_word word);

// --- control.cpp ---

step_result set_mode(mb86233_cpu& cpu, instruction_word word);
step_result load_immediate(mb86233_cpu& cpu, instruction_word word);
extern const handler_by_operation operation_with_control;
step_result load_register_immediate(mb86233_cpu& cpu, instruction_word word);
step_result branch(mb86233_cpu& cpu, instruction_word word);
step_result unimplemented_type(mb86233_cpu& cpu, instruction_word word);

}  // namespace mb86233
