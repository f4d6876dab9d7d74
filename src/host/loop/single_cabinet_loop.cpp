// The single-cabinet main loop: one pass polls the events, advances the clock,
// runs the machine frames that are due, makes and presents the picture (the
// next frame running on the game thread while the present waits for the
// display), paces itself and keeps the saves.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log.h"
#include "base/threads/game_thread.h"
#include "board/game/game_context.h"
#include "games/game_host/game_host.h"
#include "games/game_host/race_replay.h"
#include "host/controls/board_inputs.h"
#include "host/display/display_settings.h"
#include "host/display/gpu_checks.h"
#include "host/display/gpu_pictures.h"
#include "host/display/picture_fallbacks.h"
#include "host/display/renderer_choice.h"
#include "host/display/screenshots.h"
#include "host/display/single_cabinet.h"
#include "host/files/bg_saver.h"
#include "host/loop/cabinet_loop.h"
#include "host/loop/fps_text.h"
#include "host/loop/hot_keys.h"
#include "host/menu/menu_ui.h"
#include "host/pictures/picture_downscale.h"
#include "host/recordings/input_handoff.h"
#include "host/render/vk_renderer.h"
#include "host/saves/saves.h"
#include "host/settings/host_settings.h"
#include "host/test_driver/test_driver.h"
#include "machine/karvex.h"
#include "video/sky/sky.h"

namespace {

uint64_t now_ns() {
  return loop_now_ns();
}

void sleep_ns(uint64_t ns) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

// The picture road's totals so far in the run, with the compositor's and
// the screen filter's own counts.
cabinet_run::picture_totals picture_totals_of(const cabinet_run& run) {
  cabinet_run::picture_totals totals = run.picture_figures;
  totals.pixels_uploaded += run.compositor.pixels_uploaded;
  totals.textures_made += run.compositor.textures_made + static_cast<uint32_t>(run.filter.made());
  return totals;
}

}  // namespace

// The device is reopened only on a return from suspension; a clock gap (a
// slow pass: a display change on a loaded machine, a debugger stop) drops
// the queued sound and leaves the device open, and the keep-alive reopens it
// only if it then really stops playing.
void cabinet_loop::restart_pacing(bool reopen_audio) {
  // A fixed clock step alone says how far the machine runs, whatever the
  // real time does; only the sound restarts then.
  if (fixed_step_hz() <= 0.0) restart_pacing_clock(clock_, now_ns());
  if (reopen_audio) run_.sound.reopen_stalled_playback(false, SDL_GetTicks64(), true, menu_open());
  run_.sound.restart_queue(SDL_GetTicks64());
}

// The attract under the menu runs with nothing held; the game host still
// sees its frame, so a view press under way runs out.
void cabinet_loop::release_inputs() {
  input_replay::input_frame frame = released_input_frame(machine_);
  deliver_input_frame(machine_, run_.host, frame);
}

bool cabinet_loop::prepare_frame_inputs() {
  if (quit_asked_) return false;
  if (menu_open()) {
    if (!menu_over_running()) return false;
    release_inputs();
    return true;
  }
  if (!running_) return false;
  // A scripted player gives the frame's inputs in place of the players.
  if (tools_.scenario_inputs(machine_)) return true;
  // Live play: the players' keys and pads reach the board's ports and analog channels.
  int keys = 0;
  const uint8_t* keyboard = SDL_GetKeyboardState(&keys);
  live_input_frame frame;
  frame.keyboard = std::span<const uint8_t>(keyboard, static_cast<size_t>(keys));
  frame.now_ms = SDL_GetTicks64();
  frame.play_style = run_.play_style;
  frame.script = tools_.script();
  const int command =
      map_live_inputs(machine_, run_.pads, {&run_.held[0], &run_.held[1]},
                      {&run_.settings.players[0], &run_.settings.players[1]},
                      run_.host.control_layout(), run_.host, run_.assist, false, frame);
  if (command != menu_command_none) pending_command_ = command;
  return true;
}

bool cabinet_loop::finish_machine_frame(bool fast_forward) {
  run_.host.after_frame();
  clock_.pacing.frames_run += 1;
  step_hold();
  frame_ran_ = true;
  if (!tools_.after_frame(machine_, !menu_over_running())) {
    running_ = false;
    exit_code_ = 1;
  }
  if (!fast_forward && !menu_over_running() && run_.sound.is_open()) {
    if (run_.sound.queued() == 0) sound_dropouts_ += 1;
    if (run_.sound.queue(machine_.audio_samples())) {
      bytes_queued_ += machine_.audio_samples().size() * sizeof(int16_t);
    } else {
      log_once({"sound", "cannot queue audio"}, "sound: cannot queue audio: %s\n", SDL_GetError());
    }
  }
  machine_.audio_samples().clear();
  return true;
}

