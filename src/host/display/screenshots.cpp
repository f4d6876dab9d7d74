/*
 * Turns the picture now on the display into pixels of the display size and saves them as a
 * numbered PNG. The pixels come from the replay machine while a replay is shown, otherwise from
 * the live board; parts are put together first and a supersampled picture is then reduced. The
 * steps share buffers in the run (parts pixels, parts picture, scratch picture), so a returned
 * picture or pointer holds only until the next call or drawing reuses its buffer.
 */
#include "host/display/screenshots.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "base/log/log.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/display/single_cabinet.h"
#include "host/files/atomic_file.h"
#include "host/pictures/numbered_picture.h"
#include "host/pictures/picture_downscale.h"
#include "machine/karvex.h"

namespace fs = std::filesystem;

namespace {

const bitmap_rgb32& whole_picture_of(cabinet_run& run, karvex& machine, const bitmap_rgb32& taken) {
  // A picture in parts: its frame bitmap holds the 3D only.
  const picture::compositor& board = machine.compositor();
  if (!board.picture_in_parts || !board.frame_parts) return taken;
  machine.compose_cpu(*board.frame_parts, taken.width, taken.height, run.parts_pixels);
  // std::copy doesn't grow its target, so the bitmap must have its new size before the pixels go
  // in.
  run.parts_picture.resize(taken.width, taken.height);
  std::copy(run.parts_pixels.begin(), run.parts_pixels.end(), run.parts_picture.pixels.begin());
  return run.parts_picture;
}

}  // namespace

const bitmap_rgb32& whole_board_picture(cabinet_run& run, const bitmap_rgb32& taken) {
  return whole_picture_of(run, run.machine, taken);
}

const uint32_t* current_display_picture(cabinet_run& run) {
  // While a race replay is shown its picture is the one on the display,
  // drawn at the replay's current moment.
  karvex* replay = run.replay_machine;
  if (replay) {
    const bitmap_rgb32& shown = replay->picture();
    const bitmap_rgb32& live = run.machine.picture();
    // The file is later written with a size worked out from the live machine, so a replay picture
    // of another size would be read with the wrong row width and length.
    if (shown.width != live.width || shown.height != live.height) {
      log_event("screenshot", "replay screenshot: picture size differs from the live display\n");
      return nullptr;
    }
    if (replay->smoothing()) {
      // The offset counts from the newest finished frame, one below the counter: at counter 500 an
      // offset of 0.25 draws moment 499.25, and -0.25 draws 498.75. This must come before
      // take_picture below.
      replay->render_smooth(
          static_cast<double>(replay->frame_counter()) - 1.0 + run.replay_moment_offset, false);
    }
  }
  karvex& machine = replay ? *replay : run.machine;
  const bitmap_rgb32& taken = machine.take_picture();
  if (taken.width <= 0 || taken.height <= 0) return nullptr;
  const bitmap_rgb32& frame = whole_picture_of(run, machine, taken);
  const int n = supersampling_factor(machine, run.settings);
  // At factor 1 nothing is copied: the pointer leads straight into the board's bitmap or the run's
  // parts picture.
  if (n == 1) return frame.pixels.data();
  const picture_size size = display_picture_size(machine, run.settings);
  run.scratch_picture.resize(size.width, size.height);
  downscale_picture(frame, n, run.scratch_picture.pixels.data(), size.width);
  return run.scratch_picture.pixels.data();
}

screenshot_result take_screenshot(cabinet_run& run) {
  const std::string folder = run.data_folder + "/Screenshots";
  std::error_code error;
  // The error_code form doesn't throw, and a folder that already exists is no error.
  fs::create_directories(fs::path(folder), error);
  const std::string game_id(run.host.romset().id);

  const uint32_t* pixels = current_display_picture(run);
  if (!pixels) return {{}, false, "picture size differs from the display"};
  const picture_size size = display_picture_size(run.machine, run.settings);
  const numbered_picture_result written =
      write_numbered_picture(folder, game_id, run.screenshot_counter, pixels, size.width,
                             size.height, run.before_screenshot_file);
  if (!written.written)
    log_event("screenshot", "screenshot: couldn't write %s: %s\n", written.path.c_str(),
              written.reason.c_str());
  return {written.path, written.written, written.reason};
}
