// Input recordings: a run's inputs, one record per machine frame, with the
// EEPROM image it started from and a hash of the board's RAM after its last
// frame, and the scenario player that plays one back and proves the run ended
// in the same state.
//
// Map of this folder:
//   input_replay.h    this header
//   recording.h       input_replay::recording, the KXINPUT text's reader and
//                     writer, and the RAM hash (recording.cpp)
//   board_frames.h    board_frame, the frame the board's inputs make, and
//                     apply_frame, a recorded frame put into the board
//                     (board_frames.cpp)
//   recorded_play.h   input_replay::recorded_play, a game::auto_play over a
//                     recording, and make_recorded_play (recorded_play.cpp)
// The frame record itself, input_replay::input_frame, lives with the game
// interfaces (board/game/input_frame.h).
#pragma once

#include "machine/input_replay/board_frames.h"
#include "machine/input_replay/recorded_play.h"
#include "machine/input_replay/recording.h"
