// The low-level coprocessor on the board: the main CPU's window through the
// board's memory map, its hooks, and a V60 program talking to the FIFO
// programs on the synthetic test game.
#include <gtest/gtest.h>

#include "chips/v60/v60.h"
#include "tests/machine/synthetic_game.h"
#include "tests/chips/v60/v60_encoder.h"
#include "xgu_test_support.h"

namespace xgu_test {
namespace {

using v60_test::direct;
using v60_test::imm;

// Checks the coprocessor from the main CPU's side, first with direct bus accesses to the board and
// then with a V60 program that does the same by itself. Words stored at the FIFO port go to a
// small DSP program, whose answers come back through the same port. The bus is 16 bits wide, so a
// 32-bit access is two halves joined by a latch, and their order decides when a word moves. The
// tests read the FIFOs' counters to see that each word moved once.
constexpr uint32_t fifo_port = 0xd80000;
constexpr uint32_t result_address = 0x500100;

// Starts from the synthetic game's regions and adds only the DSP program, which is what makes the
// board create the low-level coprocessor.
karvex::regions coprocessor_regions(dsp_program which) {
  karvex::regions regions = synthetic_game::make_regions();
  regions.xgu_program = program_image(fifo_program(which));
  return regions;
}

class xgu_board : public ::testing::Test {
 protected:
  // The default argument lets TEST_F build the fixture, so these tests all run the echo program.
  explicit xgu_board(dsp_program which = dsp_program::echo) : board(coprocessor_regions(which)) {
    board.reset();
  }
  // A writable reference to the CPU's program counter. The board reports it to the hooks and files
  // starved reads under it, so tests set it to a known value first.
  uint32_t& pc() { return board.cpu().m_reg[v60_reg::pc]; }

  karvex board;
};

TEST(xgu_board_choice, low_level_only_with_a_whole_program) {
  karvex::regions regions = synthetic_game::make_regions();
  // One byte short of the 8192 that a whole program takes.
  regions.xgu_program.assign(8191, 0);
  karvex short_program{std::move(regions)};
  EXPECT_EQ(short_program.coprocessor().low_level, nullptr);

  regions = synthetic_game::make_regions();
  regions.xgu_program = program_image(fifo_program(dsp_program::echo));
  // Filler behind the program must not keep it from being accepted or change what is loaded.
  regions.xgu_program.resize(0x4000, 0xee);  // only the first 8192 bytes count
  karvex whole{std::move(regions)};
  ASSERT_NE(whole.coprocessor().low_level, nullptr);
  EXPECT_EQ(whole.coprocessor().low_level->program_read(2), fifo_program(dsp_program::echo)[2]);
  EXPECT_TRUE(xgu::lle::create(whole.coprocessor().low_level, std::vector<uint8_t>(8192, 0),
                               whole.images().copro_tables,
                               whole.images().copro_data));  // replaces it
  EXPECT_EQ(whole.coprocessor().low_level->program_read(2), 0u);
}

TEST_F(xgu_board, a_32_bit_store_pushes_one_word_low_half_first) {
  // The starved read further down is filed under this address.
  pc() = 0xf80123;
  board.write32(fifo_port, 0x12345678);
  xgu::lle& lle = *board.coprocessor().low_level;
  // The low half only goes into the latch; the high half completes the word and pushes it. Two
  // 16-bit writes therefore count as one push.
  EXPECT_EQ(lle.counts.fifo_in_pushes, 1u);
  EXPECT_EQ(lle.counts.fifo_in_pops, 1u);  // the echo program took it at once
  ASSERT_EQ(lle.fifo_out.size(), 1u);
  EXPECT_EQ(board.read32(fifo_port), 0x12345678u);
  EXPECT_EQ(board.coprocessor().regs.out_latch, 0x12345678u);
  EXPECT_GT(board.coprocessor().regs.cycle_count, 0u);
  EXPECT_EQ(board.coprocessor().regs.cycle_count, board.coprocessor().regs.cycle_count);

  // FIFO-out empty: 0, the CPU stalls, the latch keeps the last word.
  board.cpu().m_input_stall = 0;
  EXPECT_EQ(board.read16(fifo_port), 0u);
  EXPECT_EQ(board.cpu().m_input_stall, 1u);
  EXPECT_EQ(board.coprocessor().starved_reads[0xf80123], 1u);
  EXPECT_EQ(lle.counts.cpu_starved_reads, 1u);
  // The high half comes from the latch, which still holds 0x12345678 because the starved read did
  // not overwrite it.
  EXPECT_EQ(board.read16(fifo_port + 2), 0x1234u);
  EXPECT_EQ(board.coprocessor().regs.out_latch, 0x12345678u);

  // Writing only the low half pushes nothing.
  board.write16(fifo_port, 0xaaaa);
  EXPECT_EQ(lle.counts.fifo_in_pushes, 1u);
  // The new low half is merged under the old high half, 0x1234, and waits there for a high half.
  EXPECT_EQ(board.coprocessor().regs.in_latch, 0x1234aaaau);
}

TEST_F(xgu_board, ram_window_reaches_the_shared_ram) {
  xgu::lle& lle = *board.coprocessor().low_level;
  // Bit 15 turns on the auto-increment, and the low bits select word 5.
  board.write16(0xd00000, 0x8005);
  board.write32(0xd20000, 0x12345678);
  EXPECT_EQ(lle.shared_ram[5], 0x12345678u);
  // The address moves on by one for the whole 32-bit word, not once for each half.
  EXPECT_EQ(board.coprocessor().regs.address, 0x8006);
  EXPECT_EQ(board.read16(0xd00000), 0x8006);

  board.write16(0xd00000, 0x0005);
  board.write32(0xd20000, 0xcafef00d);
  EXPECT_EQ(lle.shared_ram[5], 0xcafef00du);
  EXPECT_EQ(board.coprocessor().regs.address, 0x0005);  // no auto-increment
  EXPECT_EQ(board.read16(0xd20000), 0xf00d);
  EXPECT_EQ(board.read16(0xd20002), 0xcafe);
  EXPECT_EQ(board.coprocessor().regs.address, 0x0005);

  // 0x3fff keeps only its low 13 bits, which gives word 0x1fff.
  board.write16(0xd00000, 0x3fff);  // wraps at 8192 words
  board.write32(0xd20000, 7);
  EXPECT_EQ(lle.shared_ram[0x1fff], 7u);

  // A byte write merges one lane of the address register.
  board.write_word(0xd00000, 0x1200, 0xff00);
  EXPECT_EQ(board.coprocessor().regs.address, 0x12ff);
  EXPECT_EQ(board.read16(0xdc0000), 0xffff);  // nothing there
}

TEST_F(xgu_board, game_hooks_filter_the_fifo_words) {
  std::vector<std::pair<uint32_t, uint32_t>> writes, reads;
  // What the hook returns replaces the word. 0x10 goes into the FIFO as 0x11, the echo sends 0x11
  // back, and the read hook turns it into 0xff000011 for the CPU.
  board.gameplay().filter_copro_write = [&](uint32_t pc, uint32_t word) {
    writes.push_back({pc, word});
    return word + 1;
  };
  board.gameplay().filter_copro_read = [&](uint32_t pc, uint32_t word) {
    reads.push_back({pc, word});
    return word ^ 0xff000000;
  };
  pc() = 0xf80200;
  board.write32(fifo_port, 0x10);
  EXPECT_EQ(board.read32(fifo_port), 0xff000011u);
  EXPECT_EQ(board.read16(fifo_port), 0u);  // empty: the hook is not called
  // Each hook ran once per 32-bit access, not per half, and saw the word before its own change.
  EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0xf80200, 0x10}}));
  EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0xf80200, 0x11}}));
}

