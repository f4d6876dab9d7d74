/*
 * Gives the LAN tests sessions whose traffic they can watch, in two ways. With real sockets, a
 * session gets ports of its own and a forwarding outbox that sends on what is addressed to 127/8
 * and keeps a copy. Without a network, an outbox only keeps the packets and fake_lan hands them
 * straight to lan_handle_packet, the same entry that hand-built packets use. An outbox is tied to
 * its session by address, so it has to stay alive and in place for as long as that session may
 * send.
 */
#include "lan_rig.h"

#include <poll.h>

#include <algorithm>

namespace lan_test {

uint16_t free_port() {
  // The system picks a port no socket holds; a socket of ours keeps holding
  // it (sharing it with the sessions, which bind with address reuse), so
  // that no other test program is given it while this one runs.
  static std::vector<lan_socket> holders;
  const lan_socket socket = lan_open_socket(0, true);
  holders.push_back(socket);
  return socket_local_port(socket);
}

// Two sessions that are to meet need the same config or a copy of it, since each call draws new
// ports. input_delay has an effect in mode 0 only.
lan_config config(int mode, int input_delay) {
  lan_config config;
  config.magic = {'K', 'X', 'Q', 'D'};
  config.variant = 3;
  config.base_port = free_port();
  config.host_port = free_port();
  config.mode = mode;
  config.max_members = 4;
  if (mode == 0) {
    config.input_bytes = 2;
    config.input_delay = input_delay;
  }
  return config;
}

// The guard is made even for a null session, so guard() can be read after a refused lan_create. It
// lives on the heap because the session keeps its address, which moving the session_ptr must not
// change.
session_ptr::session_ptr(lan_session* session) : guard_(std::make_unique<outbox>()) {
  session_.reset(session);
  if (session != nullptr) guard_->attach(session, true);
}

void session_ptr::reset() {
  // lan_destroy still sends through the guard, so the session goes first. A second call does
  // nothing, but guard() has no object to return after the first.
  session_.reset();
  guard_.reset();
}

session_ptr make_session(const lan_config& config, const char* name, int players) {
  return session_ptr(lan_create(config, name, players, loopback_broadcast));
}

// False after 10 s without a datagram, on a poll error and when only an error flag is raised. An
// index that is neither the main nor the browse one means the host socket.
bool wait_readable(const lan_session* session, int socket_index) {
  const lan_socket socket = socket_index == lan_main_socket     ? session->main_socket
                            : socket_index == lan_browse_socket ? session->browse_socket
                                                                : session->host_socket;
  pollfd waiting{socket, POLLIN, 0};
  return ::poll(&waiting, 1, 10000) == 1 && (waiting.revents & POLLIN) != 0;
}

void pump(std::initializer_list<lan_session*> sessions) {
  for (lan_session* session : sessions) lan_pump(session);
}

void outbox::attach(lan_session* session, bool forward_to_loopback) {
  owner = session;
  forward = forward_to_loopback;
  session->outbox.context = this;
  session->outbox.send = [](void* context, int socket_index, lan_address address,
                            const uint8_t* data, size_t length) {
    auto* box = static_cast<outbox*>(context);
    sent_packet packet{box->owner->frame, socket_index, address,
                       std::vector<uint8_t>(data, data + length)};
    if (!box->forward) {
      box->sent.push_back(std::move(packet));
      return;
    }
    if ((lan_address_ipv4(address) >> 24) != 127) {
      box->refused.push_back(std::move(packet));
      return;
    }
    const lan_socket socket =
        socket_index == lan_browse_socket ? box->owner->browse_socket : box->owner->main_socket;
    lan_send_to(socket, address, data, length);
    box->sent.push_back(std::move(packet));
  };
}

int outbox::count(lan_type type) const {
  return static_cast<int>(std::count_if(sent.begin(), sent.end(),
                                        [&](const sent_packet& p) { return p.type() == type; }));
}

// Searches from the newest packet back. The pointer leads into sent, so it holds only until that
// list changes; null means no such packet.
const sent_packet* outbox::last(lan_type type) const {
  for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
    if (it->type() == type) return &*it;
  }
  return nullptr;
}

packet::packet(const lan_config& config, lan_type type, uint32_t sender, uint32_t session) {
  lan_put_header(built, config, type, sender, session);
}

packet& packet::u8(uint8_t value) {
  lan_put_u8(built, value);
  return *this;
}

packet& packet::u16(uint16_t value) {
  lan_put_u16(built, value);
  return *this;
}

packet& packet::u32(uint32_t value) {
  lan_put_u32(built, value);
  return *this;
}

// Writes exactly lan_name_bytes bytes: longer text is cut, shorter text is filled up with zeros,
// and null gives zeros throughout.
packet& packet::name(const char* text) {
  for (size_t k = 0; k < lan_name_bytes; ++k) {
    const bool inside = text != nullptr && k < std::char_traits<char>::length(text);
    lan_put_u8(built, inside ? static_cast<uint8_t>(text[k]) : 0);
  }
  return *this;
}

packet& packet::bytes(size_t count, uint8_t value) {
  for (size_t k = 0; k < count; ++k) lan_put_u8(built, value);
  return *this;
}

void packet::to(lan_session* session, lan_address source, int socket_index) const {
  const size_t length = std::min<size_t>(static_cast<size_t>(built.position), lan_packet_capacity);
  lan_handle_packet(session, built.data.data(), length, source, socket_index);
}

}  // namespace lan_test

