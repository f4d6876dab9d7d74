/*
 * Sets up the GPU compositor of each cabinet and uses it to put one picture together at a time.
 * Choosing a compositor settles the renderer and the board's flags; preparing a picture then gets
 * the parts from the machine, composes them into the view and, when a check is due, compares the
 * result with the CPU's. A failed check or composition releases the compositor and clears those
 * flags, which moves the cabinet to the CPU. Cabinets may share a display, so its
 * compositor_set_up flag decides whether the renderer may still be replaced.
 */
#include "host/session/cabinet_pictures.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/switches/switch_record.h"
#include "host/compositor/gpu_compositor.h"
#include "host/display/cabinet_display.h"
#include "host/display/display_settings.h"
#include "host/display/gpu_pictures.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_log.h"
#include "host/session/session_display.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

// The compositor keeps a callback that refers to this cabinet's board, so the board must outlive
// any use of it.
bool compose_on(cabinet& cab, local_display& display, const host_switches& switches) {
  karvex& machine = *cab.board;
  cab.compositor->compose_on_cpu = [&machine](const picture::gpu_parts& parts, int w, int h,
                                              std::vector<unsigned>& out) {
    machine.compose_cpu(parts, w, h, out);
  };
  return try_gpu_composition(*cab.compositor, *display.renderer, true, switches);
}

void say_cpu_line(const host_switches& switches) {
  say(switches.cpu_2d ? "two cabinets: pictures drawn on the CPU (KX_CPU_2D)\n"
                      : "two cabinets: pictures drawn on the CPU (renderer can't compose them)\n");
}

// The picture just put together against the same parts put together on
// the CPU. A picture that cannot be read back, or differs for good, ends the
// cabinet's composition on the GPU: false.
bool check_cabinet_gpu_picture(cabinet& cab, const picture::gpu_parts& parts, int width,
                               int height) {
  karvex& machine = *cab.board;
  machine.compose_cpu(parts, width, height, cab.checked_pixels);
  std::vector<uint32_t> gpu;
  const bool read = cab.compositor->read_back(gpu);
  gpu_check_place place;
  place.folder = cab.folder;
  place.dump_folder = cab.gpu_check_dump;
  place.frame = machine.frame_counter();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A CPU picture of another size cannot be compared pixel for pixel, so the check is passed over:
  // 640 by 480 needs exactly 307200 pixels.
  if (cab.checked_pixels.size() != count) return true;
  const gpu_check_outcome outcome =
      check_gpu_picture(cab.gpu_checks, read, gpu, cab.checked_pixels.data(), width, height, place);
  // A read picture ends the GPU road only on the verdict cpu_from_now; other verdicts let it go
  // on. A failed read ends it at once.
  if (outcome.read && outcome.verdict != gpu_check_verdict::cpu_from_now) return true;
  if (!outcome.read)
    say("two cabinets: the GPU's picture %d couldn't be read back (%s)\n",
        static_cast<int>(outcome.number), SDL_GetError());
  cab.gpu_checks.off = true;
  cab.notice =
      "The GPU failed a game picture check. Drawing on the CPU; the next launch tries again.";
  say("two cabinets: %s\n", cab.notice.c_str());
  release_cabinet_compositor(cab);
  return false;
}

}  // namespace

