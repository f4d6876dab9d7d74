// Sessions in one process over real sockets on 127.0.0.1, each test on ports
// of its own, announces broadcast to 127.255.255.255 (which reaches every
// browse socket on the port, where a unicast to 127.0.0.1 reaches only the
// last one bound). Sessions are pumped in lockstep, one after another each
// frame, so that frames are counted exactly; a datagram sent on loopback is
// queued at its receiver before the send returns, and where a test needs a
// packet to have arrived it waits on the socket.
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "host/lan/lan.h"
#include "lan_rig.h"

namespace {

using lan_test::main_address;
using lan_test::make_session;
using lan_test::session_ptr;

// Pumps the sessions in lockstep until done() holds; the frames it took, or
// -1 when the cap passed first.
int run_until(std::initializer_list<lan_session*> sessions, const std::function<bool()>& done,
              int cap = 2000) {
  // Frames count from 1 and the pump comes before the check, so a condition that already holds
  // still costs one frame and returns 1. That keeps 0 out of the results, and callers can test for
  // success with "greater than 0". A cap of 5 allows five pumps.
  for (int frames = 1; frames <= cap; ++frames) {
    lan_test::pump(sessions);
    if (done()) return frames;
  }
  return -1;
}

// Pumps a fixed number of frames without looking at the outcome, for tests that must stop just
// short of a limit or show that a state lasts beyond one.
void run(std::initializer_list<lan_session*> sessions, int frames) {
  for (int k = 0; k < frames; ++k) lan_test::pump(sessions);
}

// Compares each session with the first one in the list, which must not be empty. A session counts
// only when it is in a room and holds exactly count members, and the ids must match position by
// position: the same members in another order do not agree. The order matters because it decides
// the seats and who takes over from a host.
bool lists_agree(std::initializer_list<lan_session*> sessions, int count) {
  const lan_session* first = *sessions.begin();
  for (const lan_session* s : sessions) {
    if (s->state != lan_in_room || s->member_count != count) return false;
    for (int k = 0; k < count; ++k) {
      if (s->members[k].id != first->members[k].id) return false;
    }
  }
  return true;
}

// Browses until the room of a host is listed; the room.
lan_room find_room(lan_session* browser, lan_session* host) {
  lan_room rooms[lan_max_rooms];
  lan_room found;
  // A browse that fails returns the room as constructed, with id 0, and so does a room not listed
  // within the frame cap. Callers tell success by an id other than 0.
  if (!lan_browse(browser)) return found;
  run_until(
      {host, browser},
      [&] {
        const int count = lan_rooms(browser, rooms);
        for (int k = 0; k < count; ++k) {
          // The room is recognised by the own id of the session that opened it. A room keeps that
          // id after another member has taken it over, so host must be the session that opened the
          // room, not its present host.
          if (rooms[k].id == host->own_id) found = rooms[k];
        }
        return found.id != 0;
      },
      120);
  return found;
}

// Joins a host's room and pumps until the joiner is in it.
void join(lan_session* joiner, lan_session* host, std::initializer_list<lan_session*> all) {
  // The room comes straight from the host session, so a test can join without browsing first and
  // without spending frames on an announce.
  const lan_room room = lan_test::room_of(host);
  ASSERT_TRUE(lan_join_room(joiner, room));
  // The first join leaves inside lan_join_room, before any pump. Waiting here until the host's
  // socket has something to read keeps delivery time out of the frame count, so that the cap below
  // measures the sessions alone.
  ASSERT_TRUE(lan_test::wait_readable(host, lan_main_socket)) << "the join did not arrive";
  ASSERT_GT(run_until(
                all, [&] { return lan_state(joiner) == lan_in_room; }, 100),
            0);
}

// A host opens a room and two others join it, until all three lists agree.
void form_room_of_three(lan_session* host, lan_session* second, lan_session* third) {
  // An ASSERT in a helper ends the helper and not the test that called it, which is why tests that
  // cannot go on without the room check HasFatalFailure() afterwards.
  ASSERT_TRUE(lan_host_room(host));
  const auto all = {host, second, third};
  // The second session is in the room before the third asks, which fixes the order: host at index
  // 0, second at 1, third at 2. The takeover tests rely on it.
  join(second, host, all);
  join(third, host, all);
  ASSERT_GT(run_until(
                all, [&] { return lists_agree(all, 3); }, 60),
            0);
}

// Both browsers must have their sockets bound before the room opens. The first announce goes out
// inside lan_host_room, and a datagram sent before a socket is bound is not kept for it.
TEST(LanSessions, TwoBrowsersFindARoomAndTheirMemberListsAgree) {
  const lan_config config = lan_test::config();
  session_ptr host = make_session(config, "host");
  session_ptr first = make_session(config, "first", 2);
  session_ptr second = make_session(config, "second");
  ASSERT_TRUE(host && first && second);
  ASSERT_TRUE(lan_browse(first.get()));
  ASSERT_TRUE(lan_browse(second.get()));
  ASSERT_TRUE(lan_host_room(host.get()));
  ASSERT_TRUE(lan_test::wait_readable(first.get(), lan_browse_socket));
  ASSERT_TRUE(lan_test::wait_readable(second.get(), lan_browse_socket));
  lan_test::pump({host.get(), first.get(), second.get()});

  // Both browse sockets share the base port: the loopback broadcast reached
  // both, though the copy to 127.0.0.1 reached only the later one.
  for (lan_session* browser : {first.get(), second.get()}) {
    lan_room rooms[lan_max_rooms];
    ASSERT_EQ(lan_rooms(browser, rooms), 1);
    EXPECT_EQ(rooms[0].id, host->own_id);
    EXPECT_STREQ(rooms[0].name.data(), "HOST");
    EXPECT_EQ(rooms[0].members, 1u);
    EXPECT_EQ(rooms[0].address, main_address(host.get()));
  }
  lan_room rooms[lan_max_rooms];
  lan_rooms(first.get(), rooms);
  // The two joins are queued at the host in the order they were sent, before the next pump reads
  // them. So the session with two seats becomes member 1 and the other one member 2, as the seat
  // checks below expect.
  ASSERT_TRUE(lan_join_room(first.get(), rooms[0]));
  ASSERT_TRUE(lan_join_room(second.get(), rooms[0]));
  const auto all = {host.get(), first.get(), second.get()};
  ASSERT_GT(run_until(
                all, [&] { return lists_agree(all, 3); }, 60),
            0);
  EXPECT_TRUE(lan_is_host(host.get()));
  EXPECT_FALSE(lan_is_host(first.get()));
  // Seats are dealt in member order without gaps: the host has seat 0, the second member with its
  // two seats has 1 and 2, so the third member starts at 3.
  EXPECT_EQ(host->members[1].first_seat, 1);
  EXPECT_EQ(host->members[2].first_seat, 3);
  // The same list seen from the last member: its own entry is the one at index 2, and the name
  // given as "first" arrives in capitals.
  lan_peer_info peers[lan_max_members];
  ASSERT_EQ(lan_room_members(second.get(), peers), 3);
  EXPECT_EQ(peers[2].is_self, 1);
  EXPECT_EQ(peers[0].alive, 1);
  EXPECT_STREQ(peers[1].name.data(), "FIRST");

  // A room member's own announce count goes up with them.
  session_ptr late = make_session(config, "late");
  // While the late browser searches, only it and the host are pumped. The search is capped at 120
  // frames, under the 180 frames of silence a host tolerates, so the two members that are not
  // pumped still count.
  EXPECT_EQ(find_room(late.get(), host.get()).members, 3u);

  // The member leaves; the host's list follows at once.
  lan_leave(first.get());
  // The leave is sent inside lan_leave, so it can be waited for without a pump. The session that
  // left stays among those pumped but is no longer compared; the remaining two must agree on a
  // list of two within five frames.
  ASSERT_TRUE(lan_test::wait_readable(host.get(), lan_main_socket));
  ASSERT_GT(run_until(
                all,
                [&] {
                  return lists_agree({host.get(), second.get()}, 2);
                },
                5),
            0);
}

// Joins go out at frame offsets 0, 10, 20 and so on up to 300, which makes 31. After 300 pumps the
// joiner is still waiting, and the next pump ends the attempt.
TEST(LanSessions, AJoinUnansweredEndsAfter301FramesWithJoinsEveryTenFrames) {
  // Also across the wrap of the frame counter.
  for (const uint32_t start : {7u, 0xFFFFFF00u}) {
    SCOPED_TRACE(start);
    const lan_config config = lan_test::config();
    // A socket that takes the joins and never answers.
    const lan_socket silent_host = lan_open_socket(0, false);
    ASSERT_NE(silent_host, lan_invalid_socket);
    session_ptr joiner = make_session(config, "joiner");
    // The counter is set before the join, since the attempt is timed from the frame on which it
    // begins.
    joiner->frame = start;
    const lan_address room = lan_test::loopback(socket_local_port(silent_host));
    ASSERT_TRUE(lan_join_room(joiner.get(), lan_room_for_address(room)));
    run({joiner.get()}, 300);
    EXPECT_EQ(lan_state(joiner.get()), lan_joining);
    lan_pump(joiner.get());
    EXPECT_EQ(lan_state(joiner.get()), lan_idle);
    EXPECT_STREQ(lan_take_status(joiner.get()), "NO ANSWER");
    std::vector<uint32_t> frames;
    for (const auto& p : joiner.guard().sent) {
      // The unsigned difference stays right across the wrap: with a start of 0xFFFFFF00, a join
      // sent on frame 4 gives 260.
      if (p.type() == lan_type::join && p.address == room) frames.push_back(p.frame - start);
    }
    ASSERT_EQ(frames.size(), 31u);
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k], 10 * k);
    // All 31 reached the socket.
    uint8_t buffer[lan_packet_capacity];
    lan_address source = 0;
    int arrived = 0;
    while (arrived < 31) {
      pollfd waiting{silent_host, POLLIN, 0};
      // The ten-second limit turns a join that was lost into a failure with the number that did
      // arrive, where a plain wait would hang. The inner loop then empties the queue, as one
      // wake-up may stand for several datagrams.
      ASSERT_EQ(::poll(&waiting, 1, 10000), 1) << arrived << " joins arrived";
      while (lan_receive_from(silent_host, buffer, sizeof buffer, source) > 0) ++arrived;
    }
    EXPECT_EQ(source, main_address(joiner.get()));
    lan_close_socket(silent_host);
  }
}

