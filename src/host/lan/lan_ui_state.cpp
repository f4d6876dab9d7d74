/*
 * Replaces the LAN message, skipping repeats so each change logs once.
 */
#include "host/lan/lan_ui_state.h"

#include "base/log/log.h"

void set_lan_message(lan_ui_state& lan, const std::string& text) {
  if (text == lan.message) return;
  lan.message = text;
  if (!text.empty()) log_event("LAN", "%s\n", text.c_str());
}
