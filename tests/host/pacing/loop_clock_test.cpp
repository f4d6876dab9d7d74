// The loop's clock and the playback keep-alive, pass by pass.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "host/pacing/loop_clock.h"
#include "host/pacing/playback_keepalive.h"

namespace {

constexpr uint64_t ms = 1000000;

// One pass of the clock as the loop runs it.
struct clock_pass {
  uint64_t at_ns;
  int queued = 0;
  bool sound = true;
  bool tab = false;
};

struct pass_result {
  clock_time time;
  clock_frames frames;
};

pass_result run_pass(loop_clock& clock, const clock_pass& pass, double fixed_hz = 0.0) {
  pass_result out;
  out.time = step_clock_time(clock, {.now_ns = pass.at_ns, .fixed_step_hz = fixed_hz});
  out.frames = step_clock_frames(clock, {.dt = out.time.dt,
                                         .fps = 60,
                                         .tab = pass.tab,
                                         .sound = pass.sound,
                                         .queued_bytes = pass.queued,
                                         .fixed_step = fixed_hz > 0.0});
  clock.pacing.frames_run += out.frames.frames;
  cap_backlog(clock);
  return out;
}

loop_clock started_at(uint64_t now_ns) {
  loop_clock clock;
  restart_pacing_clock(clock, now_ns);
  return clock;
}

TEST(loop_clock, a_gap_is_one_frame_of_time_and_its_message_comes_five_times) {
  loop_clock clock = started_at(0);
  uint64_t now = 0;
  for (int gap = 1; gap <= 7; ++gap) {
    SCOPED_TRACE(gap);
    now += 600 * ms;
    const int64_t before = clock.pacing.frames_run;
    const pass_result pass = run_pass(clock, {.at_ns = now, .queued = 0});
    EXPECT_TRUE(pass.time.gap);
    EXPECT_DOUBLE_EQ(pass.time.gap_s, 0.6);
    EXPECT_EQ(pass.time.gap_message, gap <= 5);
    EXPECT_DOUBLE_EQ(pass.time.dt, pacing::gap_step_s);
    // One frame of time, and the empty queue grants one catch-up frame.
    EXPECT_EQ(clock.pacing.frames_run - before, gap == 1 ? 2 : pass.frames.frames);
    EXPECT_LE(pass.frames.frames, 2);
  }
  // Without sound a gap runs exactly the one frame of time.
  loop_clock silent = started_at(0);
  EXPECT_EQ(run_pass(silent, {.at_ns = 600 * ms, .sound = false}).frames.frames, 1);
}

TEST(loop_clock, a_fixed_step_ignores_the_real_time) {
  loop_clock clock = started_at(0);
  for (uint64_t now : {uint64_t{0}, 5000 * ms, 5001 * ms, 90000 * ms}) {
    const pass_result pass = run_pass(clock, {.at_ns = now, .sound = false}, 60.0);
    EXPECT_FALSE(pass.time.gap);
    EXPECT_DOUBLE_EQ(pass.time.dt, 1.0 / 60.0);
  }
  EXPECT_EQ(clock.gaps, 0);
}

// Under a fixed step the frames of each pass follow the steps alone: the
// sound queue, which the device drains in real time, whether empty, on
// target or over the stall level, neither stops the machine, nor adds
// catch-up frames, nor trims the rate. The same queues on the real clock do
// each of those.
TEST(loop_clock, a_fixed_steps_frames_do_not_follow_the_sound_queue) {
  const auto frames_of = [](bool sound, int queued, double fixed_hz) {
    loop_clock clock = started_at(0);
    std::vector<int> frames;
    for (int pass = 1; pass <= 120; ++pass) {
      const pass_result result = run_pass(clock,
                                          {.at_ns = static_cast<uint64_t>(pass) * 1000000000 / 60,
                                           .queued = queued,
                                           .sound = sound},
                                          fixed_hz);
      EXPECT_FALSE(result.frames.stall);
      EXPECT_DOUBLE_EQ(clock.machine_rate, pacing::machine_frame_rate);
      frames.push_back(result.frames.frames);
    }
    return frames;
  };
  const std::vector<int> silent = frames_of(false, 0, 60.0);
  EXPECT_EQ(std::accumulate(silent.begin(), silent.end(), 0), 115);
  for (int queued : {0, 10008, 40000, 56713, 400000}) {
    SCOPED_TRACE(queued);
    EXPECT_EQ(frames_of(true, queued, 60.0), silent);
  }
  // The real clock at the same pass times: an empty queue adds frames, one
  // over target slows the machine, a full one stops it.
  struct real_row {
    int queued;
    int more_than_steps;  // frames against the steps' 115: 1 more, -1 fewer, 0 none at all
  };
  for (const real_row& r : {real_row{0, 1}, real_row{40000, -1}, real_row{56713, 0}}) {
    SCOPED_TRACE(r.queued);
    loop_clock clock = started_at(0);
    int frames = 0;
    bool stalled = false;
    for (int pass = 1; pass <= 120; ++pass) {
      const pass_result result = run_pass(
          clock, {.at_ns = static_cast<uint64_t>(pass) * 1000000000 / 60, .queued = r.queued});
      frames += result.frames.frames;
      stalled = stalled || result.frames.stall;
    }
    EXPECT_EQ(stalled, r.more_than_steps == 0);
    switch (r.more_than_steps) {
      case 1:
        EXPECT_GT(frames, 115);
        break;
      case -1:
        EXPECT_LT(frames, 115);
        break;
      default:
        EXPECT_EQ(frames, 0);
    }
  }
}

TEST(loop_clock, an_empty_queue_grants_three_catch_up_frames_then_one_per_100_frames) {
  loop_clock clock = started_at(0);
  // Passes of 1 ms with nothing queued, for 3 s.
  std::vector<int> grants;  // the pass of each granted catch-up frame
  uint64_t now = 0;
  for (int pass = 0; pass < 3000; ++pass) {
    now += ms;
    const double debt = clock.pacing.catch_up_debt;
    const pass_result result = run_pass(clock, {.at_ns = now, .queued = 0});
    // Never more than one above the pass limit (1 at these pass times).
    EXPECT_LE(result.frames.frames, 2);
    for (double d = debt; d + 0.5 < clock.pacing.catch_up_debt; d += 1.0) grants.push_back(pass);
  }
  // Three at once (two in the first pass, the pass limit plus one), then one
  // when the debt has decayed below 2: about 99 frames of time later.
  ASSERT_EQ(grants.size(), 4u);
  EXPECT_EQ(grants[0], 0);
  EXPECT_EQ(grants[1], 0);
  EXPECT_EQ(grants[2], 1);
  EXPECT_NEAR(grants[3] / 1000.0 * clock.machine_rate, 99.0, 2.0);
}

TEST(loop_clock, the_stall_boundary_and_its_message) {
  struct row {
    int queued;
    bool stall;
  };
  for (const row& r : {row{56712, false}, row{56713, true}}) {
    SCOPED_TRACE(r.queued);
    loop_clock clock = started_at(0);
    // A whole frame of time is due.
    const pass_result pass = run_pass(clock, {.at_ns = 20 * ms, .queued = r.queued});
    EXPECT_EQ(pass.frames.stall, r.stall);
    EXPECT_EQ(pass.frames.stall_message, r.stall);
    EXPECT_EQ(pass.frames.frames, r.stall ? 0 : 1);
    if (r.stall) {
      EXPECT_EQ(pass.frames.stall_ms, static_cast<int>(56713 * 1000.0 / 191900.59825126553));
      // Reported once per run.
      EXPECT_FALSE(run_pass(clock, {.at_ns = 40 * ms, .queued = r.queued}).frames.stall_message);
    }
  }
}

TEST(loop_clock, the_rate_follows_the_smoothed_queue) {
  struct row {
    int queued;
    double rate;
  };
  const row table[] = {
      {10008, 57.52416014726185},                 // on target: the board's own rate
      {10008 + 3336, 57.52416014726185 * 0.995},  // one frame over: 0.5 % slower
      {0, 57.52416014726185 * 1.01},              // far under: capped
      {40000, 57.52416014726185 * 0.99},          // far over: capped
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.queued);
    loop_clock clock = started_at(0);
    clock.smoothed_queue_bytes = r.queued;
    step_clock_frames(clock, {.dt = 0.0, .sound = true, .queued_bytes = r.queued});
    EXPECT_NEAR(clock.machine_rate, r.rate, 1e-12);
  }
  // Without a stream, and with fast-forward, the rate is exact too.
  loop_clock clock = started_at(0);
  clock.smoothed_queue_bytes = 40000;
  step_clock_frames(clock, {.dt = 0.01, .tab = true, .sound = true, .queued_bytes = 40000});
  EXPECT_DOUBLE_EQ(clock.machine_rate, pacing::machine_frame_rate);
}

