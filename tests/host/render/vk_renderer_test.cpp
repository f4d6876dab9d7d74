// Our Vulkan renderer on the machine's device, drawing offscreen: the same
// operation table as SDL2's renderer, the parts' blend, and the colour pass
// as a render state against a double-precision working of its formula.
#include "host/render/vk_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/pictures/png_writer.h"
#include "host/render/colour_pass.h"
#include "host/render/screen_filter.h"
#include "renderer_checks.h"
#include "support/gpu_device.h"

namespace {

// Borrows the one shared renderer for each test and has no TearDown, so target, draw colour and
// textures outlive a test unless it puts them back or destroys them itself.
class vk_renderer_test : public kx_test::gpu_test {
 protected:
  void SetUp() override {
    gpu_test::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that call, so it has to be
    // asked about here before a renderer is fetched.
    if (IsSkipped() || HasFatalFailure()) return;
    renderer = kx_test::shared_vk_renderer();
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    ASSERT_FALSE(renderer->lost());
  }
  kxr::vk_renderer* renderer = nullptr;
};

TEST_F(vk_renderer_test, draws_every_operation_as_the_table_says) {
  EXPECT_STREQ(renderer->name(), "gpu");
  EXPECT_NE(renderer->gpu_device(), nullptr);
  EXPECT_GE(renderer->max_texture_size(), 4096);
  kx_test::check_renderer_operations(*renderer);
}

TEST_F(vk_renderer_test, blends_picture_parts_by_their_transparency_byte) {
  kx_test::check_parts_blend(*renderer);
}

// The wrapper can be drawn from but is refused as a target. The test still owns the source: it
// presents the frame holding the copy, destroys the wrapper, then releases the source itself.
TEST_F(vk_renderer_test, wraps_a_texture_of_its_device_as_abgr8888) {
  gpu::texture_info info;
  info.width = 12;
  info.height = 10;
  gpu::texture* source = gpu::create_texture(renderer->gpu_device(), info);
  ASSERT_NE(source, nullptr) << gpu::last_error();
  kxr::texture* wrapped = renderer->wrap_gpu_texture(source);
  ASSERT_NE(wrapped, nullptr) << SDL_GetError();
  EXPECT_EQ(wrapped->format, kxr::pixel_format::abgr8888);
  EXPECT_TRUE(wrapped->width == 12 && wrapped->height == 10);
  EXPECT_FALSE(renderer->set_target(wrapped));
  EXPECT_TRUE(renderer->copy(wrapped, nullptr, nullptr)) << SDL_GetError();
  EXPECT_TRUE(renderer->present()) << SDL_GetError();
  renderer->destroy_texture(wrapped);
  gpu::release_texture(renderer->gpu_device(), source);
}

// A linear texture copied at its own size onto whole pixels lands texel for
// texel; half a pixel off, the filter blends neighbours.
TEST_F(vk_renderer_test, a_linear_copy_at_its_own_size_gives_its_texels) {
  constexpr int w = 24;
  constexpr int h = 16;
  std::vector<uint32_t> pixels(w * h);
  uint32_t state = 99;
  for (uint32_t& p : pixels) {
    // The low bits of such a generator repeat quickly, so the colour is taken from the upper 24
    // bits of the state.
    state = state * 1664525u + 1013904223u;
    p = 0xff000000u | (state >> 8);
  }
  kxr::texture* source =
      renderer->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::streaming, w, h);
  ASSERT_NE(source, nullptr) << SDL_GetError();
  ASSERT_TRUE(renderer->update_texture(source, nullptr, pixels.data(), w * 4));
  renderer->set_texture_scale(source, kxr::scale_mode::linear);
  const SDL_Rect area{5, 3, w, h};
  for (const float x : {5.0f, 4.5f}) {
    SCOPED_TRACE(x);
    renderer->set_draw_colour(0, 0, 0, 255);
    renderer->clear();
    // At x 4.5 the first pixel read has its centre at 5.5, which is 1.0 into the texture: midway
    // between the centres of texels 0 and 1, at 0.5 and 1.5.
    const SDL_FRect to{x, 3.0f, w, h};
    ASSERT_TRUE(renderer->copy(source, nullptr, &to)) << SDL_GetError();
    const std::vector<uint32_t> got = kx_test::read_argb(*renderer, &area);
    // Half a pixel off, each pixel lies between its texel and the next.
    int same = 0;
    // A pixel counts as the same if it equals its own texel or the one to its right, so sampling
    // that merely snaps to either neighbour scores high and fails the half-pixel case. The column
    // test stops the last pixel of a row from being compared with the first of the next.
    for (size_t i = 0; i < got.size(); ++i)
      same += got[i] == pixels[i] || (i % w + 1 < w && got[i] == pixels[i + 1]);
    if (x == 5.0f)
      EXPECT_EQ(same, w * h);
    else
      EXPECT_LT(same, w * h / 4);
  }
  renderer->destroy_texture(source);
}

