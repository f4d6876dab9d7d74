// The replay session: its start on a new replay machine, the player's
// commands (pause, speed, direction, rewind, single step, camera and car)
// and the update that advances playback to the present, evenly paced on a
// display in step with the screen.
#include "games/qd/replay_session.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "games/qd/qd.h"
#include "games/qd/race_playback.h"
#include "machine/karvex.h"

namespace game::qd {
namespace {

constexpr const char* session_not_started = "replay has not started";
// Recorded frames per second; it turns elapsed seconds into a number of frames.
constexpr double replay_frame_rate = 57.52416014726185;

// Halves rounded away from zero.
double round_half_away(double x) {
  return std::round(x);
}

// One playback at a time on a machine of its own. The commands set the clock, the pause flag and a
// target position; update then moves the position to the target. The clock's phase is the part of
// a frame not yet played.
class race_session final : public replay_session {
 public:
  race_session(karvex& live, replay_support& support) : live_(&live), support_(&support) {
    clock_.frame_rate = replay_frame_rate;
    clock_.direction = 1;
  }
  // Closing here makes sure that a held recording is resumed even if the owner drops the session
  // without calling close.
  ~race_session() override { close(); }

  std::string start(bool at_live_end, unsigned long long now, bool background_filter,
                    bool edge_smoothing) override {
    return start_playback(at_live_end, true, now, background_filter, edge_smoothing);
  }
  std::string start(bool at_live_end, bool live, unsigned long long now, bool background_filter,
                    bool edge_smoothing) override {
    return start_playback(at_live_end, live, now, background_filter, edge_smoothing);
  }

  // The playback goes before the machine because it keeps a plain pointer to it. Clearing
  // holds_recording_ makes a second close harmless: recording is not resumed twice.
  void close() override {
    playback_.reset();
    recording_.reset();
    machine_.reset();
    if (holds_recording_) support_->resume_recording();
    paused_ = false;
    holds_recording_ = false;
  }

  karvex* machine() const override { return machine_.get(); }
  race_replay::playback_state playback() const override {
    if (!playback_) return {};
    return {playback_->position, frame_total(), playback_->target};
  }
  race_replay::playback_clock clock() const override { return clock_; }
  bool paused() const override { return paused_; }
  bool holds_recording() const override { return holds_recording_; }
  bool frame_pending() const override {
    return playback_ && playback_->position != playback_->target;
  }
  double speed() const override {
    return race_replay::speed_factors[std::clamp(clock_.speed_index, 0, 4)];
  }

  // The phase is kept, so the picture stays at the in-between moment it had reached.
  std::string pause(unsigned long long now) override {
    paused_ = true;
    clock_.last_time = now;
    clock_.phase = clamped_phase();
    return {};
  }

  std::string toggle_pause(unsigned long long now) override {
    if (!playback_) return session_not_started;
    if (paused_) {
      // At the end there is nothing left to play, so resuming starts again from the first frame.
      if (playback_->target == frame_total()) {
        const std::string error = race_replay::seek(*playback_, 0);
        if (!error.empty()) return error;
        play_forwards(now);
      } else {
        clock_.last_time = now;
        // Must come before the direction is reset: a phase of 0.3 reached backwards becomes -0.3,
        // and forward play then works it off before it takes a frame.
        clock_.phase = clock_.direction * clamped_phase();
        clock_.direction = 1;
      }
      paused_ = false;
    } else {
      clock_.last_time = now;
      clock_.phase = clamped_phase();
      paused_ = true;
    }
    return {};
  }

  std::string change_speed(int step, unsigned long long now) override {
    if (step != 0) {
      clock_.speed_index = std::clamp(clock_.speed_index + (step > 0 ? 1 : -1), 0, 4);
    } else {
      // A step of 0 switches between indices 1 and 2; from any other speed it goes to 1.
      clock_.speed_index = clock_.speed_index == 1 ? 2 : 1;
    }
    restart_clock(now);
    return {};
  }

