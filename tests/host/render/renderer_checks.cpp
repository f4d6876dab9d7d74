/*
 * Draws small scenes through the renderer interface, reads the pixels back and compares them with
 * colours worked out from their coordinates. The scenes of one check run in order on the same
 * renderer, so each one has to undo its clip, target and logical size before the next begins,
 * while blend and draw colour are set afresh where they matter. The screen filter check draws on a
 * target of its own and takes its expected values from filter_reference, which repeats the
 * filter's rule in double precision.
 */
#include "renderer_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "host/render/screen_filter.h"

#include "support/gpu_device.h"

namespace kx_test {
namespace {

constexpr uint32_t rgb_mask = 0x00ffffffu;

// For ARGB pixels shift 16 is red, 8 green and 0 blue: channel(0x804064, 8) is 0x40.
int channel(uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xff);
}

// Alpha (shift 24) is left out, which is why expected colours may be written without it:
// 0xffc86432 against 0xc86432 differs by 0.
int largest_difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(channel(a, shift) - channel(b, shift)));
  return most;
}

// Textures start with nearest scaling, so enlarged texels stay exact; a caller wanting linear
// changes it afterwards. The caller destroys the texture, and gets null after a recorded failure.
kxr::texture* texture_of(kxr::renderer& renderer, int width, int height,
                         const std::vector<uint32_t>& pixels) {
  kxr::texture* tex = renderer.create_texture(kxr::pixel_format::argb8888,
                                              kxr::texture_access::streaming, width, height);
  EXPECT_NE(tex, nullptr) << SDL_GetError();
  if (!tex) return nullptr;
  EXPECT_TRUE(renderer.update_texture(tex, nullptr, pixels.data(), width * 4)) << SDL_GetError();
  EXPECT_TRUE(renderer.set_texture_scale(tex, kxr::scale_mode::nearest));
  return tex;
}

// Leaves the draw colour changed, so scenes set their fill colour after this call. A failed
// assertion here returns from this helper only, and the calling scene goes on.
void clear(kxr::renderer& renderer, uint8_t r, uint8_t g, uint8_t b) {
  ASSERT_TRUE(renderer.set_draw_colour(r, g, b, 255));
  ASSERT_TRUE(renderer.clear()) << SDL_GetError();
}

SDL_FRect frect(int x, int y, int w, int h) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
          static_cast<float>(h)};
}

