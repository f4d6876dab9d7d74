// What a front end hands to the game host when it attaches the game to a machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/game/menu_item.h"

class karvex;

struct game_context {
  karvex* machine = nullptr;
  std::string data_folder;
  std::string assets_folder;
  // Restarts the recompiled code after a reset (only set when the game runs natively).
  std::function<void()> restart_native;
  // The front end's play style: 1 PC with free play (the default), 0 Arcade with coins.
  uint8_t* pc_play_style = nullptr;
  // Marks the settings changed: the front end saves them and restarts the game
  // where a change needs it.
  std::function<void()> changed;
  // Closes the menu and has the machine's Test switch pressed once it has booted.
  std::function<void()> service_menu;
  // The front end's menu, for the game's own rows: opens a page (its title,
  // help and rows) over the current one, or replaces the current page and
  // selects one of its rows. Empty while the front end has no menu.
  std::function<void(std::string title, std::string help, std::vector<menu_item> items)>
      open_menu_page;
  std::function<void(std::string title, std::string help, std::vector<menu_item> items, int select)>
      replace_menu_page;
  // A "Back" row of the front end's menu, the menu refreshed, and a key
  // capture: the prompt shown until a key is pressed (its scancode to the
  // handler, which answers whether it took it) or the capture is cancelled.
  std::function<menu_item()> back_item;
  std::function<void()> refresh_menu;
  std::function<void(std::string prompt, std::function<bool(int scancode)> handler,
                     std::function<void()> cancel)>
      begin_key_capture;
  int32_t link_role = 0;           // 0 solo, 1 master, 2 slave, 3 relay
  bool standalone = false;         // the cabinet boots on its own before it joins a link
  bool clear_link_role = false;    // the cabinet must carry no link role at all
  bool replay = false;             // the game host offers race replays
  bool replay_simulation = false;  // record simulation data and checkpoints
  uint8_t replaying = 0;           // an input recording is replayed
  int32_t link_player = 0;
};