  std::string set_direction(int direction, unsigned long long now) override {
    if (!playback_) return session_not_started;
    // Settings changed on the live machine since the last command are taken over before the
    // picture changes.
    machine_->copy_render_settings(*live_);
    clock_.direction = direction;
    restart_clock(now);
    // Pauses at once when there is nothing left in the chosen direction: backwards at 0, forwards
    // at the last record.
    paused_ = direction < 0 ? playback_->target == 0 : playback_->target == frame_total();
    if (playback_->target == 0 && playback_->position == 0) machine_->redraw_frame();
    return {};
  }

  std::string rewind(unsigned long long now) override {
    if (!playback_) return session_not_started;
    machine_->copy_render_settings(*live_);
    const std::string error = race_replay::seek(*playback_, 0);
    if (!error.empty()) return error;
    play_forwards(now);
    paused_ = false;
    // Already at the start, no seek is pending and no frame would be run, so the picture is
    // redrawn by hand.
    if (playback_->target == playback_->position) machine_->redraw_frame();
    return {};
  }

  std::string step_forward(unsigned long long now) override {
    if (!playback_) return session_not_started;
    machine_->copy_render_settings(*live_);
    // Ignored while an earlier step is still running or at the end, so quick presses do not pile
    // up.
    if (playback_->target != playback_->position || playback_->target >= frame_total()) return {};
    play_forwards(now);
    // Only the target moves here. The pause flag is left alone, and a paused update still works
    // off a pending target.
    return race_replay::seek(*playback_, playback_->target + 1);
  }

  std::string set_camera(int mode) override {
    if (!machine_) return session_not_started;
    bool changed = false;
    switch (mode) {
      case 0:
        changed = cycle_replay_views(*machine_);
        break;
      case 1:
        changed = toggle_replay_view_group(*machine_);
        break;
      case 2:
        changed = cycle_view_within_group(*machine_);
        break;
      // An unknown mode leaves `changed` false and so gets the error below.
      default:
        break;
    }
    if (!changed) return "Replay camera could not be changed";
    // A paused session with nothing pending runs no frames, so without smoothing the new view is
    // redrawn here.
    if (!machine_->smoothing()) machine_->redraw_frame();
    return {};
  }

  std::string switch_car(int direction) override {
    if (!machine_) return session_not_started;
    if (!switch_replay_car(*machine_, direction)) return "No other captured car is available";
    if (!machine_->smoothing()) machine_->redraw_frame();
    return {};
  }

  std::string update(unsigned long long now, double refresh_hz, bool menu_open) override {
    return advance_to(now, refresh_hz, true, menu_open);
  }

 private:
  // Positions run from 0 to this count; the count itself means after the last record.
  uint64_t frame_total() const { return recording_ ? recording_->frames.size() : 0; }
  double clamped_phase() const {
    // Anything not finite counts as 0, and a phase stays within one frame either way.
    return std::isfinite(clock_.phase) ? std::clamp(clock_.phase, -1.0, 1.0) : 0.0;
  }
  void clear_pacing() {
    clock_.real_time = 0;
    clock_.shown_time = 0;
  }
  // Forwards from the position shown, the time now, the pacing cleared.
  void play_forwards(unsigned long long now) {
    clock_.last_time = now;
    clock_.direction = 1;
    clock_.phase = 0;
    clear_pacing();
  }
  // Phase 0, the time now, the pacing's average and accumulators cleared.
  void restart_clock(unsigned long long now) {
    clock_.phase = 0;
    clock_.last_time = now;
    clock_.frame_interval = 0;
    clear_pacing();
  }

