// Linked LAN races of two and three test programs on 127.0.0.1, each one
// computer on a virtual X display of its own (lan_race_rig.h): they start,
// race in lockstep, pause and resume on the host's word, and lose a cabinet
// that leaves or a host killed outright; the others go on or end as the
// race allows and go back to rooms of their own, their own race settings
// and LAN range as they were before the race.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "tests/host/program/lan_race_rig.h"

namespace {

using lan_race::blank_range;
using lan_race::computer;
using lan_race::eeprom_of;
using lan_race::lan_range;
using lan_race::linked_notice;
using lan_race::room_toast;
using lan_race::seen_counters;

// Each case's computers, whose logs a failed case shows.
class lan_race_case : public ::testing::Test {
 protected:
  explicit lan_race_case(std::map<std::string, std::string> extra = {},
                         lan_race::run_pace pace = {})
      : rig{KX_START_TEST_PROGRAM, KX_ASSETS,
            [](const std::string& failure) { ADD_FAILURE() << failure; }, std::move(extra), pace} {}
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "%s", rig.logs().c_str());
  }
  lan_race::rig rig;
};
class lan_run : public lan_race_case {};
// The same with every cabinet's frames on the frame thread, where the
// link's group is loaded.
class lan_run_on_frame_thread : public lan_race_case {
 protected:
  lan_run_on_frame_thread() : lan_race_case({{"KX_MULTIPLAYER_GAME_THREAD", "1"}}) {}
};
// On the frame thread at a sanitizer build's pace: a short race, which the
// ThreadSanitizer build runs.
class lan_run_short_on_frame_thread : public lan_race_case {
 protected:
  lan_run_short_on_frame_thread()
      : lan_race_case({{"KX_MULTIPLAYER_GAME_THREAD", "1"}}, lan_race::slow_build_pace) {}
};

// The status's LAN line names this cabinet, a linked board and the racers.
// The link runs a few passes after the board is ready: the first status line
// that shows it running.
std::string running_status(int cabinet) {
  return "LAN: status cabinet=" + std::to_string(cabinet) + " running=1 ";
}
void expect_status(const std::string& line, int cabinet, int racers) {
  EXPECT_NE(line.find("cabinet=" + std::to_string(cabinet) + " running=1 "), std::string::npos)
      << line;
  EXPECT_NE(line.find(" racers=" + std::to_string(racers)), std::string::npos) << line;
}

// The frame count a status line gives.
int frame_of(const std::string& line) {
  const size_t at = line.find(" frame=");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 7);
}

// A second local player's Start: in a room it asks for nothing; before a
// room, its join waits (the game not ready for it) and keeps the room from
// being made.
TEST_F(lan_run,
       a_second_players_start_joins_nothing_in_a_room_and_a_waiting_join_keeps_rooms_shut) {
  computer& waiting = rig.start("40:pad2,45:Return,50:status", {{"KX_TEST_READY_AFTER", "100000"}});
  computer& hosting = rig.start("45:Return,60:pad2,65:status");
  const size_t asked = rig.wait_for(waiting, "two cabinets: player 2 join requested; ");
  const std::string refused = "two cabinets: toast: LAN needs PC play and one local player.";
  const size_t toast = rig.wait_for_either(waiting, refused, "two cabinets: toast: Finish ", asked);
  ASSERT_NE(toast, std::string::npos);
  EXPECT_EQ(waiting.log().compare(toast, refused.size(), refused), 0)
      << waiting.log().substr(toast);
  EXPECT_NE(rig.line_from(waiting, "two cabinets: status ", asked).find(" join=1 "),
            std::string::npos);

  const size_t opened = rig.wait_for(hosting, room_toast);
  const size_t pressed = rig.wait_for(hosting, "test: pass 60: pad2\n", opened);
  const std::string status = rig.line_from(hosting, "two cabinets: status ", pressed);
  EXPECT_NE(status.find(" cabinets=1 "), std::string::npos) << status;
  EXPECT_NE(status.find(" join=0 "), std::string::npos) << status;
  for (computer* c : {&waiting, &hosting}) rig.stop(*c, SIGTERM);
  EXPECT_EQ(waiting.log().find(room_toast), std::string::npos);
  EXPECT_EQ(hosting.log().find("join requested"), std::string::npos);
}

