// The operations every window renderer must draw alike, checked against
// pixels the test works out itself (exact where no blend or filter rounds,
// within one step per channel where one does).
#pragma once

#include <cstdint>
#include <vector>

#include "host/render/renderer.h"
#include "host/render/vk_renderer.h"

namespace kx_test {

inline constexpr int ops_width = 64;
inline constexpr int ops_height = 48;

// One offscreen Vulkan renderer of ops_width x ops_height for the whole
// program, kept to its end: the Vulkan instance under it then lives as long
// as the process, and the drivers and layers it loaded are not unloaded
// under the leak checker's feet. Null when none can be made.
kxr::vk_renderer* shared_vk_renderer();

// The target's pixels (null: all) as 0xAARRGGBB.
std::vector<uint32_t> read_argb(kxr::renderer& renderer, const SDL_Rect* area = nullptr);

// Fills, alpha-blended fills, clip, nearest copies whole and in part,
// linear scaling, render targets, textured and coloured triangles, read-back
// in both formats and the logical size, on an ops_width x ops_height output.
void check_renderer_operations(kxr::renderer& renderer);

// The parts' blend (colour = source x (1 - A) + destination x A, the
// destination's alpha kept) at transparency bytes 0, 0x80 and 0xff.
void check_parts_blend(kxr::renderer& renderer);

// The screen filter's overlay worked out in double precision from its rule
// (rows, CRT stripes and corners, the compensation's grid): the channel
// bytes (0 red, 1 green, 2 blue) of pixel (x, y) of a width x height overlay,
// `doubled` for the blend that doubles the product.
struct filter_reference {
  filter_reference(int width, int height, int mode, bool doubled);
  double row(int y) const;
  double value(int x, int y, int channel) const;
  int byte(int x, int y, int channel) const;
  int width, height, mode;
  double compensation;
};

// The screen filter in `mode` drawn over a flat colour on a 1024 x 800
// target with a 4:3 logical size (the 1024 x 768 rectangle from row 16),
// every pixel against the reference within one step, the rows outside the
// rectangle untouched; `doubled`: the renderer takes the doubled product.
void check_screen_filter(kxr::renderer& renderer, int mode, bool doubled);

}  // namespace kx_test
