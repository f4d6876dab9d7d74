// The single-cabinet loop's own state beside the run's record, shared by its
// files: single_cabinet_loop.cpp (the pass, the clock, the frames and the
// picture), loop_events.cpp (events, hot keys, pad buttons and
// the free camera's flight) and machine_reset.cpp (the machine's reset); the
// rules it steps alone are interpolation_hold.h (the hold across scene cuts)
// and fps_text.h (the menu's FPS text).
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/display/single_cabinet.h"
#include "host/loop/hot_keys.h"
#include "host/loop/interpolation_hold.h"
#include "host/loop/pad_menu_buttons.h"
#include "host/loop/replay_view.h"
#include "host/loop/run_tools.h"
#include "host/menu/root_menus.h"
#include "host/pacing/loop_clock.h"
#include "host/test_driver/pass_trace.h"
#include "machine/work_figures.h"

class karvex;

// A board's picture parts put together on the GPU into the compositor's
// picture (scaled down when the board draws supersampled), the board's sky
// taking its next slice of the background texture first. False, with SDL's
// error, on a failure.
bool compose_board_on_gpu(cabinet_run& run, const karvex& board, const picture::gpu_parts& parts,
                          int width, int height, int n);

class cabinet_loop final : public hot_key_actions {
 public:
  explicit cabinet_loop(cabinet_run& run);
  ~cabinet_loop() override;
  cabinet_loop(const cabinet_loop&) = delete;
  cabinet_loop& operator=(const cabinet_loop&) = delete;
  int run();

  // The hot keys' actions.
  void wait_game_thread() override;
  void open_menu() override;
  void toggle_pause() override;
  void open_replay() override;
  void quick_restart() override;
  void reset() override;
  void toggle_free_camera() override;
  void reset_free_camera() override;
  void next_render_scale() override;
  void next_picture_shape() override;
  void toggle_statistics() override;
  void toggle_fullscreen() override;
  void screenshot() override;
  void after_pause_key() override;

  // The whole reset of the machine, on the main thread with the game thread idle.
  void reset_machine(bool commit_settings, bool force_recompile);

 private:
  bool menu_open() const;
  bool menu_usable() const;
  void open_menu_pages();
  // The menu is open over a game that keeps running (its attract).
  bool menu_over_running() const { return menu_open() && attract_menu_; }
  bool game_runs() const {
    return !paused_ && !machine_halted() && (!menu_open() || menu_over_running());
  }
  bool machine_halted() const;
  // A test run's fixed clock step (0: the real clock), whether it ends after
  // its passes (and keeps no saves on the way), and whether its end keeps them.
  double fixed_step_hz() const;
  bool test_run_ends() const;
  bool saves_at_end() const;
  // An input replay or a scripted player drives the run: no saves are kept.
  bool replays_inputs() const;
  // loop_handoff.cpp: the command line's input replay run to its hand-off
  // (false: cancelled or failed, the message given), and what the P key
  // does beside the pause under an input replay and a recording.
  bool hand_off_input_replay();
  void notice_halt();
  bool race_replays() const;
  bool linked() const;
  void serve_menu_requests();

  void restart_pacing(bool reopen_audio);
  void step_clock_and_frames();
  bool prepare_frame_inputs();
  void release_inputs();
  void run_frames(int count, bool fast_forward);
  bool finish_machine_frame(bool fast_forward);
  void step_hold();
  bool early_frame_allowed() const;
  // The next machine frame handed to the game thread; `step_recorder`: the
  // input recorder's step runs there, before the frame.
  void post_frame_job(bool step_recorder);
  void make_picture();
  // picture_pass.cpp: the smoothed picture of a pass (false: none was
  // drawn), the redraw as a stop begins, the wait after presenting a window
  // nobody sees, and the counters a new scale restarts.
  bool make_smoothed_picture();
  void redraw_as_stop_begins();
  void wait_unseen_window();
  void restart_picture_counters();
  void watch_3d_renderer();
  void draw_and_present();
  void pace_pass();
  void keyboard_focus();
  void reopen_gamepads(uint64_t now_ms);
  void statistics();
  void update_fps_text();
  void trace_pass();
  void begin_work_figures();
  void trace_work_figures(trace_row& row) const;
  int shut_down(int exit_code);

  // loop_events.cpp
  void poll_events();
  void handle_event(const SDL_Event& event);
  void window_event(const SDL_WindowEvent& event);
  void pad_button(const SDL_ControllerButtonEvent& button);
  void fly_free_camera();
  void menu_closed();
  void set_paused(bool paused);
  void after_fullscreen_change();
  // A short message to the player for 4 s (logged as well).
  void tell(const std::string& words);
  void update_notice();

  void serve_pad_command();

