/*
 * Runs a race replay over the held live game. open() starts a session, pauses the live game and
 * its sound, and close() undoes this in a set order. In between, pass() runs once per loop pass:
 * it follows the live render settings, turns held controls into single presses, then advances the
 * session. The loop is reached through the hooks, and `shown_`, `session_` and `edges_` carry the
 * state from pass to pass. Errors from the session come back as text and end up as toasts.
 */
#include "host/loop/replay_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "games/game_host/game_host.h"
#include "host/pacing/loop_clock.h"
#include "machine/karvex.h"

namespace {

// A trigger counts as held past this axis value.
constexpr int trigger_held = 16000;

}  // namespace

// The result is either 0 or a finite positive rate: a NaN, infinite, zero or negative display rate
// also becomes 0.
double replay_refresh_rate(bool no_even_pace, bool hidden_run, bool vsync, bool window_unseen,
                           double display_hz) {
  if (no_even_pace || hidden_run || !vsync || window_unseen) return 0.0;
  return std::isfinite(display_hz) && display_hz > 0.0 ? display_hz : 0.0;
}

// The shown moment's distance from the playback's position, at most a
// frame either way; a phase that is no number counts as none.
double replay_moment_offset(const race_replay::playback_clock& clock) {
  const double phase = std::isfinite(clock.phase) ? std::clamp(clock.phase, -1.0, 1.0) : 0.0;
  // The sign follows the playback: direction -1 with phase 0.25 gives -0.25.
  return clock.direction * phase;
}

double replay_bar_fraction(unsigned long long position, unsigned long long length,
                           const race_replay::playback_clock& clock) {
  if (length == 0) return 0.0;
  const double moved = replay_moment_offset(clock);
  // Position 50 of 200 with an offset of 0.5 gives 50.5 / 200 = 0.2525. The clamp is for the ends,
  // where position 0 with an offset of -0.5 would fall below 0.
  return std::clamp((static_cast<double>(position) + moved) / static_cast<double>(length), 0.0,
                    1.0);
}

replay_bar make_replay_bar(const race_replay::playback_state& playback,
                           const race_replay::playback_clock& clock, double speed) {
  // Both times are counted at the machine's own frame rate, so the chosen playback speed does not
  // change the duration shown.
  const double rate = pacing::machine_frame_rate;
  replay_bar bar;
  bar.fraction = replay_bar_fraction(playback.position, playback.frame_count, clock);
  bar.speed = race_replay::speed_label(speed);
  bar.position =
      race_replay::position_text(playback.position, playback.frame_count, clock, rate);
  bar.duration = race_replay::duration_text(playback.frame_count, rate);
  return bar;
}

bool replay_view::available() const {
  replay_support* support = host_.replay();
  return support && support->has_recording();
}

// An unset hook counts as no.
bool replay_view::gpu3d_on_cpu() const {
  return hooks_.gpu3d_on_cpu && hooks_.gpu3d_on_cpu();
}

// `changed` is marked whether or not there was an error, so a seek that succeeds marks it too; an
// empty error shows no toast.
void replay_view::show_error(const char* prefix, const std::string& error, bool mark_changed) {
  if (mark_changed) changed = true;
  if (!error.empty()) hooks_.toast(prefix + error);
}

// Over a shown replay, `pause_live` decides: false closes the replay, true keeps it and pauses its
// playback. Otherwise a session is started, and every failure returns before `shown_` is set and
// before the live game's pause or sound is touched.
void replay_view::open(bool pause_live, bool resume, bool background_filter, bool low_antialiasing,
                       const replay_control_state& controls) {
  if (shown_) {
    if (!pause_live) {
      close();
      return;
    }
    if (session_) session_->pause(hooks_.now());
    changed = true;
    return;
  }
  replay_support* support = host_.replay();
  if (!support || !support->has_recording()) {
    hooks_.toast("Race replay is available only in a solo Quendrive game");
    return;
  }
  hooks_.wait_game_thread();
  // `resume` wins over the other two: the replay starts playing even when the live game is paused.
  const bool start_paused = resume ? false : pause_live || hooks_.live_paused();
  const unsigned long long now = hooks_.now();
  try {
    if (!session_) session_ = support->open_session(now);
    if (!session_) {
      hooks_.toast("Race replay failed: no session");
      return;
    }
    const std::string error =
        session_->start(start_paused, now, background_filter, low_antialiasing);
    // This failure keeps `session_`, so the next open() starts the same one again, while the
    // exceptions below drop it.
    if (!error.empty()) {
      hooks_.toast(error);
      return;
    }
  } catch (const std::bad_alloc&) {
    session_.reset();
    hooks_.toast("Could not allocate the race replay machine");
    return;
  } catch (const std::exception& failure) {
    session_.reset();
    hooks_.toast(std::string("Race replay failed: ") + failure.what());
    return;
  }
  shown_ = true;
  changed = true;
  hooks_.release_compositor_textures();
  // Controls already held at the opening count as seen, so the first pass does not take them for
  // new presses.
  edges_ = controls;
  // Read before the live game is paused on the next line. It comes out true only for a `resume`
  // over a paused live game; after a replay that started paused, close() lets the live game run.
  paused_before_replay_ = start_paused ? false : hooks_.live_paused();
  hooks_.set_live_paused(true);
  hooks_.clear_audio();
  hooks_.pause_audio_device(true);
}

