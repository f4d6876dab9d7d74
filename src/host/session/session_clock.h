// The session's clock: how many machine frames are due, steered by the sound
// queued on the one audio stream. The machines run at the board's rate; the
// count of frames due is capped at four, so a stall is not run as game time
// later. A first measurement after a restart tops the queue up to three
// frames of sound, and the extra frames granted to refill a starving queue
// are held back until the grant has decayed. A pass more than half a second
// after the previous one (the computer slept) restarts the clock.
//
// Without vsync nothing but the pass's rest paces the frames: a picture that
// falls due shortly before the next frame waits for that frame (it is drawn
// right after it), so that the picture's work never makes the frame late.
//
// Under a fixed test step (KX_STEP_HZ) the session paces by a time of its
// own that moves one step a pass, whatever the real time does, and the sound
// neither holds nor adds frames: a test run's passes then run the same
// frames and pictures on any machine, however slow its frames are.
//
// Everything here is arithmetic on the record, fed its times and its queued
// bytes; session_time.h reads the clocks and sleeps.
#pragma once

#include <cstdint>

namespace session_pacing {

inline constexpr double machine_rate = 57.52416014726185;
// One machine frame of 48 kHz stereo 16-bit sound.
inline constexpr double frame_bytes = 48000.0 * 2 * 2 / machine_rate;
inline constexpr double most_due = 4.0;
inline constexpr double queue_target = 3.0;  // frames of sound
// A pass this long after the previous one is a gap.
inline constexpr uint64_t gap_ns = 500'000'000;
// Pictures wait this long for a linked peer's late block.
inline constexpr uint64_t wait_pictures_ns = 2'000'000;
inline constexpr uint64_t short_sleep_ns = 1'000'000;
inline constexpr uint64_t long_sleep_ns = 8'000'000;
// The pictures' time is taken as at most half a machine frame.
inline constexpr uint64_t most_picture_ns = 8'692'000;

}  // namespace session_pacing

// The time the session paces by: the monotonic clock, or the stepped time.
// What the session measures (a picture's time, a frame's CPU, the
// statistics) stays on the monotonic clock.
struct session_pace {
  uint64_t step_ns = 0;  // one pass of the fixed step; 0: the real clock
  uint64_t stepped_ns = 0;
};
// `step_hz` above 0 steps the pace from `now_ns`; else it is the real clock.
session_pace make_session_pace(double step_hz, uint64_t now_ns);
inline bool session_pace_stepped(const session_pace& pace) {
  return pace.step_ns != 0;
}
// A pass begins: the stepped time moves one step on.
inline void step_session_pace(session_pace& pace) {
  pace.stepped_ns += pace.step_ns;
}
// The pace's time, given the monotonic clock's `real_ns`.
inline uint64_t session_pace_ns(const session_pace& pace, uint64_t real_ns) {
  return pace.step_ns != 0 ? pace.stepped_ns : real_ns;
}

struct session_clock {
  double rate = session_pacing::machine_rate;
  double due = 0.0;  // frames due, 0..4
  double queued_avg = session_pacing::queue_target;
  double catch_up = 0.0;  // frames lately granted to refill the queue
  bool first = true;      // the next sound measurement is the first since a restart
  uint64_t last_ns = 0;
  uint64_t prev_pass_ns = 0;  // the sleep-inclusive reading of the previous pass
  bool waiting = false;       // a linked frame waits for a peer's block
  uint64_t wait_since_ns = 0;
  // What a pass's pictures lately took: it rises with a longer one at once
  // and falls an eighth of the way toward a shorter one.
  uint64_t picture_ns = 0;
};

// The clock at set-up: restarted at `now_ns`, with the sleep-inclusive
// reading `boot_ns` as the previous pass.
void start_session_clock(session_clock& clock, uint64_t now_ns, uint64_t boot_ns);
// The counters back to their start; the time of the last step stays.
void restart_session_counters(session_clock& clock);
// The counters back to their start and the time of the last step `now_ns`.
void restart_session_clock(session_clock& clock, uint64_t now_ns);

// The pass's sleep-inclusive reading against the previous pass's: true after
// a gap (the caller tells the keep-alive and restarts the clock).
bool session_clock_gap(session_clock& clock, uint64_t boot_ns);

struct session_clock_inputs {
  uint64_t now_ns = 0;
  bool paused = false;
  // Fast forward (not under the menu over the attract mode) or a LAN boot wait.
  bool fast = false;
  // An audio stream whose queue could be read, and the menu is not open over
  // the attract mode.
  bool audio = false;
  uint64_t queued_bytes = 0;
  // The pace is stepped: the frames follow the step alone.
  bool stepped = false;
};
struct session_clock_step {
  bool frames = true;  // frames may run this pass (while one is due)
  bool full = false;   // more than 0.3 s of sound is queued
};
session_clock_step step_session_clock(session_clock& clock, const session_clock_inputs& in);

// A frame run: one off what is due.
inline void take_session_frame(session_clock& clock) {
  clock.due -= 1.0;
}

// Pictures in a pass that ends with `waiting`: noted on the first waiting
// pass, skipped for its first 2 ms unless `wanted` (the menu is open, a test
// shot is due or a screenshot is wanted). A pass without waiting clears it.
bool session_pictures_skipped(session_clock& clock, uint64_t now_ns, bool wanted);

// A pass's pictures took `spent_ns` (preparing, drawing and presenting).
void note_session_pictures(session_clock& clock, uint64_t spent_ns);
// When the next frame falls due: the time the clock's `due` reaches 1 at the
// machine rate; 0 when it is due already or no frame can come (paused, fast
// forward, the LAN boot wait).
struct session_frame_facts {
  bool paused = false;
  bool fast = false;
};
uint64_t session_next_frame_ns(const session_clock& clock, const session_frame_facts& facts);
// Pictures that would start at `at_ns` wait for the next frame: it falls due
// after `at_ns` but sooner than the pictures take.
bool session_pictures_wait_for_frame(const session_clock& clock, uint64_t at_ns,
                                     uint64_t next_frame_ns);

struct session_sleep_inputs {
  uint64_t now_ns = 0;
  bool pictures_skipped = false;
  bool boot_wait = false;
  bool paused = false;
  bool fast_forward = false;
  uint64_t next_picture_ns = 0;  // the views' earliest next picture; 0 none
};
// Where the pass rests to: 1 ms while pictures were skipped (or in the LAN
// boot wait while waiting), else 8 ms; sooner the next frame's due time, and
// the next picture's unless it will wait for that frame.
struct session_sleep {
  bool sleep = false;
  uint64_t deadline_ns = 0;
};
session_sleep session_sleep_deadline(const session_clock& clock, const session_sleep_inputs& in);