TEST_F(vk_renderer_test, a_lost_device_fails_every_draw_with_one_reason) {
  // Uses a renderer of its own, because declaring the shared one lost would fail the check in
  // SetUp for the tests that follow.
  std::unique_ptr<kxr::vk_renderer> lost =
      kxr::vk_renderer::create_offscreen(8, 8, kx_test::gpu_validation_wanted());
  ASSERT_NE(lost, nullptr) << SDL_GetError();
  lost->declare_lost();
  EXPECT_TRUE(lost->lost());
  EXPECT_FALSE(lost->clear());
  EXPECT_STREQ(SDL_GetError(), "the GPU device was lost");
  EXPECT_FALSE(lost->present());
  EXPECT_EQ(lost->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::streaming, 4, 4),
            nullptr);
}

// ---- the colour pass

double srgb_decode(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double srgb_encode(double y) {
  return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
}

// The colour pass's formula in double precision on one 0x00RRGGBB pixel.
uint32_t colour_reference(uint32_t pixel, int mode, int brightness, int gamma) {
  // A mode outside 0 to 5 falls back to row 0; the case with mode 7 covers this.
  const crt_colour_mode& row = crt_colour_modes[mode >= 0 && mode <= 5 ? mode : 0];
  // Brightness is a percentage on the encoded scale, turned into a factor on linear light: 50
  // gives about 0.218 and 150 about 2.44.
  const double k = std::pow(brightness / 100.0, 2.2);
  double g = row.decode_gamma;
  // A gamma other than 100 divides the row's exponent, or 2.2 where the row has none, so 2.2
  // becomes 1.1 at gamma 200 and 4.4 at 50. At exactly 100 a row without an exponent keeps the
  // sRGB curve instead. Gamma must not be 0.
  if (gamma != 100) g = (row.decode_gamma > 0 ? row.decode_gamma : 2.2) / (gamma / 100.0);
  double lin[3];
  for (int c = 0; c < 3; ++c) {
    const double x = ((pixel >> (16 - 8 * c)) & 0xff) / 255.0;
    lin[c] = g > 0 ? std::pow(x, g) : srgb_decode(x);
  }
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    double y = 0;
    for (int j = 0; j < 3; ++j) y += double{row.matrix[i * 3 + j]} * k * lin[j];
    // Brightness can push a sum above 1. A sum below 0 would round to a negative number, wrap when
    // cast to unsigned and end up as 255 instead of 0.
    y = std::clamp(y, 0.0, 1.0);
    const auto byte = static_cast<uint32_t>(std::lround(srgb_encode(y) * 255.0));
    out |= std::min(byte, 255u) << (16 - 8 * i);
  }
  return out;
}

// Grey, red, green and blue ramps and two mixed rows, 256 wide.
std::vector<uint32_t> gradients() {
  std::vector<uint32_t> pixels;
  for (int row = 0; row < 6; ++row) {
    for (uint32_t v = 0; v < 256; ++v) {
      // The multiplied channels wrap within their byte, so the mixed rows jump as well as ramp: at
      // v = 100, v * 3 is 300 and leaves 44.
      const uint32_t rgb[6] = {v * 0x010101u,
                               v << 16,
                               v << 8,
                               v,
                               (v << 16) | ((255 - v) << 8) | ((v * 7) & 255),
                               (((v * 3) & 255) << 16) | (v << 8) | 0x80u};
      pixels.push_back(0xff000000u | rgb[row]);
    }
  }
  return pixels;
}

