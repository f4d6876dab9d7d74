// The coprocessor window alone, with the high-level coprocessor behind it:
// the address register, the RAM window and its auto-increment, the FIFOs
// and the game's filters, the machine reset, and the registers a capture
// keeps.

#include "board/devices/coprocessor_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/board/devices/device_cpu.h"

namespace {

// A 32-bit word crosses the 16-bit bus as two halves, the low one at the window's start and the
// high one two bytes on.
constexpr uint32_t address_register = coprocessor_window::base;
constexpr uint32_t ram_low = coprocessor_window::ram_window;
constexpr uint32_t ram_high = coprocessor_window::ram_window + 2;
constexpr uint32_t fifo_low = coprocessor_window::fifo_window;
constexpr uint32_t fifo_high = coprocessor_window::fifo_window + 2;

// The window with a processor that only supplies a PC, and a hook that records the words pushed.
// The processor and hooks come before the window because it is built from them. The constructor's
// hook captures this, so a fixture must stay where it was made.
struct window_fixture : device_test::device_cpu {
  game::gameplay_callbacks hooks;
  coprocessor_window window{cpu, hooks};
  std::vector<uint32_t> pushed;  // FIFO-in as hle_run found it
  window_fixture() {
    window.hle_run = [this] { pushed.push_back(window.fifo_in.words.back()); };
  }
  // Low half first: it is only latched, and the high half then stores the whole word and moves the
  // address on if bit 15 is set.
  void store(uint32_t word) {
    window.write(ram_low, static_cast<uint16_t>(word), 0xffff);
    window.write(ram_high, static_cast<uint16_t>(word >> 16), 0xffff);
  }
  uint32_t load() {
    // Two statements keep the order fixed. Within one expression the compiler could read the high
    // half first, and that read moves the address on.
    const uint32_t low = window.read(ram_low);
    return low | uint32_t{window.read(ram_high)} << 16;
  }
};

TEST(coprocessor_window, address_register_and_unanswered_addresses) {
  window_fixture f;
  f.window.write(address_register, 0x1234, 0xffff);
  f.window.write(address_register, 0xab00, 0x00ff);  // the low lane only
  EXPECT_EQ(f.window.read(address_register), 0x1200);
  EXPECT_EQ(f.window.read(0xd1fffe), 0x1200) << "the register fills the first 128 KB";
  // Writes here are dropped and reads give 0xffff; the checks after the loop show that none
  // reached the address register or the FIFO.
  for (uint32_t c : {0xd40000u, 0xd7fffeu, 0xda0000u, 0xdffffeu}) {
    f.window.write(c, 0x5555, 0xffff);
    EXPECT_EQ(f.window.read(c), 0xffff) << std::hex << c;
  }
  EXPECT_EQ(f.window.regs.address, 0x1200);
  EXPECT_TRUE(f.pushed.empty());
}

TEST(coprocessor_window, ram_words_store_on_the_high_half_and_auto_increment) {
  window_fixture f;
  f.window.write(address_register, 0x0010, 0xffff);
  f.window.write(ram_low, 0xbeef, 0xffff);
  EXPECT_EQ(f.window.ram[0x10], 0u) << "the low half waits in the latch";
  f.window.write(ram_high, 0xdead, 0xffff);
  EXPECT_EQ(f.window.ram[0x10], 0xdeadbeefu);
  EXPECT_EQ(f.window.regs.address, 0x0010) << "bit 15 clear: no increment";
  // The latch still holds 0xbeef after the first store, so a new low lane turns 0xdead into 0xdeaa
  // and the word becomes 0xdeaabeef.
  f.window.write(ram_high, 0x00aa, 0x00ff);  // a lane of the high half, over the latch
  EXPECT_EQ(f.window.ram[0x10], 0xdeaabeefu);

  f.window.write(address_register, 0xfffe, 0xffff);  // word 0x7ffe, auto-increment
  f.store(0x11111111);
  f.store(0x22222222);
  EXPECT_EQ(f.window.regs.address, 0x0000) << "the address wraps, and its bit 15 with it";
  EXPECT_EQ(f.window.ram[0x7ffe], 0x11111111u);
  EXPECT_EQ(f.window.ram[0x7fff], 0x22222222u);

  f.window.write(address_register, 0xfffe, 0xffff);
  EXPECT_EQ(f.load(), 0x11111111u);
  // The load left the address at 0xffff, word 0x7fff. Reading a low half does not move it, as the
  // next check shows.
  EXPECT_EQ(f.window.read(ram_low), 0x2222) << "the high-half read moved on";
  EXPECT_EQ(f.window.regs.address, 0xffff);
}

TEST(coprocessor_window, fifo_words_and_the_games_filters) {
  window_fixture f;
  f.cpu.m_reg[v60_reg::pc] = 0x1000;
  // Despite its mask the whole 0x5678 is latched. Only the high half pushes a word, and it also
  // records the PC in in_pc.
  f.window.write(fifo_low, 0x5678, 0x00ff);  // the lanes play no part in the FIFO
  EXPECT_TRUE(f.pushed.empty());
  f.window.write(fifo_high, 0x1234, 0xff00);
  EXPECT_EQ(f.pushed, (std::vector<uint32_t>{0x12345678}));
  EXPECT_EQ(f.window.regs.in_pc, 0x1000u);

  f.hooks.filter_copro_write = [](uint32_t pc, uint32_t word) { return word ^ pc; };
  f.hooks.filter_copro_read = [](uint32_t, uint32_t word) { return word + 1; };
  f.window.write(fifo_high, 0x0000, 0xffff);  // the low half stays latched
  EXPECT_EQ(f.pushed.back(), 0x00005678u ^ 0x1000u);

  // The low read takes 0xaaaabbbb and the filter makes it 0xaaaabbbc, which is latched. The high
  // read takes no new word but filters the latch once more, giving 0xaaaabbbd, of which it returns
  // 0xaaaa.
  f.window.fifo_out.words = {0xaaaabbbb, 0xccccdddd};
  EXPECT_EQ(f.window.read(fifo_low), 0xbbbc);
  EXPECT_EQ(f.window.read(fifo_high), 0xaaaa) << "the high half of the word taken, filtered again";
  EXPECT_EQ(f.window.regs.out_latch, 0xaaaabbbdu);
  f.hooks.filter_copro_read = nullptr;
  EXPECT_EQ(f.window.read(fifo_low), 0xdddd);
  EXPECT_EQ(f.window.fifo_out.underflow, 0);

  // A new PC gives the starved read its own entry. Only the low read tries to take a word, so the
  // pair counts once.
  f.cpu.m_reg[v60_reg::pc] = 0x2000;
  EXPECT_EQ(f.window.read(fifo_low), 0) << "an empty FIFO-out reads 0";
  EXPECT_EQ(f.window.read(fifo_high), 0);
  EXPECT_EQ(f.window.fifo_out.underflow, 1);
  EXPECT_EQ(f.window.starved_reads.at(0x2000), 1u);
}

TEST(coprocessor_window, machine_reset_of_the_high_level_state) {
  window_fixture f;
  int resets = 0;
  f.window.hle_reset = [&resets] { resets += 1; };
  // Every part of the state gets a value a reset must change: word 3 of the RAM, the address
  // (0x8004 after the store), a latched low half, the matrix and both FIFOs.
  f.window.write(address_register, 0x8003, 0xffff);
  f.store(0x01020304);
  f.window.write(ram_low, 0x7777, 0xffff);
  f.window.hle.matrix.fill(2.0f);
  f.window.hle.stack_depth = 4;
  f.window.hle.scalar = 3.0f;
  f.window.fifo_in.words = {1, 2};
  f.window.fifo_out.words = {3};
  f.window.fifo_out.underflow = 1;

  f.window.reset_hle_state();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(f.window.regs.address, 0);
  EXPECT_EQ(f.window.regs.ram_latch, 0u);
  EXPECT_EQ(f.window.ram[3], 0u);
  EXPECT_EQ(f.window.hle.matrix, (xgu::hle::matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(f.window.hle.stack_depth, 0);
  EXPECT_EQ(f.window.hle.scalar, 0.0f);
  EXPECT_TRUE(f.window.fifo_in.words.empty());
  EXPECT_TRUE(f.window.fifo_out.words.empty());
  EXPECT_EQ(f.window.fifo_out.underflow, 1) << "only a restore clears the underflow flag";
}

TEST(coprocessor_window, copied_registers_finish_a_half_written_word) {
  window_fixture source;
  source.window.write(address_register, 0x8020, 0xffff);
  source.window.write(ram_low, 0x4321, 0xffff);
  source.window.write(fifo_low, 0x9876, 0xffff);

  window_fixture copy;
  // The registers carry the address and both latched low halves, but neither the RAM nor the hook.
  // The high halves written next therefore finish the source's words in the copy's own RAM and
  // list, and the address steps from 0x8020 to 0x8021.
  copy.window.regs = source.window.regs;
  copy.window.write(ram_high, 0x8765, 0xffff);
  copy.window.write(fifo_high, 0x0001, 0xffff);
  EXPECT_EQ(copy.window.ram[0x20], 0x87654321u);
  EXPECT_EQ(copy.window.regs.address, 0x8021);
  EXPECT_EQ(copy.pushed, (std::vector<uint32_t>{0x00019876}));
}

}  // namespace
