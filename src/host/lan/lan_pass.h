// The LAN work of one pass of the session runner, in order: the ready byte,
// the LAN ticks, the session's status word, the LAN page's leave and start
// requests, a start taken from the session, the link exchange of a running
// linked game with its departures, the notice, and the page's refresh. What
// only the runner can do (start or end the linked cabinet, its game's
// answers, the toast) it hands over through the hooks below.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/lan/lan_notice.h"

class karvex;
struct lan_link;
struct lan_page_context;

struct lan_runner {
  lan_page_context* page = nullptr;  // the LAN state and the page's requests
  lan_link* link = nullptr;          // the link the page shows
  uint32_t fingerprint = 0;
  lan_notice_state notice;
  uint64_t next_page_refresh = 0;

  // Cabinet 0's game: ready for a LAN room, its shared race settings, booted.
  std::function<bool()> ready_for_lan;
  std::function<std::vector<uint8_t>()> shared_settings;
  std::function<bool()> boot_complete;
  // Cabinet 0's machine, whose board the link exchanges.
  std::function<karvex*()> machine;
  // The start's generation: the low 32 bits of the nanosecond clock.
  std::function<uint32_t()> generation;
  // The start of the linked cabinet from a start packet, and the way back
  // to a room of its own (close: no room, the session ends); false on failure.
  std::function<bool(std::span<const uint8_t> packet)> start_cabinet;
  std::function<bool(bool close)> open_room;
  std::function<void(const std::string& text, double seconds)> toast;
  // The rebuilt LAN page for the menu (menu_ui::update_page).
  std::function<void()> refresh_page;
};

// One pass at `now_ms` (SDL's millisecond clock) with the LAN ticks at
// `tick_ms` (the boot clock). 0 to go on; 1 when the session must end
// because no room could be opened again.
int run_lan_pass(lan_runner& runner, uint64_t now_ms, uint64_t tick_ms);