// Two computers race in lockstep; the host pauses and resumes both, and its
// race ends when the member leaves.
void race_pause_resume_and_leave(lan_race::rig& rig) {
  ASSERT_TRUE(rig.start_race(1));
  computer& host = rig.at(1);
  computer& member = rig.at(2);
  const size_t linked_at = host.log().size();
  expect_status(rig.line_from(host, running_status(1), linked_at), 1, 2);
  expect_status(rig.line_from(member, running_status(2), member.log().size()), 2, 2);

  // The host's P pauses both: the member's frames stand still, and its own
  // P only says who may pause.
  rig.tap(host, {"p"});
  const size_t host_paused = rig.wait_for(host, "\nLAN: paused by host\n", linked_at);
  const size_t member_paused = rig.wait_for(member, "\nLAN: paused by host\n");
  ASSERT_NE(host_paused, std::string::npos);
  ASSERT_NE(member_paused, std::string::npos);
  size_t next = 0;
  const std::string held = rig.line_from(member, "LAN: status ", member_paused, &next);
  const std::string still = rig.line_from(member, "LAN: status ", next);
  EXPECT_NE(held.find(" paused=1 "), std::string::npos) << held;
  EXPECT_EQ(frame_of(held), frame_of(still)) << held << "\n" << still;
  rig.tap(member, {"p"});
  rig.wait_for(member, "toast: Only the host can pause or resume the LAN race.", member_paused);

  // Its next P resumes both after a count of three.
  rig.tap(host, {"p"});
  for (computer* c : {&host, &member}) {
    size_t at =
        rig.wait_for(*c, "\nLAN: resuming in 3...\n", c == &host ? host_paused : member_paused);
    at = rig.wait_for(*c, "\nLAN: resuming in 2...\n", at);
    at = rig.wait_for(*c, "\nLAN: resuming in 1...\n", at);
    rig.wait_for(*c, linked_notice, at);
  }
  // Its frames go on: a later status line shows more. How many passes that
  // takes depends on the build's speed, since a pass that waits for the
  // host's block ends when a packet comes.
  const size_t resumed = member.log().size();
  const int before = frame_of(rig.line_from(member, "LAN: status ", resumed, &next));
  int later = before;
  for (int line = 0; line < 100 && later <= before; ++line)
    later = frame_of(rig.line_from(member, "LAN: status ", next, &next));
  EXPECT_GT(later, before);

  // The member leaves: the host's race ends with too few racers and it
  // opens a room of its own. The leave packets go out at the very end of
  // the member's run, after its saves: a board stalled for 3 s before them
  // is dropped as well.
  rig.stop(member, SIGTERM);
  EXPECT_TRUE(member.ended_well());
  const size_t gone =
      rig.wait_for(host, "LAN: cabinet 2 disconnected; 1 players remain (", linked_at);
  const size_t ended =
      rig.wait_for(host, "Fewer than two players remain. The linked game has ended.\n", gone);
  rig.wait_for(host, room_toast, ended);
  rig.wait_for(host, "LAN: status cabinet=0 running=0 ", ended);
  rig.stop(host, SIGTERM);
  EXPECT_TRUE(host.ended_well());

  // Each saw the other's car counting its frames; each keeps its own race
  // settings and LAN range, as they were before the race.
  const std::array<uint32_t, 4> host_saw = seen_counters(host.nvram());
  const std::array<uint32_t, 4> member_saw = seen_counters(member.nvram());
  EXPECT_GT(host_saw[1], 0u);
  EXPECT_GT(member_saw[0], 0u);
  EXPECT_EQ(host_saw[2], 0u);
  for (const computer* c : {&host, &member}) {
    EXPECT_EQ(c->eeprom(), eeprom_of(c->number)) << "computer " << c->number;
    EXPECT_EQ(lan_range(c->nvram()), blank_range()) << "computer " << c->number;
  }
}

