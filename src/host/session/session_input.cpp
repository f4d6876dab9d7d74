/*
 * Offers one SDL event to the session's handlers in a fixed order, and the first that takes it
 * ends the matter. Logging and tracing see the event without taking it, then come the release of
 * Tab, the fullscreen keys over an open menu, and the menu itself. Window, pad and device events
 * follow, and a fresh key press that is left over goes to the hot keys. The facts choose the path
 * and the actions do the work, so nothing is kept here between events.
 */
#include "host/session/session_input.h"

#include "board/game/control_layout.h"
#include "host/controls/player_controls.h"
#include "host/session/cabinet_fullscreen_key.h"

namespace {

bool is_pad_change(Uint32 type) {
  return type == SDL_CONTROLLERDEVICEADDED || type == SDL_CONTROLLERDEVICEREMOVED ||
         type == SDL_CONTROLLERDEVICEREMAPPED || type == SDL_JOYDEVICEADDED ||
         type == SDL_JOYDEVICEREMOVED;
}

void hot_key(const SDL_KeyboardEvent& key, const session_event_facts& facts,
             session_event_actions& actions) {
  const SDL_Scancode code = key.keysym.scancode;
  const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  // A Start key does not end the handling: the same key can start several players and still act as
  // a hot key below. The check for an unknown code keeps a key without a scancode from matching an
  // unbound Start.
  for (size_t player = 0; player < facts.players.size(); ++player)
    if (code != SDL_SCANCODE_UNKNOWN && facts.players[player].keys[start_input] == code)
      actions.start_key(static_cast<int>(player));
  if (is_cabinet_fullscreen_key(facts.players, code, key.keysym.mod)) {
    actions.toggle_fullscreen();
    return;
  }
  // A shown replay gets the key before the switch, so it can take Escape or a function key, but
  // not the fullscreen key handled above.
  if (facts.replay_shown && actions.replay_key(key)) return;
  switch (code) {
    case SDL_SCANCODE_ESCAPE:
      if (!facts.menu_open) actions.open_menu();
      return;
    case SDL_SCANCODE_F4:
      if (!facts.menu_open && facts.has_free_camera) actions.free_camera();
      return;
    case SDL_SCANCODE_P:
      actions.pause_key();
      return;
    case SDL_SCANCODE_F3:
      // Shift+F3 in a game without a quick restart falls through to the plain reset, or to the
      // toast when a LAN game is linked.
      if (shift && facts.has_quick_restart) {
        actions.quick_restart();
      } else if (facts.lan_linked) {
        actions.toast("Leave the LAN room before resetting.");
      } else {
        actions.reset();
      }
      return;
    case SDL_SCANCODE_TAB:
      if (!facts.lan_linked) actions.fast_forward(true);
      return;
    case SDL_SCANCODE_F5:
      actions.next_render_scale();
      return;
    case SDL_SCANCODE_F6:
      actions.next_picture_shape();
      return;
    case SDL_SCANCODE_F9:
      actions.statistics();
      return;
    case SDL_SCANCODE_F12:
      actions.screenshot();
      return;
    case SDL_SCANCODE_F7:
      if (facts.on_demand) actions.switch_layout();
      return;
    default:
      return;
  }
}

}  // namespace

void handle_session_event(const SDL_Event& event, const session_event_facts& facts,
                          session_event_actions& actions) {
  actions.log_display(event);
  if (facts.input_trace &&
      (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP))
    actions.trace_input(event.cbutton);
  // Handled before the menu, so fast forward also ends when the menu was opened while Tab was
  // held.
  if (event.type == SDL_KEYUP && event.key.keysym.scancode == SDL_SCANCODE_TAB) {
    actions.fast_forward(false);
    return;
  }
  // A held key acts once here and as a hot key; its repeats still reach the menu through
  // menu_event().
  const bool fresh_key = event.type == SDL_KEYDOWN && event.key.repeat == 0;
  // With the menu open the player window's fullscreen keys still act, before
  // the menu sees them (F alone is a menu key there).
  if (fresh_key && facts.on_demand && facts.menu_open && !facts.menu_capturing) {
    const SDL_Keysym& sym = event.key.keysym;
    const bool alt_return = sym.scancode == SDL_SCANCODE_RETURN && (sym.mod & KMOD_ALT) != 0;
    if (sym.scancode == SDL_SCANCODE_F11 || alt_return) {
      actions.toggle_fullscreen();
      return;
    }
  }
  if (actions.menu_event(event)) return;
  if (event.type == SDL_CONTROLLERBUTTONUP) {
    actions.pad_button_up(event.cbutton);
    return;
  }
  const bool close = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE;
  // A close request that window_close() does not take falls through to quit().
  if (close && actions.window_close(event.window)) return;
  if (event.type == SDL_QUIT || close) {
    actions.quit();
    return;
  }
  if (event.type == SDL_APP_DIDENTERFOREGROUND) {
    actions.foreground();
    return;
  }
  if (is_pad_change(event.type)) {
    actions.pads_changed(event);
    return;
  }
  if (event.type == SDL_CONTROLLERBUTTONDOWN) {
    actions.pad_button(event.cbutton);
    return;
  }
  if (event.type == SDL_RENDER_DEVICE_RESET) {
    actions.render_device_reset();
    return;
  }
  if (fresh_key) hot_key(event.key, facts, actions);
}
