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

}  // namespace kx_test
