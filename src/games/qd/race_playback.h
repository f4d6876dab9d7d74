// Playback of a recorded race on a replay machine: seeks to any position
// (0..number of frame records) either by restoring the scene recorded there
// or by restoring the nearest earlier checkpoint and running the recorded
// frames again with their inputs, link blocks and sound-board replies,
// checking each against the recording; and the backwards stepping that keeps
// the replay camera on the car it follows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "games/game_host/race_replay.h"
#include "games/qd/race_recording.h"

namespace race_replay {

inline constexpr int32_t scene_mode = 1;
inline constexpr int32_t simulation_mode = 0;
// Frames a pending seek runs per update, and positions stepping takes.
inline constexpr uint64_t pending_seek_frames = 30;
inline constexpr uint64_t stepping_frames = 300;

struct playback {
  karvex* machine = nullptr;
  std::shared_ptr<race_recording> recording;
  // Puts the machine at position 0 in simulation mode (empty: none given).
  std::function<std::string()> restore_start;
  // Called after every checkpoint restore when set.
  std::function<void()> after_restore;
  int32_t mode = simulation_mode;
  uint64_t position = 0;
  uint64_t target = 0;  // equal to position when no seek is pending
  bool started = false;
};

// The first seek of a playback, and the seeks after it.
std::string begin_playback(playback& state, uint64_t position);
std::string seek(playback& state, uint64_t position);
// The scene recorded at a position restored and checked.
std::string restore_scene(playback& state, uint64_t position);
// The last checkpoint before a position (or the start) restored and checked.
std::string restore_checkpoint(playback& state, uint64_t position);
// Runs at most `most` pending frames towards the target: all but the last two
// before it without drawing.
std::string advance(playback& state, karvex& machine, uint64_t most);
// One recorded frame run on a machine with its recorded inputs and external
// events, and checked against its RAM hash.
std::string replay_race_frame(karvex& machine, const replay_frame& record);
// Backwards stepping of a session's update: consumes the whole frames of the
// clock's phase, stopping (paused) at position 0 or on the last position
// that still shows the followed car.
std::string seek_with_camera(playback& state, karvex& machine, playback_clock& clock,
                             bool& paused);

}  // namespace race_replay
