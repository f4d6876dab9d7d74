// The session's race replays as the runner drives them: the replays' hooks
// into the session, the replay keys and pad commands, P and the quick
// restart over a shown replay, the menu's replay requests, each shown
// replay's picture in its cabinet's view and the replay bar.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "board/game/control_layout.h"
#include "games/game_host/game_host.h"
#include "host/compositor/gpu_compositor.h"
#include "host/controls/gamepads.h"
#include "host/loop/replay_keys.h"
#include "host/loop/replay_view.h"
#include "host/menu/cabinet_root_menu.h"
#include "host/menu/menu_ui.h"
#include "host/pacing/loop_clock.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_replays.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

namespace {

// The replay pad buttons of the test pads beyond SDL's gamepad buttons.
constexpr int pad_button_toggle_pause = 21;
constexpr int pad_button_toggle_speed = 24;

// What the pad prints on its face button `button` (SDL2 tells the pad's
// kind, not its labels).
int face_label(SDL_GameController* pad, int button) {
  // A null pad, a pad of another kind or a button outside the four face buttons gives
  // label_unknown, so the caller must cope with an unnamed face.
  if (!pad) return label_unknown;
  const SDL_GameControllerType type = SDL_GameControllerGetType(pad);
  const bool playstation = type == SDL_CONTROLLER_TYPE_PS3 || type == SDL_CONTROLLER_TYPE_PS4 ||
                           type == SDL_CONTROLLER_TYPE_PS5;
  const bool xbox = type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
  if (!playstation && !xbox) return label_unknown;
  switch (button) {
    // SDL names the face buttons by the Xbox layout, so its A is the cross on a PlayStation pad
    // and its Y the triangle.
    case SDL_CONTROLLER_BUTTON_A:
      return playstation ? label_cross : label_a;
    case SDL_CONTROLLER_BUTTON_B:
      return playstation ? label_circle : label_b;
    case SDL_CONTROLLER_BUTTON_X:
      return playstation ? label_square : label_x;
    case SDL_CONTROLLER_BUTTON_Y:
      return playstation ? label_triangle : label_y;
    default:
      return label_unknown;
  }
}

}  // namespace

// Builds the replays on the first call and returns the same object afterwards. The hooks capture
// this session, so it must stay at its address for as long as the replays live. paused_ is handed
// over by reference, because starting and closing a replay change the session's own pause.
session_replays& cabinet_session::replays() {
  if (replays_) return *replays_;
  session_replay_hooks hooks;
  hooks.facts = [this] {
    session_replay_facts facts;
    facts.players = players_;
    facts.local_multiplayer = on_demand_;
    facts.lan_game = lan_link_mode_ != 0;
    facts.lan_room = lan_state_ != 0;
    facts.join_queued = false;  // no joins by Start in the session yet
    facts.menu_ready = menu_ && menu_->ready();
    facts.menu_open = menu_open();
    facts.statistics = statistics_;
    return facts;
  };
  // The index is not checked here, so the slot must already be in range; player_cabinet does that
  // before it asks. An empty slot gives null.
  hooks.cabinet_at = [this](int slot) { return cabinets_[static_cast<size_t>(slot)].get(); };
  hooks.now = [this] { return static_cast<unsigned long long>(pace_ns()); };
  hooks.toast = [this](const std::string& words) { toast(words.c_str()); };
  hooks.log = [](const std::string& line) { cabinet_log::say("%s", line.c_str()); };
  hooks.restart_clock = [this] { restart_session_clock(clock_, pace_ns()); };
  // The three audio hooks do nothing while audio is not open, so the replay code can call them
  // without asking first.
  hooks.clear_audio = [this] {
    if (audio_open_) audio_.clear();
  };
  hooks.pause_audio_device = [this](bool pause) {
    if (audio_open_) audio_.pause(pause);
  };
  hooks.reset_audio_keep_alive = [this] {
    if (audio_open_) audio_.restart_queue(SDL_GetTicks64());
  };
  hooks.release_compositor = [this](cabinet& c) {
    if (c.compositor) c.compositor->release_textures();
    // The view is found by comparing cabinet pointers. Its composed picture must be forgotten
    // together with the textures released above, or the view would go on pointing at a picture of
    // the race or replay just left.
    for (int slot = 0; slot < cabinet_slots; ++slot)
      if (cabinets_[static_cast<size_t>(slot)].get() == &c) {
        views_[static_cast<size_t>(slot)].composed = nullptr;
        views_[static_cast<size_t>(slot)].next_picture_ns = 0;
      }
  };
  hooks.held_controls = [this](int slot) { return replay_held(slot); };
  // True marks Back as both down and used, so pad_button_up sees a used hold and its release opens
  // no menu. False forgets the hold altogether.
  hooks.reset_menu_button = [this](bool held_and_used) {
    cabinet_pad_state& first = cabinets_[0]->pad_state;
    first.menu_button_down = held_and_used;
    first.menu_button_used = held_and_used;
  };
  hooks.restart_statistics = [this] {
    reset_session_statistics(statistics_record_, pass_state_, session_now_ns());
  };
  replays_ = std::make_unique<session_replays>(std::move(hooks), paused_);
  return *replays_;
}

