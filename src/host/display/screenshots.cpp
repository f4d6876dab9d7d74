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
#include "host/menu/menu_ui.h"
#include "host/pictures/picture_downscale.h"
#include "host/pictures/png_writer.h"
#include "machine/karvex.h"

namespace fs = std::filesystem;

namespace {

const bitmap_rgb32& whole_picture_of(cabinet_run& run, karvex& machine, const bitmap_rgb32& taken) {
  // A picture in parts: its frame bitmap holds the 3D only.
  const picture::compositor& board = machine.compositor();
  if (!board.picture_in_parts || !board.frame_parts) return taken;
  machine.compose_cpu(*board.frame_parts, taken.width, taken.height, run.parts_pixels);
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
    if (shown.width != live.width || shown.height != live.height) {
      log_event("screenshot", "replay screenshot: picture size differs from the live display\n");
      return nullptr;
    }
    if (replay->smoothing()) {
      replay->render_smooth(
          static_cast<double>(replay->frame_counter()) - 1.0 + run.replay_moment_offset, false);
    }
  }
  karvex& machine = replay ? *replay : run.machine;
  const bitmap_rgb32& taken = machine.take_picture();
  if (taken.width <= 0 || taken.height <= 0) return nullptr;
  const bitmap_rgb32& frame = whole_picture_of(run, machine, taken);
  const int n = supersampling_factor(machine, run.settings);
  if (n == 1) return frame.pixels.data();
  const picture_size size = display_picture_size(machine, run.settings);
  run.scratch_picture.resize(size.width, size.height);
  downscale_picture(frame, n, run.scratch_picture.pixels.data(), size.width);
  return run.scratch_picture.pixels.data();
}

namespace {

// The path of screenshot number `number`: four digits, five from 10000 on.
std::string screenshot_path(const std::string& folder, const std::string& game_id, int32_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s_%04d.png", game_id.c_str(), number);
  return folder + name;
}

screenshot_result failed(const std::string& path, const std::string& reason) {
  log_event("screenshot", "screenshot: couldn't write %s: %s\n", path.c_str(), reason.c_str());
  return {path, false, reason};
}

}  // namespace

screenshot_result take_screenshot(cabinet_run& run) {
  const std::string folder = run.data_folder + "/Screenshots";
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
  const std::string game_id(run.host.romset().id);

  const uint32_t* pixels = current_display_picture(run);
  if (!pixels) {
    if (run.menu)
      run.menu->show_toast("Replay screenshot failed: picture size differs from the display", 4.0,
                           0);
    return {};
  }
  const picture_size size = display_picture_size(run.machine, run.settings);
  const std::vector<unsigned char> file = encode_png(pixels, size.width, size.height);

  // The next number no file holds; a file that takes it before ours is in
  // place is kept, and the number after it is tried.
  for (;;) {
    if (run.screenshot_counter == std::numeric_limits<int32_t>::max())
      return failed(screenshot_path(folder, game_id, run.screenshot_counter),
                    "no screenshot numbers left");
    run.screenshot_counter += 1;
    const std::string path = screenshot_path(folder, game_id, run.screenshot_counter);
    if (fs::exists(fs::path(path), error)) continue;
    if (file.empty()) return failed(path, "the picture couldn't be encoded");
    if (run.before_screenshot_file) run.before_screenshot_file(path);
    write_failure failure = write_failure::none;
    if (atomic_create_file(path, file.data(), file.size(), &failure)) return {path, true, {}};
    if (failure == write_failure::replace && errno == EEXIST) continue;
    return failed(path, std::strerror(errno));
  }
}
