// Pacing of the Z80 (the budget, the overshoot carried into the next run,
// time past 2^32), the second variant's timer channels, and the first
// variant's state capture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ioboard_test_support.h"

namespace {

using ioboard_test::rig;

constexpr uint8_t push_bc = 0xc5;  // 11 T-states

TEST(ioboard_run, an_overshoot_is_repaid_by_the_next_runs) {
  rig<io_board> r(std::vector<uint8_t>(0x4000, push_bc));
  io_board& board = *r.board;
  board.run(1.0);  // owes 4 T-states, one PUSH takes 11
  EXPECT_EQ(board.time, 11u);
  EXPECT_EQ(board.cycle_remainder, -7.0);
  board.run(1.0);  // -3: nothing runs, the debt is carried
  EXPECT_EQ(board.time, 11u);
  EXPECT_EQ(board.cycle_remainder, -3.0);
  board.run(1.0);
  EXPECT_EQ(board.time, 22u);
  EXPECT_EQ(board.cycle_remainder, -10.0);
  board.run(0.0);
  EXPECT_EQ(board.cycle_remainder, -10.0);
}

// Over many short runs the Z80 keeps up with its clock to within one
// instruction: it neither stalls nor races ahead.
template <typename Board>
void check_pace(double microseconds, int runs) {
  rig<Board> r(std::vector<uint8_t>(0x8000, push_bc));
  for (int k = 0; k < runs; ++k) r.board->run(microseconds);
  const double owed = microseconds * runs * Board::clock_hz / 1000000.0;
  EXPECT_GE(static_cast<double>(r.board->time), owed);
  EXPECT_LT(static_cast<double>(r.board->time), owed + 11);
  EXPECT_NEAR(static_cast<double>(r.board->time) + r.board->cycle_remainder, owed, 1e-6);
}

TEST(ioboard_run, keeps_pace_with_its_clock) {
  check_pace<io_board>(1.0, 1000);
  check_pace<io_board>(41.0, 100);
  check_pace<io_board_adv>(1.0, 1000);  // 9.8304 T-states a microsecond
  check_pace<io_board_adv>(41.0, 100);
}

TEST(ioboard_run, a_run_of_no_finite_length_runs_nothing) {
  rig<io_board> r(std::vector<uint8_t>(0x4000, push_bc));
  r.board->run(std::numeric_limits<double>::quiet_NaN());
  r.board->run(std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.board->time, 0u);
  EXPECT_EQ(r.board->cycle_remainder, 0.0);
  r.board->run(3.0);
  EXPECT_EQ(r.board->time, 22u);
}

TEST(ioboard_run, a_board_runs_before_its_first_reset) {
  io_register_file file{};
  io_board first_board(std::vector<uint8_t>(0x4000, push_bc), file);
  io_board_adv second_board(std::vector<uint8_t>(0x8000, push_bc), file);
  first_board.run(41.0);
  second_board.run(41.0);
  EXPECT_EQ(first_board.core.context, &first_board);
  EXPECT_GE(first_board.time, 164u);
  EXPECT_EQ(second_board.core.context, &second_board);
  EXPECT_GE(second_board.time, 403u);
}

TEST(ioboard_run, time_goes_on_past_the_cores_32_bit_count) {
  rig<io_board> r(std::vector<uint8_t>(0x4000, push_bc));
  r.board->core.cycles = 0xfffffff0;
  r.board->time = 0xfffffff0;
  r.board->run(10.0);
  EXPECT_EQ(r.board->time, uint64_t{0xfffffff0} + 44);
  EXPECT_LT(r.board->core.cycles, 0x100u);
}

// The second variant's timers, driven through their ports. The program
// counts interrupts at 0xe000 (channel 0) and 0xe001 (channel 1):
//   im 2; ld a,1; ld i,a; ld sp,0; ei; loop: halt; jr loop
// with handlers at 0x20 and 0x30 reached through the vector table at 0x100.
std::vector<uint8_t> counting_program() {
  std::vector<uint8_t> rom(0x8000, 0);
  const std::vector<uint8_t> main = {0xed, 0x5e, 0x3e, 0x01, 0xed, 0x47, 0x31,
                                     0x00, 0x00, 0xfb, 0x76, 0x18, 0xfd};
  std::copy(main.begin(), main.end(), rom.begin());
  const auto handler = [&](uint16_t at, uint8_t counter) {
    // push af; ld a,(e00n); inc a; ld (e00n),a; pop af; ei; reti
    const std::vector<uint8_t> code = {0xf5,    0x3a, counter, 0xe0, 0x3c, 0x32,
                                       counter, 0xe0, 0xf1,    0xfb, 0xed, 0x4d};
    std::copy(code.begin(), code.end(), rom.begin() + at);
  };
  handler(0x20, 0x00);
  handler(0x30, 0x01);
  rom[0x100] = 0x20;  // vector 0: channel 0
  rom[0x102] = 0x30;  // vector 2: channel 1
  return rom;
}

struct timer_rig : rig<io_board_adv> {
  timer_rig() : rig<io_board_adv>(counting_program()) {}
  void out(uint8_t port, uint8_t value) { io_board_adv::write_register(board->core, port, value); }
  uint8_t in(uint8_t port) { return io_board_adv::read_register(board->core, port); }
  // Moves `time` to t as a memory access would.
  void now(uint64_t t) {
    at(t);
    read(0x0000);
  }
  uint8_t count(int channel) const { return board->ram[channel]; }
};

TEST(ioboard_timers, control_87_and_count_0_interrupt_every_4096_t_states) {
  timer_rig r;
  r.out(0x10, 0x00);                      // vector base 0
  r.out(0x10, 0x87);                      // interrupt, prescaler 16, count follows
  r.out(0x10, 0x00);                      // count 256
  r.board->run(10 * 4096 / 9.8304 + 10);  // and the handler
  EXPECT_EQ(r.count(0), 10);
  EXPECT_EQ(r.count(1), 0);
}

TEST(ioboard_timers, control_a7_interrupts_every_65536_t_states) {
  timer_rig r;
  r.out(0x11, 0xa7);
  r.out(0x11, 0x00);
  r.board->run(3 * 65536 / 9.8304 - 10);
  EXPECT_EQ(r.count(1), 2);
  r.board->run(20);
  EXPECT_EQ(r.count(1), 3);
}

TEST(ioboard_timers, without_bit_7_no_interrupt) {
  timer_rig r;
  r.out(0x10, 0x07);
  r.out(0x10, 0x01);
  r.board->run(1000);
  EXPECT_EQ(r.count(0), 0);
  EXPECT_EQ(r.board->timer_channels[0].running, 1);
}

TEST(ioboard_timers, a_read_gives_the_remaining_count_rounded_up) {
  timer_rig r;
  r.out(0x12, 0x07);
  r.out(0x12, 100);  // 1600 T-states from time 0
  const std::vector<std::pair<uint64_t, int>> reads = {{0, 100},  {1, 100},  {16, 99}, {17, 99},
                                                       {1599, 1}, {1600, 0}, {1700, 0}};
  for (const auto& [t, remaining] : reads) {
    r.now(t);
    EXPECT_EQ(r.in(0x12), remaining) << "at " << t;
  }
}

TEST(ioboard_timers, a_stopped_channel_reads_the_low_byte_of_its_count) {
  timer_rig r;
  EXPECT_EQ(r.in(0x13), 0);  // 256 after reset
  r.out(0x13, 0x47);         // counter mode: the count does not start it
  r.out(0x13, 0x33);
  EXPECT_EQ(r.board->timer_channels[3].running, 0);
  EXPECT_EQ(r.in(0x13), 0x33);
  r.out(0x13, 0x0f);  // trigger wait: stays stopped too
  r.out(0x13, 0x44);
  EXPECT_EQ(r.in(0x13), 0x44);
  EXPECT_EQ(r.board->next_event, ~uint64_t{0});
}

TEST(ioboard_timers, control_83_restarts_a_running_channel_with_its_old_count) {
  timer_rig r;
  r.out(0x10, 0x87);
  r.out(0x10, 100);
  r.now(800);
  r.out(0x10, 0x83);
  EXPECT_EQ(r.board->timer_channels[0].running, 1);
  EXPECT_EQ(r.board->timer_channels[0].next_time, 2400u);
  EXPECT_EQ(r.board->next_event, 2400u);
  EXPECT_EQ(r.in(0x10), 100);
  r.out(0x10, 0x85);  // bit 2 alone: stopped until the count comes
  EXPECT_EQ(r.board->timer_channels[0].running, 0);
  EXPECT_EQ(r.in(0x10), 100);
  r.out(0x10, 50);
  EXPECT_EQ(r.board->timer_channels[0].next_time, 1600u);
}

TEST(ioboard_timers, only_channel_0_takes_the_vector_base) {
  timer_rig r;
  r.out(0x10, 0x36);
  EXPECT_EQ(r.board->vector_base, 0x30);
  r.out(0x11, 0x48);
  EXPECT_EQ(r.board->vector_base, 0x30);
}

TEST(ioboard_timers, a_pending_request_is_not_replaced) {
  // di; loop: jr loop
  std::vector<uint8_t> rom = {0xf3, 0x18, 0xfe};
  rig<io_board_adv> r(rom);
  z80_core& core = r.board->core;
  io_board_adv::write_register(core, 0x10, 0x40);  // vector base 0x40
  for (uint8_t port : {0x10, 0x11}) {
    io_board_adv::write_register(core, port, 0x87);
    io_board_adv::write_register(core, port, 16);  // both every 256 T-states
  }
  r.board->run(300 / 9.8304);
  EXPECT_EQ(core.irq_pending, 1);
  EXPECT_EQ(core.irq_data, 0x40);
  r.board->run(300 / 9.8304);
  EXPECT_EQ(core.irq_data, 0x40);
  EXPECT_EQ(r.board->timer_channels[1].next_time, 768u);  // reloaded all the same
}

// Capture and restore of the first variant: a board restored from a capture
// goes on exactly as the captured one does.
TEST(ioboard_state, a_restored_board_goes_on_like_the_captured_one) {
  // ld hl,0x4000; loop: inc (hl); ld a,(hl); ld (0x8005),a; jr loop
  const std::vector<uint8_t> rom = {0x21, 0x00, 0x40, 0x34, 0x7e, 0x32, 0x05, 0x80, 0x18, 0xf9};
  io_register_file file_a{};
  io_register_file file_b{};
  io_board a(rom, file_a);
  io_board b(rom, file_b);
  a.reset();
  b.reset();
  a.eeprom[4] = 0x4444;
  a.run(37.3);
  io_board::state captured;
  a.save_state(captured);
  b.load_state(captured);
  EXPECT_EQ(b.core.context, &b);
  EXPECT_EQ(b.core.read_memory, &io_board::read_memory);
  EXPECT_EQ(b.eeprom[4], 0x4444);
  a.run(51.7);
  b.run(51.7);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.cycle_remainder, b.cycle_remainder);
  EXPECT_EQ(a.ram, b.ram);
  EXPECT_EQ(a.output, b.output);
  EXPECT_NE(a.output, 0);
  EXPECT_EQ(a.core.pc, b.core.pc);
  EXPECT_EQ(a.core.a, b.core.a);
  EXPECT_EQ(a.latch, b.latch);
}

}  // namespace
