// The names by which bindings stand in the settings file: the keyboard's
// scancode names and the gamepad's button names as SDL writes and reads them,
// so that a file written by the live input layer and one written here agree.
#pragma once

#include <cstdint>

#include "board/game/input_codes.h"

// SDL's name of a scancode; "" for one that has no name.
const char* scancode_name(int32_t scancode);
// The scancode of a name, compared without regard to case; 0 for an unknown name.
int32_t scancode_from_name(const char* name);

// SDL's name of a gamepad button ("a", "dpup", ...); null for one that has none.
const char* pad_button_name(int32_t button);
// The button of a name, compared without regard to case; -1 for an unknown name.
int32_t pad_button_from_name(const char* name);
