// The low-level coprocessor without a board: the DSP's memory map, the table
// and data-ROM ports, running until blocked with the FIFO programs, the
// statistics, and state capture and restore.
#include <gtest/gtest.h>

#include <cmath>

#include "xgu_test_support.h"

namespace xgu_test {
namespace {

// A table image whose words are all different and tell their index.
uint32_t table_pattern(size_t n) {
  return static_cast<uint32_t>(n * 0x9e3779b1u) ^ 0x01234567u;
}

class xgu_lle : public ::testing::Test {
 protected:
  explicit xgu_lle(dsp_program which = dsp_program::echo)
      : program(program_image(fifo_program(which))),
        tables(image_of(0x10000, table_pattern)),
        data(image_of(64, [](size_t n) { return 0xd0000000u + static_cast<uint32_t>(n); })),
        lle(program, tables, data) {}

  void set_table(uint32_t index, uint32_t word) {
    for (int b = 0; b < 4; ++b) tables[index * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
  }

  std::vector<uint8_t> program;
  std::vector<uint8_t> tables;
  std::vector<uint8_t> data;
  xgu::lle lle;
  uint64_t cycles = 0;
};

TEST_F(xgu_lle, data_memory_holds_two_banks_and_the_fifo_ports) {
  lle.data_write(0x000, 1);
  lle.data_write(0x0ff, 2);
  lle.data_write(0x200, 3);
  lle.data_write(0x3ff, 4);
  lle.data_write(0x150, 5);  // nothing there
  lle.data_write(0x401, 6);
  EXPECT_EQ(lle.bank_a[0], 1u);
  EXPECT_EQ(lle.bank_a[0xff], 2u);
  EXPECT_EQ(lle.bank_b[0], 3u);
  EXPECT_EQ(lle.bank_b[0x1ff], 4u);
  EXPECT_EQ(lle.data_read(0x0ff), 2u);
  EXPECT_EQ(lle.data_read(0x3ff), 4u);
  EXPECT_EQ(lle.data_read(0x150), 0u);
  EXPECT_EQ(lle.data_read(0x400), 0u);
  EXPECT_TRUE(lle.fifo_out.empty());

  lle.data_write(0x400, 7);
  lle.data_write(0x400, 8);
  EXPECT_EQ(lle.fifo_out, (std::deque<uint32_t>{7, 8}));
  EXPECT_EQ(lle.counts.fifo_out_pushes, 2u);
  EXPECT_EQ(lle.counts.largest_fifo_out_depth, 2u);

  lle.fifo_in = {9};
  EXPECT_EQ(lle.data_read(0x100), 9u);
  EXPECT_EQ(lle.counts.fifo_in_pops, 1u);
  EXPECT_EQ(lle.core.stall, 0);
  EXPECT_EQ(lle.data_read(0x100), 0u);  // empty: the core must wait
  EXPECT_EQ(lle.core.stall, 1);
  EXPECT_EQ(lle.core.blocked, 1);
  EXPECT_EQ(lle.counts.core_starved_reads, 1u);
}

TEST_F(xgu_lle, program_addresses_wrap_at_2048_words) {
  EXPECT_EQ(lle.program_read(2), fifo_program(dsp_program::echo)[2]);
  EXPECT_EQ(lle.program_read(0x802), lle.program_read(2));
  EXPECT_EQ(lle.program_read(0xffff), lle.program_read(0x7ff));
}

TEST_F(xgu_lle, shared_ram_pointers_advance_and_wrap) {
  lle.io_write(0x00, 0x1ffe);
  for (uint32_t v : {10u, 11u, 12u}) lle.io_write(0x01, v);
  EXPECT_EQ(lle.shared_ram[0x1ffe], 10u);
  EXPECT_EQ(lle.shared_ram[0x1fff], 11u);
  EXPECT_EQ(lle.shared_ram[0x0000], 12u);
  EXPECT_EQ(lle.io_read(0x00), 0x2001u);

  // Bit 18 makes pointer 2 step by 4.
  lle.io_write(0x10, 0x40000 | 0x1ffe);
  EXPECT_EQ(lle.io_read(0x11), 10u);
  EXPECT_EQ(lle.io_read(0x10), 0x40000u | 0x2002);
  EXPECT_EQ(lle.io_read(0x11), lle.shared_ram[0x0002]);

  lle.io_write(0x18, 5);
  lle.io_write(0x19, 0xabc);
  EXPECT_EQ(lle.shared_ram[5], 0xabcu);
  EXPECT_EQ(lle.io_read(0x08), 0u);  // pointer 1 untouched
  for (uint16_t other : {0x02, 0x07, 0x0a, 0x1f}) {
    lle.io_write(other, 0x55);
    EXPECT_EQ(lle.io_read(other), 0u) << other;
  }
  EXPECT_EQ(lle.ports, (std::array<uint32_t, 12>{0x2001, 0, 0x40000 | 0x2006, 6}));
}

// The sine ports: the table at the angle and a quarter, half and three
// quarters of a turn on; the second half of a turn flips the sign.
TEST_F(xgu_lle, sine_ports_fold_the_quarter_wave_table) {
  struct sine_case {
    uint32_t angle_register;
    uint16_t address;
    uint32_t index;
    bool negative;
  };
  const sine_case cases[] = {
      {0x0000, 0x20, 0x0000, false},    {0x4000, 0x20, 0x3fff, false},
      {0x4001, 0x20, 0x3fff, false},    {0x4123, 0x20, 0x3edd, false},
      {0x8000, 0x20, 0x0000, true},     {0x0123, 0x21, 0x3edd, false},
      {0x0123, 0x22, 0x0123, true},     {0x0123, 0x23, 0x3edd, true},
      {0xfff0c123, 0x20, 0x3edd, true}, {0x3fff, 0x20, 0x3fff, false},
  };
  for (const sine_case& c : cases) {
    lle.io_write(0x20 + (c.angle_register & 3), c.angle_register);
    const uint32_t expected = table_pattern(c.index) ^ (c.negative ? 0x80000000u : 0);
    EXPECT_EQ(lle.io_read(c.address), expected)
        << std::hex << c.angle_register << " @" << c.address;
  }
}

// Arctangent entries worked by hand: the sum of the entry's halves says which
// nibbles carry a correction, the signs of x, y and z pick the half and the
// octant.
TEST_F(xgu_lle, arctangent_port_corrects_the_entry_and_adds_the_octant) {
  struct atan_case {
    uint32_t slope;
    uint32_t entry;
    int x, y, z;
    uint32_t expected;
  };
  const atan_case cases[] = {
      {0x0005, 0x0001000e, 1, 1, 1, 0x000d},    // low nibble 0xe: minus 1
      {0x0005, 0x0001000e, -1, 1, 1, 0x8001},   // other half, second half-turn
      {0x0005, 0x00200011, 1, -1, -1, 0xc011},  // two corrections of the high half
      {0x0005, 0x01000e00, 1, 1, 1, 0x0d00},    // third nibble 0xe
      {0x0005, 0x001000e0, -1, -1, 1, 0x80d0},  // second nibble 0xe
      {0x0005, 0x00070003, 1, 1, -1, 0x4007},   // z < 0 takes the high half
      {0x4005, 0x00070003, 1, 1, 1, 0x0003},    // slope out of range: the last entry
  };
  for (const atan_case& c : cases) {
    const uint32_t index = (c.slope & 0xc000) ? 0x7fff : 0x4000 | c.slope;
    set_table(index, c.entry);
    lle.io_write(0x24, static_cast<uint32_t>(c.x));
    lle.io_write(0x25, static_cast<uint32_t>(c.y));
    lle.io_write(0x26, static_cast<uint32_t>(c.z));
    lle.io_write(0x27, c.slope);
    for (uint16_t address = 0x24; address < 0x28; ++address) {
      EXPECT_EQ(lle.io_read(address), c.expected)
          << std::hex << c.entry << " " << c.x << c.y << c.z;
    }
  }
}

TEST_F(xgu_lle, reciprocal_and_inverse_sqrt_ports_take_the_exponent_from_the_input) {
  set_table(0x8000, bits(1.0f));
  set_table(0x8001, bits(1.5f));
  set_table(0xa000, bits(-1.25f));
  set_table(0xc000, bits(-1.0f));
  set_table(0xc001, bits(-1.0f));
  lle.io_write(0x28, bits(2.0f));
  EXPECT_EQ(value_of(lle.io_read(0x28)), 0.5f);
  EXPECT_EQ(value_of(lle.io_read(0x29)), 0.75f);
  lle.io_write(0x29, bits(-2.0f));
  EXPECT_EQ(value_of(lle.io_read(0x28)), -0.5f);
  lle.io_write(0x28, bits(3.0f));  // mantissa bits pick entry 0xa000, its sign stays
  EXPECT_EQ(value_of(lle.io_read(0x28)), -0.625f);

  lle.io_write(0x2a, bits(4.0f));
  EXPECT_EQ(value_of(lle.io_read(0x2a)), 0.5f);   // sign cleared
  EXPECT_EQ(value_of(lle.io_read(0x2b)), -0.5f);  // sign kept
}

TEST_F(xgu_lle, data_rom_is_banked_and_wraps_at_the_image) {
  EXPECT_EQ(lle.io_read(0x8000), 0xd0000000u);
  EXPECT_EQ(lle.io_read(0x8005), 0xd0000005u);
  EXPECT_EQ(lle.io_read(0x8045), 0xd0000005u);  // 64 words
  lle.io_write(0x2e, 0x8000 | 7);               // only the bank bits above 0x7fff count
  EXPECT_EQ(lle.io_read(0x2e), 0u);
  EXPECT_EQ(lle.io_read(0x8001), 0xd0000001u);
  EXPECT_EQ(lle.io_read(0x7fff), 0u);

  const std::vector<uint8_t> tiny = {1, 2, 3};
  xgu::lle small(program, tables, tiny);
  for (uint16_t address : {0x8000, 0x9234, 0xffff}) EXPECT_EQ(small.io_read(address), 0u);
}

// A table image shorter than the ports reach reads 0 beyond its end.
TEST_F(xgu_lle, short_table_image_reads_zero_beyond_its_end) {
  const std::vector<uint8_t> short_tables = image_of(3, table_pattern);
  xgu::lle small(program, short_tables, data);
  EXPECT_EQ(small.table_word(2), table_pattern(2));
  EXPECT_EQ(small.table_word(3), 0u);
  EXPECT_EQ(small.table_word(0xffff), 0u);
  small.io_write(0x20, 0x4000);  // index 0x3fff
  EXPECT_EQ(small.io_read(0x20), 0u);
  small.io_write(0x20, 0x0002);
  EXPECT_EQ(small.io_read(0x20), table_pattern(2));
  small.io_write(0x28, bits(2.0f));
  EXPECT_EQ(small.io_read(0x28), 0x7f800000u);  // an absent word's exponent 0 wraps to 0xff
  small.io_write(0x27, 0x0001);
  EXPECT_EQ(small.io_read(0x24), 0u);
}

struct fifo_case {
  dsp_program which;
  std::vector<float> in;
  std::vector<float> out;
};

class xgu_lle_fifo : public ::testing::TestWithParam<fifo_case> {};

// The FIFO programs answer each complete input and then wait for more.
TEST_P(xgu_lle_fifo, program_answers_and_blocks) {
  const fifo_case& c = GetParam();
  const std::vector<uint8_t> program = program_image(fifo_program(c.which));
  const std::vector<uint8_t> tables, data;
  xgu::lle lle(program, tables, data);
  uint64_t cycles = 0;
  EXPECT_TRUE(lle.run_until_blocked(cycles));
  EXPECT_TRUE(lle.fifo_out.empty());
  for (float value : c.in) lle.fifo_in.push_back(bits(value));
  EXPECT_TRUE(lle.run_until_blocked(cycles));
  std::vector<float> out;
  for (uint32_t word : lle.fifo_out) out.push_back(value_of(word));
  EXPECT_EQ(out, c.out);
  EXPECT_TRUE(lle.fifo_in.empty());
  EXPECT_EQ(lle.core.blocked, 1);
  EXPECT_EQ(lle.counts.fifo_in_pops, c.in.size());
  EXPECT_EQ(lle.counts.fifo_out_pushes, c.out.size());
  EXPECT_EQ(lle.counts.core_starved_reads, 2u);  // once per run
  EXPECT_GT(cycles, 2u * c.out.size());
}

// Expected values rounded to float once per operation, computed in double.
INSTANTIATE_TEST_SUITE_P(
    programs, xgu_lle_fifo,
    ::testing::Values(fifo_case{dsp_program::echo, {1.0f, -2.5f, 3e30f}, {1.0f, -2.5f, 3e30f}},
                      fifo_case{dsp_program::add,
                                {1.5f, 2.25f, 0.1f, 0.2f, 1e8f, 1.0f, 7.0f},
                                {3.75f, static_cast<float>(double{0.1f} + double{0.2f}), 1e8f}},
                      fifo_case{
                          dsp_program::multiply,
                          {3.0f, -0.5f, 0.1f, 0.3f, 1e30f, 1e30f},
                          {-1.5f, static_cast<float>(double{0.1f} * double{0.3f}), INFINITY}}));

TEST_F(xgu_lle, run_until_blocked_counts_every_cycle) {
  // Set-up (2), then per word: read, write, jump; then the read that stalls.
  lle.fifo_in = {1, 2, 3};
  EXPECT_TRUE(lle.run_until_blocked(cycles));
  EXPECT_EQ(cycles, 2u + 3 * 3 + 1);
  EXPECT_TRUE(lle.run_until_blocked(cycles));  // already waiting: one stalled cycle
  EXPECT_EQ(cycles, 2u + 3 * 3 + 2);
  EXPECT_EQ(lle.core.pc, 2);
}

TEST_F(xgu_lle, a_core_that_never_waits_is_stopped_after_64_slices) {
  const std::vector<uint8_t> spin = program_image({mb86233_test::jump(0x16, 0)});
  xgu::lle busy(spin, tables, data);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(busy.run_until_blocked(cycles));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "xgu: still running after 6.4M cycles (pc 000)\n");
  EXPECT_EQ(cycles, 6400000u);
  EXPECT_EQ(busy.counts.still_running, 1u);
  EXPECT_EQ(xgu::lle::statistics(&busy).still_running, 1u);
}

TEST_F(xgu_lle, statistics_report_the_counters_depths_and_core) {
  const xgu::lle::statistics_record none = xgu::lle::statistics(nullptr);
  EXPECT_EQ(none.fifo_in_pushes + none.fifo_out_pops + none.largest_fifo_out_depth, 0u);
  EXPECT_EQ(none.pc, 0);
  EXPECT_EQ(none.blocked, 0);

  lle.fifo_in = {4, 5};
  lle.counts.fifo_in_pushes = 2;
  lle.counts.largest_fifo_in_depth = 2;
  lle.run_until_blocked(cycles);
  lle.fifo_in = {6};
  const xgu::lle::statistics_record s = xgu::lle::statistics(&lle);
  EXPECT_EQ(s.fifo_in_pushes, 2u);
  EXPECT_EQ(s.fifo_in_pops, 2u);
  EXPECT_EQ(s.fifo_out_pushes, 2u);
  EXPECT_EQ(s.fifo_out_pops, 0u);
  EXPECT_EQ(s.core_starved_reads, 1u);
  EXPECT_EQ(s.fifo_in_depth, 1u);
  EXPECT_EQ(s.fifo_out_depth, 2u);
  EXPECT_EQ(s.largest_fifo_in_depth, 2u);
  EXPECT_EQ(s.largest_fifo_out_depth, 2u);
  EXPECT_EQ(s.pc, 2);
  EXPECT_EQ(s.blocked, 1);
}

TEST_F(xgu_lle, reset_keeps_program_and_banks_and_clears_the_rest) {
  lle.fifo_in = {1};
  lle.run_until_blocked(cycles);
  lle.fifo_in = {2};
  lle.bank_a[3] = 33;
  lle.bank_b[4] = 44;
  lle.shared_ram[5] = 55;
  lle.ports[xgu::lle::angle] = 66;
  lle.reset();
  EXPECT_EQ(lle.bank_a[3], 33u);
  EXPECT_EQ(lle.bank_b[4], 44u);
  EXPECT_EQ(lle.program_read(2), fifo_program(dsp_program::echo)[2]);
  EXPECT_EQ(lle.shared_ram[5], 0u);
  EXPECT_EQ(lle.ports, (std::array<uint32_t, 12>{}));
  EXPECT_TRUE(lle.fifo_in.empty());
  EXPECT_TRUE(lle.fifo_out.empty());
  EXPECT_EQ(lle.counts, xgu::lle::counters{});
  EXPECT_EQ(lle.core.pc, 0);
  EXPECT_EQ(lle.core.blocked, 0);
}

// A capture taken while the core waits between words carries on exactly as
// the coprocessor it came from.
TEST_F(xgu_lle, capture_and_restore_round_trip) {
  lle.fifo_in = {1, 2};
  lle.run_until_blocked(cycles);
  lle.fifo_in = {3, 4};  // queued, not yet run
  lle.bank_a[1] = 11;
  lle.bank_b[2] = 22;
  lle.shared_ram[0x1fff] = 33;
  lle.ports = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  lle.counts.cpu_starved_reads = 7;
  const std::shared_ptr<xgu::lle::state> saved = lle.capture();

  xgu::lle other(program, tables, data);
  other.bank_a.fill(9);
  other.fifo_out = {99};
  ASSERT_TRUE(xgu::lle::restore(&other, saved.get()));
  mb86233_register_record left, right;
  lle.core.save_state(left);
  other.core.save_state(right);
  EXPECT_EQ(left, right);
  EXPECT_EQ(other.bank_a, lle.bank_a);
  EXPECT_EQ(other.bank_b, lle.bank_b);
  EXPECT_EQ(other.shared_ram, lle.shared_ram);
  EXPECT_EQ(other.ports, lle.ports);
  EXPECT_EQ(other.fifo_in, lle.fifo_in);
  EXPECT_EQ(other.fifo_out, lle.fifo_out);
  EXPECT_EQ(other.counts, lle.counts);

  uint64_t other_cycles = cycles;
  lle.run_until_blocked(cycles);
  other.run_until_blocked(other_cycles);
  EXPECT_EQ(other.fifo_out, (std::deque<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(other.fifo_out, lle.fifo_out);
  EXPECT_EQ(other_cycles, cycles);
}

TEST_F(xgu_lle, restore_needs_a_coprocessor_on_both_sides) {
  const std::shared_ptr<xgu::lle::state> saved = lle.capture();
  EXPECT_FALSE(xgu::lle::restore(&lle, nullptr));
  EXPECT_FALSE(xgu::lle::restore(nullptr, saved.get()));
  EXPECT_TRUE(xgu::lle::restore(nullptr, nullptr));
}

// A record of another shared RAM size is refused, and the coprocessor keeps
// what it had.
TEST_F(xgu_lle, restore_of_a_wrong_shared_ram_size_is_refused) {
  std::shared_ptr<xgu::lle::state> saved = lle.capture();
  saved->shared_ram.assign(5, 0x12345678);
  saved->ports.fill(0x77);
  const std::shared_ptr<xgu::lle::state> before = lle.capture();
  EXPECT_FALSE(xgu::lle::restorable(&lle, saved.get()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(xgu::lle::restore(&lle, saved.get()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "xgu state: invalid shared RAM size 5\n");
  const std::shared_ptr<xgu::lle::state> after = lle.capture();
  EXPECT_EQ(after->shared_ram, before->shared_ram);
  EXPECT_EQ(after->ports, before->ports);
  EXPECT_EQ(after->registers, before->registers);
}

}  // namespace
}  // namespace xgu_test
