// The colour pass over a 1920 x 1080 picture on the machine's Vulkan device
// (lavapipe here, a CPU device): a frame is the picture drawn through the
// pass into the window picture and the frame's work waited for. The plain
// draw beside it shows what the pass itself costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/render/colour_pass.h"
#include "host/render/vk_renderer.h"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

void colour_pass_frame(benchmark::State& state, int mode) {
  std::unique_ptr<kxr::vk_renderer> renderer =
      kxr::vk_renderer::create_offscreen(width, height, false);
  if (!renderer) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  kxr::texture* picture = renderer->create_texture(kxr::pixel_format::argb8888,
                                                   kxr::texture_access::streaming, width, height);
  renderer->update_texture(picture, nullptr, pixels.data(), width * 4);
  renderer->set_texture_scale(picture, kxr::scale_mode::linear);
  colour_pass pass;
  for (auto _ : state) {
    if (!pass.draw(*renderer, picture, nullptr, mode, 100, mode == 0 ? 100 : 120) ||
        !renderer->present()) {
      state.SkipWithError("a frame failed");
      break;
    }
  }
  pass.release();
  renderer->destroy_texture(picture);
}

void bench_colour_pass_plain_1080p(benchmark::State& state) {
  colour_pass_frame(state, 0);
}
void bench_colour_pass_crt_1080p(benchmark::State& state) {
  colour_pass_frame(state, 1);
}
BENCHMARK(bench_colour_pass_plain_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_crt_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
