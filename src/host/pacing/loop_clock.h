// The single-cabinet loop's clock: how many machine frames a pass runs and
// whether a display picture is due. The machine runs at the board's own
// 57.52 frames a second, trimmed by at most one per cent so that about three
// machine frames of sound stay queued; long gaps are not run as game time,
// a starving sound queue is topped up with a few catch-up frames, and a full
// one stops the machine until the device has played it down. On a display
// with vsync, pass times are snapped to whole refresh periods. Under a fixed
// clock step (KX_STEP_HZ) the steps alone say how many frames run: the queue,
// which the device drains in real time, neither trims the rate, nor adds
// catch-up frames, nor stops the machine.
//
// Everything here is arithmetic on the record; the loop reads the time, the
// queue and the display and acts on the result.
#pragma once

#include <chrono>
#include <cstdint>

namespace pacing {

inline constexpr double machine_frame_rate = 57.52416014726185;
// One machine frame of time, put in place of a gap.
inline constexpr double gap_step_s = 0.017384;
inline constexpr double longest_step_s = 0.5;
inline constexpr int gap_messages = 5;
inline constexpr double smoothing = 0.05;
// One machine frame of sound: 834 stereo sample frames of 16 bits at 48 kHz.
inline constexpr int sound_frame_bytes = 3336;
inline constexpr double sound_bytes_per_second = sound_frame_bytes * machine_frame_rate;
inline constexpr int queue_target_bytes = 3 * sound_frame_bytes;
inline constexpr int catch_up_queue_bytes = 5003;
inline constexpr int stall_queue_bytes = 17 * sound_frame_bytes;
inline constexpr int tab_frames = 8;

}  // namespace pacing

// The steady clock the loop and its test driver pace by, in nanoseconds.
inline uint64_t loop_now_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

struct pacing_state {
  uint64_t last_tick_ns = 0;
  double machine_clock = 0.0;  // machine frames due since the start
  int64_t frames_run = 0;
  double even_real_s = 0.0;
  double even_paced_s = 0.0;
  double smoothed_dt_s = 0.0;
  double smoothed_step_s = 1.0 / 120.0;
  double catch_up_debt = 0.0;
};

struct loop_clock {
  pacing_state pacing;
  double display_phase = 1.0;  // the share of a display picture that is due, 0..2
  double smoothed_queue_bytes = pacing::queue_target_bytes;
  double machine_rate = pacing::machine_frame_rate;
  int gaps = 0;
  bool stall_reported = false;
};

// The pacing reset of a stop: the clock restarts at `now_ns` from the frames
// already run. restart_pacing also sets the smoothed queue back to its target.
void hold_pacing(loop_clock& clock, uint64_t now_ns);
void restart_pacing_clock(loop_clock& clock, uint64_t now_ns);

// The pass time.
struct clock_time_inputs {
  uint64_t now_ns = 0;
  double fixed_step_hz = 0.0;  // KX_STEP_HZ; 0: the real clock
  // Even pacing may apply: no KX_NO_EVEN_PACE, no fixed step, smooth mode,
  // the window visible, the run not hidden and vsync on.
  bool even_pacing = false;
  double refresh_hz = 0.0;  // 0: unknown
};
struct clock_time {
  double dt = 0.0;
  // The pass came after a gap: the pacing was restarted (the loop also
  // drops the queued sound, leaving the device open), `gap_s` long.
  bool gap = false;
  double gap_s = 0.0;
  bool gap_message = false;  // one of the first five gaps of the run
};
clock_time step_clock_time(loop_clock& clock, const clock_time_inputs& in);

// The frames of the pass, after the time.
struct clock_frame_inputs {
  double dt = 0.0;
  int fps = 60;             // display pictures a second: 30, 60 or 120
  bool tab = false;         // fast-forward held
  bool sound = false;       // an audio stream exists and the menu is not open over the game
  int queued_bytes = 0;     // bytes queued on the stream
  bool fixed_step = false;  // `dt` is KX_STEP_HZ's fixed step, not real time
};
struct clock_frames {
  int frames = 0;
  bool picture_due = false;
  bool stall = false;          // the queue is too full: no frame runs
  bool stall_message = false;  // the first stall of the run
  int stall_ms = 0;
};
clock_frames step_clock_frames(loop_clock& clock, const clock_frame_inputs& in);

// What could not run in a pass is not owed later.
void cap_backlog(loop_clock& clock);
