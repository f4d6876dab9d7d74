// The LAN's wire: socket addresses, the fixed packet buffer and its reader,
// the 15-byte header, names on the wire and the local-network address tests.
// Every integer on the wire is little-endian and written byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "board/game/lan_config.h"

// An IPv4 address and a port in one word: the address in host byte order in
// the low 32 bits, the port in the next 16. Address 0 means no address.
using lan_address = uint64_t;

constexpr lan_address lan_make_address(uint32_t ipv4, uint16_t port) {
  return uint64_t{ipv4} | (uint64_t{port} << 32);
}
constexpr uint32_t lan_address_ipv4(lan_address address) {
  return static_cast<uint32_t>(address);
}
constexpr uint16_t lan_address_port(lan_address address) {
  return static_cast<uint16_t>(address >> 32);
}

inline constexpr uint32_t lan_loopback_ipv4 = 0x7F000001;   // 127.0.0.1
inline constexpr uint32_t lan_broadcast_ipv4 = 0xFFFFFFFF;  // 255.255.255.255

inline constexpr size_t lan_packet_capacity = 1400;
inline constexpr size_t lan_header_size = 15;
inline constexpr uint8_t lan_protocol_version = 2;
inline constexpr size_t lan_name_bytes = 10;
inline constexpr size_t lan_start_capacity = 256;
inline constexpr size_t lan_bulk_capacity = 1024;
inline constexpr int lan_window_frames = 16;  // frames in one input-window packet

using lan_name = std::array<char, lan_name_bytes + 1>;  // cleaned and terminated

enum class lan_type : uint8_t {
  announce = 1,       // host → browsers: the room
  join = 2,           // joiner → host, also the member's keep-alive
  room_members = 3,   // host → members: the member list
  leave = 4,          // any → room
  refusal = 5,        // host → joiner: room full or playing
  roster = 6,         // host → members: a start
  client_inputs = 7,  // member → host, input-window game
  merged_inputs = 8,  // host → member, input-window game
  bulk = 9,           // linked peer → linked peer
  probe = 10,         // browser → a host on this computer
};

// The socket a packet arrived on.
enum lan_socket_index : int { lan_main_socket = 0, lan_browse_socket = 1, lan_host_socket = 2 };

// A packet being built: every put advances the position, even past the
// capacity (the byte is then dropped); a packet that ends past it is never sent.
struct lan_packet {
  std::array<uint8_t, lan_packet_capacity> data{};
  uint64_t position = 0;
  bool fits() const { return position <= lan_packet_capacity; }
};

void lan_put_u8(lan_packet& packet, uint8_t value);
void lan_put_u16(lan_packet& packet, uint16_t value);
void lan_put_u32(lan_packet& packet, uint32_t value);
void lan_put_bytes(lan_packet& packet, const uint8_t* bytes, size_t length);
// The name's characters, zero-padded to 10 bytes, unterminated when 10 long.
void lan_put_name(lan_packet& packet, const lan_name& name);

// A received packet being read: a get past the end yields zero and marks the
// read short; a packet whose read went short is dropped whole.
struct lan_reader {
  const uint8_t* data = nullptr;
  size_t length = 0;
  size_t position = 0;
  bool short_read = false;
};

uint8_t lan_get_u8(lan_reader& reader);
uint16_t lan_get_u16(lan_reader& reader);
uint32_t lan_get_u32(lan_reader& reader);
// Copies length bytes (zeros past the end).
void lan_get_bytes(lan_reader& reader, uint8_t* out, size_t length);
// Exactly 10 bytes, cleaned.
lan_name lan_get_name(lan_reader& reader);

// The header fields of a received packet.
struct lan_header {
  lan_type type{};
  uint32_t sender = 0;
  uint32_t session = 0;
};

// The 15-byte header: magic, version, variant, type, sender id, session id.
void lan_put_header(lan_packet& packet, const lan_config& config, lan_type type, uint32_t sender,
                    uint32_t session);
// Reads and checks the header: false when the packet is shorter than it, the
// magic, version or variant differ, the sender is own_id, or the type is not
// one taken on that socket (announce only on the browse socket, probe only
// on the host socket, the rest only on the main socket).
bool lan_read_header(lan_reader& reader, const lan_config& config, uint32_t own_id,
                     int socket_index, lan_header& out);

// At most 10 characters up to a terminating zero; a-z become A-Z; A-Z, 0-9,
// '-' and '.' stay; everything else becomes a blank.
lan_name lan_clean_name(const char* text, size_t length);

// 10/8, 127/8, 172.16/12 or 192.168/16.
bool lan_is_private_or_loopback(uint32_t ipv4);
// The same without 127/8.
bool lan_is_private_address(uint32_t ipv4);

// The host range of a private address's subnet under a netmask narrowed to at
// least /24: first and last host address, and whether the range holds any.
struct lan_subnet_range {
  uint32_t first = 0;
  uint32_t last = 0;
  bool any = false;
};
lan_subnet_range lan_subnet_hosts(uint32_t ipv4, uint32_t netmask);
