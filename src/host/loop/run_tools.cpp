/*
 * Drives the run's optional tools from the loop: start takes in the switches, then a pass goes
 * through fly_path, the input step and after_frame around the machine frames, and before_present
 * once the window is drawn. Video starts in record, called from before_present, and after_frame
 * adds sound only once that has happened, so both streams begin at the same machine frame. They
 * share media_ and record_failed_: after a failure neither writes again, and finish turns it into
 * a false result.
 */
#include "host/loop/run_tools.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "base/log/log.h"
#include "base/switches/switch_record.h"
#include "host/controls/live_inputs.h"
#include "host/test_driver/test_driver.h"
#include "machine/karvex.h"

namespace {

// Converts machine frames to video time: at 60 FPS one machine frame is worth about 1.043 video
// frames.
constexpr double machine_frames_per_second = 57.52416014726185;
constexpr uint64_t sample_frames_per_second = 48000;
constexpr double longest_held_pass_s = 0.1;

}  // namespace

bool run_tools::start(const host_switches& switches, std::string_view game_id) {
  game_id_ = std::string(game_id);
  if (switches.freecam_path) {
    if (!game_has_free_camera(game_id)) {
      log_event("free-camera path",
                "free-camera paths are supported only in Quendrive, Zephrun, and Ventrabe\n");
      return false;
    }
    std::ifstream in(*switches.freecam_path);
    free_camera_path path;
    if (!in || !path.load(in)) {
      log_event("free-camera path", "free-camera path: %s\n",
                in ? path.error().c_str() : "can't open path file");
      return false;
    }
    path_ = std::move(path);
  }
  // No trace file when it cannot be made; KX_PERF's rows then go to the
  // log's stream, outside the log's limits, which a row a pass would reach.
  if (switches.trace) trace_.open(*switches.trace);
  if (switches.perf && !trace_.is_open()) trace_.open_stream(stderr);
  // An empty result stops the run, while settings without a folder just mean that no video is
  // recorded.
  std::optional<record_settings> record = read_record_settings(switches, game_id);
  if (!record) return false;
  record_ = *record;
  if (switches.script) {
    script_ = run_test_script(switches.script->c_str(), game_id);
    if (switches.capture) capture_folder = *switches.capture;
  }
  return true;
}

void run_tools::fly_path(karvex& board, int64_t frames_run, bool held, bool& paused,
                         bool& running) {
  if (!path_) return;
  // frames_run stands still while the game is held, so held passes are counted to keep the path
  // moving: 100 frames and 5 held passes give time 105. The count is kept after the hold, so the
  // time never jumps back.
  if (held) held_passes_ += 1;
  const double time = static_cast<double>(frames_run + held_passes_);
  path_->run_commands(time, board, paused, running);
  picture::camera_pose pose;
  if (path_->sample(time, pose)) board.set_free_camera(pose);
}

bool run_tools::capturing() const {
  if (!script_ || capture_folder.empty()) return false;
  const uint64_t position = script_->input.position;
  // The span is half open: from 10 to 12 captures positions 10 and 11.
  return position >= script_->capture_from && position < script_->capture_to;
}

bool run_tools::capture(kxr::renderer& renderer, bool frame_ran) {
  if (!script_ || capture_folder.empty()) return true;
  // A pass without a machine frame writes no picture, so a position is not captured again while
  // the game waits.
  if (frame_ran && capturing()) {
    char name[32];
    std::snprintf(name, sizeof name, "/%05d.png", captured_);
    write_window_png(renderer, capture_folder + name);
    log_event("script", "CAP %d frame %zu\n", captured_, script_->input.position);
    captured_ += 1;
  }
  return script_->capture_to == test_script::no_frame ||
         script_->input.position < script_->capture_to;
}

// Latches the failure. When the recording cannot start, record still returns true and the game
// goes on, but finish reports false.
bool run_tools::record_failed(const std::string& error) {
  log_event("record", "record: %s\n", error.c_str());
  record_failed_ = true;
  return false;
}

