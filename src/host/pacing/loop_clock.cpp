/*
 * Turns the time between passes into a number of machine frames and a decision whether to show a
 * picture. A pass takes its dt from step_clock_time and hands it to step_clock_frames; both work
 * on the same loop_clock. The frames owed are the whole part of machine_clock less frames_run,
 * which nothing here advances, so the caller has to count the frames it runs.
 */
#include "host/pacing/loop_clock.h"

#include <algorithm>
#include <cmath>

void hold_pacing(loop_clock& clock, uint64_t now_ns) {
  pacing_state& p = clock.pacing;
  p.last_tick_ns = now_ns;
  // Nothing is owed after this, and the full display phase below makes a picture due on the next
  // pass.
  p.machine_clock = static_cast<double>(p.frames_run);
  p.even_real_s = 0.0;
  p.even_paced_s = 0.0;
  p.smoothed_dt_s = 0.0;
  p.catch_up_debt = 0.0;
  p.smoothed_step_s = 1.0 / 120.0;
  clock.display_phase = 1.0;
}

void restart_pacing_clock(loop_clock& clock, uint64_t now_ns) {
  hold_pacing(clock, now_ns);
  clock.smoothed_queue_bytes = pacing::queue_target_bytes;
}

clock_time step_clock_time(loop_clock& clock, const clock_time_inputs& in) {
  pacing_state& p = clock.pacing;
  clock_time out;
  if (in.fixed_step_hz > 0.0) {
    out.dt = 1.0 / in.fixed_step_hz;
  } else {
    // The subtraction is unsigned, so now_ns must not lie before the last tick.
    out.dt = static_cast<double>(in.now_ns - p.last_tick_ns) / 1e9;
    if (out.dt > pacing::longest_step_s) {
      out.gap = true;
      out.gap_s = out.dt;
      clock.gaps += 1;
      out.gap_message = clock.gaps <= pacing::gap_messages;
      restart_pacing_clock(clock, in.now_ns);
      // Has to follow the restart, which clears this value; starting from one refresh period lets
      // snapping apply at once.
      p.smoothed_dt_s = in.refresh_hz > 0.0 ? 1.0 / in.refresh_hz : 0.0;
      out.dt = pacing::gap_step_s;
    }
  }
  p.last_tick_ns = in.now_ns;
  p.smoothed_dt_s += (out.dt - p.smoothed_dt_s) * pacing::smoothing;

  bool snapped = false;
  if (in.even_pacing && in.fixed_step_hz <= 0.0 && in.refresh_hz > 0.0) {
    const double r = in.refresh_hz;
    const double x = p.smoothed_dt_s * r;
    // At 60 Hz a smoothed 16.7 ms gives 1.0 and snaps, while 20 ms gives 1.2 and does not.
    if (std::round(x) >= 1.0 && std::fabs(x - std::round(x)) < 0.12) {
      snapped = true;
      const double target = std::max(std::round(r * out.dt), 1.0) / r;
      p.even_real_s += out.dt;
      double d = p.even_real_s - p.even_paced_s;
      // At 60 Hz a first pass of 18 ms has a target of 16.67 ms and is paced as 16.8 ms. The other
      // 1.2 ms stays in the difference of the two sums and is paid out gradually, so paced time
      // does not drift from real time.
      if (std::fabs(d - target) <= 2.0 / r) d = target + 0.1 * (d - target);
      out.dt = std::max(d, 0.0);
      p.even_paced_s += out.dt;
      // Lowering both sums by the same amount keeps their difference and its precision.
      if (p.even_paced_s > 1e6) {
        p.even_real_s -= p.even_paced_s;
        p.even_paced_s = 0.0;
      }
    }
  }
  if (!snapped) {
    p.even_real_s = 0.0;
    p.even_paced_s = 0.0;
  }
  return out;
}

