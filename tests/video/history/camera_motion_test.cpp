// The camera motion between two logic frames: ring records, the cut decision
// and the pairing repairs, on frames built from display lists.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <span>
#include <vector>

#include "tests/video/history/history_rig.h"
#include "video/history/frame_history.h"

namespace {

using history::pose_matrix;
using kx_test::display_list_builder;

// Checks what estimate_camera_motion makes of a pair of frames: the record it writes to the ring,
// whether it calls the motion a cut or a continuation, and which pairs it repairs. Each case fills
// a setup with objects, pairings and preset records; run turns the objects into frames through
// display lists, clears the per-call state and measures, leaving everything in an outcome. Objects
// are numbered from 0 but their slots from 1, so indices shift by one between the cases and the
// frame data. The tests at the end cover the reset of the ring, the scenery lookup and the index
// of slots by identity.
constexpr int32_t older_number = 10;
constexpr int32_t newer_number = 12;

struct object {
  pose_matrix pose{};
  uint32_t id = 0;
};

object at(float x, float y, float z, uint32_t id) {
  return {kx_test::translation_matrix(x, y, z), id};
}

// `count` objects spread round (0, 0, depth) within `radius`, off one plane.
std::vector<object> cloud(int count, float depth, float radius, uint32_t first_id = 0x100) {
  std::vector<object> objects;
  for (int i = 0; i < count; ++i) {
    const float a = static_cast<float>(i) * 2.399963f;
    // With ten objects i * 7 runs through all ten remainders, so the radii differ and go from 0.3
    // to 0.93 of `radius`. With seven objects the remainder is 0 throughout and they all lie at
    // 0.3.
    const float r =
        radius * (0.3f + 0.7f * static_cast<float>((i * 7) % count) / static_cast<float>(count));
    // Depths take three values in turn: for depth 0.6 and radius 1 they are 0.2, 1.0 and 0.6.
    const float z = depth + radius * 0.4f * (static_cast<float>((i * 5) % 3) - 1.0f);
    objects.push_back(at(r * std::cos(a), r * std::sin(a), z, first_id + static_cast<uint32_t>(i)));
  }
  return objects;
}

std::vector<object> shifted(std::vector<object> objects, float dx, float dy, float dz) {
  for (object& o : objects) {
    o.pose[9] += dx;
    o.pose[10] += dy;
    o.pose[11] += dz;
  }
  return objects;
}

// Each object turned about the view's y axis; its own axes turn along when
// `axes_follow`.
std::vector<object> turned(std::vector<object> objects, float degrees, bool axes_follow) {
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  const auto turn = [&](float* v) {
    // Both inputs are read before either is written, since v[2] still needs the old x. At 90
    // degrees a point on the z axis lands on the x axis.
    const float x = v[0];
    const float z = v[2];
    v[0] = c * x + s * z;
    v[2] = -s * x + c * z;
  };
  for (object& o : objects) {
    // The position turns about the view's origin, not the object's own centre, so objects further
    // from the axis move further.
    turn(&o.pose[9]);
    if (axes_follow) {
      for (int b = 0; b < 3; ++b) turn(&o.pose[static_cast<size_t>(b * 3)]);
    }
  }
  return objects;
}

// A logic frame from a display list drawing each object under its matrix.
// Slot 0 is the list's own identity slot; object k is slot k + 1.
history::logic_frame frame_of(const std::vector<object>& objects, int32_t number) {
  // One rig serves every call, so frames from all cases are built by the same history object; the
  // outcome has its own for the measuring.
  static kx_test::history_rig rig;
  display_list_builder list;
  for (const object& o : objects) list.matrix(o.pose).draw_object(0x40000, o.id, 0);
  list.end();
  history::logic_frame frame;
  frame.list = list.ring();
  frame.frame = number;
  rig.frames.build_slots(frame, 0);
  return frame;
}

struct setup {
  std::vector<object> older;
  std::vector<object> newer;
  // When not empty it needs an entry for each newer object, because run indexes it without a
  // check. The realigned list may be shorter; objects past its end count as not realigned.
  std::vector<int32_t> pairing;    // per newer object: an older object, or -1; empty pairs k with k
  std::vector<uint8_t> realigned;  // per newer object
  game::presentation presentation;
  std::vector<history::camera_motion_record> records;  // preset in the ring
  bool measure_twice = false;
};

// A reliable record of the step before the older frame.
history::camera_motion_record step_before(double shift_x, double relative_motion, bool reliable) {
  history::camera_motion_record r;
  r.from_frame = older_number - 2;
  // Ending at the older frame makes this the step directly before the measured one: 8 to 10, then
  // 10 to 12.
  r.to_frame = older_number;
  r.mean_shift = {shift_x, 0.0, 0.0};
  r.relative_motion = relative_motion;
  r.translation = {shift_x, 0.0, 0.0};
  r.reliable = reliable;
  return r;
}

struct outcome {
  history::frame_history frames;
  history::logic_frame older;
  history::logic_frame newer;
  std::vector<int32_t> pairing;
  int32_t changed = 0;
};

void run(const setup& s, outcome& out) {
  out.older = frame_of(s.older, older_number);
  out.newer = frame_of(s.newer, newer_number);
  // The history keeps a pointer into the setup, so the setup has to outlive the measuring. The
  // test declares it before the outcome for that reason.
  out.frames.board.presentation = &s.presentation;
  for (size_t r = 0; r < s.records.size(); ++r) out.frames.camera_motions[r] = s.records[r];
  // Presets fill the ring from the front, so the new record lands right after them: in element 0
  // without presets and in element 1 with one. The cases index camera_motions accordingly.
  out.frames.camera_motion_next = static_cast<int32_t>(s.records.size());
  const size_t slots = out.newer.slots.size();
  std::vector<uint8_t> realigned(slots, 0);
  out.pairing.assign(slots, history::pairing_unpaired);
  for (size_t k = 0; k < s.newer.size(); ++k) {
    const int32_t partner = s.pairing.empty() ? static_cast<int32_t>(k) : s.pairing[k];
    // Object numbers become slot numbers by adding one; negative pairing codes pass unchanged.
    // Slot 0, which is no object, stays unpaired.
    out.pairing[k + 1] = partner < 0 ? partner : partner + 1;
    if (k < s.realigned.size()) realigned[k + 1] = s.realigned[k];
  }
  // The second pass starts with the pairing and the ring as the first one left them; only the
  // per-call state below is cleared. `changed` holds the result of the last pass.
  for (int pass = 0; pass < (s.measure_twice ? 2 : 1); ++pass) {
    // What slot blending clears before each call.
    out.frames.camera_cut = false;
    out.frames.motion_continues = false;
    out.frames.compensated_valid = false;
    out.frames.slot_fit.assign(slots, -1.0f);
    out.frames.repaired_slots.assign(slots, 0);
    out.frames.compensated_poses.assign(slots, {});
    out.changed = out.frames.estimate_camera_motion(out.older, out.newer, out.pairing, realigned);
  }
}

int records_of_newer_frame(const history::frame_history& frames) {
  int count = 0;
  for (const history::camera_motion_record& r : frames.camera_motions) {
    // Preset records end at frame 10 and so are not counted.
    if (r.to_frame == newer_number) count += 1;
  }
  return count;
}

struct motion_case {
  const char* name;
  std::function<void(setup&)> build;
  // This is the return value of estimate_camera_motion. It is not simply the number of altered
  // pairs: the swap undone by the prediction leaves it at 0.
  int32_t changed;
  bool cut;
  bool continues;
  int records;                                 // records of the newer frame in the ring
  // Listed pairs are the only ones checked.
  std::vector<std::pair<int, int32_t>> pairs;  // newer object: older object or pairing code
  std::function<void(const outcome&)> also;
};

// Ten objects at depth 10 standing still, and three of one identity (0x77) at
// x = -4, 0 and 4: the one at x = 0 newer object 10 and older object 11.
void with_three_alike(setup& s, int alike_in_newer) {
  s.older = cloud(10, 10.0f, 4.0f);
  s.newer = s.older;
  for (float x : {-4.0f, 0.0f, 4.0f}) s.older.push_back(at(x, 6.0f, 10.0f, 0x77));
  // Newer object 10 is the middle one, 0.8 off at depth 10: residual 0.08.
  s.newer.push_back(at(0.0f, 6.8f, 10.0f, 0x77));
  if (alike_in_newer >= 2) s.newer.push_back(at(-4.0f, 6.0f, 10.0f, 0x77));
  if (alike_in_newer >= 3) s.newer.push_back(at(4.0f, 6.0f, 10.0f, 0x77));
  // Newer object 10 goes with older object 11, both at x = 0, and newer object 11 with older
  // object 10, both at x = -4. The others keep their own number.
  s.pairing = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12};
  // Cuts the list to the newer objects there are: 11, 12 or 13 entries for one, two or three
  // alike.
  s.pairing.resize(s.newer.size());
  s.realigned.assign(s.newer.size(), 0);
  s.realigned[10] = 1;
}

