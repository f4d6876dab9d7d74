// The operations carried by the load, move and control forms. Each is
// computed from the registers as they were before its instruction into the
// pending latches, then written back in the middle of the instruction
// (immediate group) or at its end (delayed group).
#include <cmath>

#include "core/mb86233/execute.h"

namespace mb86233 {

namespace {

// The status bits an operation replaces. Those in this mask that a result does not set are cleared
// at write-back, and bits outside it survive.
constexpr uint32_t flag_bits = 0x8aa;  // bits 1, 3, 5, 7 and 11

// Numbers not listed stay at the zero value, which is operation_write::nothing, so they write back
// no result.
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

uint32_t integer_flags(uint32_t result) {
  if (result == 0) return mb86233_st_zero;
  return (result & 0x80000000) ? mb86233_st_negative : 0;
}

// Both zeros count as zero.
uint32_t float_flags(uint32_t result) {
  // The sign bit is left out of the test: 0x80000000 is zero here but negative in integer_flags.
  if ((result & 0x7fffffff) == 0) return mb86233_st_zero;
  return (result & 0x80000000) ? mb86233_st_negative : 0;
}

// Fills only the latches; d and st keep their old values until commit_immediate or commit_delayed
// copies them.
void integer_result(mb86233_cpu& cpu, uint32_t result) {
  cpu.alu_result = result;
  cpu.alu_mask = flag_bits;
  cpu.alu_set = integer_flags(result);
}

void float_result(mb86233_cpu& cpu, float value) {
  const uint32_t result = as_word(value);
  cpu.alu_result = result;
  cpu.alu_mask = flag_bits;
  cpu.alu_set = float_flags(result);
}

float product(const mb86233_cpu& cpu) {
  return as_float(cpu.b) * as_float(cpu.a);
}

// Float to signed integer, rounded as `mode` bits 1-2 say: half away from
// zero, up, down, toward zero. NaN and values outside the 32-bit range give
// 0x80000000; the host conversion only ever sees values that fit.
uint32_t float_to_integer(uint32_t word, uint16_t mode) {
  const float value = as_float(word);
  float rounded;
  // For -2.5 the four modes give -3, -2, -3 and -2.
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
  // Written as a negated range test because NaN fails every comparison and so lands here too. The
  // upper bound is exclusive, as 2147483648 does not fit a signed 32-bit integer.
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return 0x80000000;
  return static_cast<uint32_t>(static_cast<int32_t>(rounded));
}

}  // namespace

const std::array<operation_write, 32> operation_writes = build_operation_writes();

// Changes nothing but the latches, so the rest of the instruction still sees the old registers
// until the write-back its number calls for.
void compute_operation(mb86233_cpu& cpu, unsigned number) {
  const uint32_t d = cpu.d, a = cpu.a;
  // Kept to 0 to 31, since C++ leaves a 32-bit shift by 32 or more undefined; a count of 33 shifts
  // by 1.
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
    case 5:  // compare: flags of d - a only
    // Computes the same as 5; they differ in operation_writes, where 7 also stores the difference
    // in d.
    case 7:
      float_result(cpu, as_float(d) - as_float(a));
      break;
    case 6:
      float_result(cpu, as_float(d) + as_float(a));
      break;
    case 8:
      cpu.alu_result = as_word(product(cpu));
      cpu.alu_mask = cpu.alu_set = 0;
      break;
    // The sum uses the old p while the new product of a and b goes to the second latch, so a chain
    // of these adds each product one operation after it was formed.
    case 9:
      float_result(cpu, as_float(cpu.p) + as_float(d));
      cpu.alu_result2 = as_word(product(cpu));
      break;
    case 10:
      float_result(cpu, as_float(d) - as_float(cpu.p));
      cpu.alu_result2 = as_word(product(cpu));
      break;
    case 11:
      integer_result(cpu, d & 0x7fffffff);
      break;
    case 12:
      float_result(cpu, as_float(cpu.p) + as_float(d));
      break;
    case 13:
      cpu.alu_result = cpu.p;
      cpu.alu_mask = flag_bits;
      cpu.alu_set = float_flags(cpu.p);
      cpu.alu_result2 = as_word(product(cpu));
      break;
    case 14:
      // The integer flag test serves for the float word too, because converting an integer never
      // yields -0.0.
      integer_result(cpu, as_word(static_cast<float>(static_cast<int32_t>(d))));
      break;
    case 15:
      integer_result(cpu, float_to_integer(d, cpu.mode));
      break;
    case 16:
      float_result(cpu, as_float(d) / as_float(a));
      break;
    // Flipping the top bit turns 0x3f800000 (1.0) into 0xbf800000 (-1.0); either zero becomes
    // plain 0.
    case 17: {
      // Negation never makes -0.0.
      const uint32_t negated = (d & 0x7fffffff) == 0 ? 0 : d ^ 0x80000000;
      cpu.alu_result = negated;
      cpu.alu_mask = flag_bits;
      cpu.alu_set = float_flags(negated);
      break;
    }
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
      // The signed shift copies the sign down: 0x80000000 by 4 gives 0xf8000000, where operation
      // 22 gives 0x08000000.
      integer_result(cpu, static_cast<uint32_t>(static_cast<int32_t>(d) >> shift));
      break;
    case 26:
      integer_result(cpu, a + d);
      break;
    case 27:
      integer_result(cpu, d - a);
      break;
    default:
      mb86233_log("unhandled alu pre %02x\n", number);
      break;
  }
}

// Called with the number given to compute_operation, whose latches it writes. Every delayed write
// costs an extra cycle; the product form returns before the status update, so its flags stay as
// they were.
step_result commit_delayed(mb86233_cpu& cpu, unsigned number) {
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
