// One pass of the session's loop: the frame limit, the test switches' keys,
// SDL's events, the pause, the pads once a second, the clock and the frames
// that are due, the pictures, the periodic saves and the sleep.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "host/controls/gamepads.h"
#include "host/display/fullscreen.h"
#include "host/files/bg_saver.h"
#include "host/loop/free_camera_flight.h"
#include "host/menu/cabinet_root_menu.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_pictures.h"
#include "host/session/cabinet_screenshot.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_attract_trace.h"
#include "host/session/session_frame_loop.h"
#include "host/session/session_statistics.h"
#include "host/session/session_time.h"
#include "host/test_driver/test_driver.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

constexpr uint64_t second_ns = 1'000'000'000;
constexpr uint64_t save_period_ns = 60 * second_ns;

}  // namespace

int cabinet_session::run() {
  while (running_) {
    if (!pass()) {
      failed_ = true;
      break;
    }
    if (restart_wanted_ && !restart_session()) return 1;
  }
  return end(failed_ ? 1 : timeline_exit_);
}

bool cabinet_session::pass() {
  if (quit_after_ >= 0 && pass_state_.frames_run >= static_cast<uint64_t>(quit_after_)) {
    running_ = false;
    return true;
  }
  if (!run_lan_work()) return false;
  step_session_pace(pace_);
  // The test shot is taken in the pass after its frame was reached.
  shot_due_ =
      shot_at_ > 0 && !shot_done_ && pass_state_.frames_run >= static_cast<uint64_t>(shot_at_);
  if (!run_timeline(pace_ns())) {
    if (timeline_exit_ == 2) {
      running_ = false;
      return true;
    }
    return false;
  }
  ++passes_;
  if (statistics_) ++statistics_record_.loops;
  drain_events();
  if (failed_) return false;
  if (!follow_menu()) return false;
  serve_menu_requests();
  follow_lan_pause();
  if (!running_) return true;

  const uint64_t now = pace_ns();
  fly_free_camera(now);
  if (now - pads_checked_ns_ >= second_ns) {
    pads_checked_ns_ = now;
    reopen_pads();
  }
  if (reset_wanted_) {
    reset_wanted_ = false;
    if (!reset_cabinets(true)) return false;
  }
  join_by_start();
  const uint64_t frames_before = pass_state_.frames_run;
  if (!run_frames(now)) return false;
  // No pictures while a linked game boots, nor in the first moments of a
  // wait for a late peer. Pictures that would hold up the next frame wait
  // for it, in a pass that ran none: they follow it at once. A stepped pass
  // holds up no frame: its pictures come when the stepped time says.
  const bool wanted = menu_open() || shot_due_ || screenshot_wanted_;
  const uint64_t drawn_at = pace_ns();
  pictures_skipped_ = pass_state_.boot_wait || session_pictures_skipped(clock_, drawn_at, wanted);
  const bool wait_for_frame = !wanted && !session_pace_stepped(pace_) &&
                              pass_state_.frames_run == frames_before &&
                              session_pictures_wait_for_frame(clock_, drawn_at, next_frame_ns());
  if (!pictures_skipped_ && !wait_for_frame) {
    pictures_spent_ns_ = 0;
    if (!pictures(drawn_at)) return false;
    if (pictures_spent_ns_ != 0) note_session_pictures(clock_, pictures_spent_ns_);
  }
  if (!update_fps_text(session_now_ns())) show_statistics(session_now_ns());
  if (quit_after_ < 0 && now - saved_ns_ >= save_period_ns) {
    saved_ns_ = now;
    flush_cabinet_saves(files_session(), *saver_);
  }
  sleep_until_due(pace_ns());
  return true;
}

void cabinet_session::drain_events() {
  session_event_facts facts;
  facts.on_demand = on_demand_;
  const cabinet& first = *cabinets_[0];
  facts.has_quick_restart = first.host->has_quick_restart();
  facts.has_free_camera = game_has_free_camera(game_id_);
  facts.menu_open = menu_open();
  facts.lan_linked = lan_game_runs(lan_);
  facts.input_trace = switches_.host.input_trace;
  facts.menu_capturing = menu_ && menu_->capturing();
  facts.replay_shown = replays().any_shown();
  facts.players =
      std::span<const player_controls>(player_controls_.data(), static_cast<size_t>(max_players_));
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle_session_event(event, facts, *this);
}

bool cabinet_session::prepare_players() {
  // Each player's controls, and the pad commands they gave (the menu, the
  // render scale and shape, the free camera).
  // Cabinet 0's may have been read already for a frame ahead of its time.
  for (int slot = early_inputs_ready_ ? 1 : 0; slot < players_; ++slot)
    if (cabinets_[static_cast<size_t>(slot)]) two_cabinet_menu_buttons(*menu_context_, slot);
  return true;
}