  // replay_pass.cpp: the race replay shown in place of the live game, its
  // keys, the menu's replay requests and the pass while it is shown.
  replay_loop_hooks replay_hooks();
  replay_control_state replay_controls() const;
  bool replay_key_event(const SDL_KeyboardEvent& key);
  bool replay_pad_event(SDL_GameController* pad, const SDL_ControllerButtonEvent& button);
  void serve_replay_requests();
  void replay_pass();
  void open_replay_view(bool pause_live, bool resume);
  double replay_refresh_hz() const;
  // make_picture's part while a replay is shown: its picture of this pass
  // uploaded or composed. False when no replay is shown.
  bool show_replay_picture();
  std::unique_ptr<replay_view> replay_;
  // The replay picture of this pass: none, a whole picture in the live
  // board's to upload, or one the GPU put together; and its parts.
  enum class replay_shown { none, whole, composed } replay_picture_ = replay_shown::none;
  picture::gpu_parts replay_parts_;

  cabinet_run& run_;
  karvex& machine_;
  std::string product_title_;
  loop_clock clock_;
  bool running_ = true;
  bool paused_ = false;
  bool quit_asked_ = false;
  bool menu_was_open_ = false;
  bool attract_menu_ = false;  // the menu was opened over the attract
  // The root menu's requests and what it reads: a replay is shown.
  bool replay_active_ = false;
  bool resume_request_ = false;
  bool replay_request_ = false;
  bool watch_replay_request_ = false;
  std::unique_ptr<solo_menu_context> menu_context_;
  bool has_free_camera_ = false;
  int pending_command_ = 0;  // a pad command of the last machine frame, served next pass
  int64_t passes_ = 0;
  uint64_t loop_began_ns_ = 0;
  uint64_t pass_end_ns_ = 0;
  uint64_t due_ns_ = 0;
  uint64_t last_keepalive_ms_ = 0;
  bool keepalive_started_ = false;
  bool focus_reported_ = false;
  bool devices_changed_ = false;  // a pad or joystick came, went or was remapped this pass
  uint64_t pads_checked_ms_ = 0;
  int exit_code_ = 0;
  pad_menu_buttons pad_menu_;
  uint64_t flight_ns_ = 0;  // the previous pass's time, for the free camera's flight
  // The recordings and test tools (run_tools.h); the pass's length and
  // whether a machine frame ran in it, for their steps.
  run_tools tools_;
  uint64_t pass_began_ns_ = 0;
  bool frame_ran_ = false;

  // The picture: pictures the board has drawn when last uploaded, and the
  // next frame at which the arcade picture is taken.
  uint64_t uploaded_pictures_ = 0;
  int64_t next_picture_frame_ = 0;
  bool picture_due_ = false;
  // The pass's picture kind: S no picture work yet, F a fresh picture
  // uploaded, N a new interpolated picture, W a whole picture drawn on the
  // CPU in its place, C none could be drawn, H the interpolation hold's, X
  // the game stopped; and the shown picture's time in machine frames.
  char picture_kind_ = 'S';
  double picture_time_ = 0.0;
  // The stopped game's picture was drawn again as the stop began.
  bool stop_redrawn_ = false;
  // The display's refresh rate (0: unknown).
  double refresh_hz_ = 0.0;
  bool halt_noticed_ = false;  // the machine's halt is shown and its saves queued
  // The interpolation hold, the frame its last hold began at, and a picture
  // of a held frame not uploaded yet.
  interpolation_hold hold_;
  uint64_t hold_start_frame_ = 0;
  bool hold_picture_ = false;
  // A screenshot taken with the menu open, confirmed over it until it closes.
  std::string menu_screenshot_words_;

  // The frame on the game thread: posted during this pass, its time.
  bool frame_posted_ = false;
  // The next frame's inputs were written during the picture preparation.
  bool early_inputs_ready_ = false;
  uint64_t game_thread_ns_ = 0;

  // Counters of the statistics, since the last statistics line.
  bool statistics_on_ = false;
  uint64_t statistics_since_ns_ = 0;
  int64_t statistics_frames_ = 0;
  int64_t shown_pictures_ = 0;
  uint64_t busy_ns_ = 0;
  uint64_t picture_ns_ = 0;
  uint64_t game_max_ns_ = 0;
  int64_t frames_during_present_ = 0;
  // The pass's trace row (KX_TRACE, KX_PERF) and the long passes.
  pass_trace pass_trace_;
  // The picture road's totals as the pass began, for its row.
  cabinet_run::picture_totals pass_figures_;
  // The board's picture work as the pass began, and the replay machine's
  // pictures then (with the machine they were counted on).
  work_figures pass_work_;
  const karvex* pass_replay_machine_ = nullptr;
  uint64_t pass_replay_pictures_ = 0;
  int64_t sound_dropouts_ = 0;
  // The menu's FPS text: pictures shown since it was last set, and when.
  uint64_t fps_since_ns_ = 0;
  int64_t fps_pictures_ = 0;
  uint64_t bytes_queued_ = 0;
  uint64_t game_ns_ = 0;
};
