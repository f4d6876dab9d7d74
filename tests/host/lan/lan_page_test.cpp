// The LAN page: the availability check and its toasts, the items in each
// state of the session (idle, browsing with rooms, joining, in a room as host
// or member, in a linked game), and its handlers on real sessions over
// 127.0.0.1 (announces on the loopback broadcast only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lan/lan_link.h"
#include "host/lan/lan_page.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"
#include "lan_rig.h"

namespace {

// One computer's LAN page with what its runner would hold.
struct page_rig {
  menu_ui menu;
  host_settings settings;
  lan_ui_state lan;
  lan_link link;
  lan_name_editor editor;
  lan_page_context page;
  lan_availability can;
  std::vector<std::string> toasts;
  int writes = 0;

  // The page keeps pointers to this rig's own members and its hooks capture this, so a rig has to
  // stay where it was built; a copy would still act on the first one.
  explicit page_rig(const lan_config& config, const char* name = "") {
    settings.lan_name = name;
    lan.config = config;
    page.menu = &menu;
    page.lan = &lan;
    page.link = &link;
    page.editor = &editor;
    // Saving only counts the call in writes and returns true, so a test can tell how often the
    // settings were saved.
    page.store = {&settings, [this] {
                    ++writes;
                    return true;
                  }};
    page.broadcast_address = lan_test::loopback_broadcast;
    // These flags let a LAN action through. The hook below reads can when it is called, so a test
    // may change a flag after building the rig.
    can = {.pc_play = true, .one_cabinet = true, .game_ready = true};
    page.availability = [this] { return can; };
    page.toast = [this](const std::string& text, double seconds) {
      toasts.push_back(text + " " + std::to_string(static_cast<int>(seconds)) + "s");
    };
  }
  ~page_rig() { lan_destroy(lan.session); }

  // Builds the page afresh on each call, so the list shows the state of that moment. A value goes
  // in square brackets and a disabled item in round ones around the whole, as in "Your name [ME]"
  // and "(Joining room...)".
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const menu_item& item : build_lan_page(page).items) {
      std::string label = item.label;
      if (item.value) label += " [" + item.value() + "]";
      if (item.disabled) label = "(" + label + ")";
      out.push_back(label);
    }
    return out;
  }
  // Runs the action of the item with this label.
  void choose(const std::string& label) {
    // The match is on the bare label, without the value that labels() adds: "ROOM 20" finds the
    // row printed as "ROOM 20 [3/4]". Items without an action are passed over, so choosing a plain
    // text line fails the test.
    for (const menu_item& item : build_lan_page(page).items) {
      if (item.label == label && item.activate) return item.activate();
    }
    ADD_FAILURE() << "no item " << label;
  }
};

using labels = std::vector<std::string>;

TEST(lan_page, each_failed_availability_shows_its_toast_and_opens_nothing) {
  struct refusal {
    const char* label;
    lan_availability can;
    const char* toast;
  };
  constexpr const char* players = "LAN needs PC play and one local player. 4s";
  constexpr const char* monitor = "LAN needs PC play, one local player and Live Monitor off. 4s";
  constexpr const char* finish = "Finish the current game before joining a LAN room. 4s";
  // The two cases with one_cabinet false differ in live_monitor_setting alone, which shows that
  // the setting picks the longer text.
  const refusal cases[] = {
      {"arcade play", {.pc_play = false, .one_cabinet = true, .game_ready = true}, players},
      {"two cabinets", {.pc_play = true, .one_cabinet = false, .game_ready = true}, players},
      {"a Live Monitor cabinet",
       {.pc_play = true, .one_cabinet = true, .monitor_cabinet = true, .game_ready = true},
       players},
      {"a join waiting",
       {.pc_play = true, .one_cabinet = true, .join_waiting = true, .game_ready = true},
       players},
      {"the Live Monitor setting on",
       {.pc_play = true, .one_cabinet = false, .game_ready = true, .live_monitor_setting = true},
       monitor},
      {"the game not ready", {.pc_play = true, .one_cabinet = true, .game_ready = false}, finish},
  };
  for (const refusal& c : cases) {
    for (const char* action : {"Create room", "Find rooms"}) {
      // A new rig for each action keeps the toasts and the session of one refusal out of the next.
      page_rig rig(lan_test::config(1), "ME");
      rig.can = c.can;
      rig.choose(action);
      EXPECT_EQ(rig.toasts, labels{c.toast}) << c.label << ", " << action;
      EXPECT_EQ(rig.lan.session, nullptr) << c.label << ", " << action;
      EXPECT_EQ(rig.writes, 0) << c.label << ", " << action;
    }
  }
  // With no flag changed the same check passes silently, so the refusals above come from the flags
  // and not from the rig.
  page_rig rig(lan_test::config(1), "ME");
  EXPECT_TRUE(lan_action_available(rig.page));
  EXPECT_TRUE(rig.toasts.empty());
}

