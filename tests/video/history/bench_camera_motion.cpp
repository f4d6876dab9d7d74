// The camera motion estimate of a busy picture in the careful variant: 300
// paired slots, a fifth of them mispaired or moving on their own, a predicting
// game with the step before measured, so that the fit, the refinement and
// the compensated repair all run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "board/game/records.h"
#include "video/history/frame_history.h"

namespace {

constexpr int slots = 300;

history::logic_slot slot_at(float x, float y, float z, uint32_t id) {
  history::logic_slot slot;
  slot.pose = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
  slot.identities = {id};
  return slot;
}

void estimate_camera_motion_of_300_slots(benchmark::State& state) {
  game::presentation presentation;
  presentation.camera_motion_prediction = 1;
  presentation.scenery_ranges[0] = {0x900, 0x910};
  auto frames = std::make_unique<history::frame_history>();
  frames->board.presentation = &presentation;

  history::logic_frame older;
  history::logic_frame newer;
  older.frame = 10;
  newer.frame = 12;
  std::vector<int32_t> pairing;
  for (int k = 0; k < slots; ++k) {
    const float a = static_cast<float>(k) * 2.399963f;
    const float r = 2.0f + static_cast<float>(k % 17);
    const float x = r * std::cos(a);
    const float y = r * std::sin(a) * 0.5f;
    const float z = 15.0f + static_cast<float>((k * 7) % 60);
    // Five slots of each identity; every tenth identity is scenery.
    const uint32_t id = (k / 5) % 10 == 0 ? 0x900 + static_cast<uint32_t>(k % 16)
                                          : 0x100 + static_cast<uint32_t>(k / 5);
    older.slots.push_back(slot_at(x, y, z, id));
    // The camera moved 0.2 along x; every fifth slot is off by 3 units.
    const float off = k % 5 == 4 ? 3.0f : 0.0f;
    newer.slots.push_back(slot_at(x + 0.2f + off, y + off * 0.5f, z, id));
    pairing.push_back(k);
  }
  history::camera_motion_record before;
  before.from_frame = 8;
  before.to_frame = 10;
  before.translation = {0.2, 0.0, 0.0};
  before.mean_shift = {0.2, 0.0, 0.0};
  before.relative_motion = 0.01;
  before.reliable = true;
  frames->camera_motions[0] = before;
  frames->camera_motion_next = 1;
  const std::vector<uint8_t> realigned(slots, 0);

  std::vector<int32_t> working;
  for (auto _ : state) {
    working = pairing;
    frames->camera_cut = false;
    frames->motion_continues = false;
    frames->compensated_valid = false;
    frames->slot_fit.assign(slots, -1.0f);
    frames->repaired_slots.assign(slots, 0);
    frames->compensated_poses.resize(slots);
    benchmark::DoNotOptimize(frames->estimate_camera_motion(older, newer, working, realigned));
  }
  if (frames->camera_cut || !frames->motion_continues || !frames->compensated_valid) {
    state.SkipWithError("the careful repair did not run");
  }
}
BENCHMARK(estimate_camera_motion_of_300_slots)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