TEST(loop_clock, fast_forward_runs_eight_frames_a_pass) {
  loop_clock clock = started_at(0);
  for (int pass = 1; pass <= 3; ++pass) {
    EXPECT_EQ(run_pass(clock, {.at_ns = pass * ms, .queued = 80000, .tab = true}).frames.frames, 8);
  }
  EXPECT_EQ(clock.pacing.frames_run, 24);
}

TEST(loop_clock, pictures_follow_the_display_rate) {
  struct row {
    int fps;
    double pass_s;
    int pictures_in_12_passes;
  };
  for (const row& r : {row{30, 1 / 60.0, 6}, row{60, 1 / 60.0, 12}, row{120, 1 / 60.0, 12},
                       row{60, 1 / 120.0, 6}}) {
    SCOPED_TRACE(r.fps);
    loop_clock clock = started_at(0);
    clock.display_phase = 0.0;
    int pictures = 0;
    for (int pass = 0; pass < 12; ++pass)
      pictures += step_clock_frames(clock, {.dt = r.pass_s, .fps = r.fps}).picture_due;
    EXPECT_EQ(pictures, r.pictures_in_12_passes);
  }
}

TEST(loop_clock, vsync_passes_snap_to_whole_refresh_periods) {
  // A 144 Hz display: passes measured a little off one period are paced as
  // exactly one, the drift pulled in by a tenth each pass.
  loop_clock clock = started_at(0);
  const double period = 1.0 / 144.0;
  clock.pacing.smoothed_dt_s = period;
  uint64_t now = 0;
  double paced = 0.0;
  const double jitter[] = {1.05, 0.95, 1.1, 0.9, 1.0, 1.02};
  for (double j : jitter) {
    now += static_cast<uint64_t>(period * j * 1e9);
    const clock_time t =
        step_clock_time(clock, {.now_ns = now, .even_pacing = true, .refresh_hz = 144.0});
    EXPECT_NEAR(t.dt, period, 0.1 * period);
    paced += t.dt;
  }
  EXPECT_NEAR(clock.pacing.even_paced_s, paced, 1e-12);
  // Passes far from a whole number of periods are not snapped.
  loop_clock off = started_at(0);
  off.pacing.smoothed_dt_s = 1.5 * period;
  const clock_time t = step_clock_time(off, {.now_ns = static_cast<uint64_t>(1.5 * period * 1e9),
                                             .even_pacing = true,
                                             .refresh_hz = 144.0});
  EXPECT_NEAR(t.dt, 1.5 * period, 1e-9);
  EXPECT_EQ(off.pacing.even_real_s, 0.0);
}

