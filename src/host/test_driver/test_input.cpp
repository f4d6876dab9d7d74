// The test switches' injected input (see test_input.h).
#include "host/test_driver/test_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Each item reads as "%ld:%31[^,]" would, with the number taken by strtol so
// that one out of range leaves the item out instead of being undefined.
std::vector<timed_event> read_timed_events(const char* text) {
  std::vector<timed_event> events;
  if (!text) return events;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    errno = 0;
    const long pass = std::strtol(p, &end, 10);
    if (end != p && errno == 0 && *end == ':') {
      const char* action = end + 1;
      size_t length = std::strcspn(action, ",");
      if (length > 0) events.push_back({pass, std::string(action, std::min<size_t>(length, 31))});
    }
    const char* comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return events;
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
