// The host's own keys during live play (see hot_keys.h).
#include "host/loop/hot_keys.h"

#include <algorithm>

#include "host/controls/player_controls.h"

// Only chooses the action and changes nothing; act_on_live_key carries it out. Scancodes name
// physical keys, so the choice does not depend on the keyboard layout.
hot_key live_hot_key(const SDL_KeyboardEvent& key, const hot_key_facts& facts) {
  if (key.type != SDL_KEYDOWN || key.repeat) return hot_key::none;
  const Uint16 mods = key.keysym.mod;
  switch (key.keysym.scancode) {
    case SDL_SCANCODE_ESCAPE:
      return hot_key::open_menu;
    case SDL_SCANCODE_P:
      return hot_key::pause;
    case SDL_SCANCODE_F3:
      // Shift+F3 falls back to the plain reset in a game without quick restart.
      return (mods & KMOD_SHIFT) && facts.has_quick_restart ? hot_key::quick_restart
                                                            : hot_key::reset;
    case SDL_SCANCODE_F4:
      return facts.has_free_camera && !facts.menu_open ? hot_key::free_camera : hot_key::none;
    case SDL_SCANCODE_R:
      return facts.free_camera ? hot_key::free_camera_reset : hot_key::none;
    case SDL_SCANCODE_F5:
      return hot_key::render_scale;
    case SDL_SCANCODE_F6:
      return hot_key::picture_shape;
    case SDL_SCANCODE_F9:
      return hot_key::statistics;
    case SDL_SCANCODE_F11:
      return hot_key::fullscreen;
    case SDL_SCANCODE_RETURN:
      return mods & KMOD_ALT ? hot_key::fullscreen : hot_key::none;
    case SDL_SCANCODE_F:
      // A game key bound to F wins over fullscreen, as do Ctrl, Alt and GUI combinations; Shift+F
      // still switches.
      return (mods & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) || facts.f_bound ? hot_key::none
                                                                         : hot_key::fullscreen;
    case SDL_SCANCODE_F12:
      return hot_key::screenshot;
    default:
      return hot_key::none;
  }
}

pause_key_action pause_key_rule(const pause_key_facts& f) {
  // The order of these tests matters. A linked game with a usable menu stops here, so P pauses it
  // even during a race instead of opening the menu.
  if (f.menu_usable && (!f.race_replays || f.linked)) return pause_key_action::toggle_pause;
  // Reached with a usable menu only for an unlinked game that records races.
  if (f.menu_usable && f.race_under_way) return pause_key_action::open_menu;
  // An already paused game toggles here, so that P resumes it rather than opening the replay. The
  // replay is left for a running game with a recorded race to show and the free camera off.
  if (f.paused || !f.race_replays || f.free_camera || !f.replay_available)
    return pause_key_action::toggle_pause;
  return pause_key_action::open_replay;
}

void act_on_live_key(const SDL_KeyboardEvent& key, const hot_key_facts& facts,
                     const pause_key_facts& pause, hot_key_actions& actions) {
  // Cases that touch the machine wait for the game thread first, since it may still be running a
  // frame. Statistics and fullscreen are called without that wait.
  switch (live_hot_key(key, facts)) {
    case hot_key::none:
      break;
    case hot_key::open_menu:
      actions.open_menu();
      break;
    case hot_key::pause:
      actions.wait_game_thread();
      // The wait above covers all three outcomes, and after_pause_key follows whichever was taken,
      // so the pause state it reads is already the new one.
      switch (pause_key_rule(pause)) {
        case pause_key_action::toggle_pause:
          actions.toggle_pause();
          break;
        case pause_key_action::open_menu:
          actions.open_menu();
          break;
        case pause_key_action::open_replay:
          actions.open_replay();
          break;
      }
      actions.after_pause_key();
      break;
    case hot_key::quick_restart:
      actions.wait_game_thread();
      actions.quick_restart();
      break;
    case hot_key::reset:
      actions.wait_game_thread();
      actions.reset();
      break;
    case hot_key::free_camera:
      actions.wait_game_thread();
      actions.toggle_free_camera();
      break;
    case hot_key::free_camera_reset:
      actions.wait_game_thread();
      actions.reset_free_camera();
      break;
    case hot_key::render_scale:
      actions.wait_game_thread();
      actions.next_render_scale();
      break;
    case hot_key::picture_shape:
      actions.wait_game_thread();
      actions.next_picture_shape();
      break;
    case hot_key::statistics:
      actions.toggle_statistics();
      break;
    case hot_key::fullscreen:
      actions.toggle_fullscreen();
      break;
    case hot_key::screenshot:
      actions.wait_game_thread();
      actions.screenshot();
      break;
  }
}

// Searches the keys of every player given and stops at the first match; an empty span gives false.
// The cast matches the scancode to the integer type it is compared as.
bool players_bind_key(std::span<const player_controls> players, SDL_Scancode code) {
  return std::any_of(players.begin(), players.end(), [code](const player_controls& player) {
    return std::find(player.keys.begin(), player.keys.end(), static_cast<int32_t>(code)) !=
           player.keys.end();
  });
}