  std::string start_playback(bool at_live_end, bool live_flag, unsigned long long now,
                             bool background_filter, bool edge_smoothing) {
    if (machine_) return "replay is already active";
    if (!support_->binding_flag()) return "Race replay is unavailable in this game";
    // The running race is taken only if the caller asks for it and one is under way; otherwise
    // recording() is asked with the opposite flag.
    const bool take_live = live_flag && support_->race_running();
    std::shared_ptr<race_replay::race_recording> recording = support_->recording(!take_live);
    if (!recording || recording->frames.empty()) {
      const std::string status = support_->status_text();
      return status.empty() ? "No race replay is available yet" : status;
    }
    try {
      karvex::regions images = live_->images();
      images.isolated_playback = true;
      auto machine = std::make_unique<karvex>(std::move(images), live_->switches());
      machine->reset();
      machine->copy_render_settings(*live_);
      machine->set_background_filter(background_filter);
      // The checks are reset only on a real change of the setting.
      if (machine->compositor().edge_smoothing_on != edge_smoothing) {
        machine->compositor().edge_smoothing_on = edge_smoothing;
        machine->reset_gpu3d_checks();
      }
      machine->set_draw_at_frame_end(true);

      auto state = std::make_unique<race_replay::playback>();
      state->machine = machine.get();
      state->recording = recording;
      state->mode = race_replay::scene_mode;
      const uint64_t frames = recording->frames.size();
      uint64_t start = 0;
      if (at_live_end) {
        start = frames;
      } else if (take_live && frames > live_replay_lead_frames) {
        start = frames - live_replay_lead_frames;
      }
      const std::string error = race_replay::begin_playback(*state, start);
      // Up to here everything is held in locals, so an error frees the new machine and leaves the
      // session ready for another start.
      if (!error.empty()) return error;
      if (!init_replay_camera(*machine)) return "Could not initialize the replay camera";

      clock_ = {};
      clock_.frame_rate = replay_frame_rate;
      clock_.direction = 1;
      clock_.speed_index = 2;
      clock_.last_time = now;
      const redraw_information& shown = live_->redraw_info();
      if (at_live_end && live_->smoothing() && shown.redraw_recorded) {
        // Opens at the in-between moment the live screen showed. With a frame counter of 501 and a
        // redraw time of 500.4 the phase is 500.4 - 500 = 0.4.
        const double t = shown.redraw_time - (static_cast<double>(machine->frame_counter()) - 1.0);
        clock_.phase = std::isfinite(t) ? std::clamp(t, -1.0, 1.0) : 0.0;
      }
      // The session takes ownership once everything that reports an error has succeeded.
      machine_ = std::move(machine);
      playback_ = std::move(state);
      recording_ = std::move(recording);
      paused_ = at_live_end;
      // Remembered so that close resumes recording exactly when it was suspended here.
      holds_recording_ = take_live;
      if (take_live) support_->suspend_recording();
    } catch (const std::bad_alloc&) {
      return "Could not allocate the replay machine";
    }
    return {};
  }

  // Pacing: the seconds this update shows.
  double elapsed(unsigned long long now, double refresh) {
    // A clock that went backwards counts as no time passed.
    const double dt =
        now >= clock_.last_time ? static_cast<double>(now - clock_.last_time) / 1e9 : 0.0;
    clock_.last_time = now;
    // A running average that gives a new update a weight of 0.05; 0 means no average yet, so the
    // first interval is taken whole.
    clock_.frame_interval = clock_.frame_interval == 0
                                ? dt
                                : clock_.frame_interval + (dt - clock_.frame_interval) * 0.05;
    const double refreshes = clock_.frame_interval * refresh;
    const double n = round_half_away(refreshes);
    // Even pacing needs updates close to a whole number of refreshes. At 60 Hz an average of 16.7
    // ms is 1.0 refreshes and qualifies, while 20 ms is 1.2 and falls back to the measured time.
    // The negated comparison also catches NaN.
    if (!(refresh > 0) || !std::isfinite(refresh) || dt > 0.5 || n < 1 ||
        !(std::abs(refreshes - n) < 0.12)) {
      clear_pacing();
      return dt;
    }
    const double k = std::max(round_half_away(dt * refresh), 1.0);
    const double ideal = k / refresh;
    clock_.real_time += dt;
    const double d = clock_.real_time - clock_.shown_time;
    // Shows whole refreshes and works off a tenth of the difference from real time. At 60 Hz with
    // 17.67 ms owed, it shows 16.77 ms and leaves 0.9 ms for later. More than two refreshes off,
    // the whole debt is paid at once.
    double e = std::abs(d - ideal) <= 2 / refresh ? ideal + (d - ideal) * 0.1 : d;
    // Being ahead of real time may hold the picture still but must not run it backwards.
    e = std::max(e, 0.0);
    clock_.shown_time += e;
    // Both sums are lowered by the same amount, which keeps their difference and stops them from
    // growing without limit and losing precision.
    if (clock_.shown_time > 1e6) {
      clock_.real_time -= clock_.shown_time;
      clock_.shown_time = 0;
    }
    return e;
  }

