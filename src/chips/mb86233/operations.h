// Internal to the MB86233 core: the operations carried by the load, move and
// control forms. Each is computed from the registers as they were before its
// instruction into the pending latches, then written back in the middle of the
// instruction (immediate group) or at its end (delayed group). Inline, since
// every load and move runs one; included only by the core's own sources, which
// are compiled with -frounding-math.
#pragma once

#include <cmath>

#include "chips/mb86233/execute.h"

namespace mb86233 {

// How an operation's pending result is written back.
enum class operation_write : uint8_t {
  nothing,              // 0 and the unimplemented numbers
  immediate,            // d and the flags, in the middle of the instruction
  delayed_flags,        // flags only, at the end
  delayed_product,      // p only, at the end
  delayed_accumulator,  // d and the flags, at the end
  delayed_both,         // d, p and the flags, at the end
};

constexpr std::array<operation_write, 32> build_operation_writes() {
  std::array<operation_write, 32> table{};
  for (unsigned number : {1, 2, 3, 4, 14, 15, 22, 23, 24, 25, 26, 27})
    table[number] = operation_write::immediate;
  for (unsigned number : {6, 7, 11, 12, 16, 17, 19, 20})
    table[number] = operation_write::delayed_accumulator;
  for (unsigned number : {9, 10, 13}) table[number] = operation_write::delayed_both;
  table[5] = operation_write::delayed_flags;
  table[8] = operation_write::delayed_product;
  return table;
}

inline constexpr std::array<operation_write, 32> operation_writes = build_operation_writes();

inline constexpr uint32_t flag_bits = 0x8aa;  // bits 1, 3, 5, 7 and 11

inline uint32_t integer_flags(uint32_t result) {
  if (result == 0) return mb86233_st_zero;
  return (result & 0x80000000) ? mb86233_st_negative : 0;
}

// Both zeros count as zero.
inline uint32_t float_flags(uint32_t result) {
  if ((result & 0x7fffffff) == 0) return mb86233_st_zero;
  return (result & 0x80000000) ? mb86233_st_negative : 0;
}

inline void integer_result(mb86233_cpu& cpu, uint32_t result) {
  cpu.alu_result = result;
  cpu.alu_mask = flag_bits;
  cpu.alu_set = integer_flags(result);
}

inline void float_result(mb86233_cpu& cpu, uint32_t result) {
  cpu.alu_result = result;
  cpu.alu_mask = flag_bits;
  cpu.alu_set = float_flags(result);
}

inline void float_result(mb86233_cpu& cpu, float value) {
  float_result(cpu, as_word(value));
}

inline uint32_t product(const mb86233_cpu& cpu) {
  return as_word(as_float(cpu.b) * as_float(cpu.a));
}

// Float to signed integer, rounded as `mode` bits 1-2 say: half away from
// zero, up, down, toward zero. NaN and values outside the 32-bit range give
// 0x80000000; the host conversion only ever sees values that fit.
inline uint32_t float_to_integer(uint32_t word, uint16_t mode) {
  const float value = as_float(word);
  float rounded;
  switch ((mode >> 1) & 3) {
    case 0:
      rounded = std::round(value);
      break;
    case 1:
      rounded = std::ceil(value);
      break;
    case 2:
      rounded = std::floor(value);
      break;
    default:
      rounded = std::trunc(value);
      break;
  }
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return 0x80000000;
  return static_cast<uint32_t>(static_cast<int32_t>(rounded));
}

// Negation never makes -0.0.
inline uint32_t float_negate(uint32_t word) {
  return (word & 0x7fffffff) == 0 ? 0 : word ^ 0x80000000;
}

// Computes operation `number` from the registers into the pending latches;
// 0 and the unimplemented numbers leave them as they are.
// Always inlined: the handlers pass a constant number, and the switch folds.
[[gnu::always_inline]] inline void compute_operation(mb86233_cpu& cpu, unsigned number) {
  const uint32_t d = cpu.d, a = cpu.a;
  const unsigned shift = cpu.shift_count & 31;
  switch (number) {
    case 0:
      break;
    case 1:
      integer_result(cpu, d & a);
      break;
    case 2:
      integer_result(cpu, d | a);
      break;
    case 3:
      integer_result(cpu, d ^ a);
      break;
    case 4:
      integer_result(cpu, ~d);
      break;
    case 5:  // compare: only the flags of d - a are written
    case 7:
      float_result(cpu, as_float(d) - as_float(a));
      break;
    case 6:
      float_result(cpu, as_float(d) + as_float(a));
      break;
    case 8:
      cpu.alu_result = product(cpu);
      cpu.alu_mask = cpu.alu_set = 0;
      break;
    case 9:
      float_result(cpu, as_float(cpu.p) + as_float(d));
      cpu.alu_result2 = product(cpu);
      break;
    case 10:
      float_result(cpu, as_float(d) - as_float(cpu.p));
      cpu.alu_result2 = product(cpu);
      break;
    case 11:
      integer_result(cpu, d & 0x7fffffff);
      break;
    case 12:
      float_result(cpu, as_float(cpu.p) + as_float(d));
      break;
    case 13:
      float_result(cpu, cpu.p);
      cpu.alu_result2 = product(cpu);
      break;
    case 14:
      integer_result(cpu, as_word(static_cast<float>(static_cast<int32_t>(d))));
      break;
    case 15:
      integer_result(cpu, float_to_integer(d, cpu.mode));
      break;
    case 16:
      float_result(cpu, as_float(d) / as_float(a));
      break;
    case 17:
      float_result(cpu, float_negate(d));
      break;
    case 19:
      float_result(cpu, as_float(a) + as_float(cpu.b));
      break;
    case 20:
      float_result(cpu, as_float(cpu.b) - as_float(a));
      break;
    case 22:
      integer_result(cpu, d >> shift);
      break;
    case 23:
    case 25:
      integer_result(cpu, d << shift);
      break;
    case 24:
      integer_result(cpu, static_cast<uint32_t>(static_cast<int32_t>(d) >> shift));
      break;
    case 26:
      integer_result(cpu, a + d);
      break;
    case 27:
      integer_result(cpu, d - a);
      break;
    default:
      mb86233_log(cpu, "unhandled alu pre %02x\n", number);
      break;
  }
}

// d and the flags from the latches, for the immediate group.
[[gnu::always_inline]] inline void commit_immediate(mb86233_cpu& cpu, unsigned number) {
  if (operation_writes[number] != operation_write::immediate) return;
  cpu.d = cpu.alu_result;
  cpu.st = (cpu.st & ~cpu.alu_mask) | cpu.alu_set;
}

// The delayed group's write at the end of a load or move.
[[gnu::always_inline]] inline step_result commit_delayed(mb86233_cpu& cpu, unsigned number) {
  switch (operation_writes[number]) {
    case operation_write::nothing:
    case operation_write::immediate:
      return step_result::normal;
    case operation_write::delayed_flags:
      break;
    case operation_write::delayed_product:
      cpu.p = cpu.alu_result;
      return step_result::extra_cycle;
    case operation_write::delayed_accumulator:
      cpu.d = cpu.alu_result;
      break;
    case operation_write::delayed_both:
      cpu.d = cpu.alu_result;
      cpu.p = cpu.alu_result2;
      break;
  }
  cpu.st = (cpu.st & ~cpu.alu_mask) | cpu.alu_set;
  return step_result::extra_cycle;
}

}  // namespace mb86233
