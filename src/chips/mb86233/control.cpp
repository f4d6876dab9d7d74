// The control forms: mode setting (0x0d), immediate loads (0x0e, 0x10-0x1f),
// operations with register clears and repeat (0x0f), and branches (0x2f, 0x3f).
#include "chips/mb86233/operations.h"

namespace mb86233 {

step_result set_mode(mb86233_cpu& cpu, instruction_word word) {
  // Any other sub-code is logged and then passes as a no-op, leaving the mode unchanged.
  if (word.control_sub() != 5) {
    mb86233_log(cpu, "unimplemented opcode 0d/%x (%x)\n", word.control_sub(),
                unsigned{cpu.prev_pc});
    return step_result::normal;
  }
  cpu.mode = word.low16();
  // Applied at once so that the rounding in force stays in step with cpu.mode.
  apply_rounding(cpu.mode);
  return step_result::normal;
}

step_result load_immediate(mb86233_cpu& cpu, instruction_word word) {
  switch (word.immediate_select()) {
    case 0:
      // Only the low 24 bits of P are replaced: 0x12345678 loaded with 0xABCDEF becomes
      // 0x12ABCDEF. A, B and D are overwritten whole.
      cpu.p = (cpu.p & 0xff000000) | word.immediate24();
      break;
    case 1:
      cpu.a = word.immediate24_signed();
      break;
    case 2:
      cpu.b = word.immediate24_signed();
      break;
    default:
      cpu.d = word.immediate24_signed();
      break;
  }
  return step_result::normal;
}

step_result load_register_immediate(mb86233_cpu& cpu, instruction_word word) {
  cpu.write_reg(word.immediate_register(), word.immediate24_signed());
  return step_result::normal;
}

namespace {

// Delayed-group operations have no effect here: no result, no flags, no
// extra cycle.
template <unsigned operation>
struct operation_with_control_form {
  // The handler sits in a class template because make_handlers takes a template as its argument,
  // which a function template cannot be.
  static step_result run(mb86233_cpu& cpu, instruction_word word);
};

template <unsigned operation>
step_result operation_with_control_form<operation>::run(mb86233_cpu& cpu, instruction_word word) {
  // Computed before the clears, so the operation sees the old A, B and D. The commit comes after
  // them, so a result written to a cleared register survives.
  compute_operation(cpu, operation);
  switch (word.control_sub()) {
    case 0:
      if (word.clears_a()) cpu.a = 0;
      if (word.clears_b()) cpu.b = 0;
      if (word.clears_d()) cpu.d = 0;
      break;
    case 1:
    case 3:
      break;
    case 2: {
      // Repeat the next instruction; the operation is computed and discarded.
      const uint32_t count =
          word.repeat_from_register() ? cpu.read_reg(word.low_register()) : word.raw;
      // Leaves before the repeat count or any result is stored, so the instruction can be run
      // again.
      if (cpu.stall) return step_result::stalled;
      // Only the low byte counts: a register holding 0x105 gives 5.
      cpu.repeat_count = static_cast<uint8_t>(count);
      return step_result::no_repeat;
    }
    default:
      mb86233_log(cpu, "unimplemented opcode 0f/%x (%x)\n", word.control_sub(),
                  unsigned{cpu.prev_pc});
      break;
  }
  commit_immediate(cpu, operation);
  return step_result::normal;
}

bool condition_holds(const mb86233_cpu& cpu, unsigned condition) {
  switch (condition) {
    case 0x00:
      return cpu.st & mb86233_st_zero;
    case 0x01:
      return !(cpu.st & mb86233_st_negative);
    case 0x02:
      return cpu.st & (mb86233_st_zero | mb86233_st_negative);
    case 0x0a:
      return cpu.input_flags[0];
    case 0x0b:
      return cpu.input_flags[1];
    case 0x0c:
      return cpu.input_flags[2];
    case 0x10:
      return !(cpu.st & mb86233_st_loop0_expired);
    case 0x11:
      return !(cpu.st & mb86233_st_loop1_expired);
    case 0x12:
      return cpu.input_flags[3];
    case 0x16:
      // Unconditional; with the inverted bit set the branch is never taken.
      return true;
    default:
      mb86233_log(cpu, "unimplemented condition %x (%x)\n", condition, unsigned{cpu.prev_pc});
      return false;
  }
}

void push_return(mb86233_cpu& cpu) {
  auto& stack = cpu.pc_stack;
  // Moves the deepest entry first so that none is overwritten before it is copied. A fifth nested
  // push drops the oldest return address.
  stack[3] = stack[2];
  stack[2] = stack[1];
  stack[1] = stack[0];
  stack[0] = cpu.pc;
}

// Entry 3 stays as it was.
uint16_t pop_return(mb86233_cpu& cpu) {
  auto& stack = cpu.pc_stack;
  // With A, B, C, D on the stack, successive pops give A, B, C, D and then D again.
  const uint16_t target = stack[0];
  stack[0] = stack[1];
  stack[1] = stack[2];
  stack[2] = stack[3];
  return target;
}

// Target of the indirect forms: a register, or an internal memory word
// through generator 0.
bool indirect_target(mb86233_cpu& cpu, instruction_word word, uint16_t& target) {
  if (word.target_from_register()) {
    target = static_cast<uint16_t>(cpu.read_reg(word.low_register()));
  } else {
    const unsigned field = word.field1();
    target = static_cast<uint16_t>(cpu.bus->data_read(generated_address(cpu, 0, field)));
    // The index is stepped only after the read has gone through; otherwise a retry would step it
    // twice.
    if (cpu.stall) return false;
    modify_index(cpu, 0, field);
  }
  return !cpu.stall;
}

// Counts loop0 or loop1 down to 1, marking it expired when it gets there.
void count_loop(uint8_t& counter, uint32_t& st, uint32_t expired_bit) {
  // A counter of 3 goes to 2, then to 1 and sets the bit; at 1 it stays. A counter of 0 wraps to
  // 255 and so takes 255 calls to expire.
  if (counter == 1) return;
  --counter;
  if (counter == 1) st |= expired_bit;
}

}  // namespace

// Holds one handler for each operation number from 0 to 31.
const handler_by_operation operation_with_control =
    make_handlers<operation_with_control_form>(std::make_index_sequence<32>());

step_result branch(mb86233_cpu& cpu, instruction_word word) {
  const unsigned condition = word.condition();
  const unsigned sub = word.branch_sub();
  // Taken when exactly one of the condition and the inverted bit is true.
  if (condition_holds(cpu, condition) != word.inverted()) {
    uint16_t target;
    switch (sub) {
      case 0:
        cpu.pc = word.target();
        break;
      case 1:
        if (!indirect_target(cpu, word, target)) return step_result::stalled;
        cpu.pc = target;
        break;
      case 2:
        // The return address is the current pc, so it has to be pushed before the target replaces
        // it.
        push_return(cpu);
        cpu.pc = word.target();
        break;
      case 3:
        // The target is resolved before the push, so a stall cannot leave a return address on the
        // stack to be pushed again on the retry.
        if (!indirect_target(cpu, word, target)) return step_result::stalled;
        push_return(cpu);
        cpu.pc = target;
        break;
      case 5:
        cpu.pc = pop_return(cpu);
        break;
      // A conditional load, not a jump: the pc is left alone and a memory word goes to a register.
      case 6: {
        const unsigned field = word.field1();
        const uint32_t value = cpu.bus->data_read(generated_address(cpu, 0, field));
        if (cpu.stall) return step_result::stalled;
        modify_index(cpu, 0, field);
        cpu.write_reg(word.load_register(), value);
        break;
      }
      default:
        mb86233_log(cpu, "unimplemented branch subtype %x (%x)\n", sub, unsigned{cpu.prev_pc});
        break;
    }
  }
  // Counts whether or not the branch was taken, but after the condition was tested. With loop0 at
  // 3 and its bit clear, a closing branch is taken twice and falls through the third time, so the
  // body runs three times. A stalled branch has already returned and is not counted.
  if (sub <= 1) {
    if (condition == 0x10) count_loop(cpu.loop0, cpu.st, mb86233_st_loop0_expired);
    if (condition == 0x11) count_loop(cpu.loop1, cpu.st, mb86233_st_loop1_expired);
  }
  return step_result::normal;
}

step_result unimplemented_type(mb86233_cpu& cpu, instruction_word word) {
  mb86233_log(cpu, "unimplemented opcode type %02x (%x)\n", word.type(), unsigned{cpu.prev_pc});
  return step_result::normal;
}

}  // namespace mb86233