namespace lan_test {

// sessions and boxes share one index. The new box replaces a guard that session_ptr attached, so
// the fake_lan has to outlive the session's last packets, those of lan_destroy included.
void fake_lan::add(lan_session* session) {
  sessions.push_back(session);
  boxes.push_back(std::make_unique<outbox>());
  boxes.back()->attach(session);
}

lan_address fake_lan::source_of(const lan_session* session, int socket_index) const {
  if (socket_index == lan_browse_socket) return loopback(session->config.base_port);
  return loopback(lan_local_port(session));
}

outbox& fake_lan::box_of(const lan_session* session) {
  for (size_t k = 0; k < sessions.size(); ++k) {
    if (sessions[k] == session) return *boxes[k];
  }
  return *boxes.front();
}

int fake_lan::deliver() {
  struct in_flight {
    lan_session* from;
    sent_packet packet;
  };
  // The boxes are emptied before anything is handed over, because lan_handle_packet may make a
  // session send and so grow a list still being walked.
  std::vector<in_flight> flying;
  for (size_t k = 0; k < sessions.size(); ++k) {
    for (sent_packet& packet : boxes[k]->sent) flying.push_back({sessions[k], std::move(packet)});
    boxes[k]->sent.clear();
  }
  int handed = 0;
  for (const in_flight& item : flying) {
    const uint32_t ipv4 = lan_address_ipv4(item.packet.address);
    if (ipv4 != lan_loopback_ipv4 && ipv4 != loopback_broadcast) continue;
    const uint16_t port = lan_address_port(item.packet.address);
    const lan_address source = source_of(item.from, item.packet.socket_index);
    // A session gets a packet on at most one socket, with its main port checked first. The sender
    // is not left out, and one broadcast that reaches two sessions counts as 2.
    for (lan_session* to : sessions) {
      int socket_index = -1;
      if (port == lan_local_port(to)) {
        socket_index = lan_main_socket;
      } else if (port == to->config.base_port && to->browse_socket != lan_invalid_socket) {
        socket_index = lan_browse_socket;
      } else if (port == lan_host_port(to->config) && to->host_socket != lan_invalid_socket) {
        socket_index = lan_host_socket;
      }
      if (socket_index < 0) continue;
      lan_handle_packet(to, item.packet.data.data(), item.packet.data.size(), source, socket_index);
      ++handed;
    }
  }
  return handed;
}

void fake_lan::settle() {
  // deliver does the work inside the condition. The cap of 8 rounds ends an exchange in which
  // sessions keep answering each other.
  for (int round = 0; round < 8 && deliver() > 0; ++round) {
  }
}

void fake_lan::forget() {
  for (auto& box : boxes) box->sent.clear();
}

// Meant for comparing a text taken before a packet with one taken after it. Members, rooms and
// roster are read up to their counts, so leftovers beyond them do not matter.
std::string digest(const lan_session& s) {
  std::string out;
  const auto add = [&](uint64_t value) { out += std::to_string(value) + ","; };
  // Byte arrays by their FNV-1a hash, to keep a failure's message short.
  const auto add_bytes = [&](const uint8_t* bytes, size_t length) {
    uint32_t hash = 2166136261u;
    for (size_t k = 0; k < length; ++k) hash = (hash ^ bytes[k]) * 16777619u;
    add(hash);
  };
  add(static_cast<uint64_t>(s.state));
  out += s.status != nullptr ? s.status : "-";
  add(s.session_id);
  add(static_cast<uint64_t>(s.member_count));
  add(s.generation);
  add(s.members_dirty);
  add(s.host_address);
  for (int k = 0; k < s.member_count; ++k) {
    const lan_member& m = s.members[k];
    out += m.name.data();
    for (uint64_t v :
         {uint64_t{m.id}, uint64_t(m.players), uint64_t(m.first_seat), uint64_t{m.gone},
          uint64_t{m.silent}, uint64_t{m.ready}, uint64_t{m.acknowledged}, uint64_t{m.epoch_seen},
          uint64_t{m.hash_pending}, m.hash}) {
      add(v);
    }
  }
  add(static_cast<uint64_t>(s.room_count));
  for (int k = 0; k < s.room_count; ++k) {
    const lan_room& r = s.rooms[k];
    out += r.name.data();
    for (uint64_t v : {uint64_t{r.id}, uint64_t{r.members}, uint64_t{r.seats_in_use},
                       uint64_t{r.playing}, r.address}) {
      add(v);
    }
  }
  add(s.epoch);
  add(s.start_length);
  // The whole buffer is hashed, not just start_length bytes, so a change behind the valid part
  // shows as well.
  add_bytes(s.start_data.data(), s.start_data.size());
  add(s.start_pending);
  add(s.own_first_seat);
  add(static_cast<uint64_t>(s.roster_count));
  for (int k = 0; k < s.roster_count; ++k) {
    const lan_roster_entry& e = s.roster[k];
    for (uint64_t v :
         {uint64_t{e.id}, uint64_t(e.players), uint64_t(e.first_seat), uint64_t{e.address_pinned},
          uint64_t{e.lost}, uint64_t{e.ready}, uint64_t{e.epoch_acknowledged}, e.data_length}) {
      add(v);
    }
    add_bytes(e.data.data(), static_cast<size_t>(e.data_length));
  }
  for (uint64_t v : {uint64_t{s.taken}, uint64_t{s.submitted}, uint64_t{s.complete},
                     uint64_t{s.out_of_step}, uint64_t{s.waiting_index}, uint64_t(s.reply_count)}) {
    add(v);
  }
  // The whole ring goes in, in storage order and whether a slot is complete or not.
  for (const lan_input_slot& slot : s.merged_ring) {
    add(slot.frame), add(slot.present), add(slot.complete), add(slot.seat_mask);
    for (const auto& player : slot.players) add_bytes(player.data(), player.size());
  }
  return out;
}

}  // namespace lan_test
