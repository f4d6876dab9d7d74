// An input replay given on the command line: the machine, booted cold, is
// fed the recording's frames as fast as it runs them, without pictures or
// sound, and is then handed to the player paused (the hand-off). Without a
// frame limit the run must end in the recorded RAM state; the credits
// preview must reach the game's ending.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/input_replay/recording.h"

class karvex;

struct input_replay_request {
  input_replay::recording recording;  // already cut to --replay-until
  bool first_frames_only = false;     // --replay-until: the RAM hash is not compared
  bool preview_credits = false;
  std::string record_path;  // --record-inputs: empty when not given
};

// What the replay needs of the window.
struct handoff_window {
  std::function<void(const std::string&)> set_title;
  // Drains the window's events: true when one asks to quit or Escape was pressed.
  std::function<bool()> cancel_asked;
  // An error box under the game's title.
  std::function<void(const std::string&)> show_error;
};

// Runs the recording's frames on the board (its frame-end drawing off, the
// sound of each frame dropped), the title showing the progress every 120
// frames, and checks where they ended. False, its message given, on a
// cancel, a frame that cannot be applied, a RAM hash that differs, or a
// credits preview that did not reach the ending; `hash` is the board's RAM
// hash after the frames. The board's drawing is left off.
bool replay_input_frames(karvex& board, const input_replay_request& request,
                         const handoff_window& window, uint64_t& hash);

// The stored recording the credits preview plays: the assets folder's own,
// else the one beside the tests, whether or not that one exists.
std::string test_recording_path(const std::string& assets_folder);
