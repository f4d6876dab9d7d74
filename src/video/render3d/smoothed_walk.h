// What the walk and the object decoder read while a picture between two logic
// frames is drawn, or while a redraw pass probes the list: the drawn frame's
// list copy and object slots, the recorded matrix of every matrix load, the
// frame history's look-ups behind one interface, and the blend matrices of
// the object being decoded.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "video/render3d/object_records.h"
#include "video/render3d/transforms.h"

namespace render3d {

// One object slot of the logic frame a smoothed walk draws (slot 0 is the
// identity slot before the first matrix load).
struct smoothed_slot {
  matrix34 matrix{};
  std::vector<game::extra_model> extra_records;  // drawn at this slot's matrix load
  std::vector<game::extra_model> slot_objects;   // drawn once per walk, see carries_objects
  bool carries_objects = false;  // the first load reaching it draws every slot's objects
  bool draws = false;            // its slot objects are drawn
  std::array<float, 3> light{};
  bool has_light = false;
  bool hud = false;
  bool turn_object = false;  // its pose gives the look-back axis
  uint32_t object_number = 0;
};

// What was recorded for one matrix load: the matrix with the drawn frame,
// the matrix with the other frame, and whether the redraw probe looks there.
struct recorded_load {
  matrix34 drawn{};
  matrix34 other{};
  bool probe = false;
};

// The object's matrix under each of the two logic frames and the light the
// second is shaded with (x, y, z and a validity value, valid when > 0).
struct blend_matrices {
  bool active = false;
  matrix34 first{};
  matrix34 second{};
  std::array<float, 4> light{};
};

// The frame history's answers for the walk. Every `slot` is the walk's
// matrix-load counter at the time of the call.
class smoothed_lookups {
 public:
  virtual ~smoothed_lookups() = default;
  // The blended matrix of the slot for this key (a polygon address or list
  // word); fills `blend` when the history has both frames' matrices.
  virtual bool smoothed_matrix(int32_t slot, uint32_t key, matrix34& out,
                               blend_matrices& blend) = 0;
  // Replaces (a, b) by the values recorded for the viewport, when there are any.
  virtual void lookup_view_override(const std::array<uint32_t, 8>& key, float& a, float& b) = 0;
  // Extra record `record` of the slot: its own matrix blended between its
  // recorded and current value.
  virtual void smoothed_object_matrix(int32_t slot, int32_t record, const matrix34& in,
                                      matrix34& out) = 0;
  // The blend matrices of the slot's load, and the record's counterpart in
  // the other logic frame; false when the history has none.
  virtual bool record_counterpart(int32_t slot, int32_t record, blend_matrices& load,
                                  matrix34& counterpart) = 0;
};

// The smoothed-drawing state the frame history sets for one walk.
struct smoothed_walk {
  bool on = false;                 // the walk draws from a logic frame
  float weight = 1.0f;             // w in [0, 1]; colours and seams blend below 1
  const uint16_t* list = nullptr;  // the drawn frame's list copy, 0x8000 words
  std::span<const smoothed_slot> slots;
  std::span<const recorded_load> loads;  // by matrix-load counter
  smoothed_lookups* lookups = nullptr;   // null: every look-up answers none

  // Set by the walk.
  int32_t walk_slot = 0;  // the matrix-load counter
  bool slot_objects_drawn = false;
  blend_matrices blend;
  // Set by the redraw probe: the segment between the two frames' eyes
  // crosses a polygon of a marked load.
  bool probe_hit = false;

  bool blending() const { return on && weight < 1.0f; }
  const recorded_load* load() const {
    return walk_slot >= 0 && static_cast<size_t>(walk_slot) < loads.size() ? &loads[walk_slot]
                                                                           : nullptr;
  }
};

// Channel by channel, lroundf(c1 + (c2 - c1) * w) of two 0x00RRGGBB colours.
uint32_t mix_colours(uint32_t c1, uint32_t c2, float w);
// The inverse of a rigid-or-not 3x4 matrix; false when it is singular.
bool invert_matrix(const matrix34& m, matrix34& out);
// The point p through m.
std::array<float, 3> apply_matrix(const matrix34& m, const std::array<float, 3>& p);

}  // namespace render3d
