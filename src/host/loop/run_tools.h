// The single-cabinet run's recordings and test tools, as the loop meets
// them: KX_SCRIPT's script and its capture span (KX_CAPTURE), the free
// camera's timed path (KX_TEST_FREECAM_PATH), KX_TRACE's file, the input recorder
// (--record-inputs), a scripted player that drives the run, and the video
// and WAV recording (KX_RECORD). Made from the switches at the loop's start;
// each step does nothing for a tool that was not asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/recordings/input_recorder.h"
#include "host/recordings/media_recorder.h"
#include "host/recordings/record_switches.h"
#include "host/recordings/scenario_run.h"
#include "host/test_driver/free_camera_path.h"
#include "host/test_driver/test_script.h"
#include "host/test_driver/trace_file.h"

struct host_switches;
class karvex;

namespace kxr {
class renderer;
}

class run_tools {
 public:
  // Reads the tools' switches and files; false (the reason printed) when
  // the run must not start.
  bool start(const host_switches& switches, std::string_view game_id);

  // The script the live mapping applies, one frame per machine frame; null
  // without one.
  script_input* script() { return script_ ? &script_->input : nullptr; }
  // While a capture span runs, an input recording runs or a scripted player
  // drives the run, every frame runs on the main thread in its pass.
  bool holds_early_frames() const {
    return capturing() || recorder_.recording_on || scenario_.attached();
  }

  // A scripted player drives the run from now on (started on the board).
  void attach_scenario(std::unique_ptr<game::auto_play> player, karvex& board) {
    scenario_.attach(std::move(player), board);
  }
  bool scenario_attached() const { return scenario_.attached(); }
  // The scripted player's inputs of the next frame into the board; false
  // when none is attached (the players' inputs are taken instead).
  bool scenario_inputs(karvex& board);

  // The input recorder takes the recording of a replay's hand-off over (its
  // frames and EEPROM image) and runs from now on, saving to `path`.
  void start_input_recording(const input_replay::recording& replayed, const std::string& path);
  bool input_recording_on() const { return recorder_.recording_on; }
  // Before each machine frame that takes the players' inputs, on the thread
  // that runs the frame: the recorder's step.
  void record_frame(karvex& board);
  // The recording so far written with `reason` ("paused", "quit", ...);
  // `then_off` ends the recording after it (a reset).
  void save_input_recording(const karvex& board, const char* reason, bool then_off = false);

  // Each pass, before the keyboard flight of the free camera: the path's
  // due commands and its pose. `held`: the game is paused or held by the menu.
  void fly_path(karvex& board, int64_t frames_run, bool held, bool& paused, bool& running);

  // After a machine frame, on the main thread: its sound into the WAV file,
  // and the scripted player's check of it. False when the recording failed
  // or the player reported a failure ("input replay: ..."): the loop then
  // ends with exit code 1. `heard`: the frame's sound is played (not so
  // with the menu over a running game); a frame not heard is recorded as
  // silence of its length, so that the sound stays with the video.
  bool after_frame(karvex& board, bool heard);

  // After the window is drawn, before it is presented: the capture span's
  // picture, the recording's start and its video frames. `frame_ran`: a
  // machine frame ran this pass; `held` as above; `fraction`: the part of
  // the next machine frame already elapsed. False when the loop ends here.
  bool before_present(kxr::renderer& renderer, int64_t frames_run, bool frame_ran, bool held,
                      double pass_seconds, double fraction);

  // KX_TRACE's file, else with KX_PERF the log's stream (closed when
  // neither is set): one row a pass, which the loop fills with what it
  // knows and writes at the pass's end.
  trace_file& trace() { return trace_; }

  // At shutdown: the video recording finished, then the input recording
  // saved with "quit"; false when the video recording failed (exit code 1).
  bool finish(const karvex& board);

 private:
  bool capturing() const;
  bool capture(kxr::renderer& renderer, bool frame_ran);
  bool record(kxr::renderer& renderer, int64_t frames_run, bool held, double pass_seconds,
              double fraction);
  bool record_failed(const std::string& error);

  std::string game_id_;
  input_recorder recorder_;
  scenario_run scenario_;

  trace_file trace_;

  std::optional<test_script> script_;
  std::string capture_folder;  // empty: no capture
  int captured_ = 0;

  std::optional<free_camera_path> path_;
  int64_t held_passes_ = 0;

  record_settings record_;
  media_recorder media_;
  bool record_started_ = false;
  bool record_failed_ = false;
  int64_t record_start_frame_ = 0;
  int64_t video_frames_ = 0;
  double held_video_ = 0.0;  // video frames owed while the game is held, with their fraction
  int64_t held_frames_ = 0;
  uint64_t silence_written_ = 0;
};