TEST_F(lan_run, two_computers_race_in_lockstep_pause_resume_and_end_when_one_leaves) {
  race_pause_resume_and_leave(rig);
}

TEST_F(lan_run_short_on_frame_thread,
       two_computers_race_in_lockstep_pause_resume_and_end_when_one_leaves) {
  race_pause_resume_and_leave(rig);
}

TEST_F(lan_run_on_frame_thread,
       a_killed_host_ends_the_race_and_each_member_opens_a_room_of_its_own) {
  ASSERT_TRUE(rig.start_race(2));
  computer& host = rig.at(1);
  std::array<size_t, 2> killed_at{};
  for (int number : {2, 3}) {
    computer& member = rig.at(number);
    expect_status(rig.line_from(member, running_status(number), member.log().size()), number, 3);
    killed_at[static_cast<size_t>(number - 2)] = member.log().size();
  }
  rig.stop(host, SIGKILL);
  for (int number : {2, 3}) {
    computer& member = rig.at(number);
    const size_t ended = rig.wait_for(member, "The host disconnected. The linked game has ended.\n",
                                      killed_at[static_cast<size_t>(number - 2)]);
    ASSERT_NE(ended, std::string::npos);
    rig.wait_for(member, room_toast, ended);
    rig.wait_for(member, "LAN: status cabinet=0 running=0 ", ended);
  }
  for (int number : {2, 3}) {
    computer& member = rig.at(number);
    rig.stop(member, SIGTERM);
    EXPECT_TRUE(member.ended_well()) << number;
    // Its own race settings and LAN range again, after the cars it saw.
    EXPECT_EQ(member.eeprom(), eeprom_of(number)) << number;
    EXPECT_EQ(lan_range(member.nvram()), blank_range()) << number;
    EXPECT_GT(seen_counters(member.nvram())[0], 0u) << number;
  }
}

TEST_F(lan_run, three_computers_race_and_two_go_on_when_one_leaves) {
  ASSERT_TRUE(rig.start_race(2));
  computer& host = rig.at(1);
  computer& second = rig.at(2);
  computer& third = rig.at(3);
  for (computer* c : {&host, &second, &third})
    expect_status(rig.line_from(*c, running_status(c->number), c->log().size()), c->number, 3);

  // The third leaves; the game's policy drives its car, and the other two
  // race on.
  const size_t left_at = host.log().size();
  const size_t second_at = second.log().size();
  rig.stop(third, SIGTERM);
  rig.wait_for(host, "LAN: cabinet 3 disconnected; 2 players remain (", left_at);
  for (computer* c : {&host, &second}) {
    const size_t toast = rig.wait_for(*c, "toast: A player disconnected. 2 players remain.",
                                      c == &host ? left_at : second_at);
    size_t next = 0;
    const std::string line = rig.line_from(*c, "LAN: status ", toast, &next);
    expect_status(line, c->number, 2);
    EXPECT_GT(frame_of(rig.line_from(*c, "LAN: status ", next)), frame_of(line));
  }
  rig.stop(second, SIGTERM);
  rig.stop(host, SIGTERM);

  // Every computer saw the others' cars.
  const std::array<uint32_t, 4> host_saw = seen_counters(host.nvram());
  const std::array<uint32_t, 4> second_saw = seen_counters(second.nvram());
  const std::array<uint32_t, 4> third_saw = seen_counters(third.nvram());
  EXPECT_GT(host_saw[1], 0u);
  EXPECT_GT(host_saw[2], 0u);
  EXPECT_GT(second_saw[0], 0u);
  EXPECT_GT(second_saw[2], 0u);
  EXPECT_GT(third_saw[0], 0u);
  EXPECT_GT(third_saw[1], 0u);
  for (const computer* c : {&host, &second, &third})
    EXPECT_EQ(c->eeprom(), eeprom_of(c->number)) << "computer " << c->number;
}

}  // namespace
