// The single-cabinet run's recordings and test tools, as the loop meets
// them: KX_SCRIPT's script and its capture span (KX_CAPTURE), the free
// camera's timed path (KX_TEST_FREECAM_PATH), the input recorder and the
// video and WAV recording (KX_RECORD). Made from the switches at the loop's
// start; each step does nothing for a tool that was not asked for.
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
#include "host/test_driver/free_camera_path.h"
#include "host/test_driver/test_script.h"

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
  // While a capture span runs, every frame runs where its picture is taken.
  bool holds_early_frames() const { return capturing(); }

  // Each pass, before the keyboard flight of the free camera: the path's
  // due commands and its pose. `held`: the game is paused or held by the menu.
  void fly_path(karvex& board, int64_t frames_run, bool held, bool& paused, bool& running);

  // After a machine frame, on the main thread: its sound into the WAV file.
  // False when the recording failed (the loop then ends).
  bool after_frame(const std::vector<int16_t>& samples);

  // After the window is drawn, before it is presented: the capture span's
  // picture, the recording's start and its video frames. `frame_ran`: a
  // machine frame ran this pass; `held` as above; `fraction`: the part of
  // the next machine frame already elapsed. False when the loop ends here.
  bool before_present(kxr::renderer& renderer, int64_t frames_run, bool frame_ran, bool held,
                      double pass_seconds, double fraction);

  // At shutdown: the recording finished; false when it failed (exit code 1).
  bool finish();

 private:
  bool capturing() const;
  bool capture(kxr::renderer& renderer, bool frame_ran);
  bool record(kxr::renderer& renderer, int64_t frames_run, bool held, double pass_seconds,
              double fraction);
  bool record_failed(const std::string& error);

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
