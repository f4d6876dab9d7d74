// The object slots and per-load matrices the 3D walk reads while it draws a
// logic frame: one walk slot per slot of the drawn frame (slot 0 the identity
// before the first matrix load), the objects a half-rate game did not draw
// again drawn once per walk, and for every load the matrix the walk will
// draw with, the other frame's matrix and the probe mark.
#include "video/history/frame_history.h"

namespace history {

void frame_history::build_walk_slots(const logic_frame& drawn, bool blend_applies) {
  const size_t count = drawn.slots.size();
  walk_slots.resize(count);
  walk_loads.resize(count);
  // Carried slots lie past the list's matrix loads: the walk draws them when
  // it reaches the first load of the list.
  bool any_carried = false;
  for (const logic_slot& slot : drawn.slots) any_carried |= slot.carried && !slot.drawn.empty();

  for (size_t k = 0; k < count; ++k) {
    const logic_slot& slot = drawn.slots[k];
    render3d::smoothed_slot& out = walk_slots[k];
    out.matrix = slot.pose;
    out.extra_records = slot.annotations;
    if (slot.carried) {
      out.slot_objects = slot.drawn;
    } else {
      out.slot_objects.clear();
    }
    out.draws = slot.carried && !slot.drawn.empty();
    out.carries_objects = any_carried && !slot.carried && k >= 1;
    out.light = slot.light;
    out.has_light = slot.light_set;
    out.hud = false;
    out.turn_object = false;
    out.object_number = slot.object_id >= 2 ? static_cast<uint32_t>(slot.object_id) : 0u;

    // The blend's entries index the later frame of the last blend, which is
    // the drawn frame whenever they apply.
    render3d::recorded_load& load = walk_loads[k];
    const bool slot_blended = blend_applies && k < blended.size() && blended[k] != 0 &&
                              k < blended_poses.size() && k < source_poses.size();
    load.drawn = slot_blended ? blended_poses[k] : slot.pose;
    load.other = slot_blended ? source_poses[k] : slot.pose;
    load.probe = slot_blended;
  }
}

}  // namespace history
