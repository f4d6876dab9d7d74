/*
 * Collects input frames in memory and writes the whole run anew at each save, so a later file
 * holds the earlier frames as well. The first successful save switches from creating the file to
 * replacing it. A save that fails is logged and keeps the frames.
 */
#include "host/recordings/input_recorder.h"

#include <algorithm>
#include <cerrno>

#include "base/log/log.h"
#include "host/files/atomic_file.h"
#include "machine/input_replay/board_frames.h"

namespace input_replay {

std::string write_file(const std::string& path, std::string_view game_id, const recording& run,
                       existing_file existing) {
  std::string text;
  std::string error = format(game_id, run, text);
  if (!error.empty()) return error;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  write_failure failure = write_failure::none;
  const bool written = existing == existing_file::keep
                           ? atomic_create_file(path, bytes, text.size(), &failure)
                           : atomic_write_file(path, bytes, text.size(), &failure);
  if (written) return {};
  // errno is still that of the atomic write, so no other call may come in between. EEXIST means
  // the path was already taken, which counts as a file that cannot be created.
  if (failure == write_failure::open || (failure == write_failure::replace && errno == EEXIST))
    return "cannot create input replay: " + path;
  return "cannot write input replay: " + path;
}

}  // namespace input_replay

void record_input_frame(input_recorder& recorder, karvex& board, std::string_view game_id,
                        bool scripted_player) {
  if (scripted_player || !recorder.recording_on) return;
  if (recorder.run.frames.size() >= input_replay::max_frames) {
    // The save must come before the recorder goes off, since it does nothing once it is off. The
    // frame at hand is not added.
    save_input_recording(recorder, board, game_id, "frame limit reached");
    recorder.recording_on = false;
    return;
  }
  recorder.run.frames.push_back(input_replay::board_frame(board));
}

void save_input_recording(input_recorder& recorder, const karvex& board, std::string_view game_id,
                          const char* reason) {
  if (!recorder.recording_on) return;
  // A replay compares this hash after its last frame, so a save belongs between machine frames,
  // not between taking a frame and running it.
  recorder.run.ram_hash = input_replay::ram_hash(board);
  const std::string error =
      input_replay::write_file(recorder.path, game_id, recorder.run,
                               recorder.saved_once ? input_replay::existing_file::replace
                                                   : input_replay::existing_file::keep);
  if (!error.empty()) {
    log_event("input recording", "input recording: %s\n", error.c_str());
    return;
  }
  recorder.saved_once = true;
  const size_t frames = recorder.run.frames.size();
  // The min keeps the unsigned subtraction from wrapping: 500 frames with 200 replayed give 300
  // live, and with 600 replayed give 0.
  const size_t live = frames - std::min(frames, recorder.replayed_frames);
  log_event("input recording",
            "input recording: %s: saved %zu frames (%zu live) to %s, RAM hash %016llx\n", reason,
            frames, live, recorder.path.c_str(),
            static_cast<unsigned long long>(recorder.run.ram_hash));
}
