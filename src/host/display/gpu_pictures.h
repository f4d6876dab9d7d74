// The smoothed picture's road to the GPU compositor: the picture prepared as
// parts, and the two textures of the renderer over the GPU 3D's render
// targets, which let the compositor take the 3D straight from the GPU. They
// exist only where the backend draws on the renderer's own device and may
// draw into its targets; elsewhere the 3D comes back to the CPU and reaches
// the compositor as the picture's 3D slot. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "video/picture/picture_parts.h"

class gpu_compositor;
class karvex;
struct cabinet_run;
namespace kxr {
class renderer;
struct texture;
}  // namespace kxr
namespace render3d {
class gpu3d;
}

// The two textures of a renderer over the GPU 3D's render targets, with the
// picture size and the backend's targets version they were made for, and
// whether the renderer could not take them (the 3D comes back by read-back).
struct gpu3d_texture_pair {
  std::array<kxr::texture*, 2> wrapped{};
  int width = 0;
  int height = 0;
  uint64_t targets_version = 0;
  bool failed = false;
  bool made() const { return wrapped[0] != nullptr || wrapped[1] != nullptr; }
};

// The pair made sure of for a `width` x `height` picture on `backend`'s
// targets and handed to the compositor as its two 3D slots: nothing when it
// is there for that size and version (`compositor` may be null). False, the pair released and
// `failed` set with SDL's error, when the targets or their textures could not be made; the caller
// tells it and reads the 3D back from then on.
bool make_gpu3d_texture_pair(gpu3d_texture_pair& pair, gpu_compositor* compositor,
                             kxr::renderer& renderer, render3d::gpu3d& backend, int width,
                             int height);
// The compositor's two 3D slots cleared, the textures destroyed, the size
// and version forgotten (`failed` stays).
void release_gpu3d_texture_pair(gpu3d_texture_pair& pair, gpu_compositor* compositor,
                                kxr::renderer* renderer);

// A board's parts put together on the GPU at `width` x `height` (its sky's
// background uploaded first), scaled down by the supersampling factor `n`
// when that is above 1: the texture that holds the picture, or null with
// SDL's error.
kxr::texture* compose_parts_on_gpu(gpu_compositor& compositor, const karvex& board,
                                   const picture::gpu_parts& parts, int width, int height, int n);

// The textures made sure of, then the board's smoothed picture at `t`
// prepared as parts into the run's collector: 0 nothing was drawn, 1 the
// parts are ready for the compositor, 2 the board drew a whole picture on
// the CPU instead. A picture the GPU check compares takes its 3D by
// read-back, so that the CPU puts the same parts together. `machine_free`
// (may be empty) runs once the preparation reads the machine no more, before
// the parts are put together: the loop's early frame starts there.
int render_parts_frame(cabinet_run& run, double t, bool redraw,
                       const std::function<void()>& machine_free = {});

// The two textures over the backend's targets at the board's frame size,
// made again when that size or the backend's targets changed. Nothing to do
// without a backend, with the board's GPU 3D off, or where the backend's
// targets cannot be the renderer's textures. When the renderer cannot take
// them: one line, and the board's GPU 3D is off for the rest of the run.
void ensure_gpu3d_textures(cabinet_run& run);
// The compositor's two GPU 3D slots cleared and the textures destroyed.
void release_gpu3d_textures(cabinet_run& run);

// The machine is the main thread's again: an early frame in flight has run
// (the loop still finishes it after the present, as any posted frame).
void wait_for_frame_in_flight(cabinet_run& run);