TEST(playback_keepalive, reopens_a_stalled_device_after_two_seconds_once) {
  struct row {
    uint64_t now_ms;
    int queued;
    const char* reason;  // null: left alone
  };
  const row table[] = {
      {0, 10008, nullptr},
      {1900, 10008, nullptr},
      {2000, 10008, "playback stalled"},  // two seconds without progress
      {3000, 10008, nullptr},
      {3999, 10008, nullptr},
      {4000, 10008, "playback stalled"},  // not again within the next two seconds
      {4500, 6000, nullptr},              // refilled after the reopen
      {5000, 3000, nullptr},              // moving again
      {6900, 3000, nullptr},
      {7000, 3000, "playback stalled"},
  };
  playback_keepalive keepalive;
  for (const row& r : table) {
    SCOPED_TRACE(r.now_ms);
    const char* reason = playback_reopen_reason(
        keepalive,
        {.stream = true, .queued = r.queued, .expect_playing = true, .now_ms = r.now_ms});
    if (r.reason) {
      ASSERT_NE(reason, nullptr);
      EXPECT_STREQ(reason, r.reason);
    } else {
      EXPECT_EQ(reason, nullptr) << reason;
    }
  }
}

TEST(playback_keepalive, retries_a_missing_stream_and_reopens_on_resume) {
  playback_keepalive keepalive;
  std::vector<uint64_t> retries;
  for (uint64_t now = 0; now <= 6000; now += 500)
    if (const char* reason = playback_reopen_reason(keepalive, {.now_ms = now})) {
      EXPECT_STREQ(reason, "retrying playback");
      retries.push_back(now);
    }
  EXPECT_EQ(retries, (std::vector<uint64_t>{0, 2000, 4000, 6000}));

  playback_keepalive resumed;
  EXPECT_STREQ(playback_reopen_reason(resumed, {.stream = true,
                                                .queued = 10008,
                                                .expect_playing = true,
                                                .now_ms = 10,
                                                .resuming = true}),
               "resuming after suspension");
  // While paused the queue is expected to stand still.
  playback_keepalive paused;
  for (uint64_t now = 0; now <= 10000; now += 1000)
    EXPECT_EQ(playback_reopen_reason(paused, {.stream = true, .queued = 10008, .now_ms = now}),
              nullptr);
}

// A clock gap drops the queue and leaves the device open: the queue that
// fills again afterwards is no stall, however long the gap was, until the
// device has had two seconds to play it.
TEST(playback_keepalive, a_gap_that_restarts_the_queue_reopens_nothing_until_a_real_stall) {
  playback_keepalive keepalive;
  const auto check = [&keepalive](uint64_t now_ms, int queued) {
    return playback_reopen_reason(
        keepalive, {.stream = true, .queued = queued, .expect_playing = true, .now_ms = now_ms});
  };
  EXPECT_EQ(check(0, 3336), nullptr);
  EXPECT_EQ(check(100, 3336), nullptr);  // standing still since 0
  // A pass of 3 s (a display change on a loaded machine), then the restart.
  playback_queue_restarted(keepalive, 3100);
  EXPECT_EQ(check(3110, 3336), nullptr);
  EXPECT_EQ(check(3120, 6672), nullptr);
  EXPECT_EQ(check(5000, 6672), nullptr);
  // The device really stopped: two seconds after the restart it is reopened.
  const char* reason = check(5110, 6672);
  ASSERT_NE(reason, nullptr);
  EXPECT_STREQ(reason, "playback stalled");
}

}  // namespace