TEST(LanSessions, ARoomSilentFor181FramesIsDroppedAndANinthIsNotListed) {
  const lan_config config = lan_test::config();
  session_ptr browser = make_session(config, "browser");
  ASSERT_TRUE(lan_browse(browser.get()));
  std::vector<session_ptr> hosts;
  // Each host announces its room once as it opens and is not pumped in this test, so nine
  // announces are waiting, in order, before the browser's first frame.
  for (int k = 0; k < 9; ++k) {
    hosts.push_back(make_session(config, "host"));
    ASSERT_TRUE(lan_host_room(hosts.back().get()));
  }
  lan_room rooms[lan_max_rooms];
  ASSERT_GT(run_until(
                {browser.get()}, [&] { return lan_rooms(browser.get(), rooms) == 8; }, 20),
            0);
  // Five more frames show that the ninth room does not slip into the list later. The eight that
  // are listed must be the first eight opened, in that order.
  run({browser.get()}, 5);
  ASSERT_EQ(lan_rooms(browser.get(), rooms), 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rooms[k].id, hosts[k]->own_id);

  // The hosts fall silent (they are no longer pumped).
  const uint32_t seen = browser->room_seen[0];
  while (browser->frame - seen < 180) lan_pump(browser.get());
  EXPECT_EQ(lan_rooms(browser.get(), rooms), 8);
  lan_pump(browser.get());
  EXPECT_EQ(lan_rooms(browser.get(), rooms), 0);
}

