// What the LAN tests share: configurations with ports of their own, sessions
// that announce only on the loopback network, waits on a session's sockets,
// an outbox that keeps what a session would send, and packets made by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/lan/lan.h"

namespace lan_test {

// 127.255.255.255: reaches every socket bound to the port on this computer.
inline constexpr uint32_t loopback_broadcast = 0x7FFFFFFF;
inline constexpr lan_address loopback(uint16_t port) {
  return lan_make_address(lan_loopback_ipv4, port);
}

// Where a session's main socket is reached on this computer.
inline lan_address main_address(const lan_session* session) {
  return loopback(lan_local_port(session));
}

// The room a host has open, as a browser would list it.
inline lan_room room_of(const lan_session* host) {
  lan_room room = lan_room_for_address(main_address(host));
  room.id = host->own_id;
  return room;
}

// A UDP port for this test program alone: the system picked it, and it stays
// held (with address reuse, so sessions can share it) until the program ends.
uint16_t free_port();
// The racing game's identity with free base and host ports; mode 0 with two
// input bytes and the given input delay.
lan_config config(int mode = 1, int input_delay = 2);

// Waits until the socket has a datagram; false after a generous cap.
bool wait_readable(const lan_session* session, int socket_index);
// One lan_pump of each session in turn.
void pump(std::initializer_list<lan_session*> sessions);

// Everything a session hands to its sockets: kept instead of sent, or, for
// a guard, sent on when the address is on this computer (127/8) and kept
// apart, never sent, when it is not.
struct sent_packet {
  uint32_t frame = 0;  // the sender's LAN frame
  int socket_index = 0;
  lan_address address = 0;
  std::vector<uint8_t> data;
  lan_type type() const { return static_cast<lan_type>(data.size() > 6 ? data[6] : 0); }
};
struct outbox {
  const lan_session* owner = nullptr;
  bool forward = false;
  std::vector<sent_packet> sent;
  std::vector<sent_packet> refused;  // a guard's packets for other computers
  void attach(lan_session* session, bool forward_to_loopback = false);
  int count(lan_type type) const;
  const sent_packet* last(lan_type type) const;
};

// A session of a test: its packets pass through a guard, so that nothing a
// test does leaves this computer. Ends the session (its leaves go through the
// guard) before the guard.
class session_ptr {
 public:
  session_ptr() = default;
  explicit session_ptr(lan_session* session);
  session_ptr(session_ptr&&) = default;
  session_ptr& operator=(session_ptr&&) = default;
  ~session_ptr() { reset(); }
  lan_session* get() const { return session_.get(); }
  lan_session* operator->() const { return session_.get(); }
  explicit operator bool() const { return session_ != nullptr; }
  void reset();
  // What went out (and what was held back) through the guard.
  const outbox& guard() const { return *guard_; }

 private:
  struct deleter {
    void operator()(lan_session* session) const { lan_destroy(session); }
  };
  std::unique_ptr<outbox> guard_;
  std::unique_ptr<lan_session, deleter> session_;
};
// A session on the loopback broadcast, or null when lan_create refuses.
session_ptr make_session(const lan_config& config, const char* name, int players = 1);

// A packet made by hand: the header, then the body's bytes.
struct packet {
  lan_packet built;
  packet(const lan_config& config, lan_type type, uint32_t sender, uint32_t session);
  packet& u8(uint8_t value);
  packet& u16(uint16_t value);
  packet& u32(uint32_t value);
  packet& name(const char* text);
  packet& bytes(size_t count, uint8_t value);
  void to(lan_session* session, lan_address source, int socket_index) const;
};

}  // namespace lan_test

namespace lan_test {

// Sessions joined by their outboxes instead of the network: what one sends
// reaches the others whose sockets it is addressed to (a main socket by its
// port, every open browse socket on the base port, every open host socket on
// the host port), in the order sent. Frames pass only when the test pumps.
struct fake_lan {
  std::vector<lan_session*> sessions;
  std::vector<std::unique_ptr<outbox>> boxes;
  void add(lan_session* session);
  // The source address of what a session sends from one of its sockets.
  lan_address source_of(const lan_session* session, int socket_index) const;
  // Hands every packet kept so far to the sessions it reaches (packets sent
  // meanwhile wait for the next call); the number handed over.
  int deliver();
  // Delivers until nothing more is sent, at most some rounds.
  void settle();
  void forget();
  outbox& box_of(const lan_session* session);
};

// The fields of a session that packets change, as text (the times a peer
// was last heard and the addresses they came from left out), so that a test
// can tell whether a packet changed anything.
std::string digest(const lan_session& session);

}  // namespace lan_test
