// The scanline and frame loop and the machine reset. A line is 656 board
// cycles (41 microseconds); 424 lines make a frame. Line 0 latches the buttons
// and begins the game's frame, line 384 is the vertical blank (link exchange,
// interrupt, display-list step), and after line 423 the frame ends. A
// fault of the guest program halts the CPU; the line it happened in still
// runs the devices to its end, and after it nothing runs until a reset.

#include "machine/karvex.h"

void karvex::run_line() {
  if (halted()) return;
  int line = line_counter_;
  if (line == 0) {
    latched_buttons_ = io_.inputs.buttons;
    coprocessor_.frame_geometry_words = 0;
    if (gameplay_.on_frame_begin) gameplay_.on_frame_begin();
    if (smoothing_ && redraw_.redraw_recorded &&
        redraw_.redraw_frame_number == static_cast<int64_t>(frame_counter_)) {
      keep_presented_state();
    }
    line = line_counter_;
  }
  if (line == vblank_line) {
    if (link_) {
      if (link_replay_hook) {
        link_replay_hook(frame_counter_, *link_);
      } else if (!external_link_exchange_) {
        link_->exchange_frame(*this, false);
      }
      if (link_record_hook) link_record_hook(frame_counter_, *link_);
    }
    interrupts_.raise_unless_masked(vblank_irq);
    end_list_frame(1);
  }

  share_pages_with_cpu();
  double budget_with_carry = line_budget_ + budget_carry_;
  // A carry that is no fraction (only a damaged restored state has one) is dropped.
  if (!(budget_carry_ >= 0.0 && budget_carry_ < 1.0)) budget_with_carry = line_budget_;
  int budget = static_cast<int>(budget_with_carry);
  budget_carry_ = budget_with_carry - budget;

  if (native_run) {
    native_run(budget);
  } else {
    // The V60 uses the hook that was set when the line began.
    if (instruction_hook || cpu_.m_instruction_hook) cpu_.m_instruction_hook = instruction_hook;
    cpu_.run(budget);
  }

  run_timers(cycles_per_line);
  io_.run(cycles_per_line);
  run_uart(cycles_per_line);
  if (sound_board_) sound_board_->run(line_microseconds, audio_samples_);
  if (line_hook) line_hook(line);

  line_counter_ += 1;
  if (line_counter_ < lines_per_frame) return;

  line_counter_ = 0;
  if (gameplay_.on_frame_end) gameplay_.on_frame_end();
  io_.inputs.buttons = latched_buttons_;
  // The one place the frame end decides to draw: at once in the plain mode,
  // in smooth mode only when the history has nothing to smooth.
  bool draw = draw_at_frame_end_ && !smoothing_;
  if (record_logic_frames_ || smoothing_)
    draw |= record_logic_frame(draw_at_frame_end_ && smoothing_);
  if (draw) {
    if (smoothing_) {
      draw_presentation();
    } else {
      draw_frame();
    }
  }
  frame_counter_ += 1;
}

void karvex::run_frame() {
  log_scope scope(log_);
  do {
    run_line();
  } while (line_counter_ != 0 && !halted());
}

void karvex::reset() {
  log_scope scope(log_);
  line_counter_ = 0;
  if (link_) link_->clear();
  coprocessor_.regs.cycle_count = 0;
  budget_carry_ = 0.0;

  compositor_.forget_layer_caches();
  frames_.reset();
  redraw_.redraw_recorded = false;
  list_written_frame_ = {-1, -1};
  boot_screen_ = true;
  booted_ = false;

  if (gameplay_.on_reset) gameplay_.on_reset();
  rom_bank_.reset();
  cpu_.set_irq_line(0);
  coprocessor_.reset_hle_state();
  if (coprocessor_.low_level) coprocessor_.low_level->reset();

  interrupts_.reset();
  uart_.reset();

  if (sound_board_) sound_board_->reset();
  io_.reset();
  cpu_.reset();
}