TEST(lan_page, an_idle_page_offers_create_find_and_the_name) {
  page_rig rig(lan_test::config(1), "ME");
  const menu_page page = build_lan_page(rig.page);
  EXPECT_EQ(page.title, "LAN");
  EXPECT_EQ(page.help, "Two to four computers on the same local network; one racer on each.");
  EXPECT_EQ(rig.labels(), (labels{"Create room", "Find rooms", "Your name [ME]", "Back"}));
  set_lan_message(rig.lan, "LAN: NO ANSWER");
  EXPECT_EQ(rig.labels().front(), "(LAN: NO ANSWER)") << "the LAN message first";

  rig.page.two_player = true;
  EXPECT_EQ(build_lan_page(rig.page).help,
            "Two computers on the same local network; one player on each.");
}

TEST(lan_page, the_first_create_saves_a_default_name_and_hosts_a_room) {
  page_rig rig(lan_test::config(1));
  rig.lan.interrupted = true;
  rig.choose("Create room");
  ASSERT_NE(rig.lan.session, nullptr);
  EXPECT_EQ(rig.writes, 1);
  EXPECT_EQ(rig.settings.lan_name.rfind("RACER-", 0), 0u) << rig.settings.lan_name;
  EXPECT_TRUE(lan_is_host(rig.lan.session));
  EXPECT_FALSE(rig.lan.interrupted);
  EXPECT_EQ(rig.labels(), (labels{"(" + rig.settings.lan_name + " (you))", "Start linked race",
                                  "Leave room", "Back"}));
  // Start and leave only raise a flag on the page context; run_lan_pass acts on it later and
  // lowers it again.
  rig.choose("Start linked race");
  EXPECT_TRUE(rig.page.start_request);
  rig.choose("Leave room");
  EXPECT_TRUE(rig.page.leave_request);

  rig.page.two_player = true;
  EXPECT_EQ(rig.labels()[1], "Start linked game");
}

TEST(lan_page, found_rooms_are_listed_by_id_and_a_join_shows_its_progress) {
  page_rig rig(lan_test::config(1), "ME");
  rig.choose("Find rooms");
  ASSERT_EQ(lan_state(rig.lan.session), lan_browsing);
  EXPECT_EQ(rig.labels(), (labels{"Create room", "Find rooms", "(Searching for rooms...)",
                                  "Stop searching", "Your name [ME]", "Back"}));

  // Three rooms found in an order other than their ids'.
  lan_session& session = *rig.lan.session;
  // Ids 30, 10 and 20 get 1, 2 and 3 members in turn, so sorting by id has to give 2, 3 and 1 in
  // the labels; a row that mixed up its room would show the wrong count.
  const uint32_t ids[] = {30, 10, 20};
  for (int k = 0; k < 3; ++k) {
    lan_room& room = session.rooms[k];
    room.id = ids[k];
    room.name = lan_clean_name(("ROOM " + std::to_string(ids[k])).c_str(), 7);
    room.members = static_cast<uint32_t>(k + 1);
    room.address = lan_test::loopback(lan_test::free_port());
    session.room_seen[k] = session.frame;
  }
  session.room_count = 3;
  EXPECT_EQ(rig.labels(), (labels{"Create room", "Find rooms", "ROOM 10 [2/4]", "ROOM 20 [3/4]",
                                  "ROOM 30 [1/4]", "Stop searching", "Your name [ME]", "Back"}));

  rig.choose("ROOM 20");
  EXPECT_EQ(lan_state(rig.lan.session), lan_joining);
  EXPECT_EQ(rig.labels(), (labels{"(Joining room...)", "Cancel", "Back"}));
  rig.choose("Cancel");
  EXPECT_TRUE(rig.page.leave_request);
}

