// Every packet type built by the session's own wire operation and read by
// another session's handler, as it is and spoilt the ways a foreign or stale
// packet is; the size limits; and malformed packets that must change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/lan/lan.h"
#include "lan_rig.h"

namespace {

using lan_test::digest;
using lan_test::fake_lan;
using lan_test::packet;
using lan_test::session_ptr;

// A host, a member with two players and a browser on one fake network.
struct trio {
  // Kept beside the sessions because the packets built by hand take their header from it, and a
  // header of another variant would be ignored.
  lan_config config;
  // Members are destroyed in reverse order of declaration, so this must stay above the sessions.
  fake_lan net;  // outlives the sessions, whose ends send their leaves into it
  session_ptr host, member, browser;
  // The host has one player and the member two, so in a formed room the host holds seat 0 and the
  // member seats 1 and 2. The seat numbers and input bytes expected below rest on this.
  explicit trio(int mode, int max_members = 4) {
    config = lan_test::config(mode);
    config.max_members = max_members;
    host = lan_test::make_session(config, "host");
    member = lan_test::make_session(config, "member", 2);
    browser = lan_test::make_session(config, "browser");
    net.add(host.get());
    net.add(member.get());
    net.add(browser.get());
  }
  // The sender and receiver numbers in the tables below are indexes for this method.
  lan_session* at(int index) const {
    return index == 0 ? host.get() : index == 1 ? member.get() : browser.get();
  }
  // Builds the room entry straight from the host's main address and id, so that a member can join
  // without having browsed first.
  lan_room room() const {
    lan_room room = lan_room_for_address(net.source_of(host.get(), lan_main_socket));
    room.id = host->own_id;
    return room;
  }
  // Drops what opening the room sent, so that a later look into the host's outbox does not find
  // those packets.
  void open_room() {
    lan_host_room(host.get());
    net.forget();
  }
  // The host answers a join from its pump and not from its packet handler, hence the pump between
  // the two settles. The member counts as in the room only after the member list has reached it.
  void form_room() {
    open_room();
    lan_join_room(member.get(), room());
    net.settle();
    lan_pump(host.get());
    net.settle();
    // A failed ASSERT leaves only this helper, and its callers run on. The tests therefore ask
    // HasFatalFailure before they go further.
    ASSERT_EQ(lan_state(member.get()), lan_in_room);
  }
  // Leaves the roster undelivered in the host's outbox, which is what the roster row needs. Use
  // started() when the member must be playing too.
  void start(std::vector<uint8_t> data = {1, 2, 3, 4, 5}) {
    form_room();
    ASSERT_TRUE(lan_start_game(host.get(), data.data(), data.size()));
  }
  void started() {
    start();
    net.settle();
    ASSERT_EQ(lan_state(member.get()), lan_playing);
    net.forget();
  }
};

// Gives the socket a type has to arrive on. Announces are heard by browsers and probes by hosts;
// the other types use the main socket.
int socket_for(lan_type type) {
  return type == lan_type::announce ? lan_browse_socket
         : type == lan_type::probe  ? lan_host_socket
                                    : lan_main_socket;
}

// One packet type's way from prepare to check. In between, the test takes the last packet of that
// type from the sender's outbox, empties the outboxes and hands the bytes to the receiver itself,
// so prepare must not deliver that packet.
struct round_trip {
  const char* what;
  int mode;
  lan_type type;
  std::function<void(trio&)> prepare;  // leaves the packet in the sender's outbox
  int sender, receiver;
  std::function<void(trio&)> check;
};

const uint8_t bulk_block[] = {0x4B, 0x58, 0x4C, 0x42, 7, 8, 9};

const round_trip round_trips[] = {
    {"announce", 1, lan_type::announce,
     [](trio& t) {
       // Browsing comes first so that the receiver is already listing rooms, and so that the
       // announce tested is the one sent on opening a room and not a reply to a probe.
       lan_browse(t.browser.get());
       t.net.forget();
       lan_host_room(t.host.get());
     },
     0, 2,
     [](trio& t) {
       lan_room rooms[lan_max_rooms];
       ASSERT_EQ(lan_rooms(t.browser.get(), rooms), 1);
       EXPECT_EQ(rooms[0].id, t.host->own_id);
       EXPECT_STREQ(rooms[0].name.data(), "HOST");
       EXPECT_EQ(rooms[0].members, 1u);
       EXPECT_EQ(rooms[0].seats_in_use, 1u);
       EXPECT_EQ(rooms[0].playing, 0);
       // Joins go to this address, so it has to be the host's main socket.
       EXPECT_EQ(rooms[0].address, t.net.source_of(t.host.get(), lan_main_socket));
     }},
    {"probe", 1, lan_type::probe,
     [](trio& t) {
       t.open_room();
       lan_browse(t.browser.get());
     },
     2, 0,
     [](trio& t) {
       // The outboxes were emptied before the probe was handled, so an announce found here can
       // only be the reply. It goes straight to the browser that asked.
       const lan_test::sent_packet* reply = t.net.box_of(t.host.get()).last(lan_type::announce);
       ASSERT_NE(reply, nullptr);
       EXPECT_EQ(reply->address, t.net.source_of(t.browser.get(), lan_browse_socket));
     }},
    {"join", 1, lan_type::join,
     [](trio& t) {
       t.open_room();
       lan_join_room(t.member.get(), t.room());
     },
     1, 0,
     [](trio& t) {
       ASSERT_EQ(t.host->member_count, 2);
       EXPECT_EQ(t.host->members[1].id, t.member->own_id);
       EXPECT_STREQ(t.host->members[1].name.data(), "MEMBER");
       EXPECT_EQ(t.host->members[1].players, 2);
       EXPECT_EQ(t.host->members[1].first_seat, 1);
       // A join carries a name, a player count and a ready byte but no address, so the host has to
       // take it from the packet's source.
       EXPECT_EQ(t.host->members[1].address, t.net.source_of(t.member.get(), lan_main_socket));
     }},
    {"room members", 1, lan_type::room_members,
     [](trio& t) {
       // The settle brings the join to the host, and the pump then makes it send the list, which
       // stays undelivered.
       t.open_room();
       lan_join_room(t.member.get(), t.room());
       t.net.settle();
       lan_pump(t.host.get());
     },
     0, 1,
     [](trio& t) {
       EXPECT_EQ(lan_state(t.member.get()), lan_in_room);
       ASSERT_EQ(t.member->member_count, 2);
       EXPECT_EQ(t.member->members[0].id, t.host->own_id);
       EXPECT_EQ(t.member->members[0].address, t.net.source_of(t.host.get(), lan_main_socket));
       EXPECT_EQ(t.member->members[1].id, t.member->own_id);
       EXPECT_EQ(t.member->members[1].first_seat, 1);
     }},
    {"leave", 1, lan_type::leave,
     [](trio& t) {
       t.form_room();
       lan_leave(t.member.get());
     },
     1, 0, [](trio& t) { EXPECT_EQ(t.host->member_count, 1); }},
    {"refusal", 1, lan_type::refusal,
     [](trio& t) {
       // With a limit of 1 the host fills its own room. The limit is changed in the host's session
       // alone, so the shared config keeps its value.
       t.host->config.max_members = 1;
       t.open_room();
       lan_join_room(t.member.get(), t.room());
       // A single delivery carries the join over and leaves the refusal waiting, so the member is
       // still joining when the test hands it the packet.
       t.net.deliver();
     },
     0, 1,
     [](trio& t) {
       EXPECT_EQ(lan_state(t.member.get()), lan_idle);
       EXPECT_STREQ(lan_take_status(t.member.get()), "ROOM FULL");
     }},
    {"roster", 1, lan_type::roster, [](trio& t) { t.start(); }, 0, 1,
     [](trio& t) {
       uint8_t data[lan_start_capacity];
       size_t length = 0;
       // Starts at a value that is not the expected seat, so that a call which leaves it unwritten
       // is noticed.
       uint32_t seat = 9;
       ASSERT_TRUE(lan_take_start(t.member.get(), data, &length, &seat));
       EXPECT_EQ(length, 5u);
       EXPECT_EQ(data[4], 5);
       EXPECT_EQ(seat, 1u);
       ASSERT_EQ(t.member->roster_count, 2);
       EXPECT_EQ(t.member->roster[0].id, t.host->own_id);
     }},
    {"bulk", 1, lan_type::bulk,
     [](trio& t) {
       t.started();
       lan_send_block(t.member.get(), bulk_block, sizeof bulk_block);
     },
     1, 0,
     [](trio& t) {
       uint8_t out[lan_bulk_capacity];
       // The 1 is the member's place in the roster, after the host at 0.
       ASSERT_EQ(lan_receive_block(t.host.get(), 1, out), sizeof bulk_block);
       EXPECT_EQ(std::memcmp(out, bulk_block, sizeof bulk_block), 0);
       EXPECT_EQ(t.host->roster[1].address_pinned, 1);
     }},
    {"client inputs", 0, lan_type::client_inputs,
     [](trio& t) {
       t.started();
       // Two bytes for each of the member's two players.
       const uint8_t inputs[] = {0x11, 0x12, 0x21, 0x22};
       lan_submit_inputs(t.member.get(), inputs);
     },
     1, 0,
     [](trio& t) {
       // The first inputs submitted count for frame 2. The mask 0b110 marks seats 1 and 2 as
       // filled; bit 0 is clear because the host has submitted nothing yet.
       const lan_input_slot& slot = t.host->merged_ring[2];
       EXPECT_EQ(slot.frame, 2u);
       EXPECT_EQ(slot.seat_mask, 0b110);
       EXPECT_EQ(slot.players[1][0], 0x11);
       EXPECT_EQ(slot.players[2][1], 0x22);
     }},
    {"merged inputs", 0, lan_type::merged_inputs,
     [](trio& t) {
       t.started();
       const uint8_t member_inputs[] = {0x11, 0x12, 0x21, 0x22}, host_inputs[] = {0x01, 0x02};
       // A frame is complete only with the inputs of both sides. The member's are therefore
       // delivered first, then the host adds its own, and the outboxes are emptied so that the
       // pump's packet is the one tested.
       lan_submit_inputs(t.member.get(), member_inputs);
       t.net.settle();
       lan_submit_inputs(t.host.get(), host_inputs);
       t.net.forget();
       lan_pump(t.host.get());
     },
     0, 1,
     [](trio& t) {
       // Frames 0, 1 and 2 can be taken. The first two come before any submitted input, so only
       // the third is compared: two bytes per seat, with the empty seat 3 as zeros.
       EXPECT_EQ(t.member->complete, 3u);
       uint8_t frame[8];
       ASSERT_TRUE(lan_take_frame(t.member.get(), frame));
       ASSERT_TRUE(lan_take_frame(t.member.get(), frame));
       ASSERT_TRUE(lan_take_frame(t.member.get(), frame));
       const uint8_t expected[] = {0x01, 0x02, 0x11, 0x12, 0x21, 0x22, 0, 0};
       EXPECT_EQ(std::memcmp(frame, expected, sizeof expected), 0);
       EXPECT_FALSE(lan_take_frame(t.member.get(), frame));
     }},
};

// A null change leaves the bytes as they were. The receiver is passed in because one of the
// changes needs its id.
struct spoiling {
  const char* what;
  std::function<void(std::vector<uint8_t>&, const lan_session& receiver)> change;
  bool wrong_socket;
};

// Each row after the first spoils one thing, so that nothing else can be the reason why the packet
// is ignored. Flipping a bit of byte 5 gives another variant whatever the mode is.
const spoiling spoilings[] = {
    {"as sent", nullptr, false},
    {"version 3", [](std::vector<uint8_t>& p, const lan_session&) { p[4] = 3; }, false},
    {"another variant", [](std::vector<uint8_t>& p, const lan_session&) { p[5] ^= 1; }, false},
    {"the receiver's own sender id",
     [](std::vector<uint8_t>& p, const lan_session& receiver) {
       // The sender id lies in bytes 7 to 10, lowest byte first: an id of 0x11223344 is written as
       // 44 33 22 11.
       for (int k = 0; k < 4; ++k) p[7 + k] = static_cast<uint8_t>(receiver.own_id >> (8 * k));
     },
     false},
    {"on the wrong socket", nullptr, true},
};

// Every pair of row and spoiling gets a new trio, because preparing and handling a packet both
// change the sessions. Ten types and five spoilings make 50 runs.
TEST(LanPackets, EveryTypeRoundTripsAndIsIgnoredWhenForeignOrMisplaced) {
  for (const round_trip& row : round_trips) {
    for (const spoiling& spoil : spoilings) {
      SCOPED_TRACE(std::string(row.what) + ", " + spoil.what);
      trio t(row.mode);
      row.prepare(t);
      if (testing::Test::HasFatalFailure()) return;
      const lan_test::sent_packet* sent = t.net.box_of(t.at(row.sender)).last(row.type);
      ASSERT_NE(sent, nullptr);
      // Copied before forget() empties the outbox that the pointer leads into.
      const lan_test::sent_packet kept = *sent;
      t.net.forget();
      lan_session* receiver = t.at(row.receiver);
      std::vector<uint8_t> bytes = kept.data;
      if (spoil.change) spoil.change(bytes, *receiver);
      int socket_index = socket_for(row.type);
      // With three sockets, the next index round is sure to be a wrong one.
      if (spoil.wrong_socket) socket_index = (socket_index + 1) % 3;
      // Taken after prepare, so that only what the handler does can make a difference.
      const std::string before = digest(*receiver);
      // The source is the socket the packet was really sent from, so a spoilt packet is not turned
      // away for its address instead.
      lan_handle_packet(receiver, bytes.data(), bytes.size(),
                        t.net.source_of(t.at(row.sender), kept.socket_index), socket_index);
      if (!spoil.change && !spoil.wrong_socket) {
        row.check(t);
      } else {
        EXPECT_EQ(digest(*receiver), before);
        // Being ignored also means that no answer goes out.
        EXPECT_TRUE(t.net.box_of(receiver).sent.empty());
      }
    }
  }
}

TEST(LanPackets, APacketPast1400BytesIsNeverSentNorRead) {
  trio t(1);
  lan_packet built;
  lan_write_header(t.host.get(), built, lan_type::bulk);
  // Only the length matters here, so the position is moved by hand instead of filling the packet.
  built.position = lan_packet_capacity;
  const lan_address to = lan_test::loopback(lan_local_port(t.member.get()));
  EXPECT_TRUE(lan_send_packet(t.host.get(), lan_main_socket, to, built));
  ASSERT_EQ(t.net.box_of(t.host.get()).sent.size(), 1u);
  EXPECT_EQ(t.net.box_of(t.host.get()).sent[0].data.size(), lan_packet_capacity);
  built.position = lan_packet_capacity + 1;
  EXPECT_FALSE(lan_send_packet(t.host.get(), lan_main_socket, to, built));
  EXPECT_EQ(t.net.box_of(t.host.get()).sent.size(), 1u);

  // A start of 1,401 bytes on the read side: a join as long as that is not taken.
  t.open_room();
  // A valid join at the front with zeros behind it. The same bytes are handed over at 1,401 and
  // then at 1,400, so the length alone decides.
  std::vector<uint8_t> join(lan_packet_capacity + 1, 0);
  packet p(t.config, lan_type::join, 0x5555, 0);
  p.name("LONG").u8(1).u8(0);
  std::memcpy(join.data(), p.built.data.data(), static_cast<size_t>(p.built.position));
  lan_handle_packet(t.host.get(), join.data(), join.size(), lan_test::loopback(4000),
                    lan_main_socket);
  EXPECT_EQ(t.host->member_count, 1);
  // Taken in spite of the zeros after the join, which shows that extra bytes within the limit do
  // no harm.
  lan_handle_packet(t.host.get(), join.data(), lan_packet_capacity, lan_test::loopback(4000),
                    lan_main_socket);
  EXPECT_EQ(t.host->member_count, 2);
}

TEST(LanPackets, ARosterWhoseStartDataWouldPass1400BytesIsNotSent) {
  trio t(1);
  t.start(std::vector<uint8_t>(lan_start_capacity, 0xEE));
  const lan_test::sent_packet* roster = t.net.box_of(t.host.get()).last(lan_type::roster);
  ASSERT_NE(roster, nullptr);
  // After the header come the epoch and the member count, then four bytes of id and one of players
  // for each of the two members, then a two-byte length and the start data.
  EXPECT_EQ(roster->data.size(), lan_header_size + 2 + 2 * 5 + 2 + lan_start_capacity);
  t.net.forget();
  // Set directly in the session, to reach the size check in the sending of the roster itself.
  t.host->start_length = lan_packet_capacity;  // more than the start data can hold
  lan_send_roster(t.host.get(), lan_test::loopback(lan_local_port(t.member.get())));
  EXPECT_EQ(t.net.box_of(t.host.get()).count(lan_type::roster), 0);
  EXPECT_FALSE(lan_start_game(t.host.get(), nullptr, lan_start_capacity + 1));
}

TEST(LanPackets, ABulkDeclaringMoreThan1024BytesIsDroppedEvenWithTheBytes) {
  // The largest size allowed and the next one. Both packets really hold the bytes they declare, so
  // 1025 is refused for its size and not for being cut short.
  for (const uint16_t declared : {uint16_t{1024}, uint16_t{1025}}) {
    SCOPED_TRACE(declared);
    trio t(1);
    t.started();
    packet bulk(t.config, lan_type::bulk, t.member->own_id, t.host->session_id);
    bulk.u8(t.host->epoch).u8(1).u16(declared).bytes(declared, 0x5A);
    bulk.to(t.host.get(), t.net.source_of(t.member.get(), lan_main_socket), lan_main_socket);
    uint8_t out[lan_bulk_capacity];
    EXPECT_EQ(lan_receive_block(t.host.get(), 1, out), declared == 1024 ? 1024u : 0u);
  }
}

// Malformed packets from the right sender at the right time: each leaves
// the receiver as it was.
struct malformed {
  const char* what;
  int mode;
  int stage;  // 0 a room open, 1 a member in the room, 2 the game started
  // Also settles who sends: the host receives from the member, and the member from the host.
  int receiver;
  // Called once the stage is set up, because the ids, the room and the epoch are known only then.
  std::function<packet(trio&)> make;
  bool foreign_source = false;  // from another computer's address
};

// Has the right sender and room in the header, so that the body is what gets refused.
packet from_member(trio& t, lan_type type) {
  return packet(t.config, type, t.member->own_id, t.host->session_id);
}
packet from_host(trio& t, lan_type type) {
  return packet(t.config, type, t.host->own_id, t.host->session_id);
}
// The count is only declared here. The caller adds the entries and may add fewer, as the list cut
// short does.
packet member_list_head(trio& t, int count) {
  packet p = from_host(t, lan_type::room_members);
  p.u16(9).u8(static_cast<uint8_t>(count));
  return p;
}
// Only the id and the player count differ between entries; the rest is the same filler. The
// reference returned is copied into the row's result before the local packet goes.
packet& member_entry(packet& p, uint32_t id, int players) {
  return p.u32(id)
      .name("X")
      .u8(static_cast<uint8_t>(players))
      .u8(0)
      .u32(0x7F000001)
      .u16(5000)
      .u8(1);
}

// A row belongs to a stage in which a correct packet of its type would be taken; otherwise it
// would be ignored for the wrong reason.
const malformed malformed_packets[] = {
    {"a join without its ready byte", 1, 0, 0,
     [](trio& t) { return packet(t.config, lan_type::join, 0x77, 0).name("NEW").u8(1); }},
    {"a join of 0 players", 1, 0, 0,
     [](trio& t) { return packet(t.config, lan_type::join, 0x77, 0).name("NEW").u8(0).u8(1); }},
    {"a join of 5 players", 1, 0, 0,
     [](trio& t) { return packet(t.config, lan_type::join, 0x77, 0).name("NEW").u8(5).u8(1); }},
    {"a join for another room", 1, 0, 0,
     [](trio& t) {
       return packet(t.config, lan_type::join, 0x77, 0x1234).name("NEW").u8(1).u8(1);
     }},
    {"a member list of 0", 1, 1, 1, [](trio& t) { return member_list_head(t, 0); }},
    {"a member list of 5", 1, 1, 1,
     [](trio& t) {
       packet p = member_list_head(t, 5);
       // All five entries are there and the member is among them, which leaves the count as the
       // reason for refusal.
       for (int k = 0; k < 5; ++k) member_entry(p, k == 1 ? t.member->own_id : 100 + k, 1);
       return p;
     }},
    {"a member entry of 0 players", 1, 1, 1,
     [](trio& t) {
       packet p = member_list_head(t, 2);
       // The good entry comes first, so a handler that stored entries before checking the whole
       // list would be caught by the digest.
       member_entry(p, t.host->own_id, 1);
       return member_entry(p, t.member->own_id, 0);
     }},
    {"a member entry of 5 players", 1, 1, 1,
     [](trio& t) {
       packet p = member_list_head(t, 2);
       member_entry(p, t.host->own_id, 1);
       return member_entry(p, t.member->own_id, 5);
     }},
    {"a member list cut short", 1, 1, 1,
     [](trio& t) {
       packet p = member_list_head(t, 3);
       member_entry(p, t.host->own_id, 1);
       return member_entry(p, t.member->own_id, 2);
     }},
    {"a roster of 0", 1, 1, 1,
     [](trio& t) { return from_host(t, lan_type::roster).u8(1).u8(0).u16(0); }},
    {"a roster of 5", 1, 1, 1,
     [](trio& t) {
       packet p = from_host(t, lan_type::roster).u8(1).u8(5);
       // Puts the member first and adds all five entries, so neither a missing member nor a short
       // packet can explain the refusal.
       for (int k = 0; k < 5; ++k) p.u32(k == 0 ? t.member->own_id : 100 + k).u8(1);
       return p.u16(0);
     }},
    {"a roster with 257 start bytes", 1, 1, 1,
     [](trio& t) {
       return from_host(t, lan_type::roster)
           .u8(1)
           .u8(1)
           .u32(t.member->own_id)
           .u8(1)
           .u16(257)
           .bytes(257, 1);
     }},
    {"a roster whose start data is cut short", 1, 1, 1,
     [](trio& t) {
       return from_host(t, lan_type::roster)
           .u8(1)
           .u8(1)
           .u32(t.member->own_id)
           .u8(1)
           .u16(10)
           .bytes(5, 1);
     }},
    {"a roster without the member", 1, 1, 1,
     [](trio& t) {
       return from_host(t, lan_type::roster)
           .u8(1)
           .u8(1)
           .u32(t.host->own_id)
           .u8(1)
           .u16(3)
           .bytes(3, 9);
     }},
    {"a roster from another computer", 1, 1, 1,
     [](trio& t) {
       // Differs from the host in both the sender id and, through the flag at the end, the source
       // address.
       return packet(t.config, lan_type::roster, 0x4444, t.host->session_id)
           .u8(1)
           .u8(1)
           .u32(t.member->own_id)
           .u8(1)
           .u16(3)
           .bytes(3, 9);
     },
     true},
    {"a mode 0 roster that does not begin with the host", 0, 1, 1,
     [](trio& t) {
       return from_host(t, lan_type::roster)
           .u8(1)
           .u8(2)
           .u32(t.member->own_id)
           .u8(2)
           .u32(t.host->own_id)
           .u8(1)
           .u16(0);
     }},
    {"a bulk cut short", 1, 2, 0,
     [](trio& t) {
       // Declares 20 bytes and carries 19, the smallest shortage there can be.
       return from_member(t, lan_type::bulk).u8(t.host->epoch).u8(1).u16(20).bytes(19, 1);
     }},
    {"a bulk of another epoch", 1, 2, 0,
     [](trio& t) {
       return from_member(t, lan_type::bulk).u8(t.host->epoch + 1).u8(1).u16(2).bytes(2, 1);
     }},
    {"client inputs of 17 frames", 0, 2, 0,
     [](trio& t) {
       // Carries all 17 frames of 4 bytes and the fields that follow them, so the frame count is
       // what is refused.
       return from_member(t, lan_type::client_inputs)
           .u8(t.host->epoch)
           .u32(2)
           .u32(2)
           .u8(17)
           .bytes(17 * 4, 7)
           .u8(0)
           .u32(0)
           .u32(0)
           .u32(0);
     }},
    {"client inputs cut short", 0, 2, 0,
     [](trio& t) {
       // The 8 bytes of its two frames are complete; what is missing is the fields after them,
       // which the row above includes.
       return from_member(t, lan_type::client_inputs)
           .u8(t.host->epoch)
           .u32(2)
           .u32(2)
           .u8(2)
           .bytes(8, 7);
     }},
    {"merged inputs of 17 frames", 0, 2, 1,
     [](trio& t) {
       return from_host(t, lan_type::merged_inputs)
           .u8(t.host->epoch)
           .u8(0)
           .u8(255)
           .u32(2)
           .u8(17)
           .bytes(17 * 8, 7);
     }},
    {"merged inputs cut short", 0, 2, 1,
     [](trio& t) {
       // One merged frame is 8 bytes, two for each of four seats, and this one stops at 7.
       return from_host(t, lan_type::merged_inputs)
           .u8(t.host->epoch)
           .u8(0)
           .u8(255)
           .u32(2)
           .u8(1)
           .bytes(7, 7);
     }},
};

TEST(LanPackets, MalformedPacketsChangeNothing) {
  for (const malformed& row : malformed_packets) {
    SCOPED_TRACE(row.what);
    trio t(row.mode);
    if (row.stage == 0) t.open_room();
    if (row.stage == 1) t.form_room();
    if (row.stage == 2) t.started();
    if (testing::Test::HasFatalFailure()) return;
    t.net.forget();
    lan_session* receiver = t.at(row.receiver);
    // The true address of the expected sender, so that the rows are not refused for their source.
    lan_address source = row.receiver == 0 ? t.net.source_of(t.member.get(), lan_main_socket)
                                           : t.net.source_of(t.host.get(), lan_main_socket);
    // A free port on the same machine stands for the other computer: none of the three sessions
    // sends from it.
    if (row.foreign_source) source = lan_test::loopback(lan_test::free_port());
    // Taken after the stage is set up and compared after the packet, so even a partly stored body
    // shows as a difference.
    const std::string before = digest(*receiver);
    row.make(t).to(receiver, source, lan_main_socket);
    EXPECT_EQ(digest(*receiver), before);
    EXPECT_TRUE(t.net.box_of(receiver).sent.empty());
  }
}

}  // namespace
