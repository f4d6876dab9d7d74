// The session clock's rules, pass by pass, and its sleep deadlines.
#include <gtest/gtest.h>

#include <cmath>

#include "host/session/session_clock.h"

namespace {

// Times are in nanoseconds, so 10 * ms is ten milliseconds.
constexpr uint64_t ms = 1'000'000;
constexpr double rate = session_pacing::machine_rate;

// The cast drops the fraction of a byte: one frame of 3337.728 bytes becomes 3337. That is why
// results computed from a queue are compared with a small tolerance.
uint64_t bytes_of_frames(double frames) {
  return static_cast<uint64_t>(frames * session_pacing::frame_bytes);
}

// Both clocks start at 0, so now_ns in these tests is also the time elapsed since the start.
session_clock started() {
  session_clock clock;
  start_session_clock(clock, 0, 0);
  return clock;
}

// Frames run while one is due, as the frame loop does.
int run_due(session_clock& clock) {
  int frames = 0;
  // Taking a frame has to lower due, or this loop would not end. The fraction below 1 stays in the
  // clock and counts toward the next pass.
  while (clock.due >= 1.0) {
    take_session_frame(clock);
    ++frames;
  }
  return frames;
}

TEST(session_clock, a_frame_of_sound_is_its_share_of_a_second) {
  EXPECT_NEAR(session_pacing::frame_bytes, 3337.728, 1e-3);
}

TEST(session_clock, without_audio_frames_follow_elapsed_time_at_most_four_a_pass) {
  struct row {
    uint64_t dt_ns;
    double due;
  };
  // The 69 ms row puts the rate at about 57.52 frames a second, 3.969 / 0.069. At that rate 100 ms
  // would be 5.75 frames, so it is cut to 4, as is a stall of three seconds.
  const row rows[] = {
      {10 * ms, rate * 0.010}, {50 * ms, rate * 0.050}, {69 * ms, 3.969},
      {100 * ms, 4.0},         {3000 * ms, 4.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dt_ns);
    session_clock clock = started();
    const session_clock_step step = step_session_clock(clock, {.now_ns = r.dt_ns});
    EXPECT_TRUE(step.frames);
    EXPECT_NEAR(clock.due, r.due, 1e-3);
    // Without audio no queue has been measured, so the clock still waits for its first
    // measurement.
    EXPECT_TRUE(clock.first);
  }
  // A second of 10 ms passes runs the machine's rate.
  session_clock clock = started();
  int frames = 0;
  for (int pass = 1; pass <= 100; ++pass) {
    step_session_clock(clock, {.now_ns = pass * 10 * ms});
    frames += run_due(clock);
  }
  // A hundred passes of 10 ms make one second, which gives 57 whole frames. The remaining half
  // frame is still in due.
  EXPECT_EQ(frames, static_cast<int>(rate));
}

TEST(session_clock, more_than_three_tenths_of_a_second_queued_holds_due_below_one) {
  for (double start_due : {0.2, 0.999, 1.5, 3.7}) {
    SCOPED_TRACE(start_due);
    session_clock clock = started();
    // Clearing first skips the opening fill of the queue, so only the rule for a full queue acts
    // on due.
    clock.first = false;
    clock.due = start_due;
    const session_clock_step step = step_session_clock(
        clock, {.now_ns = 10 * ms, .audio = true, .queued_bytes = bytes_of_frames(rate * 0.3 + 1)});
    EXPECT_FALSE(step.frames);
    EXPECT_TRUE(step.full);
    // The pass adds no time while the queue is full: 0.2 stays 0.2, and 1.5 and 3.7 are cut to
    // 0.999. Just under one, the next frame can come soon after the queue drains.
    EXPECT_DOUBLE_EQ(clock.due, std::min(start_due, 0.999));
    EXPECT_EQ(run_due(clock), 0);
  }
  // Just at three tenths the frames go on.
  session_clock clock = started();
  clock.first = false;
  // The queue is a hundredth of a frame, about 33 bytes, under the limit, so rounding to whole
  // bytes cannot push it over.
  const session_clock_step step = step_session_clock(
      clock,
      {.now_ns = 10 * ms, .audio = true, .queued_bytes = bytes_of_frames(rate * 0.3 - 0.01)});
  EXPECT_TRUE(step.frames);
  EXPECT_FALSE(step.full);
}

TEST(session_clock, the_first_measurement_fills_the_queue_and_the_catch_up_is_held_back) {
  session_clock clock = started();
  // One frame queued: two more are due at once.
  step_session_clock(clock, {.now_ns = 0, .audio = true, .queued_bytes = bytes_of_frames(1.0)});
  EXPECT_FALSE(clock.first);
  // The queue is filled up to three frames, so one already queued leaves 3 - 1 = 2 due.
  EXPECT_NEAR(clock.due, 2.0, 1e-3);
  EXPECT_DOUBLE_EQ(clock.catch_up, 3.0);
  EXPECT_EQ(run_due(clock), 2);

  // With the queue empty on every 10 ms pass, no extra frame comes until the
  // grant has decayed below two frames (at 0.01 x rate frames a second).
  int extra_pass = 0;
  // The loop ends at the first extra frame. The bound of 300 passes only keeps a failing test from
  // running on, and extra_pass then stays 0.
  for (int pass = 1; pass <= 300 && extra_pass == 0; ++pass) {
    const double before = clock.catch_up;
    step_session_clock(clock, {.now_ns = pass * 10 * ms, .audio = true, .queued_bytes = 0});
    // The grant otherwise only shrinks from pass to pass, so a rise marks the pass that gave an
    // extra frame.
    if (clock.catch_up > before) extra_pass = pass;
    run_due(clock);
  }
  // The grant must fall by one frame, from 3 to 2. Each pass of 0.01 s takes off 57.52 x 0.01 x
  // 0.01 = 0.00575, and 1 / 0.00575 is 173.8, so the extra frame comes on pass 174.
  EXPECT_EQ(extra_pass, static_cast<int>(std::ceil(1.0 / (rate * 0.01 * 0.01))));
}

TEST(session_clock, the_queue_trims_the_rate_by_at_most_one_per_cent) {
  struct row {
    double queued_frames;  // held there long enough to settle the average
    double factor;
  };
  // Each frame queued beyond three slows the clock by half a per cent. Four give 0.995; six would
  // give 0.985 but stop at the limit of 0.99.
  const row rows[] = {{3.0, 1.0}, {4.0, 0.995}, {6.0, 0.99}, {12.0, 0.99}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.queued_frames);
    session_clock clock = started();
    clock.first = false;
    // The average is set to the same value as the queue, so smoothing has nothing to move and the
    // factor can be checked after one pass.
    clock.queued_avg = r.queued_frames;
    step_session_clock(
        clock,
        {.now_ns = 10 * ms, .audio = true, .queued_bytes = bytes_of_frames(r.queued_frames)});
    EXPECT_NEAR(clock.due, rate * 0.010 * r.factor, 1e-6);
  }
}

