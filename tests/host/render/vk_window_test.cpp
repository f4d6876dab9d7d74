// Our Vulkan renderer in a real window on an X server (xvfb-run): the
// operation table drawn into the window picture and presented, the
// swapchain made again when the window shrinks to one pixel and grows back,
// and the GPU 3D's targets replaced while a presented frame may still draw
// them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/render/vk_renderer.h"
#include "renderer_checks.h"
#include "support/gpu_device.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

namespace {

class vk_window_test : public kx_test::gpu_test {
 protected:
  // SDL's video stays up for the whole suite: one connection to the X server.
  static void SetUpTestSuite() { SDL_Init(SDL_INIT_VIDEO); }
  static void TearDownTestSuite() { SDL_Quit(); }
  void SetUp() override {
    gpu_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << SDL_GetError();
    window = SDL_CreateWindow("vk_window_test", 0, 0, kx_test::ops_width, kx_test::ops_height,
                              SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = kxr::vk_renderer::create(window, "vulkan", kx_test::gpu_validation_wanted());
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    renderer.reset();
    if (window) SDL_DestroyWindow(window);
    gpu_test::TearDown();
  }

  // Frames of one colour until the window picture has the window's new size
  // (the window system answers a resize in its own time); false when it
  // never does within a few frames, or a frame fails.
  bool frames_until_size(int width, int height, uint8_t grey) {
    for (int frame = 0; frame < 20; ++frame) {
      SDL_PumpEvents();
      renderer->set_draw_colour(grey, grey, grey, 255);
      if (!renderer->clear() || !renderer->present()) return false;
      int w = 0;
      int h = 0;
      renderer->output_size(w, h);
      if (w == width && h == height) return true;
    }
    return false;
  }

  SDL_Window* window = nullptr;
  std::unique_ptr<kxr::vk_renderer> renderer;
};

TEST_F(vk_window_test, draws_every_operation_into_the_window_and_presents_it) {
  int width = 0;
  int height = 0;
  renderer->output_size(width, height);
  ASSERT_TRUE(width == kx_test::ops_width && height == kx_test::ops_height)
      << width << "x" << height;
  kx_test::check_renderer_operations(*renderer);
  EXPECT_TRUE(renderer->present()) << SDL_GetError();
  EXPECT_TRUE(renderer->set_vsync(false));
  EXPECT_TRUE(renderer->present()) << SDL_GetError();
  EXPECT_TRUE(renderer->present()) << SDL_GetError();
  EXPECT_FALSE(renderer->vsync());
}

TEST_F(vk_window_test, makes_the_swapchain_again_after_a_resize_to_one_pixel_and_back) {
  ASSERT_TRUE(frames_until_size(kx_test::ops_width, kx_test::ops_height, 10));
  const int made = renderer->swapchains_made();
  SDL_SetWindowSize(window, 1, 1);
  ASSERT_TRUE(frames_until_size(1, 1, 20)) << SDL_GetError();
  SDL_SetWindowSize(window, 200, 120);
  ASSERT_TRUE(frames_until_size(200, 120, 30)) << SDL_GetError();
  EXPECT_GE(renderer->swapchains_made(), made + 2);
  // The picture at the new size is drawn and read whole.
  renderer->set_draw_colour(40, 50, 60, 255);
  ASSERT_TRUE(renderer->clear());
  const std::vector<uint32_t> pixels = kx_test::read_argb(*renderer);
  ASSERT_EQ(pixels.size(), 200u * 120u);
  EXPECT_EQ(pixels.front() & 0xffffffu, 0x28323cu);
  EXPECT_EQ(pixels.back() & 0xffffffu, 0x28323cu);
  EXPECT_TRUE(renderer->present()) << SDL_GetError();
}

// A present does not wait for its frame: new targets of the 3D on the same
// device wait until the frame that draws the old ones has finished (the
// validation layer's run finds an image destroyed in use otherwise).
TEST_F(vk_window_test, new_3d_targets_wait_for_a_presented_frame_that_draws_the_old_ones) {
  std::shared_ptr<render3d::gpu3d> backend =
      gpu3d_backend::make_gpu3d_sdlgpu_shared(renderer->gpu_device());
  ASSERT_NE(backend, nullptr);
  ASSERT_TRUE(backend->make_targets(32, 24, 2));
  ASSERT_TRUE(backend->draw_into(nullptr, 0, nullptr, 0, 0, 32, 24, 0, 23, 0));
  kxr::texture* shown = renderer->wrap_gpu_texture(backend->target(0));
  ASSERT_NE(shown, nullptr) << SDL_GetError();
  renderer->set_draw_colour(200, 10, 10, 255);
  ASSERT_TRUE(renderer->clear());
  renderer->set_texture_blend(shown, kxr::blend_mode::parts);
  ASSERT_TRUE(renderer->copy(shown, nullptr, nullptr)) << SDL_GetError();
  renderer->destroy_texture(shown);
  ASSERT_TRUE(renderer->present()) << SDL_GetError();
  ASSERT_TRUE(backend->make_targets(40, 30, 2));
  ASSERT_TRUE(backend->draw_into(nullptr, 0, nullptr, 0, 0, 40, 30, 0, 29, 1));
  // The empty 3D left the cleared picture as it was.
  const std::vector<uint32_t> pixels = kx_test::read_argb(*renderer);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels[pixels.size() / 2] & 0xffffffu, 0xc80a0au);
  EXPECT_TRUE(renderer->present()) << SDL_GetError();
}

}  // namespace
