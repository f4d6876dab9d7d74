// The LAN's sockets: non-blocking IPv4 UDP sockets with broadcast on, and the
// address that stands for "every computer of the network" in announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/lan/lan_wire.h"

using lan_socket = int;
inline constexpr lan_socket lan_invalid_socket = -1;

// Nothing to start on this platform; true.
bool lan_net_startup();
// An IPv4 UDP socket with broadcast on, address reuse on when shared, bound
// to any address on port (0: ephemeral), non-blocking and closed on exec;
// an invalid socket when any of these fails (the socket is closed then).
lan_socket lan_open_socket(uint16_t port, bool shared);
void lan_close_socket(lan_socket socket);
// The bound local port, 0 on failure.
uint16_t socket_local_port(lan_socket socket);
// One datagram; true when all bytes were accepted.
bool lan_send_to(lan_socket socket, lan_address address, const uint8_t* data, size_t length);
// The next datagram's length and source, 0 when none is waiting. Refused
// destinations and datagrams larger than the capacity are skipped, never
// handed out cut.
size_t lan_receive_from(lan_socket socket, uint8_t* buffer, size_t capacity, lan_address& source);

// Waits until a datagram is waiting on one of the valid sockets, or until
// the monotonic clock reaches `deadline_ns`; true when one is waiting.
bool lan_wait_readable(std::span<const lan_socket> sockets, uint64_t deadline_ns);

// Where room announces are broadcast, from the KX_LAN_BROADCAST switch's
// text: unset, 255.255.255.255; a dotted IPv4 address inside 127/8, that
// address (tests keep to the loopback network); any other text is refused
// with one log line and gives 0, so that no broadcast is sent.
uint32_t lan_broadcast_address(const std::optional<std::string>& switch_text);