TEST(LanSessions, ARoomIsFullBySeatsInMode0AndByMembersInMode1) {
  {
    // Mode 0 counts seats, four at most. The host's one and the pair's two make 3; a second pair
    // would make 5 and is refused, while the single player brings it to exactly 4 and gets in.
    const lan_config config = lan_test::config(0);
    session_ptr host = make_session(config, "host");
    session_ptr pair = make_session(config, "pair", 2);
    session_ptr second_pair = make_session(config, "pair2", 2);
    session_ptr single = make_session(config, "single");
    ASSERT_TRUE(lan_host_room(host.get()));
    const auto all = {host.get(), pair.get(), second_pair.get(), single.get()};
    join(pair.get(), host.get(), all);
    // The join helper would fail here, because it insists that the joiner ends up in the room. A
    // refused joiner goes back to idle, and that is what is waited for.
    ASSERT_TRUE(lan_join_room(second_pair.get(), lan_test::room_of(host.get())));
    ASSERT_GT(run_until(
                  all, [&] { return lan_state(second_pair.get()) == lan_idle; }, 20),
              0);
    EXPECT_STREQ(lan_take_status(second_pair.get()), "ROOM FULL") << "3 seats in use, 2 more asked";
    join(single.get(), host.get(), all);
    EXPECT_EQ(host->member_count, 3);
  }
  {
    // Mode 1 counts members whatever their seats: four sessions of four seats fill the room with
    // 16 seats, and the fifth session is refused for being a fifth member.
    const lan_config config = lan_test::config(1);
    std::vector<session_ptr> sessions;
    for (int k = 0; k < 5; ++k) sessions.push_back(make_session(config, "four", 4));
    lan_session* host = sessions[0].get();
    ASSERT_TRUE(lan_host_room(host));
    const auto all = {host, sessions[1].get(), sessions[2].get(), sessions[3].get(),
                      sessions[4].get()};
    for (int k = 1; k < 4; ++k) join(sessions[k].get(), host, all);
    EXPECT_EQ(host->member_count, 4) << "16 seats, four members";
    const lan_room room = lan_test::room_of(host);
    ASSERT_TRUE(lan_join_room(sessions[4].get(), room));
    ASSERT_GT(run_until(
                  all, [&] { return lan_state(sessions[4].get()) == lan_idle; }, 20),
              0);
    EXPECT_STREQ(lan_take_status(sessions[4].get()), "ROOM FULL");
  }
}

