// The Controls pages of both front ends, built each time they are opened
// from the game's control layout and controls record: each player's
// controller choice, keys, pad buttons and analog axes, with captures for
// new bindings and a reset to the game's defaults. No page keeps state of
// its own; every value text is read from the bindings when drawn and every
// action writes straight into them.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "host/controls/gamepads.h"
#include "host/controls/held_inputs.h"
#include "host/controls/player_controls.h"
#include "host/menu/menu_page.h"

namespace game {
struct controls;
}
class menu_ui;
struct game_page_texts;
struct host_settings;

// "Player " and the player's number (index 0 is "Player 1").
std::string player_label(unsigned player);

// Value texts of bindings: "-" for no key, no pad button and no analog
// source; else SDL's key name, the pad button by its place in the A/B/X/Y
// layout (SDL's own name, or "?", for a button the table lacks), the axis.
std::string key_binding_text(int scancode);
std::string pad_binding_text(int button);
std::string axis_binding_text(int source);
std::string steering_curve_text(bool standard);

// The single cabinet: two players' bindings in its settings.
struct solo_controls_context {
  host_settings& settings;  // its players[0] and players[1]
  std::array<SDL_GameController*, 2>& pads;
  menu_ui& menu;
  const control_layout& layout;
  const game::controls& game_controls;
  bool& pads_swapped;
  bool& settings_changed;
  // solo_reopen_gamepads bound to the front end's pads and held inputs,
  // and the menu redrawn.
  std::function<void()> reopen_gamepads;
};

// The players' pads opened again for their choices (no wanted ids); when a
// pad changed, both held-input records start afresh (no Start pulse). True
// when a pad changed.
bool solo_reopen_gamepads(std::array<SDL_GameController*, 2>& pads, const host_settings& settings,
                          bool pads_swapped, std::array<held_inputs, 2>& held);

menu_page make_solo_controls_page(const solo_controls_context& context);
// Player 0 or 1 back to the game's defaults; keys the player takes are
// taken from the other player.
void solo_reset_controls(const solo_controls_context& context, int player);

// The cabinet session: one record per player, up to four.
struct cabinet_controls_context {
  const int& players;  // 1 to 4
  std::array<player_controls, 4>& controls;
  std::array<SDL_GameController*, 4>& pads;
  // The pads the next assignment tries first; no_gamepad: none.
  std::array<SDL_JoystickID, 4>& wanted_pad_ids;
  menu_ui& menu;
  const control_layout& layout;
  const game::controls& game_controls;
  const game_page_texts* page_texts = nullptr;  // the Analog axes row's help
  // The player's controls copied into its cabinet, marked changed, the
  // cabinets' pads opened again and the menu redrawn.
  std::function<void(int player)> reassign_cabinet_gamepads;
  // What the swap updates besides: the runner's second pad-id array and a
  // queued player-2 join's pad (no_gamepad: none queued); null: none kept.
  std::array<SDL_JoystickID, 4>* session_pad_ids = nullptr;
  SDL_JoystickID* queued_join_pad = nullptr;
};

menu_page make_cabinet_controls_page(const cabinet_controls_context& context);
// Player i back to the game's defaults (players 3 and 4 get no keys); keys
// the player takes are taken from the others.
void cabinet_reset_controls(const cabinet_controls_context& context, int player);
