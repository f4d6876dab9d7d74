// Race playback: scene-mode and simulation-mode seeks, the recorded frames
// run again against the recording, and camera-aware backwards stepping.
#include "games/qd/race_playback.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "machine/input_replay/board_frames.h"
#include "machine/input_replay/recording.h"
#include "machine/replay_scenes.h"

namespace race_replay {
namespace {

// Moves a replay machine to a position p, meaning the state after p recorded frames. In scene mode
// a seek lands at once: the stored scene is put back and position and target become equal. In
// simulation mode a seek restores a checkpoint if that helps and sets the target, and advance then
// runs recorded frames until position reaches it. Failed seeks and diverging frames clear started,
// so playback has to be started again before seek or advance will work. Backwards stepping turns
// the clock's phase into such seeks, one position per whole unit.
constexpr const char* not_started = "replay has not started";
constexpr const char* beyond_recording = "replay seek is beyond the recording";
constexpr const char* no_simulation_data = "replay simulation data is unavailable";
constexpr const char* boundary_lost = "replay camera boundary could not be restored";

uint64_t recorded_total(const playback& state) {
  return state.recording ? state.recording->frames.size() : 0;
}

// The machine stands after frame record p - 1: its frame number follows the
// record's and its RAM hash is the record's.
bool position_matches(const playback& state, uint64_t p) {
  // Needs p of at least 1, since p - 1 would wrap at 0; callers deal with 0 first. If record p - 1
  // holds frame 41, the counter must read 42.
  const replay_frame& record = state.recording->frames[p - 1];
  return state.machine->frame_counter() == record.frame + 1 &&
         input_replay::ram_hash_is(*state.machine, record.ram_hash);
}

bool any_replay_hook(const karvex& m) {
  return m.link_replay_hook || m.link_record_hook || m.uart_replay_hook || m.uart_record_hook;
}

// The last checkpoint whose position is below p, or null.
const checkpoint* checkpoint_before(const playback& state, uint64_t p) {
  // Strictly below matters: with checkpoints at 300 and 600, p = 600 yields 300, so a restore for
  // p > 0 leaves at least one recorded frame to run. The scan keeps the last match, which is the
  // nearest only while the list is in ascending order.
  const checkpoint* found = nullptr;
  for (const checkpoint& c : state.recording->checkpoints) {
    if (c.position < p) found = &c;
  }
  return found;
}

// Runs recorded frames from the position while it is below the target, at
// most `count` of them.
std::string run_recorded_frames(playback& state, karvex& m, uint64_t count) {
  for (uint64_t n = 0; n < count && state.position < state.target; ++n) {
    if (state.position >= recorded_total(state)) {
      state.started = false;
      return beyond_recording;
    }
    const std::string error = replay_race_frame(m, state.recording->frames[state.position]);
    if (!error.empty()) {
      state.started = false;
      return error;
    }
    // Counted only after the frame has passed its checks, so after a failure position still names
    // the last frame that matched.
    ++state.position;
  }
  return {};
}

}  // namespace

std::string restore_scene(playback& state, uint64_t p) {
  // Cleared first, so a failure further down leaves playback unstarted even if the machine has
  // already taken the scene.
  state.started = false;
  if (!state.recording) return "replay recording is unavailable";
  if (p > recorded_total(state)) return beyond_recording;
  const race_recording& recording = *state.recording;
  const std::shared_ptr<const karvex::render_scene>& scene =
      p == 0 ? recording.first_scene : recording.frames[p - 1].scene;
  if (!scene) return "replay scene is unavailable";
  try {
    const std::string error = karvex::restore_replay_scene(*state.machine, *scene);
    if (!error.empty()) return error;
  } catch (const std::bad_alloc&) {
    return "replay scene playback allocation failed";
  }
  // Position 0 has no record before it and therefore no hash; only the frame number of the first
  // record can be compared, which needs at least one record.
  const bool matches = p > 0 ? position_matches(state, p)
                             : !recording.frames.empty() &&
                                   state.machine->frame_counter() == recording.frames[0].frame;
  if (!matches) return "replay scene differs from the recording";
  state.position = state.target = p;
  state.started = true;
  return {};
}

std::string restore_checkpoint(playback& state, uint64_t p) {
  if (!state.recording) return "replay recording is unavailable";
  const checkpoint* c = checkpoint_before(state, p);
  if (c == nullptr) {
    if (!state.restore_start) return "replay checkpoint restoration is unavailable";
    const std::string error = state.restore_start();
    if (!error.empty()) return error;
    state.position = 0;
    return {};
  }
  if (!c->restore || !c->restore(*state.machine)) {
    return "could not restore the race replay checkpoint";
  }
  // Runs before the restored state is checked and while state.position still holds its old value.
  if (state.after_restore) state.after_restore();
  const uint64_t q = c->position;
  // The range tests must come first, because position_matches reads record q - 1.
  if (q == 0 || q > recorded_total(state) || !position_matches(state, q)) {
    return "replay checkpoint diverged";
  }
  state.position = q;
  return {};
}

std::string begin_playback(playback& state, uint64_t p) {
  if (!state.recording) return "replay recording is unavailable";
  if (p > recorded_total(state)) return beyond_recording;
  state.started = false;
  if (state.mode == scene_mode) {
    if (state.recording->frames.empty()) return "replay recording is empty";
    return restore_scene(state, p);
  }
  const std::vector<replay_frame>& frames = state.recording->frames;
  // Looks at the first record only; replay_race_frame tests the inputs of each frame again as it
  // runs.
  if (!frames.empty() && !frames[0].inputs) return no_simulation_data;
  const std::string error = restore_checkpoint(state, p);
  if (!error.empty()) return error;
  state.target = p;
  state.started = true;
  return {};
}

std::string seek(playback& state, uint64_t p) {
  if (!state.started) return not_started;
  if (p > recorded_total(state)) return beyond_recording;
  if (state.mode == scene_mode) return restore_scene(state, p);
  const checkpoint* c = checkpoint_before(state, p);
  // Going forward, a restore pays only if a checkpoint lies between here and p. From 100 to 1000
  // with a checkpoint at 900, it restores 900 and leaves 100 frames to run; from 950 it simply
  // runs on for 50.
  if (p < state.position || (c != nullptr && state.position < c->position)) {
    const std::string error = restore_checkpoint(state, p);
    if (!error.empty()) {
      state.started = false;
      return error;
    }
  }
  state.target = p;
  return {};
}

std::string advance(playback& state, karvex& m, uint64_t most) {
  // With position 10, target 50 and most 30, the first call runs 30 undrawn frames and returns at
  // 40. The next runs 8 more undrawn to 48, then the last two with drawing on.
  if (state.target > state.position + 2) {
    m.set_draw_at_frame_end(false);
    if (!state.started) {
      m.set_draw_at_frame_end(true);
      return not_started;
    }
    const std::string error =
        run_recorded_frames(state, m, std::min(most, state.target - state.position - 2));
    // Switched back on before the error is looked at, so a failed frame cannot leave the machine
    // without drawing.
    m.set_draw_at_frame_end(true);
    if (!error.empty()) return error;
    if (state.target > state.position + 2) return {};
  }
  if (!state.started) return not_started;
  return run_recorded_frames(state, m, std::min<uint64_t>(most, 2));
}

std::string replay_race_frame(karvex& m, const replay_frame& record) {
  if (!record.inputs) return no_simulation_data;
  const frame_inputs& inputs = *record.inputs;
  if (m.line_counter() != 0 || m.frame_counter() != record.frame) {
    return "replay frame does not match the checkpoint";
  }
  if (any_replay_hook(m)) return "replay playback hooks are already in use";
  if (m.sound_board() != nullptr) return "replay playback requires an isolated silent sound board";
  if ((m.link_block() != nullptr) != (inputs.link != nullptr)) {
    return "replay link configuration differs";
  }
  const std::string applied = input_replay::apply_frame(m, inputs.input);
  if (!applied.empty()) return applied;
  m.set_look_back(inputs.look_back != 0);

  int link_uses = 0;
  size_t cursor = 0;
  m.link_replay_hook = [&](uint64_t, kxcomm& link) {
    ++link_uses;
    // Overwrites only the link_block_state part of the link object; its other members stay as they
    // are.
    if (inputs.link) static_cast<link_block_state&>(link) = inputs.link->block;
  };
  m.uart_replay_hook = [&](uint64_t, int line) -> uint16_t {
    if (cursor >= inputs.sound_replies.size()) return 0;
    const uint64_t entry = inputs.sound_replies[cursor];
    if (static_cast<uint32_t>(entry) != static_cast<uint32_t>(line)) return 0;
    ++cursor;
    return static_cast<uint16_t>(((entry >> 32) & 0xff) | 0x100);
  };
  // The hooks refer to locals of this call, so they must be gone on every way out, exceptions
  // included. Being declared after those locals, the remover is destroyed before them.
  struct hook_remover {
    karvex& board;
    ~hook_remover() {
      board.link_replay_hook = nullptr;
      board.uart_replay_hook = nullptr;
    }
  } remover{m};
  m.run_frame();
  // A recorded event that was not used, or a link exchange too many, is a divergence even if RAM
  // happens to agree.
  if (link_uses != (inputs.link ? 1 : 0) || cursor != inputs.sound_replies.size()) {
    return "replay external events diverged";
  }
  if (input_replay::ram_hash(m) != record.ram_hash) return "replay simulation diverged";
  return {};
}

namespace {

// Backwards stepping that keeps the followed car `car` in the picture.
class camera_stepping {
 public:
  camera_stepping(playback& state, karvex& m, playback_clock& clock, bool& paused, uint32_t car)
      : state_(state), m_(m), clock_(clock), paused_(paused), car_(car), start_(state.position) {}

