// KX_EVENTS_AT, KX_EVENTS_MS and KX_MENU_KEYS read any text without harm,
// a session timeline that reads is made of items that read back alike, and
// each of its commands reads as a row of the session's command table.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/test_driver/test_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const timed_event& event : read_timed_events(text.c_str()))
    if (event.action.empty() || event.action.size() > 31) __builtin_trap();
  for (const std::string& name : menu_key_names(text.c_str()))
    if (name.empty() || name.find(',') != std::string::npos) __builtin_trap();

  std::vector<timed_event> events;
  if (read_session_timeline(text.c_str(), events)) {
    std::string again;
    for (const timed_event& event : events) {
      if (event.pass < INT_MIN || event.pass > INT_MAX || event.action.empty() ||
          event.action.size() > timeline_command_limit ||
          event.action.find(',') != std::string::npos)
        __builtin_trap();
      again += std::to_string(event.pass) + ":" + event.action + ",";
      // Every command reads as some row of the session's table.
      const session_command command = read_session_command(event.action);
      if (command.kind == session_command_kind::text && command.text.size() >= event.action.size())
        __builtin_trap();
    }
    std::vector<timed_event> reread;
    if (!read_session_timeline(again.c_str(), reread) || reread.size() != events.size())
      __builtin_trap();
    for (size_t k = 0; k < events.size(); ++k)
      if (reread[k].pass != events[k].pass || reread[k].action != events[k].action)
        __builtin_trap();
  } else if (!events.empty()) {
    __builtin_trap();
  }
  return 0;
}
