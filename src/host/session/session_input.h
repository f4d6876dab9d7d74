// The session's events in the order they are offered to its handlers, and
// its hot keys: quitting, fast forward, the pause key, resets, the display
// keys (render scale, picture shape, layout, fullscreen), the statistics,
// screenshots and the free camera. Joining, claiming and the replays'
// keys and pad commands are the runner's own (replay_key, pad_button).
#pragma once

#include <SDL.h>

#include <span>

struct player_controls;

// What the choice depends on besides the event.
struct session_event_facts {
  bool on_demand = true;  // the players share one window
  bool menu_open = false;
  bool menu_capturing = false;     // the menu waits for a key to bind
  bool has_quick_restart = false;  // game_host::has_quick_restart()
  bool has_free_camera = false;
  bool lan_linked = false;                   // a linked LAN game runs
  bool input_trace = false;                  // KX_INPUT_TRACE: every pad button down and up logged
  bool replay_shown = false;                 // a player cabinet shows a race replay
  std::span<const player_controls> players;  // the session's controls per player slot
};

// What the runner does for them.
class session_event_actions {
 public:
  virtual ~session_event_actions() = default;
  virtual void log_display(const SDL_Event& event) = 0;
  virtual void trace_input(const SDL_ControllerButtonEvent& button) = 0;
  // True when the menu took the event.
  virtual bool menu_event(const SDL_Event& event) = 0;
  virtual void quit() = 0;
  virtual void fast_forward(bool on) = 0;
  virtual void foreground() = 0;
  virtual void reopen_pads() = 0;
  // A gamepad or joystick came, went or was remapped: by default the pads
  // are opened again.
  virtual void pads_changed(const SDL_Event&) { reopen_pads(); }
  // A window-close request; true when it was the Live Monitor's own window
  // and taken, else the session ends.
  virtual bool window_close(const SDL_WindowEvent&) { return false; }
  // A player's Start key (player slot from 0).
  virtual void start_key(int) {}
  virtual void pad_button(const SDL_ControllerButtonEvent& button) = 0;
  virtual void render_device_reset() = 0;
  virtual void open_menu() = 0;
  virtual void pause_key() = 0;
  virtual void quick_restart() = 0;
  virtual void reset() = 0;
  virtual void toast(const char* words) = 0;
  virtual void free_camera() = 0;
  virtual void next_render_scale() = 0;
  virtual void next_picture_shape() = 0;
  virtual void statistics() = 0;
  virtual void switch_layout() = 0;
  virtual void toggle_fullscreen() = 0;
  virtual void screenshot() = 0;
  // A key down while a replay is shown; true when a replay key took it.
  virtual bool replay_key(const SDL_KeyboardEvent&) { return false; }
  virtual void pad_button_up(const SDL_ControllerButtonEvent&) {}
};

// One event through the session's handlers; the first that takes it ends
// its handling.
void handle_session_event(const SDL_Event& event, const session_event_facts& facts,
                          session_event_actions& actions);
