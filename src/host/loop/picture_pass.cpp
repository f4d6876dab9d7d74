// The picture side of a pass beyond the draw itself: the smoothed picture
// made on the GPU's road or the CPU's with its kind, the one redraw as a
// stop begins, the wait after presenting a window nobody sees, the long
// passes, and the picture counters that restart with a new scale.
#include <SDL.h>

#include <chrono>
#include <functional>
#include <thread>

#include "host/display/display_settings.h"
#include "host/display/gpu_checks.h"
#include "host/display/gpu_pictures.h"
#include "host/loop/cabinet_loop.h"
#include "machine/karvex.h"

namespace {

// A refresh period when the display's rate is unknown.
constexpr uint64_t unknown_refresh_ns = 8333333;

uint64_t refresh_period_ns(double refresh_hz) {
  return refresh_hz > 0.0 ? static_cast<uint64_t>(1e9 / refresh_hz) : unknown_refresh_ns;
}

}  // namespace

bool cabinet_loop::make_smoothed_picture() {
  const history::frame_history& frames = machine_.frames();
  picture_time_ = history::picture_time(machine_.frame_counter(), clock_.pacing.machine_clock,
                                        clock_.pacing.frames_run, frames.older, frames.newer);
  picture_kind_ = 'N';
  if (!composes_on_gpu(run_)) {
    if (machine_.render_smooth(picture_time_, true)) return true;
    picture_kind_ = 'C';
    return false;
  }
  gpu_check_state& checks = run_.gpu_checks;
  checks.this_picture = gpu_check_due(checks);
  checks.moment = picture_time_;
  // The next frame may start as soon as the picture no longer reads the
  // machine: its inputs are written now, the frame posted from the hook.
  // A picture the GPU check compares is put together on the CPU as well,
  // from the machine's parts, so it takes no early frame.
  std::function<void()> machine_free;
  if (!checks.this_picture && !run_.no_early_frame && early_frame_allowed() &&
      prepare_frame_inputs()) {
    early_inputs_ready_ = true;
    machine_free = [this] {
      run_.frame_in_flight = true;
      post_frame_job(true);
    };
  }
  const int made = render_parts_frame(run_, picture_time_, true, machine_free);
  if (made == 0) {
    checks.this_picture = false;
    picture_kind_ = 'C';
    return false;
  }
  // A whole picture drawn on the CPU is not the GPU's to check.
  if (made == 2) {
    checks.this_picture = false;
    picture_kind_ = 'W';
  }
  return true;
}

// In smooth mode the last smoothed picture, from the state it was made
// from (a frame may have run past it on the game thread). The arcade's own
// picture is the board's last one already; drawing it again from a stopped
// board's lists can leave it black.
void cabinet_loop::redraw_as_stop_begins() {
  if (stop_redrawn_) return;
  stop_redrawn_ = true;
  if (machine_.smoothing()) redraw_stopped_picture(run_, true);
}

// SDL2 cannot wait for the renderer's GPU to be idle: a window nobody sees
// waits one refresh period after its present instead, so that it does not
// run ahead. A hidden test run is paced by its own rate.
void cabinet_loop::wait_unseen_window() {
  if (run_.hidden) return;
  if (!(SDL_GetWindowFlags(run_.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) return;
  std::this_thread::sleep_for(std::chrono::nanoseconds(refresh_period_ns(refresh_hz_)));
}

// A new scale: the board's next picture is taken at once, and the FPS text
// counts afresh.
void cabinet_loop::restart_picture_counters() {
  next_picture_frame_ = 0;
  uploaded_pictures_ = ~uint64_t{0};
  fps_pictures_ = 0;
  fps_since_ns_ = 0;
}