TEST_F(xgu_board, machine_reset_resets_the_coprocessor) {
  board.write32(fifo_port, 5);
  // Together with the echoed word this leaves state on both sides of the reset: the FIFO and the
  // counters must be cleared, while the data bank keeps its value.
  board.coprocessor().low_level->bank_a[1] = 9;
  board.reset();
  EXPECT_EQ(board.coprocessor().regs.cycle_count, 0u);
  EXPECT_TRUE(board.coprocessor().low_level->fifo_out.empty());
  EXPECT_EQ(board.coprocessor().low_level->counts, xgu::lle::counters{});
  EXPECT_EQ(board.coprocessor().low_level->bank_a[1], 9u);
}

// The V60 program: store the inputs into FIFO-in, read the answers from
// FIFO-out into work RAM, then spin.
struct v60_case {
  dsp_program which;
  // Values for FIFO-in in the order they are stored; add and multiply take them in pairs.
  std::vector<float> in;
  std::vector<float> out;
};

class xgu_v60 : public ::testing::TestWithParam<v60_case> {};

TEST_P(xgu_v60, main_cpu_talks_to_the_dsp_through_the_fifos) {
  const v60_case& c = GetParam();
  karvex::regions regions = coprocessor_regions(c.which);
  v60_test::assembler code(synthetic_game::boot_address);
  // One 32-bit store per input. They all come before the first read, so the answers are there when
  // the CPU asks and it never starves.
  for (float value : c.in) code.op("mov.w", {imm(bits(value)), direct(fifo_port)});
  for (size_t n = 0; n < c.out.size(); ++n) {
    code.op("mov.w", {direct(fifo_port), direct(result_address + 4 * static_cast<uint32_t>(n))});
  }
  // The CPU has to stay somewhere harmless for the rest of the lines, instead of running on into
  // whatever follows the program.
  const v60_test::assembler::label spin = code.new_label();
  code.bind(spin);
  code.branch("br", spin);
  // Has to happen before the regions are moved into the board.
  std::copy(code.bytes().begin(), code.bytes().end(), regions.maincpu.begin() + code.origin());

  karvex board{std::move(regions)};
  board.reset();
  for (int line = 0; line < 4; ++line) board.run_line();
  for (size_t n = 0; n < c.out.size(); ++n) {
    // Compared exactly, since both sides are single floats rounded from the same result.
    EXPECT_EQ(value_of(board.read32(result_address + 4 * static_cast<uint32_t>(n))), c.out[n]) << n;
  }
  const xgu::lle::statistics_record s = xgu::lle::statistics(board.coprocessor().low_level.get());
  EXPECT_EQ(s.fifo_in_pushes, c.in.size());
  EXPECT_EQ(s.fifo_out_pops, c.out.size());
  EXPECT_EQ(s.cpu_starved_reads, 0u);
  // Both depths are unsigned, so a sum of zero means that both FIFOs are empty: no input left over
  // and no answer unread.
  EXPECT_EQ(s.fifo_in_depth + s.fifo_out_depth, 0u);
  EXPECT_EQ(s.blocked, 1);
}

INSTANTIATE_TEST_SUITE_P(
    programs, xgu_v60,
    ::testing::Values(v60_case{dsp_program::echo, {1.0f, -2.5f}, {1.0f, -2.5f}},
                      v60_case{dsp_program::add,
                               {1.5f, 2.25f, 0.1f, 0.2f},
                               {3.75f, static_cast<float>(double{0.1f} + double{0.2f})}},
                      v60_case{dsp_program::multiply,
                               {3.0f, -0.5f, 0.1f, 0.3f},
                               {-1.5f, static_cast<float>(double{0.1f} * double{0.3f})}}));

}  // namespace
}  // namespace xgu_test
