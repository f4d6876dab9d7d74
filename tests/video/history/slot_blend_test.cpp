// Slot pairing and blending: run alignment and assignment, the look-ahead, the
// jump and cut rules, extrapolation and anchored re-pairing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tests/support/test_sample.h"
#include "tests/video/history/blend_fixture.h"

namespace {

using history::logic_slot;
using kx_test::blend_rig;
using kx_test::frame_of;
using kx_test::slot_at;

// Each slot differs only in x, with y and z at 0, so the distance between two slots of such runs
// is simply the difference of their x values. The shared identity makes neighbouring slots one run
// for the pairing.
std::vector<logic_slot> run_at(uint32_t identity, std::initializer_list<float> xs) {
  std::vector<logic_slot> slots;
  for (float x : xs) slots.push_back(slot_at(identity, x, 0, 0));
  return slots;
}

// Order is kept, and so are the borders between identities: joining run 1, run 9 and run 2 gives
// slots 0, 1 and 2, which are the indices the expected pairings refer to.
std::vector<logic_slot> joined(std::initializer_list<std::vector<logic_slot>> parts) {
  std::vector<logic_slot> slots;
  for (const auto& part : parts) slots.insert(slots.end(), part.begin(), part.end());
  return slots;
}

// The expected pairing has one entry for each slot of b, holding the index of its partner in a, or
// -1 where it has none. {-1, 0, 1, 2, -1} therefore means that b's slots 1 to 3 take a's slots 0
// to 2.
struct pairing_case {
  std::string name;
  std::vector<logic_slot> a;
  std::vector<logic_slot> b;
  bool careful;
  std::vector<int32_t> pairing;
};

TEST(slot_blend, pairs_runs_and_skips_by_the_look_ahead) {
  // The two cases with 0 and 2.1 tell the exact search from the greedy pass. In order, the pairs
  // cost 1.1 + 1.2 = 2.3; greedy takes 2.1 to 1.1 first, for 1.0, and is left with 3.3 for the
  // other, 4.3 in all. In the look-ahead case with matches on both sides, a's identity 1 is three
  // ahead in b but b's identity 2 only two ahead in a, so the shorter skip wins and b's slot 0
  // gets a's slot 2.
  const std::vector<pairing_case> cases = {
      {"three against five aligned at the least squared distance",
       run_at(7, {10, 11, 12}),
       run_at(7, {0, 10.1f, 11.1f, 12.1f, 50}),
       false,
       {-1, 0, 1, 2, -1}},
      {"equal costs take the smaller offset",
       run_at(7, {0, 0, 0}),
       run_at(7, {0, 0, 0, 0, 0}),
       false,
       {0, 1, 2, -1, -1}},
      {"alignment keeps the run's order",
       run_at(7, {10, 30, 50}),
       run_at(7, {50.1f, 0, 10.1f, 99, 30.1f}),
       false,
       {-1, 0, 1, 2, -1}},
      {"the careful variant assigns three of five at least cost",
       run_at(7, {10, 30, 50}),
       run_at(7, {50.1f, 0, 10.1f, 99, 30.1f}),
       true,
       {2, -1, 0, -1, 1}},
      {"equal runs are assigned too in the careful variant",
       run_at(7, {0, 5}),
       run_at(7, {5, 0}),
       true,
       {1, 0}},
      {"equal runs pair in order otherwise", run_at(7, {0, 5}), run_at(7, {5, 0}), false, {0, 1}},
      {"runs up to eight are searched for the optimum",
       run_at(7, {0, 2.1f}),
       run_at(7, {1.1f, 100, 101, 102, 103, 104, 105, 3.3f}),
       true,
       {0, -1, -1, -1, -1, -1, -1, 1}},
      {"nine or more take the sorted greedy pass",
       run_at(7, {0, 2.1f}),
       run_at(7, {1.1f, 100, 101, 102, 103, 104, 105, 106, 3.3f}),
       true,
       {1, -1, -1, -1, -1, -1, -1, -1, 0}},
      {"the match two ahead in a and three ahead in b skips a",
       joined({run_at(1, {0}), run_at(9, {0}), run_at(2, {0})}),
       joined({run_at(2, {0}), run_at(8, {0}), run_at(6, {0}), run_at(1, {0})}),
       false,
       {2, -1, -1, -1}},
      {"a match only in a skips a",
       joined({run_at(1, {0}), run_at(2, {0})}),
       run_at(2, {0}),
       false,
       {1}},
      {"a match only in b skips b",
       run_at(1, {0}),
       joined({run_at(2, {0}), run_at(1, {0})}),
       false,
       {-1, 0}},
      {"no match within eight pairs the slots anyway", run_at(1, {0}), run_at(2, {0}), false, {0}},
      {"slots without identities pair with each other",
       run_at(0, {0, 1}),
       run_at(0, {3, 4}),
       false,
       {0, 1}},
  };
  for (const pairing_case& c : cases) {
    blend_rig rig;
    // This rule switches runs of one identity from alignment in order to assignment by cost, which
    // may cross partners: x values 0, 5 against 5, 0 pair as {1, 0} instead of {0, 1}.
    rig.rules.camera_motion_prediction = c.careful ? 1 : 0;
    const auto a = frame_of(c.a, 10);
    const auto b = frame_of(c.b, 11);
    rig.frames.blend_slots(a, b, 0.5);
    EXPECT_EQ(rig.frames.working.pairing, c.pairing) << c.name;
  }
}

// The least-cost assignment by trying every one, in the search's order, the
// first optimum winning.
std::vector<int> brute_force_assignment(const std::vector<std::vector<double>>& cost) {
  // The rows are the slots of the shorter run. There must be at least one row, as cost[0] is read,
  // and no more rows than columns, or no complete assignment exists and the result stays empty.
  const size_t s = cost.size();
  const size_t l = cost[0].size();
  std::vector<int> current(s), best;
  double best_cost = std::numeric_limits<double>::infinity();
  std::vector<bool> used(l);
  const auto visit = [&](auto&& self, size_t index, double so_far) -> void {
    if (index == s) {
      // The strict comparison keeps the earliest of equal optima. Columns are tried in ascending
      // order, so a tie goes to the lexicographically first assignment, such as 0, 1 before 1, 0.
      if (so_far < best_cost) {
        best_cost = so_far;
        best = current;
      }
      return;
    }
    // Each level gives one row a free column and releases it after the recursion, so that the next
    // candidate starts from the same state. Eight against eight visits 8! = 40320 complete
    // assignments.
    for (size_t q = 0; q < l; ++q) {
      if (used[q]) continue;
      used[q] = true;
      current[index] = static_cast<int>(q);
      self(self, index + 1, so_far + cost[index][q]);
      used[q] = false;
    }
  };
  visit(visit, 0, 0.0);
  return best;
}

TEST(slot_blend, the_pruned_search_finds_the_brute_force_assignment) {
  std::mt19937 random(4411);
  std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
  std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
  // Eight is the longest run that is searched for the optimum. A longer one would take the greedy
  // pass, which need not agree with the brute force.
  std::uniform_int_distribution<int> length(1, 8);
  for (int n = 0; n < kx_test::sampled(300); ++n) {
    const int ra = length(random);
    const int rb = length(random);
    // Entries 0 to 8 of a pose are the basis and 9 to 11 the position. In every fifth case a run
    // repeats its first pose throughout, so all assignments between the two runs cost the same and
    // the expected one is simply 0, 1, 2 and so on.
    const auto make_run = [&](int count) {
      std::vector<logic_slot> run;
      for (int k = 0; k < count; ++k) {
        history::pose_matrix pose{};
        for (int e = 0; e < 9; ++e) pose[e] = entry(random);
        for (int e = 9; e < 12; ++e) pose[e] = coordinate(random);
        // Near-equal costs now and then, where the first optimum must win.
        if (k > 0 && n % 5 == 0) pose = run.back().pose;
        run.push_back(kx_test::slot_of(7, pose));
      }
      return run;
    };
    const auto a = frame_of(make_run(ra), 1);
    const auto b = frame_of(make_run(rb), 2);
    // With equal lengths a counts as the shorter run. This side supplies the rows, so it also
    // settles which of several equal assignments comes first.
    const bool a_shorter = ra <= rb;
    const auto& shorter = a_shorter ? a.slots : b.slots;
    const auto& longer = a_shorter ? b.slots : a.slots;
    std::vector<std::vector<double>> cost(shorter.size(), std::vector<double>(longer.size()));
    for (size_t p = 0; p < shorter.size(); ++p) {
      for (size_t q = 0; q < longer.size(); ++q) {
        const auto& u = shorter[p].pose;
        const auto& v = longer[q].pose;
        const double dx = double{u[9]} - v[9], dy = double{u[10]} - v[10],
                     dz = double{u[11]} - v[11];
        // The basis term is at most about 9 * 2 * 0.001 = 0.018, so it mainly separates partners
        // at nearly the same distance.
        double basis = 0.0;
        for (int e = 0; e < 9; ++e) basis += std::abs(double{u[e]} - v[e]);
        cost[p][q] = std::sqrt(dx * dx + dy * dy + dz * dz) + 0.001 * basis;
      }
    }
    const std::vector<int> expected = brute_force_assignment(cost);
    // The brute force answers per slot of the shorter run, the pairing per slot of b. If a is
    // shorter the result is inverted: {2, 0} against three slots of b becomes {1, -1, 0}.
    // Otherwise the rows already are b's slots and each one has a partner.
    std::vector<int32_t> pairing(b.slots.size(), -1);
    for (size_t p = 0; p < expected.size(); ++p) {
      if (a_shorter) {
        pairing[expected[p]] = static_cast<int32_t>(p);
      } else {
        pairing[p] = expected[p];
      }
    }
    blend_rig rig;
    rig.rules.camera_motion_prediction = 1;
    rig.frames.blend_slots(a, b, 0.5);
    ASSERT_EQ(rig.frames.working.pairing, pairing)
        << "case " << n << ": " << ra << " against " << rb;
  }
}

// A row describes how b is derived from a. The jumping slots are the first ones of the paired
// slots, so their number must not exceed that of the slots; the missing ones come on top.
struct cut_case {
  std::string name;
  bool careful;
  int slots;
  int jumping;  // slots of b moved far from their partner
  int missing;  // further slots of b without a partner
  bool cut;
};

// The cases lie on both sides of the limits: without the careful variant 2 jumps of 5 pass and 3
// cut, and 1 missing slot cuts beside 7 pairs but not beside 8.
TEST(slot_blend, jumps_and_missing_slots_decide_the_cut) {
  const std::vector<cut_case> cases = {
      {"3 jumps of 5 paired are a cut", false, 5, 3, 0, true},
      {"2 jumps of 5 paired are no cut", false, 5, 2, 0, false},
      {"1 missing of 7 paired is a cut", false, 7, 0, 1, true},
      {"1 missing of 8 paired is no cut", false, 8, 0, 1, false},
      {"carefully, 3 jumps of 4 paired are no cut", true, 4, 3, 0, false},
      {"carefully, 4 jumps of 5 paired are a cut", true, 5, 4, 0, true},
      {"carefully, missing slots make no cut", true, 3, 0, 2, false},
  };
  for (const cut_case& c : cases) {
    std::vector<logic_slot> a, b;
    for (int k = 0; k < c.slots; ++k) {
      // Deep in the view, so that the small steps are no camera cut.
      a.push_back(slot_at(100 + k, 5.0f * k, 0, 100));
      // Identities are unique within a frame, so a slot moved by 100 still finds its own partner
      // and counts as a jump, not as missing.
      b.push_back(slot_at(100 + k, 5.0f * k + (k < c.jumping ? 100.0f : 0.1f), 0, 100));
    }
    // Identities from 200 do not occur in a. Appending them at the end leaves the pairing of the
    // slots before them undisturbed.
    for (int k = 0; k < c.missing; ++k) b.push_back(slot_at(200 + k, 0, 0, 0));
    blend_rig rig;
    rig.rules.camera_motion_prediction = c.careful ? 1 : 0;
    rig.frames.blend_slots(frame_of(a, 1), frame_of(b, 2), 0.5);
    const history::frame_history& f = rig.frames;
    EXPECT_EQ(f.blend_cut, c.cut) << c.name;
    // The jumps are counted even when they lead to a cut and nothing is blended.
    EXPECT_EQ(f.jumped_count, c.jumping) << c.name;
    const int drawn = static_cast<int>(std::count(f.blended.begin(), f.blended.end(), 1));
    // Without the careful variant a jumped slot is still blended.
    const int expected = c.cut ? 0 : c.careful ? c.slots - c.jumping : c.slots;
    EXPECT_EQ(drawn, expected) << c.name;
    EXPECT_EQ(f.blended_count, expected) << c.name;
    // Unmatched means every slot of b that was not blended, whatever the reason. Carefully, 3
    // jumps of 4 leave 1 blended and 3 unmatched; a cut with 5 slots leaves all 5 unmatched.
    EXPECT_EQ(f.unmatched_count, c.slots + c.missing - expected) << c.name;
  }
}

TEST(slot_blend, blends_positions_by_the_factor_and_nothing_at_one) {
  blend_rig rig;
  const auto a = frame_of({slot_at(5, 0, 0, 10), slot_at(6, 1, 1, 10)}, 1);
  const auto b = frame_of({slot_at(5, 2, 0, 10), slot_at(6, 1, 3, 10)}, 2);
  // A quarter of the way from a to b: x goes from 0 to 0.5 of 2 in the first slot, and y from 1 to
  // 1.5 of 3 in the second.
  rig.frames.blend_slots(a, b, 0.25);
  ASSERT_EQ(rig.frames.blended, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(rig.frames.blended_poses[0], kx_test::pose_at(0.5f, 0, 10));
  EXPECT_EQ(rig.frames.blended_poses[1], kx_test::pose_at(1, 1.5f, 10));
  EXPECT_EQ(rig.frames.source_poses[1], a.slots[1].pose);
  EXPECT_EQ(rig.frames.target_poses[1], b.slots[1].pose);

  // The drawing clears the counts before its main blend, as here.
  rig.frames.blended_count = rig.frames.unmatched_count = rig.frames.jumped_count = 0;
  rig.frames.blend_slots(a, b, 1.0);
  // The flags still have one entry per slot of b, but at factor 1 the slots count neither as
  // blended nor as unmatched.
  EXPECT_EQ(rig.frames.blended, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(rig.frames.blended_count + rig.frames.unmatched_count + rig.frames.jumped_count, 0);
}

TEST(slot_blend, extrapolation_moves_each_slot_by_its_share_of_the_mean_displacement) {
  blend_rig rig;
  rig.frames.draw_from_older = true;
  const auto a =
      frame_of({slot_at(5, 0, 0, 100), slot_at(6, 10, 0, 100), slot_at(7, 20, 0, 100)}, 1);
  const auto b =
      frame_of({slot_at(5, 1, 0, 100), slot_at(6, 12, 0, 100), slot_at(7, 23, 6, 100)}, 2);
  // Factor 1.5 lies half a frame beyond b. Continuing its own step of (3, 6) would take the last
  // slot to (24.5, 9); the expected (24, 7) shows that the mean is used instead.
  rig.frames.blend_slots(a, b, 1.5);
  // The mean displacement is (2, 2, 0); half of it is added to each later pose.
  EXPECT_EQ(rig.frames.blended_poses[0], kx_test::pose_at(2, 1, 100));
  EXPECT_EQ(rig.frames.blended_poses[1], kx_test::pose_at(13, 1, 100));
  EXPECT_EQ(rig.frames.blended_poses[2], kx_test::pose_at(24, 7, 100));
}

TEST(slot_blend, a_slot_with_anchored_annotations_takes_the_richest_anchored_partner) {
  logic_slot bare = slot_at(7, 0, 0, 0);
  logic_slot one = slot_at(7, 30, 0, 0);
  one.annotations = {kx_test::annotation_at(7, 0, 11, 0, 0, 0)};
  logic_slot two = slot_at(7, 60, 0, 0);
  two.annotations = {kx_test::annotation_at(7, 0, 11, 0, 0, 0),
                     kx_test::annotation_at(7, 0, 12, 1, 0, 0)};
  logic_slot later = slot_at(7, 0.5f, 0, 0);
  later.annotations = {kx_test::annotation_at(7, 0, 11, 0.1f, 0, 0)};
  blend_rig rig;
  // The slot with identity 9 keeps the bare slot in a run of its own, apart from the two annotated
  // ones.
  rig.frames.blend_slots(frame_of({bare, slot_at(9, 0, 0, 0), one, two}, 1),
                         frame_of({later, slot_at(9, 0, 0, 0)}, 2), 0.5);
  // The bare slot is only 0.5 away and the richest one 59.5, yet the one with two annotations
  // wins: here anchors outweigh distance.
  EXPECT_EQ(rig.frames.working.pairing[0], 3);
  // The anchor pairs the annotation with the partner's.
  EXPECT_EQ(rig.frames.annotation_matches[0], (std::vector<int32_t>{0}));
}

TEST(slot_blend, log_lines_tell_the_repairs_and_jumps) {
  blend_rig rig;
  rig.frames.board.log_smooth = true;
  // The capture has to surround the blend, since the lines are written to stderr during the call.
  testing::internal::CaptureStderr();
  rig.frames.blend_slots(frame_of(run_at(7, {10, 11, 12}), 1),
                         frame_of(run_at(7, {0, 10.1f, 11.1f, 12.1f, 50}), 2), 0.5);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("P frame 2 repaired 3\n"), std::string::npos) << log;
  // The slots at 0 and 50 are the two missing ones, and 3/5 gives the slot counts of a and b. The
  // pairs are 0.1 apart, hence no jumps.
  EXPECT_NE(log.find("M jumps 0 missing 2 paired 3 slots 3/5\n"), std::string::npos) << log;
}

}  // namespace
