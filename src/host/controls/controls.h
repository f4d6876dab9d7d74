// The players' controls, free of any input library:
//
// control_layout.h   control_layout, a game's description of its sixteen inputs
// player_controls.h  player_controls, one player's bindings with their settings
//                    keys, and the binding queries
// input_names.h      the scancode and gamepad button names of the settings file
// held_inputs.h      held_inputs, one player's input edges and pulses between frames
#pragma once

#include "host/controls/control_layout.h"
#include "host/controls/held_inputs.h"
#include "host/controls/input_names.h"
#include "host/controls/player_controls.h"
