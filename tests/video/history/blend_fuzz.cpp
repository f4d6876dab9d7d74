// Slot blending of logic frames made from outside input must never fault or
// hang: pairs of frames with hostile slots (identities, object ids, anchored
// annotations, NaN and huge poses, views) are blended by the pairing path and
// by the camera-based path, and the renderer's queries are asked after each.
//
// Input: a flags byte and a factor byte, then per frame a slot count and per
// slot a selector byte and raw fields.
#include <cmath>
#include <cstdint>
#include <memory>

#include "tests/support/fuzz_input.h"
#include "tests/video/history/blend_fixture.h"

namespace {

using input = kx_test::fuzz_input;

float real_from(input& in, uint8_t selector) {
  // Mostly small values, so that pairs and jumps are met; hostile bit patterns too.
  return (selector & 0x40) ? in.real() : static_cast<float>(static_cast<int8_t>(in.byte())) / 4.0f;
}

history::logic_frame frame_from(input& in, int32_t number) {
  history::logic_frame frame;
  frame.list.assign(1, 0);
  frame.frame = number;
  frame.camera_valid = (in.byte() & 1) != 0;
  for (float& v : frame.camera) v = real_from(in, in.byte());
  frame.turn_mode = in.byte() % 3;
  frame.turn_hold = in.byte() % 3;
  for (float& v : frame.camera_turn) v = real_from(in, in.byte());
  const int slots = in.byte() % 40;
  for (int k = 0; k < slots && !in.empty(); ++k) {
    const uint8_t selector = in.byte();
    history::logic_slot slot;
    for (float& v : slot.pose) v = real_from(in, selector);
    if (selector & 1) slot.identities = {in.byte() % 6u};
    slot.object_id = static_cast<int8_t>(in.byte()) % 8;
    slot.kind = in.byte() & 1;
    slot.centre_match = (selector & 2) != 0;
    slot.light_set = (selector & 4) != 0;
    const int annotations = (selector >> 3) & 3;
    for (int j = 0; j < annotations; ++j) {
      history::object_record record;
      record.polygon = in.byte() % 6;
      record.object_number = in.byte() % 8;
      record.anchor = in.byte() % 4;
      record.has_matrix = in.byte() & 1;
      for (float& v : record.matrix) v = real_from(in, selector);
      slot.annotations.push_back(record);
    }
    if (selector & 0x80) {
      history::view_key key{};
      key[0] = in.byte() % 3;
      frame.views[key] = {in.value(), in.value(), (in.byte() & 1) != 0};
    }
    history::object_motion_record motion;
    motion.id = slot.object_id;
    motion.camera_weight = real_from(in, selector);
    frame.object_motion.push_back(motion);
    frame.slots.push_back(std::move(slot));
  }
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto rig = std::make_unique<kx_test::blend_rig>();
  kx_test::blend_rig& r = *rig;
  input in{data, size};
  const uint8_t flags = in.byte();
  const double x = static_cast<double>(in.byte()) / 128.0;
  r.rules.camera_motion_prediction = flags & 1;
  r.rules.camera_motion_blend = (flags & 2) != 0;
  r.rules.motion_flag = (flags >> 2) & 1;
  r.rules.pinned_ids = {in.byte() % 6u};
  r.rules.scenery_ids = {in.byte() % 6u};
  r.frames.draw_from_older = (flags & 8) != 0;
  r.frames.board.no_turn_blend = (flags & 16) != 0;
  r.frames.oldest = frame_from(in, 0);
  r.frames.older = frame_from(in, 1 + (flags >> 6));
  r.frames.newer = frame_from(in, 3 + (flags >> 6));
  history::frame_history& f = r.frames;
  f.blend_slots(f.older, f.newer, x);
  f.blend_slots(f.oldest, f.older, 1.0 + x);
  f.smooth_drawing = true;
  for (int32_t k = -1; k <= static_cast<int32_t>(f.older.slots.size()); ++k) {
    f.walk_slot = k;
    history::pose_matrix pose{};
    f.smoothed_matrix(pose);
    for (int j = -1; j < 4; ++j) {
      history::pose_matrix out{};
      f.smoothed_object_matrix(j, pose, out);
    }
  }
  float a = 0.0f, b = 0.0f;
  f.lookup_view_override(history::view_key{}, a, b);
  f.smooth_drawing = false;
  return 0;
}
