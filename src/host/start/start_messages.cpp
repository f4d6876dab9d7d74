/*
 * Puts messages for the player into a dialog, or into the log when the run is hidden or the dialog
 * cannot be shown.
 */
#include "host/start/start_messages.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "base/log/log.h"
#include "host/start/game_host_instance.h"
#include "host/start/message_box.h"

bool show_message(uint32_t flags, const char* title, const char* text, bool hidden) {
  if (hidden) {
    log_event("start", "(hidden: no dialog) %s\n", text);
    return true;
  }
  std::string error;
  const box_answer answer = show_message_box(flags, title, text, error);
  // Any other answer means the box was on screen, so whichever way it was closed counts as shown.
  if (answer != box_answer::not_shown) return true;
  log_event("start", "%s\n(no dialog: %s)\n", text, error.c_str());
  return false;
}

void show_start_error(const char* text, bool hidden) {
  // SDL's error is copied first, as later SDL calls may replace it.
  const std::string message = std::string(text) + ": " + SDL_GetError();
  log_event("start", "%s\n", message.c_str());
  if (hidden) {
    log_event("start", "(hidden: no dialog) %s\n", message.c_str());
    return;
  }
  std::string error;
  // The result is dropped because the message is already in the log.
  show_message_box(SDL_MESSAGEBOX_ERROR, current_game_title(), message, error);
}
