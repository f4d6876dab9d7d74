// The in-game menu drawn by our Vulkan renderer and by SDL2's software
// renderer over the same picture: the two pictures agree but for the
// rounding of a few blended glyph edges. Both are written out to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/menu/menu_ui.h"
#include "host/pictures/png_writer.h"
#include "host/render/sdl2_renderer.h"
#include "host/render/vk_renderer.h"
#include "renderer_checks.h"
#include "support/gpu_device.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;

menu_item row(const char* label) {
  menu_item item;
  item.label = label;
  return item;
}

std::vector<uint32_t> menu_picture(kxr::renderer& renderer) {
  std::vector<uint32_t> pixels;
  {
    menu_ui menu;
    EXPECT_TRUE(menu.start(nullptr, &renderer, KX_MENU_ASSETS));
    menu.set_version_text("Brumvale test");
    menu.open({"MENU", "Up and down choose.", {row("Resume"), row("Display"), row("Quit")}}, false);
    for (int band = 0; band < 8; ++band) {
      renderer.set_draw_blend(kxr::blend_mode::none);
      renderer.set_draw_colour(static_cast<uint8_t>(30 * band), 90,
                               static_cast<uint8_t>(200 - 20 * band), 255);
      renderer.fill_rect({0.0f, static_cast<float>(band * height / 8), static_cast<float>(width),
                          static_cast<float>(height / 8)});
    }
    menu.draw();
    pixels = kx_test::read_argb(renderer);
  }
  return pixels;
}

class vk_menu_test : public kx_test::gpu_test {};

TEST_F(vk_menu_test, the_menu_looks_the_same_on_both_renderers) {
  // Kept to the process's end, as the drivers and layers its Vulkan instance
  // loaded must not be unloaded under the leak checker's feet.
  static kxr::renderer* const gpu =
      kxr::vk_renderer::create_offscreen(width, height, kx_test::gpu_validation_wanted()).release();
  ASSERT_NE(gpu, nullptr) << SDL_GetError();
  std::unique_ptr<kxr::renderer> usual = kxr::sdl2_renderer::create_offscreen(width, height);
  ASSERT_NE(usual, nullptr) << SDL_GetError();
  const std::vector<uint32_t> on_gpu = menu_picture(*gpu);
  const std::vector<uint32_t> on_sdl = menu_picture(*usual);
  ASSERT_EQ(on_gpu.size(), on_sdl.size());
  write_png("menu_on_gpu.png", on_gpu.data(), width, height);
  write_png("menu_on_sdl.png", on_sdl.data(), width, height);
  // SDL's software blend rounds alpha in its own way on glyph edges.
  size_t beyond_rounding = 0;
  int largest = 0;
  for (size_t i = 0; i < on_gpu.size(); ++i) {
    int most = 0;
    for (int shift : {0, 8, 16})
      most = std::max(most, std::abs(static_cast<int>((on_gpu[i] >> shift) & 0xff) -
                                     static_cast<int>((on_sdl[i] >> shift) & 0xff)));
    beyond_rounding += most > 2;
    largest = std::max(largest, most);
  }
  EXPECT_LT(beyond_rounding, on_gpu.size() / 1000);
  EXPECT_LE(largest, 16);
}

}  // namespace
