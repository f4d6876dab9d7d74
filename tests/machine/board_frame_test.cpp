// The scanline and frame loop, the machine reset, and the synthetic game
// booting on the board.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Each test gets a new board. Those that install native_run replace the V60 with a function, so
// they watch the frame loop without any guest code running.
struct board_frame : testing::Test {
  karvex board{synthetic_game::make_regions()};
};

// Reads a little-endian word straight from work RAM, which starts at 0x500000, without going
// through the bus. The address and the three bytes after it must lie within that RAM; nothing here
// checks it.
uint32_t work_word(const karvex& board, uint32_t address) {
  const uint32_t offset = address - 0x500000;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | board.work_ram()[offset + i];
  return value;
}

// A line's budget is the whole part of its share plus the carry, and the fraction left over moves
// on. After four lines the carry is 8/9; the fifth adds 2/9, which makes 10/9, so the line gets
// 1167 and 1/9 stays.
TEST_F(board_frame, budget_carries_its_fraction_from_line_to_line) {
  std::vector<int> budgets;
  board.native_run = [&](int& budget) { budgets.push_back(budget); };
  for (int line = 0; line < 4; ++line) board.run_line();
  // 5248 / 4.5 = 1166.22...: the carry grows by 2/9 a line and the fifth line
  // gets the whole cycle.
  EXPECT_NEAR(board.budget_carry(), 8.0 / 9.0, 1e-9);
  board.run_line();
  EXPECT_EQ(budgets, (std::vector<int>{1166, 1166, 1166, 1166, 1167}));

  // Over a whole frame the budgets add up to 424 x 1166.22 within one cycle,
  // and the carry runs on into the next frame.
  budgets.clear();
  // The reset sets the carry to zero, without which the frame's total would depend on the five
  // lines already run.
  board.reset();
  board.run_frame();
  long long total = 0;
  for (int budget : budgets) total += budget;
  EXPECT_EQ(budgets.size(), 424u);
  EXPECT_EQ(total, 494478);  // floor(424 * 5248 / 4.5)
  EXPECT_NEAR(board.budget_carry(), 424 * 5248 / 4.5 - 494478, 1e-6);

  // A carry that is no fraction is dropped rather than turned into a budget.
  budgets.clear();
  // The carry is planted anew before each line, so each bad value is tested alone. 1166 is what a
  // line gets from a carry of zero.
  for (double carry : {std::nan(""), -1.0, 1e300}) {
    board.set_budget_carry(carry);
    board.run_line();
  }
  EXPECT_EQ(budgets, (std::vector<int>{1166, 1166, 1166}));

  karvex eight{synthetic_game::make_regions(synthetic_game::substitute_id)};
  int seen = 0;
  eight.native_run = [&](int& budget) { seen = budget; };
  eight.run_line();
  // This game's share is 5248 / 8, a whole number, so no carry builds up.
  EXPECT_EQ(seen, 656);
}

TEST(board_interpreter, spends_the_budget_with_the_hook_set_at_line_start) {
  karvex board{synthetic_game::make_regions(synthetic_game::id, false)};
  board.reset();
  std::vector<uint32_t> pcs;
  board.instruction_hook = [&](uint32_t pc) { pcs.push_back(pc); };
  board.run_line();
  // 1166 cycles at 8 an instruction, and 1 more for each I/O window read:
  // 7 boot instructions (56), 44 loop passes of 25, then a window read (9) and
  // an add (8) leave the count at -7.
  EXPECT_EQ(pcs.size(), 7u + 44 * 3 + 2);
  // The first instruction is at the reset address and leads to the boot code.
  EXPECT_EQ(pcs.front(), 0xfffff0u);
  EXPECT_EQ(pcs[1], synthetic_game::boot_address);
  EXPECT_EQ(board.cpu().m_cycles, -7);
  board.instruction_hook = nullptr;
  pcs.clear();
  board.run_line();
  EXPECT_TRUE(pcs.empty());
}