TEST_F(vk_renderer_test, the_colour_pass_follows_its_formula_in_every_mode) {
  constexpr int width = 256;
  constexpr int height = 6;
  const std::vector<uint32_t> picture = gradients();
  kxr::texture* source = renderer->create_texture(kxr::pixel_format::argb8888,
                                                  kxr::texture_access::streaming, width, height);
  kxr::texture* target = renderer->create_texture(kxr::pixel_format::argb8888,
                                                  kxr::texture_access::target, width, height);
  ASSERT_TRUE(source && target) << SDL_GetError();
  ASSERT_TRUE(renderer->update_texture(source, nullptr, picture.data(), width * 4));
  // Nearest sampling hands the pass unmixed texels, so result i can be compared with picture pixel
  // i.
  renderer->set_texture_scale(source, kxr::scale_mode::nearest);
  struct settings {
    int mode, brightness, gamma;
  };
  const settings cases[] = {{1, 100, 100}, {2, 100, 100}, {3, 100, 100}, {4, 100, 100},
                            {5, 100, 100}, {0, 100, 200}, {1, 100, 50},  {3, 100, 110},
                            {2, 50, 100},  {4, 150, 80},  {5, 120, 150}, {7, 90, 100}};
  colour_pass pass;
  for (const settings& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.brightness << " " << c.gamma);
    ASSERT_TRUE(renderer->set_target(target));
    renderer->set_draw_colour(0, 0, 0, 255);
    // Clearing first means a pass that draws nothing reads back black, not the previous case's
    // correct-looking picture.
    renderer->clear();
    ASSERT_TRUE(pass.draw(*renderer, source, nullptr, c.mode, c.brightness, c.gamma))
        << SDL_GetError();
    const std::vector<uint32_t> got = kx_test::read_argb(*renderer);
    int beyond = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const uint32_t want = colour_reference(picture[i], c.mode, c.brightness, c.gamma);
      int most = 0;
      for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(static_cast<int>((got[i] >> shift) & 0xff) -
                                       static_cast<int>((want >> shift) & 0xff)));
      // One step per channel is allowed for the GPU's lower precision and rounding. Each pixel
      // counts once however many channels are off, and only the first three are printed.
      if (most > 1 && beyond++ < 3)
        ADD_FAILURE() << "pixel " << i << " of " << std::hex << picture[i] << ": " << got[i]
                      << " against " << want;
    }
    EXPECT_EQ(beyond, 0);
  }
  // The six modes side by side as drawn, to look at.
  std::vector<uint32_t> sheet;
  // The target set by the last case is still bound here, so these draws and reads use it too.
  for (int mode = 0; mode < 6; ++mode) {
    renderer->clear();
    ASSERT_TRUE(pass.draw(*renderer, source, nullptr, mode, 100, 100));
    const std::vector<uint32_t> got = kx_test::read_argb(*renderer);
    // Repeats each of the 6 picture rows 8 times to make it visible: y 0 to 7 gives row 0, y 8 to
    // 15 row 1. A mode takes 48 sheet rows, and six of them make the 288 written below.
    for (int y = 0; y < height * 8; ++y)
      sheet.insert(sheet.end(), got.begin() + (y / 8) * width, got.begin() + (y / 8 + 1) * width);
  }
  // The target is unbound before it is destroyed, since the shared renderer goes on to serve other
  // tests.
  renderer->set_target(nullptr);
  EXPECT_TRUE(write_png("colour_pass_modes.png", sheet.data(), width, height * 8 * 6));
  pass.release();
  renderer->destroy_texture(source);
  renderer->destroy_texture(target);
}

// Passes true where the software renderer's test passes false: this renderer is expected to accept
// the doubled product, which lets the overlay brighten the picture as well as darken it.
TEST_F(vk_renderer_test, the_screen_filter_doubles_its_product_with_the_picture) {
  for (int mode : {screen_filter_mode::scanlines, screen_filter_mode::crt}) {
    SCOPED_TRACE(mode);
    kx_test::check_screen_filter(*renderer, mode, true);
  }
}

}  // namespace
