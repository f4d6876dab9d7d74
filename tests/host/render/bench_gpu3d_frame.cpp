// A whole picture with the GPU 3D on our Vulkan renderer's device (lavapipe
// here, a CPU device), at render scale 2 in 16:9 (1364 x 768): the 3D of
// 3,000 quads, one in ten a shadow, then the picture drawn (a background,
// the 3D slot over it with the parts' blend, the picture into the window
// picture) and presented. The read-back road draws the 3D into the CPU's
// frame bitmap, composes it there and uploads it as the 3D slot; the target
// road draws it straight into one of the renderer's two textures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host/render/vk_renderer.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"
#include "video/gpu3d/random_quads.h"

namespace {

constexpr int32_t scale = 2;
constexpr int32_t width = 682 * scale;
constexpr int32_t height = 384 * scale;

void whole_picture(benchmark::State& state) {
  const bool into_target = state.range(0) != 0;
  std::unique_ptr<kxr::vk_renderer> renderer =
      kxr::vk_renderer::create_offscreen(width, height, false);
  if (!renderer) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  std::shared_ptr<render3d::gpu3d> backend =
      gpu3d_backend::make_gpu3d_sdlgpu_shared(renderer->gpu_device());
  if (!backend || !backend->make_targets(width, height, 2)) {
    state.SkipWithError("no target road");
    return;
  }
  kxr::texture* targets[2] = {renderer->wrap_gpu_texture(backend->target(0)),
                              renderer->wrap_gpu_texture(backend->target(1))};
  kxr::texture* slot = renderer->create_texture(kxr::pixel_format::argb8888,
                                                kxr::texture_access::streaming, width, height);
  kxr::texture* picture = renderer->create_texture(kxr::pixel_format::argb8888,
                                                   kxr::texture_access::target, width, height);
  for (kxr::texture* t : {targets[0], targets[1], slot}) {
    renderer->set_texture_blend(t, kxr::blend_mode::parts);
    renderer->set_texture_scale(t, kxr::scale_mode::nearest);
  }
  renderer->set_texture_scale(picture, kxr::scale_mode::nearest);
  const kx_test::quads_frame f = kx_test::random_quads(3000, 12, 682, scale);
  std::vector<uint32_t> bitmap(static_cast<size_t>(width) * height);
  int index = 0;
  const auto one_picture = [&] {
    kxr::texture* three_d = targets[index];
    bool ok = true;
    if (into_target) {
      ok = backend->draw_into(f.polys.data(), f.polys.size(), nullptr, 0, f.row_slots, width,
                              height, 0, height - 1, index);
      index ^= 1;
    } else {
      std::fill(bitmap.begin(), bitmap.end(), 0xff000000u);
      ok = backend->draw(f.polys.data(), f.polys.size(), nullptr, 0, f.row_slots, bitmap.data(),
                         bitmap.size() * 4, width, height, 0, height - 1, nullptr) &&
           renderer->update_texture(slot, nullptr, bitmap.data(), width * 4);
      three_d = slot;
    }
    ok = ok && renderer->set_target(picture);
    renderer->set_draw_colour(40, 80, 120, 255);
    return ok && renderer->fill_rect({0, 0, width, height}) &&
           renderer->copy(three_d, nullptr, nullptr) && renderer->set_target(nullptr) &&
           renderer->copy(picture, nullptr, nullptr) && renderer->present();
  };
  // The first pictures compile the device's shaders.
  for (int warm = 0; warm < 2; ++warm) one_picture();
  for (auto _ : state) {
    if (!one_picture()) {
      state.SkipWithError("a picture failed");
      break;
    }
  }
  for (kxr::texture* t : {targets[0], targets[1], slot, picture}) renderer->destroy_texture(t);
  renderer->present();
  backend.reset();
}
BENCHMARK(whole_picture)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"into_target"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