// Tries the display's present renderer first. If that fails, only the first cabinet on a display
// may swap the renderer and try again; a later one keeps it and draws on the CPU. False means
// there is no renderer to show pictures with, while falling back to the CPU still returns true.
bool choose_cabinet_compositor(cabinet& cab, local_display& display,
                               const host_switches& switches) {
  if (!cab.compositor) cab.compositor = std::make_unique<gpu_compositor>();
  // Drops textures and flags left from an earlier choice, while cab.renderer still names the
  // renderer they were made with.
  release_cabinet_compositor(cab);
  // Read before the flag is set at the end of this function: the first cabinet on a display sees
  // false, later ones true.
  cab.display_shared = display.compositor_set_up;
  bool composed = compose_on(cab, display, switches);
  if (!composed && cab.display_shared) {
    // The renderer is never changed under another cabinet's pictures.
    cab.compositor->release();
    if (!switches.cpu_2d)
      say("two cabinets: the compositor failed on a shared display; the joining cabinet keeps "
          "its renderer and draws on the CPU\n");
    say_cpu_line(switches);
  } else if (!composed && display.gpu_renderer && !switches.cpu_2d) {
    // No second GPU driver is here to try our renderer on: SDL's usual
    // renderer, and the compositor once more on it.
    if (display.first_choice)
      say("two cabinets: the compositor failed on SDL's gpu renderer on Vulkan; no other GPU "
          "driver here to try\n");
    // The compositor's resources belong to the old renderer and must go before it is replaced.
    cab.compositor->release();
    if (!replace_with_usual_renderer(display)) {
      say("two cabinets: compositor fallback renderer: %s\n", SDL_GetError());
      return false;
    }
    // The vsync choice has to be given again to the newly made renderer.
    display.renderer->set_vsync(display.vsync);
    composed = compose_on(cab, display, switches);
    if (!composed) say_cpu_line(switches);
  } else if (!composed) {
    say_cpu_line(switches);
  }
  if (!display.renderer) return false;
  // An unset or negative switch becomes a period of 0.
  cab.gpu_checks.period = std::max(0L, switches.gpu_check.value_or(0));
  cab.gpu_check_dump = switches.gpu_check_dump.value_or("");
  cab.renderer = display.renderer.get();
  cab.renderer_name = display.renderer->name() ? display.renderer->name() : "";
  cab.renderer_device = display.renderer->gpu_device();
  picture::compositor& board = cab.board->compositor();
  // The board must hand out its picture in parts only when a compositor is there to join them.
  board.compose_parts = composed;
  cab.has_compositor = composed;
  if (composed) {
    say("two cabinets: pictures put together on the GPU (renderer: %s)\n",
        cab.renderer_name.empty() ? "?" : cab.renderer_name.c_str());
    // The release above cleared this permission, so it stays off unless the edge shader was made
    // on this renderer.
    if (cab.compositor->make_edge_shader()) board.gpu_edge_pass_allowed = true;
  } else {
    cab.compositor->release();
  }
  // Set even when composition failed, because this cabinet now holds a pointer to the renderer and
  // a later cabinet must not replace it.
  display.compositor_set_up = true;
  return true;
}

void create_cabinet_gpu3d_textures(cabinet& cab) {
  // Direct 3D output needs a working compositor and a renderer sharing the device; otherwise
  // nothing is made and the flags stay as they are.
  if (!cab.compositor || !cab.has_compositor || !cab.renderer || !cab.shares_device) return;
  render3d::gpu_frame_state& gpu = cab.board->renderer().gpu;
  if (!gpu.backend || !gpu.gpu3d_on || !gpu.straight_into_textures || cab.textures_3d.failed)
    return;
  const bitmap_rgb32& frame = cab.board->picture();
  if (make_gpu3d_texture_pair(cab.textures_3d, cab.compositor.get(), *cab.renderer, *gpu.backend,
                              frame.width, frame.height))
    return;
  say("two cabinets: no %dx%d renderer textures for the GPU's 3D (%s); using readback\n",
      frame.width, frame.height, SDL_GetError());
  // Falls back to read-back, and makes later calls return early above, so the failure is neither
  // retried nor logged for each picture.
  gpu.straight_into_textures = false;
}

void release_cabinet_textures(cabinet& cab) {
  release_gpu3d_texture_pair(cab.textures_3d, cab.compositor.get(), cab.renderer);
}

