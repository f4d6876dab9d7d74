/*
 * Builds and parses LAN packets, field by field, through a position kept in the packet or reader.
 * Puts and gets must therefore follow the same order, with the header first. Running out of room
 * or data does not stop a sequence of calls; it leaves a mark that is tested once at the end, with
 * fits() or short_read. The remaining functions clean names and sort IPv4 addresses, taken in host
 * byte order.
 */
#include "host/lan/lan_wire.h"

#include <cstring>

void lan_put_u8(lan_packet& packet, uint8_t value) {
  if (packet.position < lan_packet_capacity) packet.data[packet.position] = value;
  ++packet.position;
}

void lan_put_u16(lan_packet& packet, uint16_t value) {
  lan_put_u8(packet, static_cast<uint8_t>(value));
  lan_put_u8(packet, static_cast<uint8_t>(value >> 8));
}

void lan_put_u32(lan_packet& packet, uint32_t value) {
  for (int k = 0; k < 4; ++k) lan_put_u8(packet, static_cast<uint8_t>(value >> (8 * k)));
}

void lan_put_bytes(lan_packet& packet, const uint8_t* bytes, size_t length) {
  // Past the capacity the unsigned subtraction below would wrap to a huge room. At position 1398
  // with 5 bytes to put, 2 are copied and the position becomes 1403, so fits() turns false.
  if (packet.position < lan_packet_capacity) {
    const size_t room = lan_packet_capacity - packet.position;
    std::memcpy(packet.data.data() + packet.position, bytes, length < room ? length : room);
  }
  packet.position += length;
}

void lan_put_name(lan_packet& packet, const lan_name& name) {
  size_t k = 0;
  for (; k < lan_name_bytes && name[k] != '\0'; ++k)
    lan_put_u8(packet, static_cast<uint8_t>(name[k]));
  for (; k < lan_name_bytes; ++k) lan_put_u8(packet, 0);
}

uint8_t lan_get_u8(lan_reader& reader) {
  if (reader.position >= reader.length) {
    reader.short_read = true;
    return 0;
  }
  return reader.data[reader.position++];
}

uint16_t lan_get_u16(lan_reader& reader) {
  // Read in its own statement because C++ does not fix the order of two calls within one
  // expression.
  const uint16_t low = lan_get_u8(reader);
  return static_cast<uint16_t>(low | (lan_get_u8(reader) << 8));
}

uint32_t lan_get_u32(lan_reader& reader) {
  uint32_t value = 0;
  // Widened before the shift, as a byte of 0x80 or more shifted by 24 would overflow a signed int.
  for (int k = 0; k < 4; ++k) value |= uint32_t{lan_get_u8(reader)} << (8 * k);
  return value;
}

void lan_get_bytes(lan_reader& reader, uint8_t* out, size_t length) {
  // With 3 bytes left and 10 asked for, 3 are copied, 7 are zeroed and the position stops at the
  // end.
  const size_t left = reader.position < reader.length ? reader.length - reader.position : 0;
  const size_t taken = length < left ? length : left;
  if (taken > 0) std::memcpy(out, reader.data + reader.position, taken);
  if (taken < length) {
    std::memset(out + taken, 0, length - taken);
    reader.short_read = true;
  }
  reader.position += taken;
}

lan_name lan_get_name(lan_reader& reader) {
  char text[lan_name_bytes];
  lan_get_bytes(reader, reinterpret_cast<uint8_t*>(text), lan_name_bytes);
  return lan_clean_name(text, lan_name_bytes);
}

void lan_put_header(lan_packet& packet, const lan_config& config, lan_type type, uint32_t sender,
                    uint32_t session) {
  for (char c : config.magic) lan_put_u8(packet, static_cast<uint8_t>(c));
  lan_put_u8(packet, lan_protocol_version);
  lan_put_u8(packet, config.variant);
  lan_put_u8(packet, static_cast<uint8_t>(type));
  lan_put_u32(packet, sender);
  lan_put_u32(packet, session);
}

bool lan_read_header(lan_reader& reader, const lan_config& config, uint32_t own_id,
                     int socket_index, lan_header& out) {
  // Checked up front, so the gets below cannot run short on a reader that starts at position 0.
  if (reader.length < lan_header_size) return false;
  for (char c : config.magic) {
    if (lan_get_u8(reader) != static_cast<uint8_t>(c)) return false;
  }
  if (lan_get_u8(reader) != lan_protocol_version) return false;
  if (lan_get_u8(reader) != config.variant) return false;
  const uint8_t type = lan_get_u8(reader);
  out.sender = lan_get_u32(reader);
  out.session = lan_get_u32(reader);
  // The range test precedes the cast, so out.type only takes named values. By now out already
  // holds the sender and session, even when the result is false.
  if (type < 1 || type > 10 || out.sender == own_id) return false;
  out.type = static_cast<lan_type>(type);
  const int expected_socket = out.type == lan_type::announce ? lan_browse_socket
                              : out.type == lan_type::probe  ? lan_host_socket
                                                             : lan_main_socket;
  return socket_index == expected_socket;
}

lan_name lan_clean_name(const char* text, size_t length) {
  lan_name name{};
  size_t k = 0;
  // Null text gives an empty name. The array has one element more than the limit, so the
  // terminator fits at k = 10. "Bob_1" becomes "BOB 1".
  for (; text != nullptr && k < length && k < lan_name_bytes && text[k] != '\0'; ++k) {
    char c = text[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    name[k] = kept ? c : ' ';
  }
  name[k] = '\0';
  return name;
}

bool lan_is_private_address(uint32_t ipv4) {
  // 0xAC1 is 172 followed by the upper half of the second byte: 172.16 to 172.31 match, 172.32
  // gives 0xAC2 and does not.
  return (ipv4 >> 24) == 10 || (ipv4 >> 20) == 0xAC1 || (ipv4 >> 16) == 0xC0A8;
}

bool lan_is_private_or_loopback(uint32_t ipv4) {
  return (ipv4 >> 24) == 127 || lan_is_private_address(ipv4);
}

lan_subnet_range lan_subnet_hosts(uint32_t ipv4, uint32_t netmask) {
  lan_subnet_range range;
  if (!lan_is_private_address(ipv4)) return range;
  const uint32_t mask = netmask | 0xFFFFFF00u;
  const uint32_t network = ipv4 & mask;
  const uint32_t broadcast = ipv4 | ~mask;
  range.first = network + 1;
  range.last = broadcast - 1;
  // False for /31 and /32, where first ends up above last.
  range.any = range.first <= range.last;
  return range;
}
