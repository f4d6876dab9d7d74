// A warm blend allocates nothing of its own: the per-slot results and the
// working storage are sized by the first call and reused by the next. The
// program counts the allocations its own thread makes while a blend runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/video/history/blend_fixture.h"

namespace {

thread_local bool counting = false;
thread_local size_t allocations = 0;

}  // namespace

void* operator new(size_t size) {
  if (counting) allocations += 1;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The replacement pair is malloc and free; GCC takes the free for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
  std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void operator delete(void* p, size_t) noexcept {
  ::operator delete(p);
}

namespace {

using history::logic_slot;

// Runs of one identity (short ones aligned or searched, a long one assigned
// greedily), anchored annotations and a shared viewport.
history::logic_frame busy_frame(int step) {
  std::vector<logic_slot> slots;
  const int runs[] = {1, 3, 8, 12, 2};
  uint32_t identity = 0x100;
  for (int length : runs) {
    for (int n = 0; n < length; ++n) {
      const int k = static_cast<int>(slots.size());
      const int order = step % 2 == 0 ? n : length - 1 - n;
      logic_slot slot = kx_test::slot_at(identity, static_cast<float>(order) * 2.0f + 0.05f * step,
                                         static_cast<float>(k % 5), 40.0f);
      slot.annotations = {kx_test::annotation_at(0x900, 3, static_cast<uint64_t>(k + 1), 1, 0, 0)};
      slots.push_back(std::move(slot));
    }
    identity += 1;
  }
  history::logic_frame frame = kx_test::frame_of(std::move(slots), 10 + step);
  frame.views[history::view_key{1}] = {0x3f800000u, 0x40000000u, true};
  return frame;
}

// The camera motion estimate inside the blend keeps working storage of its
// own; what the blend allocates beyond it must be nothing.
TEST(blend_allocations, a_warm_blend_allocates_nothing_beyond_the_camera_motion_estimate) {
  for (bool careful : {false, true}) {
    kx_test::blend_rig rig;
    rig.rules.camera_motion_prediction = careful ? 1 : 0;
    const history::logic_frame a = busy_frame(0);
    const history::logic_frame b = busy_frame(1);
    rig.frames.blend_slots(a, b, 0.5);
    ASSERT_FALSE(rig.frames.blend_cut) << careful;
    allocations = 0;
    counting = true;
    rig.frames.blend_slots(a, b, 0.25);
    counting = false;
    const size_t blend = allocations;
    EXPECT_GT(rig.frames.blended_count, 0);

    std::vector<int32_t> pairing = rig.frames.working.pairing;
    const std::vector<uint8_t> realigned = rig.frames.working.realigned;
    allocations = 0;
    counting = true;
    rig.frames.estimate_camera_motion(a, b, pairing, realigned);
    counting = false;
    EXPECT_EQ(blend, allocations) << (careful ? "the careful variant" : "run alignment");
  }
}

}  // namespace
