// The session's test timeline: the items of KX_EVENTS_AT at their passes
// and of KX_EVENTS_MS at their milliseconds, each command run as the table
// of read_session_command names it, and the status lines.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/log/log.h"
#include "board/game/local_cabinet_link.h"
#include "games/game_host/game_host.h"
#include "host/display/fullscreen.h"
#include "host/files/bg_saver.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

constexpr uint64_t timeline_ms_ns = 1'000'000;
// The controller id of a keyboard join request and of the test removal.
constexpr int keyboard_controller = 0x7ffffffe;
constexpr uint64_t sleep_gap_ns = 60'000'000'000;

// Gives 0, which is no window's id in SDL, when there is no display or its window is not open.
Uint32 window_id(const std::shared_ptr<local_display>& display) {
  return display && display->window ? SDL_GetWindowID(display->window) : 0;
}

// The key symbol is looked up from the scancode under the current keyboard layout, so one scancode
// can carry different symbols on different computers. Fields not set here, such as the repeat
// count, stay zero.
SDL_Event key_event(Uint32 type, SDL_Scancode code, Uint32 window, Uint16 mods) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.windowID = window;
  event.key.keysym.scancode = code;
  event.key.keysym.sym = SDL_GetKeyFromScancode(code);
  event.key.keysym.mod = mods;
  return event;
}

// The presses of a test pad command: Start pressed and released, Back
// pressed and released, or Back held over a tap of the left shoulder.
struct pad_press {
  int button = 0;
  bool pressed = false;
};
// Kinds other than the two menu ones fall through to the Start tap, so a new pad gesture needs a
// branch of its own above the last return.
std::vector<pad_press> presses_of(session_command_kind kind) {
  using kind_t = session_command_kind;
  if (kind == kind_t::menu_tap)
    return {{SDL_CONTROLLER_BUTTON_BACK, true}, {SDL_CONTROLLER_BUTTON_BACK, false}};
  if (kind == kind_t::menu_combo)
    return {{SDL_CONTROLLER_BUTTON_BACK, true},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false},
            {SDL_CONTROLLER_BUTTON_BACK, false}};
  return {{SDL_CONTROLLER_BUTTON_START, true}, {SDL_CONTROLLER_BUTTON_START, false}};
}

}  // namespace

// True lets the timeline go on; false ends it, with timeline_exit_ already set. The pads are named
// from 1 in a command and from 0 in test_pads_.
bool cabinet_session::run_test_pad_command(const session_command& command,
                                           const std::string& action) {
  using kind = session_command_kind;
  std::string error;
  auto end_with = [this](int code) {
    timeline_exit_ = code;
    return false;
  };
  // Logs the failure but leaves timeline_exit_ alone, so the callers pair it with end_with(1).
  auto attach = [&](int count) {
    if (test_pads_.attach(count, error)) return true;
    say("two cabinets: attach test controller: %s\n", error.c_str());
    return false;
  };
  switch (command.kind) {
    case kind::tap:
    case kind::menu_tap:
    case kind::menu_combo: {
      // A command without a positive number means the first pad: 0 gives index 0, and 3 gives
      // index 2.
      const int pad = (command.number > 0 ? command.number : 1) - 1;
      if (!test_pads_.open(pad, true, error)) {
        say("two cabinets: open test pad for tap: %s\n", error.c_str());
        return end_with(1);
      }
      // The list order is the gesture: in the combo, Back goes down first and comes up last, so
      // the shoulder tap falls inside the hold.
      for (const pad_press& press : presses_of(command.kind)) {
        if (!test_pads_.set_button(pad, press.button, press.pressed, error)) {
          say("two cabinets: test controller Start: %s\n", error.c_str());
          return end_with(1);
        }
      }
      return true;
    }
    case kind::late_pads:
    case kind::tap_pads:
    case kind::test_pads: {
      // The three kinds share these steps and stop at different points: test_pads once the second
      // pad (index 1) is open, late_pads with Start still held down, tap_pads after Start is
      // released again.
      if (!attach(2)) return end_with(1);
      const bool gamepad = command.kind == kind::tap_pads;
      if (!test_pads_.open(1, gamepad, error)) {
        say("two cabinets: open test gamepad: %s\n", error.c_str());
        return end_with(1);
      }
      if (command.kind == kind::test_pads) return true;
      if (!test_pads_.set_button(1, SDL_CONTROLLER_BUTTON_START, true, error)) {
        say("two cabinets: test controller Start: %s\n", error.c_str());
        return end_with(1);
      }
      if (command.kind == kind::late_pads) return true;
      if (!test_pads_.set_button(1, SDL_CONTROLLER_BUTTON_START, false, error)) {
        say("two cabinets: release test controller Start: %s\n", error.c_str());
        return end_with(1);
      }
      return true;
    }
    case kind::four_pads:
      if (!attach(session_test_pads::count)) return end_with(1);
      reopen_pads();
      return true;
    case kind::unplug:
      if (!test_pads_.detach(command.number - 1, error)) {
        say("two cabinets: disconnect test controller: %s\n", error.c_str());
        return end_with(1);
      }
      return true;
    // No device is detached; just the removal event is queued. It carries the id that join_request
    // uses, so it reads as the removal of the controller that joined that way.
    case kind::disconnect: {
      SDL_Event event{};
      event.type = SDL_CONTROLLERDEVICEREMOVED;
      event.cdevice.type = SDL_CONTROLLERDEVICEREMOVED;
      event.cdevice.which = keyboard_controller;
      return push_event(event);
    }
    default:
      log_event("test", "test: %s: not a test pad command\n", action.c_str());
      return true;
  }
}

