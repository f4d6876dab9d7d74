// The board's devices: interrupt controller, timers, serial link, I/O window
// with the input substitute, analog inputs and the sound board.

#include <gtest/gtest.h>

#include "board/ioboard/ioboard.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// googletest builds a new fixture for each test, so each one starts with its own board, not yet
// reset.
struct board_devices : testing::Test {
  karvex board{synthetic_game::make_regions()};

  // A set mask bit blocks its level, so 0x00 opens them all. Opening level 3 while the UART's
  // holding register is empty raises it at once, which is why tests that need a quiet start call
  // clear_pending() afterwards.
  void unmask_all() { board.write8(0xe00002, 0x00); }
  // The controller's pending bits and the CPU's interrupt line are separate state, so both are
  // cleared by hand. The mask and the last acknowledged level stay as they were.
  void clear_pending() {
    board.interrupts().pending = 0;
    board.cpu().set_irq_line(0);
  }
};

// Level n is bit n of the pending byte, so levels 1 and 3 make 0x0a. Acknowledging only selects a
// level; writing 0x20 is what drops its bit, leaving 0x08, and the line stays up until no bit is
// left.
TEST_F(board_devices, acknowledge_takes_the_lowest_pending_level) {
  board.interrupts().raise(3);
  board.interrupts().raise(1);
  EXPECT_EQ(board.cpu().m_irq_line, 1);
  EXPECT_EQ(board.interrupts().acknowledge(), 1);
  EXPECT_EQ(board.interrupts().pending, 0x0a);  // the pending bit stays
  board.write8(0xe00000, 0x20);                 // clears the acknowledged level
  EXPECT_EQ(board.interrupts().pending, 0x08);
  EXPECT_EQ(board.cpu().m_irq_line, 1);
  EXPECT_EQ(board.interrupts().acknowledge(), 3);
  board.write8(0xe00000, 0x20);
  EXPECT_EQ(board.interrupts().pending, 0);
  EXPECT_EQ(board.cpu().m_irq_line, 0);
  // Nothing pending: the last level again (vector 0x43).
  EXPECT_EQ(board.interrupts().acknowledge(), 3);
}

// Levels 0 and 3 make 0x09, and 0x20 removes only the acknowledged bit 0. The test then separates
// the command that clears one level from 0x10, which clears them all without an acknowledge.
TEST_F(board_devices, clearing_the_current_level_keeps_the_others) {
  board.interrupts().raise(0);
  board.interrupts().raise(3);
  EXPECT_EQ(board.interrupts().acknowledge(), 0);
  board.write8(0xe00000, 0x20);
  EXPECT_EQ(board.interrupts().pending, 0x08);
  EXPECT_EQ(board.cpu().m_irq_line, 1);
  board.write8(0xe00000, 0x11);  // any other value: nothing
  EXPECT_EQ(board.interrupts().pending, 0x08);
  board.write8(0xe00000, 0x10);  // clears every level and the line
  EXPECT_EQ(board.interrupts().pending, 0);
  EXPECT_EQ(board.cpu().m_irq_line, 0);
}

// 0xf7 opens bit 3 alone. The request comes from the state of the UART at the moment of the write,
// not from a byte having been sent, and with 0xff the level stays masked and nothing is raised.
TEST_F(board_devices, unmasking_the_uart_raises_level_3_while_its_holding_register_is_empty) {
  board.write8(0xe00002, 0xf7);
  EXPECT_EQ(board.interrupts().pending, 0x08);
  clear_pending();
  board.write8(0xe00002, 0xff);
  EXPECT_EQ(board.interrupts().pending, 0);
}

