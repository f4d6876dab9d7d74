/*
 * Turns elapsed time into a count of machine frames due, and works out how long a pass may rest.
 * Each step adds time multiplied by the machine rate to `due`. With sound playing, the queue's
 * smoothed length trims that rate, and a short queue earns extra frames. The step also leaves its
 * time in `last_ns`, from which the next frame's due time is predicted, so the sleep deadline
 * relies on the step having run first. All times are unsigned nanoseconds and must not run
 * backwards.
 */
#include "host/session/session_clock.h"

#include <algorithm>
#include <cmath>

namespace sp = session_pacing;

session_pace make_session_pace(double step_hz, uint64_t now_ns) {
  session_pace pace;
  if (step_hz > 0.0) {
    // 60 Hz gives 16,666,667 ns. The floor of 1 matters because a `step_ns` of 0 means the real
    // clock.
    pace.step_ns = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1e9 / step_hz)));
    pace.stepped_ns = now_ns;
  }
  return pace;
}

void start_session_clock(session_clock& clock, uint64_t now_ns, uint64_t boot_ns) {
  restart_session_clock(clock, now_ns);
  clock.prev_pass_ns = boot_ns;
  clock.waiting = false;
  clock.wait_since_ns = 0;
}

void restart_session_counters(session_clock& clock) {
  clock.due = 0.0;
  clock.queued_avg = sp::queue_target;
  clock.catch_up = 0.0;
  clock.first = true;
}

void restart_session_clock(session_clock& clock, uint64_t now_ns) {
  restart_session_counters(clock);
  clock.last_ns = now_ns;
}

bool session_clock_gap(session_clock& clock, uint64_t boot_ns) {
  const bool gap = boot_ns - clock.prev_pass_ns > sp::gap_ns;
  clock.prev_pass_ns = boot_ns;
  return gap;
}

session_clock_step step_session_clock(session_clock& clock, const session_clock_inputs& in) {
  session_clock_step out;
  // Taken before any early return, so time spent paused is never counted as frames afterwards.
  const uint64_t dt_ns = in.now_ns - clock.last_ns;
  clock.last_ns = in.now_ns;
  if (in.paused) {
    restart_session_counters(clock);
    out.frames = false;
    return out;
  }
  if (in.fast) {
    clock.first = true;
    clock.queued_avg = sp::queue_target;
    // At the default rate the product is about 4: a fast pass is given a full count, set rather
    // than added.
    clock.due = std::min(sp::most_due, clock.rate * 0.069536);
    clock.catch_up = 0.0;
    return out;
  }
  // A stepped pass is one step long, however long the pass really took.
  const double dt = in.stepped ? static_cast<double>(dt_ns) / 1e9
                               : std::min(0.1, static_cast<double>(dt_ns) / 1e9);
  if (!in.audio || in.stepped) {
    clock.due = std::min(sp::most_due, clock.due + clock.rate * dt);
    clock.first = true;
    clock.catch_up = std::max(0.0, clock.catch_up - clock.rate * dt * 0.01);
    return out;
  }
  const double q = static_cast<double>(in.queued_bytes) / sp::frame_bytes;
  // With one frame queued, this adds two. Setting `catch_up` to the full target makes `allow`
  // below 0 until it has decayed to 2, so the same shortage isn't refilled twice.
  if (clock.first) {
    clock.first = false;
    clock.catch_up = sp::queue_target;
    clock.due += std::max(0.0, sp::queue_target - q);
  }
  clock.queued_avg += (q - clock.queued_avg) * 2.0 * dt;
  if (q > clock.rate * 0.3) {
    // Kept below 1, so no whole frame is due while the queue drains.
    clock.due = std::min(clock.due, 0.999);
    out.frames = false;
    out.full = true;
    return out;
  }
  // An average of 5 queued frames gives a trim of 0.01, running 1% slow; an average of 1 runs 1%
  // fast.
  const double trim = std::clamp((clock.queued_avg - sp::queue_target) * 0.005, -0.01, 0.01);
  clock.due = std::min(sp::most_due, clock.due + dt * clock.rate * (1.0 - trim));
  clock.catch_up = std::max(0.0, clock.catch_up - dt * clock.rate * 0.01);
  // With q 1, `due` 0.4 and `catch_up` 0, need is 2 and allow 3, so two frames are granted; the
  // next grant is then at most one.
  if (q < 2.5) {
    const double allow = std::max(0.0, std::floor(sp::queue_target - clock.catch_up));
    const double need = std::max(0.0, std::ceil(sp::queue_target - q) - std::floor(clock.due));
    const double extra = std::min(need, allow);
    clock.due = std::min(sp::most_due, clock.due + extra);
    clock.catch_up += extra;
  }
  return out;
}

bool session_pictures_skipped(session_clock& clock, uint64_t now_ns, bool wanted) {
  if (!clock.waiting) {
    clock.wait_since_ns = 0;
    return false;
  }
  if (clock.wait_since_ns == 0) clock.wait_since_ns = now_ns;
  return !wanted && now_ns - clock.wait_since_ns < sp::wait_pictures_ns;
}

void note_session_pictures(session_clock& clock, uint64_t spent_ns) {
  const uint64_t spent = std::min(spent_ns, sp::most_picture_ns);
  clock.picture_ns =
      spent >= clock.picture_ns ? spent : clock.picture_ns - (clock.picture_ns - spent) / 8;
}

uint64_t session_next_frame_ns(const session_clock& clock, const session_frame_facts& facts) {
  if (facts.paused || facts.fast || clock.due >= 1.0) return 0;
  // With 0.25 due, 0.75 of a frame remains, about 13.04 ms after the last step.
  const double frame_ns = (1.0 - clock.due) / clock.rate * 1e9;
  return clock.last_ns + static_cast<uint64_t>(std::ceil(frame_ns));
}

bool session_pictures_wait_for_frame(const session_clock& clock, uint64_t at_ns,
                                     uint64_t next_frame_ns) {
  // The first test also keeps the unsigned subtraction from wrapping, and covers a `next_frame_ns`
  // of 0.
  return next_frame_ns > at_ns && next_frame_ns - at_ns < clock.picture_ns;
}

session_sleep session_sleep_deadline(const session_clock& clock, const session_sleep_inputs& in) {
  const bool short_sleep = in.pictures_skipped || (in.boot_wait && clock.waiting);
  uint64_t deadline = in.now_ns + (short_sleep ? sp::short_sleep_ns : sp::long_sleep_ns);
  const uint64_t next_frame =
      session_next_frame_ns(clock, {.paused = in.paused, .fast = in.fast_forward || in.boot_wait});
  if (next_frame != 0) deadline = std::min(deadline, next_frame);
  if (!in.pictures_skipped && in.next_picture_ns != 0) {
    // An overdue picture would start now, so it is judged from now; its own past time then becomes
    // the deadline, and the pass does not sleep.
    const uint64_t picture = std::max(in.next_picture_ns, in.now_ns);
    if (!session_pictures_wait_for_frame(clock, picture, next_frame))
      deadline = std::min(deadline, in.next_picture_ns);
  }
  session_sleep out;
  out.deadline_ns = deadline;
  const bool held_awake = in.fast_forward || (in.boot_wait && !clock.waiting);
  out.sleep = deadline > in.now_ns && (in.paused || !held_awake);
  return out;
}