bool run_tools::record(kxr::renderer& renderer, int64_t frames_run, bool held, double pass_seconds,
                       double fraction) {
  if (!record_.folder || record_failed_) return true;
  if (!record_started_) {
    if (frames_run < record_.first_frame) return true;
    int width = 0;
    int height = 0;
    if (!renderer.output_size(width, height)) {
      record_failed(SDL_GetError());
      return true;
    }
    if (!media_.start(*record_.folder, width, height, record_.fps)) {
      record_failed(media_.error());
      return true;
    }
    record_started_ = true;
    record_start_frame_ = frames_run;
    log_event("record", "record: starting at game frame %lld, %dx%d at %d FPS in %s\n",
              static_cast<long long>(frames_run), media_.width(), media_.height(), media_.fps(),
              record_.folder->c_str());
  }
  if (!media_.error().empty()) return true;
  int64_t due = 0;
  int64_t held_now = 0;
  if (!held) {
    // The clamp lets at most one machine frame of backlog count as elapsed.
    const double since =
        static_cast<double>(frames_run - record_start_frame_) + std::clamp(fraction, 0.0, 1.0);
    // The added one makes the first picture due at once. Ten machine frames later at 60 FPS, 10.43
    // rounds down to 10 and the total is 11.
    const int64_t total =
        static_cast<int64_t>(std::floor(since * media_.fps() / machine_frames_per_second)) + 1;
    // Held frames are left out because frames_run did not advance for them; counted here, they
    // would stall the video after a pause.
    due = std::max<int64_t>(0, total - (video_frames_ - held_frames_));
  } else {
    // The pass's time counts up to a tenth of a second: a pass slowed by the
    // frames it wrote then owes no more of them, so the held video keeps
    // the real-time rate where the machine can, and never runs away from it.
    held_video_ += media_.fps() * std::min(pass_seconds, longest_held_pass_s);
    due = static_cast<int64_t>(held_video_);
    // The fraction is carried over: at 60 FPS a 0.02 s pass adds 1.2, writes one frame and keeps
    // 0.2.
    held_video_ -= static_cast<double>(due);
    held_now = due;
  }
  for (int64_t n = 0; n < due; ++n) {
    if (!media_.add_video_frame(renderer)) {
      record_failed(media_.error());
      media_.finish();
      return false;
    }
    video_frames_ += 1;
  }
  held_frames_ += held_now;
  // Computed from the running total so that rounding does not build up: at 144 FPS, three held
  // frames owe 1000 sample frames, not three times 333.
  const uint64_t owed = static_cast<uint64_t>(held_frames_) * sample_frames_per_second /
                        static_cast<uint64_t>(media_.fps());
  if (owed > silence_written_) {
    if (!media_.add_silence(owed - silence_written_)) {
      record_failed(media_.error());
      media_.finish();
      return false;
    }
    silence_written_ = owed;
  }
  return true;
}

bool run_tools::scenario_inputs(karvex& board) {
  if (!scenario_.attached()) return false;
  scenario_.prepare(board);
  return true;
}

void run_tools::start_input_recording(const input_replay::recording& replayed,
                                      const std::string& path) {
  recorder_.path = path;
  recorder_.run.frames = replayed.frames;
  recorder_.run.eeprom = replayed.eeprom;
  recorder_.replayed_frames = replayed.frames.size();
  recorder_.saved_once = false;
  recorder_.recording_on = true;
  log_event("input recording",
            "input recording: on; saved to %s when you pause (P), reset or quit\n", path.c_str());
}

void run_tools::record_frame(karvex& board) {
  record_input_frame(recorder_, board, game_id_, scenario_.attached());
}

// The global qualifier reaches the free function, which this member's name hides. The recording is
// switched off only after that call.
void run_tools::save_input_recording(const karvex& board, const char* reason, bool then_off) {
  ::save_input_recording(recorder_, board, game_id_, reason);
  if (then_off) recorder_.recording_on = false;
}

bool run_tools::after_frame(karvex& board, bool heard) {
  const std::string failure = scenario_.after_frame(board);
  if (!failure.empty()) {
    log_event("input replay", "input replay: %s\n", failure.c_str());
    return false;
  }
  if (!record_started_ || record_failed_ || !media_.error().empty()) return true;
  const std::vector<int16_t>& samples = board.audio_samples();
  // Samples are interleaved stereo, so 1600 values are 800 sample frames of silence.
  if (heard ? media_.add_audio(samples) : media_.add_silence(samples.size() / 2)) return true;
  record_failed(media_.error());
  media_.finish();
  return false;
}

bool run_tools::before_present(kxr::renderer& renderer, int64_t frames_run, bool frame_ran,
                               bool held, double pass_seconds, double fraction) {
  // The result is kept until the end so that the capture's last pass still writes its video
  // frames.
  const bool capture_goes_on = capture(renderer, frame_ran);
  if (!record(renderer, frames_run, held, pass_seconds, fraction)) return false;
  // Past the last recorded frame the run ends as if the window were closed.
  if (record_.folder && frames_run > record_.last_frame) return false;
  return capture_goes_on;
}

bool run_tools::finish(const karvex& board) {
  bool ok = !record_failed_;
  if (record_started_) {
    const bool finished = media_.finish();
    // An error that record_failed has already logged is not logged again.
    if (!finished && !record_failed_) log_event("record", "record: %s\n", media_.error().c_str());
    if (finished)
      log_event("record", "record: finished %llu video frames in %s\n",
                static_cast<unsigned long long>(video_frames_), record_.folder->c_str());
    ok = finished && !record_failed_;
  }
  save_input_recording(board, "quit");
  return ok;
}