// A predicting game that measured the step before: the camera moved 0.1
// along x, as it does again.
void predicting(setup& s) {
  s.presentation.camera_motion_prediction = 1;
  // The relative motion matches the scene: a shift of 0.1 at depth 10 is 0.01.
  s.records = {step_before(0.1, 0.01, true)};
  s.older = cloud(10, 10.0f, 4.0f);
  s.newer = shifted(s.older, 0.1f, 0.0f, 0.0f);
}

// Two objects of one identity 6 apart, each paired with the other's older
// slot, in the predicting scene (with the flag cleared when not `predicts`).
void with_swapped_pair(setup& s, bool predicts) {
  // This has to come first, because it assigns both object lists and sets the prediction flag that
  // the next line may clear.
  predicting(s);
  s.presentation.camera_motion_prediction = predicts ? 1 : 0;
  s.older.push_back(at(-3.0f, 5.0f, 10.0f, 0x77));
  s.older.push_back(at(3.0f, 5.0f, 10.0f, 0x77));
  s.newer.push_back(at(-2.9f, 5.0f, 10.0f, 0x77));
  s.newer.push_back(at(3.1f, 5.0f, 10.0f, 0x77));
  // Crossed over, each of the two is 6 away from where the camera's shift puts its partner; paired
  // straight, both fit exactly.
  s.pairing = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10};
}

