// What the session tells the player of the LAN: the notice text and when it
// is shown, the departure toast, the status line, and the LAN ticks with
// their backlog and the sleep that interrupts a linked game.
#include <gtest/gtest.h>

#include <string>

#include "host/lan/lan_link.h"
#include "host/lan/lan_notice.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ticks.h"
#include "host/lan/lan_ui_state.h"
#include "lan_rig.h"

namespace {

// Where inputs compete, a pause or countdown wins over the boot text, and pause_state counts only
// once board_linked is set. The last row shows the second rule: it is paused and still gets the
// race text.
TEST(lan_notice, the_text_follows_the_game_the_pause_and_the_message) {
  struct notice {
    const char* label;
    lan_notice_inputs inputs;
    const char* message;
    const char* text;
  };
  // The number in the resuming rows is 5 minus pause_state: state 2 shows 3 and state 4 shows 1. A
  // LAN message goes on a second line under the room text, or stands alone when there is no room.
  const notice cases[] = {
      {"no LAN", {}, "", ""},
      {"a room", {.room_active = true}, "", "LAN room - open LAN in the menu to start or leave"},
      {"a room and a message",
       {.room_active = true},
       "LAN: ROOM FULL",
       "LAN room - open LAN in the menu to start or leave\nLAN: ROOM FULL"},
      {"only a message", {}, "LAN is not open.", "LAN is not open."},
      {"cabinets booting", {.linked_game = true}, "", "LAN: preparing cabinets..."},
      {"racing",
       {.linked_game = true, .board_linked = true, .boot_complete = true},
       "",
       "LAN linked race - host controls pause"},
      {"racing, two players",
       {.linked_game = true, .board_linked = true, .two_player = true, .boot_complete = true},
       "",
       "LAN linked game - host controls pause"},
      {"paused",
       {.linked_game = true, .board_linked = true, .pause_state = 1},
       "",
       "LAN: paused by host"},
      {"resuming in 3",
       {.linked_game = true, .board_linked = true, .pause_state = 2},
       "",
       "LAN: resuming in 3..."},
      {"resuming in 1",
       {.linked_game = true, .board_linked = true, .pause_state = 4},
       "",
       "LAN: resuming in 1..."},
      {"a pause before the board linked",
       {.linked_game = true, .pause_state = 1, .boot_complete = true},
       "",
       "LAN linked race - host controls pause"},
  };
  for (const notice& c : cases) EXPECT_EQ(lan_notice_text(c.inputs, c.message), c.text) << c.label;
}

// The four calls share one state that remembers the last text, so their order matters. The two
// flags stand for a linked game, whose notices are logged, and for a LAN message in the text,
// which lengthens the toast from 4 to 8 seconds.
TEST(lan_notice, a_notice_is_toasted_once_when_it_changes) {
  lan_notice_state state;
  lan_notice_change change = update_lan_notice(state, "LAN: paused by host", true, false);
  EXPECT_TRUE(change.changed);
  EXPECT_TRUE(change.log) << "printed in a linked game";
  EXPECT_EQ(change.toast_seconds, 4);
  change = update_lan_notice(state, "LAN: paused by host", true, false);
  EXPECT_FALSE(change.changed) << "the same text again, next pass";
  EXPECT_EQ(change.toast_seconds, 0);
  change = update_lan_notice(state, "LAN room - open LAN in the menu\nLAN: X", false, true);
  EXPECT_FALSE(change.log);
  EXPECT_EQ(change.toast_seconds, 8) << "longer with the LAN message";
  change = update_lan_notice(state, "", false, false);
  EXPECT_TRUE(change.changed);
  EXPECT_EQ(change.toast_seconds, 0) << "an empty text is no toast";
}

// Each answer depends on the count given before it. The fall from 3 to 2 is a departure, but a
// fall to 0 is not reported as players leaving.
TEST(lan_notice, a_departure_is_toasted_with_the_players_left) {
  lan_notice_state state;
  EXPECT_FALSE(lan_participants_toast(state, 3)) << "the first count";
  EXPECT_FALSE(lan_participants_toast(state, 3));
  EXPECT_EQ(lan_participants_toast(state, 2), "A player disconnected. 2 players remain.");
  EXPECT_FALSE(lan_participants_toast(state, 2));
  EXPECT_FALSE(lan_participants_toast(state, 0)) << "the game ended";
  EXPECT_FALSE(lan_participants_toast(state, 2)) << "a new game";
}

TEST(lan_notice, the_status_line_names_the_link_and_the_cabinet) {
  lan_link link;
  lan_status_inputs inputs;
  EXPECT_EQ(lan_status_line(link, inputs),
            "LAN: status cabinet=0 running=0 ticks=0 phase=00 participants=0 menu=0 frame=0 "
            "ready=0 paused=0 countdown=0 racers=0\n");
  const uint32_t ids[] = {1, 2, 3};
  reset_lan_link(link, 2, ids, 5, {});
  link.board_started = 1;
  // 0x05 has two bits set, which agrees with racers=2 in the line expected below.
  link.active_mask = 0x05;
  // A running countdown still counts as a pause, so paused=1 is expected beside countdown=2.
  link.pause_state = lan_resume_2;
  inputs = {.exchange_count = 77,
            .phase = 0x0a,
            .menu_open = true,
            .frames_run = 120,
            .ready_for_lan = true};
  EXPECT_EQ(lan_status_line(link, inputs),
            "LAN: status cabinet=2 running=1 ticks=77 phase=0a participants=5 menu=1 frame=120 "
            "ready=1 paused=1 countdown=2 racers=2\n");
  EXPECT_EQ(lan_resume_countdown(link), 2);
  // A plain pause has no countdown, so a result of 0 does not mean that the game is running.
  link.pause_state = lan_paused;
  EXPECT_EQ(lan_resume_countdown(link), 0);
}

TEST(lan_ticks, sixty_pumps_a_second_with_a_backlog_of_at_most_four) {
  lan_test::session_ptr session = lan_test::make_session(lan_test::config(1), "TICKS");
  ASSERT_TRUE(session);
  lan_ui_state lan;
  // Without a session the clock must not start either, or the first pass below, at the same 1000
  // ms, would find nothing due.
  EXPECT_EQ(lan_run_ticks(lan, 1000), 0) << "no session";
  lan.session = session.get();
  struct pass {
    uint64_t now_ms;
    int pumps;
  };
  // One tick is 1,000 units of 1/60,000 s, so ticks fall due every 16 2/3 ms.
  const pass passes[] = {
      {1000, 1},  // the clock starts
      {1010, 0},  // not yet due: receive only
      {1016, 0},  // 960 units in
      {1017, 1},  // 1,020 units in
      {1050, 2},  // two more ticks due
      {1200, 4},  // nine due: four, and the rest dropped
      {1210, 0}, {1217, 1},
  };
  // Each millisecond adds 60 units, and what is left after a tick carries over. At 1017 there are
  // 1,020 units, so one tick runs and 20 stay; 33 ms later 1,980 more make exactly 2,000, which is
  // two ticks. The 150 ms up to 1200 give 9,000 units. The dropped ticks must not come back, so
  // 1210 pumps nothing.
  for (const pass& p : passes) {
    const uint32_t frame = session->frame;
    EXPECT_EQ(lan_run_ticks(lan, p.now_ms), p.pumps) << "at " << p.now_ms;
    EXPECT_EQ(session->frame - frame, static_cast<uint32_t>(p.pumps)) << "at " << p.now_ms;
  }
  EXPECT_FALSE(lan.interrupted) << "not in a linked game";
  EXPECT_EQ(lan_run_ticks(lan, 9000), 4);
  EXPECT_FALSE(lan.interrupted) << "a room does not count a gap";
}

TEST(lan_ticks, a_gap_of_more_than_3_seconds_interrupts_a_linked_game) {
  lan_test::session_ptr session = lan_test::make_session(lan_test::config(1), "TICKS");
  ASSERT_TRUE(session);
  lan_ui_state lan;
  lan.session = session.get();
  EXPECT_EQ(lan_run_ticks(lan, 0), 1);
  // The state is set by hand, since the gap is judged only in a linked game and this session has
  // no other members.
  session->state = lan_playing;
  // The next tick was due at 16 2/3 ms, so this pass is 2,999 1/3 ms late, just inside the limit.
  EXPECT_EQ(lan_run_ticks(lan, 3016), 4) << "3 s after the due tick";
  EXPECT_FALSE(lan.interrupted);
  // This is 3,034 ms after the last pass, and still over 3,000 with a whole tick of 16 2/3 ms
  // taken off.
  EXPECT_EQ(lan_run_ticks(lan, 6050), 4);
  EXPECT_TRUE(lan.interrupted);
  EXPECT_EQ(lan.message, "LAN session interrupted by sleep or suspension.");
  // Takes back the forced state, so that the session does not end as if it were in a real game.
  session->state = lan_idle;
}

TEST(lan_ticks, the_boot_clock_goes_forward) {
  const uint64_t first = lan_boot_clock_ms();
  EXPECT_GT(first, 0u);
  // Equal values are allowed because both calls can fall within the same millisecond.
  EXPECT_GE(lan_boot_clock_ms(), first);
}

}  // namespace
