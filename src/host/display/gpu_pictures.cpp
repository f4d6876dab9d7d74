/*
 * Prepares a board's smoothed picture as parts and has the GPU compositor put them together. Where
 * the 3D backend shares the renderer's device, its two render targets are wrapped as renderer
 * textures and given to the compositor, so the 3D need not pass through the CPU. The pair is
 * checked before each draw and made again when the size or the targets change; a failure turns
 * this road off.
 */
#include "host/display/gpu_pictures.h"

#include <SDL.h>

#include <string>

#include "base/log/log.h"
#include "base/threads/game_thread.h"
#include "host/compositor/gpu_compositor.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "machine/karvex.h"
#include "video/sky/sky.h"

int render_parts_frame(cabinet_run& run, double t, bool redraw,
                       const std::function<void()>& machine_free) {
  ensure_gpu3d_textures(run);
  render3d::gpu_frame_state& gpu = run.machine.renderer().gpu;
  // Saved after the textures are made sure of, because that step may turn the flag off; an older
  // value would turn it on again below.
  const bool into_textures = gpu.straight_into_textures;
  if (run.gpu_checks.this_picture) gpu.straight_into_textures = false;
  const int made = run.machine.render_smooth_parts(t, run.smooth_parts, redraw);
  // A failure of the target road during the draw stays.
  if (run.gpu_checks.this_picture) gpu.straight_into_textures = into_textures;
  // Called whatever the draw returned. The flag is put back first, since the callback may let the
  // game thread have the machine.
  if (machine_free) machine_free();
  return made;
}

bool make_gpu3d_texture_pair(gpu3d_texture_pair& pair, gpu_compositor* compositor,
                             kxr::renderer& renderer, render3d::gpu3d& backend, int width,
                             int height) {
  if (pair.wrapped[0] && pair.wrapped[1] && pair.width == width && pair.height == height &&
      pair.targets_version == backend.targets_version())
    return true;
  // The old textures lie over the backend's current targets, so they go before make_targets may
  // replace those.
  release_gpu3d_texture_pair(pair, compositor, &renderer);
  bool made = width > 0 && height > 0 && backend.make_targets(width, height, 2);
  if (!made) SDL_SetError("the GPU 3D made no render targets");
  // The loop stops at the first failure, which can leave one texture made; the release below
  // destroys it.
  for (int i = 0; made && i < 2; ++i) {
    kxr::texture*& wrapped = pair.wrapped[static_cast<size_t>(i)];
    wrapped = backend.target(i) ? renderer.wrap_gpu_texture(backend.target(i)) : nullptr;
    made = wrapped != nullptr;
  }
  if (!made) {
    // Copied because the release makes further calls that could change SDL's error text, and set
    // again through "%s" so that a percent sign in it is not read as a format.
    const std::string error = SDL_GetError();
    release_gpu3d_texture_pair(pair, compositor, &renderer);
    pair.failed = true;
    SDL_SetError("%s", error.c_str());
    return false;
  }
  if (compositor) compositor->set_gpu_3d_textures(pair.wrapped[0], pair.wrapped[1]);
  pair.width = width;
  pair.height = height;
  // Read after make_targets, so that it names the targets just wrapped.
  pair.targets_version = backend.targets_version();
  return true;
}

void release_gpu3d_texture_pair(gpu3d_texture_pair& pair, gpu_compositor* compositor,
                                kxr::renderer* renderer) {
  // The compositor lets go of the textures before they are destroyed, so its slots never point at
  // dead ones.
  if (compositor) compositor->set_gpu_3d_textures(nullptr, nullptr);
  for (kxr::texture*& wrapped : pair.wrapped) {
    if (wrapped && renderer) renderer->destroy_texture(wrapped);
    wrapped = nullptr;
  }
  pair.width = 0;
  pair.height = 0;
  pair.targets_version = 0;
}

kxr::texture* compose_parts_on_gpu(gpu_compositor& compositor, const karvex& board,
                                   const picture::gpu_parts& parts, int width, int height, int n) {
  sky::sky_picture_view sky;
  if (board.sky_picture(sky)) compositor.upload_background(sky, 0x300000);
  // Scaled like the picture texture the CPU's pictures go to.
  const kxr::scale_mode mode = board.compositor().geometry.render_scale > 1
                                   ? kxr::scale_mode::linear
                                   : kxr::scale_mode::nearest;
  if (!compositor.compose(parts, width, height, mode)) return nullptr;
  // Returning here also keeps an `n` of 0 out of the divisions below. A 1536 x 1152 picture with
  // `n` = 3 is scaled down to 512 x 384.
  if (n <= 1) return compositor.picture_texture();
  if (!compositor.scale_down(n, width / n, height / n)) return nullptr;
  return compositor.downscaled_texture();
}

void release_gpu3d_textures(cabinet_run& run) {
  release_gpu3d_texture_pair(run.gpu_3d, &run.compositor, run.renderer.get());
}

void ensure_gpu3d_textures(cabinet_run& run) {
  render3d::gpu_frame_state& gpu = run.machine.renderer().gpu;
  if (!gpu.backend || !gpu.gpu3d_on || !gpu.straight_into_textures || !run.renderer) return;
  // A failed pair is not tried again, so the line below is not repeated at every picture.
  if (run.gpu_3d.failed) return;
  // Only a backend on the renderer's device draws into textures it can take.
  if (!run.renderer_3d || !run.renderer_3d->shares_device) return;
  const bitmap_rgb32& frame = run.machine.picture();
  if (make_gpu3d_texture_pair(run.gpu_3d, &run.compositor, *run.renderer, *gpu.backend, frame.width,
                              frame.height))
    return;
  log_event("renderer",
            "the 3D on the GPU: no %dx%d textures on the renderer for it (%s): its pictures come "
            "back to the CPU from now on\n",
            frame.width, frame.height, SDL_GetError());
  gpu.straight_into_textures = false;
  gpu3d_cpu_for_this_run(*run.renderer_3d);
}

// To be called before the main thread touches the machine while an early frame may be running;
// without one, or without a game thread, it returns at once. It leaves frame_in_flight set.
void wait_for_frame_in_flight(cabinet_run& run) {
  if (run.frame_in_flight && run.thread) run.thread->wait();
}
