// Logic frames made slot by slot for the blend tests: slots of an identity at
// a position, frames of such slots, and a frame history on its own
// presentation rules.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/game/records.h"
#include "video/history/frame_history.h"

namespace kx_test {

inline history::pose_matrix pose_at(float x, float y, float z) {
  return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
}

inline history::logic_slot slot_of(uint32_t identity, const history::pose_matrix& pose,
                                   int32_t object_id = 0) {
  history::logic_slot slot;
  slot.pose = pose;
  if (identity != 0) slot.identities = {identity};
  slot.object_id = object_id;
  slot.kind = 1;
  return slot;
}

inline history::logic_slot slot_at(uint32_t identity, float x, float y, float z) {
  return slot_of(identity, pose_at(x, y, z));
}

inline history::logic_frame frame_of(std::vector<history::logic_slot> slots, int32_t number = 0) {
  history::logic_frame frame;
  frame.list.assign(0x8000, 0);
  frame.frame = number;
  frame.camera = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  frame.slots = std::move(slots);
  return frame;
}

// An anchored annotation: identity word, group word, anchor and matrix position.
inline history::object_record annotation_at(uint32_t identity, uint32_t group, uint64_t anchor,
                                            float x, float y, float z) {
  history::object_record record;
  record.polygon = identity;
  record.object_number = group;
  record.anchor = anchor;
  record.matrix = pose_at(x, y, z);
  record.has_matrix = 1;
  return record;
}

struct blend_rig {
  game::presentation rules;
  bool smoothing = true;
  uint64_t frame_counter = 0;
  history::frame_history frames;

  blend_rig() {
    rules.interpolated_pictures = 1;
    frames.board.presentation = &rules;
    frames.board.smoothing = &smoothing;
    frames.board.frame_counter = &frame_counter;
  }
};

}  // namespace kx_test
