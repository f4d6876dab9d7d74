// The keys and pad buttons while a race replay is shown (the menu closed):
// which replay control each asks for. The keys that act as during live play
// come back as `live`, for the live table to act on.
#pragma once

#include <SDL.h>

class karvex;
struct host_settings;

enum class replay_control {
  none,
  camera_2,         // the game's "camera" key, once per press
  camera_1,         // L
  rewind,           // Home; the North face button
  pause_or_play,    // Return without Alt, Space; the South face button
  speed_step_0,     // R: between half and normal speed
  play_backwards,   // Left; d-pad left
  forward,          // Right; d-pad right: one frame when paused, else play forwards
  speed_up,         // Up; right shoulder
  speed_down,       // Down; left shoulder
  previous_car,     // d-pad up
  next_car,         // d-pad down
  menu_or_close,    // P: the menu during a race that can restart, else close the replay
  close_then_live,  // F3: close the replay, then as during live play
  geometry_toast,   // F5, F6: "Close the replay before changing display geometry"
  open_menu,        // Start during a restartable race or with View held
  close,            // Start
  live,             // F9, F11, Alt+Return, F, F12: as during live play
};

// A key-down (repeats never count); `camera_key` is the scancode the player
// binds to the game's "camera" action (SDL_SCANCODE_UNKNOWN: none).
replay_control replay_key(const SDL_KeyboardEvent& key, SDL_Scancode camera_key);

// What the pad's buttons need besides the button.
struct replay_pad_facts {
  bool view_held = false;
  bool restartable_race = false;  // the replay was opened during a race that can still restart
};

// A button press of the player's pad. `view_used` is set where a button
// used View held as a chord.
replay_control replay_pad_button(int button, const replay_pad_facts& facts, bool& view_used);

// The scancode the first player of `settings` binds to the game's "camera"
// host input (SDL_SCANCODE_UNKNOWN: none).
SDL_Scancode camera_scancode(const karvex& machine, const host_settings& settings);