// A period of n lasts n x 2048 cycles, and the count register gives the whole 2048-cycle units
// left: 1 at the start, and 0 at the end, when 6144 - 4592 = 1552 cycles remain.
TEST_F(board_devices, timer_expires_every_period_and_reads_its_count) {
  unmask_all();
  clear_pending();
  board.write16(0xe00008, 1);
  EXPECT_EQ(board.read16(0xe0000c), 1);
  // Three lines are 1968 cycles, still short of 2048.
  for (int line = 1; line <= 3; ++line) {
    board.run_timers(656);
    EXPECT_EQ(board.interrupts().pending & 1, 0) << line;
  }
  board.run_timers(656);  // 2624 cycles: expired at 2048
  EXPECT_EQ(board.interrupts().pending & 1, 1);
  // The 576 cycles of overshoot come off the next period, leaving 1472, so expiries stay on
  // multiples of 2048 instead of drifting by up to a line each time.
  EXPECT_EQ(board.timers().remaining[0], 2048 - 2624 + 2048);
  clear_pending();
  board.run_timers(656);
  board.run_timers(656);
  EXPECT_EQ(board.interrupts().pending & 1, 0);
  board.run_timers(656);  // 4592 cycles: second expiry at 4096
  EXPECT_EQ(board.interrupts().pending & 1, 1);
  EXPECT_EQ(board.read16(0xe0000c), 0);
}

TEST_F(board_devices, masked_or_stopped_timers) {
  board.write8(0xe00002, 0xff);  // level 0 masked
  clear_pending();
  board.write16(0xe0000a, 1);
  board.run_timers(10000);  // several expiries at once
  EXPECT_EQ(board.interrupts().pending, 0);
  EXPECT_GT(board.timers().remaining[1], 0);  // still reloads while masked
  board.write16(0xe0000a, 0);
  // A stopped timer answers with its stored count and not with one worked out from the remaining
  // cycles. The value is planted here to tell the two apart.
  board.timers().count[1] = 7;
  board.run_timers(10000);
  EXPECT_EQ(board.read16(0xe0000e), 7);  // stopped: the count last read
  board.write8(0xe00009, 0x02);          // high lane: the whole word is taken
  EXPECT_EQ(board.timers().period[0], 0x0200);
}

// Reloading has to work by remainder, as adding periods one by one would never finish for a count
// near INT64_MIN. The result is the period plus the negative remainder and lies in 1 to 6144:
// -6145 leaves -1 and gives 6143, while an exact -6144 gives a full period.
TEST_F(board_devices, a_timer_far_behind_reloads_within_one_period) {
  unmask_all();
  clear_pending();
  board.write16(0xe00008, 3);  // 6144 cycles
  struct row {
    int64_t remaining;
    int64_t after;
  };
  for (const row& r : {row{-576, 5568}, row{0, 6144}, row{-6144, 6144}, row{-6145, 6143},
                       row{INT64_MIN + 1000, 6144 + (INT64_MIN + 1000) % 6144}}) {
    // run_timers() takes its 656 cycles off first, so they are added here to make it arrive at
    // r.remaining exactly.
    board.timers().remaining[0] = r.remaining + 656;
    board.run_timers(656);
    EXPECT_EQ(board.timers().remaining[0], r.after) << r.remaining;
    EXPECT_EQ(board.interrupts().pending & 1, 1);
    clear_pending();
  }
}

