// The packet handler and the pump fed by arbitrary bytes, on sessions
// prepared in every state of both modes (the input's first byte chooses
// one): idle, browsing with rooms listed, joining, a room's host and member,
// a started game's host and member. The rest of the input is a list of
// steps: packets (most with a well-formed header, so that the bodies are
// reached) from the host, the member, a private and a public address, pumps,
// and the game's own calls. Nothing is sent: every session's packets go to
// an outbox that drops them, and it starts with its sockets closed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/lan/lan.h"
#include "lan_rig.h"
#include "support/fuzz_input.h"

namespace {

constexpr int state_count = 7;

struct prepared {
  lan_session record;
  uint32_t host_id = 0, member_id = 0;
  lan_address host_address = 0, member_address = 0;
};

// The prepared records, made once on real sessions joined by a fake network.
std::vector<prepared>& prototypes() {
  static std::vector<prepared> made = [] {
    std::vector<prepared> out(2 * state_count);
    for (int mode = 0; mode < 2; ++mode) {
      const lan_config config = lan_test::config(mode);
      lan_test::fake_lan net;
      lan_test::session_ptr host = lan_test::make_session(config, "host");
      lan_test::session_ptr member = lan_test::make_session(config, "member", 2);
      lan_test::session_ptr browser = lan_test::make_session(config, "browser");
      net.add(host.get());
      net.add(member.get());
      net.add(browser.get());
      const auto keep = [&](int state, const lan_session* session) {
        prepared& p = out[mode * state_count + state];
        std::memcpy(static_cast<void*>(&p.record), session, sizeof p.record);
        p.host_id = host->own_id;
        p.member_id = member->own_id;
        p.host_address = net.source_of(host.get(), lan_main_socket);
        p.member_address = net.source_of(member.get(), lan_main_socket);
      };
      keep(0, browser.get());
      lan_browse(browser.get());
      lan_host_room(host.get());
      net.settle();
      keep(1, browser.get());
      lan_room room = lan_room_for_address(net.source_of(host.get(), lan_main_socket));
      room.id = host->own_id;
      lan_join_room(member.get(), room);
      keep(2, member.get());
      net.settle();
      lan_pump(host.get());
      net.settle();
      keep(3, host.get());
      keep(4, member.get());
      const uint8_t start[] = {'K', 'X', 'L', 'S', 1, 2, 3, 4};
      lan_start_game(host.get(), start, sizeof start);
      net.settle();
      lan_pump(host.get());
      net.settle();
      keep(5, host.get());
      keep(6, member.get());
    }
    return out;
  }();
  return made;
}

void drop_sent(void*, int, lan_address, const uint8_t*, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_test::fuzz_input in{data, size};
  const uint8_t choice = in.byte();
  const prepared& proto = prototypes()[choice % (2 * state_count)];
  auto* session = new lan_session;
  std::memcpy(static_cast<void*>(session), &proto.record, sizeof *session);
  session->main_socket = session->browse_socket = session->host_socket = lan_invalid_socket;
  session->outbox = {nullptr, drop_sent};

  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const uint8_t op = in.byte();
    switch (op % 8) {
      case 4:
        lan_pump(session);
        break;
      case 5: {
        uint8_t inputs[16], frame[16];
        for (uint8_t& b : inputs) b = in.byte();
        lan_submit_inputs(session, inputs);
        lan_take_frame(session, frame);
        break;
      }
      case 6: {
        const uint32_t frame = in.value();
        lan_report_state_hash(session, frame, uint64_t{in.value()} << 32 | in.value());
        char name[lan_name_bytes + 1];
        lan_waiting_for(session, name);
        break;
      }
      case 7: {
        std::vector<uint8_t> block(in.byte() * 5u);
        for (uint8_t& b : block) b = in.byte();
        if (op & 0x80) {
          lan_start_game(session, block.data(), block.size());
        } else {
          lan_send_block(session, block.data(), block.size());
        }
        uint8_t out[lan_bulk_capacity];
        lan_receive_block(session, op >> 4 & 3, out);
        lan_peer_info peers[lan_max_members];
        lan_room_members(session, peers);
        lan_game_roster(session, peers);
        break;
      }
      default: {
        const uint8_t flags = in.byte();
        const int socket_index = flags % 3;
        const lan_address sources[] = {proto.host_address, proto.member_address,
                                       lan_make_address(0xC0A80114, 19794),
                                       lan_make_address(0xC6336402, 19794)};
        const lan_address source = sources[(flags >> 2) % 4];
        lan_packet packet;
        if ((flags & 0x10) == 0) {
          const uint8_t type = in.byte() % 12;
          const uint32_t senders[] = {proto.host_id, proto.member_id, session->own_id, in.value()};
          const uint32_t sender = senders[(flags >> 5) % 4];
          const uint32_t room = (flags & 0x80) ? in.value() : session->session_id;
          lan_put_header(packet, session->config, static_cast<lan_type>(type), sender, room);
        }
        const size_t body = in.byte() * ((flags & 0x40) ? 8u : 1u);
        for (size_t k = 0; k < body; ++k) lan_put_u8(packet, in.byte());
        const size_t length = static_cast<size_t>(packet.position);
        lan_handle_packet(session, packet.data.data(),
                          length < lan_packet_capacity ? length : lan_packet_capacity, source,
                          socket_index);
        break;
      }
    }
  }
  lan_destroy(session);  // also closes a host socket a pump opened
  return 0;
}
