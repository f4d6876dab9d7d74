// The frames of one pass as recorded calls: the order of each turn's steps,
// how many frames what is due gives, and each hold with what it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/session/session_clock.h"
#include "host/session/session_frame_loop.h"

namespace {

// Drives run_due_frames with steps that write their names into a list, so a test can compare the
// order of calls and see where a turn stopped. The flags are set first and decide what the steps
// answer; run() then sets the time due and hands over the clock and the steps. The clock is
// shared: the pass step takes a frame from it, which is what brings the loop to its end. The
// result gives the frames run and the reason for stopping, and the clock shows what is left.
struct recorder {
  std::vector<std::string> calls;
  int quit_after = -1;  // frames; -1 none
  bool held = false;
  bool players_wait = false;
  bool lan_held = false;
  bool lan_waiting = false;
  bool exchange_works = true;
  bool reset_asked = false;
  bool reset_works = true;
  bool pass_works = true;
  // When false, the pass leaves the due time untouched, so the loop has to stop by its own limit
  // on turns.
  bool pass_takes = true;
  int frames = 0;
  session_clock clock;

  // The lambdas capture this, so the recorder must stay in place while the steps are in use.
  session_frame_steps steps() {
    session_frame_steps s;
    s.quit_reached = [this] {
      calls.push_back("quit?");
      // frames counts finished run_frame calls, so a quit_after of 2 is met at the start of the
      // third turn.
      return quit_after >= 0 && frames >= quit_after;
    };
    s.lan_held = [this] {
      calls.push_back("lan held?");
      return lan_held;
    };
    s.players_wait = [this] {
      calls.push_back("players?");
      return players_wait;
    };
    s.lan_waiting = [this] {
      calls.push_back("lan waiting?");
      return lan_waiting;
    };
    s.prepare_players = [this] { calls.push_back("prepare"); };
    s.held = [this] {
      calls.push_back("held?");
      return held;
    };
    s.clear_audio = [this] { calls.push_back("clear audio"); };
    s.release_monitor_inputs = [this] { calls.push_back("monitor"); };
    s.reset_asked = [this] {
      calls.push_back("reset?");
      return reset_asked;
    };
    s.reset_cabinets = [this] {
      calls.push_back("reset");
      return reset_works;
    };
    s.note_interval = [this] { calls.push_back("interval"); };
    s.start_recordings = [this] { calls.push_back("recordings"); };
    s.run_frame = [this] {
      calls.push_back("frame");
      ++frames;
      // The fixed 1000 shows up again as "pass 1000", which proves that the frame's time is handed
      // on to the pass.
      return uint64_t{1000};
    };
    s.pass = [this](uint64_t cpu_ns) {
      calls.push_back("pass " + std::to_string(cpu_ns));
      if (pass_takes) take_session_frame(clock);
      return pass_works;
    };
    s.exchange = [this] {
      calls.push_back("exchange");
      return exchange_works;
    };
    return s;
  }
  session_frames_result run(double due) {
    clock.due = due;
    return run_due_frames(clock, steps());
  }
};

// This is the whole list for one frame without holds. "clear audio" and "reset" are absent because
// they run only when their question is answered with yes.
const std::vector<std::string> one_turn{
    "quit?",  "lan held?", "players?",   "lan waiting?", "prepare",   "held?",   "monitor",
    "reset?", "interval",  "recordings", "frame",        "pass 1000", "exchange"};

TEST(session_frame_loop, a_turn_runs_its_steps_in_order) {
  recorder r;
  // 1.25 pays for one frame and leaves 0.25. As the list holds a single turn, the loop looks at
  // what is due before it asks about quitting again.
  const session_frames_result result = r.run(1.25);
  EXPECT_EQ(result.frames, 1);
  EXPECT_EQ(result.end, session_frames_end::none_due);
  EXPECT_EQ(r.calls, one_turn);
  EXPECT_DOUBLE_EQ(r.clock.due, 0.25);
}

TEST(session_frame_loop, whole_frames_due_run) {
  struct row {
    double due;
    int frames;
  };
  // Only whole frames count: 0.999 runs none and makes no call at all, while 2.5 runs two and
  // leaves 0.5.
  for (const row& c : {row{0.0, 0}, row{0.999, 0}, row{1.0, 1}, row{2.5, 2}, row{4.0, 4}}) {
    recorder r;
    EXPECT_EQ(r.run(c.due).frames, c.frames) << c.due;
    EXPECT_LT(r.clock.due, 1.0) << c.due;
    EXPECT_EQ(r.calls.empty(), c.frames == 0) << c.due;
  }
}

TEST(session_frame_loop, a_pass_that_takes_nothing_stops_after_four_turns) {
  recorder r;
  r.pass_takes = false;
  // Due stays at 1.0 after every turn, so without the limit this loop would never end.
  EXPECT_EQ(r.run(1.0).frames, 4);
}

TEST(session_frame_loop, holds_stop_the_turn_where_they_are_met) {
  struct row {
    const char* name;
    void (*set)(recorder&);
    session_frames_end end;
    int frames;
    const char* last_call;
  };
  // The last call shows how far the turn got. A hold met before the frame gives 0 frames, while a
  // failing pass or exchange gives 1, since the frame had already run.
  const row rows[] = {
      {"quit", [](recorder& r) { r.quit_after = 1; }, session_frames_end::quit, 1, "quit?"},
      {"held", [](recorder& r) { r.held = true; }, session_frames_end::held, 0, "clear audio"},
      {"a join or the retired cabinets' reset", [](recorder& r) { r.players_wait = true; },
       session_frames_end::players, 0, "players?"},
      {"reset", [](recorder& r) { r.reset_asked = true; }, session_frames_end::reset, 0, "reset"},
      {"reset fails",
       [](recorder& r) {
         r.reset_asked = true;
         r.reset_works = false;
       },
       session_frames_end::failed, 0, "reset"},
      {"pass fails", [](recorder& r) { r.pass_works = false; }, session_frames_end::failed, 1,
       "pass 1000"},
      // A linked LAN game: held by its host before the players are prepared,
      // a late peer's block likewise; an ended game with no room to go back
      // to after the frame it ran.
      {"lan held", [](recorder& r) { r.lan_held = true; }, session_frames_end::held, 0,
       "lan held?"},
      {"lan waiting", [](recorder& r) { r.lan_waiting = true; }, session_frames_end::waiting, 0,
       "lan waiting?"},
      {"exchange fails", [](recorder& r) { r.exchange_works = false; }, session_frames_end::failed,
       1, "exchange"},
  };
  for (const row& c : rows) {
    recorder r;
    c.set(r);
    // 3.5 leaves more frames due after the first, so an early stop comes from the row's condition
    // and not from running out of time.
    const session_frames_result result = r.run(3.5);
    EXPECT_EQ(result.end, c.end) << c.name;
    EXPECT_EQ(result.frames, c.frames) << c.name;
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.back(), c.last_call) << c.name;
  }
}

