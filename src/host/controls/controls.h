// The players' controls; the first four headers are free of any input library:
//
// player_controls.h  player_controls, one player's bindings with their settings
//                    keys, and the binding queries
// input_names.h      the scancode and gamepad button names of the settings file
// held_inputs.h      held_inputs, one player's input edges and pulses between frames
// (the live library, with SDL and the board:)
// live_inputs.h      map_live_inputs, keys and pads to a frame of inputs
// board_inputs.h     write_input_frame, the one writer of the board's input bytes
//
// The game's control layout they read is board/game/control_layout.h.
#pragma once

#include "board/game/control_layout.h"
#include "host/controls/held_inputs.h"
#include "host/controls/input_names.h"
#include "host/controls/player_controls.h"