// Reports what is held at this moment, not what was just pressed; follow_held_controls compares it
// with the last reading to find the presses. A slot without a cabinet reports the default
// controls.
replay_held_controls cabinet_session::replay_held(int slot) {
  replay_held_controls held;
  const cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
  if (!c) return held;
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  const SDL_Scancode camera = camera_scancode(*c->board, c->settings);
  if (keys) {
    // The camera key comes from the settings, so it is checked against the length of SDL's key
    // array before it is used as an index.
    held.camera_key = camera != SDL_SCANCODE_UNKNOWN && camera < count && keys[camera] != 0;
    const bool left = keys[SDL_SCANCODE_LEFTBRACKET] != 0;
    // The left bracket wins when both are held: left alone or both give -1, right alone gives 1,
    // neither gives 0.
    held.car_direction = left ? -1 : keys[SDL_SCANCODE_RIGHTBRACKET] != 0 ? 1 : 0;
  }
  if (SDL_GameController* pad = pads_[static_cast<size_t>(slot)]) {
    held.right_trigger =
        SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > replay_trigger_held;
    held.left_trigger =
        SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > replay_trigger_held;
  }
  return held;
}

// Returns true when the key was used up by a shown replay. The first switch also works with the
// menu open, the second only with it closed.
bool cabinet_session::replay_key(const SDL_KeyboardEvent& key) {
  session_replays& shown = replays();
  if (!shown.any_shown()) return false;
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  switch (key.keysym.scancode) {
    case SDL_SCANCODE_SPACE:
      shown.toggle_cabinet_replays_pause();
      return true;
    case SDL_SCANCODE_R:
      shown.change_cabinet_replays_speed(0);
      return true;
    case SDL_SCANCODE_LEFT:
      shown.set_cabinet_replays_direction(-1);
      return true;
    case SDL_SCANCODE_RIGHT:
      // The first shown replay decides whether this is a step or plain forward play, since a key
      // belongs to no particular player.
      shown.step_cabinet_replay_forward(shown.first_shown());
      return true;
    case SDL_SCANCODE_DOWN:
      shown.change_cabinet_replays_speed(-1);
      return true;
    case SDL_SCANCODE_UP:
      shown.change_cabinet_replays_speed(1);
      return true;
    default:
      break;
  }
  // With the menu open, Return, Home and L are left to it.
  if (menu_open()) return false;
  switch (key.keysym.scancode) {
    case SDL_SCANCODE_L:
      // Slots without a shown replay are passed over by set_cabinet_replay_camera, so the loop
      // needs no test of its own.
      for (int slot = 0; slot < players_; ++slot) shown.set_cabinet_replay_camera(slot, 1);
      return true;
    case SDL_SCANCODE_HOME:
      shown.rewind_cabinet_replays();
      return true;
    case SDL_SCANCODE_RETURN:
      // Alt+Return is passed on unused instead of toggling the pause.
      if (alt) return false;
      shown.toggle_cabinet_replays_pause();
      return true;
    default:
      // The camera key acts on its press through the held controls.
      return false;
  }
}

// Matches the event's joystick instance id against the open pads of the players in play. Returns
// -1 for a pad that belongs to none of them.
int cabinet_session::pad_player(SDL_JoystickID which) const {
  for (int slot = 0; slot < players_; ++slot) {
    SDL_GameController* pad = pads_[static_cast<size_t>(slot)];
    if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == which) return slot;
  }
  return -1;
}

