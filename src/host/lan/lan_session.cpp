/*
 * Keeps one LAN session's life: creating it, browsing, hosting or joining a room, starting a game
 * and leaving again. The state field decides which calls take effect, and browsing, hosting and
 * joining each begin with lan_leave, so a session is in one room at most. The host is whoever
 * stands first in the member list. A start copies the members into a separate game roster; in mode
 * 1, data blocks then go straight between the roster's machines, while mode 0 runs on exchanged
 * inputs. Packets are built and sent through the lan_send functions, which read the fields set
 * here.
 */
#include "host/lan/lan_session.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>

#include "host/lan/lan_input.h"
#include "host/lan/lan_send.h"
#include "host/lan/lan_session_detail.h"

namespace {

const auto process_start = std::chrono::steady_clock::now();
std::atomic<uint32_t> sessions_created{0};

// Mixes the port, wall clock, process uptime and a per-process counter, so that sessions made in
// the same millisecond still draw from different inputs. Zero is replaced by 1 because a
// session_id of 0 stands for no session after lan_reset, and a host uses its own id as session_id.
uint32_t draw_sender_id(uint16_t port) {
  const auto since_start = std::chrono::steady_clock::now() - process_start;
  const auto process_ms = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
  const auto seconds = static_cast<uint32_t>(std::time(nullptr));
  uint32_t id = (uint32_t{port} << 16) ^ (seconds * 0x9E3779B1u) ^ (process_ms * 0x9E37u);
  id ^= (sessions_created.fetch_add(1) + 1) * 0x85EBCA77u;
  return id != 0 ? id : 1;
}

// The input settings are checked for mode 0 alone. A max_members of 0 is accepted, and
// lan_capacity reads it as the full limit.
bool valid_config(const lan_config& config) {
  if (config.max_members < 0 || config.max_members > lan_max_members) return false;
  if (config.mode != 0 && config.mode != 1) return false;
  if (config.mode == 0) {
    if (config.input_bytes < 1 || config.input_bytes > 4) return false;
    if (config.input_delay < 1 || config.input_delay > 8) return false;
  }
  return true;
}

lan_peer_info member_info(const lan_session* session, int index) {
  const lan_member& member = session->members[index];
  lan_peer_info info;
  info.id = member.id;
  info.name = member.name;
  info.players = static_cast<uint32_t>(member.players);
  info.first_seat = static_cast<uint32_t>(member.first_seat);
  info.gone = member.gone;
  if (member.id == session->own_id) {
    info.is_self = 1;
    info.alive = 1;
    info.ready = session->ready;
    return info;
  }
  // The host judges every other member by when it last heard from it, and a joined machine judges
  // the host the same way. For the remaining members a joined machine relies on their silent flag.
  if (lan_is_host(session) || index == 0) {
    info.alive = lan_older_than(session->frame, member.last_heard, lan_quiet_frames) ? 0 : 1;
  } else {
    info.alive = member.silent ? 0 : 1;
  }
  info.ready = member.ready;
  return info;
}

// The caller must have checked length against lan_start_capacity. With length 0, data may be null.
void store_start(lan_session* session, const uint8_t* data, size_t length) {
  if (length > 0) std::memcpy(session->start_data.data(), data, length);
  session->start_length = length;
}

void rebuild_roster_from_members(lan_session* session) {
  uint32_t ids[lan_max_members];
  int32_t players[lan_max_members];
  for (int k = 0; k < session->member_count; ++k) {
    ids[k] = session->members[k].id;
    players[k] = session->members[k].players;
  }
  lan_build_game_roster(session, ids, players, session->member_count);
}

}  // namespace

