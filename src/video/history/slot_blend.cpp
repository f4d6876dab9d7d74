// Slot blending: every object slot of the later logic frame is paired with a
// slot of the earlier one (runs of one identity aligned, or assigned at least
// cost in the careful variant), each pair is tested for a jump, accepted pairs
// are blended by the factor, and a blend with too many jumps or missing slots
// is a camera cut, drawn as recorded.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log/log.h"
#include "board/game/records.h"
#include "video/history/frame_history.h"

namespace history {

namespace {

bool has_anchored(const logic_slot& slot) {
  return std::any_of(slot.annotations.begin(), slot.annotations.end(),
                     [](const object_record& r) { return r.has_matrix != 0 && r.anchor != 0; });
}

// The squared distance between two positions: differences in single
// precision, squares summed in double.
double squared_distance(const pose_matrix& a, const pose_matrix& b) {
  // Elements 9 to 11 of a pose are its position; 0 to 8 are the three basis vectors.
  double sum = 0.0;
  for (int k = 9; k < 12; ++k) {
    const float d = a[k] - b[k];
    sum += double{d} * d;
  }
  return sum;
}

// The cost of pairing two slots in the assignment: their distance and a
// little of their basis difference.
double assignment_cost(const pose_matrix& a, const pose_matrix& b) {
  // The small weight lets the basis decide mainly between near-equal distances: basis differences
  // of 2 and 4 add just 0.002 and 0.004.
  double dx = double{a[9]} - b[9], dy = double{a[10]} - b[10], dz = double{a[11]} - b[11];
  double basis = 0.0;
  for (int k = 0; k < 9; ++k) basis += std::abs(double{a[k]} - b[k]);
  return std::sqrt(dx * dx + dy * dy + dz * dz) + 0.001 * basis;
}

float vector_squared(const float* v) {
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// The longest run the exhaustive assignment searches.
constexpr int exhaustive_run = 8;

// The least-cost assignment of the shorter run's slots to distinct slots of
// the longer run, by a depth-first search in order, cut as soon as a branch
// cannot come in below the best complete cost; the first optimum found wins.
// With every cost a number the cut also counts the least the remaining slots
// can add, and the search starts below the cost of the greedy assignment:
// neither cuts a branch that holds an optimum, so the same one is found.
struct assignment_search {
  // Points into the caller's array, which must outlive the search. Rows are slots of the shorter
  // run, columns slots of the longer, and bit l of used marks column l as taken.
  const double (*cost)[exhaustive_run];
  int shorter = 0;
  int longer = 0;
  std::array<int, exhaustive_run> current{};
  std::array<int, exhaustive_run> best{};
  std::array<double, exhaustive_run + 1> least_after{};  // least cost of slots index.. on
  double best_cost = std::numeric_limits<double>::infinity();
  bool found = false;
  bool bounded = false;
  uint32_t used = 0;

  // Must run before search, as it fills least_after from the back and sets the starting bound. Row
  // minima of 1, 2 and 3 give 6, 5, 3 and 0. A cost that is not finite turns the bound off,
  // leaving the plain comparison with the best found.
  void prepare() {
    bounded = true;
    least_after[shorter] = 0.0;
    for (int p = shorter - 1; p >= 0; --p) {
      double least = std::numeric_limits<double>::infinity();
      for (int q = 0; q < longer; ++q) {
        if (!std::isfinite(cost[p][q])) bounded = false;
        least = std::min(least, cost[p][q]);
      }
      least_after[p] = least_after[p + 1] + least;
    }
    if (!bounded) return;
    // The greedy assignment in order bounds the optimum from above.
    double greedy = 0.0;
    uint32_t taken = 0;
    // Since the shorter run has no more slots than the longer, a free column remains for every row
    // and pick never stays -1.
    for (int p = 0; p < shorter; ++p) {
      int pick = -1;
      for (int q = 0; q < longer; ++q) {
        if (!((taken >> q) & 1) && (pick < 0 || cost[p][q] < cost[p][pick])) pick = q;
      }
      taken |= 1u << pick;
      greedy += cost[p][pick];
    }
    // The bound lies a trace above the greedy cost, because the search demands strictly less and
    // must still reach the greedy assignment if it is the optimum. The last term does this for a
    // greedy cost of zero.
    best_cost = greedy + std::abs(greedy) * 1e-9 + 1e-300;
  }

  // With costs {1, 2} and {1, 5}, the first complete assignment costs 1 + 5 = 6. Trying column 1
  // for the first slot then gives 2 + 1 = 3, which replaces it.
  void search(int index, double so_far) {
    if (index == shorter) {
      best_cost = so_far;
      best = current;
      found = true;
      return;
    }
    for (int l = 0; l < longer; ++l) {
      if ((used >> l) & 1) continue;
      const double next = so_far + cost[index][l];
      if (found && !(next < best_cost)) continue;
      // The remainder is scaled down slightly so that rounding in its sum cannot cut a branch that
      // holds the optimum.
      if (bounded && !(next + least_after[index + 1] * (1.0 - 1e-12) < best_cost)) continue;
      used |= 1u << l;
      current[index] = l;
      search(index + 1, next);
      // Frees the column again for the next branch at this level.
      used &= ~(1u << l);
    }
  }
};

}  // namespace

// Fills the per-slot results, indexed by the slots of the later frame b, for a picture at factor x
// between a and b. An x above 1 extrapolates. The order matters: the camera estimate needs the
// pairing, the jump test needs the fits, and annotations are matched once a cut is ruled out.
void frame_history::blend_slots(const logic_frame& a, const logic_frame& b, double x) {
  const game::presentation* rules = board.presentation;
  const bool careful = rules != nullptr && rules->camera_motion_prediction != 0;
  const size_t n_slots = b.slots.size();
  const size_t m_slots = a.slots.size();

  // 1. Reset.
  blended_poses.assign(n_slots, pose_matrix{});
  blended.assign(n_slots, 0);
  source_poses.assign(n_slots, pose_matrix{});
  target_poses.assign(n_slots, pose_matrix{});
  partner_lights.assign(n_slots, std::array<float, 4>{});
  // Shrinking, clearing and then growing, instead of assigning, keeps the memory of the inner
  // lists from one picture to the next.
  if (annotation_matches.size() > n_slots) annotation_matches.resize(n_slots);
  for (std::vector<int32_t>& matches : annotation_matches) matches.clear();
  annotation_matches.resize(n_slots);
  partner_annotations.assign(n_slots, nullptr);
  annotation_sources.clear();
  blended_views.clear();
  blend_factor = x;
  blend_cut = false;
  camera_blend_active = false;
  // With every blended flag at 0, the later frame is drawn as recorded.
  if (x >= 1.0 && !draw_from_older) return;
  if (m_slots == 0) return;

  // 2. Viewport centres present, and alone, in both frames.
  const double c = std::clamp(x, 0.0, 1.0);
  for (const auto& [key, later] : b.views) {
    const auto earlier = a.views.find(key);
    if (earlier == a.views.end() || !later.unique || !earlier->second.unique) continue;
    // The views keep their coordinates as the bits of a float, so they are converted before the
    // arithmetic. The factor is the clamped c: viewport centres are not extrapolated.
    const auto blend_value = [&](uint32_t from_bits, uint32_t to_bits) {
      const float from = std::bit_cast<float>(from_bits);
      const float d = std::bit_cast<float>(to_bits) - from;
      return static_cast<float>(from + double{d} * c);
    };
    blended_views.push_back(
        {key, {blend_value(earlier->second.x, later.x), blend_value(earlier->second.y, later.y)}});
  }

  // 3. Frames seen through captured cameras blend through the world.
  if (rules != nullptr && rules->camera_motion_blend && a.camera_valid && b.camera_valid) {
    // This path replaces everything below, so neither the pairing nor the cut decision of this
    // method runs.
    camera_blend(a, b, x);
    return;
  }

  // 4. Pairing.
  std::vector<int32_t>& pairing = working.pairing;
  std::vector<uint8_t>& realigned = working.realigned;
  // pairing[k] is the index in a of the partner of slot k of b, or a negative marker. Slots of b
  // left over when the walk ends stay unpaired.
  pairing.assign(n_slots, pairing_unpaired);
  realigned.assign(n_slots, 0);
  int32_t realigned_count = 0;
  size_t i = 0;
  size_t j = 0;
  // Walks both lists in step. Equal identities are handled as whole runs; on a mismatch one side
  // skips ahead or the two slots pair by position.
  while (i < m_slots && j < n_slots) {
    const uint32_t ka = identity_of(a.slots[i]);
    const uint32_t kb = identity_of(b.slots[j]);
    if (ka == 0 && kb == 0) {
      pairing[j++] = static_cast<int32_t>(i++);
      continue;
    }
    if (ka == kb) {
      size_t ra = 1, rb = 1;
      while (i + ra < m_slots && identity_of(a.slots[i + ra]) == ka) ++ra;
      while (j + rb < n_slots && identity_of(b.slots[j + rb]) == kb) ++rb;
      const size_t s = std::min(ra, rb);
      const size_t l = std::max(ra, rb);
      // Slot n of the shorter run and slot n of the longer run, as indices of a and b.
      const bool a_shorter = ra <= rb;
      const auto pair_up = [&](size_t shorter_index, size_t longer_index) {
        const size_t ai = i + (a_shorter ? shorter_index : longer_index);
        const size_t bj = j + (a_shorter ? longer_index : shorter_index);
        pairing[bj] = static_cast<int32_t>(ai);
      };
      const auto shorter_pose = [&](size_t n) -> const pose_matrix& {
        return a_shorter ? a.slots[i + n].pose : b.slots[j + n].pose;
      };
      const auto longer_pose = [&](size_t n) -> const pose_matrix& {
        return a_shorter ? b.slots[j + n].pose : a.slots[i + n].pose;
      };
      if (ra == 1 && rb == 1) {
        pairing[j] = static_cast<int32_t>(i);
      } else if (!careful && ra == rb) {
        for (size_t n = 0; n < ra; ++n) pairing[j + n] = static_cast<int32_t>(i + n);
      } else if (!careful) {
        std::fill(realigned.begin() + static_cast<ptrdiff_t>(j),
                  realigned.begin() + static_cast<ptrdiff_t>(j + rb), 1);
        size_t best_offset = 0;
        double best_cost = std::numeric_limits<double>::infinity();
        const size_t last_offset = std::min<size_t>(l - s, 64);
        // Slides the shorter run along the longer, by at most 64 places. Positions 0, 10, 20
        // against -10, 0, 10, 20 cost 300 at offset 0 and 0 at offset 1, so the first slot of the
        // longer run stays unpaired. On a tie the smaller offset wins.
        for (size_t o = 0; o <= last_offset; ++o) {
          double cost = 0.0;
          for (size_t n = 0; n < s; ++n)
            cost += squared_distance(shorter_pose(n), longer_pose(o + n));
          if (o == 0 || cost < best_cost) {
            best_cost = cost;
            best_offset = o;
          }
        }
        for (size_t n = 0; n < s; ++n) pair_up(n, best_offset + n);
        // Offset 0 is the plain pairing by position, so it does not count as a realignment.
        if (best_offset != 0) realigned_count += static_cast<int32_t>(s);
      } else if (l <= exhaustive_run) {
        double cost[exhaustive_run][exhaustive_run];
        for (size_t p = 0; p < s; ++p) {
          for (size_t q = 0; q < l; ++q)
            cost[p][q] = assignment_cost(shorter_pose(p), longer_pose(q));
        }
        assignment_search search{cost, static_cast<int>(s), static_cast<int>(l)};
        search.prepare();
        search.search(0, 0.0);
        for (size_t p = 0; p < s; ++p) pair_up(p, static_cast<size_t>(search.best[p]));
      } else {
        std::vector<std::pair<double, uint64_t>>& costs = working.pair_costs;
        costs.clear();
        for (size_t p = 0; p < s; ++p) {
          for (size_t q = 0; q < l; ++q) {
            // A cost without a number sorts last, so that the order stays strict.
            double cost = assignment_cost(shorter_pose(p), longer_pose(q));
            if (std::isnan(cost)) cost = std::numeric_limits<double>::infinity();
            // Both indices are packed behind the cost, so equal costs are taken in order of p,
            // then q.
            costs.push_back({cost, uint64_t{p} << 32 | q});
          }
        }
        std::sort(costs.begin(), costs.end());
        std::vector<uint8_t>& taken = working.taken;
        taken.assign(s + l, 0);
        // Takes the cheapest pair whose slots are both free. All combinations are listed, so each
        // slot of the shorter run gets a partner. taken holds the s shorter slots first, then the
        // l longer ones.
        for (const auto& [cost, both] : costs) {
          const size_t p = both >> 32;
          const size_t q = both & 0xffffffffu;
          if (taken[p] || taken[s + q]) continue;
          taken[p] = taken[s + q] = 1;
          pair_up(p, q);
        }
      }
      i += ra;
      j += rb;
      continue;
    }
    size_t da = 0, db = 0;
    // Looks up to 8 slots ahead on each side for the identity the other side shows now. For
    // identities 1, 2, 3 in a and 2, 3 in b, da is 1 and db is 0, so slot 1 of a is skipped and
    // the rest line up. The nearer match wins, and a tie skips in a.
    for (size_t d = 1; d <= 8 && i + d < m_slots; ++d) {
      if (identity_of(a.slots[i + d]) == kb) {
        da = d;
        break;
      }
    }
    for (size_t d = 1; d <= 8 && j + d < n_slots; ++d) {
      if (identity_of(b.slots[j + d]) == ka) {
        db = d;
        break;
      }
    }
    if (da != 0 && db == 0) {
      i += da;
    } else if (db != 0 && (da == 0 || db < da)) {
      j += db;
    } else if (da != 0) {
      i += da;
    } else {
      // Neither identity turns up nearby, so the two slots pair despite their difference and the
      // jump test decides.
      pairing[j++] = static_cast<int32_t>(i++);
    }
  }

  // 5. The camera motion between the frames.
  camera_cut = false;
  motion_continues = false;
  compensated_valid = false;
  // Negative means no fit; the later tests ask for a value of at least 0. This must be reset
  // before the camera estimate.
  slot_fit.assign(n_slots, -1.0f);
  repaired_slots.assign(n_slots, 0);
  compensated_poses.resize(n_slots);
  const int32_t repaired = estimate_camera_motion(a, b, pairing, realigned);

  // 6. Slots with anchored annotations pair with the richest anchored slot of their identity.
  std::vector<std::array<int64_t, 3>>& anchored_slots = working.anchored_slots;
  bool anchored_listed = false;
  for (size_t k = 0; k < n_slots; ++k) {
    const logic_slot& slot = b.slots[k];
    const int32_t p = pairing[k];
    const bool partner_bare =
        p >= 0 && static_cast<size_t>(p) < m_slots && a.slots[p].annotations.empty();
    if (!(p < 0 || partner_bare) || slot.identities.empty() || !has_anchored(slot)) continue;
    if (!anchored_listed) {
      anchored_listed = true;
      anchored_slots.clear();
      for (size_t m = 0; m < m_slots; ++m) {
        if (!has_anchored(a.slots[m])) continue;
        // Sorting by identity, then by negated annotation count, then by index puts the richest
        // slot of an identity first, where lower_bound lands. Several slots of b may get the same
        // partner.
        anchored_slots.push_back({int64_t{identity_of(a.slots[m])},
                                  -static_cast<int64_t>(a.slots[m].annotations.size()),
                                  static_cast<int64_t>(m)});
      }
      std::sort(anchored_slots.begin(), anchored_slots.end());
    }
    const int64_t id = identity_of(slot);
    const auto found = std::lower_bound(
        anchored_slots.begin(), anchored_slots.end(), id,
        [](const std::array<int64_t, 3>& entry, int64_t v) { return entry[0] < v; });
    if (found == anchored_slots.end() || (*found)[0] != id) continue;
    pairing[k] = static_cast<int32_t>((*found)[2]);
    // The old fit belonged to the former partner and must not choose the source pose for the new
    // one.
    slot_fit[k] = -1.0f;
  }

  // 7.
  if (board.log_smooth && realigned_count + repaired != 0 && !repeat_render) {
    log_event("smooth", "P frame %d repaired %d\n", b.frame, realigned_count + repaired);
  }

  // 8. Per slot: the jump test and the blend.
  std::vector<uint8_t>& jumped = working.jumped;
  jumped.assign(n_slots, 0);
  int32_t paired = 0, missing = 0, jumps = 0;
  for (size_t k = 0; k < n_slots; ++k) {
    const logic_slot& slot = b.slots[k];
    const int32_t p = pairing[k];
    // An ambiguous slot counts neither as paired nor as missing, so it has no weight in the cut
    // decision.
    if (p == pairing_ambiguous) continue;
    if (p == pairing_unpaired) {
      if (!slot.identities.empty()) missing += 1;
      continue;
    }
    if (slot.identities.empty()) continue;
    if (p >= 0 && static_cast<size_t>(p) >= m_slots) continue;
    if (p < 0 && p != pairing_new_object) continue;
    bool overridden = false;
    pose_matrix s{};
    // A close fit blends from the compensated pose and is exempt from the jump count. A new object
    // uses that pose too, but without a close fit it can still jump.
    if (compensated_valid && slot_fit[k] >= 0.0f && slot_fit[k] <= 0.02f) {
      s = compensated_poses[k];
      overridden = true;
    } else if (p == pairing_new_object) {
      s = compensated_poses[k];
    } else {
      s = a.slots[p].pose;
    }
    const pose_matrix& t = slot.pose;
    paired += 1;
    double scale = 0.0;
    float ns = 0.0f, nt = 0.0f;
    if (careful) {
      scale = pose_scale(s, t);
      for (int e = 0; e < 9; ++e) {
        ns += s[e] * s[e];
        nt += t[e] * t[e];
      }
    } else {
      scale = std::max({1.0, std::abs(double{s[11]}), std::abs(double{t[11]})});
    }
    bool turned = false;
    // A basis vector counts as turned when the cosine of its angle is below 0.77, about 40
    // degrees. Multiplying by the lengths avoids a division, and vectors of no length are passed
    // over.
    for (int v = 0; v < 3 && !turned; ++v) {
      const float* u = s.data() + 3 * v;
      const float* w = t.data() + 3 * v;
      const float uu = vector_squared(u);
      const float ww = vector_squared(w);
      if (careful && (uu < 1e-6f * ns || ww < 1e-6f * nt)) continue;
      if (!(uu > 0.0f) || !(ww > 0.0f)) continue;
      const float uw = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
      turned = 0.77f * std::sqrt(uu * ww) > uw;
    }
    // The limit is a share of the scale, squared: 0.09 allows 0.3 of it, so 3 units at a scale of
    // 10; 0.36 allows 0.6 and 0.64 allows 0.8. Anchored slots are judged by turning alone.
    const double factor = !careful ? 0.09 : (repaired_slots[k] != 0 ? 0.64 : 0.36);
    const bool jump =
        has_anchored(slot) ? turned : turned || squared_distance(t, s) > factor * scale * scale;
    if (jump && !overridden) {
      jumps += 1;
      jumped[k] = 1;
      // In the careful variant a jumping slot stays unblended. Otherwise it is blended all the
      // same, and jumped keeps it out of the mean motion below.
      if (careful) continue;
    }
    pose_matrix& out = blended_poses[k];
    for (int e = 0; e < 12; ++e) {
      const float d = t[e] - s[e];
      out[e] = static_cast<float>(s[e] + double{d} * x);
    }
    // The linear blend above stands unless one of these replaces it; turn_blend is tried when
    // screw_blend was not used or declined.
    const bool screwed = careful && screw_blend(s, t, x, out);
    if (!screwed && !board.no_turn_blend && basis_turned(s.data(), t.data())) {
      turn_blend(s, t, x, out);
    }
    source_poses[k] = s;
    target_poses[k] = t;
    if (p >= 0) {
      const logic_slot& partner = a.slots[p];
      partner_lights[k] = {partner.light[0], partner.light[1], partner.light[2],
                           partner.light_set ? 1.0f : 0.0f};
    }
    blended[k] = 1;
  }

  // 9. The cut decision.
  if (motion_continues) {
    // When the camera motion continues, the jumps are counted anew from the fits. A blended slot
    // with a fit above 0.3 is bad if it has no partner or moved at least a quarter of scale: at
    // depth 10 and fit 0.4, that is 1 unit.
    int32_t bad = 0, listed = 0, fitting = 0;
    for (size_t k = 0; k < n_slots; ++k) {
      if (blended[k] != 0 && slot_fit[k] > 0.3f) {
        const int32_t p = pairing[k];
        const pose_matrix& t = b.slots[k].pose;
        if (p < 0) {
          bad += 1;
        } else {
          const pose_matrix& partner = a.slots[p].pose;
          const double scale =
              std::max({1.0, std::abs(double{t[11]}), std::abs(double{partner[11]})}) * slot_fit[k];
          if (squared_distance(t, partner) >= scale * scale / 16.0) bad += 1;
        }
      }
      if (rules != nullptr) {
        const uint32_t id = identity_of(b.slots[k]);
        if (std::find(rules->scenery_ids.begin(), rules->scenery_ids.end(), id) !=
            rules->scenery_ids.end()) {
          listed += 1;
          if (slot_fit[k] >= 0.0f && slot_fit[k] <= 0.02f) fitting += 1;
        }
      }
    }
    // If every listed scenery slot fits closely, the scene holds together and the bad slots are
    // disregarded.
    jumps = listed > 0 && fitting == listed ? 0 : bad;
  }
  // With 16 pairs, 9 jumps or 3 missing slots make a cut; the careful variant needs 13 jumps and
  // ignores missing slots.
  const bool cut = careful ? 4 * jumps > 3 * paired : 2 * jumps > paired || 8 * missing > paired;
  if (!cut && !camera_cut) {
    if (x > 1.0 && !careful) {
      // Beyond the later frame, all blended slots keep their target basis and move on by one
      // shared mean step, so they hold their places relative to each other. A mean of 4 at x = 1.5
      // adds 2.
      std::array<double, 3> mean{};
      int32_t counted = 0;
      for (size_t k = 0; k < n_slots; ++k) {
        if (blended[k] == 0 || jumped[k] != 0) continue;
        for (int e = 0; e < 3; ++e)
          mean[e] += double{target_poses[k][9 + e]} - source_poses[k][9 + e];
        counted += 1;
      }
      // If every slot jumped, the mean is zero and the divisor 1 avoids dividing by zero.
      const double divisor = counted > 0 ? counted : 1;
      for (size_t k = 0; k < n_slots; ++k) {
        if (blended[k] == 0) continue;
        blended_poses[k] = target_poses[k];
        for (int e = 0; e < 3; ++e) {
          blended_poses[k][9 + e] =
              static_cast<float>(target_poses[k][9 + e] + mean[e] / divisor * (x - 1.0));
        }
      }
    }
    match_annotations(a, b, pairing);
  } else {
    blend_cut = true;
    // Clearing the flags is what makes the slots draw as recorded; count_blended_slots then counts
    // them as unmatched.
    std::fill(blended.begin(), blended.end(), 0);
  }

  // 10. Counts.
  jumped_count = jumps;
  if (board.log_smooth && (jumps != 0 || missing != 0)) {
    log_event("smooth", "M jumps %d missing %d paired %d slots %zu/%zu\n", jumps, missing, paired,
              m_slots, n_slots);
  }
  count_blended_slots(b);
}

// Adds to running totals that are not reset here. Slots without identities count on neither side.
void frame_history::count_blended_slots(const logic_frame& b) {
  for (size_t k = 0; k < b.slots.size() && k < blended.size(); ++k) {
    if (b.slots[k].identities.empty()) continue;
    if (blended[k] != 0) {
      blended_count += 1;
    } else {
      unmatched_count += 1;
    }
  }
}

}  // namespace history
