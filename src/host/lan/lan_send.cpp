/*
 * Builds LAN packets in stack buffers and hands them to a socket or to the session's outbox
 * callback. A header comes first, then a body in a fixed field order, and whatever goes out passes
 * through lan_send_packet, which holds the address checks and the simulated loss. Bodies are read
 * straight from the session, so a caller must set the epoch, session id and member lists before
 * sending. The drop state and the announce reply window are the session fields that change here.
 */
#include "host/lan/lan_send.h"

#include <algorithm>

#include "host/lan/lan_session_detail.h"

// The probe's destination and the port lan_open_host_socket opens both come from here, so the two
// agree. With host_port 0 and base_port 4000 the result is 4001.
uint16_t lan_host_port(const lan_config& config) {
  return config.host_port != 0 ? config.host_port : static_cast<uint16_t>(config.base_port + 1);
}

// lan_create checks input_bytes for mode 0 alone, so this clamp is what bounds the per-player byte
// loops whatever the config holds.
int lan_input_bytes(const lan_config& config) {
  return std::clamp(config.input_bytes, 0, 4);
}

bool lan_send_packet(lan_session* session, int socket_index, lan_address address,
                     const lan_packet& packet, bool broadcast) {
  if (session == nullptr || !packet.fits()) return false;
  const uint32_t ipv4 = lan_address_ipv4(address);
  if (ipv4 == 0) return false;
  // Nothing goes to an address outside the local network: an address a peer
  // told us is only used when it is one of ours.
  if (broadcast ? ipv4 != session->broadcast_address : !lan_is_private_or_loopback(ipv4)) {
    return false;
  }
  // A linear congruential step advances the state once per packet, and its upper bits give a
  // number from 0 to 99. With drop_percent 30, the values 0 to 29 discard the packet. The state
  // starts from own_id in lan_create, so sessions with different ids lose different packets.
  if (session->config.drop_percent > 0) {
    session->drop_state = session->drop_state * 1103515245u + 12345u;
    if (static_cast<int32_t>((session->drop_state >> 16) % 100) < session->config.drop_percent) {
      return false;
    }
  }
  const size_t length = static_cast<size_t>(packet.position);
  // A set callback replaces both sockets. The true result says that the packet was handed over,
  // not that it arrived.
  if (session->outbox.send != nullptr) {
    session->outbox.send(session->outbox.context, socket_index, address, packet.data.data(),
                         length);
    return true;
  }
  const lan_socket socket =
      socket_index == lan_browse_socket ? session->browse_socket : session->main_socket;
  return lan_send_to(socket, address, packet.data.data(), length);
}

// The header carries session_id as it stands now, so that field must be set before the call.
void lan_write_header(lan_session* session, lan_packet& packet, lan_type type) {
  if (session == nullptr) return;
  lan_put_header(packet, session->config, type, session->own_id, session->session_id);
}

void lan_build_announce(lan_session* session, lan_packet& packet) {
  if (session == nullptr) return;
  lan_write_header(session, packet, lan_type::announce);
  lan_put_name(packet, session->name);
  lan_put_u8(packet, static_cast<uint8_t>(session->member_count));
  lan_put_u8(packet, static_cast<uint8_t>(lan_seats_in_use(session)));
  // A mode 1 room writes 0 even while playing, which matches lan_start_game: it accepts another
  // start there but refuses one in a running mode 0 game.
  lan_put_u8(packet, session->config.mode == 0 && session->state == lan_playing ? 1 : 0);
}

void lan_broadcast_announce(lan_session* session) {
  if (session == nullptr) return;
  lan_packet packet;
  lan_build_announce(session, packet);
  // lan_browse opens its socket on base_port, so announces have to go to that port.
  const uint16_t port = session->config.base_port;
  lan_send_packet(session, lan_main_socket, lan_make_address(session->broadcast_address, port),
                  packet, true);
  // The loopback copy is sent without the broadcast flag, because with it the address would have
  // to equal broadcast_address.
  lan_send_packet(session, lan_main_socket, lan_make_address(lan_loopback_ipv4, port), packet);
}

void lan_send_announce(lan_session* session, lan_address address) {
  if (session == nullptr) return;
  if (!lan_is_private_or_loopback(lan_address_ipv4(address))) return;
  // One budget covers all addresses, and the address check above comes first so that a refused
  // address uses none of it. If the window began at frame 100, a 17th reply at frame 159 is
  // dropped, while a call at frame 160 opens a new window.
  if (session->frame - session->reply_window_start >= 60) {
    session->reply_window_start = session->frame;
    session->reply_count = 0;
  }
  if (session->reply_count >= 16) return;
  ++session->reply_count;
  lan_packet packet;
  lan_build_announce(session, packet);
  lan_send_packet(session, lan_main_socket, address, packet);
}