bool cabinet_session::run_frames(uint64_t now_ns) {
  const bool stepped = session_pace_stepped(pace_);
  if (session_clock_gap(clock_, session_boot_ns())) {
    // The computer slept (or the process stood still): the lost time is not
    // run as game time, and the sound queued before it is dropped. The
    // stepped time lost none: its clock goes on.
    log_event("clock", "clock: sleep-inclusive clock detected a gap; restarting playback\n");
    if (audio_open_) audio_.restart_queue(SDL_GetTicks64());
    if (!stepped) restart_session_clock(clock_, now_ns);
  }
  session_clock_inputs in;
  in.now_ns = now_ns;
  in.paused = paused_;
  in.fast = fast_forward_ || pass_state_.boot_wait;
  in.audio = audio_open_;
  in.queued_bytes = audio_open_ ? static_cast<uint64_t>(audio_.queued()) : 0;
  in.stepped = stepped;
  clock_.waiting = false;
  const session_clock_step step = step_session_clock(clock_, in);
  if (!step.frames) return true;

  session_frame_steps steps;
  add_lan_frame_steps(steps);
  // Frames stop at the frame limit, and at a test shot's frame until the
  // shot is taken, so that the shot shows that frame whatever the clock did.
  steps.quit_reached = [this] {
    const uint64_t run = pass_state_.frames_run;
    return (quit_after_ >= 0 && run >= static_cast<uint64_t>(quit_after_)) ||
           (shot_at_ > 0 && !shot_done_ && run >= static_cast<uint64_t>(shot_at_));
  };
  steps.prepare_players = [this] { prepare_players(); };
  steps.held = [this] { return paused_; };
  steps.clear_audio = [this] {
    if (audio_open_) audio_.clear();
  };
  steps.players_wait = [this] { return players_wait(); };
  steps.release_monitor_inputs = [this] {
    if (cabinet* monitor = cabinets_[live_monitor_slot].get())
      monitor->board->io_window().inputs.buttons.fill(0xff);
  };
  // Cabinet 0's race is recorded, for its replays.
  steps.start_recordings = [this] {
    if (replay_support* support = cabinets_[0]->host->replay()) support->start_recording();
  };
  steps.run_frame = [this] {
    trace_stage("simulation begin");
    post_cabinet_frame(false, false);
    collect_cabinet_frame();
    trace_stage("simulation returned");
    return frame_job_->cpu_ns();
  };
  steps.pass = [this](uint64_t cpu_ns) { return finish_cabinet_pass(cpu_ns); };
  const session_frames_result result = run_due_frames(clock_, steps);
  return result.end != session_frames_end::failed && !failed_;
}

