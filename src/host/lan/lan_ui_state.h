// What the front end keeps of the LAN between passes: the game's identity,
// the session (none until the LAN page opens one), the LAN pump clock, the
// interrupted flag that ends a linked game at its next exchange, and the LAN
// message the page shows first and the session's notice repeats.
#pragma once

#include <cstdint>
#include <string>

#include "board/game/lan_config.h"

struct lan_session;

struct lan_ui_state {
  lan_config config{};
  lan_session* session = nullptr;
  uint64_t next_pump = 0;
  bool pump_started = false;
  bool interrupted = false;
  std::string message;
};

// Sets the LAN message; a new, non-empty text is also written to the log as
// one line.
void set_lan_message(lan_ui_state& lan, const std::string& text);
