// What the session's events and hot keys do.
#include <SDL.h>

#include "base/log/log.h"
#include "board/game/control_layout.h"
#include "games/game_host/game_host.h"
#include "host/controls/gamepads.h"
#include "host/display/fullscreen.h"
#include "host/menu/cabinet_root_menu.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_display_settings.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_monitor_window.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

}  // namespace

// Also handed as a callback to the scale, shape and fullscreen changes below, so they can restart
// the sound queue and the session clock together.
void cabinet_session::restart_audio_and_clock() {
  if (audio_open_) audio_.restart_queue(SDL_GetTicks64());
  restart_session_clock(clock_, pace_ns());
}

void cabinet_session::clear_pad_state() {
  held_ = {};
  spare_held_ = {};
}

void cabinet_session::log_display(const SDL_Event& event) {
  if (!displays_[0]) return;
  log_display_event(event, displays_[0]->window, displays_[0]->renderer.get(),
                    display_trace_frames_);
}

void cabinet_session::trace_input(const SDL_ControllerButtonEvent& button) {
  // Pad ids as the gamepads keep them: no pad is no_gamepad.
  const auto pad_id = [this](size_t player) {
    return static_cast<unsigned>(
        pads_[player] ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads_[player]))
                      : no_gamepad);
  };
  // SDL returns null for a button it has no name for; the log line then prints "unknown", as a
  // null must not reach %s.
  const char* name =
      SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button.button));
  log_event("input",
            "input: time=%llu controller=%u button=%s %s player1=%u player2=%u start1=%d "
            "start2=%d menu=%d cabinets=%d join=%d can_join=%d\n",
            static_cast<unsigned long long>(SDL_GetTicks64()), static_cast<unsigned>(button.which),
            name ? name : "unknown", button.state == SDL_PRESSED ? "down" : "up", pad_id(0),
            pad_id(1), player_controls_[0].pads[start_input], player_controls_[1].pads[start_input],
            menu_open() ? 1 : 0, players_, join_queued_ ? 1 : 0,
            cabinets_[0]->host->ready_for_lan() ? 1 : 0);
}

// Without a menu this is false, so the event counts as not handled.
bool cabinet_session::menu_event(const SDL_Event& event) {
  return menu_ && menu_->handle_event(event);
}

void cabinet_session::quit() {
  running_ = false;
}

void cabinet_session::fast_forward(bool on) {
  fast_forward_ = on;
  // Sound already queued is dropped only on the way in; switching fast forward off leaves the
  // queue alone.
  if (on && audio_open_) audio_.clear();
}

void cabinet_session::foreground() {
  if (audio_open_) audio_.reopen_stalled_playback(!paused_, SDL_GetTicks64(), true, paused_);
  restart_session_clock(clock_, pace_ns());
}

void cabinet_session::reopen_pads() {
  std::array<const player_controls*, player_slots> controls{};
  for (size_t i = 0; i < controls.size(); ++i) controls[i] = &player_controls_[i];
  // When this returns false the method stops here: the held buttons keep their state and the menu
  // is not refreshed.
  if (!open_cabinet_gamepads(pads_, controls, false, wanted_pad_ids_)) return;
  clear_every_pad_state();
  if (menu_) menu_->refresh();
}

// A press passes through a fixed order of takers: the replay, the Back hold, the quick restart
// menu, and last the claim of a player. Each of them that takes the press returns, so one press
// cannot both open the menu and claim a player.
void cabinet_session::pad_button(const SDL_ControllerButtonEvent& button) {
  if (replay_pad_button(button)) return;
  const auto slot_of_pad = [this](SDL_JoystickID which) {
    // The search runs to max_players_ rather than players_, so the pad of someone who has not
    // joined is found too and can reach claim_player below.
    for (int slot = 0; slot < max_players_; ++slot) {
      SDL_GameController* pad = pads_[static_cast<size_t>(slot)];
      if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == which) return slot;
    }
    return -1;
  };
  int slot = slot_of_pad(button.which);
  if (slot < 0) {
    // A pad that is no player's: the pads are opened again, and the press
    // counts from the slot the pad then has.
    reopen_pads();
    slot = slot_of_pad(button.which);
    if (slot < 0) return;
  }
  // The slot says where the pad sits in pads_; the player, looked up separately, says whose
  // cabinet it works. A negative player skips the hold and menu steps, but the claim at the end
  // still uses the slot.
  const int player = pad_player(button.which);
  if (!menu_open() && player >= 0) {
    cabinet_pad_state& own = cabinets_[static_cast<size_t>(player)]->pad_state;
    // Back only starts a hold here: the time is noted and the used mark cleared, so a button from
    // an earlier hold does not count against this one. The return keeps the press from going on to
    // the claim.
    if (button.button == SDL_CONTROLLER_BUTTON_BACK && back_holds_for_menu(player)) {
      own.menu_button_down = true;
      own.menu_button_used = false;
      own.hold_ms = SDL_GetTicks64();
      return;
    }
    // Another button during the hold uses it: the release opens no menu.
    const bool uses_hold = button.button == SDL_CONTROLLER_BUTTON_RIGHTSTICK ||
                           button.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER ||
                           button.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER ||
                           button.button == SDL_CONTROLLER_BUTTON_START;
    if (own.menu_button_down && uses_hold) own.menu_button_used = true;
    // Player 1's Start opens the menu here only if solo_quick_restart_pad() agrees; otherwise it
    // falls through and is treated as a possible claim.
    if (player == 0 && button.button == SDL_CONTROLLER_BUTTON_START && menu_ && menu_->ready() &&
        solo_quick_restart_pad()) {
      open_menu();
      return;
    }
  }
  // A player slot's pad Start button claims player 1 or asks to join.
  if (player_controls_[static_cast<size_t>(slot)].pads[start_input] == button.button)
    claim_player(slot);
}

