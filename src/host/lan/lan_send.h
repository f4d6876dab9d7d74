// The LAN's wire operations: each builds one packet type in a fixed buffer on
// the stack and sends it from the main socket (the probe from the browse
// socket) through the drop simulator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/lan/lan_session.h"

// Sends a built packet: never when it ends past 1,400 bytes or has no
// address, never to an address outside the local network (a broadcast only
// to the session's broadcast address), and not when the drop simulator
// skips it. True when handed to the socket.
bool lan_send_packet(lan_session* session, int socket_index, lan_address address,
                     const lan_packet& packet, bool broadcast = false);
void lan_write_header(lan_session* session, lan_packet& packet, lan_type type);

void lan_build_announce(lan_session* session, lan_packet& packet);
// The announce to the broadcast address and to 127.0.0.1, on base_port.
void lan_broadcast_announce(lan_session* session);
// The announce to one address: only a local one, at most 16 per 60 frames.
void lan_send_announce(lan_session* session, lan_address address);
// Builds an announce for a subnet sweep that sends nothing.
void lan_subnet_announce(lan_session* session);
void lan_send_probe(lan_session* session);
void lan_send_join(lan_session* session);
void lan_send_leave(lan_session* session, lan_address address);
void lan_send_refusal(lan_session* session, lan_address address, uint8_t reason);
void lan_send_room_members(lan_session* session);
void lan_send_roster(lan_session* session, lan_address address);
// Client inputs to the room's host (input-window game).
void lan_send_ack(lan_session* session);
// Merged inputs from a member's acknowledged frame (input-window game).
void lan_send_inputs(lan_session* session, lan_address address, uint32_t acknowledged);
void lan_send_bulk(lan_session* session, const lan_roster_entry& entry, const uint8_t* data,
                   size_t length);

// The host port: host_port, or base_port + 1 when that is 0.
uint16_t lan_host_port(const lan_config& config);
// input_bytes clamped to 0..4.
int lan_input_bytes(const lan_config& config);
