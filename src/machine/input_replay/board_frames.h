// A recorded frame and the board: the frame the board's inputs make now, for
// the recorder, and a recorded frame put back into the board, for replays.
#pragma once

#include <string>

#include "board/game/input_frame.h"

class karvex;

namespace input_replay {

// The board's three button bytes (active high), its live analog channels
// (-1 for the others) and the game's active cheat bits (0 without a state).
input_frame board_frame(const karvex& board);

// Puts `frame` into the board: the cheats, then the analog channels that
// are not -1, then the buttons. Returns an empty text, or "replay uses
// unsupported cheats" or "replay uses unavailable analog channel N"; the
// steps before a failure stay done.
std::string apply_frame(karvex& board, const input_frame& frame);

}  // namespace input_replay
