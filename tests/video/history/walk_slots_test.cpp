// The walk's slots and per-load matrices of the drawn logic frame.
#include <gtest/gtest.h>

#include <vector>

#include "tests/video/history/blend_fixture.h"

namespace {

using history::logic_slot;
using kx_test::blend_rig;
using kx_test::frame_of;
using kx_test::pose_at;
using kx_test::slot_at;

history::object_record record_of(uint32_t polygon) {
  history::object_record record;
  record.texture = 3;
  record.polygon = polygon;
  record.size = 9;
  return record;
}

// The identity slot, two slots of the list (the first lit and annotated) and
// an object a half-rate game did not draw again.
history::logic_frame frame_with_a_carried_object() {
  logic_slot identity = slot_at(0, 0, 0, 0);
  logic_slot lit = slot_at(7, 10, 0, 0);
  lit.light = {0, 1, 0};
  lit.light_set = true;
  lit.annotations = {record_of(0x1234)};
  lit.object_id = 5;
  logic_slot plain = slot_at(8, 20, 0, 0);
  plain.object_id = 1;
  logic_slot carried = slot_at(9, 30, 0, 0);
  carried.carried = true;
  carried.drawn = {record_of(0x900), record_of(0x901)};
  carried.object_id = 6;
  return frame_of({identity, lit, plain, carried}, 4);
}

TEST(walk_slots, a_frame_drawn_as_recorded_gives_its_slots_and_their_recorded_matrices) {
  blend_rig rig;
  const history::logic_frame frame = frame_with_a_carried_object();
  rig.frames.build_walk_slots(frame, false);
  const auto& slots = rig.frames.walk_slots;
  const auto& loads = rig.frames.walk_loads;
  ASSERT_EQ(slots.size(), 4u);
  ASSERT_EQ(loads.size(), 4u);
  for (size_t k = 0; k < slots.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(slots[k].matrix, frame.slots[k].pose);
    EXPECT_EQ(loads[k].drawn, frame.slots[k].pose);
    EXPECT_EQ(loads[k].other, frame.slots[k].pose);
    EXPECT_FALSE(loads[k].probe);
    EXPECT_FALSE(slots[k].hud);
  }
  // The list's loads draw their annotations; the first of them to be reached
  // draws the carried object's records once.
  ASSERT_EQ(slots[1].extra_records.size(), 1u);
  EXPECT_EQ(slots[1].extra_records[0].polygon, 0x1234u);
  EXPECT_TRUE(slots[1].has_light);
  EXPECT_EQ(slots[1].light, (std::array<float, 3>{0, 1, 0}));
  EXPECT_FALSE(slots[2].has_light);
  EXPECT_EQ(slots[1].object_number, 5u);
  EXPECT_EQ(slots[2].object_number, 0u);  // 0 and 1 name no object
  EXPECT_EQ(slots[3].object_number, 6u);
  EXPECT_FALSE(slots[0].carries_objects);
  EXPECT_TRUE(slots[1].carries_objects);
  EXPECT_TRUE(slots[2].carries_objects);
  EXPECT_FALSE(slots[3].carries_objects);
  EXPECT_FALSE(slots[1].draws);
  EXPECT_TRUE(slots[3].draws);
  ASSERT_EQ(slots[3].slot_objects.size(), 2u);
  EXPECT_EQ(slots[3].slot_objects[1].polygon, 0x901u);
  EXPECT_TRUE(slots[1].slot_objects.empty());

  // Without a carried object no load draws slot objects; the storage is reused.
  history::logic_frame plain = frame;
  plain.slots.pop_back();
  rig.frames.build_walk_slots(plain, false);
  ASSERT_EQ(rig.frames.walk_slots.size(), 3u);
  for (const auto& slot : rig.frames.walk_slots) {
    EXPECT_FALSE(slot.carries_objects);
    EXPECT_FALSE(slot.draws);
  }
}

TEST(walk_slots, a_blended_frame_draws_and_probes_the_blended_poses) {
  blend_rig rig;
  const history::logic_frame a =
      frame_of({slot_at(0, 0, 0, 0), slot_at(7, 10, 0, 100), slot_at(8, 20, 0, 100)}, 2);
  const history::logic_frame b =
      frame_of({slot_at(0, 0, 0, 0), slot_at(7, 11, 0, 100), slot_at(8, 22, 0, 100)}, 4);
  rig.frames.blend_slots(a, b, 0.5);
  ASSERT_EQ(rig.frames.blended.size(), 3u);
  ASSERT_NE(rig.frames.blended[1], 0);
  ASSERT_NE(rig.frames.blended[2], 0);

  rig.frames.build_walk_slots(b, true);
  const auto& loads = rig.frames.walk_loads;
  for (size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(loads[k].drawn, rig.frames.blended_poses[k]);
    EXPECT_EQ(loads[k].other, a.slots[k].pose);
    EXPECT_TRUE(loads[k].probe);
    // The walk's own slot keeps the recorded matrix the list loads.
    EXPECT_EQ(rig.frames.walk_slots[k].matrix, b.slots[k].pose);
  }
  EXPECT_NEAR(loads[1].drawn[9], 10.5f, 1e-5f);
  EXPECT_NEAR(loads[2].drawn[9], 21.0f, 1e-5f);

  // When the blend does not apply to the drawn frame, it is drawn as recorded.
  rig.frames.build_walk_slots(b, false);
  EXPECT_EQ(rig.frames.walk_loads[1].drawn, b.slots[1].pose);
  EXPECT_FALSE(rig.frames.walk_loads[1].probe);
}

TEST(walk_slots, blend_entries_shorter_than_the_drawn_frame_leave_its_other_slots_recorded) {
  blend_rig rig;
  const history::logic_frame a = frame_of({slot_at(0, 0, 0, 0), slot_at(7, 10, 0, 100)}, 2);
  const history::logic_frame b = frame_of({slot_at(0, 0, 0, 0), slot_at(7, 11, 0, 100)}, 4);
  rig.frames.blend_slots(a, b, 0.5);
  history::logic_frame longer = b;
  longer.slots.push_back(slot_at(8, 40, 0, 0));
  ASSERT_NE(rig.frames.blended[1], 0);
  rig.frames.build_walk_slots(longer, true);
  EXPECT_TRUE(rig.frames.walk_loads[1].probe);
  ASSERT_EQ(rig.frames.walk_loads.size(), 3u);
  EXPECT_EQ(rig.frames.walk_loads[2].drawn, pose_at(40, 0, 0));
  EXPECT_FALSE(rig.frames.walk_loads[2].probe);
}

}  // namespace