// A stepped pace moves one step a pass whatever the monotonic clock says,
// and the real clock's pace is that clock.
TEST(session_clock, a_stepped_pace_moves_one_step_a_pass) {
  // A step rate of zero, or a negative one as below, selects the real clock. Stepping it has no
  // effect, and the time passed in comes back unchanged.
  session_pace real = make_session_pace(0.0, 5 * ms);
  EXPECT_FALSE(session_pace_stepped(real));
  step_session_pace(real);
  EXPECT_EQ(session_pace_ns(real, 123 * ms), 123 * ms);
  EXPECT_FALSE(session_pace_stepped(make_session_pace(-60.0, 5 * ms)));

  // At 100 Hz a step is 10 ms, counted from the start time of 5 ms. Three steps give 5 + 30 = 35
  // ms, whatever time the caller passes in.
  session_pace pace = make_session_pace(100.0, 5 * ms);
  ASSERT_TRUE(session_pace_stepped(pace));
  EXPECT_EQ(session_pace_ns(pace, 999 * ms), 5 * ms);
  for (int pass = 0; pass < 3; ++pass) step_session_pace(pace);
  EXPECT_EQ(session_pace_ns(pace, 1 * ms), 35 * ms);
}

// Stepped, the frames follow the steps alone: the sound queued, full or
// empty, neither holds a frame nor adds one, and a step longer than the real
// clock's tenth-of-a-second cap counts whole (up to four frames due).
TEST(session_clock, stepped_frames_follow_the_step_whatever_the_sound) {
  struct row {
    const char* what;
    double step_hz;
    uint64_t queued_bytes;
    int frames;  // in 100 passes
  };
  // A hundred steps at 100 Hz are one second, so 57 frames run however much sound is queued. At 5
  // Hz a step of 200 ms is worth 11.5 frames, cut to 4, so a hundred passes run 400.
  const row rows[] = {
      {"no sound queued", 100.0, 0, static_cast<int>(rate)},
      {"a full queue", 100.0, bytes_of_frames(rate * 0.3 + 1), static_cast<int>(rate)},
      {"an hour queued", 100.0, bytes_of_frames(rate * 3600), static_cast<int>(rate)},
      {"passes of a fifth of a second", 5.0, 0, 400},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    session_pace pace = make_session_pace(r.step_hz, 0);
    session_clock clock = started();
    int frames = 0;
    for (int pass = 1; pass <= 100; ++pass) {
      step_session_pace(pace);
      const session_clock_step step = step_session_clock(clock, {.now_ns = session_pace_ns(pace, 0),
                                                                 .audio = true,
                                                                 .queued_bytes = r.queued_bytes,
                                                                 .stepped = true});
      EXPECT_TRUE(step.frames);
      EXPECT_FALSE(step.full);
      frames += run_due(clock);
    }
    EXPECT_EQ(frames, r.frames);
  }
}