TEST_F(board_frame, run_frame_from_a_restored_line_ends_at_the_frame_boundary) {
  std::vector<int> lines;
  board.native_run = [](int&) {};
  board.line_hook = [&](int line) { lines.push_back(line); };
  board.set_line_counter(400);
  board.run_frame();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines.front(), 400);
  EXPECT_EQ(lines.back(), 423);
  EXPECT_EQ(board.line_counter(), 0);
  EXPECT_EQ(board.frame_counter(), 1u);
}

// Records the order of everything a frame does.
struct frame_recorder {
  std::vector<std::string> events;
  karvex& board;

  // Takes over the board's frame, CPU and line hooks. They keep a pointer to this recorder, so it
  // has to stay alive and in place for as long as the board runs.
  explicit frame_recorder(karvex& machine) : board(machine) {
    board.gameplay().on_frame_begin = [this] { note("begin"); };
    board.gameplay().on_frame_end = [this] { note("end"); };
    board.native_run = [this](int&) {
      const int line = board.line_counter();
      // Only the lines around the frame's start, the vertical blank and the frame's end are noted;
      // the others would add nothing to the order.
      if (line == 0 || line == 383 || line == 384 || line == 423) {
        // Bit 1 of pending is the vertical blank's level. Noting it together with the scan count
        // shows what had already happened when the CPU ran its share of the line.
        note("cpu " + std::to_string(line) + ((board.interrupts().pending & 2) ? " vblank" : "") +
             " scans " + std::to_string(board.renderer().list_scans));
      }
    };
    board.line_hook = [this](int line) {
      if (line == 0 || line == 423) note("line " + std::to_string(line));
    };
  }
  // Tagging each event with the frame counter shows that it moves on only after the frame-end
  // hook: "end" is still @0.
  void note(const std::string& event) {
    events.push_back(event + " @" + std::to_string(board.frame_counter()));
  }
};

TEST_F(board_frame, a_frame_runs_its_hooks_link_vblank_and_list_step_in_order) {
  board.renderer().list_control[1] = 0x1f;  // a complete list to scan
  board.write8(0xe00002, 0x00);
  // Opening the mask has just raised the UART's level, as its holding register is empty. Clearing
  // it keeps the pending bits to what the frame itself raises.
  board.interrupts().pending = 0;
  board.attach_link_block();
  board.link_block()->enable = 1;
  board.link_block()->ram[1] = 1;  // master
  frame_recorder recorder(board);
  board.link_block()->publisher = [&](karvex& source, const kxcomm::link_ram&,
                                      kxcomm::link_ram& partner) {
    EXPECT_EQ(&source, &board);
    recorder.note("exchange");
    // This word turns up at ram[3] of the board's own link RAM, which the last check of the test
    // reads.
    partner[1] = 2;
    return true;
  };
  board.link_record_hook = [&](uint64_t frame, const kxcomm& link) {
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(link.counter, 1u);
    recorder.note("record");
  };
  board.set_record_logic_frames(true);
  board.run_frame();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                 "begin @0", "cpu 0 scans 0 @0", "line 0 @0", "cpu 383 scans 0 @0",
                                 "exchange @0", "record @0", "cpu 384 vblank scans 1 @0",
                                 "cpu 423 vblank scans 1 @0", "line 423 @0", "end @0"}));
  EXPECT_EQ(board.frame_counter(), 1u);
  EXPECT_EQ(board.frames().scroll_ring[0].frame, 0);  // the frame just run
  EXPECT_EQ(board.link_block()->ram[3], 2);
}

// 0xfd opens level 1 alone and 0xff closes it again. Pending is cleared after each mask write, so
// the bit found can only come from the frame. The link block has no publisher here and must not
// hold the interrupt back.
TEST_F(board_frame, vblank_is_raised_every_frame_unless_masked) {
  board.native_run = [](int&) {};
  for (bool linked : {false, true}) {
    if (linked) board.attach_link_block();
    board.write8(0xe00002, 0xfd);
    board.interrupts().pending = 0;
    board.run_frame();
    EXPECT_EQ(board.interrupts().pending & 2, 2) << linked;
    board.write8(0xe00002, 0xff);
    board.interrupts().pending = 0;
    board.run_frame();
    EXPECT_EQ(board.interrupts().pending & 2, 0) << linked;
  }
}