// Goes over all five slots, not just those in play. Cabinets with a compositor lose it along with
// their GPU backends, while the views of every slot are released and their next picture time set
// to 0.
void cabinet_session::render_device_reset() {
  for (int slot = 0; slot < cabinet_slots; ++slot) {
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (c && c->has_compositor) {
      // The GPU 3D lived on the lost device too: the CPU draws it from now on.
      release_cabinet_compositor(*c);
      c->board->renderer().gpu.backend.reset();
      c->board->renderer().gpu.gpu3d_on = false;
      c->backend.reset();
      c->shares_device = false;
      say("two cabinets: renderer reset; drawing whole pictures until restart\n");
    }
    const std::shared_ptr<local_display>& display = displays_[static_cast<size_t>(slot)];
    // A slot without a display still has its view released, with a null renderer.
    views_[static_cast<size_t>(slot)].release(display ? display->renderer.get() : nullptr);
    views_[static_cast<size_t>(slot)].next_picture_ns = 0;
  }
}

void cabinet_session::open_menu() {
  if (menu_context_) two_cabinet_open_menu(*menu_context_);
}

// The key goes to the first that wants it: the LAN session, the replay, the menu for a lone
// player, then opening a replay. Only when none of them takes it does it toggle the pause.
void cabinet_session::pause_key() {
  if (lan_pause_key()) return;
  if (replay_pause_key()) return;
  // One player racing alone with replays kept: P opens the menu, whose rows
  // lead to the replay and back to the race.
  const game_host& first = *cabinets_[0]->host;
  if (menu_ && menu_->ready() && players_ == 1 && lan_state_ == 0 && cabinets_[0]->host->replay() &&
      first.can_quick_restart()) {
    open_menu();
    return;
  }
  // With a ready menu and more than one player the replay is not even tried, so the key simply
  // pauses.
  if (!(menu_ && menu_->ready() && players_ > 1) && open_replay_on_pause()) return;
  key_paused_ = !key_paused_;
  paused_ = key_paused_;
  tell_pause_change();
  if (audio_open_) audio_.pause(paused_);
  // The clock is restarted on resuming only, so the time spent paused is not counted as frames to
  // catch up.
  if (!paused_) restart_session_clock(clock_, pace_ns());
}

void cabinet_session::quick_restart() {
  quick_restart_from(true);
}

void cabinet_session::reset() {
  // Only a request is left here; the cabinets are not reset inside the key handler.
  reset_wanted_ = true;
}

void cabinet_session::toast(const char* words) {
  log_event("cabinets", "two cabinets: toast: %s\n", words);
  // The words are logged in any case, but shown only while a menu is ready.
  if (menu_ && menu_->ready()) menu_->show_toast(words, 4.0, 0);
}

void cabinet_session::free_camera() {
  // Player 1's cabinet decides the new state, and that one value is passed on, rather than each
  // cabinet flipping its own.
  const bool on = !cabinets_[0]->board->free_camera_on();
  set_cabinets_free_camera(*menu_context_, on);
  toast(on ? "Free camera on" : "Free camera off");
}

void cabinet_session::next_render_scale() {
  // Steps through 1 to 6 and wraps: 5 gives 6, and 6 % 6 + 1 gives 1. The players' cabinets all
  // take the value worked out from player 1's, even if theirs differed.
  const int scale = cabinets_[0]->settings.scale % 6 + 1;
  for (int slot = 0; slot < players_; ++slot)
    if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get()) c->settings.scale = scale;
  apply_cabinet_display_settings(cabinets_, players_, [this] { restart_audio_and_clock(); });
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
  say("two cabinets: render scale %d\n", scale);
}

void cabinet_session::next_picture_shape() {
  // Shapes run from 0 to 5, so the remainder alone wraps them: 5 becomes 0.
  const int shape = (cabinets_[0]->settings.picture_shape + 1) % 6;
  // A true result means the new shape needs a reset, which is requested here and not done at once.
  if (set_cabinet_picture_shape(cabinets_, players_, shape, [this] { restart_audio_and_clock(); }))
    reset_wanted_ = true;
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
}

void cabinet_session::statistics() {
  statistics_ = !statistics_;
  pass_state_.frame_timings = statistics_;
  // The record starts afresh on both switches, so figures from an earlier spell do not mix with
  // new ones.
  reset_session_statistics(statistics_record_, pass_state_, session_now_ns());
  for (int slot = 0; slot < loop_count(); ++slot) {
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c) continue;
    c->settings.frame_timings = statistics_;
    c->settings_changed = true;
  }
  if (statistics_) return;
  // Reached only when the statistics go off: the window titles return to the plain product name.
  for (const std::shared_ptr<local_display>& display : displays_)
    if (display) SDL_SetWindowTitle(display->window, product_.c_str());
}

void cabinet_session::switch_layout() {
  if (!on_demand_) return;
  // Two layouts alternate; a value other than side by side turns into side by side.
  layout_ = layout_ == cabinet_layout::side_by_side ? cabinet_layout::top_bottom
                                                    : cabinet_layout::side_by_side;
  say("two cabinets: layout %s\n",
      layout_ == cabinet_layout::top_bottom ? "top-bottom" : "side-by-side");
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
}

void cabinet_session::toggle_fullscreen() {
  local_display& display = *displays_[0];
  const bool on = !window_is_fullscreen(display.fullscreen, display.window);
  if (!set_cabinet_fullscreen(display, cabinets_, players_, on, display_trace_frames_,
                              [this] { restart_audio_and_clock(); }))
    failed_ = true;
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
  if (menu_) menu_->refresh();
}

void cabinet_session::screenshot() {
  screenshot_wanted_ = true;
}