// Resets the timeline's progress as well as reading its items, and hands back the reader's code
// unchanged.
int cabinet_session::read_timelines() {
  const int code = read_session_timelines(
      switches_.host.events_at ? switches_.host.events_at->c_str() : nullptr,
      switches_.host.events_ms ? switches_.host.events_ms->c_str() : nullptr, timelines_);
  // -1 stands for no pass items, as it is below pass 0. Items at passes 120 and 300 leave 300
  // here, whatever their order.
  last_pass_item_ = -1;
  for (const timed_event& item : timelines_.at_passes)
    last_pass_item_ = std::max(last_pass_item_, item.pass);
  // Without pass items the milliseconds count from the start.
  ms_running_ = timelines_.at_passes.empty();
  // This start counts just when there are no pass items; otherwise run_timeline replaces it when
  // the milliseconds begin.
  ms_started_ns_ = pace_ns();
  // -1 rather than 0, so that an item at 0 ms still lies after the previous time and gets run.
  ms_previous_ = -1;
  return code;
}

// SDL_PushEvent copies the event, so callers may pass a local one. A result of 0 means an event
// filter dropped it, which passes as success here; a negative result ends the timeline with exit
// code 1.
bool cabinet_session::push_event(SDL_Event& event) {
  if (SDL_PushEvent(&event) >= 0) return true;
  say("two cabinets: inject event: %s\n", SDL_GetError());
  timeline_exit_ = 1;
  return false;
}

// Runs what is due in this pass: first the pass items, then the millisecond items. The first
// command that returns false stops it, and the items after that one are not run.
bool cabinet_session::run_timeline(uint64_t now_ns) {
  // The pass number must match exactly, so an item runs only if this is called while passes_ has
  // its value. Items of the same pass run in list order.
  for (const timed_event& item : timelines_.at_passes)
    if (item.pass == passes_ && !run_timeline_command(item)) return false;
  // With items at passes 10 and 50, the clock starts in pass 50, after that pass's commands.
  // Elapsed time is then 0, so an item at 0 ms runs in the same pass.
  if (!ms_running_ && passes_ >= last_pass_item_) {
    // The milliseconds' clock starts once the last pass item has run.
    ms_running_ = true;
    ms_started_ns_ = now_ns;
    ms_previous_ = -1;
  }
  if (!ms_running_) return true;
  const long elapsed = static_cast<long>((now_ns - ms_started_ns_) / timeline_ms_ns);
  // Takes the items after the previous time, up to and including the present one. If the last pass
  // was at 16 ms and this one is at 33, items at 17 to 33 run now, and the one at 33 is not
  // repeated next time. A slow pass thus delays items but loses none.
  for (const timed_event& item : timelines_.at_milliseconds)
    if (item.pass > ms_previous_ && item.pass <= elapsed && !run_timeline_command(item))
      return false;
  // Moved on only after the loop, because several items may share a millisecond and each is tested
  // against the old value.
  ms_previous_ = elapsed;
  return true;
}