void lan_subnet_announce(lan_session* session) {
  if (session == nullptr) return;
  // The sweep over the subnet's hosts is not made: the broadcast and the
  // loopback probe find every room.
  lan_packet packet;
  lan_build_announce(session, packet);
}

void lan_send_probe(lan_session* session) {
  if (session == nullptr) return;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::probe);
  lan_send_packet(session, lan_browse_socket,
                  lan_make_address(lan_loopback_ipv4, lan_host_port(session->config)), packet);
}

// lan_join_room must have stored the room's id and host_address first, as both are used here.
void lan_send_join(lan_session* session) {
  if (session == nullptr) return;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::join);
  lan_put_name(packet, session->name);
  lan_put_u8(packet, static_cast<uint8_t>(session->local_players));
  lan_put_u8(packet, session->ready);
  lan_send_packet(session, lan_main_socket, session->host_address, packet);
}

// Must run before lan_reset, which zeroes the session_id that the header carries.
void lan_send_leave(lan_session* session, lan_address address) {
  if (session == nullptr) return;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::leave);
  lan_send_packet(session, lan_main_socket, address, packet);
}

void lan_send_refusal(lan_session* session, lan_address address, uint8_t reason) {
  if (session == nullptr) return;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::refusal);
  lan_put_u8(packet, reason);
  lan_send_packet(session, lan_main_socket, address, packet);
}

void lan_send_room_members(lan_session* session) {
  if (session == nullptr) return;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::room_members);
  lan_put_u16(packet, session->generation);
  lan_put_u8(packet, static_cast<uint8_t>(session->member_count));
  for (int k = 0; k < session->member_count; ++k) {
    const lan_member& member = session->members[k];
    // Entry 0 is taken to be the sender, as lan_host_room sets it up. Its address goes out as
    // zero, and its ready byte comes from the session because lan_set_join_byte does not update
    // the member entry.
    const bool self = k == 0;
    const bool silent =
        !self && lan_older_than(session->frame, member.last_heard, lan_quiet_frames);
    lan_put_u32(packet, member.id);
    lan_put_name(packet, member.name);
    lan_put_u8(packet, static_cast<uint8_t>(member.players));
    // Bit 0 marks a gone member and bit 1 a silent one, so a member that is both is sent as 3.
    lan_put_u8(packet, static_cast<uint8_t>((member.gone ? 1 : 0) | (silent ? 2 : 0)));
    lan_put_u32(packet, self ? 0 : lan_address_ipv4(member.address));
    lan_put_u16(packet, self ? 0 : lan_address_port(member.address));
    lan_put_u8(packet, self ? session->ready : member.ready);
  }
  // Everyone gets the same packet. Gone members stay listed in it but are not sent a copy.
  for (int k = 1; k < session->member_count; ++k) {
    const lan_member& member = session->members[k];
    if (!member.gone && member.address != 0) {
      lan_send_packet(session, lan_main_socket, member.address, packet);
    }
  }
}

void lan_send_roster(lan_session* session, lan_address address) {
  if (session == nullptr) return;
  if (session->start_length > lan_start_capacity) return;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::roster);
  lan_put_u8(packet, session->epoch);
  // Mode 1 sends the roster fixed at the start, which later changes to the member list do not
  // touch. Mode 0 sends the members themselves.
  if (session->config.mode == 1) {
    lan_put_u8(packet, static_cast<uint8_t>(session->roster_count));
    for (int k = 0; k < session->roster_count; ++k) {
      lan_put_u32(packet, session->roster[k].id);
      lan_put_u8(packet, static_cast<uint8_t>(session->roster[k].players));
    }
  } else {
    lan_put_u8(packet, static_cast<uint8_t>(session->member_count));
    for (int k = 0; k < session->member_count; ++k) {
      lan_put_u32(packet, session->members[k].id);
      lan_put_u8(packet, static_cast<uint8_t>(session->members[k].players));
    }
  }
  lan_put_u16(packet, static_cast<uint16_t>(session->start_length));
  lan_put_bytes(packet, session->start_data.data(), static_cast<size_t>(session->start_length));
  lan_send_packet(session, lan_main_socket, address, packet);
}

