// The LAN work of one pass on real sessions over 127.0.0.1, with the runner's
// side played by the test: the ready byte, status words, the notice toasted
// once, the page's refresh, the leave and start requests, a start taken by
// every computer, and the way back after a failed start or an ended game.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/lan/lan_link.h"
#include "host/lan/lan_page.h"
#include "host/lan/lan_pass.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "host/settings/host_settings.h"
#include "lan_rig.h"

namespace {

constexpr uint32_t pass_fingerprint = 0x600dcafeu;

// One computer's runner with hooks that record what they were asked.
struct pass_rig {
  host_settings settings;
  lan_ui_state lan;
  lan_link link;
  lan_name_editor editor;
  lan_page_context page;
  lan_runner runner;
  lan_test::session_ptr session;
  bool ready = true;
  bool start_works = true;
  bool room_works = true;
  std::vector<std::vector<uint8_t>> starts;
  std::vector<bool> rooms;  // open_room's close argument, in order
  std::vector<std::string> toasts;
  int refreshes = 0;

  explicit pass_rig(const lan_config& config, const char* name) {
    session = lan_test::make_session(config, name);
    lan.config = config;
    lan.session = session.get();
    page.lan = &lan;
    page.link = &link;
    page.editor = &editor;
    page.store.settings = &settings;
    runner.page = &page;
    runner.link = &link;
    runner.fingerprint = pass_fingerprint;
    // The hooks read ready, start_works and room_works when called, so a test can change an answer
    // between two passes.
    runner.ready_for_lan = [this] { return ready; };
    runner.shared_settings = [] { return std::vector<uint8_t>{1, 2, 3}; };
    runner.boot_complete = [] { return true; };
    runner.generation = [] { return 0x1234u; };
    runner.start_cabinet = [this](std::span<const uint8_t> packet) {
      // The packet is a view of the caller's bytes, so it is copied; a start that is about to fail
      // is recorded too.
      starts.emplace_back(packet.begin(), packet.end());
      return start_works;
    };
    runner.open_room = [this](bool close) {
      rooms.push_back(close);
      return room_works;
    };
    runner.toast = [this](const std::string& text, double seconds) {
      toasts.push_back(text + " " + std::to_string(static_cast<int>(seconds)) + "s");
    };
    runner.refresh_page = [this] { ++refreshes; };
  }
};

TEST(lan_pass, the_ready_byte_status_words_notice_and_page_refresh) {
  pass_rig rig(lan_test::config(1), "HOST");
  ASSERT_TRUE(rig.session);
  ASSERT_TRUE(lan_host_room(rig.session.get()));
  EXPECT_EQ(run_lan_pass(rig.runner, 0, 0), 0);
  EXPECT_EQ(rig.session->ready, 1);
  rig.ready = false;
  EXPECT_EQ(run_lan_pass(rig.runner, 100, 100), 0);
  EXPECT_EQ(rig.session->ready, 0) << "the game is not ready";
  EXPECT_EQ(rig.toasts,
            std::vector<std::string>{"LAN room - open LAN in the menu to start or leave 4s"})
      << "toasted once over two passes";

  rig.session->status = "ROOM FULL";
  EXPECT_EQ(run_lan_pass(rig.runner, 249, 249), 0);
  EXPECT_EQ(rig.lan.message, "LAN: ROOM FULL");
  // A new status makes a new toast: the room's line and the status together, shown for 8 s instead
  // of 4. The same text at 250 ms adds none.
  EXPECT_EQ(rig.toasts.back(),
            "LAN room - open LAN in the menu to start or leave\nLAN: ROOM FULL 8s");
  EXPECT_EQ(run_lan_pass(rig.runner, 250, 250), 0);
  EXPECT_EQ(rig.toasts.size(), 2u);
  // Passes ran at 0, 100, 249 and 250 ms: the first refreshes at once and the next refresh waits
  // until 250 ms have gone by, so 249 is still too early.
  EXPECT_EQ(rig.refreshes, 2) << "at 0 and 250 ms";
}

TEST(lan_pass, a_leave_request_closes_the_room_and_a_failure_ends_the_session) {
  pass_rig rig(lan_test::config(1), "HOST");
  rig.page.leave_request = true;
  EXPECT_EQ(run_lan_pass(rig.runner, 0, 0), 0);
  EXPECT_FALSE(rig.page.leave_request);
  EXPECT_EQ(rig.rooms, std::vector<bool>{true});
  // With open_room failing there is no room to go on with, and the pass reports it by returning 1
  // instead of 0.
  rig.room_works = false;
  rig.page.leave_request = true;
  EXPECT_EQ(run_lan_pass(rig.runner, 16, 16), 1);
}

TEST(lan_pass, a_lone_host_cannot_start) {
  pass_rig rig(lan_test::config(1), "HOST");
  ASSERT_TRUE(lan_host_room(rig.session.get()));
  rig.page.start_request = true;
  EXPECT_EQ(run_lan_pass(rig.runner, 0, 0), 0);
  // The request is taken down even though the start is refused, so the next pass does not try it
  // again.
  EXPECT_FALSE(rig.page.start_request);
  EXPECT_EQ(rig.lan.message, "Two to four ready racers are needed. Finish any local races first.");
  EXPECT_EQ(rig.session->start_pending, 0);
  EXPECT_TRUE(rig.starts.empty());
}

TEST(lan_pass, every_computer_takes_the_hosts_start_and_goes_back_when_it_fails) {
  const lan_config config = lan_test::config(1);
  pass_rig host(config, "HOST");
  pass_rig member(config, "GUEST");
  ASSERT_TRUE(lan_host_room(host.session.get()));
  ASSERT_TRUE(lan_join_room(member.session.get(), lan_test::room_of(host.session.get())));
  // Only the member's start fails, so the two sides differ at the end: the host asks for no room
  // and the member does.
  member.start_works = false;
  uint64_t now = 0;
  // Runs both computers in turn on a made-up clock of 17 ms a round, at most 300 rounds or 5100
  // ms. now lives outside the lambda so that time goes on from one call to the next. done is asked
  // once more at the end, so a last round that succeeds still counts.
  const auto passes_until = [&](const std::function<bool()>& done) {
    for (int k = 0; k < 300 && !done(); ++k, now += 17) {
      EXPECT_EQ(run_lan_pass(host.runner, now, now), 0);
      EXPECT_EQ(run_lan_pass(member.runner, now, now), 0);
    }
    return done();
  };
  ASSERT_TRUE(passes_until([&] {
    const std::vector<lan_peer_info> members = lan_roster_copy(host.session.get(), false);
    return members.size() == 2 && members[1].alive && members[1].ready == 1;
  }));
  host.page.start_request = true;
  ASSERT_TRUE(passes_until([&] { return !host.starts.empty() && !member.starts.empty(); }));
  // Four tag bytes, then the fingerprint and the generation 0x1234 as four bytes each with the low
  // byte first, the length 3 of the shared settings, and the settings 1, 2, 3: 16 bytes in all.
  const std::vector<uint8_t> expected = {'K',  'X',  'L', 'S', 0xfe, 0xca, 0x0d, 0x60,
                                         0x34, 0x12, 0,   0,   3,    1,    2,    3};
  EXPECT_EQ(host.starts.front(), expected);
  EXPECT_EQ(member.starts.front(), expected);
  EXPECT_TRUE(host.rooms.empty());
  EXPECT_EQ(member.rooms, std::vector<bool>{false}) << "a failed start goes back to a room";
}

TEST(lan_pass, an_ended_linked_game_goes_back_to_a_room) {
  pass_rig rig(lan_test::config(1), "HOST");
  ASSERT_TRUE(lan_host_room(rig.session.get()));
  const uint32_t ids[] = {1, 2};
  reset_lan_link(rig.link, 1, ids, 5, {});
  // The session is no linked game: its roster is empty, so the link ends.
  EXPECT_EQ(run_lan_pass(rig.runner, 0, 0), 0);
  // false asks for the way back to a room, where a leave request passes true.
  EXPECT_EQ(rig.rooms, std::vector<bool>{false});
  EXPECT_EQ(rig.lan.message, "LAN session interrupted. The linked game has ended.");
  // The hook only records the call and leaves the link as it was, so the next pass finds the ended
  // game again and asks for a room once more.
  rig.room_works = false;
  EXPECT_EQ(run_lan_pass(rig.runner, 16, 16), 1) << "no room to go back to";
}

}  // namespace