// Carries out one command, either by a direct call or by queuing the SDL event that real input
// would cause, which the event handling then meets later. False ends the timeline with the code in
// timeline_exit_.
bool cabinet_session::run_timeline_command(const timed_event& item) {
  using kind = session_command_kind;
  log_event("test", "test: pass %lld: %s\n", static_cast<long long>(passes_), item.action.c_str());
  const session_command command = read_session_command(item.action);
  // With two players this is slot 1. The max keeps the index at 0 when there are no players.
  const std::shared_ptr<local_display>& last_player =
      displays_[static_cast<size_t>(std::max(0, players_ - 1))];
  // True only if the monitor has a display other than the first one. When it shares the players'
  // window this is false, so close_monitor and resize_monitor cannot act on that window by
  // mistake.
  const bool monitor_window = cabinets_[live_monitor_slot] && displays_[live_monitor_slot] &&
                              displays_[live_monitor_slot] != displays_[0];
  const Uint32 first_window = window_id(displays_[0]);
  auto end_with = [this](int code) {
    timeline_exit_ = code;
    return false;
  };
  switch (command.kind) {
    case kind::status:
      print_status();
      return true;
    case kind::sleep:
      // Nothing waits here. Moving the previous pass back by 60 seconds makes the next measured
      // gap that much longer, as if the computer had slept between two passes.
      clock_.prev_pass_ns -= sleep_gap_ns;
      return true;
    case kind::save:
      // A save that fails ends the timeline with 1, whereas autosave below hands the work to the
      // saver and goes on without looking at a result.
      return save_cabinet_files(files_session()) || end_with(1);
    case kind::autosave:
      flush_cabinet_saves(files_session(), *saver_);
      return true;
    case kind::close:
    case kind::close_monitor: {
      if (command.kind == kind::close_monitor && !monitor_window) {
        say("Live Monitor: no spectator window to close\n");
        return end_with(2);
      }
      // The window is not destroyed here. The queued event takes the same path as a click on the
      // window's close button.
      SDL_Event event{};
      event.type = SDL_WINDOWEVENT;
      event.window.event = SDL_WINDOWEVENT_CLOSE;
      event.window.windowID =
          window_id(command.kind == kind::close ? last_player : displays_[live_monitor_slot]);
      return push_event(event);
    }
    case kind::resize:
    case kind::resize_monitor:
      if (command.kind == kind::resize_monitor && !monitor_window) {
        say("Live Monitor: no spectator window to resize\n");
        return end_with(2);
      }
      SDL_SetWindowSize(
          (command.kind == kind::resize ? last_player : displays_[live_monitor_slot])->window, 800,
          450);
      return true;
    case kind::pad_button: {
      if (!pads_[0]) {
        say("two cabinets: no test controller for d-pad input\n");
        return end_with(2);
      }
      SDL_Event event{};
      event.type = SDL_CONTROLLERBUTTONDOWN;
      event.cbutton.type = SDL_CONTROLLERBUTTONDOWN;
      // SDL's controller events name a pad by its joystick instance id, not by its device index or
      // its slot in pads_.
      event.cbutton.which = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads_[0]));
      // Just the press is queued; no release follows it.
      event.cbutton.button = static_cast<Uint8>(command.button);
      event.cbutton.state = SDL_PRESSED;
      return push_event(event);
    }
    case kind::replay_trigger_right:
    case kind::replay_trigger_left: {
      if (!pads_[0]) {
        say("two cabinets: no test controller for replay trigger\n");
        return end_with(2);
      }
      const int axis = command.kind == kind::replay_trigger_right ? SDL_CONTROLLER_AXIS_TRIGGERRIGHT
                                                                  : SDL_CONTROLLER_AXIS_TRIGGERLEFT;
      // Sets the state of the virtual pad instead of queuing an event, so code that polls the
      // trigger sees the value too. It stays until another command changes it.
      if (SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(pads_[0]), axis,
                                     static_cast<Sint16>(command.value)) != 0) {
        say("two cabinets: test replay trigger: %s\n", SDL_GetError());
        return end_with(1);
      }
      // A virtual pad's new values take effect when SDL updates its joysticks, so this makes the
      // change visible at once.
      SDL_JoystickUpdate();
      return true;
    }
    case kind::menu_hold:
    case kind::menu_release: {
      // A hold leaves Back down over the following passes until a menu_release comes, which lets a
      // timeline test how long the button is held.
      const bool down = command.kind == kind::menu_hold;
      if (!pads_[0] ||
          SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(pads_[0]),
                                       SDL_CONTROLLER_BUTTON_BACK, down ? 1 : 0) != 0) {
        // SDL's error text means something only when the SDL call was made, so a missing pad gets
        // a text of its own.
        say("two cabinets: test menu hold: %s\n", pads_[0] ? SDL_GetError() : "no test controller");
        return end_with(1);
      }
      SDL_JoystickUpdate();
      return true;
    }
    case kind::click:
    case kind::bad_click: {
      if (command.kind == kind::bad_click) {
        say("two cabinets: invalid mouse click timeline\n");
        return end_with(2);
      }
      // Press and release go into the queue back to back at the same point, so they count as one
      // click with no movement between them.
      for (const Uint32 type : {Uint32{SDL_MOUSEBUTTONDOWN}, Uint32{SDL_MOUSEBUTTONUP}}) {
        SDL_Event event{};
        event.type = type;
        event.button.type = type;
        event.button.windowID = first_window;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = command.x;
        event.button.y = command.y;
        if (SDL_PushEvent(&event) < 0) {
          say("two cabinets: inject mouse click: %s\n", SDL_GetError());
          return end_with(1);
        }
      }
      return true;
    }
    case kind::text: {
      SDL_Event event{};
      event.type = SDL_TEXTINPUT;
      event.text.type = SDL_TEXTINPUT;
      event.text.windowID = first_window;
      // SDL's text field is a fixed array. One byte is kept for the end mark, which the zeroed
      // event already holds, so a longer text is cut to the bytes that fit.
      const size_t n = std::min(command.text.size(), sizeof event.text.text - 1);
      std::memcpy(event.text.text, command.text.data(), n);
      return push_event(event);
    }
    case kind::alt_return: {
      // Both Alt bits are set, so a test for the left key, the right key or either one is met.
      SDL_Event event = key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, first_window,
                                  static_cast<Uint16>(KMOD_LALT | KMOD_RALT));
      return push_event(event);
    }
    case kind::key_up:
    case kind::key_down: {
      // A key without a known scancode is passed over, and the timeline goes on.
      if (command.code == SDL_SCANCODE_UNKNOWN) return true;
      // The modifiers are those SDL tracks from real input. Queued events do not change them, so a
      // Shift press made by an earlier command does not show up here.
      SDL_Event event =
          key_event(command.kind == kind::key_up ? SDL_KEYUP : SDL_KEYDOWN, command.code,
                    first_window, static_cast<Uint16>(SDL_GetModState()));
      return push_event(event);
    }
    case kind::join_request:
      // Calls the join directly, with no key event, under the id that the disconnect command later
      // removes.
      request_join(keyboard_controller);
      return true;
    case kind::tap:
    case kind::menu_tap:
    case kind::menu_combo:
    case kind::late_pads:
    case kind::tap_pads:
    case kind::test_pads:
    case kind::four_pads:
    case kind::unplug:
    case kind::disconnect:
      // The action's text goes along only for the log line of the default case there.
      return run_test_pad_command(command, item.action);
  }
  return true;
}