// Across a scene cut each machine frame shows its own picture, drawn as it
// ends, until the hold's rule sees the object count settle; a hold that ends
// before a logic frame newer than its start came in drops the history, so
// that no blend reaches back across the cut.
void cabinet_loop::step_hold() {
  history::frame_history& frames = machine_.frames();
  if (machine_.smoothing() && hold_.active) {
    const double t = history::newest_picture_time(frames.older, frames.newer);
    const uint64_t began = now_ns();
    if (composes_on_gpu(run_)) {
      render_parts_frame(run_, t, true);
    } else {
      machine_.render_smooth(t, true);
    }
    // The held frame's picture is the pass's drawing.
    pass_trace_.row().draw_ms += static_cast<double>(now_ns() - began) / 1e6;
    hold_picture_ = true;
  }
  const int32_t count =
      static_cast<int32_t>(std::min<uint32_t>(frames.newer.object_count, INT32_MAX));
  const hold_change change = step_interpolation_hold(hold_, count, machine_.sky().choose_sky());
  if (change == hold_change::began) hold_start_frame_ = machine_.frame_counter();
  if (change == hold_change::ended &&
      hold_drops_history(!frames.older.list.empty(), frames.older.frame, hold_start_frame_))
    machine_.clear_logic_frames();
}

// Each frame in its order: the inputs (the host's before_frame among them),
// the input recorder's step, the race recording's start when the game has
// race replays, the frame, then finish_machine_frame (the host's
// after_frame). The frame job on the game thread keeps the same order.
void cabinet_loop::run_frames(int count, bool fast_forward) {
  int ran = 0;
  for (int i = 0; i < count; ++i, ++ran) {
    if (!prepare_frame_inputs()) break;
    tools_.record_frame(machine_);
    if (replay_support* replay = run_.host.replay()) replay->start_recording();
    const uint64_t began = now_ns();
    machine_.run_frame();
    const uint64_t took = now_ns() - began;
    game_ns_ += took;
    game_max_ns_ = std::max(game_max_ns_, took);
    if (!finish_machine_frame(fast_forward)) break;
  }
  if (run_.tests) run_.tests->load(ran, run_.settings.scale, now_ns() - loop_began_ns_);
}

double cabinet_loop::fixed_step_hz() const {
  return run_.tests ? run_.tests->fixed_step_hz() : 0.0;
}

bool cabinet_loop::test_run_ends() const {
  return run_.tests && run_.tests->ends_run();
}

bool cabinet_loop::saves_at_end() const {
  return (!run_.tests || run_.tests->saves_at_end()) && !replays_inputs();
}

bool cabinet_loop::replays_inputs() const {
  return run_.input_replay || run_.scenario || tools_.scenario_attached();
}

bool cabinet_loop::machine_halted() const {
  return machine_.halted();
}

// A machine its guest program halted runs no more frames: its message is
// shown as a notice (kept over the menu) and its saves go out as at a normal
// stop. The window, the menu, reset and quit go on; a reset clears the halt
// and the notice.
void cabinet_loop::notice_halt() {
  if (!machine_.halted()) {
    if (halt_noticed_ && run_.menu) run_.menu->set_notice("", false, 0);
    halt_noticed_ = false;
    return;
  }
  if (halt_noticed_) return;
  halt_noticed_ = true;
  run_.sound.clear();
  if (run_.menu && !run_.menu->set_notice("Machine halted: " + machine_.halt_message(), true, 1))
    log_event("display", "display: the halt notice is unavailable\n");
  if (saves_at_end() && !run_.saves.save_now(run_.saver))
    log_event("saves", "saves: the saves at the halt could not be queued\n");
}

// The one notice of the loop, every pass: a halted machine's message stays
// (notice_halt owns it); else a screenshot taken with the menu open is
// confirmed over the menu; else the replay bar while a replay is shown;
// else "Paused" over the picture while paused.
void cabinet_loop::update_notice() {
  if (halt_noticed_) return;
  bool shown = false;
  if (menu_open() && !menu_screenshot_words_.empty()) {
    shown = run_.menu->set_notice(menu_screenshot_words_, true, 1);
  } else if (replay_->shown()) {
    const replay_bar bar = replay_->bar();
    shown = run_.menu->set_replay_bar(bar.fraction, bar.speed, bar.position, bar.duration);
  } else {
    shown = run_.menu->set_notice(paused_ ? "Paused" : "", false, 0);
  }
  if (shown) return;
  if (run_.host.replay()) {
    // The replay's status lives in the notice: the run ends, the saves are
    // still written on the way out.
    log_event("replay", "replay: session status notice unavailable\n");
    exit_code_ = 1;
    running_ = false;
  } else {
    log_once({"display", "notice unavailable"}, "display: the overlay has no notice\n");
  }
}