TEST(session_frame_loop, a_hold_restarts_the_counters_but_keeps_the_time) {
  for (bool lan : {false, true}) {
    recorder r;
    (lan ? r.lan_held : r.held) = true;
    r.clock.queued_avg = 5.0;
    r.clock.catch_up = 2.0;
    r.clock.first = false;
    r.clock.last_ns = 1234;
    r.run(2.0);
    // The two frames due are dropped, so they are not run in a burst once the hold ends.
    EXPECT_EQ(r.clock.due, 0.0);
    // The average goes back to 3.0 and not to zero.
    EXPECT_EQ(r.clock.queued_avg, 3.0);
    EXPECT_EQ(r.clock.catch_up, 0.0);
    EXPECT_TRUE(r.clock.first);
    EXPECT_EQ(r.clock.last_ns, 1234u);
    EXPECT_EQ(r.frames, 0);
  }
}

TEST(session_frame_loop, a_test_run_stops_at_its_frame_count_with_frames_still_due) {
  recorder r;
  r.quit_after = 2;
  const session_frames_result result = r.run(3.5);
  EXPECT_EQ(result.frames, 2);
  EXPECT_EQ(result.end, session_frames_end::quit);
  // Unlike a hold, a quit leaves the rest in place: 3.5 less two frames is 1.5.
  EXPECT_DOUBLE_EQ(r.clock.due, 1.5);
}

TEST(session_frame_loop, missing_steps_are_skipped) {
  session_clock clock;
  clock.due = 2.0;
  int frames = 0;
  // Only run_frame and pass are set. An unset question must count as no hold and an unset action
  // as success, or the two frames would not both run.
  session_frame_steps steps;
  steps.run_frame = [&frames] {
    ++frames;
    return uint64_t{0};
  };
  steps.pass = [&clock](uint64_t) {
    // The pass has to take the frame itself; without this the loop would go on to its turn limit
    // and give four frames.
    take_session_frame(clock);
    return true;
  };
  EXPECT_EQ(run_due_frames(clock, steps).frames, 2);
  EXPECT_EQ(frames, 2);
}

}  // namespace