// Three sources of link data are tried in turn. An external exchange suppresses the publisher but
// is still recorded; a replay hook takes the publisher's place and is recorded too; with neither
// of them the publisher runs once.
TEST_F(board_frame, external_link_exchange_and_replay) {
  board.native_run = [](int&) {};
  board.attach_link_block();
  board.link_block()->enable = 1;
  board.link_block()->ram[1] = 1;
  int exchanges = 0;
  int records = 0;
  board.link_block()->publisher = [&](karvex&, const kxcomm::link_ram&, kxcomm::link_ram&) {
    ++exchanges;
    return false;
  };
  board.link_record_hook = [&](uint64_t, const kxcomm&) { ++records; };
  board.set_external_link_exchange(true);
  board.run_frame();
  EXPECT_EQ(exchanges, 0);
  EXPECT_EQ(records, 1);

  board.set_external_link_exchange(false);
  // This is the board's second frame, so the hook receives frame 1 and the word becomes 2.
  board.link_replay_hook = [&](uint64_t frame, kxcomm& link) { link.ram[100] = frame + 1; };
  board.run_frame();
  EXPECT_EQ(exchanges, 0);  // the replay replaces the live exchange
  EXPECT_EQ(board.link_block()->ram[100], 2);
  EXPECT_EQ(records, 2);

  board.link_replay_hook = nullptr;
  board.run_frame();
  EXPECT_EQ(exchanges, 1);
}

// By the table, a frame is recorded if recording or smoothing is on, and drawn at its end exactly
// if drawing is on, whatever the other two say.
TEST_F(board_frame, frame_end_records_or_draws_by_the_switches) {
  struct row {
    bool draw, record, smoothing;
    bool recorded, drawn;
  };
  // With smoothing on, a frame without objects is drawn by the recording.
  const row rows[] = {
      {true, false, false, false, true}, {true, false, true, true, true},
      {false, false, true, true, false}, {false, true, false, true, false},
      {true, true, false, true, true},
  };
  for (const row& r : rows) {
    // A board for each row, because the picture count and the scroll ring would carry over from
    // the row before.
    karvex machine{synthetic_game::make_regions()};
    machine.native_run = [](int&) {};
    machine.set_draw_at_frame_end(r.draw);
    machine.set_record_logic_frames(r.record);
    machine.set_smoothing(r.smoothing);
    machine.run_frame();
    // Finding frame 0 in the first slot means that the frame was recorded. The first row, which
    // expects false, also shows that an unused slot does not look like frame 0.
    EXPECT_EQ(machine.frames().scroll_ring[0].frame == 0, r.recorded)
        << r.draw << r.record << r.smoothing;
    EXPECT_EQ(machine.pictures_drawn(), r.drawn ? 1u : 0u) << r.draw << r.record << r.smoothing;
  }
}

TEST_F(board_frame, presented_state_is_kept_at_line_0_of_the_recorded_pictures_frame) {
  board.native_run = [](int&) {};
  // Runs frame 4 on a new board and tells whether the presented state was kept. That needs
  // smoothing on, a recorded picture, and that picture belonging to the very frame about to run.
  const auto kept_after_frame = [&](bool smoothing, bool recorded, uint64_t recorded_frame) {
    karvex machine{synthetic_game::make_regions()};
    machine.native_run = [](int&) {};
    // Smoothing has to be switched before the picture is recorded, since switching it forgets any
    // recorded picture.
    machine.set_smoothing(smoothing);
    machine.set_frame_counter(4);
    if (recorded) {
      // The recording takes its frame number from the board's counter, so the counter is moved for
      // the call and then put back to 4.
      machine.set_frame_counter(recorded_frame);
      machine.record_redraw_information(true, 3.5);
      machine.set_frame_counter(4);
    }
    machine.run_frame();
    return machine.kept_presentation().kept;
  };
  EXPECT_TRUE(kept_after_frame(true, true, 4));
  EXPECT_FALSE(kept_after_frame(false, true, 4));  // smoothing off
  EXPECT_FALSE(kept_after_frame(true, false, 4));  // no picture recorded
  EXPECT_FALSE(kept_after_frame(true, true, 3));   // the picture of another frame
  // Switching smoothing forgets the recorded picture.
  board.record_redraw_information(true, 1.0);
  board.set_smoothing(true);
  EXPECT_FALSE(board.redraw_info().redraw_recorded);
  board.record_redraw_information(true, 1.0);
  board.reset();
  EXPECT_FALSE(board.redraw_info().redraw_recorded);
}

