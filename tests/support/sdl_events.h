// SDL events made by hand for the tests of the menu and its text captures.
#pragma once

#include <SDL.h>

namespace sdl_test {

inline SDL_Event key(SDL_Scancode code, bool repeat = false, Uint32 type = SDL_KEYDOWN) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = code;
  event.key.repeat = repeat ? 1 : 0;
  return event;
}

inline SDL_Event pad_button(Uint8 button) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERBUTTONDOWN;
  event.cbutton.button = button;
  return event;
}

}  // namespace sdl_test
