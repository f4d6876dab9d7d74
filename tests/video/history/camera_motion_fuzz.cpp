// The camera motion estimate over outside slot sets and pairings: positions
// and bases from raw bits (NaN, infinities and huge values included), any
// pairing value, scenery and a preset ring. It must never fault, and the
// ring position stays within the ring.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "board/game/records.h"
#include "support/fuzz_input.h"
#include "video/history/frame_history.h"

namespace {

using input = kx_test::fuzz_input;

float real_from(input& in) {
  const uint8_t kind = in.byte();
  // Mostly tame values so that fits succeed and the repairs run.
  if (kind < 200) return static_cast<float>(static_cast<int8_t>(in.byte())) / 8.0f;
  return in.real();
}

history::logic_frame slots_from(input& in, int32_t number) {
  history::logic_frame frame;
  frame.frame = number;
  const int count = in.byte() % 40;
  for (int k = 0; k < count; ++k) {
    history::logic_slot slot;
    const uint8_t flags = in.byte();
    // A turned or raw basis now and then, the identity otherwise.
    slot.pose = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    if ((flags & 0x60) == 0x60) {
      for (size_t i = 0; i < 9; ++i) slot.pose[i] = real_from(in);
    } else if ((flags & 0x60) == 0x20) {
      slot.pose[0] = slot.pose[4] = 0.8f;
      slot.pose[1] = 0.6f;
      slot.pose[3] = -0.6f;
    }
    for (size_t i = 9; i < 12; ++i) slot.pose[i] = real_from(in);
    if ((flags & 3) != 0) slot.identities.push_back(in.byte() % 8);
    if ((flags & 4) != 0) slot.identities.push_back(in.value());
    slot.special_pass = (flags & 0x18) == 0x18;
    frame.slots.push_back(std::move(slot));
  }
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input in{data, size};
  game::presentation presentation;
  const uint8_t flags = in.byte();
  presentation.camera_motion_prediction = flags & 1;
  presentation.scenery_ranges[in.byte() % 6] = {in.byte() % 8u, in.byte() % 8u};
  if ((flags & 2) != 0) presentation.scenery_ids = {in.byte() % 8u, in.byte() % 8u};
  auto frames = std::make_unique<history::frame_history>();
  frames->board.presentation = &presentation;
  frames->camera_motion_next = static_cast<int32_t>(in.value());
  for (history::camera_motion_record& r : frames->camera_motions) {
    if ((flags & 8) == 0) break;
    if (in.byte() < 128) continue;
    r.from_frame = static_cast<int32_t>(in.byte()) - 8;
    r.to_frame = static_cast<int32_t>(in.byte()) - 8;
    r.reliable = (in.byte() & 1) != 0;
    r.relative_motion = real_from(in);
    for (auto& row : r.rotation) {
      for (double& e : row) e = real_from(in);
    }
    for (double& e : r.translation) e = real_from(in);
    r.slot_fit.resize(in.byte() % 48, real_from(in));
  }
  int32_t number = static_cast<int32_t>(in.byte());
  history::logic_frame older = slots_from(in, number);
  for (int call = 0; call < 4 && !in.empty(); ++call) {
    number += 1 + static_cast<int32_t>(in.byte() % 3);
    // Either new slots, or the older ones moved a little (so that fits,
    // continuity and the repairs are reached) with a few pairs disturbed.
    const bool moved = (in.byte() & 1) != 0;
    history::logic_frame newer = moved ? older : slots_from(in, number);
    newer.frame = number;
    const float shift = real_from(in) / 16.0f;
    const size_t n = newer.slots.size();
    std::vector<int32_t> pairing(n);
    std::vector<uint8_t> realigned(n);
    for (size_t k = 0; k < n; ++k) {
      const uint8_t p = in.byte();
      if (moved) {
        newer.slots[k].pose[9] += shift;
        if (p >= 224) newer.slots[k].pose[10] += real_from(in);
        pairing[k] = p >= 240 ? static_cast<int32_t>(p % (older.slots.size() + 3)) - 3
                              : static_cast<int32_t>(k);
      } else {
        pairing[k] = p < 200 ? static_cast<int32_t>(p % (older.slots.size() + 1)) - 1
                             : static_cast<int32_t>(in.value());
      }
      realigned[k] = in.byte() & 1;
    }
    frames->camera_cut = false;
    frames->motion_continues = false;
    frames->compensated_valid = false;
    // Sized as the caller does, or left wrong on purpose.
    const size_t sized = (flags & 4) != 0 ? n : in.byte() % 48;
    frames->slot_fit.assign(sized, -1.0f);
    frames->repaired_slots.assign(sized, 0);
    frames->compensated_poses.assign(sized, {});
    frames->estimate_camera_motion(older, newer, pairing, realigned);
    if (frames->camera_motion_next < 0 || frames->camera_motion_next > 15) {
      std::fprintf(stderr, "camera motion fuzz: ring position %d\n", frames->camera_motion_next);
      std::abort();
    }
    older = std::move(newer);
  }
  return 0;
}
