// What each received packet does to the session: the browser's rooms, the
// host's joins and members, the member's gate on its host, and bulk blocks.
#include <cstring>

#include "host/lan/lan_send.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_session_detail.h"

namespace {

// Turns received packets into changes of the session. lan_receive_all empties the three sockets
// into lan_handle_packet, which checks size, source and header, then routes by packet type and by
// whether this computer is the host. A mode 1 member in a room tries member_handle_peers first;
// what that leaves goes to member_gate, which accepts only the host's address. Handlers stamp
// last_heard with the current frame, which the pump's time-outs read. Lists, rosters and bulk
// blocks are read whole and checked for a short read before they are stored. An announcement
// updates the room with the same id or adds one while there is space.
void handle_announce(lan_session* session, lan_reader& reader, const lan_header& header,
                     lan_address source) {
  if (session->state != lan_browsing || header.session == 0) return;
  lan_room room;
  room.id = header.session;
  room.name = lan_get_name(reader);
  room.members = lan_get_u8(reader);
  room.seats_in_use = lan_get_u8(reader);
  room.playing = lan_get_u8(reader);
  room.address = source;
  if (reader.short_read) return;
  int index = 0;
  while (index < session->room_count && session->rooms[index].id != room.id) ++index;
  if (index == session->room_count) {
    if (session->room_count >= lan_max_rooms) return;
    ++session->room_count;
  }
  session->rooms[index] = room;
  session->room_seen[index] = session->frame;
}

// A leave has the same effect as silence in pump_host: a mode 0 game keeps the slot marked gone,
// and otherwise the member is removed, after its mode 1 roster entry is marked lost while the slot
// still gives its id.
void member_left(lan_session* session, int index) {
  if (session->config.mode == 0 && session->state == lan_playing) {
    session->members[index].gone = 1;
    session->members_dirty = 1;
    return;
  }
  if (session->config.mode == 1) {
    const int entry = lan_find_roster(session, session->members[index].id);
    if (entry >= 0) session->roster[entry].lost = 1;
  }
  lan_remove_member(session, index);
  ++session->generation;
  session->members_dirty = 1;
}

void host_handle_join(lan_session* session, lan_reader& reader, const lan_header& header,
                      lan_address source) {
  const lan_name name = lan_get_name(reader);
  const uint8_t players = lan_get_u8(reader);
  const uint8_t ready = lan_get_u8(reader);
  if (reader.short_read || players < 1 || players > 4) return;
  const int listed = lan_find_member(session, header.sender);
  // Members repeat their join as a sign of life, so a listed sender only has its address, ready
  // byte and time updated. Its name and player count stay as first accepted, which keeps the seat
  // count right.
  if (listed >= 0) {
    lan_member& member = session->members[listed];
    member.address = source;
    member.ready = ready;
    member.last_heard = session->frame;
    session->members_dirty = 1;
    return;
  }
  // The players of a mode 0 game are fixed at its start; the joiner shows reason 2 as "ROOM
  // PLAYING".
  if (session->config.mode == 0 && session->state == lan_playing) {
    lan_send_refusal(session, source, 2);
    return;
  }
  // Mode 0 counts players and not just computers: with 3 seats in use, a join with 1 player fits
  // and one with 2 would make 5 and is refused. Mode 1 is limited by lan_capacity alone.
  const bool seats_free = session->config.mode != 0 || lan_seats_in_use(session) + players <= 4;
  if (session->member_count >= lan_capacity(session) || !seats_free) {
    lan_send_refusal(session, source, 1);
    return;
  }
  lan_member& member = session->members[session->member_count++];
  // The slot may still hold a removed member's fields, such as gone, so it is reset first.
  member = lan_member{};
  member.id = header.sender;
  member.name = name;
  member.players = players;
  member.address = source;
  member.ready = ready;
  member.last_heard = session->frame;
  lan_recompute_seats(session);
  ++session->generation;
  session->members_dirty = 1;
}

void host_handle(lan_session* session, lan_reader& reader, const lan_header& header,
                 lan_address source) {
  // A joiner may not know the session id yet and sends 0; member_gate fills it in from the host's
  // first answer. Other packet types must carry the right id.
  if (header.session != session->session_id &&
      !(header.type == lan_type::join && header.session == 0)) {
    return;
  }
  if (header.type == lan_type::join) {
    host_handle_join(session, reader, header, source);
    return;
  }
  const int index = lan_find_member(session, header.sender);
  // -1 is an unknown sender and 0 the host's own slot; neither may change a member.
  if (index <= 0) return;
  session->members[index].last_heard = session->frame;
  session->members[index].address = source;
  switch (header.type) {
    case lan_type::leave:
      member_left(session, index);
      break;
    case lan_type::bulk:
      if (session->config.mode == 1) lan_receive_bulk(session, reader, header, source);
      break;
    case lan_type::client_inputs:
      if (session->config.mode == 0 && session->state == lan_playing) {
        lan_handle_client_inputs(session, index, reader);
      }
      break;
    default:
      break;
  }
}

// A member list as read, committed only when the whole packet passed.
struct member_list {
  int count = 0;
  std::array<lan_member, lan_max_members> members{};
};

bool read_member_list(lan_reader& reader, member_list& list) {
  lan_get_u16(reader);  // the generation, which members do not use
  list.count = lan_get_u8(reader);
  // Checked before the loop, because the count from the packet indexes a fixed array.
  if (list.count < 1 || list.count > lan_max_members) return false;
  for (int k = 0; k < list.count; ++k) {
    lan_member& member = list.members[k];
    member.id = lan_get_u32(reader);
    member.name = lan_get_name(reader);
    member.players = lan_get_u8(reader);
    const uint8_t flags = lan_get_u8(reader);
    // Bit 0 is gone and bit 1 is silent: flags of 2 mean silent but not gone, 3 means both.
    member.gone = flags & 1;
    member.silent = (flags >> 1) & 1;
    const uint32_t ipv4 = lan_get_u32(reader);
    const uint16_t port = lan_get_u16(reader);
    member.ready = lan_get_u8(reader);
    if (member.players < 1 || member.players > 4) return false;
    // Only an address of the local network is ever used as a destination.
    member.address = lan_is_private_or_loopback(ipv4) ? lan_make_address(ipv4, port) : 0;
  }
  // One test after the loop covers the reads above; on false the caller drops the whole list.
  return !reader.short_read;
}

void member_handle_list(lan_session* session, lan_reader& reader) {
  member_list list;
  if (!read_member_list(reader, list)) return;
  bool listed = false;
  for (int k = 0; k < list.count; ++k) listed = listed || list.members[k].id == session->own_id;
  const bool playing = session->state == lan_playing;
  const int mode = session->config.mode;
  if (!listed) {
    // Being left out ends a stay in a room or a mode 1 game. While joining it is ignored, since
    // the host may not have handled the join yet, and a mode 0 game also goes on.
    if (session->state == lan_in_room || (playing && mode == 1)) {
      lan_reset(session, mode == 1 ? "LEFT OUT" : nullptr);
    }
    return;
  }
  // In a mode 0 game the member table keeps the order the roster gave it, so the list only updates
  // the gone and silent marks, matched by id.
  if (mode == 0 && playing) {
    for (int k = 0; k < list.count; ++k) {
      const int index = lan_find_member(session, list.members[k].id);
      if (index < 0) continue;
      session->members[index].gone = list.members[k].gone;
      session->members[index].silent = list.members[k].silent;
    }
    if (session->member_count > 0) session->members[0].last_heard = session->frame;
    return;
  }
  // Otherwise the list replaces the table, order included. The fresh times let members count as
  // alive, though this computer may hear only the host.
  for (int k = 0; k < list.count; ++k) {
    list.members[k].last_heard = session->frame;
    session->members[k] = list.members[k];
  }
  session->member_count = list.count;
  // The address the host really sends from replaces the one in its own list; member_gate already
  // matched the source against it.
  session->members[0].address = session->host_address;
  lan_recompute_seats(session);
  // The first list that names this computer is the proof that the join was accepted.
  if (session->state == lan_joining) session->state = lan_in_room;
  if (mode == 1 && playing) {
    for (int k = 0; k < session->roster_count; ++k) {
      lan_roster_entry& entry = session->roster[k];
      const int index = lan_find_member(session, entry.id);
      // The list can correct an address until a bulk block pins it; after that the pinned one
      // stands.
      if (!entry.address_pinned && index >= 0) entry.address = session->members[index].address;
    }
  }
}

// The empty bulk by which a member acknowledges the current roster.
void acknowledge_roster(lan_session* session) {
  if (session->member_count == 0) return;
  const int host = lan_find_roster(session, session->members[0].id);
  // The host reads the epoch in any accepted block as the acknowledgement, so no data is needed.
  // Without the host in the roster nothing is sent.
  if (host >= 0) lan_send_bulk(session, session->roster[host], nullptr, 0);
}

void member_handle_roster(lan_session* session, lan_reader& reader, const lan_header& header) {
  if (session->state != lan_in_room && session->state != lan_playing) return;
  const uint8_t epoch = lan_get_u8(reader);
  const int mode = session->config.mode;
  // The host repeats the roster until it is acknowledged. A copy of the epoch in play must not
  // restart the game, but mode 1 answers again in case the first answer was lost.
  if (session->state == lan_playing && epoch == session->epoch) {
    if (mode == 1 && !reader.short_read) acknowledge_roster(session);
    return;
  }
  // Everything is read first; the session changes only for a whole roster
  // that lists this endpoint.
  const int count = lan_get_u8(reader);
  // Bounds the writes into ids and players below.
  if (count < 1 || count > lan_max_members) return;
  uint32_t ids[lan_max_members];
  int32_t players[lan_max_members];
  bool listed = false;
  for (int k = 0; k < count; ++k) {
    ids[k] = lan_get_u32(reader);
    players[k] = lan_get_u8(reader);
    listed = listed || ids[k] == session->own_id;
  }
  const uint16_t length = lan_get_u16(reader);
  // Checked before lan_get_bytes writes into the fixed buffer.
  if (length > lan_start_capacity) return;
  uint8_t data[lan_start_capacity];
  lan_get_bytes(reader, data, length);
  if (reader.short_read || !listed) return;
  if (mode == 0) {
    // The room's host stays member 0: a roster that does not begin with it
    // would make another computer the host.
    if (ids[0] != header.sender) return;
    for (int k = 0; k < count; ++k) {
      if (players[k] < 1 || players[k] > 4) return;
    }
    // Built beside the old table, because lan_find_member still searches that one: the roster
    // carries no names, so each is taken over by id. The new order is the roster's.
    std::array<lan_member, lan_max_members> members{};
    for (int k = 0; k < count; ++k) {
      const int previous = lan_find_member(session, ids[k]);
      members[k].id = ids[k];
      members[k].players = players[k];
      if (previous >= 0) members[k].name = session->members[previous].name;
    }
    members[0].address = session->host_address;
    session->members = members;
    session->member_count = count;
    lan_recompute_seats(session);
    // The start data, its length and the epoch are stored before the game starts, since
    // lan_member_start_input_game is handed nothing but the session.
    std::memcpy(session->start_data.data(), data, length);
    session->start_length = length;
    session->epoch = epoch;
    lan_member_start_input_game(session);
    return;
  }
  for (int k = 0; k < count; ++k) {
    // Mode 0 drops a roster with a player count outside 1 to 4, while mode 1 takes such a count,
    // say 0 or 9, as 1.
    if (players[k] < 1 || players[k] > 4) players[k] = 1;
  }
  std::memcpy(session->start_data.data(), data, length);
  session->start_length = length;
  session->epoch = epoch;
  lan_build_game_roster(session, ids, players, count);
  // Comes after the epoch and the roster are set, because the answer looks up the host in the new
  // roster and must carry the new epoch.
  acknowledge_roster(session);
}

void member_gate(lan_session* session, lan_reader& reader, const lan_header& header,
                 lan_address source) {
  // A join made without a session id learns it here, from the first packet that comes from the
  // address it was sent to.
  if (session->state == lan_joining && session->session_id == 0 &&
      source == session->host_address) {
    session->session_id = header.session;
  }
  // Both the id and the source must match; an accepted packet of whatever type then counts as a
  // sign of life from the host.
  if (header.session != session->session_id || source != session->host_address) return;
  if (session->member_count > 0) session->members[0].last_heard = session->frame;
  const int mode = session->config.mode;
  switch (header.type) {
    case lan_type::room_members:
      member_handle_list(session, reader);
      break;
    case lan_type::leave:
      if (session->member_count == 0 || header.sender != session->members[0].id) break;
      if (mode == 1) {
        // Dates the host one frame past the silence limit, so the next run of pump_member sees it
        // as silent and calls migrate_host, the same path as a real silence.
        session->members[0].last_heard = session->frame - (lan_silence_frames + 1);
      } else {
        lan_reset(session, "HOST GONE");
      }
      break;
    case lan_type::refusal:
      // A refusal that arrives late, once the member is in the room, has no effect. Code 2 means
      // the room is playing; other codes are shown as a full room.
      if (session->state == lan_joining) {
        lan_reset(session, lan_get_u8(reader) == 2 ? "ROOM PLAYING" : "ROOM FULL");
      }
      break;
    case lan_type::roster:
      member_handle_roster(session, reader, header);
      break;
    case lan_type::merged_inputs:
      if (mode == 0 && session->state == lan_playing) lan_handle_merged_inputs(session, reader);
      break;
    case lan_type::bulk:
      if (mode == 1) lan_receive_bulk(session, reader, header, source);
      break;
    default:
      break;
  }
}

// Mode 1, a member in a room or playing: packets of the linked game's peers,
// and the host's address as its bulk blocks pin it. False when the packet
// goes on to the member gate.
bool member_handle_peers(lan_session* session, lan_reader& reader, const lan_header& header,
                         lan_address source) {
  const int entry = lan_find_roster(session, header.sender);
  const bool from_host = session->member_count > 0 && header.sender == session->members[0].id;
  if (!from_host) {
    // A sender that is neither the host nor in the roster goes on to member_gate, which checks its
    // address.
    if (entry < 0) return false;
    if (header.type == lan_type::bulk) {
      lan_receive_bulk(session, reader, header, source);
    } else if (header.type == lan_type::leave) {
      // A leave counts from the peer's own address: the pinned one, else the
      // one the host's list gave, when it gave one.
      lan_roster_entry& peer = session->roster[entry];
      const bool from_peer = peer.address_pinned ? peer.address == source
                                                 : peer.address == 0 || peer.address == source;
      if (from_peer) peer.lost = 1;
    }
    // Whatever else a roster peer sends stops here, so it does not reach the host's packet
    // handling.
    return true;
  }
  // Read before lan_receive_bulk, which may pin the entry itself: the block that first pins an
  // address does not move host_address, but a later packet from that address does.
  const bool pinned_here = entry >= 0 && session->roster[entry].address_pinned;
  if (header.type == lan_type::bulk) {
    lan_receive_bulk(session, reader, header, source);
    // After the call, a match means the source is the pinned address; a block refused for its
    // address leaves a different one there.
    if (pinned_here && session->roster[entry].address == source) {
      session->host_address = source;
      session->members[0].address = source;
      session->members[0].last_heard = session->frame;
    }
    return true;
  }
  // host_address is moved before returning false, so that member_gate, which compares the source
  // with it, accepts this same packet.
  if (pinned_here && session->roster[entry].address == source && session->host_address != source) {
    session->host_address = source;
    session->members[0].address = source;
  }
  return false;
}

}  // namespace

