// The race replay in the single-cabinet loop: the view's hooks into the
// loop, P and the replay keys, the menu's replay requests, the quick
// restart, and the pass while a replay is shown with its picture.
#include <SDL.h>

#include <algorithm>

#include "base/log/log.h"
#include "board/game/game_context.h"
#include "board/game/input_frame.h"
#include "games/game_host/game_host.h"
#include "host/controls/live_inputs.h"
#include "host/controls/player_controls.h"
#include "host/display/display_settings.h"
#include "host/display/picture_fallbacks.h"
#include "host/loop/cabinet_loop.h"
#include "host/loop/replay_picture.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"

replay_loop_hooks cabinet_loop::replay_hooks() {
  replay_loop_hooks hooks;
  hooks.wait_game_thread = [this] { wait_game_thread(); };
  hooks.now = [] { return static_cast<unsigned long long>(SDL_GetTicks64()) * 1000000ull; };
  hooks.live_paused = [this] { return paused_; };
  hooks.set_live_paused = [this](bool on) { set_paused(on); };
  hooks.menu_open = [this] { return menu_open(); };
  // Called at every open and close, when the replay machine comes or goes:
  // screenshots take it up again from the next pass.
  hooks.release_compositor_textures = [this] {
    run_.compositor.release_textures();
    run_.composed_picture = nullptr;
    run_.replay_machine = nullptr;
  };
  hooks.clear_audio = [this] { run_.sound.clear(); };
  hooks.pause_audio_device = [this](bool on) { run_.sound.pause(on); };
  hooks.redraw_live_picture = [this] {
    machine_.redraw_frame();
    run_.picture_new = true;
  };
  hooks.reset_hold = [this] { hold_ = interpolation_hold{}; };
  hooks.restart_machine_clock = [this] {
    clock_.pacing.machine_clock = static_cast<double>(clock_.pacing.frames_run);
  };
  hooks.clear_picture_state = [this] {
    picture_due_ = false;
    uploaded_pictures_ = 0;
  };
  hooks.toast = [this](const std::string& words) { tell(words); };
  hooks.gpu3d_failed = [this](karvex& replay) { replay_gpu3d_failed(run_, replay); };
  hooks.gpu3d_on_cpu = [this] { return run_.replay_gpu3d_on_cpu; };
  return hooks;
}

replay_control_state cabinet_loop::replay_controls() const {
  replay_control_state state;
  int key_count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&key_count);
  const SDL_Scancode camera = camera_scancode(machine_, run_.settings);
  if (keys) {
    state.camera_key = camera != SDL_SCANCODE_UNKNOWN && keys[camera];
    state.car_direction =
        (keys[SDL_SCANCODE_RIGHTBRACKET] ? 1 : 0) - (keys[SDL_SCANCODE_LEFTBRACKET] ? 1 : 0);
  }
  live_pad pad;
  if (run_.pads[0]) {
    pad = read_live_pad(run_.pads[0]);
    state.right_trigger = pad.state.right_trigger;
    state.left_trigger = pad.state.left_trigger;
  }
  // The look-back view's binding, by key or pad button.
  state.look_back = keys && input_down(run_.host.control_layout(), run_.settings.players[0],
                                       {keys, static_cast<size_t>(key_count)},
                                       run_.pads[0] ? &pad.state : nullptr, "look_back");
  return state;
}

void cabinet_loop::open_replay_view(bool pause_live, bool resume) {
  replay_->open(pause_live, resume, run_.settings.background_filter,
                run_.settings.antialiasing == 0, replay_controls());
  replay_active_ = replay_->shown();
}

// P's last rule: the replay opens over the paused live game.
void cabinet_loop::open_replay() {
  open_replay_view(true, false);
  set_paused(true);
}

void cabinet_loop::quick_restart() {
  quick_restart_race(run_.host, machine_, replay_hooks(), [this] { pad_menu_ = {}; });
}

