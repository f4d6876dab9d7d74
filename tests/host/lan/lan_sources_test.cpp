// Who is answered and heard: the probe replies' rate limit, the local-network
// source filter on every socket, and addresses a peer reports being used as
// destinations only when they are local.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "host/lan/lan.h"
#include "lan_rig.h"

namespace {

using lan_test::outbox;
using lan_test::packet;

lan_address at(const char* text, uint16_t port) {
  in_addr parsed{};
  inet_pton(AF_INET, text, &parsed);
  return lan_make_address(ntohl(parsed.s_addr), port);
}

// A room whose host sends into an outbox, so that replies to addresses outside this computer can
// be looked at without leaving it.
struct hosted_room {
  lan_config config = lan_test::config();
  outbox sent;  // outlives the session, whose end sends its leaves into it
  lan_test::session_ptr host = lan_test::make_session(config, "host");
  hosted_room() {
    sent.attach(host.get());
    lan_host_room(host.get());
    // Opening the room already sends an announce. It is cleared so that the counts below begin
    // with the probes.
    sent.sent.clear();
  }
  void probe(lan_address from) {
    packet(config, lan_type::probe, 0x51, 0).to(host.get(), from, lan_host_socket);
  }
  // A probe is answered with an announce to the prober's own address, port included. The host's
  // regular announces go to other addresses and are not counted.
  int replies_to(lan_address to) const {
    int count = 0;
    for (const auto& p : sent.sent) count += p.type() == lan_type::announce && p.address == to;
    return count;
  }
};

TEST(LanSources, ProbeRepliesAreLocalAndAtMost16InAnySixtyFrames) {
  hosted_room room;
  const lan_address prober = at("192.168.1.20", 19794);
  // All 17 probes come on the same frame. Sixteen use up the window, and the pumps that follow
  // measure its length: closed after 59 frames, open again after 60.
  for (int k = 0; k < 17; ++k) room.probe(prober);
  EXPECT_EQ(room.replies_to(prober), 16) << "the seventeenth probe within 60 frames is unanswered";
  for (int k = 0; k < 59; ++k) lan_pump(room.host.get());
  room.sent.sent.clear();
  room.probe(prober);
  EXPECT_EQ(room.replies_to(prober), 0) << "59 frames on, the window still holds";
  lan_pump(room.host.get());
  room.sent.sent.clear();
  room.probe(prober);
  EXPECT_EQ(room.replies_to(prober), 1) << "60 frames on, a new window";

  // The new window has had one reply, so the two probes below are far from the limit. The public
  // address goes unanswered because of where it lies, not because of the rate.
  const lan_address loopback_prober = lan_test::loopback(19794);
  room.probe(loopback_prober);
  EXPECT_EQ(room.replies_to(loopback_prober), 1);
  const lan_address public_prober = at("198.51.100.2", 19794);
  room.probe(public_prober);
  EXPECT_EQ(room.replies_to(public_prober), 0);
}

TEST(LanSources, OnlyLocalSendersAreHeardOnEverySocket) {
  const struct {
    const char* address;
    bool heard;
  } sources[] = {{"192.168.1.20", true}, {"127.0.0.1", true},     {"10.9.8.7", true},
                 {"172.20.0.5", true},   {"198.51.100.2", false}, {"172.32.0.5", false},
                 {"8.8.8.8", false}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.address);
    // A join on the main socket.
    hosted_room room;
    packet(room.config, lan_type::join, 0x77, 0)
        .name("X")
        .u8(1)
        .u8(1)
        .to(room.host.get(), at(source.address, 4000), lan_main_socket);
    // The host itself is member 1, so a join that is heard makes 2. Each source gets a room of its
    // own, which keeps earlier joins and probes out of these counts.
    EXPECT_EQ(room.host->member_count, source.heard ? 2 : 1);
    // A probe on the host socket.
    room.probe(at(source.address, 4001));
    EXPECT_EQ(room.replies_to(at(source.address, 4001)), source.heard ? 1 : 0);
    // An announce on the browse socket.
    lan_test::session_ptr browser = lan_test::make_session(room.config, "b");
    ASSERT_TRUE(lan_browse(browser.get()));
    packet(room.config, lan_type::announce, 0x99, 0x99)
        .name("R")
        .u8(1)
        .u8(1)
        .u8(0)
        .to(browser.get(), at(source.address, 4002), lan_browse_socket);
    lan_room rooms[lan_max_rooms];
    EXPECT_EQ(lan_rooms(browser.get(), rooms), source.heard ? 1 : 0);
  }
}

