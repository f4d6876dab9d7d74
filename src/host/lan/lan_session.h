// One computer's LAN endpoint: the session record, its members, rooms and
// linked-game roster, and the operations the front end calls. Every
// operation takes the session first and accepts a null session without harm.
// Times are LAN frames: one frame is one lan_pump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/game/lan_config.h"
#include "host/lan/lan_socket.h"
#include "host/lan/lan_wire.h"

inline constexpr int lan_max_members = 4;
inline constexpr int lan_max_rooms = 8;
inline constexpr int lan_ring_frames = 64;
inline constexpr uint8_t lan_no_member = 255;

enum lan_state_value : int32_t {
  lan_idle = 0,
  lan_browsing = 1,
  lan_joining = 2,
  lan_in_room = 3,
  lan_playing = 4,
};

struct lan_member {
  uint32_t id = 0;
  lan_name name{};
  int32_t players = 0;     // 1..4
  int32_t first_seat = 0;  // sum of the players of the members before it
  lan_address address = 0;
  uint32_t last_heard = 0;
  uint8_t gone = 0;
  uint8_t silent = 0;  // from the host's list: heard more than 20 frames ago
  uint8_t ready = 0;
  // Input-window game.
  uint32_t acknowledged = 0;  // the member's complete count as last reported
  uint8_t epoch_seen = 0;
  uint8_t hash_pending = 0;
  uint32_t hash_frame = 0;
  uint64_t hash = 0;
};

struct lan_roster_entry {
  uint32_t id = 0;
  lan_name name{};
  int32_t players = 0;
  int32_t first_seat = 0;
  lan_address address = 0;
  uint8_t address_pinned = 0;
  uint32_t last_heard = 0;
  uint8_t lost = 0;
  uint8_t ready = 0;
  uint8_t epoch_acknowledged = 0;
  uint64_t data_length = 0;
  std::array<uint8_t, lan_bulk_capacity> data{};  // the peer's latest bulk data
};

struct lan_room {
  uint32_t id = 0;  // the host's sender id
  lan_name name{};
  uint32_t members = 0;
  uint32_t seats_in_use = 0;
  uint8_t playing = 0;
  lan_address address = 0;  // the announce's source
};

// What the menu and the link read of a member or roster entry.
struct lan_peer_info {
  uint32_t id = 0;
  lan_name name{};
  uint32_t players = 0;
  uint32_t first_seat = 0;
  uint8_t alive = 0;
  uint8_t gone = 0;
  uint8_t is_self = 0;
  uint8_t ready = 0;
};

// One frame of inputs in a ring: only the first input_bytes of each player
// slot are used.
struct lan_input_slot {
  uint32_t frame = 0;
  uint8_t present = 0;
  uint8_t complete = 0;
  uint8_t seat_mask = 0;  // bit s: seat s's inputs arrived
  std::array<std::array<uint8_t, 4>, 4> players{};
};

struct lan_hash_record {
  uint64_t hash = 0;
  uint32_t frame = 0;
  uint8_t valid = 0;
};

// Where a session's datagrams go instead of its sockets when set (tests look
// at what would leave the computer); it gets what lan_send_to would.
struct lan_outbox {
  void* context = nullptr;
  void (*send)(void* context, int socket_index, lan_address address, const uint8_t* data,
               size_t length) = nullptr;
};