// A key while the replay is shown and the menu is closed; false when the
// key acts as during live play.
bool cabinet_loop::replay_key_event(const SDL_KeyboardEvent& key) {
  if (!replay_->shown()) return false;
  const replay_control control = replay_key(key, camera_scancode(machine_, run_.settings));
  switch (control) {
    case replay_control::live:
      return false;
    case replay_control::none:
    case replay_control::camera_2:  // the pass acts on the camera key's edge
      return true;
    case replay_control::menu_or_close:
      if (run_.host.can_quick_restart() && menu_usable()) {
        open_menu();
      } else {
        replay_->close();
      }
      break;
    case replay_control::close_then_live:
      replay_->close();
      replay_active_ = false;
      return false;
    case replay_control::open_menu:
      open_menu();
      break;
    default:
      replay_->act(control);
      break;
  }
  replay_active_ = replay_->shown();
  return true;
}

// A button of the player's pad while the replay is shown; false when no
// replay is shown.
bool cabinet_loop::replay_pad_event(SDL_GameController* pad,
                                    const SDL_ControllerButtonEvent& button) {
  if (!replay_->shown()) return false;
  if (button.type != SDL_CONTROLLERBUTTONDOWN) return true;
  replay_pad_facts facts;
  facts.view_held = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_BACK) != 0;
  facts.restartable_race = run_.host.can_quick_restart();
  bool view_used = false;
  const replay_control control = replay_pad_button(button.button, facts, view_used);
  if (control == replay_control::open_menu) {
    open_menu();
  } else {
    replay_->act(control);
  }
  replay_active_ = replay_->shown();
  return true;
}

void cabinet_loop::serve_replay_requests() {
  const bool watch = watch_replay_request_;
  const bool back = replay_request_;
  watch_replay_request_ = false;
  replay_request_ = false;
  const bool filter = run_.settings.background_filter;
  const bool low = run_.settings.antialiasing == 0;
  if (watch) replay_->watch(filter, low, replay_controls());
  if (back) replay_->back_to_replay(filter, low, replay_controls());
  // Resume (or Exit replay) over a shown replay: back to the live race.
  if (resume_request_ && replay_->shown()) {
    resume_request_ = false;
    replay_->back_to_live();
  }
  replay_active_ = replay_->shown();
}

// The display's rate while the pictures are paced evenly, for the
// playback's own pacing (the live clock is held while a replay is shown).
double cabinet_loop::replay_refresh_hz() const {
  const bool unseen =
      (SDL_GetWindowFlags(run_.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(run_.window);
  const double rate =
      display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0.0;
  return replay_refresh_rate(run_.no_even_pace, run_.hidden,
                             run_.renderer && run_.renderer->vsync(), unseen, rate);
}

// Each pass while a replay is shown: the view's step, then, with no frame
// pending on the playback, its picture at the playback's moment in place of
// the live board's.
void cabinet_loop::replay_pass() {
  run_.replay_machine = nullptr;
  replay_picture_ = replay_shown::none;
  if (!replay_->shown()) {
    replay_active_ = false;
    return;
  }
  if (!replay_->pass(machine_, replay_controls(), menu_open() || menu_was_open_,
                     replay_refresh_hz())) {
    replay_active_ = false;
    return;
  }
  karvex* replay = replay_->machine();
  run_.replay_machine = replay;
  if (!replay || replay_->session()->frame_pending()) return;
  run_.replay_moment_offset = replay_moment_offset(replay_->session()->clock());
  const double t = static_cast<double>(replay->frame_counter()) - 1.0 + run_.replay_moment_offset;
  const uint64_t began = loop_now_ns();
  const replay_picture_made made = make_replay_picture(run_, *replay, t, replay_parts_);
  pass_trace_.row().draw_ms += static_cast<double>(loop_now_ns() - began) / 1e6;
  switch (made) {
    case replay_picture_made::size_differs:
      run_.replay_machine = nullptr;
      replay_->picture_size_differs();
      replay_active_ = false;
      return;
    case replay_picture_made::whole:
      replay_picture_ = replay_shown::whole;
      break;
    case replay_picture_made::composed:
      replay_picture_ = replay_shown::composed;
      break;
  }
  replay_->changed = false;
}

bool cabinet_loop::show_replay_picture() {
  if (!replay_->shown()) return false;
  picture_kind_ = 'X';
  if (replay_picture_ == replay_shown::none) return true;
  picture_kind_ = 'F';
  shown_pictures_ += 1;
  fps_pictures_ += 1;
  if (replay_picture_ == replay_shown::whole && !upload_board_picture(run_))
    log_once({"display", "picture upload failed"}, "display: picture upload failed: %s\n",
             SDL_GetError());
  return true;
}