void replay_view::close() {
  if (!shown_) return;
  hooks_.wait_game_thread();
  session_.reset();
  // The next session's machine then counts as new even if it lands at the same address.
  failures_machine_ = nullptr;
  shown_ = false;
  changed = false;
  hooks_.release_compositor_textures();
  hooks_.set_live_paused(paused_before_replay_);
  hooks_.redraw_live_picture();
  hooks_.reset_hold();
  // The clock is set level with the frames already run, so the live game owes none for the time
  // spent in the replay.
  hooks_.restart_machine_clock();
  hooks_.clear_audio();
  // Reads the pause state restored above, so it has to come after set_live_paused().
  hooks_.pause_audio_device(hooks_.live_paused() || hooks_.menu_open());
  hooks_.toast("Replay closed; live race restored");
}

void replay_view::set_direction(int direction) {
  if (!session_) return;
  show_error("Replay seek failed: ", session_->set_direction(direction, hooks_.now()), true);
}

void replay_view::toggle_pause() {
  if (!session_) return;
  show_error("Replay seek failed: ", session_->toggle_pause(hooks_.now()), false);
}

void replay_view::rewind() {
  if (!session_) return;
  show_error("Replay seek failed: ", session_->rewind(hooks_.now()), true);
}

void replay_view::step_forward() {
  if (!session_) return;
  const race_replay::playback_state playback = session_->playback();
  // At the last frame there is nothing to step to: the replay plays on.
  if (session_->paused() && playback.position < playback.frame_count) {
    show_error("Replay seek failed: ", session_->step_forward(hooks_.now()), true);
  } else {
    // While playing, this also turns a backwards playback round to forwards.
    set_direction(1);
  }
}

void replay_view::change_speed(int step) {
  if (session_) show_error("", session_->change_speed(step, hooks_.now()), false);
}

void replay_view::set_camera(int camera) {
  if (session_) show_error("", session_->set_camera(camera), false);
}

void replay_view::switch_car(int direction) {
  if (session_) show_error("", session_->switch_car(direction), false);
}

void replay_view::act(replay_control control) {
  switch (control) {
    case replay_control::camera_2:
      set_camera(2);
      break;
    case replay_control::camera_1:
      set_camera(1);
      break;
    case replay_control::rewind:
      rewind();
      break;
    case replay_control::pause_or_play:
      toggle_pause();
      break;
    case replay_control::speed_step_0:
      change_speed(0);
      break;
    case replay_control::play_backwards:
      set_direction(-1);
      break;
    case replay_control::forward:
      step_forward();
      break;
    case replay_control::speed_up:
      change_speed(1);
      break;
    case replay_control::speed_down:
      change_speed(-1);
      break;
    case replay_control::previous_car:
      switch_car(-1);
      break;
    case replay_control::next_car:
      switch_car(1);
      break;
    case replay_control::close:
      close();
      break;
    case replay_control::geometry_toast:
      hooks_.toast("Close the replay before changing display geometry");
      break;
    // The controls left over, such as `live` and `open_menu`, are for the loop to handle and do
    // nothing here.
    default:
      break;
  }
}

