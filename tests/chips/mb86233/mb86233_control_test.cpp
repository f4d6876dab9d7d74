// Immediate loads, branches and their conditions, calls and returns, loop
// counters, repeat and unimplemented forms.
#include "mb86233_test_support.h"

namespace mb86233_test {
namespace {

TEST_F(mb86233_dsp, immediate_loads_sign_extend_except_into_p) {
  // The top byte of p is seeded so the check shows that it survives: the load replaces only the
  // low 24 bits, 0xab000000 becoming 0xab876543. In the other three registers bit 23 is the sign.
  cpu.p = 0xab000000;
  load({encode(form::immediate, {0, 0x876543}), encode(form::immediate, {1, 0x800000}),
        encode(form::immediate, {2, 0x7fffff}), encode(form::immediate, {3, 0xfffffe})});
  EXPECT_EQ(cpu.run(4), 4);
  EXPECT_EQ(cpu.p, 0xab876543u);
  EXPECT_EQ(cpu.a, 0xff800000u);
  EXPECT_EQ(cpu.b, 0x007fffffu);
  EXPECT_EQ(cpu.d, 0xfffffffeu);
}

TEST_F(mb86233_dsp, register_immediates_reach_the_whole_register_map) {
  // The 24-bit immediate is cut to the target's width: 0x123456 leaves 0x3456 in x0, and 0xfffffc
  // leaves 0xfffc, read as -4, in i0. Register 0x21 is port 1, which gets all 32 sign-extended
  // bits.
  load({set_register(0x02, 0x123456), set_register(0x05, 0xfffffc), set_register(0x0c, 3),
        set_register(0x3c, 0x800001), set_register(reg_a + 2, 0x800001),
        set_register(0x21, 0x800000)});
  cpu.run(6);
  EXPECT_EQ(cpu.x0, 0x3456);
  EXPECT_EQ(cpu.i0, -4);
  EXPECT_EQ(cpu.loop0, 3);
  EXPECT_EQ(cpu.aux3c, 0x0001);
  EXPECT_EQ(cpu.a & 0x807fffff, 0x80000001u) << "mantissa view, sign from bit 23";
  EXPECT_EQ(bus.log, (std::vector<access>{{'s', 1, 0xff800000}}));
}

struct condition_case {
  unsigned condition;
  uint32_t st;
  std::array<uint8_t, 4> inputs;
  bool holds;
};

TEST_F(mb86233_dsp, conditions_and_their_inverted_forms) {
  // Conditions 0x0a, 0x0b, 0x0c and 0x12 follow input flags 0 to 3 in that order, and a value such
  // as 7 counts as set. 0x10 and 0x11 hold while their loop's bit in st is clear. 0x03 and 0x1f do
  // not hold even with everything set, so their inverted branches are taken.
  const condition_case cases[] = {
      {0x00, 0x002, {}, true},
      {0x00, 0x008, {}, false},
      {0x01, 0x002, {}, true},
      {0x01, 0x008, {}, false},
      {0x02, 0x002, {}, true},
      {0x02, 0x008, {}, true},
      {0x02, 0x000, {}, false},
      {0x0a, 0, {1, 0, 0, 0}, true},
      {0x0a, 0, {0, 1, 1, 1}, false},
      {0x0b, 0, {0, 7, 0, 0}, true},
      {0x0c, 0, {1, 1, 0, 1}, false},
      {0x0c, 0, {0, 0, 1, 0}, true},
      {0x12, 0, {0, 0, 0, 1}, true},
      {0x12, 0, {1, 1, 1, 0}, false},
      {0x10, 0x40000000, {}, false},
      {0x10, 0x80000000, {}, true},
      {0x11, 0x80000000, {}, false},
      {0x11, 0x40000000, {}, true},
      {0x16, 0, {}, true},
      {0x03, 0xffffffff, {1, 1, 1, 1}, false},
      {0x1f, 0xffffffff, {1, 1, 1, 1}, false},
  };
  for (const condition_case& c : cases) {
    for (form which : {form::branch, form::branch_not}) {
      SCOPED_TRACE(testing::Message() << "condition " << c.condition << " st " << std::hex << c.st
                                      << (which == form::branch_not ? " inverted" : ""));
      // Reset has to come before the assignment to st, since it loads a start value there.
      cpu.reset();
      cpu.input_flags = c.inputs;
      cpu.st = c.st;
      // Sub 2 (call) so that the loop conditions do not count.
      load({encode(which, {c.condition, 2, 0x40})});
      cpu.run(1);
      const bool taken = cpu.pc == 0x40;
      EXPECT_EQ(taken, c.holds != (which == form::branch_not));
      if (!taken) {
        EXPECT_EQ(cpu.pc, 1);
      }
    }
  }
}

TEST_F(mb86233_dsp, calls_and_returns_use_a_four_entry_stack) {
  // Five nested calls: 0 -> 0x10 -> 0x20 -> 0x30 -> 0x40 -> 0x50.
  for (uint16_t level = 0; level < 5; ++level) {
    load({encode(form::branch, {0x16, 2, static_cast<uint32_t>(0x10 * (level + 1))})},
         static_cast<uint16_t>(0x10 * level));
  }
  cpu.run(5);
  EXPECT_EQ(cpu.pc, 0x50);
  EXPECT_EQ(cpu.pc_stack, (std::array<uint16_t, 4>{0x41, 0x31, 0x21, 0x11}))
      << "the oldest return address is lost";
  const uint32_t ret = encode(form::branch, {0x16, 5, 0});
  for (uint16_t at : {0x50, 0x41, 0x31, 0x21, 0x11}) load({ret}, at);
  // A return takes entry 0 and moves the others down, while entry 3 keeps its value. The stack
  // therefore fills with 0x11, and the fifth return, run from 0x11 itself, goes to 0x11 again
  // because 0x01 was pushed out.
  const uint16_t returns[] = {0x41, 0x31, 0x21, 0x11, 0x11};
  for (uint16_t expected : returns) {
    cpu.run(1);
    EXPECT_EQ(cpu.pc, expected);
  }
  EXPECT_EQ(cpu.pc_stack, (std::array<uint16_t, 4>{0x11, 0x11, 0x11, 0x11}));
}

TEST_F(mb86233_dsp, indirect_jumps_and_calls) {
  cpu.x0 = 4;
  bus.data[4] = 0x12345;  // target 0x2345
  cpu.b1 = 0x0777;
  load({encode(form::branch, {0x16, 1, 0x1a1})});  // data[x0], x0 += 1
  cpu.run(1);
  EXPECT_EQ(cpu.pc, 0x2345);
  EXPECT_EQ(cpu.x0, 5);
  load({encode(form::branch, {0x16, 3, 0x4000 | 0x01})}, 0x2345);  // call via register b1
  cpu.run(1);
  EXPECT_EQ(cpu.pc, 0x0777);
  EXPECT_EQ(cpu.pc_stack[0], 0x2346);
  // An untaken jump must skip the address step as well as the read, or x0 would move on to 6.
  load({encode(form::branch_not, {0x16, 1, 0x1a1})}, 0x0777);  // not taken: no read
  bus.log.clear();
  cpu.run(1);
  EXPECT_TRUE(bus.log.empty());
  EXPECT_EQ(cpu.x0, 5);
}

TEST_F(mb86233_dsp, conditional_load_writes_a_register_when_taken) {
  bus.data[0x10] = 0x55;
  cpu.b0 = 0x10;
  load({encode(form::branch, {0x00, 6, (reg_b << 9) | 0x100 | 0}),  // b0 + x0, x0 += i0
        encode(form::branch, {0x01, 6, (reg_a << 9) | direct(0x10)})});
  cpu.i0 = 3;
  // The zero bit makes condition 0x00 hold and the negative bit makes 0x01 fail, so a must stay 0
  // although data[0x10] holds 0x55.
  cpu.st = mb86233_st_zero | mb86233_st_negative;
  cpu.run(2);
  EXPECT_EQ(cpu.b, 0x55u);
  EXPECT_EQ(cpu.x0, 3);
  EXPECT_EQ(cpu.a, 0u) << "not negative does not hold";
  EXPECT_EQ(cpu.pc, 2);
}

TEST_F(mb86233_dsp, loop_counter_lets_a_jump_be_taken_n_minus_1_times) {
  // 0: loop0 = 3; 1: d += 1; 2: jump to 1 while loop0 has not expired.
  load({set_register(0x0c, 3), operation(26), jump(0x10, 1), nop()});
  cpu.a = 1;
  int jumps_taken = 0;
  bool expired_after_second = false;
  cpu.run(2);
  // The condition is tested before the counter drops. The first jump is taken and takes loop0 from
  // 3 to 2; the second is taken, reaches 1 and sets the expired bit; the third finds the bit set,
  // falls through to 3 and leaves loop0 at 1.
  for (int n = 0; n < 3; ++n) {
    cpu.run(1);
    if (cpu.pc == 1) ++jumps_taken;
    if (n == 1) expired_after_second = cpu.st & mb86233_st_loop0_expired;
    if (cpu.pc == 1) cpu.run(1);
  }
  EXPECT_EQ(jumps_taken, 2);
  EXPECT_TRUE(expired_after_second);
  EXPECT_EQ(cpu.d, 3u);
  EXPECT_EQ(cpu.pc, 3);
  EXPECT_EQ(cpu.loop0, 1);
}

TEST_F(mb86233_dsp, loop_counters_loaded_with_zero_give_255_jumps) {
  for (unsigned counter : {0x0cu, 0x0du}) {
    cpu.reset();
    cpu.a = 1;
    const unsigned condition = counter == 0x0c ? 0x10 : 0x11;
    // The counter is eight bits wide, so 0 first wraps to 255 and needs 255 counts in all to reach
    // 1, as a count of 256 would.
    load({set_register(counter, 0), operation(26), jump(condition, 1), nop()});
    cpu.run(10000);
    EXPECT_EQ(cpu.d, 256u) << "one pass plus 255 jumps back";
  }
}

TEST_F(mb86233_dsp, only_jump_forms_count_the_loop) {
  // A call and a conditional load on condition 0x10 leave loop0 alone; an
  // untaken inverted jump counts it.
  cpu.write_reg(0x0c, 5);
  // Writing 5 cleared the expired bit, so 0x10 holds: the call to 1 and the load are taken without
  // counting, and the inverted jump falls through but takes loop0 to 4. The last jump fails on
  // loop1, and its target is the next address anyway.
  load({encode(form::branch, {0x10, 2, 1}), encode(form::branch, {0x10, 6, 0}),
        encode(form::branch_not, {0x10, 0, 0x40}), encode(form::branch, {0x11, 0, 4})});
  cpu.run(4);
  EXPECT_EQ(cpu.loop0, 4);
  EXPECT_EQ(cpu.loop1, 1) << "already expired: stays 1";
  EXPECT_EQ(cpu.pc, 4);
}

TEST_F(mb86233_dsp, repeat_runs_the_next_instruction_count_times) {
  const struct {
    uint32_t count;
    uint32_t runs;
  } cases[] = {{3, 3}, {1, 1}, {2, 2}, {0, 256}, {0x105, 5}};
  for (const auto& c : cases) {
    cpu.reset();
    cpu.a = 1;
    load({encode(form::control, {0, 2, c.count & 0x7fff}), operation(26), nop()});
    // The budget is exactly one cycle for the repeat word and one for each run, so the nop at 2
    // has not started when pc is checked.
    const int used = cpu.run(static_cast<int32_t>(1 + c.runs));
    EXPECT_EQ(used, static_cast<int>(1 + c.runs));
    EXPECT_EQ(cpu.d, c.runs) << c.count;
    EXPECT_EQ(cpu.pc, 2);
    EXPECT_EQ(cpu.repeat_count, 1);
  }
}

TEST_F(mb86233_dsp, repeat_count_from_a_register_and_operation_discarded) {
  cpu.write_reg(0x1f, 4);  // shift count 4 as the count
  // Operation 26 on the repeat word itself is computed and discarded.
  load({encode(form::control, {26, 2, 0x8000 | 0x1f}), with_delayed(6)});
  // If the discarded integer addition took effect, d would start from the bits of 1.0 and end at
  // 5.0.
  cpu.a = bits(1.0f);
  cpu.d = bits(0.0f);
  EXPECT_EQ(cpu.run(9), 9);
  EXPECT_EQ(cpu.d, bits(4.0f));
  EXPECT_EQ(cpu.pc, 2);
}

// Cores whose unimplemented forms are logged.
class mb86233_control_log : public mb86233_dsp {};

TEST_F(mb86233_control_log, unimplemented_forms_log_and_are_skipped) {
  cpu.log_unhandled = true;
  cpu.a = 0xf0, cpu.d = 0x0f;
  // The instruction type is the top six bits, so 0x04000000 is type 01 and 0xf8000000 is type 3e.
  // Condition 0x16 holds for the two odd branch subtypes, yet pc must still advance by one.
  load({0x04000000, 0xf8000000, encode(form::mode, {3, 0x1234}),
        encode(form::control, {2, 5, 0}),  // operation 2 still runs
        encode(form::branch, {0x16, 4, 0x40}), encode(form::branch, {0x16, 7, 0x40}),
        encode(form::branch, {0x05, 0, 0x40})});
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu.run(7), 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "unimplemented opcode type 01 (0)\n"
            "unimplemented opcode type 3e (1)\n"
            "unimplemented opcode 0d/3 (2)\n"
            "unimplemented opcode 0f/5 (3)\n"
            "unimplemented branch subtype 4 (4)\n"
            "unimplemented branch subtype 7 (5)\n"
            "unimplemented condition 5 (6)\n");
  EXPECT_EQ(cpu.pc, 7);
  EXPECT_EQ(cpu.mode, 1);
  EXPECT_EQ(cpu.d, 0xffu);
}

}  // namespace
}  // namespace mb86233_test