// A full sound queue holds the early frame as it holds the clock's frames,
// except under a fixed clock step, whose frames follow the steps alone.
bool cabinet_loop::early_frame_allowed() const {
  return !run_.switches.no_game_thread && !tools_.holds_early_frames() && running_ &&
         machine_.smoothing() && !paused_ && !menu_open() && !machine_.halted() && !hold_.active &&
         clock_.pacing.machine_clock - static_cast<double>(clock_.pacing.frames_run) >= 0.5 &&
         (!run_.sound.is_open() || fixed_step_hz() > 0.0 ||
          run_.sound.queued() <= pacing::stall_queue_bytes);
}

void cabinet_loop::post_frame_job(bool step_recorder) {
  frame_posted_ = true;
  // The frame end's own picture waits until the main thread has the machine
  // again (redraw_if_pending after the wait).
  machine_.frames().defer_draw = true;
  karvex* machine = &machine_;
  uint64_t* took = &game_thread_ns_;
  run_tools* tools = &tools_;
  replay_support* replay = run_.host.replay();
  run_.thread->post([machine, took, tools, replay, step_recorder] {
    const uint64_t began = now_ns();
    if (step_recorder) tools->record_frame(*machine);
    if (replay) replay->start_recording();
    machine->run_frame();
    *took = now_ns() - began;
  });
}

