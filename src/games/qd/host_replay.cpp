// The racing host's race replays: the recording started at the countdown,
// its frames, checkpoints, finish, suspension and drop; the sessions it
// opens; the race start's snapshot and the quick restart made from it.
#include <new>

#include "base/log/log.h"
#include "board/game/game_context.h"
#include "games/qd/host.h"
#include "games/qd/race_playback.h"
#include "games/qd/replay_session.h"
#include "machine/karvex.h"

namespace game::qd {
namespace {

constexpr int countdown_phase = 18;
constexpr int running_phase = 20;
constexpr unsigned race_end_object = 0x100ede;
// Counted in recorded frames, not machine frames: checkpoints fall after frames 300, 600, 900 and
// so on.
constexpr uint64_t checkpoint_interval = 300;
constexpr const char* checkpoint_refused = "Could not capture the race replay checkpoint.";

// Includes phase 19 between the countdown and the running race, so a snapshot taken in phase 18 is
// not dropped on the way to phase 20.
bool restartable_phase(int phase) {
  return phase >= 18 && phase <= 20;
}

bool any_recording_hook(const karvex& m) {
  return m.link_replay_hook || m.link_record_hook || m.uart_replay_hook || m.uart_record_hook;
}

uint64_t recorded_frames(const race_replay::race_recorder& r) {
  return r.recording ? r.recording->frames.size() : 0;
}

}  // namespace

// Detaching comes first, while the recorder still exists to take itself off the machine. Calling
// this without a recorder does nothing.
void host::drop_recorder() {
  if (!recorder) return;
  if (recorder->machine) recorder->detach();
  recorder.reset();
}

// Leaves the recorder and last_phase alone; callers that want the next countdown to count as new
// also set last_phase to 255.
void host::reset_replay_state() {
  replay_suspended = false;
  replay_finished = false;
  replay_stopped = false;
  replay_status.clear();
}

void host::drop_restart_state() {
  restart_state.reset();
  restart_game_state.reset();
}

// The stopped flag outlives the recorder, so start_recording does not try again during the same
// countdown. It is cleared by reset_replay_state, at the next countdown for instance.
void host::stop_recording(std::string reason) {
  drop_recorder();
  replay_finished = false;
  replay_stopped = true;
  replay_status = std::move(reason);
  log_event("qd", "QD replay: %s\n", replay_status.c_str());
}

std::function<bool(karvex&)> host::capture_replay_checkpoint() {
  karvex* live = machine();
  if (!live) return {};
  const gameplay_state* racing = racing_state(*live);
  if (!racing) return {};
  // Held by shared pointers because std::function copies what it holds: copies of the restore
  // function share one snapshot, and it can be applied more than once.
  auto snapshot = std::make_shared<karvex::simulation_state>();
  if (!live->capture_state(*snapshot, true)) return {};
  auto game_state = std::make_shared<const gameplay_state>(*racing);
  return [snapshot, game_state](karvex& target) {
    gameplay_state* state = racing_state(target);
    if (!state) return false;
    // The snapshot's link state needs a link block to go into, so a target without one gets it
    // before the restore, with the same exchange mode as the captured machine.
    if (snapshot->link_present && target.link_block() == nullptr) {
      target.attach_link_block();
      target.set_external_link_exchange(snapshot->external_link_exchange);
    }
    // The racing state is overwritten only after the machine's own restore has succeeded.
    if (!target.restore_state(*snapshot, true)) return false;
    *state = *game_state;
    return true;
  };
}

// Opens the frame that finish_replay_frame later closes. A recorder is created only during the
// countdown; in other phases an existing one just carries on.
void host::start_recording() {
  if (!context || !context->replay) return;
  karvex* live = machine();
  if (!live) return;
  const int phase = race_phase(*live);
  if (phase == countdown_phase) {
    // True on the first call that sees a countdown. A recording in progress is kept, while a
    // finished, stopped or suspended one makes way for the new race.
    if (last_phase != countdown_phase) {
      last_phase = countdown_phase;
      if (!(recorder && !replay_finished && !replay_stopped && !replay_suspended)) {
        drop_recorder();
        reset_replay_state();
      }
    }
    if (!recorder) {
      // While the display list is not ready, creation is put off to a later call, which must still
      // fall in the countdown.
      if (replay_stopped || !live->renderer().list_ready()) return;
      std::function<bool(karvex&)> start_checkpoint;
      // Captured before the recorder starts, so that the checkpoint stands for the state ahead of
      // the first recorded frame.
      if (context->replay_simulation) {
        start_checkpoint = capture_replay_checkpoint();
        if (!start_checkpoint) {
          stop_recording(checkpoint_refused);
          return;
        }
      }
      std::string answer;
      try {
        recorder = std::make_unique<race_replay::race_recorder>();
        recorder->machine = live;
        recorder->limit = race_replay::recording_limit;
        recorder->capture_scenes = true;
        recorder->record_inputs = context->replay_simulation;
        answer = recorder->start();
      } catch (const std::bad_alloc&) {
        stop_recording("Could not allocate the race replay recording.");
        return;
      }
      replay_status = answer;
      // An empty answer means success; other text is the reason for the failure and ends the
      // recording. The later steps follow the same convention.
      if (!answer.empty()) {
        stop_recording(answer);
        return;
      }
      recorder->recording->start_checkpoint = std::move(start_checkpoint);
    }
  } else {
    last_phase = static_cast<uint8_t>(phase);
  }
  // Also reached in the call that created the recorder, so its first frame is opened at once.
  if (recorder && !replay_finished && !replay_stopped && !replay_suspended) {
    const std::string answer = recorder->begin_frame();
    replay_status = answer;
    if (!answer.empty()) stop_recording(answer);
  }
}

// Closes the frame after the machine has run it: ends the recording when the race's end shows,
// otherwise stores the frame, adds a checkpoint when due and drops the recording if the race was
// left.
void host::finish_replay_frame() {
  if (!recorder || replay_stopped || replay_suspended) return;
  karvex& live = *recorder->machine;
  if (replay_finished) {
    // A new race began during this frame; a finished recording survives
    // attract, title and course select.
    if (race_phase(live) == countdown_phase && last_phase != countdown_phase) {
      // Setting last_phase to 255 makes start_recording see this countdown as new and begin the
      // next recording.
      drop_recorder();
      reset_replay_state();
      last_phase = 255;
    }
    return;
  }
  if (live.frame_shows_object(race_end_object)) {
    std::string answer = recorder->status;
    std::vector<race_replay::replay_frame>& frames = recorder->recording->frames;
    if (answer.empty()) {
      // The end is accepted only at a frame boundary with a frame open and no gap: if the counter
      // reads 1200, the last stored frame must be 1199.
      if (recorder->active && recorder->in_frame && live.line_counter() == 0 && !frames.empty() &&
          frames.back().frame + 1 == live.frame_counter()) {
        // The frame that shows the race's end is not part of the race.
        if (const race_replay::frame_inputs* inputs = frames.back().inputs.get()) {
          // Takes the removed frame's input charges off the used total. This must precede
          // pop_back, which destroys the frame's hold on its inputs. The clamp stops the unsigned
          // total from wrapping: 500 bytes off 300 leaves 0.
          uint64_t bytes = race_replay::frame_inputs_charge +
                           race_replay::sound_reply_charge * inputs->sound_replies.capacity();
          if (inputs->link) bytes += race_replay::link_event_charge;
          recorder->used -= std::min(bytes, recorder->used);
        }
        frames.pop_back();
        // The recorder is taken off the machine but not freed, because recording(true) still hands
        // out its frames.
        recorder->detach();
      } else {
        answer = "invalid replay frame completion";
      }
    }
    replay_status = answer;
    if (!answer.empty()) {
      stop_recording(answer);
    } else {
      replay_finished = true;
    }
    return;
  }
  const std::string answer = recorder->end_frame();
  replay_status = answer;
  if (!answer.empty()) {
    stop_recording(answer);
    return;
  }
  // Read after end_frame, so the frame just closed is counted. Zero is excluded below because 0 %
  // 300 is also 0.
  const uint64_t frames = recorded_frames(*recorder);
  if (recorder->record_inputs && !recorder->in_frame && frames != 0 &&
      frames % checkpoint_interval == 0) {
    std::function<bool(karvex&)> restore;
    try {
      restore = capture_replay_checkpoint();
      if (!restore) {
        // One refused checkpoint ends the whole recording, not just the checkpoint.
        stop_recording(checkpoint_refused);
        return;
      }
      recorder->add_checkpoint(std::move(restore));
    } catch (const std::bad_alloc&) {
      stop_recording("Could not allocate the race replay checkpoint.");
      return;
    }
  }
  const int phase = race_phase(live);
  // Only an unfinished recording gets this far, since a finished one has returned above; in these
  // phases it is discarded.
  if (phase == 3 || phase == 7 || phase == 16) {
    drop_recorder();
    reset_replay_state();
    last_phase = 255;
  }
}

void host::replay_before_frame(const input_replay::input_frame& frame) {
  karvex* live = machine();
  if (!live) return;
  const int phase = race_phase(*live);
  const bool look_back = (frame.host_inputs & input_replay::host_input::look_back) != 0;
  // Written every frame, so the view is switched off again once the race leaves these two phases,
  // even if the button is still held.
  live->set_look_back(look_back && (phase == countdown_phase || phase == running_phase) &&
                      context->link_role != 3);
  if (context->link_role != 0 || !restartable_phase(phase)) {
    drop_restart_state();
    return;
  }
  // One snapshot serves the whole race. If a capture fails, restart_state stays empty and the next
  // countdown frame tries again.
  if (phase != countdown_phase || restart_state) return;
  const gameplay_state* racing = racing_state(*live);
  if (!racing) return;
  karvex::simulation_state snapshot;
  if (!live->capture_state(snapshot, false)) return;
  restart_state = std::move(snapshot);
  restart_game_state = *racing;
}

void host::after_frame() {
  finish_replay_frame();
  karvex* live = machine();
  // Checked again here because the frame just run may have ended the race or left it.
  if (!live || context->link_role != 0 || !restartable_phase(race_phase(*live))) drop_restart_state();
}

// Puts the race back to the countdown snapshot. The snapshot itself is kept, so the same race can
// be restarted repeatedly.
bool host::quick_restart() {
  karvex* live = machine();
  if (!live || context->link_role != 0 || !restart_state || !restart_game_state ||
      !restartable_phase(race_phase(*live))) {
    return false;
  }
  gameplay_state* racing = racing_state(*live);
  if (!racing) return false;
  if (!live->restore_state(*restart_state, false)) return false;
  // Done only once the restore has succeeded, so a failed restart leaves the recording in place.
  // The frames of the abandoned run go, and the restored countdown starts a new recording.
  drop_recorder();
  reset_replay_state();
  last_phase = 255;
  // The player's settings stay as they are now.
  const uint8_t draw_distance = racing->extended_draw_distance;
  const uint8_t detail = racing->lod;
  const uint8_t rivals = racing->player_rival_cars;
  const uint8_t colour = racing->standalone_car_color;
  *racing = *restart_game_state;
  // Undoes the whole-structure copy for the player's choices: if lod is 1 now and 0 in the
  // snapshot, the copy makes it 0 and these lines bring back 1.
  racing->extended_draw_distance = draw_distance;
  racing->lod = detail;
  racing->player_rival_cars = rivals;
  racing->standalone_car_color = colour;
  // These belong to the host and are not in the snapshot, so they are cleared to keep input from
  // the abandoned run out of the new one.
  steering = {};
  has_last_frame = false;
  view_cycle = {};
  live->set_look_back(false);
  notify_changed();
  live->clear_logic_frames();
  return true;
}

// During the running race an unfinished recording counts; in every other phase, the countdown
// included, only a finished one does.
bool host::has_recording() const {
  karvex* live = machine();
  const bool has_frames = recorder && recorded_frames(*recorder) != 0;
  if (live && race_phase(*live) == running_phase) {
    return has_frames && !replay_finished && !replay_stopped;
  }
  return has_frames && replay_finished && !replay_stopped;
}

bool host::race_running() const {
  karvex* live = machine();
  return live && race_phase(*live) == running_phase;
}

bool host::binding_flag() const {
  return context && context->replay;
}

std::shared_ptr<replay_session> host::open_session(unsigned long long) {
  karvex* live = machine();
  if (!live) return nullptr;
  return make_replay_session(*live, *this);
}

// The caller shares ownership, so the recording stays valid after the recorder is dropped. A
// recording without frames is reported as none.
std::shared_ptr<race_replay::race_recording> host::recording(bool finished) const {
  if (!recorder || replay_stopped || replay_finished != finished || !recorder->recording ||
      recorder->recording->frames.empty()) {
    return {};
  }
  return recorder->recording;
}

// Keeps the recorder and its frames; start_recording and finish_replay_frame pass over it until
// resume_recording.
void host::suspend_recording() {
  if (!recorder || replay_finished || replay_stopped || replay_suspended) return;
  if (recorder->active) recorder->detach();
  replay_suspended = true;
}

void host::resume_recording() {
  if (!replay_suspended || !recorder || replay_finished || replay_stopped) return;
  std::string answer;
  karvex& live = *recorder->machine;
  if (!recorder->recording) {
    answer = "replay recording has no data to resume";
  } else if (recorder->active || (recorder->record_inputs && any_recording_hook(live))) {
    answer = "replay recording hooks are already in use";
  } else {
    // Reactivates the recorder by hand instead of calling start, to continue the existing
    // recording.
    recorder->status.clear();
    recorder->active = true;
    if (recorder->capture_scenes) live.set_record_logic_frames(true);
    if (recorder->record_inputs) recorder->attach_hooks();
  }
  replay_status = answer;
  if (!answer.empty()) {
    // A failed resume discards the recording; it does not stay suspended for another try.
    stop_recording(answer);
    return;
  }
  replay_suspended = false;
}

// Puts the target at the start of the recorded race. The start checkpoint is empty when the
// recorder was made without replay simulation, and the answer is then false.
bool host::forward_to_recorder(karvex& target) {
  if (!recorder || !recorder->recording || !recorder->recording->start_checkpoint) return false;
  return recorder->recording->start_checkpoint(target);
}

bool host::completed_recording_has_frames() const {
  return binding_flag() && recording(true) != nullptr;
}

bool host::holds_live_recording(const replay_session& session) const {
  return session.holds_recording();
}

}  // namespace game::qd
