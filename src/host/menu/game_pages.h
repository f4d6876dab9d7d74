// The Game pages: the play style (PC or Arcade), the game's own settings
// rows and a reset of the game, for the single cabinet and for the cabinet
// session.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "host/menu/display_fan_out.h"
#include "host/menu/menu_page.h"

class game_host;
class menu_ui;
struct host_settings;

// What the page reads and changes; every reference must outlive its pages.
struct solo_game_context {
  host_settings& settings;  // its arcade_mode is the play style
  bool& settings_changed;
  // The front end's play-style byte (1 PC, 0 Arcade) that the live input
  // mapping and the reset read; null: none to follow.
  uint8_t* play_style = nullptr;
  game_host& host;
  menu_ui& menu;
  // The front end's reset of the machine (commit the game's pending
  // settings first, force the code to be built again); it closes the menu.
  std::function<void(bool commit, bool force_recompile)> reset_machine;
};

menu_page make_solo_game_page(const solo_game_context& context);
// Builds the page and pushes it.
void open_solo_game_page(const solo_game_context& context);

// The cabinet session's Game page: the play style of every cabinet, the
// game's rows (the first cabinet's with one player; a page per player and
// the shared rows with more) and a restart of the active cabinets; only
// Back while a LAN room is hosted or a linked game is played.
struct cabinets_game_context {
  std::array<cabinet_display_slot, 5> slots{};  // the player cabinets first
  int players = 1;
  const int* lan_state = nullptr;  // null: no LAN session
  // The session's play-style byte (1 PC, 0 Arcade) that every cabinet's
  // live input mapping reads.
  uint8_t& play_style;
  bool& restart_request;   // restart all active cabinets, keeping players and settings
  bool& settings_changed;  // the session's
  menu_ui& menu;
};

menu_page make_cabinets_game_page(const cabinets_game_context& context);
// "Player <i+1> game": cabinet i's own game rows, pushed.
void open_player_game_page(const cabinets_game_context& context, int cabinet);