TEST(camera_motion, edge_cases) {
  const motion_case cases[] = {
      {.name = "seven pairs without a reference motion measure nothing",
       .build =
           [](setup& s) {
             // Seven objects give seven pairs, while the same kind of scene with ten is measured
             // in the cases below.
             s.older = cloud(7, 0.6f, 1.0f);
             s.newer = shifted(s.older, 0.3f, 0.0f, 0.0f);
           },
       .changed = 0,
       .cut = false,
       .continues = false,
       .records = 0,
       .pairs = {},
       .also =
           [](const outcome& o) {
             EXPECT_EQ(o.frames.camera_motion_next, 0);
             // -1 is what run filled in before the call, so no slot has been given a fit.
             for (float fit : o.frames.slot_fit) EXPECT_EQ(fit, -1.0f);
           }},
      {.name = "a shift of 0.3 at depth 1 is a cut",
       .build =
           [](setup& s) {
             s.older = cloud(10, 0.6f, 1.0f);
             s.newer = shifted(s.older, 0.3f, 0.0f, 0.0f);
           },
       .changed = 0,
       .cut = true,
       .continues = false,
       .records = 1,
       .pairs = {},
       .also =
           [](const outcome& o) {
             const history::camera_motion_record& r = o.frames.camera_motions[0];
             EXPECT_EQ(r.from_frame, older_number);
             // At these depths, none above 1, the relative motion comes out as the shift itself.
             // The same test with a shift of 0.8 at depth 10 would compare with 0.08, as in the
             // fit checked further down.
             EXPECT_NEAR(r.relative_motion, 0.3, 1e-6);
             EXPECT_NEAR(r.mean_shift[0], 0.3, 1e-6);
             EXPECT_NEAR(r.turn_degrees, 0.0, 1e-3);
             EXPECT_FALSE(r.reliable);
             EXPECT_EQ(o.frames.camera_motion_next, 1);
             for (size_t k = 1; k < o.frames.slot_fit.size(); ++k)
               EXPECT_LT(o.frames.slot_fit[k], 1e-5f);
           }},
      {.name = "a shift of 0.2 with no step before is a cut",
       .build =
           [](setup& s) {
             s.older = cloud(10, 0.6f, 1.0f);
             s.newer = shifted(s.older, 0.2f, 0.0f, 0.0f);
           },
       .changed = 0,
       .cut = true,
       .continues = false,
       .records = 1,
       .pairs = {},
       .also = nullptr},
      {.name = "a shift of 0.2 after a moving step is no cut",
       .build =
           [](setup& s) {
             s.older = cloud(10, 0.6f, 1.0f);
             s.newer = shifted(s.older, 0.2f, 0.0f, 0.0f);
             history::camera_motion_record moving = step_before(0.0, 0.05, false);
             // The step before runs along y while the new one runs along x, so the motion
             // continues here without the two shifts being alike.
             moving.mean_shift = {0.0, 0.5, 0.0};
             s.records = {moving};
           },
       .changed = 0,
       .cut = false,
       .continues = true,
       .records = 1,
       .pairs = {},
       .also = [](const outcome& o) { EXPECT_TRUE(o.frames.camera_motions[1].reliable); }},
      {.name = "a shift of 0.2 like the step before is no cut",
       .build =
           [](setup& s) {
             s.older = cloud(10, 0.6f, 1.0f);
             s.newer = shifted(s.older, 0.2f, 0.0f, 0.0f);
             // Here the relative motion is only 0.01, against 0.05 in the case before, but the
             // shift of 0.19 is close to the new 0.2.
             s.records = {step_before(0.19, 0.01, false)};
           },
       .changed = 0,
       .cut = false,
       .continues = true,
       .records = 1,
       .pairs = {},
       .also = nullptr},
      {.name = "a 20 degree turn with the objects' axes following is a cut",
       .build =
           [](setup& s) {
             // The objects lie round the view's origin, at most about 0.51 from the turning axis.
             // A 20 degree turn moves such a point by no more than about 0.18, so the relative
             // motion stays below 0.25 and it is the turn that makes the cut.
             s.older = cloud(10, 0.0f, 0.5f);
             s.newer = turned(s.older, 20.0f, true);
           },
       .changed = 0,
       .cut = true,
       .continues = false,
       .records = 1,
       .pairs = {},
       .also =
           [](const outcome& o) {
             EXPECT_NEAR(o.frames.camera_motions[0].turn_degrees, 20.0, 1e-3);
             EXPECT_LT(o.frames.camera_motions[0].relative_motion, 0.25);
           }},
      {.name = "a 20 degree turn with the axes standing is no cut",
       .build =
           [](setup& s) {
             s.older = cloud(10, 0.0f, 0.5f);
             // The positions move exactly as in the case before; only the objects' own axes stay,
             // and that alone takes the cut away.
             s.newer = turned(s.older, 20.0f, false);
           },
       .changed = 0,
       .cut = false,
       .continues = false,
       .records = 1,
       .pairs = {},
       .also = nullptr},
      {.name = "a newer frame measured twice keeps one record",
       .build =
           [](setup& s) {
             s.older = cloud(10, 10.0f, 4.0f);
             s.newer = shifted(s.older, 0.05f, 0.0f, 0.0f);
             s.measure_twice = true;
           },
       .changed = 0,
       .cut = false,
       .continues = false,
       .records = 1,
       .pairs = {},
       .also = [](const outcome& o) { EXPECT_EQ(o.frames.camera_motion_next, 1); }},
      {.name = "a swapped pair re-paired by the prediction is not counted",
       .build = [](setup& s) { with_swapped_pair(s, true); },
       .changed = 0,
       .cut = false,
       .continues = true,
       .records = 1,
       .pairs = {{10, 10}, {11, 11}},
       .also = [](const outcome& o) { EXPECT_TRUE(o.frames.compensated_valid); }},
      {.name = "without prediction the swapped pair stays",
       .build = [](setup& s) { with_swapped_pair(s, false); },
       .changed = 0,
       .cut = false,
       .continues = true,
       .records = 1,
       .pairs = {{10, 11}, {11, 10}},
       .also = [](const outcome& o) { EXPECT_FALSE(o.frames.compensated_valid); }},
      {.name = "a realigned misfit on three newer slots of its identity is ambiguous",
       .build = [](setup& s) { with_three_alike(s, 3); },
       .changed = 1,
       .cut = false,
       .continues = false,
       .records = 1,
       .pairs = {{10, history::pairing_ambiguous}, {11, 10}, {12, 12}},
       .also = [](const outcome& o) { EXPECT_NEAR(o.frames.slot_fit[11], 0.08f, 1e-4f); }},
      {.name = "a realigned misfit on two newer slots of its identity stays",
       .build = [](setup& s) { with_three_alike(s, 2); },
       .changed = 0,
       .cut = false,
       .continues = false,
       .records = 1,
       .pairs = {{10, 11}},
       .also = nullptr},
      {.name = "a realigned misfit with a partner by the motion is re-paired",
       .build =
           [](setup& s) {
             with_three_alike(s, 3);
             // Lowering y from 6.8 to 6 puts it exactly on older object 11. Until the repair,
             // newer objects 10 and 12 both claim older object 12.
             s.newer[10].pose[10] = 6.0f;  // at the middle one again
             s.pairing[10] = 12;           // but paired with the one at x = 4
           },
       .changed = 1,
       .cut = false,
       .continues = false,
       .records = 1,
       .pairs = {{10, 11}},
       .also = nullptr},
      {.name = "with prediction a new scenery object is drawn from its compensated pose",
       .build =
           [](setup& s) {
             predicting(s);
             s.presentation.scenery_ranges[2] = {0x900, 0x910};
             // Its id 0x905 lies inside the range set above, and the -1 below leaves it without an
             // older partner.
             s.newer.push_back(at(2.0f, -3.0f, 12.0f, 0x905));
             s.pairing = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
           },
       .changed = 1,
       .cut = false,
       .continues = true,
       .records = 1,
       .pairs = {{10, history::pairing_new_object}},
       .also =
           [](const outcome& o) {
             EXPECT_TRUE(o.frames.compensated_valid);
             EXPECT_EQ(o.frames.slot_fit[11], 0.0f);
             const pose_matrix& back = o.frames.compensated_poses[11];
             // Slot 11 is newer object 10. Its compensated pose is its place before the camera's
             // step: 2.0 less the shift of 0.1, with y and z unchanged.
             EXPECT_NEAR(back[9], 1.9f, 1e-4f);
             EXPECT_NEAR(back[10], -3.0f, 1e-4f);
             EXPECT_NEAR(back[11], 12.0f, 1e-4f);
             EXPECT_NEAR(back[0], 1.0f, 1e-5f);
             // The record keeps the fit errors of this frame pair.
             EXPECT_EQ(o.frames.camera_motions[1].slot_fit, o.frames.slot_fit);
           }},
      {.name = "with prediction a car paired with a far one of its kind is re-paired by distance",
       .build =
           [](setup& s) {
             predicting(s);
             s.older.push_back(at(2.0f, 0.0f, 10.0f, 0x33));   // older object 10
             s.older.push_back(at(-6.0f, 0.0f, 10.0f, 0x33));  // older object 11
             s.newer.push_back(at(2.6f, 0.0f, 10.0f, 0x33));   // drove on by itself
             // Without the camera's shift the car would be at 2.5: that is 0.5 from older object
             // 10 and 8.5 from older object 11, the one it is paired with here. The nearer one
             // still leaves a fit error of 0.5 / 10 = 0.05, so the pair is mended by distance
             // although it does not follow the camera.
             s.pairing = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
           },
       .changed = 1,
       .cut = false,
       .continues = true,
       .records = 1,
       .pairs = {{10, 10}},
       .also =
           [](const outcome& o) {
             EXPECT_EQ(o.frames.repaired_slots[11], 1);
             EXPECT_GE(o.frames.slot_fit[11], 0.05f);
           }},
  };
  for (const motion_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setup and outcome are new for each case, so no ring record or pairing carries over.
    setup s;
    c.build(s);
    auto out = std::make_unique<outcome>();
    run(s, *out);
    EXPECT_EQ(out->changed, c.changed);
    EXPECT_EQ(out->frames.camera_cut, c.cut);
    EXPECT_EQ(out->frames.motion_continues, c.continues);
    EXPECT_EQ(records_of_newer_frame(out->frames), c.records);
    for (const auto& [k, expected] : c.pairs) {
      EXPECT_EQ(out->pairing[static_cast<size_t>(k) + 1], expected < 0 ? expected : expected + 1)
          << "newer object " << k;
    }
    if (c.also) c.also(*out);
  }
}

