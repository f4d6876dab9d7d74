// Each player's controller choice ("auto", "none" or one pad's GUID text)
// on the Controls pages: its value text, the step through the connected
// pads that keeps a particular pad with one player, and the swap of
// players 1 and 2's pads, in the forms of both front ends.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "host/menu/controls_pages.h"

// "auto", the GUID text of every connected game controller in SDL's order
// (two pads of one kind give the same text twice), then "none"; false when
// SDL could not enumerate its joysticks (the list is then "auto", "none").
bool pad_choice_list(std::vector<std::string>& list);

// The choice's text with `pad` the player's open pad (null: none).
std::string solo_pad_choice_text(const player_controls& controls, SDL_GameController* pad);
std::string cabinet_pad_choice_text(const player_controls& controls, SDL_GameController* pad);

void solo_step_pad_choice(const solo_controls_context& context, int player, int delta);
void solo_swap_pads(const solo_controls_context& context);
void cabinet_step_pad_choice(const cabinet_controls_context& context, int player, int delta);
void cabinet_swap_pads(const cabinet_controls_context& context);
