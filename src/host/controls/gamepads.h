// The players' gamepads on SDL's game controller API: every player gets the
// pad the `pad` setting asks for whenever it is connected ("auto", "none" or
// a pad's GUID text), failed opens are retried at the next call, and the
// small pad queries of the replay controls.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>
#include <string>

struct player_controls;

// SDL 2 numbers its pads from 0, so "no pad" is -1 wherever a pad id is kept.
inline constexpr SDL_JoystickID no_gamepad = -1;

// The pad's GUID as the `pad` setting stores it; empty for an unknown id.
std::string gamepad_guid_text(SDL_JoystickID id);
// The pad when it is open and has the id (no_gamepad never matches); else null.
SDL_GameController* gamepad_with_id(SDL_GameController* pad, SDL_JoystickID id);

// Gives every player the pad their setting asks for: first the pads of the
// wanted ids (no_gamepad: none), then three passes over the players still without a
// pad (their GUID, then "auto" players, then players whose GUID is not
// connected, each taking the first unclaimed pad). With `swap` and two pads,
// players 1 and 2 exchange them. Pads no player keeps are closed. True when
// any player's pad changed.
bool open_gamepads(std::span<SDL_GameController*> pads,
                   std::span<const player_controls* const> controls, bool swap,
                   std::span<const SDL_JoystickID> wanted);
// The single-cabinet loop's two players and the cabinet runner's four.
bool open_player_gamepads(std::span<SDL_GameController*, 2> pads,
                          std::span<const player_controls* const, 2> controls, bool swap,
                          std::span<const SDL_JoystickID, 2> wanted);
bool open_cabinet_gamepads(std::span<SDL_GameController*, 4> pads,
                           std::span<const player_controls* const, 4> controls, bool swap,
                           std::span<const SDL_JoystickID, 4> wanted);

// Face-button labels a pad may print on its buttons.
enum gamepad_label : int {
  label_unknown = 0,
  label_a = 1,
  label_b = 2,
  label_x = 3,
  label_y = 4,
  label_cross = 5,
  label_circle = 6,
  label_square = 7,
  label_triangle = 8,
};

// The replay command of a pressed pad button with its label: 1 pause or
// play, 2 close, 3 rewind, 4 and 5 speed down and up, 6 backwards, 7
// forwards, 8 and 9 previous and next car, 0 none.
int replay_pad_command(int button, int label, bool view_held);

// -1, 0 or +1: the ] key or the right shoulder against the [ key or the
// left shoulder (the shoulders not while View is held).
int bracket_or_shoulder_direction(SDL_GameController* pad);
int bracket_or_shoulder_direction(SDL_GameController* pad, std::span<const uint8_t> keyboard);