TEST(session_clock, fast_forward_runs_four_frames_a_pass_and_restarts_the_measurement) {
  session_clock clock = started();
  clock.first = false;
  clock.catch_up = 2.0;
  for (int pass = 1; pass <= 3; ++pass) {
    // The passes are 1 ms apart, worth about 0.06 of a frame, so the four frames come from fast
    // forward and not from elapsed time.
    step_session_clock(
        clock,
        {.now_ns = pass * ms, .fast = true, .audio = true, .queued_bytes = bytes_of_frames(10)});
    EXPECT_EQ(run_due(clock), 4);
    // The queue is measured afresh once normal speed returns. Its average goes back to the three
    // frames aimed for and the grant to zero, so nothing from fast forward trims the rate later.
    EXPECT_TRUE(clock.first);
    EXPECT_DOUBLE_EQ(clock.queued_avg, 3.0);
    EXPECT_DOUBLE_EQ(clock.catch_up, 0.0);
  }
}

TEST(session_clock, a_pause_runs_nothing_and_restarts_the_counters) {
  session_clock clock = started();
  clock.due = 2.5;
  clock.catch_up = 1.0;
  clock.first = false;
  const session_clock_step step = step_session_clock(clock, {.now_ns = 30 * ms, .paused = true});
  EXPECT_FALSE(step.frames);
  EXPECT_EQ(clock.due, 0.0);
  EXPECT_EQ(clock.catch_up, 0.0);
  EXPECT_TRUE(clock.first);
  // The clock keeps up with the time while paused. Otherwise the first pass after the pause would
  // count the whole pause as frames due.
  EXPECT_EQ(clock.last_ns, 30 * ms);
}

