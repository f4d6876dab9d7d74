// The GPU 3D on our Vulkan renderer's own device: the backend draws straight
// into its two render targets, the renderer draws them as the 3D slot of a
// picture, and what the renderer shows is the 3D's read-back picture, texel
// for texel, and through the picture parts' blend as the CPU composes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/render/vk_renderer.h"
#include "renderer_checks.h"
#include "support/gpu_device.h"
#include "video/gpu3d/gpu3d_test_rig.h"
#include "video/picture/picture_parts.h"

namespace {

using kx_test::empty_pixel;
using kx_test::gpu_frame;

constexpr int width = 160;
constexpr int height = 96;
constexpr uint32_t background = 0x3c6e91;

// A frame of scanned quads, CPU-made runs and shadows over both drawn and
// empty pixels, from a fixed seed.
gpu_frame scene(uint32_t seed) {
  gpu_frame f;
  uint32_t state = seed;
  const auto draw = [&](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  for (int i = 0; i < 40; ++i) {
    const float x = static_cast<float>(draw(width)) - 10.5f;
    const float y = static_cast<float>(draw(height)) - 6.25f;
    const float w = 4.0f + static_cast<float>(draw(40));
    const float h = 3.0f + static_cast<float>(draw(24));
    const float shear = static_cast<float>(draw(9)) - 4.0f;
    const int32_t first = std::max(0, static_cast<int32_t>(std::ceil(y - 0.5f)));
    const int32_t last = std::min(height - 1, static_cast<int32_t>(std::ceil(y + h - 0.5f)) - 1);
    if (last < first) continue;
    f.add_rows({x, x + w, x + w + shear, x + shear}, {y, y, y + h, y + h}, first, last - first + 1,
               draw(0x1000000), width - 1, height - 1);
  }
  for (int i = 0; i < 12; ++i) {
    const bool shadow = i % 2 == 0;
    const uint32_t p = f.add(draw(0x1000000), shadow ? render3d::gpu_poly_shadow : 0);
    const int32_t row = static_cast<int32_t>(draw(height));
    const int32_t first = static_cast<int32_t>(draw(width));
    for (int32_t r = row; r < std::min(height, row + 8); ++r)
      f.span(p, r, first, std::min(width - 1, first + static_cast<int32_t>(draw(60))));
  }
  return f;
}

// The texel a read-back pixel stands for in a render target: the colour with
// transparency 0 where drawn, 0xff where empty, and a shadow over nothing
// widened with transparency 128.
uint32_t target_texel(uint32_t pixel) {
  if (pixel == empty_pixel) return 0xff000000u;
  if ((pixel >> 24) == 0xfd) {
    uint32_t out = 0x80000000u;
    for (int shift : {0, 8, 16})
      out |= uint32_t{kx_test::widened_shadow_channel((pixel >> shift) & 0xff)} << shift;
    return out;
  }
  return pixel & 0xffffff;
}

// The ABGR8888 bytes R, G, B, A as 0xAARRGGBB.
uint32_t argb_of_rgba(uint32_t rgba) {
  return (rgba & 0xff00ff00u) | ((rgba >> 16) & 0xffu) | ((rgba & 0xffu) << 16);
}

class vk_gpu3d_test : public kx_test::gpu_test {
 protected:
  void SetUp() override {
    gpu_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    renderer = kx_test::shared_vk_renderer();
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    backend = gpu3d_backend::make_gpu3d_sdlgpu_shared(renderer->gpu_device());
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->make_targets(width, height, 2));
    for (int i = 0; i < 2; ++i) {
      wrapped[i] = renderer->wrap_gpu_texture(backend->target(i));
      ASSERT_NE(wrapped[i], nullptr) << SDL_GetError();
      renderer->set_texture_scale(wrapped[i], kxr::scale_mode::nearest);
    }
    picture = renderer->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::target,
                                       width, height);
    ASSERT_NE(picture, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (renderer) {
      renderer->set_target(nullptr);
      for (kxr::texture* t : wrapped) renderer->destroy_texture(t);
      renderer->destroy_texture(picture);
      renderer->present();
    }
    backend.reset();
    gpu_test::TearDown();
  }

  // The frame on the read-back road, over an empty picture.
  std::vector<uint32_t> read_back(const gpu_frame& f) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, empty_pixel);
    EXPECT_TRUE(backend->draw(f.polys.data(), f.polys.size(), f.spans.data(), f.spans.size(),
                              f.row_slots, pixels.data(), pixels.size() * 4, width, height, 0,
                              height - 1, nullptr));
    return pixels;
  }
  bool draw_into(const gpu_frame& f, int32_t index) {
    return backend->draw_into(f.polys.data(), f.polys.size(), f.spans.data(), f.spans.size(),
                              f.row_slots, width, height, 0, height - 1, index);
  }
  // Target `index` drawn over the background as the 3D slot is (the parts'
  // blend, nearest), recorded into the picture but not yet submitted.
  void draw_slot(int index) {
    ASSERT_TRUE(renderer->set_target(picture));
    renderer->set_draw_blend(kxr::blend_mode::none);
    renderer->set_draw_colour(background >> 16, (background >> 8) & 0xff, background & 0xff, 255);
    ASSERT_TRUE(renderer->fill_rect({0, 0, width, height})) << SDL_GetError();
    renderer->set_texture_blend(wrapped[index], kxr::blend_mode::parts);
    ASSERT_TRUE(renderer->copy(wrapped[index], nullptr, nullptr)) << SDL_GetError();
  }

  kxr::vk_renderer* renderer = nullptr;
  std::shared_ptr<render3d::gpu3d> backend;
  kxr::texture* wrapped[2] = {};
  kxr::texture* picture = nullptr;
};