lan_session* lan_create(const lan_config& config, const char* name, int local_players,
                        uint32_t broadcast_address) {
  // Arguments are checked and the socket is opened before the session is allocated, so a failure
  // leaves nothing to release.
  if (local_players < 1 || local_players > 4 || !valid_config(config)) return nullptr;
  const lan_socket main_socket = lan_open_socket(0, false);
  if (main_socket == lan_invalid_socket) return nullptr;
  auto* session = new lan_session{};
  session->config = config;
  session->main_socket = main_socket;
  session->broadcast_address = broadcast_address;
  // The id mixes in the socket's local port, so the socket has to be open by now.
  session->own_id = draw_sender_id(socket_local_port(main_socket));
  session->drop_state = session->own_id;
  session->name = lan_clean_name(name, name != nullptr ? std::strlen(name) : 0);
  session->local_players = local_players;
  return session;
}

void lan_destroy(lan_session* session) {
  if (session == nullptr) return;
  // Leaving comes first because the leave packets need the main socket. It also closes the host
  // socket through lan_reset.
  lan_leave(session);
  lan_close_browse_socket(session);
  lan_close_socket(session->main_socket);
  delete session;
}

int lan_state(const lan_session* session) {
  return session != nullptr ? session->state : lan_idle;
}

// Hosting is derived from the member list rather than stored. If entry 0 is removed and this
// machine's entry moves up into its place, this turns true by itself.
bool lan_is_host(const lan_session* session) {
  return session != nullptr && (session->state == lan_in_room || session->state == lan_playing) &&
         session->member_count > 0 && session->members[0].id == session->own_id;
}

bool lan_room_active(const lan_session* session) {
  return session != nullptr && (session->state == lan_in_room || session->state == lan_playing);
}

// Reading clears the word, so the next call gives null until a new status is set.
const char* lan_take_status(lan_session* session) {
  if (session == nullptr) return "NO NETWORK";
  const char* word = session->status;
  session->status = nullptr;
  return word;
}

uint16_t lan_local_port(const lan_session* session) {
  return session != nullptr ? socket_local_port(session->main_socket) : 0;
}

// Keeps the pointer, not a copy, so the word must outlive its use; string literals do.
void lan_set_status(lan_session* session, const char* word) {
  session->status = word;
}

void lan_clear_rooms(lan_session* session) {
  session->room_count = 0;
}

// Does nothing when the socket is already open. After a failed open the field stays invalid, so a
// later call tries again.
void lan_open_host_socket(lan_session* session) {
  if (session->host_socket == lan_invalid_socket) {
    session->host_socket = lan_open_socket(lan_host_port(session->config), true);
  }
}

void lan_close_browse_socket(lan_session* session) {
  lan_close_socket(session->browse_socket);
  session->browse_socket = lan_invalid_socket;
}

// Returns to idle but keeps the main socket, own id, epoch and generation for the next room. A
// null word leaves an unread status in place.
void lan_reset(lan_session* session, const char* word) {
  lan_close_socket(session->host_socket);
  session->host_socket = lan_invalid_socket;
  session->state = lan_idle;
  session->session_id = 0;
  session->member_count = 0;
  session->roster_count = 0;
  session->waiting_index = lan_no_member;
  if (word != nullptr) lan_set_status(session, word);
}

void lan_leave(lan_session* session) {
  if (session == nullptr) return;
  const bool in_room = session->state == lan_in_room || session->state == lan_playing;
  if (in_room && lan_is_host(session)) {
    // lan_reset forgets the members right after this, so no later resend is possible. Three rounds
    // make it likelier that one leave gets through.
    for (int round = 0; round < 3; ++round) {
      for (int k = 1; k < session->member_count; ++k) {
        lan_send_leave(session, session->members[k].address);
      }
    }
  } else if (in_room || session->state == lan_joining) {
    for (int round = 0; round < 3; ++round) lan_send_leave(session, session->host_address);
  }
  // In mode 1 the roster's machines exchange blocks directly, so they are told as well. The room's
  // host is skipped because the branch above has already told it, or is this machine.
  if (session->config.mode == 1 && session->state == lan_playing) {
    const uint32_t room_host = session->member_count > 0 ? session->members[0].id : 0;
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < session->roster_count; ++k) {
        const lan_roster_entry& entry = session->roster[k];
        if (entry.id == session->own_id || entry.lost || entry.address == 0) continue;
        if (session->member_count > 0 && entry.id == room_host) continue;
        lan_send_leave(session, entry.address);
      }
    }
  }
  if (session->state == lan_browsing) {
    lan_close_browse_socket(session);
    lan_clear_rooms(session);
  }
  lan_reset(session, nullptr);
}

