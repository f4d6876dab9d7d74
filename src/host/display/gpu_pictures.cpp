#include "host/display/gpu_pictures.h"

#include <SDL.h>

#include "base/log/log.h"
#include "base/threads/game_thread.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "machine/karvex.h"

int render_parts_frame(cabinet_run& run, double t, bool redraw,
                       const std::function<void()>& machine_free) {
  ensure_gpu3d_textures(run);
  render3d::gpu_frame_state& gpu = run.machine.renderer().gpu;
  const bool into_textures = gpu.straight_into_textures;
  if (run.gpu_checks.this_picture) gpu.straight_into_textures = false;
  const int made = run.machine.render_smooth_parts(t, run.smooth_parts, redraw);
  // A failure of the target road during the draw stays.
  if (run.gpu_checks.this_picture) gpu.straight_into_textures = into_textures;
  if (machine_free) machine_free();
  return made;
}

void release_gpu3d_textures(cabinet_run& run) {
  run.compositor.set_gpu_3d_textures(nullptr, nullptr);
  for (kxr::texture*& wrapped : run.gpu_3d_textures) {
    if (wrapped && run.renderer) run.renderer->destroy_texture(wrapped);
    wrapped = nullptr;
  }
  run.gpu_3d_width = 0;
  run.gpu_3d_height = 0;
  run.gpu_3d_targets_version = 0;
}

void ensure_gpu3d_textures(cabinet_run& run) {
  render3d::gpu_frame_state& gpu = run.machine.renderer().gpu;
  if (!gpu.backend || !gpu.gpu3d_on || !gpu.straight_into_textures || !run.renderer) return;
  if (run.gpu_3d_textures_failed) return;
  // Only a backend on the renderer's device draws into textures it can take.
  if (!run.renderer_3d || !run.renderer_3d->shares_device) return;
  render3d::gpu3d& backend = *gpu.backend;
  const bitmap_rgb32& frame = run.machine.picture();
  if (run.gpu_3d_textures[0] && run.gpu_3d_textures[1] && run.gpu_3d_width == frame.width &&
      run.gpu_3d_height == frame.height &&
      run.gpu_3d_targets_version == backend.targets_version())
    return;
  release_gpu3d_textures(run);
  bool made = frame.width > 0 && frame.height > 0 &&
              backend.make_targets(frame.width, frame.height, 2);
  if (!made) SDL_SetError("the GPU 3D made no render targets");
  for (int i = 0; made && i < 2; ++i) {
    kxr::texture*& wrapped = run.gpu_3d_textures[static_cast<size_t>(i)];
    wrapped = backend.target(i) ? run.renderer->wrap_gpu_texture(backend.target(i)) : nullptr;
    made = wrapped != nullptr;
  }
  if (made) {
    run.compositor.set_gpu_3d_textures(run.gpu_3d_textures[0], run.gpu_3d_textures[1]);
    run.gpu_3d_width = frame.width;
    run.gpu_3d_height = frame.height;
    run.gpu_3d_targets_version = backend.targets_version();
    return;
  }
  log_event("renderer",
            "the 3D on the GPU: no %dx%d textures on the renderer for it (%s): its pictures come "
            "back to the CPU from now on\n",
            frame.width, frame.height, SDL_GetError());
  release_gpu3d_textures(run);
  run.gpu_3d_textures_failed = true;
  gpu.straight_into_textures = false;
  gpu3d_cpu_for_this_run(*run.renderer_3d);
}

void wait_for_frame_in_flight(cabinet_run& run) {
  if (run.frame_in_flight && run.thread) run.thread->wait();
}