// The order of the tests matters: the two test pad buttons work from any pad, Start may open the
// menu, an open menu then swallows the rest, and only after that are Back holds and replay
// commands looked at. True means the press was used up.
bool cabinet_session::replay_pad_button(const SDL_ControllerButtonEvent& button) {
  session_replays& shown = replays();
  if (!shown.any_shown()) return false;
  if (button.button == pad_button_toggle_pause) {
    shown.toggle_cabinet_replays_pause();
    return true;
  }
  if (button.button == pad_button_toggle_speed) {
    shown.change_cabinet_replays_speed(0);
    return true;
  }
  const int player = pad_player(button.which);
  if (player < 0) return false;
  // Tested before the Back hold, so when the solo race can restart, Start opens the menu with or
  // without Back.
  if (button.button == SDL_CONTROLLER_BUTTON_START && shown.quick_restart_available()) {
    open_menu();
    return true;
  }
  // Returns true without acting, so a press made in the menu neither moves the replay behind it
  // nor starts a Back hold.
  if (menu_open()) return true;
  cabinet_pad_state& own = cabinets_[static_cast<size_t>(player)]->pad_state;
  // Pressing Back only begins a hold. Whether it opens the menu is settled in pad_button_up, once
  // it is known if another button was pressed meanwhile.
  if (button.button == SDL_CONTROLLER_BUTTON_BACK) {
    own.menu_button_down = true;
    own.menu_button_used = false;
    own.hold_ms = SDL_GetTicks64();
    return true;
  }
  // A button with Back held uses the hold: its release opens no menu, and
  // Start then opens it at once.
  const bool back_held = own.menu_button_down;
  if (back_held) {
    own.menu_button_used = true;
    if (button.button == SDL_CONTROLLER_BUTTON_START) {
      open_menu();
      return true;
    }
  }
  SDL_GameController* pad = pads_[static_cast<size_t>(player)];
  // The command depends on the button, the label printed on it and whether Back is held. A button
  // without a command falls to the default and is still used up.
  switch (replay_pad_command(button.button, face_label(pad, button.button), back_held)) {
    case 1:
      shown.toggle_cabinet_replays_pause();
      break;
    case 2:
      shown.close_cabinet_replay();
      toast("Replay closed; live race restored");
      break;
    case 3:
      shown.rewind_cabinet_replays();
      break;
    case 4:
      shown.change_cabinet_replays_speed(-1);
      break;
    case 5:
      shown.change_cabinet_replays_speed(1);
      break;
    case 6:
      shown.set_cabinet_replays_direction(-1);
      break;
    case 7:
      // This player's own replay decides between a step and forward play, but the action then goes
      // to the other shown replays too.
      shown.step_cabinet_replay_forward(player);
      break;
    case 8:
      shown.switch_cabinet_replay_car(player, -1);
      break;
    case 9:
      shown.switch_cabinet_replay_car(player, 1);
      break;
    default:
      break;
  }
  return true;
}

// True when Back on the first player's pad is bound to the menu in a one-player session with
// neither a LAN link nor a LAN room, and the race can restart now. The first cabinet and its host
// must exist.
bool cabinet_session::solo_quick_restart_pad() const {
  game_host& first = *cabinets_[0]->host;
  return players_ == 1 && lan_link_mode_ == 0 && lan_state_ == 0 && first.replay() &&
         first.can_quick_restart() &&
         player_controls_[0].pads[menu_input] == SDL_CONTROLLER_BUTTON_BACK;
}

// Says when Back counts as a hold whose release opens the menu: while paused, over this player's
// replay, or in a solo race that can restart.
bool cabinet_session::back_holds_for_menu(int player) const {
  return paused_ || cabinets_[static_cast<size_t>(player)]->replay.showing ||
         solo_quick_restart_pad();
}

// Finishes the hold begun by a Back press; releases of other buttons are ignored.
void cabinet_session::pad_button_up(const SDL_ControllerButtonEvent& button) {
  if (button.button != SDL_CONTROLLER_BUTTON_BACK) return;
  const int player = pad_player(button.which);
  if (player < 0) return;
  cabinet_pad_state& own = cabinets_[static_cast<size_t>(player)]->pad_state;
  if (!back_holds_for_menu(player)) return;
  // Back pressed and released alone leaves down true and used false, so the menu opens. Back with
  // another button in between has used true, so nothing opens.
  if (own.menu_button_down && !own.menu_button_used) open_menu();
  own.menu_button_down = false;
  own.menu_button_used = false;
}

