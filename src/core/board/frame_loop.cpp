// The scanline and frame loop and the machine reset. A line is 656 board
// cycles (41 microseconds); 424 lines make a frame. Line 0 latches the buttons
// and begins the game's frame, line 384 is the vertical blank (link exchange,
// interrupt, display-list step), and after line 423 the frame ends.

#include "core/board/karvex.h"

void karvex::run_line() {
  int line = line_counter;
  if (line == 0) {
    latched_buttons = inputs.buttons;
    if (gameplay.on_frame_begin) gameplay.on_frame_begin();
    if (smoothing && frames.keep_presented && frames.keep_frame == frame_counter) {
      keep_presented_state();
    }
    line = line_counter;
  }
  if (line == vblank_line) {
    if (link) {
      if (link_replay_hook) {
        link_replay_hook(frame_counter, *link);
      } else if (!external_link_exchange) {
        link->exchange_frame(*this, false);
      }
      if (link_record_hook) link_record_hook(frame_counter, *link);
    }
    interrupts.raise_unless_masked(vblank_irq);
    end_list_frame(1);
  }

  share_pages_with_cpu();
  double budget_with_carry = line_budget_ + budget_carry;
  // A carry that is no fraction (only a damaged restored state has one) is dropped.
  if (!(budget_carry >= 0.0 && budget_carry < 1.0)) budget_with_carry = line_budget_;
  int budget = static_cast<int>(budget_with_carry);
  budget_carry = budget_with_carry - budget;

  if (native_run) {
    native_run(budget);
  } else {
    // The V60 uses the hook that was set when the line began.
    if (instruction_hook || cpu.m_instruction_hook) cpu.m_instruction_hook = instruction_hook;
    cpu.run(budget);
  }

  run_timers(cycles_per_line);
  io.run(cycles_per_line);
  run_uart(cycles_per_line);
  if (sound_board) sound_board->run(line_microseconds, audio_samples);
  if (line_hook) line_hook(line);

  line_counter += 1;
  if (line_counter < lines_per_frame) return;

  line_counter = 0;
  if (gameplay.on_frame_end) gameplay.on_frame_end();
  inputs.buttons = latched_buttons;
  if (record_logic_frames || smoothing) record_logic_frame(draw_at_frame_end && smoothing);
  if (draw_at_frame_end && !smoothing) draw_frame();
  frame_counter += 1;
}

void karvex::run_frame() {
  log_scope scope(log_);
  do {
    run_line();
  } while (line_counter != 0);
}

void karvex::reset() {
  log_scope scope(log_);
  line_counter = 0;
  if (link) link->clear();
  xgu_cycle_count = 0;
  budget_carry = 0.0;

  for (layer_cache& cache : layer_caches) cache.key = -1;
  frames.reset();
  list_written_frame = {-1, -1};

  if (gameplay.on_reset) gameplay.on_reset();
  rom_bank.reset();
  cpu.set_irq_line(0);
  reset_xgu_hle_state();
  if (xgu_low_level) xgu_low_level->reset();

  interrupts.reset();
  uart.reset();

  if (sound_board) sound_board->reset();
  io.reset();
  cpu.reset();
}