TEST(LanSessions, WhenTheHostFallsSilentTheSecondMemberTakesOverAndTheThirdFollows) {
  // A takeover needs mode 1; in mode 0 the room ends with its host.
  const lan_config config = lan_test::config(1);
  session_ptr host = make_session(config, "host");
  session_ptr second = make_session(config, "second");
  session_ptr third = make_session(config, "third");
  session_ptr browser = make_session(config, "browser");
  form_room_of_three(host.get(), second.get(), third.get());
  if (HasFatalFailure()) return;
  const uint32_t room_id = host->session_id;
  const uint16_t generation = second->generation;
  // The browser opens only after the host's last pump, so the room it lists later can come only
  // from the member that took over.
  ASSERT_TRUE(lan_browse(browser.get()));

  // The host stops without a word: it is no longer pumped.
  const auto rest = {second.get(), third.get(), browser.get()};
  // Silence is counted from the frame on which the second member last heard the host, which may
  // lie before the frame on which the host stopped. If that was frame 50, the loop ends on frame
  // 230 with nothing changed, and the pump to frame 231 makes the second member host.
  const uint32_t heard = second->members[0].last_heard;
  while (second->frame - heard < 180) lan_test::pump(rest);
  EXPECT_FALSE(lan_is_host(second.get()));
  lan_test::pump(rest);
  ASSERT_TRUE(lan_is_host(second.get())) << "181 frames after the host was last heard";
  // The sum is an int, so it is cut back to 16 bits before the comparison: after generation 65535
  // comes 0, not 65536.
  EXPECT_EQ(second->generation, static_cast<uint16_t>(generation + 1));
  // The room keeps its id under the new host, although that id is the old host's own. To a browser
  // it is therefore the same room at another address.
  EXPECT_EQ(second->session_id, room_id);
  EXPECT_EQ(second->member_count, 2);

  // Its announce is the room's, now at its address; the third member follows.
  lan_room rooms[lan_max_rooms];
  ASSERT_GT(run_until(
                rest, [&] { return lan_rooms(browser.get(), rooms) == 1; }, 5),
            0);
  EXPECT_EQ(rooms[0].id, room_id);
  EXPECT_EQ(rooms[0].address, main_address(second.get()));
  EXPECT_EQ(third->host_address, main_address(second.get()));
  ASSERT_GT(run_until(
                rest,
                [&] {
                  return lists_agree({second.get(), third.get()}, 2);
                },
                40),
            0);
  EXPECT_EQ(third->members[0].id, second->own_id);
  EXPECT_EQ(lan_state(third.get()), lan_in_room);
  // 400 frames are more than twice the silence limit, so a new host and member that did not keep
  // hearing each other would have dropped one another by now.
  run(rest, 400);
  EXPECT_TRUE(lists_agree({second.get(), third.get()}, 2)) << "the new room lasts";
}