void lan_receive_bulk(lan_session* session, lan_reader& reader, const lan_header& header,
                      lan_address source) {
  const uint8_t epoch = lan_get_u8(reader);
  const uint8_t ready = lan_get_u8(reader);
  const uint16_t length = lan_get_u16(reader);
  // Bounds the copy into the fixed buffer below.
  if (length > lan_bulk_capacity) return;
  uint8_t data[lan_bulk_capacity];
  lan_get_bytes(reader, data, length);
  if (reader.short_read) return;
  // A block from an earlier start carries another epoch and must not overwrite the data of this
  // game.
  if (session->state != lan_playing || epoch != session->epoch) return;
  const int index = lan_find_roster(session, header.sender);
  if (index < 0 || session->roster[index].lost) return;
  lan_roster_entry& entry = session->roster[index];
  // The first accepted block pins the sender's address, and later ones must match it. The
  // exception is a loopback source with the same port: with port 4000 pinned, loopback port 4000
  // is accepted and becomes the pinned address, while 4001 is dropped.
  if (entry.address_pinned && source != entry.address) {
    const bool loopback_same_port = lan_address_port(source) == lan_address_port(entry.address) &&
                                    (lan_address_ipv4(source) >> 24) == 127;
    if (!loopback_same_port) return;
  }
  entry.address = source;
  entry.address_pinned = 1;
  entry.last_heard = session->frame;
  entry.ready = ready;
  // Any accepted block acknowledges the roster, which stops pump_host from resending it to this
  // entry.
  entry.epoch_acknowledged = epoch;
  const int member = lan_find_member(session, header.sender);
  if (member >= 0) session->members[member].ready = ready;
  // An empty block updates the ready byte and the times but keeps the last data, so an
  // acknowledgement does not erase it.
  if (length > 0) {
    std::memcpy(entry.data.data(), data, length);
    entry.data_length = length;
  }
}