clock_frames step_clock_frames(loop_clock& clock, const clock_frame_inputs& in) {
  pacing_state& p = clock.pacing;
  clock_frames out;
  const double dt = in.dt;

  clock.display_phase = std::min(clock.display_phase + in.fps * dt, 2.0);
  if (clock.display_phase >= 0.999999) {
    out.picture_due = true;
    clock.display_phase =
        std::max(clock.display_phase - std::trunc(clock.display_phase + 1e-6), 0.0);
  }

  int catch_target = 0;
  if (!in.sound || in.tab || in.fixed_step) {
    clock.machine_rate = pacing::machine_frame_rate;
  } else {
    const int q = in.queued_bytes;
    if (q > pacing::stall_queue_bytes) {
      out.stall = true;
      out.stall_ms = static_cast<int>(q * 1000.0 / pacing::sound_bytes_per_second);
      out.stall_message = !clock.stall_reported;
      clock.stall_reported = true;
    }
    clock.smoothed_queue_bytes += std::min(2.0 * dt, 1.0) * (q - clock.smoothed_queue_bytes);
    // Three queued frames give no trim; five or more slow the machine by one per cent, and one or
    // fewer speed it up by as much.
    const double trim = std::clamp(
        (clock.smoothed_queue_bytes / pacing::sound_frame_bytes - 3.0) * 0.005, -0.01, 0.01);
    clock.machine_rate = (1.0 - trim) * pacing::machine_frame_rate;
    // An empty queue asks for 3 frames, one holding a single frame for 2.
    if (q <= pacing::catch_up_queue_bytes)
      catch_target =
          static_cast<int>(std::ceil(3.0 - static_cast<double>(q) / pacing::sound_frame_bytes));
  }

  p.machine_clock += dt * clock.machine_rate;
  int64_t due = static_cast<int64_t>(std::floor(p.machine_clock)) - p.frames_run;

  p.smoothed_step_s += (std::min(dt, 0.1) - p.smoothed_step_s) * pacing::smoothing;
  const int limit =
      std::max(1, static_cast<int>(std::ceil(p.smoothed_step_s * clock.machine_rate + 0.25)));
  // Whole frames beyond the limit are dropped, but the fraction is kept so that the rhythm goes
  // on. A smoothed step of 1/60 s gives a limit of 2.
  if (due > limit) {
    const double fraction = p.machine_clock - std::floor(p.machine_clock);
    p.machine_clock = static_cast<double>(p.frames_run + limit) + fraction;
    due = limit;
  }

  // The debt bounds catch-up to three frames in a burst. It drains at about 0.58 frames a second,
  // so after a full burst another frame is allowed in under two seconds.
  p.catch_up_debt = std::max(p.catch_up_debt - dt * clock.machine_rate * 0.01, 0.0);
  const int wanted = std::min(catch_target, limit + 1);
  if (due < wanted) {
    const int allowance = std::max(static_cast<int>(3.0 - p.catch_up_debt), 0);
    const int64_t extra = std::min<int64_t>(allowance, wanted - std::max<int64_t>(due, 0));
    p.catch_up_debt += static_cast<double>(extra);
    due = std::max<int64_t>(due, 0) + extra;
  }
  // Catch-up frames are added to the clock as well; otherwise frames_run would pass it and the
  // next passes would run fewer frames to make up.
  if (due > 0) p.machine_clock = std::max(p.machine_clock, static_cast<double>(p.frames_run + due));

  if (in.tab) {
    p.machine_clock = static_cast<double>(p.frames_run + pacing::tab_frames);
    out.frames = pacing::tab_frames;
  } else {
    out.frames = out.stall || due < 0 ? 0 : static_cast<int>(due);
  }
  return out;
}

void cap_backlog(loop_clock& clock) {
  // Less than one whole frame stays owed, so the next pass starts without a backlog.
  pacing_state& p = clock.pacing;
  p.machine_clock = std::min(p.machine_clock, static_cast<double>(p.frames_run) + 0.999);
}
