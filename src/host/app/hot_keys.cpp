// The host's own keys during live play (see hot_keys.h).
#include "host/app/hot_keys.h"

#include <algorithm>

#include "host/controls/player_controls.h"

// The scancode, a key's place on the keyboard, picks the case, so the keyboard layout plays no
// part. Modifiers and facts then narrow it where a case tests them; elsewhere they change nothing,
// and Shift+F5 is still render_scale.
hot_key live_hot_key(const SDL_KeyboardEvent& key, const hot_key_facts& facts) {
  if (key.type != SDL_KEYDOWN || key.repeat) return hot_key::none;
  const Uint16 mods = key.keysym.mod;
  switch (key.keysym.scancode) {
    case SDL_SCANCODE_ESCAPE:
      return hot_key::open_menu;
    case SDL_SCANCODE_P:
      return hot_key::pause;
    // Shift+F3 in a game without a quick restart becomes a plain reset instead of doing nothing.
    case SDL_SCANCODE_F3:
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
      // Plain F gives way to a player's binding and to Ctrl, Alt or GUI chords. Shift is not in
      // the mask, so Shift+F still switches fullscreen.
      return (mods & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) || facts.f_bound ? hot_key::none
                                                                         : hot_key::fullscreen;
    case SDL_SCANCODE_F12:
      return hot_key::screenshot;
    default:
      return hot_key::none;
  }
}

// An unbound code walks through both players' whole key lists before the answer is false.
bool players_bind_key(const std::array<player_controls, 2>& players, SDL_Scancode code) {
  return std::any_of(players.begin(), players.end(), [code](const player_controls& player) {
    return std::find(player.keys.begin(), player.keys.end(), static_cast<int32_t>(code)) !=
           player.keys.end();
  });
}