namespace {

// The inputs of one ring entry for frame f, or null when the ring no longer
// holds it.
const lan_input_slot* ring_entry(const std::array<lan_input_slot, lan_ring_frames>& ring,
                                 uint32_t frame) {
  // Frames that lie lan_ring_frames apart share a slot, so the stored frame number shows whether
  // the slot still belongs to the frame asked for.
  const lan_input_slot& slot = ring[frame % lan_ring_frames];
  return slot.present && slot.frame == frame ? &slot : nullptr;
}

}  // namespace

void lan_send_ack(lan_session* session) {
  if (session == nullptr) return;
  const int bytes = lan_input_bytes(session->config);
  // Starts at the earlier of the two counters. With complete 100 and submitted 104, frames 100 to
  // 103 are sent; with complete ahead of submitted, the count is 0. The signed difference keeps
  // the order right when the counters wrap.
  uint32_t first = static_cast<int32_t>(session->complete - session->submitted) < 0
                       ? session->complete
                       : session->submitted;
  // When more frames are outstanding than one window holds, the newest window is sent and older
  // frames are left out.
  if (session->submitted - first > lan_window_frames)
    first = session->submitted - lan_window_frames;
  const uint32_t count = session->submitted - first;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::client_inputs);
  lan_put_u8(packet, session->epoch);
  lan_put_u32(packet, session->complete);
  lan_put_u32(packet, first);
  lan_put_u8(packet, static_cast<uint8_t>(count));
  const int players = std::clamp(session->local_players, 0, 4);
  for (uint32_t k = 0; k < count; ++k) {
    const lan_input_slot* slot = ring_entry(session->own_ring, first + k);
    for (int p = 0; p < players; ++p) {
      // A frame missing from the ring is written as zeros, so the body length still follows from
      // the count, players and bytes.
      for (int b = 0; b < bytes; ++b) lan_put_u8(packet, slot ? slot->players[p][b] : 0);
    }
  }
  lan_put_u8(packet, session->own_hash_pending);
  lan_put_u32(packet, session->own_hash_frame);
  // The 64-bit hash goes out as its low half, then its high half.
  lan_put_u32(packet, static_cast<uint32_t>(session->own_hash));
  lan_put_u32(packet, static_cast<uint32_t>(session->own_hash >> 32));
  lan_send_packet(session, lan_main_socket, session->host_address, packet);
}

void lan_send_inputs(lan_session* session, lan_address address, uint32_t acknowledged) {
  if (session == nullptr) return;
  const int bytes = lan_input_bytes(session->config);
  const uint32_t complete = session->complete;
  uint32_t first = acknowledged;
  uint32_t count = complete - acknowledged;
  // A receiver more than two windows behind is sent one window starting two windows before
  // complete. Otherwise sending starts at its acknowledged frame: with complete 100 and
  // acknowledged 97, frames 97 to 99 go out, if the window holds that many.
  if (static_cast<int32_t>(complete - acknowledged) > 2 * lan_window_frames) {
    first = complete - 2 * lan_window_frames;
    count = lan_window_frames;
  } else if (count > lan_window_frames) {
    count = lan_window_frames;
  }
  lan_packet packet;
  lan_write_header(session, packet, lan_type::merged_inputs);
  lan_put_u8(packet, session->epoch);
  lan_put_u8(packet, session->out_of_step ? 1 : 0);
  lan_put_u8(packet, session->waiting_index);
  lan_put_u32(packet, first);
  lan_put_u8(packet, static_cast<uint8_t>(count));
  for (uint32_t k = 0; k < count; ++k) {
    const lan_input_slot* slot = ring_entry(session->merged_ring, first + k);
    // All four seats are written whatever the number of players, so with two input bytes each
    // frame takes 8 bytes. lan_send_ack writes just the local players.
    for (int seat = 0; seat < 4; ++seat) {
      for (int b = 0; b < bytes; ++b) lan_put_u8(packet, slot ? slot->players[seat][b] : 0);
    }
  }
  lan_send_packet(session, lan_main_socket, address, packet);
}

void lan_send_bulk(lan_session* session, const lan_roster_entry& entry, const uint8_t* data,
                   size_t length) {
  // An entry has no address when its id was not found among the members as the roster was built.
  // The length is checked before it is narrowed to 16 bits.
  if (session == nullptr || entry.address == 0 || length > lan_bulk_capacity) return;
  lan_packet packet;
  lan_write_header(session, packet, lan_type::bulk);
  lan_put_u8(packet, session->epoch);
  lan_put_u8(packet, session->ready);
  lan_put_u16(packet, static_cast<uint16_t>(length));
  if (length > 0) lan_put_bytes(packet, data, length);
  lan_send_packet(session, lan_main_socket, entry.address, packet);
}
