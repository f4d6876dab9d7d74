#include "host/start/start_messages.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "base/log/log.h"
#include "host/start/game_host_instance.h"

bool show_message(uint32_t flags, const char* title, const char* text, bool hidden) {
  if (hidden) {
    log_event("start", "(hidden: no dialog) %s\n", text);
    return true;
  }
  if (SDL_ShowSimpleMessageBox(flags, title, text, nullptr) == 0) return true;
  log_event("start", "%s\n(no dialog: %s)\n", text, SDL_GetError());
  return false;
}

void show_start_error(const char* text, bool hidden) {
  const std::string message = std::string(text) + ": " + SDL_GetError();
  log_event("start", "%s\n", message.c_str());
  if (hidden) {
    log_event("start", "(hidden: no dialog) %s\n", message.c_str());
    return;
  }
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, current_game_title(), message.c_str(), nullptr);
}