TEST(camera_motion, construction_and_reset_leave_every_record_unmeasured) {
  history::frame_history frames;
  frames.camera_motions[3].to_frame = 7;
  frames.camera_motion_next = 4;
  frames.reset();
  for (const history::camera_motion_record& r : frames.camera_motions) {
    // An unmeasured record must not look like one of frame 0, so both numbers are -1 instead of
    // zero.
    EXPECT_EQ(r.from_frame, -1);
    EXPECT_EQ(r.to_frame, -1);
  }
  EXPECT_EQ(frames.camera_motion_next, 0);
}

TEST(camera_motion, scenery_is_a_listed_identity_or_one_inside_a_range) {
  game::presentation p;
  // A range includes its first id and excludes its last: 0x200 and 0x20f are scenery, 0x210 is
  // not. Setting entry 4 alone shows that a range counts wherever it stands in the list.
  p.scenery_ranges[4] = {0x200, 0x210};
  p.scenery_ids = {0x50, 0x60};
  for (const auto& [id, expected] :
       {std::pair{0x1ffu, false}, std::pair{0x200u, true}, std::pair{0x20fu, true},
        std::pair{0x210u, false}, std::pair{0x60u, true}, std::pair{0u, false}}) {
    EXPECT_EQ(game::is_scenery(p, id), expected) << id;
  }
}