TEST(LanSources, AReportedAddressOutsideTheLocalNetworkIsNeverADestination) {
  lan_config config = lan_test::config();
  outbox sent;
  lan_test::session_ptr member = lan_test::make_session(config, "m");
  sent.attach(member.get());
  const lan_address host = lan_test::loopback(4100);
  lan_room room = lan_room_for_address(host);
  // A room made from an address has no id yet. It is filled in so that the list and roster below,
  // which carry 0x1111, belong to the room being joined.
  room.id = 0x1111;
  ASSERT_TRUE(lan_join_room(member.get(), room));
  // The member is still joining, and a list from the host's address that includes it completes the
  // join. The entries are the host, with address and port 0, the member itself on loopback, and a
  // third with a public address.
  packet list(config, lan_type::room_members, 0x1111, 0x1111);
  list.u16(1).u8(3);
  list.u32(0x1111).name("H").u8(1).u8(0).u32(0).u16(0).u8(1);
  list.u32(member->own_id).name("M").u8(1).u8(0).u32(0x7F000001).u16(4200).u8(1);
  list.u32(0x3333).name("P").u8(1).u8(0).u32(0xC6336402).u16(4300).u8(1);  // 198.51.100.2
  list.to(member.get(), host, lan_main_socket);
  ASSERT_EQ(lan_state(member.get()), lan_in_room);
  // The third member stays on the list; only its address is dropped, and 0 stands for none.
  EXPECT_EQ(member->members[2].address, 0u);

  // A linked game takes the roster's addresses from the list; the public one
  // stays empty and gets no bulk, no leave.
  packet roster(config, lan_type::roster, 0x1111, 0x1111);
  // The roster names its three entries by id and carries no addresses, so those have to come from
  // the list taken before.
  roster.u8(1).u8(3).u32(0x1111).u8(1).u32(member->own_id).u8(1).u32(0x3333).u8(1).u16(0);
  roster.to(member.get(), host, lan_main_socket);
  ASSERT_EQ(lan_state(member.get()), lan_playing);
  sent.sent.clear();
  const uint8_t block[] = {1, 2, 3};
  EXPECT_TRUE(lan_send_block(member.get(), block, sizeof block));
  lan_leave(member.get());
  for (const auto& p : sent.sent) {
    EXPECT_TRUE(lan_is_private_or_loopback(lan_address_ipv4(p.address))) << std::hex << p.address;
  }
  // The roster has two other entries, but the one without an address is passed over, so the block
  // goes out once.
  EXPECT_EQ(sent.count(lan_type::bulk), 1);  // to the host only

  // Even an address put in place by hand is refused at the send.
  lan_packet leave;
  lan_write_header(member.get(), leave, lan_type::leave);
  EXPECT_FALSE(lan_send_packet(member.get(), lan_main_socket, at("198.51.100.2", 5), leave));
  EXPECT_FALSE(lan_send_packet(member.get(), lan_main_socket, at("255.255.255.255", 5), leave));
  // The last argument permits a broadcast, and still this is refused: the permission covers the
  // session's own broadcast address, not just any.
  EXPECT_FALSE(
      lan_send_packet(member.get(), lan_main_socket, at("255.255.255.255", 5), leave, true))
      << "the session's broadcast address is 127.255.255.255";
}

TEST(LanSources, ARefusedBroadcastSwitchLeavesOnlyTheLoopbackAnnounce) {
  lan_config config = lan_test::config();
  outbox sent;
  // The session is created with 0 as its broadcast address, so opening the room sends a single
  // announce, to the base port on 127.0.0.1.
  lan_test::session_ptr host(lan_create(config, "h", 1, 0));  // the switch refused
  sent.attach(host.get());
  lan_host_room(host.get());
  ASSERT_EQ(sent.count(lan_type::announce), 1);
  EXPECT_EQ(sent.last(lan_type::announce)->address, lan_test::loopback(config.base_port));
}

TEST(LanSources, APeersLeaveCountsOnlyFromItsOwnAddress) {
  lan_config config = lan_test::config();
  outbox sent;
  lan_test::session_ptr member = lan_test::make_session(config, "m");
  sent.attach(member.get());
  const lan_address host = lan_test::loopback(4100), peer = lan_test::loopback(4300);
  lan_room room = lan_room_for_address(host);
  room.id = 0x1111;
  ASSERT_TRUE(lan_join_room(member.get(), room));
  packet list(config, lan_type::room_members, 0x1111, 0x1111);
  list.u16(1).u8(3);
  list.u32(0x1111).name("H").u8(1).u8(0).u32(0).u16(0).u8(1);
  list.u32(member->own_id).name("M").u8(1).u8(0).u32(0x7F000001).u16(4200).u8(1);
  list.u32(0x3333).name("P").u8(1).u8(0).u32(0x7F000001).u16(4300).u8(1);
  list.to(member.get(), host, lan_main_socket);
  packet roster(config, lan_type::roster, 0x1111, 0x1111);
  roster.u8(1).u8(3).u32(0x1111).u8(1).u32(member->own_id).u8(1).u32(0x3333).u8(1).u16(0);
  roster.to(member.get(), host, lan_main_socket);
  ASSERT_EQ(lan_state(member.get()), lan_playing);
  // The peer's address in the roster is the one the list gave for its id.
  ASSERT_EQ(member->roster[2].address, peer);

  // The same packet is delivered twice, with the peer's id and the right session both times. Only
  // the source differs, so the first one must be turned down by its address.
  const packet leave(config, lan_type::leave, 0x3333, 0x1111);
  leave.to(member.get(), lan_test::loopback(4999), lan_main_socket);
  EXPECT_EQ(member->roster[2].lost, 0) << "another computer's leave in the peer's name";
  leave.to(member.get(), peer, lan_main_socket);
  EXPECT_EQ(member->roster[2].lost, 1);
}

}  // namespace