  // Relies on scene mode, where each seek lands before the view is tested. Drawing stays off
  // during the steps, and at most one redraw follows them.
  std::string run() {
    m_.set_draw_at_frame_end(false);
    std::string error = step();
    m_.set_draw_at_frame_end(true);
    if (!error.empty()) return error;
    if (state_.position == 0) {
      clock_.phase = 0;
      paused_ = true;
    }
    // The position alone is not enough: a step back that is undone ends at start_ again, though
    // the scene was restored twice.
    if (redraw_ || state_.position != start_) {
      if (!m_.smoothing()) m_.redraw_frame();
    }
    return {};
  }

 private:
  // The car is in the picture drawn at time t.
  bool visible(double t) {
    // The list of cars is read only after the view for t has been rendered, so the order of these
    // calls counts.
    if (!m_.render_replay_view(t)) return false;
    const std::vector<uint32_t> cars = m_.replay_camera_cars();
    return std::find(cars.begin(), cars.end(), car_) != cars.end();
  }
  double newest() const { return static_cast<double>(m_.frame_counter()) - 1.0; }

  // The picture the next update shows: when it no longer shows the car the
  // playback stops where it still does.
  std::string sub_frame(double rest) {
    if (visible(newest() - rest)) return {};
    clock_.phase = 0;
    paused_ = true;
    // This also renders the view at the newest frame again, replacing the one tried without the
    // car.
    if (!visible(newest())) return boundary_lost;
    return {};
  }