// Every pixel against the rule, exactly or within `tolerance`.
template <typename rule>
void expect_pixels(const std::vector<uint32_t>& got, int width, rule expected, int tolerance = 0) {
  int wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int x = static_cast<int>(i) % width;
    const int y = static_cast<int>(i) / width;
    const uint32_t want = expected(x, y);
    if (largest_difference(got[i], want) > tolerance) {
      // Only the first four wrong pixels are printed, so a wholly wrong picture does not flood the
      // log; all of them are counted for the final check.
      if (wrong++ < 4)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << (got[i] & rgb_mask)
                      << " against " << (want & rgb_mask);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The right and lower edges are outside: x0 = 8 with w = 16 covers columns 8 to 23.
bool inside(int x, int y, int x0, int y0, int w, int h) {
  return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}

}  // namespace

kxr::vk_renderer* shared_vk_renderer() {
  // Made on the first call and handed out from then on. A failed creation is kept as null too and
  // not tried again.
  static kxr::vk_renderer* const made =
      kxr::vk_renderer::create_offscreen(ops_width, ops_height, gpu_validation_wanted()).release();
  return made;
}

std::vector<uint32_t> read_argb(kxr::renderer& renderer, const SDL_Rect* area) {
  int width = 0;
  int height = 0;
  // With a target set this gives the target's size, so reading without an area covers whatever is
  // being drawn into.
  renderer.output_size(width, height);
  if (area) {
    width = area->w;
    height = area->h;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  EXPECT_TRUE(renderer.read_pixels(area, kxr::pixel_format::argb8888, pixels.data(), width * 4))
      << SDL_GetError();
  return pixels;
}

void check_renderer_operations(kxr::renderer& renderer) {
  const int w = ops_width;
  {
    SCOPED_TRACE("clear and an opaque fill");
    clear(renderer, 10, 20, 30);
    renderer.set_draw_blend(kxr::blend_mode::none);
    renderer.set_draw_colour(200, 100, 50, 255);
    ASSERT_TRUE(renderer.fill_rect(frect(8, 4, 16, 8))) << SDL_GetError();
    expect_pixels(read_argb(renderer), w,
                  [](int x, int y) { return inside(x, y, 8, 4, 16, 8) ? 0xc86432u : 0x0a141eu; });
  }
  {
    SCOPED_TRACE("an alpha-blended fill");
    clear(renderer, 0, 0, 200);
    renderer.set_draw_blend(kxr::blend_mode::alpha);
    // Red becomes 255 x 128/255 = 128, green 128 x 128/255 = 64.25 and blue 200 x 127/255 = 99.6,
    // together 0x804064. Renderers may round these either way, hence the tolerance of 1.
    renderer.set_draw_colour(255, 128, 0, 128);
    ASSERT_TRUE(renderer.fill_rect(frect(0, 0, w, ops_height)));
    // 128/255 of the fill over 127/255 of the blue.
    expect_pixels(
        read_argb(renderer), w, [](int, int) { return 0x804064u; }, 1);
  }
  {
    SCOPED_TRACE("the clip keeps fills inside it; clear ignores it");
    clear(renderer, 0, 0, 0);
    const SDL_Rect clip{10, 12, 20, 16};
    ASSERT_TRUE(renderer.set_clip(&clip));
    SDL_Rect kept{};
    EXPECT_TRUE(renderer.clip(kept));
    EXPECT_TRUE(kept.x == 10 && kept.y == 12 && kept.w == 20 && kept.h == 16);
    renderer.set_draw_blend(kxr::blend_mode::none);
    renderer.set_draw_colour(0, 255, 0, 255);
    renderer.fill_rect(frect(0, 0, w, ops_height));
    expect_pixels(read_argb(renderer), w,
                  [](int x, int y) { return inside(x, y, 10, 12, 20, 16) ? 0x00ff00u : 0u; });
    clear(renderer, 1, 2, 3);
    expect_pixels(read_argb(renderer), w, [](int, int) { return 0x010203u; });
    ASSERT_TRUE(renderer.set_clip(nullptr));
    EXPECT_FALSE(renderer.clip(kept));
  }
  const std::vector<uint32_t> texels = {0xff102030u, 0xff405060u, 0xff708090u, 0xffa0b0c0u,
                                        0xffd0e0f0u, 0xff112233u, 0xff445566u, 0xff778899u};
  const auto texel = [&](int x, int y) { return texels[static_cast<size_t>(y) * 4 + x]; };
  kxr::texture* tex = texture_of(renderer, 4, 2, texels);
  ASSERT_NE(tex, nullptr);
  {
    SCOPED_TRACE("a nearest copy scaled 4 times, and a part of the texture clipped");
    clear(renderer, 0, 0, 0);
    const SDL_FRect whole = frect(0, 0, 16, 8);
    ASSERT_TRUE(renderer.copy(tex, nullptr, &whole)) << SDL_GetError();
    const SDL_Rect part{1, 0, 3, 2};
    const SDL_FRect to = frect(20, 20, 3, 2);
    // The clip cuts off the copy's first column. Pixel x = 21 must then show texel column 1 + 21 -
    // 20 = 2; a renderer that restarted the source at the clip's edge would show column 1.
    const SDL_Rect clip{21, 20, 2, 8};
    renderer.set_clip(&clip);
    ASSERT_TRUE(renderer.copy(tex, &part, &to));
    renderer.set_clip(nullptr);
    expect_pixels(read_argb(renderer), w, [&](int x, int y) {
      if (inside(x, y, 0, 0, 16, 8)) return texel(x / 4, y / 4);
      if (inside(x, y, 21, 20, 2, 2)) return texel(1 + x - 20, y - 20);
      return 0u;
    });
  }
  {
    SCOPED_TRACE("linear scaling rises smoothly between two texels");
    // Stretched over 32 pixels, the texel centres lie at 8 and 24, so pixel 16 is near mid grey.
    // That check is what tells linear from nearest scaling, which would already be white there;
    // the ends and the rising order would pass with both.
    kxr::texture* ramp = texture_of(renderer, 2, 1, {0xff000000u, 0xffffffffu});
    ASSERT_NE(ramp, nullptr);
    renderer.set_texture_scale(ramp, kxr::scale_mode::linear);
    clear(renderer, 0, 0, 0);
    const SDL_FRect to = frect(0, 0, 32, 1);
    ASSERT_TRUE(renderer.copy(ramp, nullptr, &to));
    const SDL_Rect row{0, 0, 32, 1};
    const std::vector<uint32_t> got = read_argb(renderer, &row);
    EXPECT_LE(channel(got[0], 8), 16);
    EXPECT_GE(channel(got[31], 8), 239);
    EXPECT_GE(channel(got[16], 8), 96);
    EXPECT_LE(channel(got[16], 8), 160);
    for (int x = 1; x < 32; ++x) EXPECT_GE(channel(got[x], 8), channel(got[x - 1], 8)) << x;
    renderer.destroy_texture(ramp);
  }
  {
    SCOPED_TRACE("a render target drawn into, read while set, then copied out");
    kxr::texture* target =
        renderer.create_texture(kxr::pixel_format::argb8888, kxr::texture_access::target, 8, 8);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    ASSERT_TRUE(renderer.set_target(target)) << SDL_GetError();
    EXPECT_EQ(renderer.target(), target);
    int tw = 0;
    int th = 0;
    renderer.output_size(tw, th);
    EXPECT_TRUE(tw == 8 && th == 8);
    clear(renderer, 255, 0, 0);
    renderer.set_draw_blend(kxr::blend_mode::none);
    renderer.set_draw_colour(0, 0, 255, 255);
    renderer.fill_rect(frect(0, 0, 4, 8));
    expect_pixels(read_argb(renderer), 8, [](int x, int) { return x < 4 ? 0x0000ffu : 0xff0000u; });
    // Back to the main output first, so that the copy below reads the texture instead of drawing
    // into it.
    ASSERT_TRUE(renderer.set_target(nullptr));
    clear(renderer, 0, 0, 0);
    const SDL_FRect to = frect(40, 30, 8, 8);
    ASSERT_TRUE(renderer.copy(target, nullptr, &to));
    expect_pixels(read_argb(renderer), w, [](int x, int y) {
      if (!inside(x, y, 40, 30, 8, 8)) return 0u;
      return x < 44 ? 0x0000ffu : 0xff0000u;
    });
    renderer.destroy_texture(target);
  }
  {
    SCOPED_TRACE("textured triangles sample as a nearest copy; coloured ones fill");
    clear(renderer, 0, 0, 0);
    const SDL_Color white{255, 255, 255, 255};
    // Texture coordinates 0 to 1 across 16 x 8 pixels enlarge the 4 x 2 texture four times, so the
    // first scene's texel(x / 4, y / 4) applies here as well. White vertices leave the texels
    // unchanged.
    const SDL_Vertex quad[4] = {{{0, 0}, white, {0, 0}},
                                {{16, 0}, white, {1, 0}},
                                {{16, 8}, white, {1, 1}},
                                {{0, 8}, white, {0, 1}}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(renderer.geometry(tex, quad, indices)) << SDL_GetError();
    const SDL_Color teal{0, 128, 128, 255};
    const SDL_Vertex solid[4] = {{{32, 16}, teal, {0, 0}},
                                 {{48, 16}, teal, {0, 0}},
                                 {{48, 32}, teal, {0, 0}},
                                 {{32, 32}, teal, {0, 0}}};
    renderer.set_draw_blend(kxr::blend_mode::none);
    ASSERT_TRUE(renderer.geometry(nullptr, solid, indices)) << SDL_GetError();
    expect_pixels(read_argb(renderer), w, [&](int x, int y) {
      if (inside(x, y, 0, 0, 16, 8)) return texel(x / 4, y / 4);
      if (inside(x, y, 32, 16, 16, 16)) return 0x008080u;
      return 0u;
    });
  }
  {
    SCOPED_TRACE("read-back as ABGR8888 swaps red and blue");
    // Three different channel values make a swap visible: ABGR puts blue in bits 16 to 23, giving
    // 0x332211.
    clear(renderer, 0x11, 0x22, 0x33);
    uint32_t pixel = 0;
    const SDL_Rect one{5, 5, 1, 1};
    ASSERT_TRUE(renderer.read_pixels(&one, kxr::pixel_format::abgr8888, &pixel, 4));
    EXPECT_EQ(pixel & rgb_mask, 0x332211u);
  }
  {
    SCOPED_TRACE("a logical size scales the draws into the output");
    clear(renderer, 0, 0, 0);
    ASSERT_TRUE(renderer.set_logical_size(ops_width / 2, ops_height / 2));
    int lw = 0;
    int lh = 0;
    renderer.logical_size(lw, lh);
    EXPECT_TRUE(lw == ops_width / 2 && lh == ops_height / 2);
    renderer.set_draw_blend(kxr::blend_mode::none);
    renderer.set_draw_colour(9, 9, 9, 255);
    renderer.fill_rect(frect(0, 0, 8, 4));
    // Turned off before reading back. Half the output size doubles the drawing, so the 8 x 4 fill
    // has to cover 16 x 8 real pixels.
    ASSERT_TRUE(renderer.set_logical_size(0, 0));
    expect_pixels(read_argb(renderer), w,
                  [](int x, int y) { return inside(x, y, 0, 0, 16, 8) ? 0x090909u : 0u; });
  }
  renderer.destroy_texture(tex);
}

// For the middle column red is 255 x 127/255 + 64 x 128/255 = 159 (0x9f), and green and blue both
// come to about 96 (0x60).
void check_parts_blend(kxr::renderer& renderer) {
  // Columns of transparency bytes 0, 0x80 and 0xff over a grey picture.
  const std::vector<uint32_t> parts = {0x00ff4000u, 0x80ff4000u, 0xffff4000u};
  kxr::texture* tex = texture_of(renderer, 3, 1, parts);
  ASSERT_NE(tex, nullptr);
  ASSERT_TRUE(renderer.set_texture_blend(tex, kxr::blend_mode::parts)) << SDL_GetError();
  clear(renderer, 0x40, 0x80, 0xc0);
  const SDL_FRect to = frect(0, 0, 3, 1);
  ASSERT_TRUE(renderer.copy(tex, nullptr, &to)) << SDL_GetError();
  const SDL_Rect row{0, 0, 3, 1};
  const std::vector<uint32_t> got = read_argb(renderer, &row);
  EXPECT_EQ(got[0] & rgb_mask, 0xff4000u);  // 0 replaces
  EXPECT_EQ(got[2] & rgb_mask, 0x4080c0u);  // 0xff keeps the picture
  // 0x80: 127/255 of the part and 128/255 of the picture.
  EXPECT_LE(largest_difference(got[1], 0x9f6060u), 1) << std::hex << got[1];
  renderer.destroy_texture(tex);
}

filter_reference::filter_reference(int width_, int height_, int mode_, bool doubled)
    : width(width_), height(height_), mode(mode_), compensation(255.0) {
  if (!doubled) return;
  double sum = 0.0;
  int samples = 0;
  // The grid must be the filter's own, or the averages would differ. Steps of 7 columns still meet
  // all three stripes, since 0, 7 and 14 leave remainders 0, 1 and 2 by 3.
  for (int y = 0; y < height; y += 3) {
    for (int x = 0; x < width; x += 7, ++samples)
      sum += value(x, y, 0) + value(x, y, 1) + value(x, y, 2);
  }
  // 3 x samples / sum is one over the mean channel value, capped at 1.4 and halved because the
  // blend doubles. A mean of 0.9 gives 255 x 1.111 x 0.5 = 141.7.
  compensation = 255.0 * std::min(3.0 * samples / sum, 1.4) * 0.5;
}

double filter_reference::row(int y) const {
  const double per_row = height / 384.0;
  const int c = static_cast<int>(std::lround(per_row));
  // Heights under 192 round c to 0; at least 1 keeps the remainder and division below defined.
  const int m = std::max(c, 1);
  // The darkening is nil up to 1.5 output rows per line and full from 3. At height 768 it is a
  // third of the way: 0.2, or 0.15 in mode 2.
  const double depth = std::clamp((per_row - 1.5) / 1.5, 0.0, 1.0) * (mode == 2 ? 0.45 : 0.6);
  // With two rows per line, centred phases 0.25 and 0.75 have the same sine and would show no
  // lines. Phases 0 and 0.5 give 0.8 and 1.0 at a depth of 0.2.
  const double phase = c == 2 ? (y % 2) * 0.5 : (y % m + 0.5) / m;
  return 1.0 - (1.0 - std::sin(phase * std::numbers::pi)) * depth;
}

double filter_reference::value(int x, int y, int channel) const {
  double v = row(y);
  if (mode != 2) return v;
  // Each column keeps one channel at full strength: x = 4 keeps green and dims red and blue.
  if (channel != x % 3) v *= 0.78;
  const double u = (x + 0.5) / width * 2.0 - 1.0;
  const double w = (y + 0.5) / height * 2.0 - 1.0;
  // k is about 1 in the corners and 0.5 at the middle of an edge, so the factor falls to 0.78 and
  // 0.945 there.
  const double k = std::min((u * u + w * w) * 0.5, 1.0);
  return v * (1.0 - 0.22 * k * k);
}

int filter_reference::byte(int x, int y, int channel) const {
  // Adding 0.5 before the cast rounds to nearest, and the cap keeps a compensated value within a
  // byte.
  return static_cast<int>(std::min(value(x, y, channel) * compensation + 0.5, 255.0));
}

void check_screen_filter(kxr::renderer& renderer, int mode, bool doubled) {
  constexpr int width = 1024;
  constexpr int height = 800;
  constexpr int top = 16;
  kxr::texture* target = renderer.create_texture(kxr::pixel_format::argb8888,
                                                 kxr::texture_access::target, width, height);
  ASSERT_NE(target, nullptr) << SDL_GetError();
  ASSERT_TRUE(renderer.set_target(target));
  // 512 x 384 fits the 1024 x 800 target at twice its size, giving 1024 x 768 and leaving 16 rows
  // above and below that must stay untouched.
  ASSERT_TRUE(renderer.set_logical_size(512, 384));
  clear(renderer, 200, 128, 60);
  screen_filter filter;
  EXPECT_TRUE(filter.draw(renderer, mode));
  EXPECT_EQ(filter.doubled(), doubled);
  int logical_w = 0;
  int logical_h = 0;
  renderer.logical_size(logical_w, logical_h);
  EXPECT_EQ(logical_w, 512);  // put back after the draw
  EXPECT_EQ(logical_h, 384);
  renderer.set_logical_size(0, 0);
  const std::vector<uint32_t> got = read_argb(renderer);
  const filter_reference overlay(width, 768, mode, doubled);
  const int flat[3] = {200, 128, 60};
  expect_pixels(
      got, width,
      [&](int x, int y) {
        if (y < top || y >= top + 768) return 0xffc8803cu;
        uint32_t pixel = 0xff000000u;
        for (int channel = 0; channel < 3; ++channel) {
          // An undoubled byte of 204 turns 200 into 160. Doubled, a byte of 113 gives 2 x 113/255
          // x 200, about 177; the cap at 255 stands for the blend's saturation.
          const double scale = (doubled ? 2.0 : 1.0) * overlay.byte(x, y - top, channel) / 255.0;
          const int v = std::min(255, static_cast<int>(std::lround(scale * flat[channel])));
          pixel |= static_cast<uint32_t>(v) << (16 - 8 * channel);
        }
        return pixel;
      },
      // An overlay byte of the float working may be one off the double one,
      // which the doubled product makes up to two steps.
      doubled ? 2 : 1);
  // The filter lets go of its overlay while the renderer is alive, and the target is unset before
  // it is destroyed.
  filter.release();
  renderer.set_target(nullptr);
  renderer.destroy_texture(target);
}

}  // namespace kx_test