TEST(LanSessions, AMemberListWithoutTheMemberLeavesItOut) {
  const lan_config config = lan_test::config(1);
  session_ptr host = make_session(config, "host");
  session_ptr member = make_session(config, "member");
  ASSERT_TRUE(lan_host_room(host.get()));
  join(member.get(), host.get(), {host.get(), member.get()});
  // The host's list as another host would send it: the member is not on it.
  lan_test::packet list(config, lan_type::room_members, host->own_id, host->session_id);
  list.u16(host->generation).u8(1).u32(host->own_id).name("HOST").u8(1).u8(0).u32(0).u16(0).u8(1);
  ASSERT_TRUE(lan_send_to(host->main_socket, main_address(member.get()), list.built.data.data(),
                          static_cast<size_t>(list.built.position)));
  ASSERT_TRUE(lan_test::wait_readable(member.get(), lan_main_socket));
  // The host is not pumped after the join, so no later list of its own can put the member back.
  lan_pump(member.get());
  EXPECT_EQ(lan_state(member.get()), lan_idle);
  EXPECT_STREQ(lan_take_status(member.get()), "LEFT OUT");
}

// Two sessions in a linked game. The fields are built in the order they are declared, so config
// must stay first. The game starts in start() and not in a constructor, because the ASSERT macros
// return from the function they are in and a constructor does not allow that.
struct linked_pair {
  lan_config config = lan_test::config(1);
  session_ptr host = make_session(config, "host");
  session_ptr member = make_session(config, "member");
  void start() {
    ASSERT_TRUE(lan_host_room(host.get()));
    join(member.get(), host.get(), {host.get(), member.get()});
    const uint8_t start[] = {'K', 'X', 'L', 'S'};
    ASSERT_TRUE(lan_start_game(host.get(), start, sizeof start));
    ASSERT_TRUE(lan_test::wait_readable(member.get(), lan_main_socket));
    // Waits until the host has the member's acknowledgement of the current epoch. Until then the
    // host has no sign that its roster arrived, and the tests that follow change or send packets
    // for that epoch.
    ASSERT_GT(run_until(
                  {host.get(), member.get()},
                  [&] { return host->roster[1].epoch_acknowledged == host->epoch; }, 5),
              0);
    ASSERT_EQ(lan_state(member.get()), lan_playing);
  }
};

TEST(LanSessions, ARepeatedRosterIsAnsweredByAnEmptyBulkWithoutARestart) {
  linked_pair pair;
  pair.start();
  if (HasFatalFailure()) return;
  lan_session* member = pair.member.get();
  lan_session* host = pair.host.get();
  // Takes the pending start away, so that a true result further down could come only from a second
  // start.
  ASSERT_TRUE(lan_take_start(member, nullptr, nullptr, nullptr));
  const uint8_t block[] = {1, 2, 3, 4};
  ASSERT_TRUE(lan_send_block(host, block, sizeof block));
  ASSERT_TRUE(lan_test::wait_readable(member, lan_main_socket));
  lan_pump(member);
  uint8_t out[lan_bulk_capacity];
  ASSERT_EQ(lan_receive_block(member, 0, out), sizeof block);

  // Puts the host back to where the member's acknowledgement had not arrived. The cast keeps the
  // value in a byte: an epoch of 0 gives 255, which still differs from the epoch.
  host->roster[1].epoch_acknowledged = static_cast<uint8_t>(host->epoch - 1);
  lan_send_roster(host, main_address(member));
  ASSERT_TRUE(lan_test::wait_readable(member, lan_main_socket));
  lan_pump(member);
  EXPECT_FALSE(lan_take_start(member, nullptr, nullptr, nullptr)) << "no second start";
  // The block received before the repeated roster is still there. A member that had set up its
  // roster afresh would have lost it.
  EXPECT_EQ(lan_receive_block(member, 0, out), sizeof block) << "the roster was not rebuilt";
  ASSERT_TRUE(lan_test::wait_readable(host, lan_main_socket));
  lan_pump(host);
  EXPECT_EQ(host->roster[1].epoch_acknowledged, host->epoch) << "acknowledged by an empty bulk";
  // The member has not sent a block, so its answer acknowledges the epoch and delivers nothing: 0
  // bytes for roster entry 1.
  EXPECT_EQ(lan_receive_block(host, 1, out), 0u);
}

