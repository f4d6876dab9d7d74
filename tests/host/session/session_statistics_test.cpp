// The title statistics' window title and perf line from known samples, and
// their reset.
#include "host/session/session_statistics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint64_t ms = 1'000'000;

struct counted_session {
  session_statistics stats;
  cabinet_pass_state pass;
};

// 120 frames in 2 s: each took 2 ms on the CPU (one 20 ms, slow), 4 ms
// apart (one 30 ms, late); 60 views drawn in 1 ms and 60 presents of 3 ms;
// 240 loops that slept 0.5 ms each; 12 ms of mixing.
counted_session counted() {
  counted_session s;
  s.stats.start_ns = 1000 * ms;
  for (int i = 0; i < 120; ++i) {
    s.pass.stats.cpu_times.push_back(i == 7 ? 20 * ms : 2 * ms);
    s.pass.stats.intervals.push_back(i == 9 ? 30 * ms : 4 * ms);
  }
  s.pass.stats.slow = 1;
  s.pass.stats.late = 1;
  s.pass.sound_ns = 12 * ms;
  for (int i = 0; i < 60; ++i) {
    s.stats.draw_ns.push_back(1 * ms);
    s.stats.present_ns.push_back(3 * ms);
  }
  s.stats.loops = 240;
  s.stats.sleep_ns = 120 * ms;
  return s;
}

TEST(session_statistics, the_title_gives_the_rate_and_the_average_times) {
  counted_session s = counted();
  EXPECT_EQ(session_title_text("Brumvale", s.stats, s.pass, 3000 * ms),
            "Brumvale | 60.0 FPS | CPU 2.15 ms | Draw 1.00 ms | Present 3.00 ms");
}

TEST(session_statistics, the_perf_line_gives_every_figure) {
  counted_session s = counted();
  EXPECT_EQ(session_perf_line(1, s.stats, s.pass, 3000 * ms),
            "two cabinets perf: 1 cabinet(s), 120 frames in 2.00s (60.0 fps), frame interval "
            "p50/p95/max 4.00/4.00/30.00 ms (1 >26ms), emulation avg/p95/max 2.15/2.00/20.00 ms "
            "(1 >17.38ms), mix 0.10 ms/frame, render avg/p95 1.00/1.00 ms/view (60 views), "
            "compose/present avg/p95 3.00/3.00 ms (60 presents, 30.0 presents/s), idle 0.50 "
            "ms/loop, 2.00 loops/frame\n");
}

TEST(session_statistics, a_reset_starts_the_count_again_at_the_last_job_start) {
  counted_session s = counted();
  s.pass.stats.previous_start_ns = 2500 * ms;
  reset_session_statistics(s.stats, s.pass, 4000 * ms);
  EXPECT_EQ(s.stats.start_ns, 4000 * ms);
  EXPECT_EQ(counted_frames(s.pass), 0u);
  EXPECT_TRUE(s.stats.draw_ns.empty());
  EXPECT_EQ(s.stats.loops, 0u);
  EXPECT_EQ(s.pass.stats.late, 0u);
  EXPECT_EQ(s.pass.sound_ns, 0u);
  EXPECT_EQ(s.pass.stats.previous_start_ns, 2500 * ms) << "the next interval still counts";
  EXPECT_EQ(session_title_text("B", s.stats, s.pass, 4000 * ms),
            "B | 0.0 FPS | CPU 0.00 ms | Draw 0.00 ms | Present 0.00 ms");
}

}  // namespace
