// The input recorder of the single-cabinet loop: the player's frames taken
// before each machine frame, and the KXINPUT file they are saved to at each
// pause, at a reset, at the frame limit and at the end of the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "machine/input_replay/recording.h"

class karvex;

namespace input_replay {

// How a write treats a file already at the path.
enum class existing_file { replace, keep };

// Writes `run` as the KXINPUT text of `game_id` to `path` through the
// atomic write, the text checked whole before the file is touched; with
// `existing_file::keep` a file that holds the path already is left alone.
// Returns an empty text, or "cannot create input replay: PATH", "cannot
// write input replay: PATH" or the text's own error.
std::string write_file(const std::string& path, std::string_view game_id, const recording& run,
                       existing_file existing = existing_file::replace);

}  // namespace input_replay

struct input_recorder {
  bool recording_on = false;
  std::string path;
  input_replay::recording run;
  // The frames at the start that a replayed recording gave; the rest are live.
  size_t replayed_frames = 0;
  // Until the first save succeeds the file is only created, never replaced:
  // the start found no file there, and one that appeared since is not ours.
  bool saved_once = false;
};

// Before a machine frame that takes the player's inputs, with the inputs in
// the board: appends the board's frame unless a scripted player drives the
// run or the recorder is off; at 1,000,000 frames saves with "frame limit
// reached" and switches the recorder off instead.
void record_input_frame(input_recorder& recorder, karvex& board, std::string_view game_id,
                        bool scripted_player);

// Writes the recording so far with the board's RAM hash now, and says so
// ("input recording: REASON: saved ..." or the error); the recorder stays
// on. Nothing while it is off.
void save_input_recording(input_recorder& recorder, const karvex& board, std::string_view game_id,
                          const char* reason);
