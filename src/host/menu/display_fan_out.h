// The cabinet session's Display pages: one menu for every cabinet. Each row
// shows the first player cabinet's value, and a change reaches the other
// cabinets too: the player cabinets, or every cabinet (the Live Monitor's
// included); then the session's apply step, or only the touched cabinets
// marked and the session's pacing cleared. The "Live Monitor" row is this
// front end's own, and the game's extra Display rows are wrapped so that
// their changes reach every cabinet's game.
//
// The session reaches this through `cabinet_display_context`: its five
// cabinet slots as plain views, and its operations as functions, so that
// the runner fills it without the pages knowing its records.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <string>

#include "host/menu/display_menu.h"

class game_host;
class karvex;
class menu_ui;
struct host_settings;

// One cabinet as the Display pages see it; a slot without a board is empty.
struct cabinet_display_slot {
  karvex* board = nullptr;
  game_host* host = nullptr;
  host_settings* settings = nullptr;  // the cabinet's own
  bool* settings_dirty = nullptr;     // set by every change that touches it
  bool replay_open = false;
  SDL_Window* window = nullptr;
  const bool* fullscreen = nullptr;  // the display's cached fullscreen flag
  // Its display's colour pass cannot run on the renderer (asked each time,
  // as a renderer change makes the pass again); empty: it can.
  std::function<bool()> colours_gave_up{};
  bool used() const { return board && settings; }
};

struct cabinet_display_context {
  // Slots 0..3 the player cabinets (`players` of them), 4 the Live Monitor.
  std::array<cabinet_display_slot, 5> slots{};
  int players = 1;
  menu_ui& menu;
  bool& live_monitor_changed;  // raised when the Live Monitor setting changed
  bool& shape_accepted;        // raised when a game shapes the picture itself
  // The session's LAN state (0 idle .. 4 playing); null without a LAN session.
  const int* lan_state = nullptr;

  // The session's operations: the apply step (every cabinet's board and
  // sound from its settings, the pacing cleared, the shared audio emptied),
  // the pacing cleared alone, the 3D renderer stepped on every cabinet with
  // its value text, the graphics driver switched for the next start, and
  // the first cabinet's window switched to fullscreen or back (false on
  // failure).
  std::function<void()> apply_display_settings{};
  std::function<void()> clear_pacing{};
  std::function<void(int delta)> change_renderer_3d{};
  std::function<std::string()> renderer_3d_value{};
  std::function<void()> change_graphics_driver{};
  std::function<bool(bool on)> change_fullscreen{};
};

// The record bound to the session; it keeps references to `context`'s
// referents and a copy of the context itself.
display_menu_actions cabinet_display_actions(const cabinet_display_context& context);
// The Display page made from that record.
menu_page make_cabinet_display_actions(const cabinet_display_context& context);