// In the status, bit 0 is an empty holding register, bit 1 a received byte and bit 2 an empty
// shift register; bit 7 is set throughout. So 0x85 is idle, 0x81 is one byte shifting, 0x80 is a
// second one waiting and 0x87 is idle with a reply to read.
TEST_F(board_devices, uart_status_through_a_transfer) {
  board.create_sound_board();
  unmask_all();
  clear_pending();
  EXPECT_EQ(board.uart().status(), 0x85);
  board.write8(0xc40000, 0x41);
  EXPECT_EQ(board.interrupts().pending, 0x08);  // idle: moves on at once, holding empty again
  EXPECT_EQ(board.read8(0xc40002), 0x81);
  clear_pending();
  board.write8(0xc40000, 0x42);  // waits behind the first
  EXPECT_EQ(board.interrupts().pending, 0);
  EXPECT_EQ(board.uart().status(), 0x80);
  for (int line = 0; line < 8; ++line) board.run_uart(656);  // 5248 cycles
  EXPECT_EQ(board.sound_board()->command_queue, (std::deque<uint8_t>{0x41}));
  EXPECT_EQ(board.interrupts().pending, 0x08);
  // A byte takes 5120 cycles. The 128 cycles beyond the first are charged to the second, which has
  // 4992 left and so also ends within eight lines.
  EXPECT_EQ(board.uart().tx_cycles, 5120 - 5248 + 5120);
  EXPECT_EQ(board.uart().status(), 0x81);
  for (int line = 0; line < 8; ++line) board.run_uart(656);
  EXPECT_EQ(board.sound_board()->command_queue, (std::deque<uint8_t>{0x41, 0x42}));
  EXPECT_EQ(board.uart().status(), 0x85);

  board.sound_board()->reply_queue.push_back(0x99);
  board.run_uart(656);
  EXPECT_EQ(board.uart().status(), 0x87);
}

// Filling the holding register raises nothing by itself, as the transfer test above shows; here
// the unread reply is the cause. A negative rx_data means no reply, so 0x10 planted directly
// counts as one.
TEST_F(board_devices, a_second_write_raises_level_3_when_a_reply_waits) {
  unmask_all();
  board.write8(0xc40000, 1);
  clear_pending();
  board.uart().rx_data = 0x10;
  board.write8(0xc40000, 2);
  EXPECT_EQ(board.interrupts().pending, 0x08);
  board.write8(0xc40000, 3);  // replaces the waiting byte
  EXPECT_EQ(board.uart().tx_hold, 3);
}

// The receiver holds one byte, and a queued one enters only when that byte has been read and the
// 5120-cycle spacing has run out. The spacing keeps counting while a byte sits unread, so the two
// conditions may be met in either order.
TEST_F(board_devices, reply_bytes_arrive_5120_cycles_apart_after_each_read) {
  board.create_sound_board();
  unmask_all();
  board.sound_board()->reply_queue = {0x11, 0x22};
  clear_pending();
  board.run_uart(656);
  EXPECT_EQ(board.uart().rx_data, 0x11);
  EXPECT_EQ(board.interrupts().pending, 0x08);
  // Not read yet: the second byte waits however long it takes.
  for (int line = 0; line < 20; ++line) board.run_uart(656);
  EXPECT_EQ(board.uart().rx_data, 0x11);
  EXPECT_EQ(board.read8(0xc40000), 0x11);
  EXPECT_EQ(board.uart().rx_data, -1);
  board.run_uart(656);  // the count ran out while the byte waited
  EXPECT_EQ(board.uart().rx_data, 0x22);
  EXPECT_EQ(board.read16(0xc40000), 0xff22);
  EXPECT_EQ(board.read16(0xc40000), 0xff00);  // empty: reads 0

  // Read at once, the next byte follows 5120 cycles after the previous one.
  board.sound_board()->reply_queue = {0x33, 0x44};
  // The arrival of 0x22 started a new spacing, and these eight lines are what it takes to cover
  // it.
  for (int line = 0; line < 8; ++line) board.run_uart(656);
  ASSERT_EQ(board.uart().rx_data, 0x33);
  board.uart().read();
  int lines = 0;
  while (board.uart().rx_data < 0) {
    board.run_uart(656);
    ++lines;
  }
  EXPECT_EQ(lines, 8);  // 8 x 656 = 5248 >= 5120
}