TEST(session_clock, a_gap_is_more_than_half_a_second_of_the_sleep_inclusive_clock) {
  struct row {
    uint64_t after_ns;
    bool gap;
  };
  // The limit itself is not a gap: 500 ms passes and one nanosecond more does not.
  const row rows[] = {{16 * ms, false}, {500 * ms, false}, {500 * ms + 1, true}, {600 * ms, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.after_ns);
    session_clock clock;
    // The two clocks start at different values here, so mixing them up would show in the result.
    start_session_clock(clock, 0, 1000 * ms);
    EXPECT_EQ(session_clock_gap(clock, 1000 * ms + r.after_ns), r.gap);
    // The time of the pass is stored whether or not a gap was found, so a gap is measured between
    // neighbouring passes and not from the start.
    EXPECT_EQ(clock.prev_pass_ns, 1000 * ms + r.after_ns);
  }
  // After the gap's restart the lost time is not run.
  session_clock clock = started();
  ASSERT_TRUE(session_clock_gap(clock, 600 * ms));
  restart_session_clock(clock, 600 * ms);
  step_session_clock(clock, {.now_ns = 610 * ms});
  // Only the 10 ms since the restart count. The 600 ms before it would have brought a burst of
  // frames.
  EXPECT_NEAR(clock.due, rate * 0.010, 1e-9);
}

TEST(session_clock, sleep_deadlines) {
  struct row {
    const char* name;
    double due;
    session_sleep_inputs in;
    bool waiting;
    bool sleep;
    uint64_t deadline;
    uint64_t picture_ns = 0;  // what the pictures lately took
  };
  constexpr uint64_t now = 100 * ms;
  // With 0.9 of a frame due, 0.1 is left, about 1.74 ms; with 0.2 due, 0.8 is left, about 13.9 ms.
  // Rounding up keeps the wake from coming before the frame is due.
  const uint64_t frame_left = static_cast<uint64_t>(std::ceil(0.1 / rate * 1e9));
  const uint64_t frames_left = static_cast<uint64_t>(std::ceil(0.8 / rate * 1e9));
  // A pass sleeps at most 8 ms, or 1 ms when pictures are skipped or a boot is waited for, and an
  // earlier frame or picture shortens that. A due of 2.0 keeps the next frame out of the choice.
  // Where a picture takes 3 ms, one overdue with the frame 1.74 ms away would run past it, so the
  // frame sets the deadline. One due in 3 ms ends at 6 ms, well before the frame at 13.9 ms, and
  // keeps its own time.
  const row rows[] = {
      {"a pass that drew", 2.0, {.now_ns = now}, false, true, now + 8 * ms},
      {"pictures skipped", 2.0, {.now_ns = now, .pictures_skipped = true}, false, true, now + ms},
      {"boot wait while waiting", 2.0, {.now_ns = now, .boot_wait = true}, true, true, now + ms},
      {"boot wait, not waiting",
       2.0,
       {.now_ns = now, .boot_wait = true},
       false,
       false,
       now + 8 * ms},
      {"the next frame sooner", 0.9, {.now_ns = now}, false, true, now + frame_left},
      {"the next frame later", 0.2, {.now_ns = now}, false, true, now + 8 * ms},
      {"paused ignores the frame", 0.9, {.now_ns = now, .paused = true}, false, true, now + 8 * ms},
      {"the next picture",
       2.0,
       {.now_ns = now, .next_picture_ns = now + 3 * ms},
       false,
       true,
       now + 3 * ms},
      {"skipped ignores the picture",
       2.0,
       {.now_ns = now, .pictures_skipped = true, .next_picture_ns = now + ms / 2},
       false,
       true,
       now + ms},
      {"a picture overdue",
       2.0,
       {.now_ns = now, .next_picture_ns = now - ms},
       false,
       false,
       now - ms},
      // A picture due shortly before the next frame follows the frame; one
      // due long enough before it does not, nor one the frame does not hold.
      {"a picture waits for the frame",
       0.2,
       {.now_ns = now, .next_picture_ns = now + frames_left - 2 * ms},
       false,
       true,
       now + 8 * ms,
       3 * ms},
      {"an overdue picture waits for the frame",
       0.9,
       {.now_ns = now, .next_picture_ns = now - ms},
       false,
       true,
       now + frame_left,
       3 * ms},
      {"a picture long before the frame",
       0.2,
       {.now_ns = now, .next_picture_ns = now + 3 * ms},
       false,
       true,
       now + 3 * ms,
       3 * ms},
      {"a picture while paused",
       0.9,
       {.now_ns = now, .paused = true, .next_picture_ns = now + ms},
       false,
       true,
       now + ms,
       3 * ms},
      {"fast forward", 2.0, {.now_ns = now, .fast_forward = true}, false, false, now + 8 * ms},
      {"fast forward paused",
       2.0,
       {.now_ns = now, .paused = true, .fast_forward = true},
       false,
       true,
       now + 8 * ms},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    session_clock clock;
    start_session_clock(clock, now, now);
    clock.due = r.due;
    clock.waiting = r.waiting;
    clock.picture_ns = r.picture_ns;
    const session_sleep s = session_sleep_deadline(clock, r.in);
    EXPECT_EQ(s.sleep, r.sleep);
    EXPECT_NEAR(static_cast<double>(s.deadline_ns), static_cast<double>(r.deadline), 1.0);
  }
}