// False means there is no replay to show: none was open, or the update failed and closed it.
bool replay_view::pass(const karvex& live, const replay_control_state& controls, bool menu_open,
                       double refresh_hz) {
  if (!shown_ || !session_) return false;
  karvex* replay = session_->machine();
  if (replay) {
    render3d::gpu_frame_state& gpu = replay->renderer().gpu;
    // A machine seen for the first time gives the starting count, so failures from before are not
    // reported.
    if (failures_machine_ != replay) {
      failures_machine_ = replay;
      gpu3d_failures_seen_ = gpu.failures;
    }
    if (gpu.failures != gpu3d_failures_seen_) {
      // Noted before the hook runs, so a count going from 2 to 5 between passes is reported once.
      gpu3d_failures_seen_ = gpu.failures;
      if (!gpu3d_on_cpu() && hooks_.gpu3d_failed) hooks_.gpu3d_failed(*replay);
    }
    // The replay's 3D kept on the CPU is its own choice, not a change of
    // the live settings it follows.
    const bool on_cpu = gpu3d_on_cpu();
    // The live value is lent for the copy and taken back after it; otherwise a replay held at
    // false under a live true would differ again on the next pass.
    if (on_cpu) gpu.gpu3d_on = live.renderer().gpu.gpu3d_on;
    const bool settings_changed = replay->copy_render_settings(live);
    if (on_cpu) gpu.gpu3d_on = false;
    if (settings_changed && !session_->frame_pending()) {
      replay->redraw_frame();
      changed = true;
    }
  }
  if (!menu_open) {
    if (controls.camera_key && !edges_.camera_key) set_camera(2);
    // A press is the crossing: 15000 then 17000 asks for camera 1, while staying at 17000 does
    // nothing more. Exactly 16000 is not yet held.
    if (controls.right_trigger > trigger_held && edges_.right_trigger <= trigger_held)
      set_camera(1);
    if (controls.left_trigger > trigger_held && edges_.left_trigger <= trigger_held) set_camera(2);
    // Going from 0 to 1 or from -1 to 1 switches once, and holding does not repeat.
    if (controls.car_direction != edges_.car_direction && controls.car_direction != 0 &&
        !controls.camera_key)
      switch_car(controls.car_direction);
  }
  // Updated with the menu open as well, so a key still held when the menu closes is not a new
  // press.
  edges_ = controls;
  const std::string error = session_->update(hooks_.now(), refresh_hz, menu_open);
  if (!error.empty()) {
    // Closing first puts the error's toast after the one close() shows.
    close();
    hooks_.toast("Replay stopped: " + error);
    return false;
  }
  // The playback may have made its machine in the update.
  replay = session_->machine();
  if (replay && !session_->frame_pending()) {
    const bool look_back = controls.look_back && !menu_open;
    if (replay->look_back() != look_back) {
      replay->set_look_back(look_back);
      // A smoothed replay picture is drawn anew every pass.
      if (!replay->smoothing()) {
        replay->redraw_frame();
        changed = true;
      }
    }
  }
  return true;
}

void replay_view::picture_size_differs() {
  close();
  hooks_.toast("Replay picture size differs from the live display");
}

void replay_view::watch(bool background_filter, bool low_antialiasing,
                        const replay_control_state& controls) {
  open(true, false, background_filter, low_antialiasing, controls);
  // A shown replay has already paused the live game and the sound; when opening failed, that is
  // done here, so the live game is held either way.
  if (shown_) return;
  hooks_.set_live_paused(true);
  hooks_.pause_audio_device(true);
}

// The calls after close() override what it restored: the live game runs and sounds even if it was
// paused before the replay or the menu is open.
void replay_view::back_to_live() {
  close();
  hooks_.clear_picture_state();
  hooks_.set_live_paused(false);
  hooks_.restart_machine_clock();
  hooks_.pause_audio_device(false);
}

void replay_view::back_to_replay(bool background_filter, bool low_antialiasing,
                                 const replay_control_state& controls) {
  open(false, true, background_filter, low_antialiasing, controls);
}

double replay_view::bar_fraction() const {
  if (!session_) return 0.0;
  const race_replay::playback_state playback = session_->playback();
  return replay_bar_fraction(playback.position, playback.frame_count, session_->clock());
}

replay_bar replay_view::bar() const {
  if (!shown_ || !session_) return {};
  return make_replay_bar(session_->playback(), session_->clock(), session_->speed());
}

// The game thread is waited for before the host is asked. A refusal returns false with sound, pads
// and clock untouched.
bool quick_restart_race(game_host& host, karvex& machine, const replay_loop_hooks& hooks,
                        const std::function<void()>& reset_pads) {
  hooks.wait_game_thread();
  if (!host.quick_restart()) {
    hooks.toast("Quick restart is available during the solo race countdown or race.");
    return false;
  }
  // Samples still waiting in the machine go as well as the sound output's, so the old race is not
  // heard after the restart.
  machine.audio_samples().clear();
  hooks.clear_audio();
  if (reset_pads) reset_pads();
  hooks.reset_hold();
  hooks.restart_machine_clock();
  hooks.toast("Race restarted");
  return true;
}
