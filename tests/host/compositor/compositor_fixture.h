// What the compositor's tests share: one offscreen Vulkan renderer for the
// program, part pictures the test fills, and composing with a read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/compositor/gpu_compositor.h"
#include "host/render/vk_renderer.h"
#include "support/gpu_device.h"
#include "video/picture/picture_parts.h"

namespace kx_test {

// Kept to the program's end, so that the Vulkan instance under it outlives
// every test and its drivers are not unloaded under the leak checker.
kxr::vk_renderer* compositor_renderer();

// A part's pixels, all one value to start with.
struct part_picture {
  part_picture(int w, int h, uint32_t value)
      : width(w), height(h), pixels(static_cast<size_t>(w) * h, value) {}
  picture::part_slot slot(uint64_t version) const {
    return {pixels.data(), width, height, width, version};
  }
  int width;
  int height;
  std::vector<uint32_t> pixels;
};

// The whole of a w x h slot onto the same rectangle of the picture.
picture::part_placement whole_placement(int slot, int w, int h);
// A solid colour (0x00RRGGBB) over the picture's w x h.
picture::part_placement solid_fill(uint32_t colour, int w, int h);

int largest_channel_difference(uint32_t a, uint32_t b);

class compositor_test : public gpu_test {
 protected:
  void SetUp() override;
  // The parts composed at w x h and read back (empty, with a failure, when
  // either step fails).
  std::vector<uint32_t> compose_and_read(gpu_compositor& compositor,
                                         const picture::gpu_parts& parts, int w, int h,
                                         kxr::scale_mode mode = kxr::scale_mode::nearest);

  kxr::vk_renderer* renderer = nullptr;
};

}  // namespace kx_test
