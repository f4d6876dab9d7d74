// What the cabinet session runner's menu pages read and change: the
// runner's cabinet slots as the pages see them, its flags and one-shot
// requests, and its operations as function objects. The runner fills the
// record once at set-up (and the slots again whenever its cabinets change);
// the pages never reach the runner any other way.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

class game_host;
class karvex;
class menu_ui;
class replay_session;
struct game_page_texts;
struct held_inputs;
struct host_settings;
struct local_display;
struct service_menu_assist;

inline constexpr int cabinet_menu_slot_count = 5;

// One cabinet slot: slots 0 to 3 are players 1 to 4, slot 4 the Live
// Monitor's cabinet. A slot without a board is empty.
struct cabinet_menu_slot {
  karvex* board = nullptr;
  game_host* host = nullptr;
  host_settings* settings = nullptr;  // the cabinet's own settings
  bool* settings_dirty = nullptr;     // set by every change that touches the cabinet
  const bool* replay_open = nullptr;  // null: never in replay
  const std::shared_ptr<replay_session>* replay = nullptr;  // its replay session, if any
  local_display* display = nullptr;  // its window, fullscreen record and colour pass
  held_inputs* held = nullptr;       // its player's held-input record
  service_menu_assist* assist = nullptr;
};

using cabinet_menu_slots = std::array<cabinet_menu_slot, cabinet_menu_slot_count>;

// The slot holds a cabinet that shows a replay now.
bool cabinet_in_replay(const cabinet_menu_slot& slot);

struct cabinets_menu_context {
  const int& players;  // player cabinets, 1 to 4 (the Live Monitor not counted)
  cabinet_menu_slots& slots;
  menu_ui& menu;
  bool& resume_request;  // written
  // Page openers; an empty one leaves its row out.
  std::function<void()> open_display_page{};
  std::function<void()> open_sound_page{};
  std::function<void()> open_controls_page{};
  bool& running;                                // cleared by Quit
  const int& lan_link_mode;                     // 0 none, 1 a linked LAN game runs
  const int& lan_state;                         // the LAN session's state; 0 idle (or no session)
  bool& attract_menu;                           // written by the opener
  bool& replay_request;                         // written
  bool& watch_replay_request;                   // written
  const game_page_texts* page_texts = nullptr;  // its Game item's help
  std::function<void()> open_game_page{};
  bool& lan_request;            // written
  const bool& join_enabled;     // other players may join with Start
  bool& solo_request;           // written
  bool& paused;                 // the runner's pause flag
  bool& shape_accepted;         // a game took the picture shape itself
  bool& quick_restart_request;  // written by a cabinet's quick-restart button
  std::string game_id{};        // the running game's ROM-set id

  // The runner's operations. Empty ones do nothing (tests fill them with
  // recorders).
  std::function<void()> apply_cabinet_display_settings{};
  // Every cabinet slot at picture shape 0..5, each game told its ratio and
  // the settings applied again; true when a game shapes the picture itself.
  std::function<bool(int shape)> set_cabinet_picture_shape{};
  std::function<void(int step)> change_cabinet_renderer_3d{};
  std::function<void(int step)> change_cabinet_graphics_driver{};
  // The players' window to or from fullscreen; false when that failed.
  std::function<bool(bool on)> change_cabinet_fullscreen{};
  std::function<bool()> quick_restart_available{};
  // Cabinet 0's race so far can be watched as a replay.
  std::function<bool()> replay_available{};
  // A linked LAN game: this side opened the menu (the link's pause marker).
  std::function<void()> mark_lan_paused{};
  // The slot's controls mapped into its machine for the next frame; the
  // menu command they gave (0 none).
  std::function<int(int slot)> map_cabinet_controls{};
  // The free camera's shared flight inputs cleared.
  std::function<void()> clear_flight_inputs{};
};
