// The session frame on the main thread and on the frame thread: a frame that
// throws is told on the main thread and the next frame runs; and the rule
// for starting a frame early.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "base/log/log_capture.h"
#include "host/session/session_early_frame.h"
#include "host/session/session_frame_job.h"

namespace {

// Runs posted work through a session_frame_job, inline and on a frame thread, then checks the rule
// in cabinet_early_frame_allowed. The job is started once; after that each post is followed by one
// wait, whose result says whether the work finished without throwing, and failures are read back
// from a captured log. The early-frame table starts from one allowed set and changes it row by
// row. The switches test pins that the second argument wins: (true, true) gives false.
TEST(session_frame_job, the_switches_choose_the_thread) {
  EXPECT_FALSE(session_frame_thread_wanted(false, false));
  EXPECT_TRUE(session_frame_thread_wanted(true, false));
  EXPECT_FALSE(session_frame_thread_wanted(true, true));
  EXPECT_FALSE(session_frame_thread_wanted(false, true));
}

TEST(session_frame_job, a_frame_that_throws_is_told_on_the_main_thread_and_play_can_end) {
  // Both modes go through the same posts and must give the same results and log text; only the
  // thread that runs the work may differ.
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    session_frame_job job(threaded);
    job.start();
    log_capture log;
    log_scope scope(log.record());
    const std::thread::id main = std::this_thread::get_id();
    // The posted work writes ran_on and frames without a lock, so they may be read only after
    // wait() has returned.
    std::thread::id ran_on;
    int frames = 0;
    job.post([&] {
      ran_on = std::this_thread::get_id();
      ++frames;
    });
    EXPECT_TRUE(job.pending());
    EXPECT_TRUE(job.wait());
    EXPECT_FALSE(job.pending());
    EXPECT_EQ(ran_on == main, !threaded);

    job.post([] { throw std::logic_error("cabinet 2 is not in lockstep"); }, true);
    EXPECT_TRUE(job.early());
    EXPECT_FALSE(job.wait());
    EXPECT_EQ(log.text(), "two cabinets: cabinet 2 is not in lockstep\n");

    // An int carries no what() text, so the log line falls back to "unknown failure".
    job.post([] { throw 7; });
    EXPECT_FALSE(job.wait());
    // Work still runs after two failures: frames goes from 1 to 2, as the throwing posts never
    // touched it.
    job.post([&] { ++frames; });
    EXPECT_TRUE(job.wait());
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(log.text(),
              "two cabinets: cabinet 2 is not in lockstep\ntwo cabinets: unknown failure\n");
    EXPECT_TRUE(job.wait());  // nothing posted
  }
}

TEST(session_early_frame, every_condition_can_hold_the_frame_back) {
  // 0.5 is the lowest phase shown to pass, as the 0.49 row is refused. Fields not set here keep
  // defaults that must also allow the frame.
  const early_frame_conditions allowed{.frame_thread = true, .display_phase = 0.5};
  ASSERT_TRUE(cabinet_early_frame_allowed(allowed));
  struct row {
    const char* name;
    void (*change)(early_frame_conditions&);
    bool allowed;
  };
  const row rows[] = {
      {"no frame thread", [](early_frame_conditions& c) { c.frame_thread = false; }, false},
      {"two players", [](early_frame_conditions& c) { c.players = 2; }, false},
      {"a Live Monitor", [](early_frame_conditions& c) { c.live_monitor = true; }, false},
      {"not local multiplayer", [](early_frame_conditions& c) { c.local_multiplayer = false; },
       false},
      {"the menu", [](early_frame_conditions& c) { c.menu_open = true; }, false},
      {"the boot wait", [](early_frame_conditions& c) { c.boot_wait = true; }, false},
      {"a queued join", [](early_frame_conditions& c) { c.join_queued = true; }, false},
      {"another hold", [](early_frame_conditions& c) { c.held = true; }, false},
      {"the shot's frame next",
       [](early_frame_conditions& c) {
         // Next frame 10 is the shot's own frame 10, so it is held back; the row below, with next
         // frame 9, is allowed.
         c.shot_pending = true;
         c.shot_frame = 10;
         c.next_frame = 10;
       },
       false},
      {"before the shot's frame",
       [](early_frame_conditions& c) {
         c.shot_pending = true;
         c.shot_frame = 10;
         c.next_frame = 9;
       },
       true},
      {"the frame limit", [](early_frame_conditions& c) { c.frame_limit_reached = true; }, false},
      {"no smoothing", [](early_frame_conditions& c) { c.smoothing = false; }, false},
      {"under half a frame", [](early_frame_conditions& c) { c.display_phase = 0.49; }, false},
      {"a phase past one", [](early_frame_conditions& c) { c.display_phase = 1.7; }, true},
      {"the most sound", [](early_frame_conditions& c) { c.queued_bytes = 57'600; }, true},
      {"more sound", [](early_frame_conditions& c) { c.queued_bytes = 57'601; }, false},
      {"a LAN race waiting", [](early_frame_conditions& c) { c.lan_running = true; }, false},
      {"a LAN race ready",
       [](early_frame_conditions& c) {
         c.lan_running = true;
         c.lan_blocks_ready = true;
       },
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row changes a fresh copy, so no earlier row's change leaks into it.
    early_frame_conditions c = allowed;
    r.change(c);
    EXPECT_EQ(cabinet_early_frame_allowed(c), r.allowed);
  }
}

}  // namespace