TEST(session_clock, pictures_wait_for_a_frame_due_sooner_than_they_take) {
  session_clock clock = started();
  clock.due = 0.5;  // the next frame at half a frame from 0
  const uint64_t frame = session_next_frame_ns(clock, {});
  EXPECT_NEAR(static_cast<double>(frame), 0.5 / rate * 1e9, 1.0);
  // Zero means there is no coming frame to wait for: the clock is paused, runs fast or already has
  // a whole frame due.
  EXPECT_EQ(session_next_frame_ns(clock, {.paused = true}), 0u);
  EXPECT_EQ(session_next_frame_ns(clock, {.fast = true}), 0u);
  clock.due = 1.0;
  EXPECT_EQ(session_next_frame_ns(clock, {}), 0u);

  // Nothing taken yet: nothing waits.
  EXPECT_FALSE(session_pictures_wait_for_frame(clock, frame - ms, frame));
  note_session_pictures(clock, 4 * ms);
  // Pictures take 4 ms here. Started 3 ms before the frame they would delay it, so they wait; with
  // 5 ms left they fit. At the frame's own time, or with no frame time, they do not wait.
  EXPECT_TRUE(session_pictures_wait_for_frame(clock, frame - 3 * ms, frame));
  EXPECT_FALSE(session_pictures_wait_for_frame(clock, frame - 5 * ms, frame));
  EXPECT_FALSE(session_pictures_wait_for_frame(clock, frame, frame));
  EXPECT_FALSE(session_pictures_wait_for_frame(clock, frame - ms, 0));

  // A longer pass counts at once, a shorter one an eighth of the way, and
  // none counts beyond half a frame.
  note_session_pictures(clock, 2 * ms);
  // The step is an eighth of the difference: 4 + (2 - 4) / 8 = 3.75 ms. One quick pass therefore
  // barely lowers the estimate.
  EXPECT_EQ(clock.picture_ns, 4 * ms - ms / 4);
  note_session_pictures(clock, 30 * ms);
  // The limit keeps one slow pass of 30 ms from holding pictures back for most of the time between
  // frames.
  EXPECT_EQ(clock.picture_ns, session_pacing::most_picture_ns);
}

TEST(session_clock, pictures_wait_two_milliseconds_for_a_late_peer) {
  session_clock clock = started();
  clock.waiting = true;
  EXPECT_TRUE(session_pictures_skipped(clock, 50 * ms, false));
  // The first waiting pass notes when the wait began, and later passes measure from there: 51 ms
  // is one millisecond in and still skips, 52 ms reaches two and draws.
  EXPECT_EQ(clock.wait_since_ns, 50 * ms);
  EXPECT_TRUE(session_pictures_skipped(clock, 51 * ms, false));
  EXPECT_FALSE(session_pictures_skipped(clock, 51 * ms, true));  // the menu, a shot
  EXPECT_FALSE(session_pictures_skipped(clock, 52 * ms, false));
  clock.waiting = false;
  EXPECT_FALSE(session_pictures_skipped(clock, 53 * ms, false));
  // A pass that is not waiting clears the start. Without that, the new wait at 60 ms would be
  // measured from 50 ms and its pictures would not be skipped.
  EXPECT_EQ(clock.wait_since_ns, 0u);
  clock.waiting = true;
  EXPECT_TRUE(session_pictures_skipped(clock, 60 * ms, false));
}

}  // namespace