  void stop_at_end(unsigned long long now) {
    // Looks at the position and not the target, so playback stops after the last frame has really
    // been run.
    if (clock_.direction >= 0 && (!recording_ || playback_->position >= frame_total())) {
      paused_ = true;
      clock_.phase = 0;
      clock_.last_time = now;
      clear_pacing();
    }
  }

  std::string advance_to(unsigned long long now, double refresh, bool advance, bool hold) {
    if (!playback_) return session_not_started;
    race_replay::playback& state = *playback_;
    // An open menu freezes playback. Moving last_time along keeps the time spent in it from being
    // played afterwards, and the interval average starts anew.
    if (hold) {
      clock_.last_time = now;
      clock_.frame_interval = 0;
      clear_pacing();
      return {};
    }
    const bool forwards = clock_.direction >= 0;
    // An unfinished seek goes before normal play, also while paused, so rewind and single step
    // take effect. Backwards and unpaused it is left to seek_with_camera below.
    if (state.position != state.target && (forwards || paused_)) {
      const std::string error =
          race_replay::advance(state, *machine_, race_replay::pending_seek_frames);
      // The time the seek took is dropped, or playback would leap ahead once it is done.
      clock_.phase = 0;
      clock_.last_time = now;
      clear_pacing();
      if (!error.empty()) return error;
      if (paused_) return {};
      stop_at_end(now);
      return {};
    }
    if (paused_) {
      // Keeps the time current, so that the length of the pause is not counted on resuming.
      clock_.last_time = now;
      clear_pacing();
      return {};
    }
    if (advance) {
      const double e = elapsed(now, refresh);
      // Seconds become frames: 1/60 s at factor 1 adds about 0.959.
      clock_.phase += e * clock_.frame_rate * speed();
      if (!std::isfinite(clock_.phase)) clock_.phase = 0;
      if (forwards) {
        const uint64_t left = frame_total() - state.position;
        // A negative phase, left by resuming out of reverse, takes no frames until it has grown
        // past 1.
        const double whole = std::floor(std::max(clock_.phase, 0.0));
        const uint64_t taken =
            whole >= static_cast<double>(left) ? left : static_cast<uint64_t>(whole);
        if (taken > 0) {
          // The fraction stays for the next update: a phase of 2.3 takes two frames and keeps 0.3.
          clock_.phase -= static_cast<double>(taken);
          std::string error = race_replay::seek(state, state.position + taken);
          if (!error.empty()) return error;
          if (state.position != state.target) {
            // Frames this call does not reach stay pending, and the next update picks them up in
            // the seek branch above.
            error = race_replay::advance(state, *machine_, race_replay::stepping_frames);
            if (!error.empty()) return error;
          }
        }
      } else {
        const std::string error = race_replay::seek_with_camera(state, *machine_, clock_, paused_);
        if (!error.empty()) return error;
      }
    }
    stop_at_end(now);
    return {};
  }

  karvex* live_;
  replay_support* support_;
  std::unique_ptr<karvex> machine_;
  // Declared after machine_, so that it is also destroyed first.
  std::unique_ptr<race_replay::playback> playback_;
  std::shared_ptr<race_replay::race_recording> recording_;
  race_replay::playback_clock clock_;
  bool paused_ = false;
  bool holds_recording_ = false;
};

}  // namespace

// The session keeps pointers to both arguments, which must therefore outlive it.
std::shared_ptr<replay_session> make_replay_session(karvex& live, replay_support& support) {
  return std::make_shared<race_session>(live, support);
}

}  // namespace game::qd
