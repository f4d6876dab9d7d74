// A recorded race shown in place of the live picture: the session opened,
// driven by the replay controls and closed, the live game paused under it and
// restored after it, the menu's replay requests, the pass while a replay is
// shown (a failure of the replay's GPU 3D, the render settings followed, the
// controls' edges, the playback's step, the look-back view) and the race's
// quick restart; the replay's picture is replay_picture.h's. The loop gives
// the view what it needs of the loop through hooks, and tests give a fake
// session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "games/game_host/race_replay.h"
#include "host/loop/replay_keys.h"

class game_host;
class karvex;

// What the view asks of the loop around it.
struct replay_loop_hooks {
  std::function<void()> wait_game_thread;
  std::function<unsigned long long()> now;  // SDL's clock, nanoseconds
  std::function<bool()> live_paused;
  std::function<void(bool)> set_live_paused;
  std::function<bool()> menu_open;
  // The compositor's textures go: the replay has its own picture size.
  std::function<void()> release_compositor_textures;
  // The audio stream emptied, and its device paused (true) or resumed.
  std::function<void()> clear_audio;
  std::function<void(bool)> pause_audio_device;
  // The live board's picture drawn again and the picture marked changed.
  std::function<void()> redraw_live_picture;
  // The interpolation hold not active and no sky known.
  std::function<void()> reset_hold;
  // machine_clock = frames_run.
  std::function<void()> restart_machine_clock;
  std::function<void()> clear_picture_state;
  std::function<void(const std::string&)> toast;  // 4 s
  // The replay machine's GPU 3D failed again: told once, its 3D on the CPU
  // from then on; and whether the replay's 3D is on the CPU for the run.
  std::function<void(karvex&)> gpu3d_failed;
  std::function<bool()> gpu3d_on_cpu;
};

// The controls whose edges the replay acts on: the "camera" key, the two
// triggers (axis values) and the car-switch direction of the [ and ] keys.
struct replay_control_state {
  bool camera_key = false;
  int right_trigger = 0;
  int left_trigger = 0;
  int car_direction = 0;
  bool look_back = false;  // the "look_back" binding is held
};

// The display's refresh rate the playback paces its pictures by: the rate
// when pictures are paced evenly (no KX_NO_EVEN_PACE, a run that is not
// hidden, vsync on, the window seen and the rate known), else 0.
double replay_refresh_rate(bool no_even_pace, bool hidden_run, bool vsync, bool window_unseen,
                           double display_hz);

// direction x clamp(phase, -1, 1): the shown moment's distance from the
// playback's position (0 for a phase that is no number).
double replay_moment_offset(const race_replay::playback_clock& clock);

// (position + direction x clamp(phase, -1, 1)) / length, within 0..1; 0
// when the recording has no frame.
double replay_bar_fraction(unsigned long long position, unsigned long long length,
                           const race_replay::playback_clock& clock);

// The replay bar as the notice shows it: the fraction, the speed's label
// ("0.25x" to "4x"), the shown moment and the recording's length
// ("0:07", "1:02:03").
struct replay_bar {
  double fraction = 0;
  std::string speed;
  std::string position;
  std::string duration;
};

// The bar of a playback at the machine's frame rate: the moment
// (position + direction x clamp(phase, -1, 1), within 0..frame_count) in
// whole seconds down, the length in whole seconds up.
replay_bar make_replay_bar(const race_replay::playback_state& playback,
                           const race_replay::playback_clock& clock, double speed);

class replay_view {
 public:
  replay_view(game_host& host, replay_loop_hooks hooks) : host_(host), hooks_(std::move(hooks)) {}

  bool shown() const { return shown_; }
  // The game has race replays and a race was recorded.
  bool available() const;
  // Opens the replay (or, when shown, closes it, or with `pause_live`
  // pauses it); `resume` starts it playing. `controls` are the controls as
  // they stand, the baselines of their edges.
  void open(bool pause_live, bool resume, bool background_filter, bool low_antialiasing,
            const replay_control_state& controls);
  void close();
  // The replay controls (replay_keys.h) other than those the loop serves.
  void act(replay_control control);
  void set_direction(int direction);
  void toggle_pause();
  void rewind();
  void step_forward();
  void change_speed(int step);
  void set_camera(int camera);
  void switch_car(int direction);

  // The pass while the replay is shown, with the menu's state and the
  // display's refresh rate when pictures are paced evenly (else 0): a new
  // failure of the replay's GPU 3D, the live board's render settings
  // followed, the controls' edges (menu closed), the playback's step, and
  // with no frame pending the look-back view. False when the replay closed.
  bool pass(const karvex& live, const replay_control_state& controls, bool menu_open,
            double refresh_hz);
  // The replay's picture is not the live display's size: the replay closes
  // with its toast.
  void picture_size_differs();

  // The menu's requests: watch the replay, back to the live race, back to
  // the replay.
  void watch(bool background_filter, bool low_antialiasing, const replay_control_state& controls);
  void back_to_live();
  void back_to_replay(bool background_filter, bool low_antialiasing,
                      const replay_control_state& controls);

  // The replay machine (null when none is shown), the bar's fraction, and
  // whether the shown picture must be made again.
  karvex* machine() const { return shown_ && session_ ? session_->machine() : nullptr; }
  double bar_fraction() const;
  // The shown replay's bar (none shown: fraction 0 and no texts).
  replay_bar bar() const;
  const std::shared_ptr<replay_session>& session() const { return session_; }
  bool changed = false;

 private:
  bool gpu3d_on_cpu() const;
  void show_error(const char* prefix, const std::string& error, bool mark_changed);

  game_host& host_;
  replay_loop_hooks hooks_;
  std::shared_ptr<replay_session> session_;
  bool shown_ = false;
  bool paused_before_replay_ = false;
  replay_control_state edges_;
  // The replay machine's GPU 3D failures already seen, and the machine
  // they were counted on.
  const karvex* failures_machine_ = nullptr;
  uint64_t gpu3d_failures_seen_ = 0;
};

// The race restarted from its start checkpoint: the board's pending sound
// and the audio stream emptied, the hold reset, the machine clock caught up
// and "Race restarted"; else the refusal toast. `reset_pads` clears the
// loop's pad state (from the menu with View counted as held and used).
bool quick_restart_race(game_host& host, karvex& machine, const replay_loop_hooks& hooks,
                        const std::function<void()>& reset_pads);