bool cabinet_session::pictures(uint64_t now_ns) {
  bool drawn_any = false;
  for (int slot = 0; slot < loop_count(); ++slot) {
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c || !displays_[static_cast<size_t>(slot)]) continue;
    local_display& display = *displays_[static_cast<size_t>(slot)];
    cabinet_view& view = views_[static_cast<size_t>(slot)];
    int width = 0;
    int height = 0;
    if (!display.renderer->output_size(width, height)) {
      say("two cabinets: display size: %s\n", SDL_GetError());
      return false;
    }
    const bool monitor = slot == live_monitor_slot;
    const bool monitor_shared =
        cabinets_[live_monitor_slot] && displays_[live_monitor_slot] == displays_[0];
    const int index = monitor ? (monitor_shared ? players_ : 0) : slot;
    const int count = monitor && !monitor_shared ? 1 : players_;
    const int layout = monitor && !monitor_shared ? 0 : static_cast<int>(layout_);
    view.place = place_view(layout, width, height, c->settings.picture_shape, index, count,
                            monitor_shared, monitor);
    if (view.place.rect.w <= 0) continue;
    karvex& machine = *c->board;
    const bool aspect_changed = std::fabs(view.aspect - view.place.machine_aspect) > 0.001f;
    const bool due = picture_due(view.next_picture_ns, now_ns, c->settings.fps);
    if (!due && !aspect_changed && !screenshot_wanted_ && !shot_due_) continue;
    trace_stage("picture preparation begin");
    trace_stage("aspect change/redraw begin");
    if (aspect_changed) {
      view.aspect = view.place.machine_aspect;
      machine.set_aspect(view.aspect);
      machine.redraw_frame();
    }
    trace_stage("aspect change/redraw returned");
    // A shown replay's picture in place of the live one.
    const replay_shown replay = replay_picture(slot, view, display);
    if (replay == replay_shown::failed) return false;
    if (replay != replay_shown::none) {
      drawn_any = drawn_any || replay == replay_shown::drawn;
      trace_stage("picture preparation returned");
      continue;
    }
    // A test shot shows its frame whole, not a blend toward the one before.
    const double phase = shot_due_ ? 1.0 : std::min(1.0, std::max(0.0, clock_.due));
    const double t = static_cast<double>(machine.frame_counter()) - 1.0 + phase;
    const uint64_t draw_start = session_now_ns();
    gpu_picture_result road = gpu_picture_result::failed;
    if (c->has_compositor) {
      // Cabinet 0's next frame may run beside the composition.
      const machine_loan loan{[this] { post_cabinet_frame(true, true); },
                              [this] {
                                if (!wait_for_cabinet_frames()) failed_ = true;
                              }};
      road = prepare_cabinet_gpu_picture(*c, view, t,
                                         slot == 0 && early_frame_ready() ? &loan : nullptr,
                                         [this](const char* stage) { trace_stage(stage); });
      if (failed_) return false;
    }
    if (road == gpu_picture_result::failed) {
      if (!prepare_cabinet_picture(view, machine, c->settings, *display.renderer, t)) return false;
    } else if (road == gpu_picture_result::whole) {
      if (!upload_cabinet_picture(view, machine, c->settings, *display.renderer)) return false;
    }
    const uint64_t drawn_ns = session_now_ns() - draw_start;
    pictures_spent_ns_ += drawn_ns;
    if (statistics_) statistics_record_.draw_ns.push_back(drawn_ns);
    trace_stage("picture preparation returned");
    drawn_any = true;
  }
  if (!drawn_any) return wait_for_cabinet_frames();

  // Each display once, at the first slot that uses it.
  for (int slot = 0; slot < loop_count(); ++slot) {
    const std::shared_ptr<local_display>& shown = displays_[static_cast<size_t>(slot)];
    if (!shown) continue;
    bool first_use = true;
    for (int before = 0; before < slot; ++before)
      if (displays_[static_cast<size_t>(before)] == shown) first_use = false;
    if (!first_use) continue;
    bool fresh = false;
    for (int other = 0; other < loop_count(); ++other)
      if (displays_[static_cast<size_t>(other)] == shown &&
          views_[static_cast<size_t>(other)].fresh)
        fresh = true;
    if (!fresh) continue;
    kxr::renderer& renderer = *shown->renderer;
    renderer.set_draw_colour(0, 0, 0, 255);
    trace_stage("clear begin");
    if (!renderer.clear()) {
      say("two cabinets: clear: %s\n", SDL_GetError());
      return false;
    }
    trace_stage("clear returned; picture/filter draw begin");
    for (int other = 0; other < loop_count(); ++other) {
      if (displays_[static_cast<size_t>(other)] != shown) continue;
      cabinet_view& view = views_[static_cast<size_t>(other)];
      view.fresh = false;
      if (!draw_cabinet_view(*shown, view, cabinets_[static_cast<size_t>(other)]->settings, other))
        return false;
    }
    trace_stage("picture/filter draw returned");
    if (slot == 0 && screenshot_wanted_) {
      screenshot_wanted_ = false;
      const cabinet_screenshot_result shot =
          save_cabinet_screenshot(renderer, data_folder_, game_id_, screenshot_counter_);
      toast(shot.words.c_str());
    }
    trace_stage("menu render begin");
    if (slot == 0 && menu_) {
      set_session_notice();
      menu_->draw();
    }
    trace_stage("menu render returned");
    if ((slot == 0 || slot == live_monitor_slot) && shot_due_) {
      const char* name = slot == 0 ? "host_window_at.png" : "host_monitor_at.png";
      if (!write_window_png(renderer, data_folder_ + "/build/" + name)) {
        say("two cabinets: test shot could not be written\n");
        return false;
      }
      log_event("test", "test: frame %llu: build/%s\n",
                static_cast<unsigned long long>(pass_state_.frames_run), name);
    }
    if (slot == 0) ++presents_counted_;
    // The next frame runs while the present waits, unless one runs already.
    if (slot == 0 && early_frame_ready()) post_cabinet_frame(false, true);
    const uint64_t present_start = session_now_ns();
    trace_stage("SDL_RenderPresent begin");
    const bool presented = renderer.present();
    trace_stage("SDL_RenderPresent returned");
    // Each present of the first display is one traced frame.
    if (slot == 0 && display_trace_frames_ > 0) --display_trace_frames_;
    const uint64_t present_ns = session_now_ns() - present_start;
    pictures_spent_ns_ += present_ns;
    if (statistics_) statistics_record_.present_ns.push_back(present_ns);
    if (!presented) {
      frame_job_->wait();
      say("two cabinets: present: %s\n", SDL_GetError());
      return false;
    }
    if (!wait_for_cabinet_frames()) return false;
  }
  if (shot_due_) {
    shot_due_ = false;
    shot_done_ = true;
  }
  return wait_for_cabinet_frames();
}