// P over a shown replay: the menu when the race can restart, else the
// replay closes and play goes on. False when no replay is shown.
bool cabinet_session::replay_pause_key() {
  session_replays& shown = replays();
  if (!shown.any_shown()) return false;
  if (shown.quick_restart_available()) {
    open_menu();
    return true;
  }
  shown.close_cabinet_replay();
  // Must follow the close, which may put back a pause saved when the replay started; P is meant to
  // end in play, so both flags are cleared afterwards.
  paused_ = false;
  key_paused_ = false;
  tell_pause_change();
  return true;
}

// P's last rule: a race replay opens over the paused race when one is there.
bool cabinet_session::open_replay_on_pause() {
  // Returns false and changes nothing when already paused, with several players, with the free
  // camera on, or when the game has no replay or nothing recorded.
  const cabinet& first = *cabinets_[0];
  replay_support* support = first.host->replay();
  if (paused_ || players_ > 1 || first.board->free_camera_on() || !support ||
      !support->has_recording())
    return false;
  replays().toggle_cabinet_race_replay(true, false);
  // Set whatever the toggle did: it reports a failed start only by a toast, and P must still pause
  // the race then.
  paused_ = true;
  key_paused_ = true;
  tell_pause_change();
  return true;
}

// Call it after paused_ has changed, as the log line reads the new value. Sound still queued from
// before the change is dropped.
void cabinet_session::tell_pause_change() {
  cabinet_log::say(
      "local session: %s at frame %d (player cabinets=%d, live monitor=%s, retired "
      "cabinets=%zu)\n",
      paused_ ? "paused" : "resumed", static_cast<int>(pass_state_.frames_run), players_,
      cabinets_[live_monitor_slot] ? "on" : "off", retired_.size());
  if (audio_open_) audio_.clear();
}

void cabinet_session::quick_restart_from(bool from_keys) {
  session_replays& shown = replays();
  const bool allowed = !menu_open() && players_ == 1 && lan_link_mode_ == 0;
  // The restarted race is shown live.
  if (allowed && shown.any_shown()) shown.close_cabinet_replay();
  if (shown.quick_restart_solo_race(from_keys)) {
    paused_ = false;
    key_paused_ = false;
    // The picture times belong to the race before the restart, so each view's is reset.
    for (cabinet_view& view : views_) view.next_picture_ns = 0;
  }
}

// Each of the first three requests is cleared as it is read, so it is served once even if it
// fails. resume_request_ is only read here and stays set. It is tested last, so it also closes a
// replay opened by a request just above.
void cabinet_session::serve_replay_requests() {
  session_replays& shown = replays();
  if (std::exchange(replay_request_, false)) shown.toggle_cabinet_race_replay(true, false);
  // Without on_request, a second request closes a shown replay; the request above pauses it
  // instead and leaves it open.
  if (std::exchange(watch_replay_request_, false)) shown.toggle_cabinet_race_replay(false, false);
  if (std::exchange(quick_restart_request_, false)) quick_restart_from(false);
  // Resume (or Exit replay) over a shown replay: back to the live race.
  if (resume_request_ && shown.any_shown()) {
    shown.close_cabinet_replay();
    toast("Replay closed; live race restored");
  }
}

double cabinet_session::replay_refresh_hz(const local_display& display) const {
  const Uint32 flags = SDL_GetWindowFlags(display.window);
  const bool unseen = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
  SDL_DisplayMode mode{};
  const int index = SDL_GetWindowDisplayIndex(display.window);
  // The rate stays 0.0 when SDL cannot tell the window's display or its mode, and SDL itself gives
  // 0 for an unspecified rate, so replay_refresh_rate must accept zero.
  const double rate =
      index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 ? mode.refresh_rate : 0.0;
  return replay_refresh_rate(switches_.host.no_even_pace, hidden_, display.renderer->vsync(),
                             unseen, rate);
}

