/*
 * Decides by building a key-down event from the scancode and modifiers and putting it to the
 * general hot key rules, together with whether a player has F bound.
 */
#include "host/session/cabinet_fullscreen_key.h"

#include "host/controls/player_controls.h"
#include "host/loop/hot_keys.h"

bool is_cabinet_fullscreen_key(std::span<const player_controls> players, SDL_Scancode code,
                               Uint16 modifiers) {
  SDL_KeyboardEvent key{};
  key.type = SDL_KEYDOWN;
  key.keysym.scancode = code;
  key.keysym.mod = modifiers;
  hot_key_facts facts;
  facts.f_bound = players_bind_key(players, SDL_SCANCODE_F);
  return live_hot_key(key, facts) == hot_key::fullscreen;
}