  std::string step() {
    // Only a change from seen to unseen stops the stepping; a car that is out of the picture at
    // the start does not hold it back.
    bool seen = visible(newest());
    if (clock_.phase < 1.0) {
      if (seen && clock_.phase > 0.0) return sub_frame(clock_.phase);
      return {};
    }
    uint64_t steps = 0;
    while (clock_.phase >= 1.0) {
      if (state_.position == 0) {
        if (seen) return sub_frame(1.0);
        clock_.phase = 0;
        paused_ = true;
        return {};
      }
      // One update steps a bounded number of positions; the rest of the
      // phase is dropped.
      if (steps == stepping_frames) {
        // With a phase of 350, 300 positions are stepped and the remaining 50 units are discarded.
        clock_.phase = 0;
        return {};
      }
      std::string error = seek(state_, state_.position - 1);
      if (!error.empty()) return error;
      ++steps;
      const bool now_seen = visible(newest());
      if (seen && !now_seen) {
        // The newer position is the last one showing the car.
        error = seek(state_, state_.position + 1);
        if (!error.empty()) return error;
        if (!visible(newest())) return boundary_lost;
        clock_.phase = 0;
        paused_ = true;
        redraw_ = true;
        return {};
      }
      // Phase 2.5 at position 10 goes to 9 with 1.5 left, then to 8 with 0.5 left, and the view is
      // tried half a frame before the newest.
      clock_.phase -= 1.0;
      seen = now_seen;
      if (clock_.phase < 1.0) {
        if (seen) return sub_frame(clock_.phase);
        return {};
      }
    }
    return {};
  }

  playback& state_;
  karvex& m_;
  playback_clock& clock_;
  bool& paused_;
  uint32_t car_;
  uint64_t start_;
  bool redraw_ = false;
};

}  // namespace

std::string seek_with_camera(playback& state, karvex& m, playback_clock& clock, bool& paused) {
  // A simulation seek may need several updates; until it is complete, the phase is left alone and
  // no new step begins.
  if (state.target != state.position) return advance(state, m, stepping_frames);
  const karvex::replay_camera_override& camera = m.compositor().replay_override;
  if (state.mode == scene_mode && camera.valid != 0 && camera.car != 0) {
    return camera_stepping(state, m, clock, paused, camera.car).run();
  }
  if (clock.phase < 1.0) {
    if (state.position == 0) paused = true;
    return {};
  }
  // The cap keeps the conversion within uint64_t, whose largest value is about 1.84e19; converting
  // a larger double would be undefined.
  const uint64_t whole = static_cast<uint64_t>(std::min(clock.phase, 1.8e19));
  const uint64_t steps = std::min(whole, state.position);
  // Only steps really taken are subtracted: phase 2.25 at position 100 seeks to 98 and keeps 0.25.
  clock.phase -= static_cast<double>(steps);
  const std::string error = seek(state, state.position - steps);
  if (!error.empty()) return error;
  // True after any scene seek, and in simulation mode at position 0, where no frame is left to run
  // and so draw the picture.
  if (state.target == state.position) {
    if (state.position == 0) {
      m.redraw_frame();
      paused = true;
    }
    return {};
  }
  const std::string ran = advance(state, m, stepping_frames);
  if (!ran.empty()) return ran;
  if (state.target == 0 && state.position == 0) paused = true;
  return {};
}

}  // namespace race_replay
