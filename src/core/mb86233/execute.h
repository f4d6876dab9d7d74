// Internal to the MB86233 core: the instruction word's fields, the handler
// table and the pieces the handlers share.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "core/mb86233/mb86233.h"

namespace mb86233 {

// One program word. The type (top six bits) chooses the handler; the other
// accessors are the fields of the forms that use them.
struct instruction_word {
  uint32_t raw;

  unsigned type() const { return raw >> 26; }
  // Address fields of the load and move forms (and of the branch loads).
  unsigned field1() const { return raw & 0x1ff; }
  unsigned field2() const { return (raw >> 9) & 0x1ff; }
  // Types 0x00 and 0x07.
  unsigned transfer_operation() const { return (raw >> 21) & 0x1f; }
  unsigned transfer_sub() const { return (raw >> 18) & 7; }
  // Types 0x0d and 0x0f.
  unsigned control_operation() const { return (raw >> 20) & 0x1f; }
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

using handler = step_result (*)(mb86233_cpu&, instruction_word);

// --- decode.cpp ---

// One row per implemented range of instruction types (word >> 26).
struct decode_row {
  uint8_t first_type, last_type;
  handler run;
};
extern const std::array<decode_row, 8> decode_rows;
// Handler per type, built from the rows; types without a row go to
// `unimplemented_type`.
extern const std::array<handler, 64> handlers;

// --- alu.cpp ---

// How an operation's pending result is written back.
enum class operation_write : uint8_t {
  nothing,              // 0 and the unimplemented numbers
  immediate,            // d and the flags, in the middle of the instruction
  delayed_flags,        // flags only, at the end
  delayed_product,      // p only, at the end
  delayed_accumulator,  // d and the flags, at the end
  delayed_both,         // d, p and the flags, at the end
};
extern const std::array<operation_write, 32> operation_writes;

// Computes operation `number` from the registers into the pending latches.
void compute_operation(mb86233_cpu& cpu, unsigned number);

// d and the flags from the latches, for the immediate group.
inline void commit_immediate(mb86233_cpu& cpu, unsigned number) {
  if (operation_writes[number] != operation_write::immediate) return;
  cpu.d = cpu.alu_result;
  cpu.st = (cpu.st & ~cpu.alu_mask) | cpu.alu_set;
}

// The delayed group's write at the end of a load or move.
step_result commit_delayed(mb86233_cpu& cpu, unsigned number);

// Host rounding mode for `mode` bits 1-2.
void apply_rounding(uint16_t mode);

// --- transfers.cpp ---

// Address from a 9-bit field through generator 0 or 1, and the index update
// the field asks for (made only after every read of the instruction succeeded).
uint16_t generated_address(const mb86233_cpu& cpu, unsigned generator, unsigned field);
void modify_index(mb86233_cpu& cpu, unsigned generator, unsigned field);

inline constexpr uint16_t bank_b = 0x200;

step_result load_a_and_b(mb86233_cpu& cpu, instruction_word word);
step_result load_or_move(mb86233_cpu& cpu, instruction_word word);

// --- control.cpp ---

step_result set_mode(mb86233_cpu& cpu, instruction_word word);
step_result load_immediate(mb86233_cpu& cpu, instruction_word word);
step_result operation_with_control(mb86233_cpu& cpu, instruction_word word);
step_result load_register_immediate(mb86233_cpu& cpu, instruction_word word);
step_result branch(mb86233_cpu& cpu, instruction_word word);
step_result unimplemented_type(mb86233_cpu& cpu, instruction_word word);

inline float as_float(uint32_t word) {
  return std::bit_cast<float>(word);
}
inline uint32_t as_word(float value) {
  return std::bit_cast<uint32_t>(value);
}

}  // namespace mb86233