// Moves one slot's replay on and draws it into its view. It gives none when no replay is shown,
// waiting when one is shown but has no new picture, failed when the picture could not be prepared,
// and drawn otherwise.
cabinet_session::replay_shown cabinet_session::replay_picture(int slot, cabinet_view& view,
                                                              local_display& display) {
  if (slot >= player_slots) return replay_shown::none;
  cabinet& c = *cabinets_[static_cast<size_t>(slot)];
  if (!c.replay.showing) return replay_shown::none;
  session_replays& shown = replays();
  // follow_held_controls goes through the slots itself, so it is called only on the first shown
  // slot's turn.
  if (slot == shown.first_shown()) shown.follow_held_controls(menu_open());
  // showing is read again because a failed update closes the replays, this one included. The menu
  // still counts as open while menu_was_open_ is set.
  if (!shown.update(slot, replay_refresh_hz(display), menu_open() || menu_was_open_))
    return c.replay.showing ? replay_shown::waiting : replay_shown::none;
  karvex& replay = *c.replay.machine;
  // While a frame is pending, the replay machine's settings and picture are left alone.
  if (c.replay.session->frame_pending()) return replay_shown::waiting;
  // The live board's render settings (its aspect in this view among them)
  // followed.
  if (replay.copy_render_settings(*c.board)) replay.redraw_frame();
  // The picture's moment in frames: a counter of 120 with an offset of 0.25 gives 119.25.
  const double t = static_cast<double>(replay.frame_counter()) - 1.0 +
                   replay_moment_offset(c.replay.session->clock());
  if (!prepare_cabinet_picture(view, replay, c.settings, *display.renderer, t))
    return replay_shown::failed;
  // Marks the frame just drawn. A seek, camera or car change clears key_mark again, even where the
  // frame counter stays the same.
  c.replay.frame_mark = replay.frame_counter();
  c.replay.key_mark = true;
  return replay_shown::drawn;
}

// The bar follows the first shown replay only. True means a replay is shown, even if the menu
// refused the bar, which is logged once. menu_ must exist whenever a replay is shown.
bool cabinet_session::show_replay_bar() {
  session_replays& shown = replays();
  const int slot = shown.first_shown();
  if (slot < 0) return false;
  const replay_session& session = *cabinets_[static_cast<size_t>(slot)]->replay.session;
  const replay_bar bar = make_replay_bar(session.playback(), session.clock(), session.speed());
  if (!menu_->set_replay_bar(bar.fraction, bar.speed, bar.position, bar.duration))
    log_once({"cabinets", "replay bar unavailable"}, "two cabinets: replay bar unavailable\n");
  return true;
}

void cabinet_session::print_replay_status(int slot, const replay_session& session) {
  const race_replay::playback_state playback = session.playback();
  const race_replay::playback_clock clock = session.clock();
  // Keeps the index within the five speed factors used in the log line.
  const int speed = std::clamp(clock.speed_index, 0, 4);
  // A negative offset near the start could put the moment before frame zero, which the unsigned
  // elapsed time below cannot hold.
  const double moment =
      std::max(0.0, static_cast<double>(playback.position) + replay_moment_offset(clock));
  karvex* machine = session.machine();
  const int view = machine ? machine->compositor().replay_override.view : 0;
  cabinet_log::say(
      "two cabinets: replay player=%d position=%zu speed=%.2f paused=%d elapsed_ms=%llu "
      "length=%zu direction=%d view=%d\n",
      slot + 1, static_cast<size_t>(playback.position), race_replay::speed_factors[speed],
      session.paused() ? 1 : 0,
      static_cast<unsigned long long>(moment * 1000.0 / pacing::machine_frame_rate),
      static_cast<size_t>(playback.frame_count), clock.direction, view);
  // How the replay machine draws its 3D: its ray tracing, at full or half
  // resolution, and whether the GPU may draw it.
  if (!machine) return;
  render3d::renderer_state& drawn = machine->renderer();
  cabinet_log::say(
      "two cabinets: replay raytracing shadows=%d reflections=%d shadow_half=%d "
      "reflection_half=%d gpu=%d\n",
      drawn.rt_shadows_on() ? 1 : 0, drawn.rt_reflections_on() ? 1 : 0,
      drawn.switches.shadow_half_res ? 1 : 0, drawn.switches.reflection_half_res ? 1 : 0,
      drawn.gpu3d_usable() ? 1 : 0);
}
