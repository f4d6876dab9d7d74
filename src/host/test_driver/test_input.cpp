// The test switches' injected input (see test_input.h).
#include "host/test_driver/test_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/log/log.h"

std::vector<std::string> menu_key_names(const char* text) {
  std::vector<std::string> names;
  if (!text) return names;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!item.empty()) names.push_back(item);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return names;
}

SDL_Scancode menu_key_scancode(const std::string& name) {
  if (name == "esc") return SDL_SCANCODE_ESCAPE;
  if (name == "up") return SDL_SCANCODE_UP;
  if (name == "down") return SDL_SCANCODE_DOWN;
  if (name == "left") return SDL_SCANCODE_LEFT;
  if (name == "right") return SDL_SCANCODE_RIGHT;
  if (name == "enter") return SDL_SCANCODE_RETURN;
  return SDL_GetScancodeFromName(name.c_str());
}

std::vector<timeline_item> read_timeline(const char* text) {
  std::vector<timeline_item> items;
  if (!text) return items;
  const char* p = text;
  while (*p) {
    const char* comma = std::strchr(p, ',');
    const char* item_end = comma ? comma : p + std::strlen(p);
    timeline_item item;
    // strtol reads what "%ld" would, and says when the number is out of range
    // instead of leaving it undefined.
    char* number_end = nullptr;
    errno = 0;
    const long number = std::strtol(p, &number_end, 10);
    if (number_end != p && errno == 0 && number_end < item_end && *number_end == ':') {
      item.numbered = true;
      item.number = number;
      const char* command = number_end + 1;
      item.command.assign(command, static_cast<size_t>(item_end - command));
    }
    items.push_back(std::move(item));
    if (!comma) break;
    p = comma + 1;
  }
  return items;
}

std::vector<timed_event> read_timed_events(const char* text) {
  std::vector<timed_event> events;
  for (const timeline_item& item : read_timeline(text)) {
    if (!item.numbered || item.command.empty()) continue;
    events.push_back({item.number, item.command.substr(0, timeline_command_limit)});
  }
  return events;
}

bool read_session_timeline(const char* text, std::vector<timed_event>& events) {
  std::vector<timed_event> read;
  for (const timeline_item& item : read_timeline(text)) {
    if (!item.numbered || item.number < std::numeric_limits<int>::min() ||
        item.number > std::numeric_limits<int>::max() || item.command.empty() ||
        item.command.size() > timeline_command_limit) {
      events.clear();
      return false;
    }
    read.push_back({item.number, item.command});
  }
  events = std::move(read);
  return true;
}

int read_session_timelines(const char* events_at, const char* events_ms, session_timelines& out) {
  if (read_session_timeline(events_at, out.at_passes) &&
      read_session_timeline(events_ms, out.at_milliseconds))
    return 0;
  out = {};
  log_event("cabinets", "two cabinets: invalid KX_EVENTS_AT timeline\n");
  return 2;
}

SDL_Event injected_key_down(SDL_Scancode code) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = code;
  event.key.keysym.sym = SDL_GetKeyFromScancode(code);
  event.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
  return event;
}