struct lan_session {
  lan_config config{};
  lan_socket main_socket = lan_invalid_socket;
  lan_socket browse_socket = lan_invalid_socket;
  lan_socket host_socket = lan_invalid_socket;
  uint32_t broadcast_address = 0;  // 0: announces go to 127.0.0.1 only
  lan_outbox outbox{};
  uint8_t quiet = 0;
  uint32_t own_id = 0;
  uint32_t drop_state = 0;
  lan_name name{};
  int32_t local_players = 0;
  int32_t state = lan_idle;
  uint32_t frame = 0;
  const char* status = nullptr;
  uint32_t session_id = 0;
  std::array<lan_member, lan_max_members> members{};
  int32_t member_count = 0;
  uint16_t generation = 0;
  uint8_t members_dirty = 0;
  lan_address host_address = 0;
  uint32_t join_started = 0;
  uint32_t browse_started = 0;
  uint32_t reply_window_start = 0;
  int32_t reply_count = 0;
  std::array<lan_room, lan_max_rooms> rooms{};
  std::array<uint32_t, lan_max_rooms> room_seen{};
  int32_t room_count = 0;
  uint8_t epoch = 0;
  std::array<uint8_t, lan_start_capacity> start_data{};
  uint64_t start_length = 0;
  uint8_t start_pending = 0;
  uint32_t own_first_seat = 0;
  // Input-window game.
  uint32_t taken = 0;
  uint32_t submitted = 0;
  uint32_t complete = 0;
  std::array<lan_input_slot, lan_ring_frames> own_ring{};
  std::array<lan_input_slot, lan_ring_frames> merged_ring{};
  std::array<lan_hash_record, lan_ring_frames> hash_history{};
  uint32_t own_hash_frame = 0;
  uint64_t own_hash = 0;
  uint8_t own_hash_pending = 0;
  uint8_t out_of_step = 0;
  uint8_t waiting_index = lan_no_member;
  uint8_t ready = 0;
  std::array<lan_roster_entry, lan_max_members> roster{};
  int32_t roster_count = 0;
};

// Checks the configuration, opens the main socket and draws the sender id;
// null when local_players is not 1..4, the configuration is refused or the
// socket cannot be opened. broadcast_address is lan_broadcast_address's.
lan_session* lan_create(const lan_config& config, const char* name, int local_players,
                        uint32_t broadcast_address);
// Leaves (its leave packets are sent), closes every socket, frees.
void lan_destroy(lan_session* session);
// One LAN frame: frame + 1, every pending packet handled, then the timers.
void lan_pump(lan_session* session);
// Handles pending packets without advancing the frame or any timer.
void lan_receive_only(lan_session* session);
// Waits until a packet for the session is waiting, or until the monotonic
// clock reaches `deadline_ns` (lan_wait_readable on its sockets).
bool lan_wait_for_packet(const lan_session* session, uint64_t deadline_ns);
int lan_state(const lan_session* session);
bool lan_is_host(const lan_session* session);
// A session exists in a room or playing.
bool lan_room_active(const lan_session* session);
// The pending status word, then cleared; "NO NETWORK" for a null session.
const char* lan_take_status(lan_session* session);
bool lan_browse(lan_session* session);
int lan_rooms(const lan_session* session, lan_room* out);
bool lan_host_room(lan_session* session);
bool lan_join_room(lan_session* session, const lan_room& room);
int lan_room_members(const lan_session* session, lan_peer_info* out);
bool lan_start_game(lan_session* session, const uint8_t* data, size_t length);
bool lan_take_start(lan_session* session, uint8_t* out_data, size_t* out_length,
                    uint32_t* out_first_seat);
void lan_set_join_byte(lan_session* session, uint8_t ready);
void lan_set_quiet(lan_session* session, bool quiet);
int lan_game_roster(const lan_session* session, lan_peer_info* out);
// The game roster (game true) or the member list; empty without a session.
std::vector<lan_peer_info> lan_roster_copy(const lan_session* session, bool game);
bool lan_send_block(lan_session* session, const uint8_t* data, size_t length);
size_t lan_receive_block(const lan_session* session, int index, uint8_t* out);
lan_room lan_room_for_address(lan_address address);
// The member being waited for and its name (at least 11 bytes); false when none.
bool lan_waiting_for(const lan_session* session, char* out_name);
// Leaves the room or game with leave packets, closes the browse and host
// sockets, state idle.
void lan_leave(lan_session* session);
// The main socket's local port.
uint16_t lan_local_port(const lan_session* session);

// Packet handling: one datagram from source on a socket (lan_socket_index).
// Datagrams from outside the local network are dropped before they are read.
void lan_handle_packet(lan_session* session, const uint8_t* data, size_t length, lan_address source,
                       int socket_index);
// Drains the main, browse and host sockets in that order into the handler.
void lan_receive_all(lan_session* session);