void cabinet_session::trace_stage(const char* stage) {
  log_display_frame(display_trace_frames_, stage, displays_[0] ? displays_[0]->window : nullptr);
}

// The free camera's keyboard flight on every cabinet, while cabinet 0's is
// on and the menu is closed.
void cabinet_session::fly_free_camera(uint64_t now_ns) {
  const double seconds = flight_ns_ ? static_cast<double>(now_ns - flight_ns_) / 1e9 : 0.0;
  flight_ns_ = now_ns;
  if (!cabinets_[0]->board->free_camera_on() || menu_open()) return;
  int keys = 0;
  const uint8_t* keyboard = SDL_GetKeyboardState(&keys);
  const free_camera_step step =
      free_camera_flight(std::span<const uint8_t>(keyboard, static_cast<size_t>(keys)), seconds);
  if (!step.moves()) return;
  for (int slot = 0; slot < loop_count(); ++slot)
    if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get())
      c->board->move_free_camera(step.forward, step.sideways, step.up, step.yaw, step.pitch);
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
}

// Every 500 ms the pictures presented a second, when cabinet 0 shows them.
// True when the text was refreshed.
bool cabinet_session::update_fps_text(uint64_t now_ns) {
  if (!menu_ || !menu_->ready() || !on_demand_) return false;
  if (fps_since_ns_ == 0) fps_since_ns_ = now_ns;
  const uint64_t spent = now_ns - fps_since_ns_;
  if (spent < 500'000'000u) return false;
  const double rate = static_cast<double>(presents_counted_) * 1e9 / static_cast<double>(spent);
  menu_->set_fps_text(cabinets_[0]->settings.show_fps
                          ? std::to_string(static_cast<int>(std::lround(rate))) + " FPS"
                          : std::string());
  fps_since_ns_ = now_ns;
  presents_counted_ = 0;
  return true;
}

// After 120 frames of statistics: the players' window titles and the perf
// line, then the count starts again.
void cabinet_session::show_statistics(uint64_t now_ns) {
  if (!statistics_ || counted_frames(pass_state_) < 120) return;
  const std::string title = session_title_text(product_, statistics_record_, pass_state_, now_ns);
  for (int slot = 0; slot < players_; ++slot) {
    const std::shared_ptr<local_display>& display = displays_[static_cast<size_t>(slot)];
    if (display && (slot == 0 || display != displays_[0]))
      SDL_SetWindowTitle(display->window, title.c_str());
  }
  say("%s", session_perf_line(players_, statistics_record_, pass_state_, now_ns).c_str());
  reset_session_statistics(statistics_record_, pass_state_, now_ns);
}

uint64_t cabinet_session::pace_ns() const {
  return session_pace_ns(pace_, session_now_ns());
}

uint64_t cabinet_session::next_frame_ns() const {
  return session_next_frame_ns(clock_,
                               {.paused = paused_, .fast = fast_forward_ || pass_state_.boot_wait});
}

void cabinet_session::sleep_until_due(uint64_t now_ns) {
  session_sleep_inputs in;
  in.now_ns = now_ns;
  in.paused = paused_;
  in.fast_forward = fast_forward_;
  in.pictures_skipped = pictures_skipped_;
  in.boot_wait = pass_state_.boot_wait;
  uint64_t next = 0;
  for (int slot = 0; slot < loop_count(); ++slot) {
    const uint64_t at = views_[static_cast<size_t>(slot)].next_picture_ns;
    if (cabinets_[static_cast<size_t>(slot)] && at != 0 && (next == 0 || at < next)) next = at;
  }
  in.next_picture_ns = next;
  const session_sleep sleep = session_sleep_deadline(clock_, in);
  if (!sleep.sleep) return;
  const uint64_t rest_from = session_now_ns();
  // A stepped pass has no real time to wait for but a linked peer's block,
  // for as long as the rest would be.
  if (session_pace_stepped(pace_)) {
    if (clock_.waiting) rest_until(rest_from + (sleep.deadline_ns - now_ns));
  } else {
    rest_until(sleep.deadline_ns);
  }
  if (statistics_) statistics_record_.sleep_ns += session_now_ns() - rest_from;
}