TEST_F(board_frame, button_changes_during_a_frame_last_to_its_end) {
  board.native_run = [](int&) {};
  board.io_window().inputs.buttons = {0xfe, 0xff, 0x7f};
  board.gameplay().on_frame_begin = [&] { board.io_window().inputs.buttons[0] = 0x00; };
  uint8_t during = 0xff;
  board.line_hook = [&](int line) {
    if (line == 200) during = board.io_window().inputs.buttons[0];
  };
  board.run_frame();
  EXPECT_EQ(during, 0x00);
  EXPECT_EQ(board.io_window().inputs.buttons, (std::array<uint8_t, 3>{0xfe, 0xff, 0x7f}));
  EXPECT_EQ(board.latched_buttons(), (std::array<uint8_t, 3>{0xfe, 0xff, 0x7f}));
}

// Samples come in pairs, so the size is halved. A frame does not last a whole number of sample
// periods, which is why one count or the other is accepted.
TEST_F(board_frame, sound_board_runs_every_line) {
  board.native_run = [](int&) {};
  board.create_sound_board();
  board.run_frame();
  const size_t frames = board.audio_samples().size() / 2;
  EXPECT_TRUE(frames == 834 || frames == 835) << frames;
}

TEST_F(board_frame, reset_runs_in_order_and_keeps_ram_counters_and_hooks) {
  board.native_run = [](int&) {};
  board.run_frame();
  board.attach_link_block();
  board.link_block()->ram[5] = 5;
  board.link_block()->enable = 1;
  board.link_block()->counter = 3;
  // From here the state is filled with values that differ from those after a reset, so that each
  // check below can tell a cleared field from one that was never touched.
  board.set_budget_carry(0.5);
  board.compositor().layer_caches[3].key = 77;
  board.frames().newer.list.assign(0x8000, 1);
  board.set_list_written_frame({4, 4});
  board.rom_bank().offset = 0x1300000;
  board.interrupts().mask = 0x00;
  board.interrupts().pending = 0x0b;
  board.interrupts().level = 3;
  board.uart().tx_hold = 1;
  board.uart().rx_data = 2;
  board.uart().tx_cycles = 10;
  board.coprocessor().ram[9] = 9;
  board.coprocessor().fifo_in.words = {1, 2};
  board.coprocessor().fifo_out.underflow = 1;
  board.nvram()[0] = 0x12;
  board.write16(0xe00008, 3);
  board.set_control_latch(0x4444);
  board.io_window().io_output = 0x55;
  board.set_line_counter(100);
  board.cpu().m_reg[v60_reg::pc] = 0x1234;
  board.cpu().set_irq_line(1);

  std::vector<std::string> order;
  // This hook runs in the middle of the reset. The line counter, the link, the carry and the
  // picture caches are already cleared, while the bank, the interrupts, the UART and the V60 still
  // hold their old values, so a game's hook can still read them.
  board.gameplay().on_reset = [&] {
    order.push_back("on_reset");
    EXPECT_EQ(board.line_counter(), 0);
    EXPECT_EQ(board.link_block()->ram[5], 0);
    EXPECT_EQ(board.link_block()->enable, 0);
    EXPECT_EQ(board.link_block()->counter, 0u);
    EXPECT_EQ(board.budget_carry(), 0.0);
    EXPECT_EQ(board.compositor().layer_caches[3].key, -1);
    EXPECT_TRUE(board.frames().newer.list.empty());
    EXPECT_EQ(board.list_written_frame()[0], -1);
    // Not yet reset: the bank, the interrupt line and controller, the UART, the V60.
    EXPECT_EQ(board.rom_bank().offset, 0x1300000u);
    EXPECT_EQ(board.cpu().m_irq_line, 1);
    EXPECT_EQ(board.interrupts().mask, 0x00);
    EXPECT_EQ(board.uart().tx_hold, 1);
    EXPECT_EQ(board.cpu().m_reg[v60_reg::pc], 0x1234u);
  };
  // The second stop in the reset: the coprocessor's RAM, the bank and the CPU's interrupt line are
  // done by now, but the interrupt controller is not.
  board.coprocessor().hle_reset = [&] {
    order.push_back("xgu_hle_reset");
    EXPECT_EQ(board.coprocessor().ram[9], 0u);
    EXPECT_EQ(board.rom_bank().offset, 0x1000000u);
    EXPECT_EQ(board.cpu().m_irq_line, 0);
    EXPECT_EQ(board.interrupts().mask, 0x00);  // the interrupt controller comes after
  };
  board.reset();
  EXPECT_EQ(order, (std::vector<std::string>{"on_reset", "xgu_hle_reset"}));

  EXPECT_EQ(board.interrupts().mask, 0xff);
  EXPECT_EQ(board.interrupts().pending, 0);
  EXPECT_EQ(board.interrupts().level, 0);
  EXPECT_EQ(board.uart().tx_hold, -1);
  EXPECT_EQ(board.uart().rx_data, -1);
  EXPECT_EQ(board.uart().tx_cycles, 0);
  EXPECT_TRUE(board.coprocessor().fifo_in.words.empty());
  // Resetting empties the FIFO's words but leaves its underflow count.
  EXPECT_EQ(board.coprocessor().fifo_out.underflow, 1);
  // The first nine entries are checked as a 3 x 3 identity along its diagonal, and the entry after
  // them is 0.
  EXPECT_EQ(board.coprocessor().hle.matrix[0], 1.0f);
  EXPECT_EQ(board.coprocessor().hle.matrix[4], 1.0f);
  EXPECT_EQ(board.coprocessor().hle.matrix[8], 1.0f);
  EXPECT_EQ(board.coprocessor().hle.matrix[9], 0.0f);
  EXPECT_EQ(board.cpu().m_reg[v60_reg::pc], 0xfffff0u);
  // Kept: RAM, the frame counter, timers, latch, output byte, hooks.
  EXPECT_EQ(board.nvram()[0], 0x12);
  EXPECT_EQ(board.frame_counter(), 1u);
  EXPECT_EQ(board.timers().period[0], 3);
  EXPECT_EQ(board.control_latch(), 0x4444);
  EXPECT_EQ(board.io_window().io_output, 0x55);
  EXPECT_TRUE(board.native_run);
  EXPECT_TRUE(board.gameplay().on_reset);
}

