// The session's inner steps shared by its files: status, resets, the member
// list and roster book-keeping, and the packet handlers of the input-window
// game and of bulk packets. Not for the front end.
#pragma once

#include <cstdint>

#include "host/lan/lan_session.h"
#include "host/lan/lan_wire.h"

inline constexpr uint32_t lan_silence_frames = 180;  // a peer heard longer ago is gone
inline constexpr uint32_t lan_quiet_frames = 20;     // a peer heard longer ago is silent
inline constexpr uint32_t lan_join_timeout_frames = 300;

// frame - then > limit, as a 32-bit difference.
inline bool lan_older_than(uint32_t frame, uint32_t then, uint32_t limit) {
  return frame - then > limit;
}

void lan_set_status(lan_session* session, const char* word);
// Closes the host socket and forgets the room and game; status the word (none
// when null). No leave packets are sent.
void lan_reset(lan_session* session, const char* word);
void lan_clear_rooms(lan_session* session);
// Opens the host socket when it is closed.
void lan_open_host_socket(lan_session* session);
void lan_close_browse_socket(lan_session* session);

int lan_find_member(const lan_session* session, uint32_t id);
int lan_find_roster(const lan_session* session, uint32_t id);
void lan_recompute_seats(lan_session* session);
void lan_remove_member(lan_session* session, int index);
int lan_capacity(const lan_session* session);
uint32_t lan_seats_in_use(const lan_session* session);
// Rebuilds the linked-game roster from ids and player counts; state playing,
// start pending.
void lan_build_game_roster(lan_session* session, const uint32_t* ids, const int32_t* players,
                           int count);

// A bulk packet's body from a roster peer (mode 1).
void lan_receive_bulk(lan_session* session, lan_reader& reader, const lan_header& header,
                      lan_address source);

// The input-window game's steps.
void lan_store_member_inputs(lan_session* session, const lan_member& member, uint32_t frame,
                             const uint8_t* inputs);
void lan_advance_complete_frames(lan_session* session);
// The host's part of a pump while playing: complete frames, then each
// member's merged inputs or its roster again.
void lan_host_input_pump(lan_session* session);
void lan_handle_client_inputs(lan_session* session, int member_index, lan_reader& reader);
void lan_handle_merged_inputs(lan_session* session, lan_reader& reader);
// A member's own start of the input-window game from the host's roster.
void lan_member_start_input_game(lan_session* session);