bool lan_browse(lan_session* session) {
  if (session == nullptr) return false;
  // Leaving while already browsing closes the browse socket, so the test below then opens a fresh
  // one.
  lan_leave(session);
  if (session->browse_socket == lan_invalid_socket) {
    session->browse_socket = lan_open_socket(session->config.base_port, true);
  }
  if (session->browse_socket == lan_invalid_socket) {
    lan_set_status(session, "NO NETWORK");
    return false;
  }
  lan_clear_rooms(session);
  session->state = lan_browsing;
  session->browse_started = session->frame;
  lan_send_probe(session);
  return true;
}

// Copies without a bound, so out must have space for room_count rooms.
int lan_rooms(const lan_session* session, lan_room* out) {
  if (session == nullptr || session->state != lan_browsing) return 0;
  for (int k = 0; k < session->room_count; ++k) out[k] = session->rooms[k];
  return session->room_count;
}

bool lan_host_room(lan_session* session) {
  if (session == nullptr) return false;
  lan_leave(session);
  lan_close_browse_socket(session);
  // The generation goes out with each member list, so lists from two rooms hosted in turn carry
  // different numbers.
  ++session->generation;
  // Set after lan_leave, which zeroes it, and before the announce, whose header carries it.
  session->session_id = session->own_id;
  session->members[0] = lan_member{};
  session->members[0].id = session->own_id;
  session->members[0].name = session->name;
  session->members[0].players = session->local_players;
  session->members[0].last_heard = session->frame;
  session->member_count = 1;
  lan_clear_rooms(session);
  session->state = lan_in_room;
  lan_open_host_socket(session);
  lan_broadcast_announce(session);
  return true;
}

bool lan_join_room(lan_session* session, const lan_room& room) {
  if (session == nullptr) return false;
  // Checked before lan_leave, so an unusable address does not cost the session its current room.
  if (lan_address_ipv4(room.address) == 0 || lan_address_port(room.address) == 0) return false;
  lan_leave(session);
  lan_close_browse_socket(session);
  lan_clear_rooms(session);
  session->session_id = room.id;
  // The old host_address must survive until lan_leave has sent its packets, so it is replaced here
  // and not earlier.
  session->host_address = room.address;
  session->member_count = 0;
  session->state = lan_joining;
  session->join_started = session->frame;
  lan_send_join(session);
  return true;
}

int lan_room_members(const lan_session* session, lan_peer_info* out) {
  // Relies on the numeric order of the states. While joining, the count is 0 because lan_join_room
  // cleared the list.
  if (session == nullptr || session->state < lan_joining) return 0;
  for (int k = 0; k < session->member_count; ++k) out[k] = member_info(session, k);
  return session->member_count;
}

bool lan_start_game(lan_session* session, const uint8_t* data, size_t length) {
  if (!lan_is_host(session) || length > lan_start_capacity) return false;
  if (session->state == lan_in_room) {
    // The epoch rises before the roster is built and sent, since both steps copy it. The start
    // data is likewise stored before lan_send_roster reads it.
    ++session->epoch;
    store_start(session, data, length);
    if (session->config.mode == 1) {
      rebuild_roster_from_members(session);
    } else {
      lan_start_input_game(session);
    }
  } else {
    // A running mode 1 game may be started again with a new epoch and a roster rebuilt from the
    // present members. A running mode 0 game may not.
    if (session->config.mode == 0) return false;
    ++session->epoch;
    store_start(session, data, length);
    rebuild_roster_from_members(session);
  }
  for (int k = 1; k < session->member_count; ++k) {
    lan_send_roster(session, session->members[k].address);
  }
  lan_broadcast_announce(session);
  return true;
}