TEST(board_construction, the_game_factories_are_called_and_kept) {
  synthetic_game::hook_counts& counts = synthetic_game::hooked_counts();
  // The counts are shared by all boards of this game in the process, so they are cleared before
  // the board is built; the factories run in its constructor.
  counts = {};
  karvex board{synthetic_game::make_regions(synthetic_game::hooked_id)};
  EXPECT_EQ(counts.gameplay_created, 1);
  EXPECT_EQ(counts.xgu_created, 1);
  board.write32(0xd80000, 0x12345678);  // a FIFO-in push runs the game's consumer
  EXPECT_EQ(counts.xgu_runs, 1);
  board.native_run = [](int&) {};
  board.reset();
  EXPECT_EQ(counts.resets, 1);
  EXPECT_EQ(counts.xgu_resets, 1);
  board.run_frame();
  EXPECT_EQ(counts.frame_begins, 1);
  EXPECT_EQ(counts.frame_ends, 1);

  EXPECT_EQ(board.game_handle(), synthetic_game::hooked_id);
  EXPECT_EQ(board.profile()->id, synthetic_game::hooked_id);
  EXPECT_EQ(board.nvram().size(), 65536u);
  EXPECT_EQ(board.nvram()[0x1234], 0xff);
  EXPECT_EQ(board.work_ram().size(), 262144u);
  EXPECT_EQ(board.rom_bank().offset, 0x1000000u);
  EXPECT_EQ(board.interrupts().mask, 0xff);
  EXPECT_EQ(board.io_window().inputs.buttons, (std::array<uint8_t, 3>{0xff, 0xff, 0xff}));
  // The pixel buffer starts on a 16 KB boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(board.picture().pixels.data()) % 16384, 0u);
  EXPECT_EQ(board.renderer().polygon_ram.size(), 16777216u);
  EXPECT_EQ(board.coprocessor().low_level, nullptr);  // no coprocessor program
  EXPECT_EQ(board.io_window().ioboard, nullptr);
  EXPECT_EQ(board.io_window().ioboard2, nullptr);
}

