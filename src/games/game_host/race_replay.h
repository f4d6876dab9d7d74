// A game's race replays as the front end reaches them: the support a game
// host gives (game_host::replay()) and the session that plays one recorded
// race on a replay machine of its own. The
// racing game implements them; a host without race replays returns no
// support.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class karvex;

namespace race_replay {

struct race_recording;

// The playback's clock: the replay machine's frame rate, the phase between
// its two newest frames (-1..1), the direction (-1, 0, 1) and the speed's
// index (0.25, 0.5, 1, 2, 4 times); then what the session's pacing keeps:
// the time of its last update (nanoseconds), the seconds the even pacing
// took in and handed out, and the running average of the time between
// updates (seconds, 0 before the first).
struct playback_clock {
  double frame_rate = 0;
  double phase = 0;
  int direction = 0;
  int speed_index = 2;
  unsigned long long last_time = 0;
  double real_time = 0;
  double shown_time = 0;
  double frame_interval = 0;
};

// The speeds the index chooses.
inline constexpr double speed_factors[5] = {0.25, 0.5, 1.0, 2.0, 4.0};

// Where the playback stands in the recording; `target` differs from
// `position` while a seek is still running frames.
struct playback_state {
  unsigned long long position = 0;
  unsigned long long frame_count = 0;
  unsigned long long target = 0;
};

// The replay bar's texts: "0.25x", "0.5x", "2x" or "4x" for exactly those
// factors, else "1x"; whole seconds as m:ss, from an hour on as h:mm:ss; the
// shown moment (position + direction x clamp(phase, -1, 1), within
// 0..last) in whole seconds down at `rate` frames a second; a length of
// `frames` in whole seconds up.
std::string speed_label(double speed);
std::string time_text(unsigned long long seconds);
std::string position_text(unsigned long long position, unsigned long long last,
                          const playback_clock& clock, double rate);
std::string duration_text(unsigned long long frames, double rate);

}  // namespace race_replay

// One recorded race played on a replay machine the session owns. Every
// operation returns an error text, empty on success; `now` is SDL's clock in
// nanoseconds.
class replay_session {
 public:
  virtual ~replay_session() = default;
  virtual std::string start(bool start_paused, unsigned long long now, bool background_filter,
                            bool low_antialiasing) = 0;
  // The start with its live flag: with `live` set the race's recording so
  // far while the race runs, else the finished race's. A session that
  // knows no live flag starts as above.
  virtual std::string start(bool start_paused, bool /*live*/, unsigned long long now,
                            bool background_filter, bool low_antialiasing) {
    return start(start_paused, now, background_filter, low_antialiasing);
  }
  // Advances the playback to `now`: `refresh_hz` is the display's rate when
  // the pictures are paced evenly (0 otherwise), `menu_open` whether the
  // menu is or was open in this pass.
  virtual std::string update(unsigned long long now, double refresh_hz, bool menu_open) = 0;
  virtual std::string set_direction(int direction, unsigned long long now) = 0;
  virtual std::string toggle_pause(unsigned long long now) = 0;
  virtual std::string rewind(unsigned long long now) = 0;
  virtual std::string step_forward(unsigned long long now) = 0;
  // -1 slower, +1 faster, 0 between half and normal speed.
  virtual std::string change_speed(int step, unsigned long long now) = 0;
  virtual std::string set_camera(int camera) = 0;
  virtual std::string switch_car(int direction) = 0;
  virtual std::string pause(unsigned long long now) = 0;
  virtual bool paused() const = 0;
  virtual race_replay::playback_clock clock() const = 0;
  virtual karvex* machine() const = 0;  // null before a successful start
  virtual race_replay::playback_state playback() const = 0;
  // A picture is still being made for the shown moment.
  virtual bool frame_pending() const = 0;
  // The speed as a factor (0.25 to 4).
  virtual double speed() const = 0;
  // Drops the playback, the recording and the replay machine, and gives the
  // host's live recording back when the session held it.
  virtual void close() {}
  // The session took the live race's recording, suspended, at its start.
  virtual bool holds_recording() const { return false; }
};

// A game's race replays: whether a race was recorded, a session to play it,
// and the recording's start, called before every machine frame.
class replay_support {
 public:
  virtual ~replay_support() = default;
  virtual bool has_recording() const = 0;
  virtual std::shared_ptr<replay_session> open_session(unsigned long long now) = 0;
  virtual void start_recording() = 0;
  // What the root menu asks: a race under way is being recorded; the
  // completed race's recording holds a frame; the session shown holds the
  // live race's recording, suspended at its opening, so that the race can
  // go on from where it was left.
  virtual bool race_running() const { return false; }
  virtual bool completed_recording_has_frames() const { return false; }
  virtual bool holds_live_recording(const replay_session&) const { return false; }
  // What a session asks of the game: whether the game offers replays at
  // all; the live (false) or finished (true) recording when it holds a
  // frame; the live recording detached while a session watches it and
  // attached again after; the race start's checkpoint restored on a
  // machine; and the last race-replay message.
  virtual bool binding_flag() const { return false; }
  virtual std::shared_ptr<race_replay::race_recording> recording(bool /*finished*/) const {
    return {};
  }
  virtual void suspend_recording() {}
  virtual void resume_recording() {}
  virtual bool forward_to_recorder(karvex& /*machine*/) { return false; }
  virtual std::string status_text() const { return {}; }
};