// Delivers each start once. The pending mark is cleared even when all the outputs are null, and
// out_data needs space for up to lan_start_capacity bytes.
bool lan_take_start(lan_session* session, uint8_t* out_data, size_t* out_length,
                    uint32_t* out_first_seat) {
  if (session == nullptr || !session->start_pending || session->state != lan_playing) return false;
  session->start_pending = 0;
  const size_t length = static_cast<size_t>(session->start_length);
  if (out_data != nullptr && length > 0) std::memcpy(out_data, session->start_data.data(), length);
  if (out_length != nullptr) *out_length = length;
  if (out_first_seat != nullptr) *out_first_seat = session->own_first_seat;
  return true;
}

void lan_set_join_byte(lan_session* session, uint8_t ready) {
  if (session != nullptr) session->ready = ready;
}

void lan_set_quiet(lan_session* session, bool quiet) {
  if (session != nullptr) session->quiet = quiet ? 1 : 0;
}

int lan_game_roster(const lan_session* session, lan_peer_info* out) {
  if (session == nullptr || session->config.mode != 1 || session->state != lan_playing) return 0;
  for (int k = 0; k < session->roster_count; ++k) {
    const lan_roster_entry& entry = session->roster[k];
    lan_peer_info& info = out[k];
    info = lan_peer_info{};
    info.id = entry.id;
    info.name = entry.name;
    info.players = static_cast<uint32_t>(entry.players);
    info.first_seat = static_cast<uint32_t>(entry.first_seat);
    info.is_self = entry.id == session->own_id ? 1 : 0;
    // This machine counts as alive without a check, since its own last_heard is set when the
    // roster is built and is not renewed by sending.
    info.alive =
        info.is_self || !lan_older_than(session->frame, entry.last_heard, lan_quiet_frames) ? 1 : 0;
    info.gone = entry.lost;
    info.ready = info.is_self ? session->ready : entry.ready;
  }
  return session->roster_count;
}

std::vector<lan_peer_info> lan_roster_copy(const lan_session* session, bool game) {
  // Both fill functions write without a bound, so the vector starts at the full limit and is cut
  // to the real count afterwards.
  std::vector<lan_peer_info> out(lan_max_members);
  const int count =
      game ? lan_game_roster(session, out.data()) : lan_room_members(session, out.data());
  out.resize(static_cast<size_t>(count));
  return out;
}

bool lan_send_block(lan_session* session, const uint8_t* data, size_t length) {
  if (session == nullptr || session->config.mode != 1 || session->state != lan_playing ||
      length > lan_bulk_capacity) {
    return false;
  }
  // The block is also stored in this machine's own entry, so lan_receive_block gives it back at
  // that index like any other.
  const int own = lan_find_roster(session, session->own_id);
  if (own >= 0) {
    lan_roster_entry& entry = session->roster[own];
    if (length > 0) std::memcpy(entry.data.data(), data, length);
    entry.data_length = length;
    entry.ready = session->ready;
  }
  for (int k = 0; k < session->roster_count; ++k) {
    const lan_roster_entry& entry = session->roster[k];
    if (entry.id == session->own_id || entry.lost || entry.address == 0) continue;
    lan_send_bulk(session, entry, data, length);
  }
  // True means the block was accepted; the outcome of the single sends is not reported.
  return true;
}

// Reading does not use the block up, so a second call returns the same bytes until the entry
// changes. A result of 0 stands for an empty block as well as a bad index or state.
size_t lan_receive_block(const lan_session* session, int index, uint8_t* out) {
  if (session == nullptr || session->config.mode != 1 || session->state != lan_playing ||
      index < 0 || index >= session->roster_count) {
    return 0;
  }
  const lan_roster_entry& entry = session->roster[index];
  const size_t length = static_cast<size_t>(entry.data_length);
  if (length > 0) std::memcpy(out, entry.data.data(), length);
  return length;
}