TEST(board_construction, regions_are_moved_in) {
  karvex::regions regions = synthetic_game::make_regions();
  regions.sndcpu = {1, 2, 3};
  karvex board{std::move(regions)};
  // Reading the moved-from vectors is deliberate: moving a vector by construction leaves the
  // source empty, so any content here would mean that the images had been copied.
  EXPECT_TRUE(regions.maincpu.empty());
  EXPECT_TRUE(regions.sndcpu.empty());
  EXPECT_EQ(board.images().sndcpu.size(), 3u);
  EXPECT_EQ(board.images().maincpu.size(), 0x2000000u);
}

TEST_F(board_frame, synthetic_game_boots_without_a_window) {
  board.create_sound_board();
  board.reset();
  board.io_window().inputs.buttons[0] = 0xfb;
  board.run_frame();
  EXPECT_EQ(board.io_window().substitute_command, 3);  // busy for 100 ms
  // The substitute command takes 2440 lines, nearly six frames of 424, so it is still busy after
  // one frame and long finished after 20.
  const int frames = 20;
  for (int frame = 1; frame < frames; ++frame) board.run_frame();
  EXPECT_EQ(board.io_window().substitute_command, 0);
  EXPECT_TRUE(board.game_ready());
  EXPECT_EQ(board.read_profile_byte(), synthetic_game::booted_mode);
  EXPECT_EQ(board.work_ram()[synthetic_game::button_copy_address - 0x500000], 0xfb);
  EXPECT_GT(work_word(board, synthetic_game::pass_count_address), 100000u);
  // 0xf4 leaves bits 0, 1 and 3 clear: the timer, the vertical blank and the UART are open.
  EXPECT_EQ(board.interrupts().mask, 0xf4);
  EXPECT_EQ(board.timers().period[0], 4);
  // Taking an interrupt pushes 8 bytes, so the stack pointer may be that far below its top if the
  // run stops inside a handler. Anything lower would mean that handlers are leaking stack.
  EXPECT_LE(board.cpu().m_reg[31], synthetic_game::stack_top);
  EXPECT_GE(board.cpu().m_reg[31], synthetic_game::stack_top - 8);
}

TEST_F(board_frame, synthetic_game_counts_frames_timer_and_serial_bytes_in_its_handlers) {
  board.create_sound_board();
  board.reset();
  const int frames = 20;
  for (int frame = 0; frame < frames; ++frame) board.run_frame();
  EXPECT_EQ(work_word(board, synthetic_game::frame_count_address), static_cast<uint32_t>(frames));
  // Timer 0 every 4 x 2048 cycles over 20 frames of 424 x 656 cycles.
  const uint32_t expiries = frames * 424 * 656 / 8192;
  EXPECT_NEAR(work_word(board, synthetic_game::timer_count_address), expiries, 1.0);
  // Every frame count went over the serial link. The sound board latched
  // the first; with no sound program nothing reads it, so the rest wait.
  EXPECT_EQ(board.sound_board()->latch(), 1);
  // One byte is in the latch and the newest may still be on its way, so at least 18 of the 20 must
  // be waiting.
  EXPECT_GE(board.sound_board()->command_queue.size(), static_cast<size_t>(frames - 2));
  EXPECT_EQ(board.sound_board()->command_queue.front(), 2);

  board.sound_board()->reply_queue.push_back(0x5c);
  board.run_frame();
  EXPECT_EQ(board.work_ram()[synthetic_game::reply_byte_address - 0x500000], 0x5c);
  EXPECT_EQ(work_word(board, synthetic_game::reply_count_address), 1u);
}