TEST_F(board_devices, uart_replay_and_record_hooks) {
  std::vector<int> recorded;
  board.set_frame_counter(12);
  board.set_line_counter(34);
  // Bit 8 of the hook's word says that a byte is present and the low eight bits are that byte, so
  // 0x0177 delivers 0x77 and 0x0000 delivers nothing.
  board.uart_replay_hook = [](uint64_t frame, int line) -> uint16_t {
    return frame == 12 && line == 34 ? 0x0177 : 0x0000;
  };
  board.uart_record_hook = [&](uint64_t frame, int line, uint8_t byte) {
    recorded = {static_cast<int>(frame), line, byte};
  };
  board.run_uart(656);
  EXPECT_EQ(board.uart().rx_data, 0x77);
  EXPECT_EQ(recorded, (std::vector<int>{12, 34, 0x77}));
  board.uart().read();
  // Ends the spacing by hand, so that the hook's empty answer is the only reason left for no byte
  // to arrive.
  board.uart().rx_cycles = 0;
  board.set_line_counter(35);
  board.run_uart(656);  // the hook supplies no byte
  EXPECT_EQ(board.uart().rx_data, -1);
}

// Ten lines are 6560 cycles, more than one byte's 5120, so the transmitter must have finished and
// gone idle even with nobody to take the byte.
TEST_F(board_devices, bytes_without_a_sound_board_are_dropped) {
  board.write8(0xc40000, 0x55);
  for (int line = 0; line < 10; ++line) board.run_uart(656);
  EXPECT_EQ(board.uart().status(), 0x85);
  EXPECT_EQ(board.uart().rx_data, -1);
}

TEST_F(board_devices, sound_board_creation_and_volumes) {
  board.set_sound_volumes(0.5f, 0.25f);  // no sound board: nothing happens
  board.create_sound_board();
  ASSERT_NE(board.sound_board(), nullptr);
  EXPECT_FALSE(board.sound_board()->has_mpeg_board());
  board.set_sound_volumes(2.5f, -1.0f);  // stored as given
  EXPECT_EQ(board.sound_board()->music_gain, 2.5f);
  EXPECT_EQ(board.sound_board()->effects_gain, -1.0f);

  karvex::regions regions = synthetic_game::make_regions();
  regions.mpegcpu = {1};
  regions.mpeg = {2};
  karvex with_mpeg{std::move(regions)};
  with_mpeg.create_sound_board();
  EXPECT_TRUE(with_mpeg.sound_board()->has_mpeg_board());
}

// Registers sit on even addresses, so an offset halved is the index: 0xc00258 is register 300 and
// 0xc00200 is register 256. The high lane has no data and reads 0xff. The buttons, the output byte
// and the command register have their own sources instead of the register file.
TEST_F(board_devices, input_substitute_registers) {
  board.io_window().inputs.buttons = {0xfe, 0xfd, 0xfb};
  board.io_window().inputs.analog[0] = 0x44;
  board.io_window().io_output = 0x5a;
  board.io_window().register_file[16] = 0x16;
  board.io_window().register_file[300] = 0x2c;
  struct row {
    uint32_t address;
    uint16_t value;
  };
  const row rows[] = {{0xc00000, 0xff00},  // analog: the game's substitute flag is clear
                      {0xc00010, 0xfffe}, {0xc00012, 0xfffd}, {0xc00014, 0xfffb},
                      {0xc00016, 0xffff}, {0xc0001c, 0xffff}, {0xc0001e, 0xff5a},
                      {0xc00020, 0xff16}, {0xc00040, 0xff00}, {0xc00042, 0xff40},
                      {0xc00258, 0xff2c}, {0xc00ffe, 0xff00}};
  for (const row& r : rows) {
    EXPECT_EQ(board.read16(r.address), r.value) << std::hex << r.address;
    EXPECT_EQ(board.read8(r.address), r.value & 0xff) << std::hex << r.address;
    EXPECT_EQ(board.read8(r.address + 1), 0xff) << std::hex << r.address;
  }

  board.write8(0xc0001e, 0x77);
  EXPECT_EQ(board.io_window().io_output, 0x77);
  board.write8(0xc00200, 0xab);  // EEPROM image byte 0
  EXPECT_EQ(board.io_window().register_file[256], 0xab);
  board.write8(0xc00011, 0x00);  // high lane: nothing
  EXPECT_EQ(board.io_window().register_file[8], 0);
}

