/*
 * Gives the compositor's tests one lazily made offscreen renderer, builders for simple placements,
 * and a compose step followed by a read-back. SetUp puts the shared renderer into the fixture
 * before a test body runs, and the test attaches its own compositor to it.
 */
#include "tests/host/compositor/compositor_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace kx_test {

kxr::vk_renderer* compositor_renderer() {
  // Made on the first call only; a failed creation leaves null here for the later tests as well.
  static kxr::vk_renderer* const made =
      kxr::vk_renderer::create_offscreen(64, 48, gpu_validation_wanted()).release();
  return made;
}

picture::part_placement whole_placement(int slot, int w, int h) {
  picture::part_placement p;
  p.slot = slot;
  p.src_w = p.dst_w = static_cast<float>(w);
  p.src_h = p.dst_h = static_cast<float>(h);
  return p;
}

picture::part_placement solid_fill(uint32_t colour, int w, int h) {
  picture::part_placement p;
  p.dst_w = static_cast<float>(w);
  p.dst_h = static_cast<float>(h);
  p.colour = colour;
  return p;
}

// The top byte is left out: 0xff102030 against 0x00102030 gives 0.
int largest_channel_difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                   static_cast<int>((b >> shift) & 0xff)));
  return most;
}

void compositor_test::SetUp() {
  gpu_test::SetUp();
  // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
  // looked for here.
  if (IsSkipped() || HasFatalFailure()) return;
  renderer = compositor_renderer();
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  ASSERT_FALSE(renderer->lost());
}

std::vector<uint32_t> compositor_test::compose_and_read(gpu_compositor& compositor,
                                                        const picture::gpu_parts& parts, int w,
                                                        int h, kxr::scale_mode mode) {
  std::vector<uint32_t> out;
  if (!compositor.compose(parts, w, h, mode)) {
    // A fatal assertion cannot be used in a function that returns a value, so callers check the
    // size of the result before indexing it.
    ADD_FAILURE() << "compose: " << SDL_GetError();
    return {};
  }
  if (!compositor.read_back(out)) {
    ADD_FAILURE() << "read back: " << SDL_GetError();
    return {};
  }
  return out;
}

}  // namespace kx_test