// The program asked to fault executes an unhandled opcode in its
// vertical-blank handler: the machine halts with the message (logged once),
// the frame ends after that line, and nothing runs until the reset, after
// which the program runs as before.
TEST_F(board_frame, a_guest_fault_halts_the_machine_until_reset) {
  board.create_sound_board();
  board.reset();
  // Three frames let the program boot and open its interrupts before it is asked to fault.
  for (int frame = 0; frame < 3; ++frame) board.run_frame();
  ASSERT_FALSE(board.halted());
  board.write32(synthetic_game::fault_request_address, 1);
  // The capture stays open until the halted frames below have run, so a second log message would
  // be caught as well.
  testing::internal::CaptureStderr();
  board.run_frame();
  ASSERT_TRUE(board.halted());
  // The faulting line is completed and the counter moves on by one, then the frame loop stops.
  EXPECT_EQ(board.line_counter(), karvex::vblank_line + 1);
  const uint32_t fault_pc = board.cpu().m_reg[v60_reg::pc];
  // The vertical-blank handler lies below the timer handler in the program, so the two addresses
  // bracket the place of the fault.
  EXPECT_GT(fault_pc, synthetic_game::vblank_handler_address);
  EXPECT_LT(fault_pc, synthetic_game::timer_handler_address);
  char message[64];
  std::snprintf(message, sizeof message, "Unhandled OpCode found : %02x at %08x",
                synthetic_game::unhandled_opcode, fault_pc);
  EXPECT_EQ(board.halt_message(), message);

  // Halted: frames and lines change nothing, neither the CPU nor the devices.
  board.audio_samples().clear();
  const std::vector<uint8_t> work_ram = board.work_ram();
  const uint64_t frames = board.frame_counter();
  v60_cpu::snapshot cpu_before;
  board.cpu().save_snapshot(cpu_before);
  const std::array<int64_t, 2> timers = board.timers().remaining;
  for (int frame = 0; frame < 3; ++frame) board.run_frame();
  board.run_line();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "v60: halted: " + std::string(message) + "\n");
  v60_cpu::snapshot cpu_after;
  board.cpu().save_snapshot(cpu_after);
  EXPECT_EQ(std::memcmp(&cpu_after, &cpu_before, sizeof cpu_before), 0);
  EXPECT_EQ(board.work_ram(), work_ram);
  EXPECT_EQ(board.frame_counter(), frames);
  EXPECT_EQ(board.line_counter(), karvex::vblank_line + 1);
  EXPECT_EQ(board.timers().remaining, timers);
  EXPECT_TRUE(board.audio_samples().empty());

  // The program cleared its request before the fault, so after the reset it
  // runs on.
  board.reset();
  EXPECT_FALSE(board.halted());
  EXPECT_EQ(board.halt_message(), "");
  for (int frame = 0; frame < 3; ++frame) board.run_frame();
  EXPECT_FALSE(board.halted());
  // The reset keeps the frame counter, so the three new frames add to the old count.
  EXPECT_EQ(board.frame_counter(), frames + 3);
  // Work RAM survives a reset, so a request left standing would make the program fault again.
  EXPECT_EQ(work_word(board, synthetic_game::fault_request_address), 0u);
}

}  // namespace

namespace {

// The program's interrupt handling needs updpsw and retis; without them the
// board's side of an interrupt is checked one instruction at a time, with IE
// set in the PSW as the program's updpsw would set it.
struct board_interrupts : testing::Test {
  karvex board{synthetic_game::make_regions(synthetic_game::id, false)};