// The V60's device page for the window's 64 KB page: every byte there read
// as the board's byte read gives it, with the same cycle spent; no other page
// has one, and a read filter set later is still obeyed.
TEST_F(board_devices, window_device_page_reads_as_the_bus) {
  io_window& window = board.io_window();
  for (size_t i = 0; i < window.register_file.size(); ++i) {
    // The odd multiplier gives 256 different values before the pattern repeats, so a byte source
    // pointing at a neighbouring register would show up.
    window.register_file[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  window.inputs.buttons = {0xfe, 0xfd, 0xfb};
  window.io_output = 0x5a;
  board.write8(0xc00040, 3);  // a busy substitute command
  const v60_device_page* pages = board.cpu().m_program_space.device_pages;
  ASSERT_NE(pages, nullptr);
  for (uint32_t page = 0; page < v60_page_count; ++page) {
    EXPECT_EQ(pages[page].read8 != nullptr, page == 0xc0) << page;
  }
  const v60_device_page& device = pages[0xc0];
  // Every byte of the window has its source.
  ASSERT_NE(device.byte_sources, nullptr);
  EXPECT_EQ(device.source_start, 0u);
  EXPECT_EQ(device.source_count, 0x1000u);
  for (uint32_t offset = 0; offset < device.source_count; ++offset) {
    EXPECT_NE(device.byte_sources[offset], nullptr) << offset;
  }
  // Reads the same address through the bus and through the device page, starting both from 100
  // cycles so that the costs can be compared as well as the values.
  const auto compare = [&](uint32_t address) {
    board.cpu().m_cycles = 100;
    const uint8_t expected = board.read8(address);
    const int32_t bus_cycles = board.cpu().m_cycles;
    board.cpu().m_cycles = 100;
    EXPECT_EQ(device.read8(device.owner, address), expected) << std::hex << address;
    EXPECT_EQ(board.cpu().m_cycles, bus_cycles) << std::hex << address;
    // A byte source reads the same, and the bus charged the one cycle it
    // stands for (the CPU gets no device page while a read filter is set).
    const uint32_t offset = (address & 0xffff) - device.source_start;
    if (!board.gameplay().filter_read && offset < device.source_count &&
        device.byte_sources[offset]) {
      EXPECT_EQ(*device.byte_sources[offset], expected) << std::hex << address;
      EXPECT_EQ(bus_cycles, 99) << std::hex << address;
    }
  };
  for (uint32_t address = 0xc00000; address <= 0xc0ffff; ++address) {
    compare(address);
    // Stops at the first bad address instead of reporting up to 65,536 of them.
    if (testing::Test::HasFailure()) return;
  }
  // The mask changes both byte lanes, so a page read that skipped the filter would differ at even
  // and odd addresses alike.
  board.gameplay().filter_read = [](uint32_t, uint32_t, uint16_t value) {
    return uint32_t{value} ^ 0x0f0f;
  };
  for (uint32_t address : {0xc00000u, 0xc00011u, 0xc00042u, 0xc00ffeu, 0xc01000u}) {
    compare(address);
  }
}

TEST_F(board_devices, window_reads_spend_one_cycle_each) {
  board.cpu().m_cycles = 10;
  board.read16(0xc00010);
  board.read8(0xc00011);
  EXPECT_EQ(board.cpu().m_cycles, 8);
  int32_t elsewhere = 5;
  // The charge goes to whatever counter m_live_cycles points at, not to m_cycles itself.
  board.cpu().m_live_cycles = &elsewhere;
  board.read16(0xc00000);
  EXPECT_EQ(elsewhere, 4);
  elsewhere = INT32_MIN;
  board.read16(0xc00000);  // never wraps
  EXPECT_EQ(elsewhere, INT32_MIN);
  // The board outlives this local counter, so the pointer must not be left on it.
  board.cpu().m_live_cycles = &board.cpu().m_cycles;
}

// 2439 lines give 1,599,984 cycles and 2440 give 1,600,640. Command 7 is much shorter: it is still
// busy after 159 cycles and done at 160.
TEST_F(board_devices, substitute_command_stays_busy_for_its_time) {
  board.write8(0xc00040, 3);
  EXPECT_EQ(board.read16(0xc00040), 0xff03);
  int lines = 0;
  while (board.read8(0xc00040) != 0) {
    board.io_window().run(656);
    ++lines;
  }
  EXPECT_EQ(lines, 2440);  // 1,600,000 cycles, the first line count that covers them
  EXPECT_EQ(board.read16(0xc00042), 0xff40);

  board.write8(0xc00040, 7);
  board.io_window().run(159);
  EXPECT_EQ(board.io_window().substitute_command, 7);
  board.io_window().run(1);
  EXPECT_EQ(board.io_window().substitute_command, 0);
}

// A channel is live only if the game names it and something serves it, either the substitute or an
// I/O board. For a dead channel set_analog() returns false and stores nothing, so the rest value
// survives. Channel n reads at 0xc00000 + 2n.
TEST_F(board_devices, analog_inputs_need_a_named_channel_and_a_server) {
  EXPECT_EQ(board.io_window().inputs.analog[0], 0x80);  // the controls' rest values
  EXPECT_EQ(board.io_window().inputs.analog[2], 0x30);
  EXPECT_FALSE(board.io_window().analog_live(0));
  EXPECT_FALSE(board.io_window().set_analog(0, 0x10));
  EXPECT_EQ(board.io_window().inputs.analog[0], 0x80);

  karvex substitute{synthetic_game::make_regions(synthetic_game::substitute_id)};
  EXPECT_TRUE(substitute.io_window().analog_live(0));
  EXPECT_FALSE(substitute.io_window().analog_live(1));  // unnamed
  EXPECT_FALSE(substitute.io_window().analog_live(8));
  EXPECT_FALSE(substitute.io_window().analog_live(-1));
  EXPECT_FALSE(substitute.io_window().set_analog(8, 1));
  EXPECT_TRUE(substitute.io_window().set_analog(2, 0x99));
  EXPECT_EQ(substitute.read16(0xc00004), 0xff99);
  EXPECT_EQ(substitute.read16(0xc00002), 0xff00);  // unnamed channel reads 0
}

// The I/O board works on the window's own register file, so no copy is needed for registers.
// Buttons and the output byte are separate fields, exchanged when run() is called: buttons go to
// the I/O board and its output comes back.
TEST_F(board_devices, with_an_io_board_the_window_is_its_register_file) {
  board.io_window().ioboard =
      std::make_unique<io_board>(board.images().ioboard, board.io_window().register_file);
  board.io_window().register_file[8] = 0x12;
  EXPECT_EQ(board.read16(0xc00010), 0xff12);
  board.write8(0xc00040, 3);  // no substitute: plain register
  EXPECT_EQ(board.io_window().register_file[32], 3);
  EXPECT_EQ(board.io_window().substitute_command, 0);
  EXPECT_TRUE(board.io_window().analog_live(0));
  EXPECT_TRUE(board.io_window().set_analog(0, 0x21));
  EXPECT_EQ(board.io_window().ioboard->analog[0], 0x21);

  board.io_window().inputs.buttons = {1, 2, 3};
  board.io_window().ioboard->output = 0x66;
  board.io_window().run(656);
  EXPECT_EQ(board.io_window().ioboard->buttons, (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(board.io_window().io_output, 0x66);

  board.reset();  // clears the register file that the I/O board shares
  EXPECT_EQ(board.io_window().register_file[32], 0);
}

// The EEPROM image starts at register 256. It survives a reset here, in contrast to the test
// above, where an I/O board is fitted and the register file is cleared.
TEST_F(board_devices, reset_keeps_the_eeprom_image_without_an_io_board) {
  board.write8(0xc00200, 0x5e);
  board.reset();
  EXPECT_EQ(board.io_window().register_file[256], 0x5e);
}

}  // namespace
