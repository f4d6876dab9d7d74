// A renderer with a GPU frame open on a scripted backend: flushes become
// batches, and the backend's read-back draw is, unless a test says otherwise,
// the CPU's own redraw of the frame's batches (an exact GPU).
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "raster_rig.h"
#include "scripted_gpu3d.h"

namespace kx_test {

struct gpu_rig {
  raster_rig r;
  render3d::renderer_state& renderer = r.rig.renderer;
  render3d::gpu_frame_state& gpu = renderer.gpu;
  render3d::gpu_frame_lists& lists = renderer.gpu.lists;
  std::shared_ptr<scripted_gpu3d> backend = std::make_shared<scripted_gpu3d>();

  explicit gpu_rig(int scale) : r(scale) { start_again(scale); }
  // Back to a fresh GPU 3D on the rig's exact backend at render scale `scale`
  // (the rig is costly to make, so a table's cases share one).
  void start_again(int scale) {
    r.use_scale(scale);
    gpu = {};
    *backend = {};
    gpu.backend = backend;
    gpu.gpu3d_on = true;
    renderer.switches.rt_shadows_override = {};
    renderer.switches.rt_reflections_override = {};
    renderer.switches.from_start = {};
    r.rig.presentation.raytrace_allowed = 0;
    r.rig.presentation.shadow_receiver_bound = 0;
    r.rig.gameplay.polygon_override = nullptr;
    backend->paint = [this](uint32_t* pixels, int32_t width, int32_t height) {
      bitmap_rgb32 picture;
      picture.resize(width, height);
      std::copy_n(pixels, picture.pixels.size(), picture.pixels.begin());
      renderer.gpu3d_replay_batches(picture);
      std::copy(picture.pixels.begin(), picture.pixels.end(), pixels);
      return true;
    };
  }
  void open() { renderer.begin_gpu3d_frame(r.bitmap); }
  // One frame of these flushes (each with its clip, or the whole picture),
  // drawn through the GPU frame.
  void frame(const std::vector<std::vector<quad_spec>>& flushes,
             const render3d::gpu_frame_picture& target = {}) {
    open();
    for (const std::vector<quad_spec>& quads : flushes) r.flush(quads);
    renderer.gpu3d_frame(r.bitmap, target);
  }
  // The picture the CPU alone draws from the same flushes over an empty picture.
  bitmap_rgb32 cpu_picture(const std::vector<std::vector<quad_spec>>& flushes) {
    r.clear();
    for (const std::vector<quad_spec>& quads : flushes) r.flush(quads);
    bitmap_rgb32 picture = r.bitmap;
    r.clear();
    return picture;
  }
};

}  // namespace kx_test