  void SetUp() override {
    board.reset();
    board.run_frame();  // booted: levels 0, 1 and 3 unmasked, the main loop running
    board.interrupts().pending = 0;
    board.cpu().set_irq_line(0);
    // IE is set last. Until then interrupts stay pending without reaching a handler, so the
    // program's counters are still 0 when a test starts, and the levels raised during the frame
    // have been dropped.
    board.cpu().m_reg[v60_reg::psw] |= 0x40000;
  }
};

// One step both takes the interrupt and runs the handler's first instruction, which is why the
// frame count is already 1. The entry pushes the PSW at sp - 4 and the interrupted PC at sp - 8.
TEST_F(board_interrupts, the_v60_takes_the_lowest_pending_level_through_the_vector_table) {
  const uint32_t sp = board.cpu().m_reg[v60_reg::sp];
  board.interrupts().raise(board.vblank_irq);
  board.interrupts().raise(board.uart_irq);
  EXPECT_EQ(board.cpu().step(), synthetic_game::vblank_handler_address);
  EXPECT_EQ(board.interrupts().level, 1);
  EXPECT_EQ(work_word(board, synthetic_game::frame_count_address), 1u);
  EXPECT_EQ(board.cpu().m_reg[v60_reg::sp], sp - 8);
  EXPECT_EQ(work_word(board, sp - 4) & 0x40000, 0x40000u);  // the PSW it interrupted
  const uint32_t interrupted_pc = work_word(board, sp - 8);
  EXPECT_GE(interrupted_pc, synthetic_game::boot_address);
  EXPECT_LT(interrupted_pc, synthetic_game::boot_address + 0x100);

  board.cpu().step();  // sends the frame count over the serial link
  // The line was idle, so the frame count, 1, went straight into the shift register.
  EXPECT_EQ(board.uart().tx_shift, 1);
  board.cpu().step();  // no fault asked for: the request word is 0,
  board.cpu().step();  // and the branch goes past the fault
  board.cpu().step();  // clears level 1; level 3 stays pending
  EXPECT_EQ(board.interrupts().pending, 0x08);
  EXPECT_EQ(board.cpu().m_irq_line, 1);
}

// The timer is raised second but is level 0, so it is taken ahead of level 1: the level decides,
// not the order of arrival.
TEST_F(board_interrupts, timers_come_before_the_vertical_blank) {
  board.interrupts().raise(board.vblank_irq);
  board.interrupts().raise(board.timer_irq);
  EXPECT_EQ(board.cpu().step(), synthetic_game::timer_handler_address);
  EXPECT_EQ(work_word(board, synthetic_game::timer_count_address), 1u);
}

TEST_F(board_interrupts, the_serial_handler_keeps_a_reply_byte) {
  // A waiting byte is planted without a sound board, so no serial timing is involved. The
  // handler's read takes it out of the receiver, leaving -1.
  board.uart().rx_data = 0x3c;
  board.interrupts().raise(board.uart_irq);
  EXPECT_EQ(board.cpu().step(), synthetic_game::uart_handler_address);
  for (int i = 0; i < 5; ++i) board.cpu().step();  // status, and, branch, move, count
  EXPECT_EQ(board.work_ram()[synthetic_game::reply_byte_address - 0x500000], 0x3c);
  EXPECT_EQ(work_word(board, synthetic_game::reply_count_address), 1u);
  EXPECT_EQ(board.uart().rx_data, -1);
}

}  // namespace

namespace {

// Split screen runs several boards in one process, each on a thread of its
// own: a board's frames depend on nothing but the board.
TEST(board_threads, boards_on_two_threads_run_as_they_do_alone) {
  const auto run = [](karvex& board, uint8_t buttons) {
    board.create_sound_board();
    board.reset();
    board.io_window().inputs.buttons[0] = buttons;
    for (int frame = 0; frame < 8; ++frame) board.run_frame();
  };
  // The runs alone come first, one after the other, and serve as the reference for the threaded
  // ones.
  karvex alone_a{synthetic_game::make_regions()};
  karvex alone_b{synthetic_game::make_regions()};
  run(alone_a, 0xfe);
  run(alone_b, 0xfd);

  karvex a{synthetic_game::make_regions()};
  karvex b{synthetic_game::make_regions()};
  // Each thread touches only its own board, and both are joined before any state is compared.
  std::thread first([&] { run(a, 0xfe); });
  std::thread second([&] { run(b, 0xfd); });
  first.join();
  second.join();
  EXPECT_EQ(a.work_ram(), alone_a.work_ram());
  EXPECT_EQ(b.work_ram(), alone_b.work_ram());
  // The different buttons must lead to different RAM. Otherwise the equalities above could hold
  // even if the boards mixed up their state.
  EXPECT_NE(a.work_ram(), b.work_ram());
  EXPECT_EQ(a.cpu().m_reg[v60_reg::pc], alone_a.cpu().m_reg[v60_reg::pc]);
  EXPECT_EQ(a.audio_samples().size(), alone_a.audio_samples().size());
}

}  // namespace
