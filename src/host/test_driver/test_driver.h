// The test driver of the single-cabinet loop: what the test switches make a
// run do beside normal play. The start makes one only when a test switch is
// set; the loop calls it at a few places and plays normally without it.
//
//   test_driver.h   the driver: the run's end after KX_QUIT_AFTER passes and
//                   its pictures (build/host_window.png, build/host_last.png
//                   in the data folder), KX_SHOT_AT's picture
//                   (build/host_window_at.png beside them), KX_SAVE,
//                   KX_STEP_HZ's fixed clock step, KX_TEST_LOAD's busy work,
//                   KX_MENU_KEYS' keys and KX_EVENTS_AT's events
//   test_input.h    the key names and timed events those switches read
//   test_script.h   KX_SCRIPT's script: held buttons, RAM pokes and the
//                   capture span, frame by frame
//   free_camera_path.h  KX_TEST_FREECAM_PATH's timed flight of the free camera
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/render/renderer.h"

#include "base/switches/switch_record.h"
#include "host/test_driver/test_input.h"

struct cabinet_run;

class test_driver {
 public:
  explicit test_driver(const host_switches& switches);

  // KX_STEP_HZ: the fixed clock step of a run; 0 for the real clock.
  double fixed_step_hz() const { return step_hz_; }
  // KX_QUIT_AFTER ends the run after its passes; such a run keeps no saves
  // (periodic or at its end) unless KX_SAVE asks for those at its end.
  bool ends_run() const { return quit_after_ > 0; }
  bool saves_at_end() const { return quit_after_ == 0 || save_at_quit_; }

  // At the start of pass `pass`: true when the run ends here, the shown
  // picture written to the data folder's build/host_last.png first.
  bool run_over(int64_t pass, cabinet_run& run) const;
  // Before the events of the pass: from pass 30 on, every sixth pass sends
  // the next key of KX_MENU_KEYS; KX_EVENTS_AT acts at its passes.
  void before_events(int64_t pass, cabinet_run& run);
  // KX_EVENTS_AT "sleep": once true, the next keep-alive takes its gap path.
  bool take_keepalive_gap();
  // After the window is drawn, before it is presented: the window's pictures
  // of KX_SHOT_AT's pass and of the run's last pass, each with a "test: "
  // line naming its pass, the machine frame and the two newest logic frames.
  void before_present(int64_t pass, cabinet_run& run) const;
  // KX_TEST_LOAD stands in for a slower computer: after `frames` machine
  // frames at render scale `scale`, busy work while the loop has run less
  // than the switch's seconds (`loop_ns` so far).
  void load(int frames, double scale, uint64_t loop_ns) const;

 private:
  void timed_event(const std::string& action, cabinet_run& run);

  int quit_after_ = 0;
  bool save_at_quit_ = false;
  int shot_at_ = 0;
  double step_hz_ = 0.0;
  // KX_TEST_LOAD "A:B": A ms of busy work per machine frame at render scale
  // 3 (scaled by the square of the scale) during the loop's first B seconds.
  double load_ms_ = 0.0;
  double load_seconds_ = 0.0;
  std::vector<std::string> menu_keys_;
  size_t next_menu_key_ = 0;
  std::vector<::timed_event> timed_events_;
  bool keepalive_gap_ = false;
  uint64_t gulp_until_ms_ = 0;  // KX_EVENTS_AT "gulp": the sound is dropped until then
};

// The window's picture as it stands (before it is presented) into a PNG
// file, its folder made; false when it cannot be read back or written.
bool write_window_png(kxr::renderer& renderer, const std::string& path);

// A driver when any of the test switches is set, else none.
std::unique_ptr<test_driver> make_test_driver(const host_switches& switches);