TEST(LanSessions, APinnedPeersBulkCountsOnlyFromItsAddressOrLoopbackWithItsPort) {
  linked_pair pair;
  pair.start();
  if (HasFatalFailure()) return;
  lan_session* host = pair.host.get();
  lan_session* member = pair.member.get();
  const uint16_t member_port = lan_local_port(member);
  // The member's address was pinned elsewhere (as if its packets had come
  // over the computer's network address, 192.168.1.20).
  host->roster[1].address = lan_make_address(0xC0A80114, member_port);
  // A bulk for the current epoch with a single byte of content, 0x01. It is handed to the session
  // directly as if it came from the given address, since a real socket on loopback could not send
  // from there. Taking it pins the address.
  lan_test::packet pin(pair.config, lan_type::bulk, member->own_id, host->session_id);
  pin.u8(host->epoch).u8(1).u16(1).u8(0x01);
  pin.to(host, host->roster[1].address, lan_main_socket);
  ASSERT_EQ(host->roster[1].address_pinned, 1);

  // The member's bulk from another socket (another port) is not its own.
  const lan_socket stranger = lan_open_socket(0, false);
  lan_test::packet forged(pair.config, lan_type::bulk, member->own_id, host->session_id);
  forged.u8(host->epoch).u8(1).u16(1).u8(0x66);
  ASSERT_TRUE(lan_send_to(stranger, main_address(host), forged.built.data.data(),
                          static_cast<size_t>(forged.built.position)));
  ASSERT_TRUE(lan_test::wait_readable(host, lan_main_socket));
  lan_pump(host);
  uint8_t out[lan_bulk_capacity];
  // The last block taken stays readable, so a refused packet shows as the old 0x01 still in place.
  // With 0x66 here the stranger's packet would have been taken.
  ASSERT_EQ(lan_receive_block(host, 1, out), 1u);
  EXPECT_EQ(out[0], 0x01);
  lan_close_socket(stranger);
  // The opposite case: the pinned port is right, but the address is neither the pinned one nor
  // loopback.
  lan_test::packet other(pair.config, lan_type::bulk, member->own_id, host->session_id);
  other.u8(host->epoch).u8(1).u16(1).u8(0x77);
  other.to(host, lan_make_address(0xC0A80115, member_port), lan_main_socket);  // 192.168.1.21
  ASSERT_EQ(lan_receive_block(host, 1, out), 1u);
  EXPECT_EQ(out[0], 0x01);

  // From 127.0.0.1 with the pinned port: taken, and the address re-pinned.
  const uint8_t block[] = {0x42};
  // The real member sends from its own socket. Its loopback address differs from the pinned one,
  // but the port is the same, so the block replaces 0x01 and the pinned address becomes the one it
  // really came from.
  ASSERT_TRUE(lan_send_block(member, block, sizeof block));
  ASSERT_TRUE(lan_test::wait_readable(host, lan_main_socket));
  lan_pump(host);
  ASSERT_EQ(lan_receive_block(host, 1, out), 1u);
  EXPECT_EQ(out[0], 0x42);
  EXPECT_EQ(host->roster[1].address, main_address(member));
  EXPECT_TRUE(pair.host.guard().refused.empty());
}

TEST(LanSessions, ThirtyPercentLossStillFormsTheRoom) {
  lan_config config = lan_test::config(1);
  // The loss applies to the packets of all three sessions, announces, joins and lists alike. The
  // room forms because they are repeated: a joiner alone sends up to 31 joins, ten frames apart.
  config.drop_percent = 30;
  session_ptr host = make_session(config, "host");
  session_ptr second = make_session(config, "second");
  session_ptr third = make_session(config, "third");
  ASSERT_TRUE(lan_host_room(host.get()));
  // The rooms are found by browsing and not taken from the host, so that lost announces are part
  // of the test.
  const lan_room found_by_second = find_room(second.get(), host.get());
  const lan_room found_by_third = find_room(third.get(), host.get());
  ASSERT_NE(found_by_second.id, 0u);
  ASSERT_NE(found_by_third.id, 0u);
  ASSERT_TRUE(lan_join_room(second.get(), found_by_second));
  ASSERT_TRUE(lan_join_room(third.get(), found_by_third));
  const auto all = {host.get(), second.get(), third.get()};
  // The cap is ten times the 60 frames allowed without loss, to leave room for the repeats.
  ASSERT_GT(run_until(
                all, [&] { return lists_agree(all, 3); }, 600),
            0);
}

