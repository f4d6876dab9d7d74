// The LAN page: create a room, search for rooms and join one, see who is in
// the room, start a linked race as its host, and leave; with the player's
// LAN name. The session runner rebuilds it whenever the menu refreshes and
// reads the start and leave requests it sets. The availability check guards
// every action that opens the network.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/lan/lan_name_entry.h"
#include "host/menu/menu_page.h"

class menu_ui;
struct lan_link;
struct lan_room;
struct lan_ui_state;

// What the runner knows of its cabinets when a LAN action is asked for.
struct lan_availability {
  bool pc_play = false;
  bool one_cabinet = false;      // exactly one cabinet runs
  bool monitor_cabinet = false;  // a Live Monitor cabinet runs
  bool join_waiting = false;     // a local player's join is waiting
  bool game_ready = false;       // game_host::ready_for_lan
  bool live_monitor_setting = false;
};

// The page's inputs, held by the runner.
struct lan_page_context {
  menu_ui* menu = nullptr;
  lan_ui_state* lan = nullptr;
  const lan_link* link = nullptr;
  lan_name_editor* editor = nullptr;
  lan_name_store store;
  bool two_player = false;
  int player_limit = 4;
  uint32_t broadcast_address = 0;  // lan_broadcast_address's
  bool start_request = false;
  bool leave_request = false;
  std::function<lan_availability()> availability;
  std::function<void(const std::string& text, double seconds)> toast;
  // Rebuilds the page into the menu (menu_ui::update_page) and redraws it.
  std::function<void()> refresh;
};

// The availability check: true, or false with its toast shown.
bool lan_action_available(lan_page_context& page);

// The page's handlers: a room made (after the default name) and hosted, a
// search started, a found room joined. Each ends with a LAN message or a
// toast when it cannot go on.
void lan_create_room(lan_page_context& page);
void lan_find_rooms(lan_page_context& page);
void lan_join(lan_page_context& page, const lan_room& room);

// The page as it stands, its items' actions bound to `page`.
menu_page build_lan_page(lan_page_context& page);
