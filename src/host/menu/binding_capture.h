// The Controls pages' captures: the next suitable key, pad button, trigger
// or stick movement becomes a player's binding. Each handler takes one SDL
// event and answers true when the capture is done; refused events leave
// everything as it was, and the capture goes on. Events of every keyboard
// and every pad count.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "board/game/control_layout.h"

struct player_controls;

// Keys that are never bound: the front ends' own hot keys (P, Tab, F3, F4,
// F5, F6, F9, F11, F12, Space) and the four fixed arcade keys (5, 6, F2, 9:
// Coin 1, Coin 2, Test and Service).
bool binding_key_refused(int scancode);
// Backspace and Delete clear a binding inside a capture.
bool binding_clear_key(int scancode);

// A key for input `input` of `players[player]`: the key is taken from every
// record of `players` first (both players of the single cabinet, all four of
// the cabinets), then `store` runs.
bool capture_key(const SDL_Event& event, std::span<player_controls> players, int player, int input,
                 const std::function<void()>& store);
// A pad button or trigger (100 left, 101 right) for input `input`, taken
// from the player's other inputs of the layout's pad page; View (Back)
// keeps an ordinary input's binding, and binds Coin and Menu.
bool capture_pad_button(const SDL_Event& event, player_controls& controls, int input,
                        const control_layout& layout, const std::function<void()>& store);
// A stick axis or trigger (0..5) for analog channel `channel`, taken from
// the player's other channels in `searched`.
bool capture_axis(const SDL_Event& event, player_controls& controls, int channel,
                  const std::array<bool, 8>& searched, const std::function<void()>& store);