TEST(LanSessions, HundredPercentLossSendsNothing) {
  lan_config config = lan_test::config(1);
  config.drop_percent = 100;
  session_ptr host = make_session(config, "host");
  session_ptr joiner = make_session(config, "joiner");
  ASSERT_TRUE(lan_host_room(host.get()));
  ASSERT_TRUE(lan_join_room(joiner.get(), lan_test::room_of(host.get())));
  // 301 frames are the full length of a join attempt, so the joiner has given up by the end and
  // its status can be read.
  run({host.get(), joiner.get()}, 301);
  EXPECT_EQ(host->member_count, 1);
  EXPECT_STREQ(lan_take_status(joiner.get()), "NO ANSWER");
  // Leaving normally sends packets too. The records must still be empty after it, which shows that
  // the loss covers that path as well.
  lan_leave(host.get());
  EXPECT_TRUE(host.guard().sent.empty());
  EXPECT_TRUE(joiner.guard().sent.empty());
}

// The calls without a result have nothing to check: a null access would end the test program. The
// others must give their empty answer, such as false, 0, idle or an empty list.
TEST(LanSessions, EveryOperationAcceptsANullSession) {
  uint8_t bytes[lan_bulk_capacity] = {};
  lan_room rooms[lan_max_rooms];
  lan_peer_info peers[lan_max_members];
  char name[lan_name_bytes + 1];
  size_t length = 0;
  uint32_t seat = 0;
  lan_pump(nullptr);
  lan_receive_only(nullptr);
  lan_leave(nullptr);
  lan_set_join_byte(nullptr, 1);
  lan_set_quiet(nullptr, true);
  lan_handle_packet(nullptr, bytes, sizeof bytes, main_address(nullptr), lan_main_socket);
  lan_send_join(nullptr);
  lan_send_room_members(nullptr);
  lan_broadcast_announce(nullptr);
  lan_submit_inputs(nullptr, bytes);
  lan_report_state_hash(nullptr, 1, 2);
  lan_start_input_game(nullptr);
  lan_destroy(nullptr);
  EXPECT_STREQ(lan_take_status(nullptr), "NO NETWORK");
  EXPECT_EQ(lan_state(nullptr), lan_idle);
  EXPECT_FALSE(lan_is_host(nullptr));
  EXPECT_FALSE(lan_room_active(nullptr));
  EXPECT_FALSE(lan_browse(nullptr));
  EXPECT_FALSE(lan_host_room(nullptr));
  // The room itself is a usable one, so the refusal comes from the null session.
  EXPECT_FALSE(lan_join_room(nullptr, lan_room_for_address(lan_test::loopback(5))));
  EXPECT_FALSE(lan_start_game(nullptr, bytes, 4));
  EXPECT_FALSE(lan_take_start(nullptr, bytes, &length, &seat));
  EXPECT_FALSE(lan_send_block(nullptr, bytes, 4));
  EXPECT_FALSE(lan_take_frame(nullptr, bytes));
  EXPECT_FALSE(lan_waiting_for(nullptr, name));
  EXPECT_EQ(lan_rooms(nullptr, rooms), 0);
  EXPECT_EQ(lan_room_members(nullptr, peers), 0);
  EXPECT_EQ(lan_game_roster(nullptr, peers), 0);
  EXPECT_EQ(lan_receive_block(nullptr, 0, bytes), 0u);
  EXPECT_EQ(lan_frames_taken(nullptr), 0u);
  EXPECT_EQ(lan_local_port(nullptr), 0);
  EXPECT_TRUE(lan_roster_copy(nullptr, true).empty());
}

