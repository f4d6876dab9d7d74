// What the session tells the player of the LAN once per pass: the notice
// text (the linked game's pause and countdown, the room, the LAN message),
// shown as a toast only when it changes; the toast when a player leaves a
// linked game; and the LAN line of the session's status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct lan_link;

// What the notice is made from.
struct lan_notice_inputs {
  bool linked_game = false;   // a linked game runs on this computer
  bool board_linked = false;  // its board has linked
  uint8_t pause_state = 0;
  bool two_player = false;
  bool boot_complete = false;  // cabinet 0's game has booted
  bool room_active = false;    // the session hosts a room or plays
};
// The notice, with the LAN message on a line of its own after it.
std::string lan_notice_text(const lan_notice_inputs& inputs, const std::string& message);

// The last notice shown, and what to do with a new one.
struct lan_notice_state {
  std::string last;
  uint32_t participants = 0;  // cabinets in the linked game when last seen
};
struct lan_notice_change {
  bool changed = false;
  bool log = false;          // printed as one log line (in a linked game)
  double toast_seconds = 0;  // 0: no toast
};
lan_notice_change update_lan_notice(lan_notice_state& state, const std::string& text,
                                    bool linked_game, bool has_message);
// "A player disconnected. N players remain." when fewer cabinets are in the
// linked game than were last seen (and some were, and some are); the count
// is kept.
std::optional<std::string> lan_participants_toast(lan_notice_state& state, uint32_t active);

// 3, 2, 1 during the resume countdown, else 0.
int lan_resume_countdown(const lan_link& link);

// The fields of the status's LAN line that the link does not hold.
struct lan_status_inputs {
  uint64_t exchange_count = 0;  // cabinet 0's link-board exchanges; 0 without one
  uint32_t phase = 0;           // cabinet 0's game phase
  bool menu_open = false;
  int frames_run = 0;
  bool ready_for_lan = false;
};
// "LAN: status cabinet=... racers=...\n".
std::string lan_status_line(const lan_link& link, const lan_status_inputs& inputs);
