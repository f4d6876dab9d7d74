// The session's side of a LAN room and a linked LAN race: the LAN state the
// runner holds (the page's inputs, the link, the cabinet's kept EEPROM and
// NVRAM range), and the linked frame of the local cabinet, run line by line
// with the link's images loaded just before line 384. The runner's steps
// that use them (the LAN work of a pass, the frame gate and the pause hold,
// the exchange after each frame, the P key and the menu's pause on the host,
// the LAN page and the status line) are in session_lan.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "host/lan/lan_cabinet.h"
#include "host/lan/lan_link.h"
#include "host/lan/lan_name_entry.h"
#include "host/lan/lan_page.h"
#include "host/lan/lan_pass.h"
#include "host/lan/lan_start.h"
#include "host/lan/lan_ui_state.h"

class karvex;

struct session_lan {
  lan_ui_state ui;
  lan_link link;
  lan_name_editor editor;
  lan_page_context page;
  lan_runner runner;
  lan_cabinet_hooks hooks;
  lan_cabinet_copy copy;
  // The kept copies as the cabinet's files save them (player 1's own EEPROM
  // and LAN NVRAM range while a linked game runs).
  std::vector<uint8_t> kept_nvram;
  std::vector<uint8_t> kept_eeprom;
  bool held = false;          // the linked game's pause as the last pass saw it
  uint64_t ahead_frames = 0;  // frames of the linked game run ahead
};

// True while a linked LAN game runs on this computer.
inline bool lan_game_runs(const session_lan& lan) {
  return lan.link.own_cabinet != 0;
}
// A linked game whose board has linked and whose host holds it (paused or
// counting down): no frame runs.
inline bool lan_game_held(const session_lan& lan) {
  return lan_game_runs(lan) && lan.link.board_started != 0 && lan.link.pause_state != lan_running;
}

// One emulated frame of the local cabinet in a linked game: its lines one by
// one, the link's group loaded just before line 384.
void run_linked_lan_frame(lan_link& link, karvex& machine);
