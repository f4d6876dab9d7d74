// A recorded race on the synthetic picture game: a live board whose frames
// are recorded (scenes, and with simulation data the inputs and link
// blocks, with a checkpoint every so many frames), and replay boards built
// on a copy of its regions with isolated playback and no sound board.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "games/game_host/race_replay.h"
#include "games/qd/race_playback.h"
#include "games/qd/race_recording.h"
#include "machine/input_replay/board_frames.h"
#include "machine/karvex.h"
#include "machine/simulation_state.h"
#include "tests/machine/synthetic_game.h"

namespace qd_test {

// A machine state to come back to (a whole-machine snapshot).
inline std::function<bool(karvex&)> snapshot_of(karvex& board) {
  auto state = std::make_shared<karvex::simulation_state>();
  if (!board.capture_state(*state, true)) return {};
  return [state](karvex& target) { return target.restore_state(*state, true); };
}

// The buttons of recorded frame n: they change every frame, and the
// program copies button byte 0 into its RAM.
inline input_replay::input_frame race_inputs(uint64_t n) {
  input_replay::input_frame frame;
  frame.buttons = {static_cast<uint8_t>(n * 7 + 1), 0, static_cast<uint8_t>(n >> 3)};
  return frame;
}

struct recorded_race {
  std::unique_ptr<karvex> live;
  race_replay::race_recorder recorder;
  std::function<bool(karvex&)> start;  // the state before the first frame

  recorded_race(karvex::regions&& regions, bool linked) {
    live = std::make_unique<karvex>(std::move(regions));
    if (linked) live->attach_link_block();
    live->reset();
    live->run_frame();
    recorder.machine = live.get();
  }
  ~recorded_race() { recorder.detach(); }

  // Records `frames` frames; with simulation data a checkpoint every
  // `interval` frame records.
  std::string record(uint64_t frames, bool simulation, uint64_t interval = 300) {
    recorder.record_inputs = simulation;
    recorder.capture_scenes = true;
    start = snapshot_of(*live);
    std::string error = recorder.start();
    if (!error.empty()) return error;
    recorder.recording->start_checkpoint = start;
    return more(frames, interval);
  }
  std::string more(uint64_t frames, uint64_t interval = 300) {
    for (uint64_t n = 0; n < frames; ++n) {
      const uint64_t index = recorder.recording->frames.size();
      input_replay::apply_frame(*live, race_inputs(index));
      std::string error = recorder.begin_frame();
      if (!error.empty()) return error;
      live->run_frame();
      error = recorder.end_frame();
      if (!error.empty()) return error;
      const uint64_t count = recorder.recording->frames.size();
      if (recorder.record_inputs && count % interval == 0) {
        recorder.add_checkpoint(snapshot_of(*live));
      }
    }
    return {};
  }
  race_replay::race_recording& recording() { return *recorder.recording; }
};

inline karvex::regions isolated(karvex::regions regions) {
  regions.isolated_playback = true;
  return regions;
}

// A replay board for the race: the live board's regions, isolated, silent.
inline std::unique_ptr<karvex> replay_board(const karvex& live, bool linked) {
  auto board = std::make_unique<karvex>(isolated(live.images()));
  if (linked) board->attach_link_block();
  board->reset();
  return board;
}

inline race_replay::playback playback_on(karvex& machine, recorded_race& race, int32_t mode) {
  race_replay::playback state;
  state.machine = &machine;
  state.recording = race.recorder.recording;
  state.mode = mode;
  return state;
}

// Runs the pending frames of a simulation-mode seek to its end.
inline std::string run_seek(race_replay::playback& state) {
  for (int guard = 0; guard < 100000 && state.position != state.target; ++guard) {
    std::string error = race_replay::advance(state, *state.machine, 300);
    if (!error.empty()) return error;
  }
  return {};
}

// The game's side as a session sees it: one recording, live or finished,
// and the calls a session makes back.
class recording_support final : public replay_support {
 public:
  bool has_recording() const override { return recorded != nullptr; }
  std::shared_ptr<replay_session> open_session(unsigned long long) override { return nullptr; }
  void start_recording() override {}
  bool race_running() const override { return running; }
  bool binding_flag() const override { return binding; }
  // The live recording while the race runs, else the finished one; `any`
  // answers both.
  std::shared_ptr<race_replay::race_recording> recording(bool finished) const override {
    return any || finished == !running ? recorded : nullptr;
  }
  void suspend_recording() override { ++suspends; }
  void resume_recording() override { ++resumes; }
  std::string status_text() const override { return status; }

  std::shared_ptr<race_replay::race_recording> recorded;
  bool running = false;
  bool binding = true;
  bool any = false;
  std::string status;
  int suspends = 0;
  int resumes = 0;
};

}  // namespace qd_test