// The slots by first identity: every identity's slots in slot order through
// crowded buckets, identity 0 a key like any other, slots without identity
// left out, and a rebuild for a smaller frame forgetting the frame before.
TEST(identity_slots, each_identity_lists_its_slots_in_order_and_a_rebuild_forgets) {
  std::vector<history::logic_slot> slots(400);
  std::map<uint32_t, std::vector<int32_t>> expected;
  for (size_t j = 0; j < slots.size(); ++j) {
    if (j % 11 == 3) continue;  // no identity
    // Identities a multiple of 1024 apart land in few home buckets.
    const uint32_t id = static_cast<uint32_t>((j * 37) % 150) * 1024u;
    // The second identity is the same everywhere and must not be found, since only the first one
    // is indexed.
    slots[j].identities = {id, 0x5555u};
    expected[id].push_back(static_cast<int32_t>(j));
  }
  history::identity_slots index;
  index.build(slots);
  for (const auto& [id, listed] : expected) {
    const std::span<const int32_t> found = index.slots_of(id);
    EXPECT_EQ(listed, std::vector<int32_t>(found.begin(), found.end())) << id;
  }
  EXPECT_TRUE(index.slots_of(0x5555u).empty());
  EXPECT_TRUE(index.slots_of(1023u).empty());

  index.mark(2048u);
  // Marking an identity that no slot has is allowed and leaves no trace, and identity 0, though
  // present, is not marked by the others.
  index.mark(1023u);  // not in the frame
  EXPECT_TRUE(index.marked(2048u));
  EXPECT_FALSE(index.marked(1023u));
  EXPECT_FALSE(index.marked(0u));

  // Identity 2048 is used again on purpose: the rebuild has to drop its mark and its old slots,
  // while identity 0, now on no slot, must come back empty.
  slots.resize(3);
  slots[0].identities = {2048u};
  slots[1].identities.clear();
  slots[2].identities = {2048u};
  index.build(slots);
  EXPECT_FALSE(index.marked(2048u));
  // std::span has no equality operator, so the slots are copied into a vector to be compared.
  EXPECT_EQ((std::vector<int32_t>{0, 2}),
            std::vector<int32_t>(index.slots_of(2048u).begin(), index.slots_of(2048u).end()));
  EXPECT_TRUE(index.slots_of(0u).empty());
}

}  // namespace
