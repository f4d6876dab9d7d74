// Stalls on an empty input FIFO and resumption, saved state mid-program, and
// random programs (no host fault, host rounding mode restored).
#include <cfenv>
#include <random>

#include "mb86233_test_support.h"

namespace mb86233_test {
namespace {

constexpr unsigned fifo = scripted_bus::fifo_address;

// The registers after a stalled run, but for the run bookkeeping.
mb86233_register_record without_run_fields(mb86233_register_record record) {
  record.cycles_left = 0;
  record.blocked = 0;
  record.alu_mask = record.alu_set = record.alu_result = record.alu_result2 = 0;
  return record;
}

TEST_F(mb86233_dsp, stall_on_the_first_instruction_changes_nothing) {
  // lab with operation 6: a from the FIFO (empty), b from io.
  cpu.x0 = 0x100;
  cpu.d = bits(1.0f);
  cpu.a = bits(2.0f);
  load({lab(6, 0, 0x1a1, 0x1a1)});  // x0 and x1 would step by 1
  const mb86233_register_record before = registers();
  EXPECT_EQ(cpu.run(100), 1);
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(cpu.blocked, 1);
  EXPECT_EQ(cpu.stall, 0);
  EXPECT_EQ(without_run_fields(registers()), without_run_fields(before));
  EXPECT_EQ(bus.log, (std::vector<access>{{'r', fifo, 0}}));

  // The word arrives; the same instruction runs from the start.
  bus.fifo_in.push_back(bits(5.0f));
  bus.log.clear();
  EXPECT_EQ(cpu.run(2), 2);
  EXPECT_EQ(cpu.blocked, 0);
  EXPECT_EQ(cpu.pc, 1);
  EXPECT_EQ(cpu.a, bits(5.0f));
  EXPECT_EQ(cpu.d, bits(3.0f));
  EXPECT_EQ(cpu.x0, 0x101);
  EXPECT_EQ(bus.log, (std::vector<access>{{'r', fifo, bits(5.0f)}, {'i', 0, 0}}));
}

TEST_F(mb86233_dsp, stall_on_the_second_load_leaves_both_indexes) {
  // lab sub 4: a from bank B (served), b from the FIFO through x1.
  cpu.x0 = 0x10, cpu.x1 = fifo;
  load({lab(0, 4, 0x1a1, 0x1a1)});
  EXPECT_EQ(cpu.run(5), 1);
  EXPECT_EQ(cpu.x0, 0x10);
  EXPECT_EQ(cpu.x1, fifo);
  EXPECT_EQ(cpu.a, 0u);
  EXPECT_EQ(cpu.pc, 0);
}

TEST_F(mb86233_dsp, run_ends_at_the_stalling_instruction_after_earlier_ones) {
  // Two moves out of the FIFO, then a loop that adds them.
  load({move(0, 7, direct(fifo & 0x7f) | 0x180 | 0x20, 0x0c0 | reg_a),  // x1 -> a
        move(0, 7, 0x1a0, 0x0c0 | reg_d),                               // x1 -> d
        with_delayed(6), jump(0x16, 0)});
  cpu.x1 = fifo;
  bus.fifo_in = {bits(1.0f)};
  EXPECT_EQ(cpu.run(1000), 2) << "one move, then the stall";
  EXPECT_EQ(cpu.pc, 1);
  EXPECT_TRUE(cpu.blocked);
  bus.fifo_in = {bits(2.0f), bits(10.0f)};
  EXPECT_EQ(cpu.run(1000), 1 + 2 + 1 + 1 + 1);  // d, add, jump, a, stall on d
  EXPECT_EQ(cpu.a, bits(10.0f));
  EXPECT_EQ(cpu.d, bits(3.0f));
  EXPECT_EQ(cpu.pc, 1);
}

TEST_F(mb86233_dsp, repeated_instruction_stall_keeps_the_repeat_count) {
  cpu.x1 = fifo;
  load({encode(form::control, {0, 2, 4}), move(26, 7, 0x1a0, 0x0c0 | reg_a), nop()});
  bus.fifo_in = {1, 2};
  // The operation adds the a of before each load: 0 + 1 after the loads 1, 2.
  EXPECT_EQ(cpu.run(100), 1 + 2 + 1);
  EXPECT_EQ(cpu.repeat_count, 2);
  EXPECT_EQ(cpu.pc, 1);
  bus.fifo_in = {3, 4};
  EXPECT_EQ(cpu.run(100), 2 + 98) << "two more loads, then nops";
  EXPECT_EQ(cpu.repeat_count, 1);
  EXPECT_EQ(cpu.a, 4u);
  EXPECT_EQ(cpu.d, 1u + 2 + 3);
}

TEST_F(mb86233_dsp, stalled_indirect_jump_and_conditional_load_do_nothing) {
  cpu.x0 = fifo;
  cpu.write_reg(0x0c, 4);
  load({encode(form::branch, {0x10, 1, 0x1a1}),
        encode(form::branch, {0x16, 6, (reg_a << 9) | 0x1a1})});
  EXPECT_EQ(cpu.run(10), 1);
  EXPECT_EQ(cpu.loop0, 4) << "an abandoned jump does not count";
  EXPECT_EQ(cpu.x0, fifo);
  bus.fifo_in = {1, 0x99};
  EXPECT_EQ(cpu.run(1), 1);
  EXPECT_EQ(cpu.pc, 1);
  EXPECT_EQ(cpu.loop0, 3);
  EXPECT_EQ(cpu.x0, fifo + 1);
  cpu.x0 = fifo;
  EXPECT_EQ(cpu.run(1), 1);
  EXPECT_EQ(cpu.a, 0x99u);
  cpu.x0 = fifo;
  cpu.pc = 1;
  EXPECT_EQ(cpu.run(1), 1);
  EXPECT_TRUE(cpu.blocked);
  EXPECT_EQ(cpu.pc, 1);
  EXPECT_EQ(cpu.a, 0x99u);
  EXPECT_EQ(cpu.x0, fifo);
}

// A small DSP program: reads vectors from the FIFO, scales them by a
// product kept in bank B, sums and stores them, with calls and a loop.
std::vector<uint32_t> sum_program() {
  return {
      set_register(0x0c, 6),                  // 0: loop0 = 6
      set_register(0x03, fifo),               // 1: x1 = FIFO
      encode(form::immediate, {3, 0}),        // 2: d = 0
      encode(form::branch, {0x16, 2, 0x10}),  // 3: call 0x10
      jump(0x10, 3),                          // 4: loop while loop0 runs
      move(0, 7, direct(0x40), reg_d),        // 5: data[0x40] = d
      set_mode_word(mode_for(upward)),        // 6
      encode(form::branch, {0x16, 2, 0x10}),  // 7: call 0x10 once more
      move(0, 7, direct(0x41), reg_d),        // 8: data[0x41] = d
      jump(0x16, 9),                          // 9: stop here
      0,
      0,
      0,
      0,
      0,
      0,
      move(0, 7, 0x1a0, 0x0c0 | reg_a),         // 0x10: a = FIFO
      lab(8, 4, direct(0x10), direct(0x11)),    // 0x11: p = b * a; a, b = bank B 0x10, data 0x11
      move(12, 3, direct(0x12), direct(0x12)),  // 0x12: d = p + d
      encode(form::branch, {0x16, 5, 0}),       // 0x13: return
  };
}

TEST_F(mb86233_dsp, save_and_load_mid_program_continue_identically) {
  load(sum_program());
  bus.data[0x210] = bits(1.5f);
  bus.data[0x11] = bits(0.1f);
  std::mt19937 random(5);
  for (int n = 0; n < 8; ++n) bus.fifo_in.push_back(bits(static_cast<float>(random()) * 1e-9f));
  std::fesetround(FE_TONEAREST);
  cpu.run(23);  // part way through the loop
  mb86233_register_record middle;
  cpu.save_state(middle);
  const scripted_bus saved_bus = bus;

  cpu.run(1000);
  const mb86233_register_record straight = registers();
  const std::vector<uint32_t> straight_data = bus.data;

  mb86233_cpu other;
  scripted_bus other_bus(other);
  other_bus.program = saved_bus.program;
  other_bus.data = saved_bus.data;
  other_bus.io = saved_bus.io;
  other_bus.fifo_in = saved_bus.fifo_in;
  other.bus = &other_bus;
  other.reset();
  other.load_state(middle);
  other.run(1000);
  mb86233_register_record resumed;
  other.save_state(resumed);
  EXPECT_EQ(resumed, straight);
  EXPECT_EQ(other_bus.data, straight_data);
  EXPECT_EQ(straight.pc, 9);
  EXPECT_NE(bus.data[0x40], 0u);
  EXPECT_NE(bus.data[0x40], bus.data[0x41]);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(mb86233_dsp, loaded_stall_flag_does_not_swallow_the_next_read) {
  mb86233_register_record record = registers();
  record.stall = 1;
  cpu.load_state(record);
  cpu.x1 = fifo;
  bus.fifo_in = {7};
  load({move(0, 7, 0x1a0, 0x0c0 | reg_a)});
  EXPECT_EQ(cpu.run(1), 1);
  EXPECT_EQ(cpu.a, 7u);
  EXPECT_EQ(cpu.pc, 1);
}

TEST_F(mb86233_dsp, random_programs_run_without_fault_and_restore_host_rounding) {
  std::mt19937 random(86233);
  const int host_modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (int round = 0; round < 200; ++round) {
    cpu.reset();
    cpu.pc = static_cast<uint16_t>(random());
    for (auto& word : bus.program) word = static_cast<uint32_t>(random());
    for (unsigned n = 0; n < 0x400; ++n) bus.data[n] = static_cast<uint32_t>(random());
    for (int n = 0; n < 16; ++n) bus.fifo_in.push_back(static_cast<uint32_t>(random()));
    const int host = host_modes[round % 4];
    std::fesetround(host);
    const int used = cpu.run(5000);
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after, host);
    EXPECT_GE(used, 1);
    EXPECT_LE(used, 5001);
    bus.log.clear();
  }
}

}  // namespace
}  // namespace mb86233_test
