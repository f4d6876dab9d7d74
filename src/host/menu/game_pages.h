// The single cabinet's Game page: the play style (PC or Arcade), the game's
// own settings rows and a reset of the game.
#pragma once

#include <cstdint>
#include <functional>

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