// Each case starts from a fresh copy of a configuration that is accepted and changes one thing, so
// a refusal can be put down to that change. Some rows change the number of players instead, and
// their function does nothing.
TEST(LanSessions, ACreationOutsideTheLimitsIsRefused) {
  const lan_config good = lan_test::config(0);
  const struct {
    const char* what;
    int players;
    void (*change)(lan_config&);
  } cases[] = {
      {"no players", 0, [](lan_config&) {}},
      {"five players", 5, [](lan_config&) {}},
      {"five members", 1, [](lan_config& c) { c.max_members = 5; }},
      {"mode 2", 1, [](lan_config& c) { c.mode = 2; }},
      {"mode 0 without input bytes", 1, [](lan_config& c) { c.input_bytes = 0; }},
      {"mode 0 with five input bytes", 1, [](lan_config& c) { c.input_bytes = 5; }},
      {"mode 0 without an input delay", 1, [](lan_config& c) { c.input_delay = 0; }},
      {"mode 0 with an input delay of 9", 1, [](lan_config& c) { c.input_delay = 9; }},
  };
  for (const auto& c : cases) {
    lan_config config = good;
    c.change(config);
    EXPECT_EQ(lan_create(config, "x", c.players, lan_test::loopback_broadcast), nullptr) << c.what;
  }
  // The counterpart to the refusals: the unchanged configuration with four players, the highest
  // number allowed, does create a session.
  EXPECT_TRUE(make_session(good, "x", 4));
}

TEST(LanSessions, ABrowsePortTakenWithoutReuseLeavesTheSessionIdleWithNoNetwork) {
  lan_config config = lan_test::config();
  const lan_socket squatter = lan_open_socket(0, false);
  ASSERT_NE(squatter, lan_invalid_socket);
  // The browse socket is bound to the base port, so giving the session the port of a socket opened
  // without reuse makes that bind fail.
  config.base_port = socket_local_port(squatter);
  session_ptr browser = make_session(config, "browser");
  EXPECT_FALSE(lan_browse(browser.get()));
  EXPECT_EQ(lan_state(browser.get()), lan_idle);
  EXPECT_STREQ(lan_take_status(browser.get()), "NO NETWORK");
  EXPECT_EQ(browser->browse_socket, lan_invalid_socket);
  lan_close_socket(squatter);
  // The same session can browse once the port is free, so the failed attempt left nothing behind
  // that blocks another.
  EXPECT_TRUE(lan_browse(browser.get()));
}

TEST(LanSessions, TheHostDropsAMemberSilentFor181Frames) {
  const lan_config config = lan_test::config(1);
  session_ptr host = make_session(config, "host");
  session_ptr member = make_session(config, "member");
  ASSERT_TRUE(lan_host_room(host.get()));
  join(member.get(), host.get(), {host.get(), member.get()});
  const uint16_t generation = host->generation;
  const uint32_t heard = host->members[1].last_heard;
  while (host->frame - heard < 180) lan_pump(host.get());
  EXPECT_EQ(host->member_count, 2);
  lan_pump(host.get());
  EXPECT_EQ(host->member_count, 1);
  EXPECT_EQ(host->generation, static_cast<uint16_t>(generation + 1));
}

TEST(LanSessions, AHostThatLeavesIsReplacedAtOnceInMode1AndEndsTheRoomInMode0) {
  for (const int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    const lan_config config = lan_test::config(mode);
    session_ptr host = make_session(config, "host");
    session_ptr second = make_session(config, "second");
    session_ptr third = make_session(config, "third");
    form_room_of_three(host.get(), second.get(), third.get());
    if (HasFatalFailure()) return;
    // Destroying the session makes it leave its room. Both members get word of it directly, which
    // is why both sockets are waited on and a single pump of each is enough.
    host.reset();  // its leave packets go out
    ASSERT_TRUE(lan_test::wait_readable(second.get(), lan_main_socket));
    ASSERT_TRUE(lan_test::wait_readable(third.get(), lan_main_socket));
    lan_test::pump({second.get(), third.get()});
    if (mode == 1) {
      EXPECT_TRUE(lan_is_host(second.get()));
      EXPECT_EQ(third->host_address, main_address(second.get()));
    } else {
      EXPECT_STREQ(lan_take_status(second.get()), "HOST GONE");
      EXPECT_STREQ(lan_take_status(third.get()), "HOST GONE");
      EXPECT_EQ(lan_state(second.get()), lan_idle);
    }
  }
}

}  // namespace
