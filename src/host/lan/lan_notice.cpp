// The LAN notice, the departure toast and the status line.
#include "host/lan/lan_notice.h"

#include <bit>
#include <cstdio>
#include <utility>

#include "host/lan/lan_link.h"

// Builds the texts that tell the player and the log how the LAN game stands. The notice text is
// made afresh from the current state, and update_lan_notice compares it with the last one so that
// only a change is reported. The departure toast likewise works from the participant count kept in
// the same notice state, while the status line and countdown read the link directly.
std::string lan_notice_text(const lan_notice_inputs& inputs, const std::string& message) {
  std::string text;
  if (inputs.linked_game) {
    if (inputs.board_linked && inputs.pause_state == lan_paused) {
      text = "LAN: paused by host";
    } else if (inputs.board_linked && inputs.pause_state >= lan_resume_3 &&
               inputs.pause_state <= lan_resume_1) {
      // The states 2, 3 and 4 show as 3, 2 and 1.
      text = "LAN: resuming in " + std::to_string(5 - inputs.pause_state) + "...";
    } else if (inputs.boot_complete) {
      text = inputs.two_player ? "LAN linked game - host controls pause"
                               : "LAN linked race - host controls pause";
    } else {
      text = "LAN: preparing cabinets...";
    }
  } else if (inputs.room_active) {
    text = "LAN room - open LAN in the menu to start or leave";
  }
  if (!message.empty()) text += (text.empty() ? "" : "\n") + message;
  return text;
}

// An emptied text still counts as a change, but sets no toast time. A text carrying a message
// stays for 8 seconds instead of 4.
lan_notice_change update_lan_notice(lan_notice_state& state, const std::string& text,
                                    bool linked_game, bool has_message) {
  lan_notice_change change;
  if (text == state.last) return change;
  state.last = text;
  change.changed = true;
  change.log = linked_game;
  if (!text.empty()) change.toast_seconds = has_message ? 8 : 4;
  return change;
}

std::optional<std::string> lan_participants_toast(lan_notice_state& state, uint32_t active) {
  // The new count is stored even when no toast follows, so each drop is told once: 4 to 3 gives a
  // toast, and a second call with 3 gives none.
  const uint32_t before = std::exchange(state.participants, active);
  // No cabinets: no linked game (it ended with its own message).
  if (before == 0 || active == 0 || active >= before) return std::nullopt;
  return "A player disconnected. " + std::to_string(active) + " players remain.";
}

// Gives 0 both while running and while paused, so the pause state is needed to tell those two
// apart.
int lan_resume_countdown(const lan_link& link) {
  return link.pause_state >= lan_resume_3 && link.pause_state <= lan_resume_1 ? 5 - link.pause_state
                                                                              : 0;
}

// The participants field is the active mask and racers the number of its bits: with cabinets 1 and
// 3 active they read 5 and 2. The paused field stays 1 through the countdown.
std::string lan_status_line(const lan_link& link, const lan_status_inputs& inputs) {
  char line[256];
  std::snprintf(line, sizeof line,
                "LAN: status cabinet=%d running=%d ticks=%llu phase=%02x participants=%u menu=%d "
                "frame=%d ready=%d paused=%d countdown=%d racers=%d\n",
                link.own_cabinet, link.board_started ? 1 : 0,
                static_cast<unsigned long long>(inputs.exchange_count), inputs.phase,
                static_cast<unsigned>(link.active_mask), inputs.menu_open ? 1 : 0,
                inputs.frames_run, inputs.ready_for_lan ? 1 : 0,
                link.pause_state != lan_running ? 1 : 0, lan_resume_countdown(link),
                std::popcount(link.active_mask));
  return line;
}