// The CPU's picture of the read-back 3D over the background: the marker
// pixels resolved over it as the marker pass does, then the parts' rule.
std::vector<uint32_t> cpu_picture(const std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> resolved = pixels;
  for (uint32_t& p : resolved)
    if ((p >> 24) == 0xfd) p = (p & 0xffffff) + ((background >> 1) & 0x7f7f7f);
  picture::gpu_parts parts;
  parts.slots[picture::slot_3d] = {resolved.data(), width, height, width, 1};
  const float w = width;
  const float h = height;
  parts.placements.push_back(
      {picture::solid_slot, 0, 0, 0, 0, 0, 0, w, h, 0, picture::no_right_clip, background});
  parts.placements.push_back(
      {picture::slot_3d, 0, 0, w, h, 0, 0, w, h, 0, picture::no_right_clip, 0});
  std::vector<uint32_t> out(resolved.size());
  const picture::composition_plan plan(parts, width, height);
  for (int y = 0; y < height; ++y) plan.compose_row(y, &out[y * width]);
  return out;
}

int largest_difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                   static_cast<int>((b >> shift) & 0xff)));
  return most;
}

void expect_within(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                   int tolerance) {
  ASSERT_EQ(got.size(), want.size());
  int wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (largest_difference(got[i], want[i]) <= tolerance) continue;
    if (wrong++ < 4)
      ADD_FAILURE() << "pixel " << i % width << "," << i / width << ": " << std::hex << got[i]
                    << " against " << want[i];
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(vk_gpu3d_test, the_renderer_shows_the_3d_it_drew_into_its_textures_as_read_back) {
  const gpu_frame f = scene(7);
  const std::vector<uint32_t> pixels = read_back(f);
  int drawn = 0;
  int markers = 0;
  for (uint32_t p : pixels) {
    drawn += p != empty_pixel;
    markers += (p >> 24) == 0xfd;
  }
  ASSERT_GT(drawn, width * height / 4);
  ASSERT_GT(markers, 40);
  ASSERT_TRUE(draw_into(f, 0));
  {
    SCOPED_TRACE("the target's texels, copied as they are");
    kxr::texture* raw = renderer->create_texture(kxr::pixel_format::abgr8888,
                                                 kxr::texture_access::target, width, height);
    ASSERT_NE(raw, nullptr) << SDL_GetError();
    ASSERT_TRUE(renderer->set_target(raw));
    renderer->set_texture_blend(wrapped[0], kxr::blend_mode::none);
    ASSERT_TRUE(renderer->copy(wrapped[0], nullptr, nullptr)) << SDL_GetError();
    std::vector<uint32_t> texels(pixels.size());
    ASSERT_TRUE(
        renderer->read_pixels(nullptr, kxr::pixel_format::abgr8888, texels.data(), width * 4));
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t got = argb_of_rgba(texels[i]);
      if (got != target_texel(pixels[i]) && wrong++ < 4)
        ADD_FAILURE() << "texel " << i % width << "," << i / width << ": " << std::hex << got
                      << " for the read-back " << pixels[i];
    }
    EXPECT_EQ(wrong, 0);
    renderer->set_target(nullptr);
    renderer->destroy_texture(raw);
  }
  SCOPED_TRACE("as the 3D slot over the background");
  draw_slot(0);
  expect_within(kx_test::read_argb(*renderer), cpu_picture(pixels), 1);
}

TEST_F(vk_gpu3d_test, the_next_frame_drawn_while_one_is_shown_leaves_its_pixels) {
  const gpu_frame frames[3] = {scene(11), scene(12), scene(13)};
  std::vector<uint32_t> want[3];
  for (int i = 0; i < 3; ++i) want[i] = cpu_picture(read_back(frames[i]));
  ASSERT_NE(want[0], want[1]);

  // Frame N into target 0 and shown; frame N + 1 goes into target 1 while
  // the renderer's frame that shows N is still being recorded.
  ASSERT_TRUE(draw_into(frames[0], 0));
  draw_slot(0);
  ASSERT_TRUE(draw_into(frames[1], 1));
  ASSERT_TRUE(renderer->present()) << SDL_GetError();
  expect_within(kx_test::read_argb(*renderer), want[0], 1);

  // Frame N + 1 shown; N + 2 reuses target 0 once its last drawing is done.
  draw_slot(1);
  ASSERT_TRUE(renderer->present()) << SDL_GetError();
  expect_within(kx_test::read_argb(*renderer), want[1], 1);
  ASSERT_TRUE(draw_into(frames[2], 0));
  ASSERT_TRUE(draw_into(frames[2], 0));  // waits for the drawing before it
  draw_slot(0);
  ASSERT_TRUE(renderer->present()) << SDL_GetError();
  expect_within(kx_test::read_argb(*renderer), want[2], 1);
}

}  // namespace
