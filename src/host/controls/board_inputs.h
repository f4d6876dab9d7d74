// The way a frame of inputs reaches the board: the game host maps its host
// inputs, then one writer sets the I/O window's input bytes and analog
// channels from the frame. Nothing else writes them between machine frames.
#pragma once

#include "board/game/input_frame.h"

class game_host;
class karvex;

// The frame of a cabinet whose players hold nothing: no button, no host
// input, every channel the game has at rest.
input_replay::input_frame released_input_frame(const karvex& board);

// The board's three active-low input bytes from the frame's buttons, and
// each driven analog channel (0..255; other values are left out). The host
// inputs are never written.
void write_input_frame(karvex& board, const input_replay::input_frame& frame);

// The host's before_frame on the frame, then the frame written to the board.
void deliver_input_frame(karvex& board, game_host& host, input_replay::input_frame& frame);
