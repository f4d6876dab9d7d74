// The host's own keys during live play: which action a key press asks for.
#pragma once

#include <SDL.h>

#include <array>
#include <span>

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

// What P does: the first rule that applies.
enum class pause_key_action {
  toggle_pause,
  open_menu,    // a race is under way: the menu offers its restart and replay
  open_replay,  // the race replay opens over the paused live game
};

struct pause_key_facts {
  bool menu_usable = false;
  bool race_replays = false;    // the game records races (its context's replay flag)
  bool linked = false;          // the game runs linked with other cabinets
  bool race_under_way = false;  // game_host::can_quick_restart()
  bool paused = false;
  bool free_camera = false;
  bool replay_available = false;  // a recorded race can be shown
};

pause_key_action pause_key_rule(const pause_key_facts& facts);

// What the loop does for its hot keys; the key tables below call these.
class hot_key_actions {
 public:
  virtual ~hot_key_actions() = default;
  virtual void wait_game_thread() = 0;  // before anything that touches the machine
  virtual void open_menu() = 0;
  virtual void toggle_pause() = 0;
  virtual void open_replay() = 0;
  virtual void quick_restart() = 0;
  virtual void reset() = 0;
  virtual void toggle_free_camera() = 0;
  virtual void reset_free_camera() = 0;
  virtual void next_render_scale() = 0;
  virtual void next_picture_shape() = 0;
  virtual void toggle_statistics() = 0;
  virtual void toggle_fullscreen() = 0;
  virtual void screenshot() = 0;
  // After the P key's action: the title and the input recording follow the pause.
  virtual void after_pause_key() {}
};

// Acts on a key-down event during live play (menu closed).
void act_on_live_key(const SDL_KeyboardEvent& key, const hot_key_facts& facts,
                     const pause_key_facts& pause, hot_key_actions& actions);

// A player binds the scancode as one of their 16 game keys.
bool players_bind_key(std::span<const player_controls> players, SDL_Scancode code);
