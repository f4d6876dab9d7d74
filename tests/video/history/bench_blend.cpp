// Blending two frames of 300 slots, in runs of eight slots of one identity
// with two anchored annotations each: the careful pairing (assignment inside
// the runs, screw blends) and the camera-based blend.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "tests/video/history/blend_fixture.h"

namespace {

constexpr int slot_count = 300;
constexpr int run_length = 8;

// Frame `step` of a slowly turning, drifting scene.
history::logic_frame scene_frame(int step) {
  std::vector<history::logic_slot> slots;
  const float turn = 0.01f * static_cast<float>(step);
  // In a full run an odd step mirrors the order of the poses: k = 8 takes n = 15 and k = 15 takes
  // n = 8. The identity below follows k / run_length, which the mirroring leaves alone, so equal
  // positions in the list stop meaning equal poses.
  for (int k = 0; k < slot_count; ++k) {
    // Within a run the slots come in another order each frame.
    const int n =
        step % 2 == 0 ? k : (k / run_length) * run_length + (run_length - 1 - k % run_length);
    const float c = std::cos(turn + 0.02f * static_cast<float>(n));
    const float s = std::sin(turn + 0.02f * static_cast<float>(n));
    history::pose_matrix pose{c,
                              0,
                              -s,
                              0,
                              1,
                              0,
                              s,
                              0,
                              c,
                              static_cast<float>(n % 20) * 3.0f + 0.1f * step,
                              static_cast<float>(n / 20),
                              30.0f + static_cast<float>(n % 7)};
    // Slots 8 to 15 share identity 0x1001. Every third slot has object id 1 whatever its run, the
    // others 2 plus the run: k = 9 gets 1, k = 10 gets 3.
    history::logic_slot slot = kx_test::slot_of(0x1000 + static_cast<uint32_t>(k / run_length),
                                                pose, k % 3 == 0 ? 1 : 2 + k / run_length);
    slot.kind = static_cast<uint8_t>(k % 2);
    for (int j = 0; j < 2; ++j) {
      // Anchors start at 1 and are unique in a frame (k = 0 has 1 and 2, k = 1 has 3 and 4). They
      // follow k and not n, so they stay in list order while the poses are mirrored.
      slot.annotations.push_back(kx_test::annotation_at(
          0x9000 + static_cast<uint32_t>(k), 2 + k / run_length,
          static_cast<uint64_t>(k * 2 + j + 1), static_cast<float>(j), 0.1f * step, 0));
    }
    slots.push_back(std::move(slot));
  }
  history::logic_frame frame = kx_test::frame_of(std::move(slots), 10 + step);
  // Replaces the identity camera from frame_of with one turned by the same angle as the slots and
  // moved 0.2 along x per step, against their 0.1.
  frame.camera = {std::cos(turn), 0, -std::sin(turn), 0,           1, 0,
                  std::sin(turn), 0, std::cos(turn),  0.2f * step, 0, 0};
  frame.camera_valid = true;
  frame.turn_mode = 2;
  return frame;
}

void careful_blend_of_300_slots(benchmark::State& state) {
  auto rig = std::make_unique<kx_test::blend_rig>();
  rig->rules.camera_motion_prediction = 1;
  // Both frames are built before the loop, so the timing leaves out their construction.
  rig->frames.older = scene_frame(0);
  rig->frames.newer = scene_frame(1);
  for (auto _ : state) {
    // Zeroed on each pass, so the counter reported after the loop is that of one blend, not a sum
    // over the iterations.
    rig->frames.blended_count = rig->frames.unmatched_count = rig->frames.jumped_count = 0;
    rig->frames.blend_slots(rig->frames.older, rig->frames.newer, 0.5);
    benchmark::DoNotOptimize(rig->frames.blended_poses.data());
  }
  state.counters["blended"] = rig->frames.blended_count;
}
BENCHMARK(careful_blend_of_300_slots)->Unit(benchmark::kMicrosecond);

void camera_blend_of_300_slots(benchmark::State& state) {
  auto rig = std::make_unique<kx_test::blend_rig>();
  rig->rules.camera_motion_blend = true;
  // Three consecutive steps, numbered 10 to 12. The call takes only the later two; the first is
  // set on the history itself.
  rig->frames.oldest = scene_frame(0);
  rig->frames.older = scene_frame(1);
  rig->frames.newer = scene_frame(2);
  for (auto _ : state) {
    rig->frames.blended_count = rig->frames.unmatched_count = rig->frames.jumped_count = 0;
    rig->frames.blend_slots(rig->frames.older, rig->frames.newer, 0.5);
    benchmark::DoNotOptimize(rig->frames.blended_poses.data());
  }
  state.counters["blended"] = rig->frames.blended_count;
}
BENCHMARK(camera_blend_of_300_slots)->Unit(benchmark::kMicrosecond);

}  // namespace
