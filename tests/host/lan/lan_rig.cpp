#include "lan_rig.h"

#include <poll.h>

#include <algorithm>

namespace lan_test {

uint16_t free_port() {
  const lan_socket socket = lan_open_socket(0, false);
  const uint16_t port = socket_local_port(socket);
  lan_close_socket(socket);
  return port;
}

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

session_ptr make_session(const lan_config& config, const char* name, int players) {
  return session_ptr(lan_create(config, name, players, loopback_broadcast));
}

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

void outbox::attach(lan_session* session) {
  owner = session;
  session->outbox.context = this;
  session->outbox.send = [](void* context, int socket_index, lan_address address,
                            const uint8_t* data, size_t length) {
    auto* box = static_cast<outbox*>(context);
    box->sent.push_back(
        {box->owner->frame, socket_index, address, std::vector<uint8_t>(data, data + length)});
  };
}

int outbox::count(lan_type type) const {
  return static_cast<int>(std::count_if(sent.begin(), sent.end(),
                                        [&](const sent_packet& p) { return p.type() == type; }));
}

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
