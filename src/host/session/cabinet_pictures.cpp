#include "host/session/cabinet_pictures.h"

#include <SDL.h>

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

}  // namespace

bool choose_cabinet_compositor(cabinet& cab, local_display& display,
                               const host_switches& switches) {
  if (!cab.compositor) cab.compositor = std::make_unique<gpu_compositor>();
  release_cabinet_compositor(cab);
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
    say("two cabinets: the compositor failed on SDL's gpu renderer on Vulkan; no other GPU "
        "driver here to try\n");
    cab.compositor->release();
    if (!replace_with_usual_renderer(display)) {
      say("two cabinets: compositor fallback renderer: %s\n", SDL_GetError());
      return false;
    }
    display.renderer->set_vsync(display.vsync);
    composed = compose_on(cab, display, switches);
    if (!composed) say_cpu_line(switches);
  } else if (!composed) {
    say_cpu_line(switches);
  }
  if (!display.renderer) return false;
  cab.renderer = display.renderer.get();
  cab.renderer_name = display.renderer->name() ? display.renderer->name() : "";
  cab.renderer_device = display.renderer->gpu_device();
  picture::compositor& board = cab.board->compositor();
  board.compose_parts = composed;
  cab.has_compositor = composed;
  if (composed) {
    say("two cabinets: pictures put together on the GPU (renderer: %s)\n",
        cab.renderer_name.empty() ? "?" : cab.renderer_name.c_str());
    if (cab.compositor->make_edge_shader()) board.gpu_edge_pass_allowed = true;
  } else {
    cab.compositor->release();
  }
  display.compositor_set_up = true;
  return true;
}

void create_cabinet_gpu3d_textures(cabinet& cab) {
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
  gpu.straight_into_textures = false;
}

void release_cabinet_textures(cabinet& cab) {
  release_gpu3d_texture_pair(cab.textures_3d, cab.compositor.get(), cab.renderer);
}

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

gpu_picture_result prepare_cabinet_gpu_picture(cabinet& cab, cabinet_view& view, double t,
                                               const std::function<void(const char*)>& stage) {
  const auto tell = [&stage](const char* words) {
    if (stage) stage(words);
  };
  karvex& machine = *cab.board;
  tell("GPU targets/parts begin");
  create_cabinet_gpu3d_textures(cab);
  const picture::gpu_parts* parts = nullptr;
  if (machine.smoothing()) {
    const int made = machine.render_smooth_parts(t, cab.parts, true);
    if (made == 0 || made == 2) {
      tell("GPU targets/parts returned");
      return made == 0 ? gpu_picture_result::none : gpu_picture_result::whole;
    }
    parts = &cab.parts;
  } else {
    const picture::compositor& board = machine.compositor();
    if (!board.picture_in_parts || !board.frame_parts) {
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
    view.fresh = true;
    return gpu_picture_result::composed;
  }
  say("two cabinets: GPU composition failed at %dx (%s); using the CPU for this session\n", n,
      SDL_GetError());
  release_cabinet_compositor(cab);
  return gpu_picture_result::failed;
}
