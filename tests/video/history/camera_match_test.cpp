// Slot matching through the captured cameras: object ids, identities, pinned
// kinds, the camera-compensated sources and the records of the older frame.
#include <gtest/gtest.h>

#include <string>

#include "tests/video/history/blend_fixture.h"

namespace {

using history::logic_slot;
using kx_test::blend_rig;
using kx_test::frame_of;
using kx_test::pose_at;

// Checks which older slot each newer slot is paired with, and from which source pose it would be
// blended, when the two frames carry cameras. Each test builds small frames from slots with a
// chosen identity, object id and position, runs match_slots_by_camera through match and compares
// the results slot by slot. Pairing and source are separate answers: a slot can stay unpaired and
// still have a source computed for it.
logic_slot object_slot(uint32_t identity, int32_t object_id, float x, float y, float z) {
  logic_slot slot = kx_test::slot_of(identity, pose_at(x, y, z), object_id);
  slot.kind = 0;
  return slot;
}

// A camera that only moves the view by `t`.
std::array<float, 12> camera_moving(float x, float y, float z) {
  return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
}

// The three lists run parallel, with one entry per newer slot. A pairing entry is an index into
// the older frame's slots, or -1 for none.
struct match_result {
  std::vector<int32_t> pairing;
  std::vector<history::matrix4> sources;
  std::vector<uint8_t> has_source;
};

match_result match(blend_rig& rig, const history::logic_frame& older,
                   const history::logic_frame& newer) {
  match_result r;
  rig.frames.match_slots_by_camera(older, newer, r.pairing, r.sources, r.has_source);
  return r;
}

std::array<double, 3> translation(const history::matrix4& m) {
  // A matrix4 holds its translation in the last column of its rows, unlike the 12-float poses,
  // which hold it in elements 9 to 11.
  return {m[0][3], m[1][3], m[2][3]};
}

struct camera_pairing_case {
  std::string name;
  std::vector<logic_slot> older;
  std::vector<logic_slot> newer;
  std::vector<int32_t> pairing;
  std::vector<uint8_t> has_source;
};

TEST(camera_match, pairs_by_object_id_identity_and_pinned_kind) {
  const uint32_t A = 0x100, B = 0x200, P = 0x300;
  // With equal slot counts the order within an object id decides, not the identity: newer slot 1
  // (B, object 5) takes older slot 0 (A, object 5). With three against four the identity decides,
  // and the slot left over still has a source. Pinned slots pair across object ids, here 3 with 5
  // and 9. In the last case the cameras are alike and the moves are 20.5 and 19.5, one on each
  // side of the limit.
  const std::vector<camera_pairing_case> cases = {
      {"objects 5 and 7 of three slots each pair slot by slot in order",
       {object_slot(A, 5, 0, 0, 10), object_slot(B, 7, 0, 0, 10), object_slot(B, 5, 1, 0, 10),
        object_slot(A, 7, 1, 0, 10), object_slot(A, 5, 2, 0, 10), object_slot(A, 7, 2, 0, 10)},
       {object_slot(B, 7, 0, 0, 10), object_slot(B, 5, 0, 0, 10), object_slot(A, 7, 1, 0, 10),
        object_slot(B, 5, 1, 0, 10), object_slot(B, 7, 2, 0, 10), object_slot(A, 5, 2, 0, 10)},
       {1, 0, 3, 2, 5, 4},
       {1, 1, 1, 1, 1, 1}},
      {"three against four slots pair by identity, the fourth stays unpaired",
       {object_slot(A, 5, 0, 0, 10), object_slot(B, 5, 1, 0, 10), object_slot(A, 5, 2, 0, 10)},
       {object_slot(B, 5, 1, 0, 10), object_slot(A, 5, 0, 0, 10), object_slot(A, 5, 2, 0, 10),
        object_slot(A, 5, 3, 0, 10)},
       {1, 0, 2, -1},
       {1, 1, 1, 1}},
      {"a pinned slot only in the newer frame stays unpaired",
       {object_slot(A, 5, 0, 0, 10)},
       {object_slot(P, 5, 0, 0, 10)},
       {-1},
       {0}},
      {"pinned slots pair with their own kind in order",
       {object_slot(P, 5, 0, 0, 10), object_slot(A, 5, 4, 0, 10), object_slot(P, 9, 1, 0, 10)},
       {object_slot(A, 5, 4, 0, 10), object_slot(P, 3, 0, 0, 10), object_slot(P, 3, 1, 0, 10)},
       {1, 0, 2},
       {1, 1, 1}},
      {"an object that jumped 20 units in the world loses its partner",
       {object_slot(A, 5, 0, 0, 10), object_slot(B, 6, 0, 0, 10)},
       {object_slot(A, 5, 0, 0, 30.5f), object_slot(B, 6, 0, 0, 29.5f)},
       {-1, 1},
       {0, 1}},
  };
  for (const camera_pairing_case& c : cases) {
    blend_rig rig;
    rig.rules.pinned_ids = {P};
    const match_result r = match(rig, frame_of(c.older, 1), frame_of(c.newer, 2));
    EXPECT_EQ(r.pairing, c.pairing) << c.name;
    EXPECT_EQ(r.has_source, c.has_source) << c.name;
  }
}

struct unidentified_case {
  std::string name;
  float camera_x;   // how far the newer camera moved the view
  float partner_x;  // the older slot's place; the newer slot is at x = 1
  int32_t pairing;
  double source_x;
};

TEST(camera_match,
     an_unidentified_slot_keeps_its_partner_only_when_the_camera_does_not_explain_it) {
  // The compensated place is the newer x of 1 less the camera's shift. In the third case that is
  // 0, and the partner at 0.8 is 0.2 from the newer slot but 0.8 from that place, so it stays the
  // partner. In the fourth the place is -2, and the partner at 0 is 1 from the slot and 2 from the
  // place, which is not clear enough.
  const std::vector<unidentified_case> cases = {
      {"the camera did not move it: the compensated pose, unpaired", 0, 0.5f, -1, 1},
      {"moved by the camera, the partner is where it is", 1, 1, 0, 1},
      {"a partner a quarter as far as the camera's place", 1, 0.8f, 0, 0.8},
      {"explained by neither: the compensated pose, unpaired", 3, 0, -1, -2},
  };
  for (const unidentified_case& c : cases) {
    auto older = frame_of({object_slot(0x100, 1, c.partner_x, 0, 10)}, 1);
    auto newer = frame_of({object_slot(0x100, 1, 1, 0, 10)}, 2);
    newer.camera = camera_moving(c.camera_x, 0, 0);
    blend_rig rig;
    const match_result r = match(rig, older, newer);
    EXPECT_EQ(r.pairing, (std::vector<int32_t>{c.pairing})) << c.name;
    EXPECT_EQ(r.has_source, (std::vector<uint8_t>{1})) << c.name;
    EXPECT_NEAR(translation(r.sources[0])[0], c.source_x, 1e-6) << c.name;
    EXPECT_EQ(translation(r.sources[0])[2], 10.0) << c.name;
  }
}

TEST(camera_match, an_object_held_as_a_record_takes_the_nearer_record_as_its_source) {
  const uint32_t A = 0x100, R = 0x500;
  logic_slot holder = object_slot(A, 1, 10, 0, 0);
  // Records are relative to their holder at x = 10, so these stand at 15, 11 and 7. From the newer
  // slot at 11.5 they are 3.5, 0.5 and 4.5 away.
  holder.annotations = {kx_test::annotation_at(R, 6, 0, 5, 0, 0),
                        kx_test::annotation_at(R, 6, 0, 1, 0, 0),
                        kx_test::annotation_at(R, 6, 0, -3, 0, 0)};
  const auto older = frame_of({holder}, 1);
  // Object 6 of identity R in the newer frame at x = 11.5: the record at 10 + 1 is nearest.
  const auto newer = frame_of({object_slot(R, 6, 11.5f, 0, 0), object_slot(0x700, 6, 12, 0, 0)}, 2);
  blend_rig rig;
  const match_result r = match(rig, older, newer);
  EXPECT_EQ(r.pairing, (std::vector<int32_t>{-1, -1}));
  ASSERT_EQ(r.has_source, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(translation(r.sources[0]), (std::array<double, 3>{11, 0, 0}));
  // The other slot of object 6 moves with it: back by the same half unit.
  EXPECT_NEAR(translation(r.sources[1])[0], 11.5, 1e-9);
}

TEST(camera_match, groups_slots_that_draw_something_by_object_id) {
  // The first slot is made with identity 0 and appears in no group, though it shares object id 5.
  // Within a group the slot indices ascend.
  const auto frame = frame_of({object_slot(0, 5, 0, 0, 0), object_slot(1, 5, 0, 0, 0),
                               object_slot(2, 1, 0, 0, 0), object_slot(3, 5, 0, 0, 0)});
  const auto groups = history::group_slots_by_object_id(frame);
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.at(5), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(groups.at(1), (std::vector<int32_t>{2}));
}

}  // namespace
