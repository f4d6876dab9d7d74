// The host's own keys during live play: which action a key press asks for.
#pragma once

#include <SDL.h>

#include <array>

struct player_controls;

enum class hot_key {
  none,
  open_menu,          // Esc
  pause,              // P
  quick_restart,      // Shift+F3 where the game restarts races
  reset,              // F3
  free_camera,        // F4, games with a free camera
  free_camera_reset,  // R while the free camera is on
  render_scale,       // F5
  picture_shape,      // F6
  statistics,         // F9
  fullscreen,         // F11, Alt+Return, F
  screenshot,         // F12
};

// What the choice of action depends on besides the key.
struct hot_key_facts {
  bool has_quick_restart = false;  // game_host::has_quick_restart()
  bool has_free_camera = false;    // the game has a free camera
  bool free_camera = false;        // the free camera is on
  bool menu_open = false;
  bool f_bound = false;  // a player binds the F key as a game key
};

// The action of a key-down event (repeats never count).
hot_key live_hot_key(const SDL_KeyboardEvent& key, const hot_key_facts& facts);

// Either player binds the scancode as one of their 16 game keys.
bool players_bind_key(const std::array<player_controls, 2>& players, SDL_Scancode code);
