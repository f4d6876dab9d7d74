// The keys that toggle the players' window between fullscreen and a window:
// F11, Alt+Return, and F without Ctrl, Alt or GUI unless a player plays
// with F.
#pragma once

#include <SDL.h>

#include <span>

struct player_controls;

// `players`: the session's controls of every player slot.
bool is_cabinet_fullscreen_key(std::span<const player_controls> players, SDL_Scancode code,
                               Uint16 modifiers);