// Slot 0 must hold a cabinet, as its state makes up the first line; the later slots may be empty.
void cabinet_session::print_status() {
  print_lan_status();
  const cabinet& first = *cabinets_[0];
  const std::array<uint32_t, 4> state = first.host->trace_state(*first.board);
  // May be null, in which case fullscreen and icon are printed as 0.
  const local_display* window = displays_[0].get();
  say("two cabinets: status frame=%d cabinets=%d mode=%u phase=%02x join=%d role=%u "
      "fullscreen=%d arcade=%d icon=%d free_camera=%d menu=%d\n",
      static_cast<int>(pass_state_.frames_run), players_,
      static_cast<unsigned>(first.board->read_profile_byte()), state[0], join_queued_ ? 1 : 0,
      static_cast<unsigned>(state[1]),
      window && window_is_fullscreen(displays_[0]->fullscreen, window->window) ? 1 : 0,
      pc_play_ == 0 ? 1 : 0, window && window->icon_set ? 1 : 0,
      first.board->free_camera_on() ? 1 : 0, menu_open() ? 1 : 0);
  // -1 in both fields tells audio that was not opened from an open stream, whose paused field is 0
  // or 1.
  if (audio_open_)
    say("two cabinets: audio paused=%d queued=%d\n", audio_.paused() ? 1 : 0,
        static_cast<int>(audio_.queued()));
  else
    say("two cabinets: audio paused=-1 queued=-1\n");
  for (int slot = 0; slot < players_; ++slot) {
    const cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    // An empty slot prints no line, so the player numbers in the output can have gaps.
    if (!c) continue;
    const std::array<uint32_t, 4> mine = c->host->trace_state(*c->board);
    say("two cabinets: player=%d phase=%02x subphase=%02x role=%u participants=%u "
        "machine_frame=%llu\n",
        slot + 1, mine[0], mine[1], static_cast<unsigned>(c->context->link_role),
        link_ ? link_->cabinet_state(static_cast<unsigned>(slot)).cabinet_count : 0u,
        static_cast<unsigned long long>(c->board->frame_counter()));
    say("two cabinets: picture player=%d aspect=%.6f picture_shape=%d\n", slot + 1,
        static_cast<double>(views_[static_cast<size_t>(slot)].aspect), c->settings.picture_shape);
    if (c->replay.showing && c->replay.session) print_replay_status(slot, *c->replay.session);
  }
  print_monitor_status();
}