// Puts the cabinet back to CPU composition and may be called with no compositor made. The 3D
// textures go first because their release is handed the compositor, which must still be set up
// then.
void release_cabinet_compositor(cabinet& cab) {
  release_cabinet_textures(cab);
  if (cab.compositor) cab.compositor->release();
  picture::compositor& board = cab.board->compositor();
  board.compose_parts = false;
  board.gpu_edge_pass_allowed = false;
  cab.has_compositor = false;
  // Without the compositor's textures the 3D comes back by read-back.
  cab.board->renderer().gpu.straight_into_textures = false;
}

// Makes the picture for moment t as far as the GPU can. The result is none when nothing was drawn,
// whole when the machine holds a finished picture to be read, composed when the view has a fresh
// one, and failed when the cabinet has just left the GPU road. The stage callback may be empty.
gpu_picture_result prepare_cabinet_gpu_picture(cabinet& cab, cabinet_view& view, double t,
                                               const machine_loan* loan,
                                               const std::function<void(const char*)>& stage) {
  const auto tell = [&stage](const char* words) {
    if (stage) stage(words);
  };
  karvex& machine = *cab.board;
  tell("GPU targets/parts begin");
  create_cabinet_gpu3d_textures(cab);
  // A checked picture is put together on the CPU as well, from the
  // machine's parts with its 3D read back: the machine is not lent then.
  gpu_check_state& checks = cab.gpu_checks;
  checks.this_picture = gpu_check_due(checks);
  checks.moment = t;
  // Clearing the pointer keeps both the lend and the take-back below from happening for a checked
  // picture.
  if (checks.this_picture) loan = nullptr;
  const picture::gpu_parts* parts = nullptr;
  if (machine.smoothing()) {
    render3d::gpu_frame_state& gpu = machine.renderer().gpu;
    // The flag is kept and put back after the draw, so that only the checked picture has its 3D
    // read back for the CPU to use.
    const bool into_textures = gpu.straight_into_textures;
    if (checks.this_picture) gpu.straight_into_textures = false;
    const int made = machine.render_smooth_parts(t, cab.parts, true);
    // A failure of the target road during the draw stays.
    if (checks.this_picture) gpu.straight_into_textures = into_textures;
    // Only a result of 1 leaves parts to compose; with none there is nothing to check.
    if (made != 1) checks.this_picture = false;
    if (made == 0 || made == 2) {
      tell("GPU targets/parts returned");
      // A whole picture (2) is still to be read from the machine.
      return made == 0 ? gpu_picture_result::none : gpu_picture_result::whole;
    }
    // Lent only on this path, where the parts were drawn into cab.parts. The path without
    // smoothing uses the board's own frame_parts.
    if (loan) loan->lend();
    parts = &cab.parts;
  } else {
    const picture::compositor& board = machine.compositor();
    if (!board.picture_in_parts || !board.frame_parts) {
      checks.this_picture = false;
      tell("GPU targets/parts returned");
      return gpu_picture_result::whole;
    }
    parts = board.frame_parts;
  }
  tell("GPU targets/parts returned");
  const bitmap_rgb32& frame = machine.picture();
  const int n = supersampling_factor(machine, cab.settings);
  tell("GPU composition/resolve begin");
  view.composed =
      compose_parts_on_gpu(*cab.compositor, machine, *parts, frame.width, frame.height, n);
  tell("GPU composition/resolve returned");
  if (view.composed) {
    // Counted before the check, and a picture that then fails it is not marked fresh.
    checks.gpu_pictures += 1;
    if (checks.this_picture && !check_cabinet_gpu_picture(cab, *parts, frame.width, frame.height))
      return gpu_picture_result::failed;
    view.fresh = true;
    return gpu_picture_result::composed;
  }
  checks.this_picture = false;
  // Copied at once, since later SDL calls may replace the error text before it is logged.
  const std::string error = SDL_GetError();
  // The machine is taken back before the release below, which changes flags on its board.
  if (loan) loan->take_back();
  say("two cabinets: GPU composition failed at %dx (%s); using the CPU for this session\n", n,
      error.c_str());
  release_cabinet_compositor(cab);
  return gpu_picture_result::failed;
}
