// The texts of a game's pages in the cabinets' menus, which a game host with
// local multiplayer returns from game_host::game_page_texts().
#pragma once

struct game_page_texts {
  bool live_monitor = false;            // the cabinets' Display page offers the Live Monitor
  const char* game_item_help = "";      // the root menu's Game item
  const char* cabinets_page_help = "";  // the cabinets' Game page
  const char* player_row_help = "";     // each per-player Game row
  const char* waiting_text = "";        // while the game cannot take the change yet
  const char* analog_item_help = "";    // the Analog axes item
  bool retire_on_disconnect = false;    // a player whose controller goes away leaves
  int max_players = 1;                  // local players at most
};
