/*
 * Turns a LAN race's pause state into its countdown and the words shown for it.
 */
#include "host/session/session_holds.h"

int lan_resume_countdown(bool lan_running, bool lan_held, int state) {
  return lan_running && lan_held && state > 1 && state < 5 ? 5 - state : 0;
}

std::string lan_hold_text(bool lan_running, bool lan_held, int state) {
  if (!lan_running || !lan_held || state < 1) return {};
  const int countdown = lan_resume_countdown(lan_running, lan_held, state);
  // State 1 gives no countdown, nor do states from 5 up, so they read as paused.
  if (countdown == 0) return "LAN: paused by host";
  return "LAN: resuming in " + std::to_string(countdown) + "...";
}
