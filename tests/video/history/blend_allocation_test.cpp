// A warm blend allocates nothing: the per-slot results and the working
// storage, the camera motion estimate's among them, are sized by the first
// call and reused by the next. The program counts the allocations its own
// thread makes while a blend runs.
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

// Counts what `work` allocates on this thread.
template <typename work_type>
size_t allocations_of(work_type&& work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

// A camera panning by 0.1 a frame over groups of three slots of one identity,
// two slots of each six moving on their own and two slots of scenery, so
// that a careful repair searches partners by the motion and by distance.
history::logic_frame panning_frame(int step) {
  std::vector<logic_slot> slots;
  for (int k = 0; k < 30; ++k) {
    const uint32_t identity = k < 2 ? 0x980u : 0x200u + static_cast<uint32_t>(k / 3);
    const float own = k % 6 == 5 || k % 6 == 2 ? 1.5f * static_cast<float>(step) : 0.0f;
    slots.push_back(kx_test::slot_at(identity, static_cast<float>(k % 6) * 3.0f + 0.1f * step + own,
                                     static_cast<float>(k / 6) * 2.0f,
                                     30.0f + static_cast<float>(k)));
  }
  return kx_test::frame_of(std::move(slots), 10 + 2 * step);
}

struct allocation_case {
  const char* name;
  history::logic_frame (*frame)(int step);
  bool prediction;
  bool careful_repair;  // the step before is measured: the careful repair runs
};

TEST(blend_allocations, a_warm_blend_and_camera_motion_estimate_allocate_nothing) {
  const allocation_case cases[] = {
      {"run alignment", busy_frame, false, false},
      {"prediction without the step before", busy_frame, true, false},
      {"the careful repair", panning_frame, true, true},
  };
  for (const allocation_case& c : cases) {
    SCOPED_TRACE(c.name);
    kx_test::blend_rig rig;
    rig.rules.camera_motion_prediction = c.prediction ? 1 : 0;
    rig.rules.scenery_ranges[0] = {0x980, 0x981};
    const history::logic_frame a = c.frame(0);
    const history::logic_frame b = c.frame(1);
    if (c.careful_repair) {
      history::camera_motion_record before;
      before.from_frame = a.frame - 2;
      before.to_frame = a.frame;
      before.translation = {0.1 * (b.frame - a.frame), 0.0, 0.0};
      before.mean_shift = before.translation;
      before.reliable = true;
      rig.frames.camera_motions[0] = before;
      rig.frames.camera_motion_next = 1;
    }
    rig.frames.blend_slots(a, b, 0.5);
    ASSERT_FALSE(rig.frames.blend_cut);
    EXPECT_EQ(0u, allocations_of([&] { rig.frames.blend_slots(a, b, 0.25); }));
    EXPECT_GT(rig.frames.blended_count, 0);
    EXPECT_EQ(c.careful_repair, rig.frames.compensated_valid);

    std::vector<int32_t> pairing = rig.frames.working.pairing;
    const std::vector<uint8_t> realigned = rig.frames.working.realigned;
    EXPECT_EQ(0u,
              allocations_of([&] { rig.frames.estimate_camera_motion(a, b, pairing, realigned); }));
  }
}

}  // namespace
