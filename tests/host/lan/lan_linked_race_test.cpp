// A linked race of two computers' worth of LAN code in one test, over real
// sessions on 127.0.0.1: the room, the ready bytes, the host's start packet,
// each side's start check and roster check, the link exchange through the
// session's bulk packets with boards of the synthetic game, and the end when
// the host leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/lan/lan_link.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_start.h"
#include "host/lan/lan_ui_state.h"
#include "lan_rig.h"
#include "machine/karvex.h"
#include "tests/base/log/log_capture.h"
#include "tests/machine/synthetic_game.h"

namespace {

constexpr uint32_t race_fingerprint = 0x5a5a1234u;
constexpr uint8_t race_car = 60;  // the car block bytes of cabinet n are n * race_car + offset

struct racer {
  lan_test::session_ptr session;
  lan_ui_state lan;
  lan_link link;
  std::unique_ptr<karvex> board;
};

// Pumps both sessions until `done`, at most some LAN frames.
bool pump_until(racer& a, racer& b, const std::function<bool()>& done) {
  for (int frame = 0; frame < 600; ++frame) {
    if (done()) return true;
    lan_test::pump({a.session.get(), b.session.get()});
  }
  return done();
}

// The game's side of the board once the link is set up: link enabled in the
// role of its cabinet, car data flagged.
void game_links(racer& r) {
  kxcomm& link = r.board->link_block() ? *r.board->link_block() : r.board->attach_link_block();
  const int cabinet = r.link.own_cabinet;
  link.enable = 1;
  link.ram[1] = cabinet == 1 ? 1 : 2;
  link.ram[4] = 1;
  for (int k = 0; k < kxcomm::car_block_size; ++k)
    link.ram[kxcomm::own_car_block + k] = static_cast<uint8_t>(cabinet * race_car + k);
}

bool sees_car_of(const racer& r, int cabinet) {
  const kxcomm& link = *r.board->link_block();
  const int at = kxcomm::first_car_slot + kxcomm::car_block_size * (cabinet - 1);
  for (int k = 0; k < kxcomm::car_block_size; ++k) {
    if (link.ram[at + k] != static_cast<uint8_t>(cabinet * race_car + k)) return false;
  }
  return true;
}

// One frame and one exchange of a racer; false when its game ended.
bool frame_of(racer& r, uint64_t now) {
  if (linked_game_ready(r.link, *r.board)) r.link.load_group(*r.board);
  return r.link.exchange(r.lan, now, r.board.get());
}

TEST(lan_linked_race, two_computers_start_race_and_end_when_the_host_leaves) {
  const lan_config config = lan_test::config(1);
  racer host;
  racer member;
  host.session = lan_test::make_session(config, "HOST");
  member.session = lan_test::make_session(config, "GUEST");
  ASSERT_TRUE(host.session && member.session);
  host.lan.session = host.session.get();
  member.lan.session = member.session.get();
  static const karvex_regions regions = synthetic_game::make_regions();
  host.board = std::make_unique<karvex>(karvex_regions(regions));
  member.board = std::make_unique<karvex>(karvex_regions(regions));

  // The room, both ready.
  ASSERT_TRUE(lan_host_room(host.session.get()));
  ASSERT_TRUE(lan_join_room(member.session.get(), lan_test::room_of(host.session.get())));
  lan_set_join_byte(host.session.get(), 1);
  lan_set_join_byte(member.session.get(), 1);
  ASSERT_TRUE(pump_until(host, member, [&] {
    const std::vector<lan_peer_info> members = lan_roster_copy(host.session.get(), false);
    return members.size() == 2 && members[1].alive && members[1].ready == 1;
  }));

  // The host's start, taken by both.
  const std::vector<uint8_t> settings = {2, 1, 3};
  const std::vector<uint8_t> packet =
      lan_start_request(host.lan, lan_roster_copy(host.session.get(), false), settings, 4, false,
                        race_fingerprint, 0xBEEF);
  ASSERT_FALSE(packet.empty()) << host.lan.message;
  ASSERT_TRUE(lan_send_start(host.lan, packet));
  log_capture capture;
  log_scope scope(capture.record());
  for (racer* r : {&host, &member}) {
    std::vector<uint8_t> taken(lan_start_capacity);
    size_t length = 0;
    uint32_t first_seat = 0;
    ASSERT_TRUE(pump_until(host, member, [&] {
      return lan_take_start(r->session.get(), taken.data(), &length, &first_seat);
    }));
    taken.resize(length);
    const std::optional<lan_start_packet> start =
        check_lan_start_packet(r->lan, taken, race_fingerprint);
    ASSERT_TRUE(start) << r->lan.message;
    EXPECT_EQ(start->settings, settings);
    ASSERT_TRUE(check_lan_roster(
        r->link, r->lan, start->generation, [](const lan_link_image& last) { return last; }, 4))
        << r->lan.message;
    game_links(*r);
  }
  EXPECT_EQ(host.link.own_cabinet, 1);
  EXPECT_EQ(member.link.own_cabinet, 2);
  EXPECT_EQ(member.link.generation, 0xBEEFu);

  // Frames and exchanges until each board has the other's car.
  uint64_t now = 0;
  bool going = true;
  ASSERT_TRUE(pump_until(host, member, [&] {
    now += 16;
    going = going && frame_of(host, now) && frame_of(member, now);
    return !going ||
           (host.board->link_block()->counter > 10 && member.board->link_block()->counter > 10);
  }));
  ASSERT_TRUE(going) << host.lan.message << member.lan.message;
  EXPECT_TRUE(sees_car_of(host, 2));
  EXPECT_TRUE(sees_car_of(member, 1));
  const std::string log = capture.text();
  EXPECT_NE(log.find("LAN: cabinet 1 board ready (role=1)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("LAN: cabinet 2 board ready (role=2)\n"), std::string::npos) << log;

  // The host leaves: the member's game ends with the host's departure.
  host.session.reset();
  host.lan.session = nullptr;
  bool member_going = true;
  for (int frame = 0; frame < 600 && member_going; ++frame) {
    lan_pump(member.session.get());
    now += 16;
    member_going = frame_of(member, now);
  }
  EXPECT_FALSE(member_going);
  EXPECT_EQ(member.lan.message, "The host disconnected. The linked game has ended.");
}

}  // namespace
