// The renderer interface's operations, table by table, on SDL2's software
// renderer drawing offscreen: fills, blends, clipped copies, nearest and
// linear scaling, targets, textured triangles, read-back in both formats,
// and the render states it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/render/sdl2_renderer.h"
#include "renderer_checks.h"

namespace {

class sdl2_renderer_ops : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer = kxr::sdl2_renderer::create_offscreen(kx_test::ops_width, kx_test::ops_height);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
  }
  std::unique_ptr<kxr::renderer> renderer;
};

TEST_F(sdl2_renderer_ops, draws_every_operation_as_the_table_says) {
  EXPECT_STREQ(renderer->name(), "software");
  EXPECT_EQ(renderer->gpu_device(), nullptr);
  kx_test::check_renderer_operations(*renderer);
}

TEST_F(sdl2_renderer_ops, refuses_render_states_and_gpu_textures) {
  uint32_t words[1] = {0x07230203u};
  EXPECT_EQ(renderer->create_render_state({words, 0}), nullptr);
  EXPECT_STREQ(SDL_GetError(), "SDL's GPU renderer only");
  EXPECT_FALSE(renderer->set_render_state(reinterpret_cast<kxr::render_state*>(&words)));
  EXPECT_TRUE(renderer->set_render_state(nullptr));
  EXPECT_EQ(renderer->wrap_gpu_texture(nullptr), nullptr);
}

// SDL2's software renderer has no custom blend modes; the parts' blend is
// refused there (the compositor does not run on it).
TEST_F(sdl2_renderer_ops, refuses_the_parts_blend) {
  kxr::texture* tex =
      renderer->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::streaming, 2, 2);
  ASSERT_NE(tex, nullptr);
  EXPECT_FALSE(renderer->set_texture_blend(tex, kxr::blend_mode::parts));
  EXPECT_TRUE(renderer->set_texture_blend(tex, kxr::blend_mode::alpha));
  renderer->destroy_texture(tex);
}

}  // namespace