lan_room lan_room_for_address(lan_address address) {
  lan_room room;
  room.address = address;
  return room;
}

bool lan_waiting_for(const lan_session* session, char* out_name) {
  if (session == nullptr) return false;
  const lan_name* name = nullptr;
  if (session->config.mode == 1) {
    for (int k = 0; k < session->roster_count && name == nullptr; ++k) {
      const lan_roster_entry& entry = session->roster[k];
      if (entry.id != session->own_id && !entry.lost &&
          lan_older_than(session->frame, entry.last_heard, lan_quiet_frames)) {
        name = &entry.name;
      }
    }
  } else if (static_cast<int32_t>(session->taken - session->complete) >= 0 &&
             session->waiting_index < session->member_count) {
    name = &session->members[session->waiting_index].name;
  }
  if (name == nullptr) return false;
  // Copies the whole fixed-size name, so out_name needs name->size() bytes however short the text
  // is.
  if (out_name != nullptr) std::memcpy(out_name, name->data(), name->size());
  return true;
}

int lan_find_member(const lan_session* session, uint32_t id) {
  for (int k = 0; k < session->member_count; ++k) {
    if (session->members[k].id == id) return k;
  }
  return -1;
}

int lan_find_roster(const lan_session* session, uint32_t id) {
  for (int k = 0; k < session->roster_count; ++k) {
    if (session->roster[k].id == id) return k;
  }
  return -1;
}

// Seats run on in list order: players of 2, 1 and 1 give first seats 0, 2 and 3. It must run again
// after any change to the order or the player counts.
void lan_recompute_seats(lan_session* session) {
  int32_t seat = 0;
  for (int k = 0; k < session->member_count; ++k) {
    session->members[k].first_seat = seat;
    seat += session->members[k].players;
  }
}

void lan_remove_member(lan_session* session, int index) {
  if (index < 0 || index >= session->member_count) return;
  // Shifting keeps the order, which matters because entry 0 is the host. Indexes above the removed
  // one drop by one, so a caller looping over members must allow for that.
  for (int k = index; k + 1 < session->member_count; ++k) {
    session->members[k] = session->members[k + 1];
  }
  --session->member_count;
  lan_recompute_seats(session);
}

int lan_capacity(const lan_session* session) {
  return session->config.max_members > 0 ? session->config.max_members : lan_max_members;
}

// Members marked gone still count, as they keep their seats until they are removed.
uint32_t lan_seats_in_use(const lan_session* session) {
  uint32_t seats = 0;
  for (int k = 0; k < session->member_count; ++k) {
    seats += static_cast<uint32_t>(session->members[k].players);
  }
  return seats;
}

void lan_build_game_roster(lan_session* session, const uint32_t* ids, const int32_t* players,
                           int count) {
  session->roster_count = 0;
  int32_t seat = 0;
  // Entries beyond lan_max_members are dropped, which keeps the writes inside the roster.
  for (int k = 0; k < count && k < lan_max_members; ++k) {
    lan_roster_entry& entry = session->roster[k];
    entry = lan_roster_entry{};
    entry.id = ids[k];
    entry.players = players[k];
    entry.first_seat = seat;
    // Counts as heard from now, so nobody looks silent right after a start.
    entry.last_heard = session->frame;
    const int member = lan_find_member(session, ids[k]);
    // An id that is not among the members keeps its seats but gets no name or address from here.
    if (member >= 0) {
      entry.name = session->members[member].name;
      entry.address = session->members[member].address;
      entry.ready = session->members[member].ready;
    }
    if (entry.id == session->own_id) {
      entry.epoch_acknowledged = session->epoch;
      session->own_first_seat = static_cast<uint32_t>(seat);
    }
    seat += players[k];
    session->roster_count = k + 1;
  }
  // Set once the roster is filled: lan_take_start needs both the pending mark and the playing
  // state, and then reads own_first_seat.
  session->waiting_index = lan_no_member;
  session->start_pending = 1;
  session->state = lan_playing;
}