TEST(lan_page, stop_searching_ends_the_session_and_its_pump_clock) {
  page_rig rig(lan_test::config(1), "ME");
  rig.choose("Find rooms");
  ASSERT_NE(rig.lan.session, nullptr);
  // Nothing pumps in this test, so the flag is raised by hand to show that stopping lowers it.
  rig.lan.pump_started = true;
  rig.choose("Stop searching");
  EXPECT_EQ(rig.lan.session, nullptr);
  EXPECT_FALSE(rig.lan.pump_started);
  EXPECT_EQ(rig.labels(), (labels{"Create room", "Find rooms", "Your name [ME]", "Back"}));
}

TEST(lan_page, a_member_finds_the_room_joins_and_waits_for_its_host) {
  // Both rigs take the same config because each call of lan_test::config draws new ports, and the
  // two have to share the base port to meet.
  const lan_config config = lan_test::config(1);
  page_rig host(config, "HOST");
  page_rig member(config, "GUEST");
  // The member goes first so that its browse socket is open when the host creates its room.
  member.choose("Find rooms");
  host.choose("Create room");
  ASSERT_TRUE(lan_test::wait_readable(member.lan.session, lan_browse_socket));
  lan_test::pump({host.lan.session, member.lan.session});
  ASSERT_EQ(member.labels()[2], "HOST [1/4]");
  member.choose("HOST");
  // Each round waits for traffic to the host and then pumps the host before the member, so an
  // answer can arrive in the same round. The cap of 60 rounds turns a join that never completes
  // into a failed assertion.
  for (int frame = 0; frame < 60 && lan_state(member.lan.session) != lan_in_room; ++frame) {
    lan_test::wait_readable(host.lan.session, lan_main_socket);
    lan_test::pump({host.lan.session, member.lan.session});
  }
  ASSERT_EQ(lan_state(member.lan.session), lan_in_room);
  EXPECT_EQ(member.labels(), (labels{"(HOST (busy))", "(GUEST (you))",
                                     "(Waiting for host to start)", "Leave room", "Back"}));
}

TEST(lan_page, a_linked_game_shows_its_state_and_no_start) {
  page_rig rig(lan_test::config(1), "ME");
  rig.choose("Create room");
  // The session is still a lone host's room; setting own_cabinet in the link is what turns the
  // page into that of a linked game.
  rig.link.own_cabinet = 1;
  EXPECT_EQ(rig.labels(),
            (labels{"(Preparing linked cabinets)", "(ME (you))", "Leave room", "Back"}));
  rig.link.board_started = 1;
  EXPECT_EQ(rig.labels().front(), "(Linked race)");
  rig.page.two_player = true;
  EXPECT_EQ(rig.labels().front(), "(Linked game)");
  EXPECT_EQ(build_lan_page(rig.page).items.front().help,
            "Only the host can pause. Resume counts down 3, 2, 1.");
}

TEST(lan_page, a_failed_join_or_a_closed_lan_says_so) {
  page_rig rig(lan_test::config(1), "ME");
  lan_join(rig.page, lan_room_for_address(lan_test::loopback(1)));
  EXPECT_EQ(rig.lan.message, "LAN is not open.");
  rig.choose("Find rooms");
  lan_join(rig.page, lan_room_for_address(lan_test::loopback(0)));
  EXPECT_EQ(rig.lan.message, "Cannot join this room. Search again.") << "a room without a port";
  // The session is browsing and the port is not zero now, so only this flag can refuse the join.
  // The list of exactly one toast also shows that the two failures above gave a message and no
  // toast.
  rig.can.game_ready = false;
  rig.lan.message.clear();
  lan_join(rig.page, lan_room_for_address(lan_test::loopback(1)));
  EXPECT_EQ(rig.toasts, labels{"Finish the current game before joining a LAN room. 4s"});
  EXPECT_EQ(lan_state(rig.lan.session), lan_browsing) << "nothing joined";
}

}  // namespace
