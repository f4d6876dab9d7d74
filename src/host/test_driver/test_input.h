// Input the test switches inject into the single-cabinet loop: the menu key
// names of KX_MENU_KEYS and the timed events of KX_EVENTS_AT.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

// The names of a comma-separated list; empty items are dropped, blanks kept.
std::vector<std::string> menu_key_names(const char* text);

// "esc", "up", "down", "left", "right" and "enter" stand for Escape, the
// arrows and Return; any other name is SDL's scancode name.
SDL_Scancode menu_key_scancode(const std::string& name);

struct timed_event {
  long pass = 0;
  // "sleep", "gulp", "stall", "unstall", "reset", "targets", "lose_gpu", "esc" or a key
  std::string action;
};

// Items "pass:action" separated by commas; items that do not read are left out.
std::vector<timed_event> read_timed_events(const char* text);

// A key-down event of the scancode, as the loop's injection sends it.
SDL_Event injected_key_down(SDL_Scancode code);