void lan_handle_packet(lan_session* session, const uint8_t* data, size_t length, lan_address source,
                       int socket_index) {
  if (session == nullptr || data == nullptr || length > lan_packet_capacity) return;
  // Only computers of the local network take part.
  if (!lan_is_private_or_loopback(lan_address_ipv4(source))) return;
  lan_reader reader{data, length};
  lan_header header;
  if (!lan_read_header(reader, session->config, session->own_id, socket_index, header)) return;
  if (header.type == lan_type::announce) {
    handle_announce(session, reader, header, source);
    return;
  }
  // Probes come from computers that are not members yet, so they are answered before the role
  // checks, and only by a host.
  if (header.type == lan_type::probe) {
    if (lan_is_host(session)) lan_send_announce(session, source);
    return;
  }
  if (lan_is_host(session)) {
    host_handle(session, reader, header, source);
    return;
  }
  const int state = session->state;
  // A session that is browsing or idle has no host to listen to, so the remaining types are
  // dropped.
  if (state != lan_joining && state != lan_in_room && state != lan_playing) return;
  // A session still joining skips the peer step: it has no accepted member list yet, and its
  // answer must reach member_gate.
  if (session->config.mode == 1 && state != lan_joining && header.session == session->session_id &&
      member_handle_peers(session, reader, header, source)) {
    return;
  }
  member_gate(session, reader, header, source);
}

void lan_receive_all(lan_session* session) {
  if (session == nullptr) return;
  uint8_t buffer[lan_packet_capacity];
  for (int index = 0; index < 3; ++index) {
    // Reads each socket until nothing is left, so packets do not pile up from frame to frame.
    for (;;) {
      // A packet may close or open sockets (a reset closes the host socket).
      const lan_socket socket = index == lan_main_socket     ? session->main_socket
                                : index == lan_browse_socket ? session->browse_socket
                                                             : session->host_socket;
      lan_address source = 0;
      const size_t got = lan_receive_from(socket, buffer, sizeof buffer, source);
      if (got == 0) break;
      lan_handle_packet(session, buffer, got, source, index);
    }
  }
}
