// The colour pass into a 1920 x 1080 window picture on the machine's Vulkan
// device (lavapipe here, a CPU device): a frame is the picture drawn through
// the pass and the frame's work waited for. Beside it, to show where the time
// goes: a frame with nothing drawn (recording, submission and the wait), the
// plain draw of the same picture, and the host's usual case of a render
// scale 2, 16:9 picture (1364 x 768) scaled up into the window. The window
// runs (under xvfb-run, vsync off) add the present: the window picture into
// the swapchain and the swapchain's picture to the X server.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/render/colour_pass.h"
#include "host/render/vk_renderer.h"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

// A window of 1920 x 1080 pixels on the display, or none.
SDL_Window* window_on_display() {
  static SDL_Window* const made = [] {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return static_cast<SDL_Window*>(nullptr);
    return SDL_CreateWindow("bench_colour_pass", 0, 0, width, height, SDL_WINDOW_VULKAN);
  }();
  return made;
}

// mode -1: nothing drawn.
void colour_pass_frame(benchmark::State& state, int mode, int picture_width, int picture_height,
                       bool in_window = false) {
  std::unique_ptr<kxr::vk_renderer> renderer;
  if (in_window) {
    if (window_on_display() == nullptr) {
      state.SkipWithError("no display");
      return;
    }
    renderer = kxr::vk_renderer::create(window_on_display(), "vulkan", false);
    if (renderer) renderer->set_vsync(false);
  } else {
    renderer = kxr::vk_renderer::create_offscreen(width, height, false);
  }
  if (!renderer) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(picture_width) * picture_height);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  kxr::texture* picture = renderer->create_texture(
      kxr::pixel_format::argb8888, kxr::texture_access::streaming, picture_width, picture_height);
  renderer->update_texture(picture, nullptr, pixels.data(), picture_width * 4);
  renderer->set_texture_scale(picture, kxr::scale_mode::linear);
  colour_pass pass;
  const auto frame = [&] {
    if (mode >= 0 && !pass.draw(*renderer, picture, nullptr, mode, 100, mode == 0 ? 100 : 120))
      return false;
    return renderer->present();
  };
  // The first frames compile the device's shaders.
  for (int warm = 0; warm < 2; ++warm) frame();
  for (auto _ : state) {
    if (!frame()) {
      state.SkipWithError("a frame failed");
      break;
    }
  }
  pass.release();
  renderer->destroy_texture(picture);
}

void bench_colour_pass_nothing_drawn(benchmark::State& state) {
  colour_pass_frame(state, -1, width, height);
}
void bench_colour_pass_plain_1080p(benchmark::State& state) {
  colour_pass_frame(state, 0, width, height);
}
void bench_colour_pass_crt_1080p(benchmark::State& state) {
  colour_pass_frame(state, 1, width, height);
}
void bench_colour_pass_plain_scaled_up(benchmark::State& state) {
  colour_pass_frame(state, 0, 1364, 768);
}
void bench_colour_pass_crt_scaled_up(benchmark::State& state) {
  colour_pass_frame(state, 1, 1364, 768);
}
void bench_colour_pass_window_nothing_drawn(benchmark::State& state) {
  colour_pass_frame(state, -1, width, height, true);
}
void bench_colour_pass_window_plain_1080p(benchmark::State& state) {
  colour_pass_frame(state, 0, width, height, true);
}
void bench_colour_pass_window_crt_1080p(benchmark::State& state) {
  colour_pass_frame(state, 1, width, height, true);
}
BENCHMARK(bench_colour_pass_nothing_drawn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_plain_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_crt_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_plain_scaled_up)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_crt_scaled_up)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_window_nothing_drawn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_window_plain_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_colour_pass_window_crt_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
