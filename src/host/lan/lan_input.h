// The input-window game (mode 0): every computer submits its players' inputs
// ahead by the input delay, the host merges all seats into complete frames
// and sends them back, and every computer takes the same frames in order.
// State hashes reported for the same frame must agree, else the session is
// "OUT OF STEP". The host's and members' duties run inside lan_pump and
// lan_handle_packet; these are what a game loop calls.
#pragma once

#include <cstdint>

#include "host/lan/lan_session.h"

// The host's start: rings and hash history cleared, the first input_delay
// frames complete with zero inputs, every member waited for afresh; state
// playing with a pending start.
void lan_start_input_game(lan_session* session);
// Stores the local players' inputs (input_bytes each, in seat order) for the
// next frame; ignored when that frame is more than input_delay ahead of the
// frames taken.
void lan_submit_inputs(lan_session* session, const uint8_t* inputs);
// Copies the next complete frame (four slots of input_bytes bytes); false
// when none is complete yet.
bool lan_take_frame(lan_session* session, uint8_t* out);
uint32_t lan_frames_taken(const lan_session* session);
// The game's state hash after a frame, compared between computers.
void lan_report_state_hash(lan_session* session, uint32_t frame, uint64_t hash);
