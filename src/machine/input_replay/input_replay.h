// Input recordings: a run's inputs, one record per machine frame, with the
// EEPROM image it started from and a hash of the board's RAM after its last
// frame, and the scenario player that plays one back and proves the run ended
// in the same state.
//
// Map of this folder:
//   input_replay.h    this header
//   recording.h       input_replay::recording, the KXINPUT text's reader and the
//                     RAM hash (recording.cpp)
//   recorded_play.h   input_replay::recorded_play, a game::auto_play over a
//                     recording, and make_recorded_play (recorded_play.cpp)
// The frame record itself, input_replay::input_frame, lives with the game
// interfaces (board/game/input_frame.h).
#pragma once

#include "machine/input_replay/recorded_play.h"
#include "machine/input_replay/recording.h"