void cabinet_loop::step_clock_and_frames() {
  if (!game_runs()) {
    hold_pacing(clock_, now_ns());
    return;
  }
  const bool tab = !menu_over_running() && SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_TAB];
  const bool visible =
      !(SDL_GetWindowFlags(run_.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(run_.window);
  const double refresh =
      display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0.0;
  const clock_time time =
      step_clock_time(clock_, {.now_ns = now_ns(),
                               .fixed_step_hz = fixed_step_hz(),
                               .even_pacing = !run_.no_even_pace && fixed_step_hz() <= 0.0 &&
                                              machine_.smoothing() && visible && !run_.hidden,
                               .refresh_hz = refresh});
  if (time.gap) {
    if (time.gap_message)
      log_event("clock", "clock: a %.1f s gap (sleep or a stall) not run as game time\n",
                time.gap_s);
    run_.sound.restart_queue(SDL_GetTicks64());
  }
  const bool sound = run_.sound.is_open() && !menu_over_running();
  const clock_frames frames =
      step_clock_frames(clock_, {.dt = time.dt,
                                 .fps = run_.settings.fps,
                                 .tab = tab,
                                 .sound = sound,
                                 .queued_bytes = sound ? run_.sound.queued() : 0,
                                 .fixed_step = fixed_step_hz() > 0.0});
  if (frames.stall_message)
    log_event("sound",
              "sound: %d ms queued (the device is slow or stalled): the game waits for it\n",
              frames.stall_ms);
  picture_due_ = frames.picture_due;
  refresh_hz_ = refresh;
  pass_trace_.frames_due(frames.frames, refresh);
  log_display_frame(run_.display_trace_frames, "simulation begin", run_.window);
  run_frames(frames.frames, tab);
  log_display_frame(run_.display_trace_frames, "simulation returned; picture preparation begin",
                    run_.window);
}

// The board's picture of this pass, and its kind. In smooth mode a picture
// between the machine frames is drawn when one is due (prepared as parts
// for the GPU while it puts the pictures together); otherwise the board's
// own picture is taken at most every second machine frame. A stopped game's
// picture is drawn again once, as the stop begins.
void cabinet_loop::make_picture() {
  // A shown replay's picture is made by its pass (replay_pass.cpp).
  if (show_replay_picture()) return;
  const uint64_t began = now_ns();
  const bool visible =
      !(SDL_GetWindowFlags(run_.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) ||
      run_.hidden;
  bool fresh = false;
  picture_kind_ = 'S';
  if (!game_runs()) {
    picture_kind_ = 'X';
    redraw_as_stop_begins();
  } else {
    stop_redrawn_ = false;
    if (machine_.smoothing()) {
      if (hold_.active || hold_picture_) {
        // A held frame's own picture, drawn as the frame ended.
        picture_kind_ = 'H';
        fresh = hold_picture_;
        hold_picture_ = false;
      } else if (picture_due_ && visible) {
        fresh = make_smoothed_picture();
      }
    } else if (clock_.pacing.frames_run >= next_picture_frame_ &&
               machine_.pictures_drawn() != uploaded_pictures_) {
      next_picture_frame_ = clock_.pacing.frames_run - clock_.pacing.frames_run % 2 + 2;
      fresh = true;
    }
  }
  pass_trace_.row().draw_ms += static_cast<double>(now_ns() - began) / 1e6;
  log_display_frame(run_.display_trace_frames, "picture preparation returned", run_.window);
  // A new texture or a stopped redraw wants the picture uploaded as well.
  if (!fresh && !run_.picture_new) return;
  shown_pictures_ += 1;
  fps_pictures_ += 1;
  log_display_frame(run_.display_trace_frames, "texture upload begin", run_.window);
  if (!upload_board_picture(run_))
    log_once({"display", "picture upload failed"}, "display: picture upload failed: %s\n",
             SDL_GetError());
  uploaded_pictures_ = machine_.pictures_drawn();
  run_.gpu_checks.this_picture = false;
  if (picture_kind_ == 'S') picture_kind_ = 'F';
  log_display_frame(run_.display_trace_frames, "texture upload returned", run_.window);
}

// Once per displayed frame: a GPU that failed a frame leaves the 3D to the
// CPU for the run, and a new 3D notice is shown over the picture.
void cabinet_loop::watch_3d_renderer() {
  if (!run_.renderer_3d) return;
  solo_renderer_3d& choice = *run_.renderer_3d;
  watch_gpu3d(choice);
  if (choice.notice.is_new && run_.menu) {
    run_.menu->show_toast(choice.notice.text, 4.0, 0);
    choice.notice.is_new = false;
  }
}

void cabinet_loop::draw_and_present() {
  log_display_frame(run_.display_trace_frames, "clear begin", run_.window);
  run_.renderer->set_draw_colour(0, 0, 0, 255);
  run_.renderer->clear();
  log_display_frame(run_.display_trace_frames, "clear returned; picture/filter draw begin",
                    run_.window);
  // The picture through the colour pass, which draws it plainly where its
  // settings change nothing or the renderer cannot run it.
  const host_settings& settings = run_.settings;
  kxr::texture* shown = run_.composed_picture ? run_.composed_picture : run_.picture;
  if (shown && !run_.colours.draw(*run_.renderer, shown, nullptr, settings.crt_colours,
                                  settings.brightness, settings.gamma))
    log_once({"display", "CRT colours: picture draw failed"},
             "CRT colours: picture draw failed: %s\n", SDL_GetError());
  if (shown) run_.filter.draw(*run_.renderer, settings.screen_filter);
  log_display_frame(run_.display_trace_frames, "picture/filter draw returned; menu render begin",
                    run_.window);
  if (run_.menu) {
    update_notice();
    run_.menu->draw();
  }
  log_display_frame(run_.display_trace_frames, "menu render returned", run_.window);

  if (run_.tests) run_.tests->before_present(passes_, run_);
  // A pass under the stepped test clock lasts one step, so that what the
  // recorder writes while the game is held does not follow the machine's
  // speed (a slow pass that writes many frames would make the next one slower).
  const uint64_t now = now_ns();
  const double step_hz = fixed_step_hz();
  const double pass_seconds = !pass_began_ns_ ? 0.0
                              : step_hz > 0.0 ? 1.0 / step_hz
                                              : static_cast<double>(now - pass_began_ns_) * 1e-9;
  pass_began_ns_ = now;
  const double fraction =
      clock_.pacing.machine_clock - static_cast<double>(clock_.pacing.frames_run);
  if (!tools_.before_present(*run_.renderer, clock_.pacing.frames_run, frame_ran_, !game_runs(),
                             pass_seconds, fraction))
    running_ = false;
  frame_ran_ = false;

  // The next machine frame runs on the game thread while the present waits,
  // unless the picture preparation started it already.
  if (!run_.frame_in_flight &&
      ((early_inputs_ready_ && running_) ||
       (!run_.no_early_frame && early_frame_allowed() && prepare_frame_inputs()))) {
    tools_.record_frame(machine_);
    post_frame_job(false);
  }
  early_inputs_ready_ = false;
  log_display_frame(run_.display_trace_frames, "SDL_RenderPresent begin", run_.window);
  const uint64_t present_began = now_ns();
  const bool presented = run_.renderer->present();
  pass_trace_.presented(present_began, now_ns());
  log_display_frame(run_.display_trace_frames, "SDL_RenderPresent returned", run_.window);
  // A lost device ends GPU drawing for the run; the game goes on.
  const auto* gpu_renderer = dynamic_cast<const kxr::vk_renderer*>(run_.renderer.get());
  if (!presented && gpu_renderer && gpu_renderer->lost() && !fall_back_to_usual_renderer(run_))
    running_ = false;
  if (run_.display_trace_frames > 0) run_.display_trace_frames -= 1;
  wait_unseen_window();
  if (frame_posted_) {
    frame_posted_ = false;
    frames_during_present_ += 1;
    run_.thread->wait();
    run_.frame_in_flight = false;
    machine_.frames().defer_draw = false;
    machine_.redraw_if_pending();
    game_ns_ += game_thread_ns_;
    game_max_ns_ = std::max(game_max_ns_, game_thread_ns_);
    finish_machine_frame(false);
  }
}

void cabinet_loop::pace_pass() {
  const uint64_t now = now_ns();
  if (pass_end_ns_ != 0) busy_ns_ += now - pass_end_ns_;
  if (!run_.hidden) {
    if (pass_end_ns_ != 0 && now - pass_end_ns_ < 2000000) sleep_ns(2000000 - (now - pass_end_ns_));
  } else {
    const uint64_t period = static_cast<uint64_t>(1e9 / run_.hidden_hz);
    due_ns_ = due_ns_ == 0 ? now + period : due_ns_ + period;
    if (due_ns_ > now) {
      sleep_ns(due_ns_ - now);
    } else {
      due_ns_ = now;
    }
  }
  pass_end_ns_ = now_ns();
}

void cabinet_loop::keyboard_focus() {
  if (run_.hidden || focus_reported_) return;
  const bool ours = (SDL_GetWindowFlags(run_.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  if (ours || passes_ >= 600) {
    focus_reported_ = true;
    log_event("keyboard", "keyboard: %s\n", ours ? "ours" : "not ours (click the window)");
  } else if (passes_ % 30 == 0) {
    SDL_RaiseWindow(run_.window);
  }
}

// After a device change at once, else at most every 125 ms, so that a pad
// that failed to open is tried again. New pads start the players' input
// records afresh (no Start pulse).
void cabinet_loop::reopen_gamepads(uint64_t now_ms) {
  if (!devices_changed_ && now_ms - pads_checked_ms_ < 125) return;
  pads_checked_ms_ = now_ms;
  const std::array<const player_controls*, 2> controls{&run_.settings.players[0],
                                                       &run_.settings.players[1]};
  if (open_player_gamepads(run_.pads, controls, run_.swap_pads, run_.wanted_pads)) {
    run_.held = {};
    if (menu_open()) run_.menu->refresh();
  }
  devices_changed_ = false;
}

// Every half second the menu shows the pictures shown per second, when its
// FPS display is on.
void cabinet_loop::update_fps_text() {
  const uint64_t now = now_ns();
  if (fps_since_ns_ == 0) fps_since_ns_ = now;
  if (now - fps_since_ns_ < fps_text_period_ns) return;
  if (run_.menu)
    run_.menu->set_fps_text(fps_text(fps_pictures_, static_cast<double>(now - fps_since_ns_) / 1e9,
                                     run_.settings.show_fps));
  fps_since_ns_ = now;
  fps_pictures_ = 0;
}

// Every 120 passes with statistics on: the window title (and the log) tell
// the pass and picture rates, the busy share, the game's time per machine
// frame and the picture's per pass.
void cabinet_loop::statistics() {
  const uint64_t now = now_ns();
  const double seconds = static_cast<double>(now - statistics_since_ns_) / 1e9;
  const int64_t frames = clock_.pacing.frames_run - statistics_frames_;
  char line[512];
  std::snprintf(
      line, sizeof line,
      "%s  %dx  %.0f passes/s  %.0f shown/s  load %.0f%%  game %.1f ms/frame (max "
      "%.1f)  picture %.1f ms  sound dropouts %d",
      product_title_.c_str(), run_.settings.scale, 120.0 / seconds,
      static_cast<double>(shown_pictures_) / seconds,
      100.0 * static_cast<double>(busy_ns_) / 1e9 / seconds,
      frames > 0 ? static_cast<double>(game_ns_) / 1e6 / static_cast<double>(frames) : 0.0,
      static_cast<double>(game_max_ns_) / 1e6, static_cast<double>(picture_ns_) / 1e6 / 120.0,
      static_cast<int>(sound_dropouts_));
  SDL_SetWindowTitle(run_.window, line);
  log_event("statistics", "%s\n", line);
  statistics_since_ns_ = now;
  statistics_frames_ = clock_.pacing.frames_run;
  shown_pictures_ = 0;
  busy_ns_ = 0;
  picture_ns_ = 0;
  game_ns_ = 0;
  game_max_ns_ = 0;
}

// The trace row of the pass (KX_TRACE's file, else KX_PERF's on the log's
// stream), with what the loop keeps itself; the picture's columns are
// filled where the picture is made.
void cabinet_loop::trace_pass() {
  trace_file& trace = tools_.trace();
  if (!trace.is_open()) return;
  trace_row& row = pass_trace_.row();
  row.t_ms = static_cast<double>(now_ns() - loop_began_ns_) / 1e6;
  row.frame = machine_.frame_counter();
  row.kind = picture_kind_;
  row.now = picture_time_;
  row.hold = hold_.active ? 1 : 0;
  const cabinet_run::picture_totals figures = picture_totals_of(run_);
  row.compose_ms = static_cast<double>(figures.compose_ns - pass_figures_.compose_ns) / 1e6;
  row.upload_ms = static_cast<double>(figures.upload_ns - pass_figures_.upload_ns) / 1e6;
  row.up_kpx = (figures.pixels_uploaded - pass_figures_.pixels_uploaded) / 1000;
  row.tex_made = static_cast<int>(figures.textures_made - pass_figures_.textures_made);
  row.stopped = game_runs() ? 0 : 1;
  trace_work_figures(row);
  if (machine_.free_camera_on()) {
    const picture::camera_pose& camera = machine_.compositor().free_camera_pose;
    row.px = camera.x;
    row.py = camera.y;
    row.pz = camera.z;
  }
  row.queued_ms = run_.sound.is_open() ? static_cast<double>(run_.sound.queued()) * 1000.0 /
                                             pacing::sound_bytes_per_second
                                       : 0.0;
  pass_trace_.end(trace, game_ns_, clock_.pacing.frames_run, run_.switches.perf,
                  frames_during_present_);
}

void cabinet_loop::begin_work_figures() {
  pass_work_ = machine_.picture_work();
  pass_replay_machine_ = run_.replay_machine;
  pass_replay_pictures_ = run_.replay_machine ? run_.replay_machine->pictures_drawn() : 0;
}

// The board's picture work in the pass: what its totals grew by (times in
// milliseconds), the last picture's state, and the pictures the live board
// and a shown replay's machine drew.
void cabinet_loop::trace_work_figures(trace_row& row) const {
  const work_figures now = machine_.picture_work();
  const work_figures& was = pass_work_;
  const auto ms = [](int64_t ns) { return static_cast<double>(ns) / 1e6; };
  row.tiles_full = static_cast<int>(now.tiles_full - was.tiles_full);
  row.tiles_ms = ms(now.tiles_ns - was.tiles_ns);
  row.layers = static_cast<int>(now.layers_built - was.layers_built);
  row.layers_ms = ms(now.layers_ns - was.layers_ns);
  row.sky_build = static_cast<int>(now.sky_builds - was.sky_builds);
  row.sky_build_ms = ms(now.sky_build_ns - was.sky_build_ns);
  row.sky_scale = static_cast<int>(now.sky_scalings - was.sky_scalings);
  row.sky_scale_ms = ms(now.sky_scale_ns - was.sky_scale_ns);
  row.padded = static_cast<int>(now.padded_copies - was.padded_copies);
  row.edge_ms = ms(now.edge_ns - was.edge_ns);
  row.live = static_cast<unsigned>(now.pictures - was.pictures);
  const karvex* replay = run_.replay_machine;
  if (replay) {
    const uint64_t before = replay == pass_replay_machine_ ? pass_replay_pictures_ : 0;
    row.replay = static_cast<unsigned>(replay->pictures_drawn() - before);
  }
  row.quads = now.quads;
  row.mode = now.mode;
  row.alpha = now.weight;
  row.list0 = now.objects_older;
  row.list1 = now.objects_newer;
  row.hp1 = now.hash_older;
  row.hp2 = now.hash_newer;
  row.r1 = now.rows_first;
  row.r2 = now.rows_last;
}

int cabinet_loop::run() {
  statistics_on_ = run_.settings.frame_timings || run_.switches.perf;
  product_title_ = product_title();
  statistics_since_ns_ = now_ns();
  loop_began_ns_ = statistics_since_ns_;
  restart_pacing(false);
  const std::string_view game_id = machine_.profile() ? machine_.profile()->id : std::string_view();
  if (!tools_.start(run_.switches, game_id)) return shut_down(1);
  if (run_.scenario) tools_.attach_scenario(std::move(run_.scenario), machine_);
  if (run_.input_replay && !hand_off_input_replay()) return shut_down(1);
  run_.gpu_checks.period = std::max(0L, run_.switches.gpu_check.value_or(0));
  while (running_) {
    pass_trace_.begin(now_ns(), game_ns_, clock_.pacing.frames_run);
    pass_figures_ = picture_totals_of(run_);
    begin_work_figures();
    // The render state, logged by the first pass.
    if (passes_ == 0) log_display_state("the start", run_.window, run_.renderer.get());
    // A test run may end here.
    if (run_.tests && run_.tests->run_over(passes_, run_)) break;
    // Input: the window's events and the pads' commands.
    if (run_.tests) run_.tests->before_events(passes_, run_);
    poll_events();
    if (!running_) break;
    serve_pad_command();
    reopen_gamepads(SDL_GetTicks64());
    // Menu transitions: the sound pauses while the menu is open.
    if (menu_open() != menu_was_open_) {
      menu_was_open_ = menu_open();
      if (menu_was_open_) {
        run_.sound.pause(true);
        if (menu_over_running()) run_.sound.clear();
      } else {
        if (!paused_) run_.sound.pause(false);
        menu_closed();
      }
    }
    // The menu's requests.
    serve_menu_requests();
    // The free camera's timed path, then its flight.
    tools_.fly_path(machine_, clock_.pacing.frames_run, !game_runs(), paused_, running_);
    fly_free_camera();
    // The sound keep-alive, or a pacing restart after a gap (the device stays open).
    const uint64_t now_ms = SDL_GetTicks64();
    const bool gap = run_.tests && run_.tests->take_keepalive_gap();
    if (!gap && (!keepalive_started_ || now_ms - last_keepalive_ms_ <= 500)) {
      const bool expect_playing = !paused_ && !menu_open() && !machine_.halted() &&
                                  !SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_TAB];
      if (run_.sound.reopen_stalled_playback(expect_playing, now_ms, false, menu_open()))
        restart_pacing(false);
    } else {
      log_event("clock", "clock: sleep-inclusive clock detected a gap; restarting the pacing\n");
      restart_pacing(false);
    }
    keepalive_started_ = true;
    last_keepalive_ms_ = now_ms;
    // Machine frames that are due by the clock; the backlog is not owed later.
    step_clock_and_frames();
    cap_backlog(clock_);
    notice_halt();
    replay_pass();
    // The picture (its time without the frame that ran meanwhile).
    const uint64_t picture_began = now_ns();
    const uint64_t game_before = game_ns_;
    make_picture();
    watch_3d_renderer();
    draw_and_present();
    picture_ns_ += now_ns() - picture_began - (game_ns_ - game_before);
    update_fps_text();
    notice_halt();
    // Pacing, focus and the periodic saves.
    pace_pass();
    keyboard_focus();
    if (!test_run_ends() && !replays_inputs()) run_.saves.check(now_ns(), run_.saver);
    trace_pass();
    passes_ += 1;
    // Statistics in the window title.
    if (statistics_on_ && passes_ % 120 == 0) statistics();
  }
  return shut_down(exit_code_);
}

// The way out, for a normal end and for an error inside the loop alike: no
// frame is left running, the sound goes, the saves are written (unless a
// KX_QUIT_AFTER run did not ask for them) and SDL shuts down. The game
// thread is joined by the caller, before the machine goes.
int cabinet_loop::shut_down(int exit_code) {
  if (run_.thread) run_.thread->wait();
  log_gpu_check_totals(run_.gpu_checks);
  if (!tools_.finish(machine_)) exit_code = 1;
  // The game's menu rows reach the loop's menu and pause flag no more.
  if (run_.context) run_.context->service_menu = nullptr;
  run_.sound.close();
  if (saves_at_end()) {
    if (!run_.saves.save_at_exit(run_.saver)) exit_code = 1;
    if (run_.settings_changed && run_.settings.write(run_.data_folder + "/settings.ini", run_.host))
      run_.settings_changed = false;
  }
  for (SDL_GameController*& pad : run_.pads) {
    if (pad) SDL_GameControllerClose(pad);
    pad = nullptr;
  }
  close_cabinet_window(run_);
  SDL_Quit();
  return exit_code;
}

cabinet_run::cabinet_run(karvex& machine, game_host& host, host_settings& settings,
                         machine_saves& saves, bg_saver& saver, bool& settings_changed,
                         std::string data_folder, std::string assets)
    : machine(machine),
      host(host),
      settings(settings),
      saves(saves),
      saver(saver),
      settings_changed(settings_changed),
      data_folder(std::move(data_folder)),
      assets(std::move(assets)) {}

cabinet_run::~cabinet_run() {
  thread.reset();
}

void close_cabinet_window(cabinet_run& run) {
  release_picture_compositor(run);
  if (run.renderer_3d) release_gpu3d(*run.renderer_3d);
  run.menu.reset();
  if (run.picture) run.renderer->destroy_texture(run.picture);
  run.picture = nullptr;
  run.colours.release();
  run.filter.release();
  run.renderer.reset();
  if (run.window) SDL_DestroyWindow(run.window);
  run.window = nullptr;
}

bool compose_board_on_gpu(cabinet_run& run, const karvex& board, const picture::gpu_parts& parts,
                          int width, int height, int n) {
  run.composed_picture = compose_parts_on_gpu(run.compositor, board, parts, width, height, n);
  return run.composed_picture != nullptr;
}

namespace {

// Adds the time of a scope to a count of nanoseconds.
class timed_scope {
 public:
  explicit timed_scope(uint64_t& total) : total_(total), began_(loop_now_ns()) {}
  ~timed_scope() { total_ += loop_now_ns() - began_; }
  timed_scope(const timed_scope&) = delete;
  timed_scope& operator=(const timed_scope&) = delete;

 private:
  uint64_t& total_;
  uint64_t began_;
};

bool send_board_picture(cabinet_run& run) {
  // The preparation drew this pass's picture; with a frame in flight
  // nothing the frame end held back may be drawn now.
  const bitmap_rgb32& taken =
      run.frame_in_flight ? run.machine.picture() : run.machine.take_picture();
  if (taken.width <= 0 || taken.height <= 0) return true;
  picture_size size = display_picture_size(run.machine, run.settings);
  if (!run.picture || run.picture_width != size.width || run.picture_height != size.height) {
    if (!recreate_picture_texture(run)) return false;
    size = display_picture_size(run.machine, run.settings);
  }
  const int n = supersampling_factor(run.machine, run.settings);
  const picture::compositor& board = run.machine.compositor();
  const bitmap_rgb32* whole = &taken;
  run.composed_picture = nullptr;
  if (board.picture_in_parts && board.frame_parts) {
    const timed_scope composing(run.picture_figures.compose_ns);
    const picture::gpu_parts& parts = *board.frame_parts;
    bool checked = false;
    if (composes_on_gpu(run)) {
      ensure_gpu3d_textures(run);
      if (compose_board_on_gpu(run, run.machine, parts, taken.width, taken.height, n)) {
        run.gpu_checks.gpu_pictures += 1;
        if (!run.gpu_checks.this_picture) {
          run.picture_new = false;
          return true;
        }
        // The same parts put together on the CPU, against the GPU's picture.
        whole = &whole_board_picture(run, taken);
        checked = true;
        if (run_gpu_check(run, whole->pixels.data(), taken.width, taken.height)) {
          run.picture_new = false;
          return true;
        }
      } else {
        // The CPU puts the picture together from the machine's parts.
        wait_for_frame_in_flight(run);
        gpu_composition_failed(
            run, run.machine.smoothing() ? failed_picture::interpolated : failed_picture::arcade);
      }
    }
    run.gpu_checks.this_picture = false;
    if (!checked) whole = &whole_board_picture(run, taken);
  }
  const bitmap_rgb32& frame = *whole;
  const uint32_t* pixels = frame.pixels.data();
  if (n > 1) {
    run.scratch_picture.resize(size.width, size.height);
    downscale_picture(frame, n, run.scratch_picture.pixels.data(), size.width);
    pixels = run.scratch_picture.pixels.data();
  }
  if (!run.renderer->update_texture(run.picture, nullptr, pixels, size.width * 4)) return false;
  run.picture_figures.pixels_uploaded += static_cast<uint64_t>(size.width) * size.height;
  run.picture_new = false;
  return true;
}

}  // namespace

bool upload_board_picture(cabinet_run& run) {
  cabinet_run::picture_totals& figures = run.picture_figures;
  const uint64_t began = loop_now_ns();
  const uint64_t composed_before = figures.compose_ns;
  const bool uploaded = send_board_picture(run);
  figures.upload_ns += loop_now_ns() - began - (figures.compose_ns - composed_before);
  return uploaded;
}

int run_single_cabinet_loop(cabinet_run& run) {
  cabinet_loop loop(run);
  return loop.run();
}
