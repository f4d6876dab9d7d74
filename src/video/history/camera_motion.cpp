// The camera motion between two logic frames: one rigid motion fitted to the
// paired slot positions, kept in a ring of records, the cut decision, the
// slots' fit errors and the repair of pairs the motion shows to be wrong.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "board/game/records.h"
#include "video/history/frame_history.h"

namespace history {

namespace {

constexpr double fitting = 0.02;  // a pair fits the motion up to this relative residual

// A slot without identities yields 0, so two such slots compare equal wherever first identities
// are matched.
uint32_t first_identity(const logic_slot& slot) {
  return slot.identities.empty() ? 0u : slot.identities.front();
}

point3 subtract(const point3& a, const point3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot3(const point3& a, const point3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length_squared(const point3& a) {
  return dot3(a, a);
}
double length3(const point3& a) {
  return std::sqrt(dot3(a, a));
}

point3 basis_vector(const pose_matrix& pose, int i) {
  const size_t o = static_cast<size_t>(i) * 3;
  return {pose[o], pose[o + 1], pose[o + 2]};
}

// Whether R u points along v for each of the three vectors in order; the
// test stops at the first that does not.
bool axes_follow(const matrix3& r, const pose_matrix& older, const pose_matrix& newer,
                 bool transposed) {
  for (int i = 0; i < 3; ++i) {
    point3 u{};
    point3 v{};
    for (int e = 0; e < 3; ++e) {
      // The transposed form gathers element i of each stored triple instead of triple i. For i = 1
      // that is indices 1, 4, 7 rather than 3, 4, 5.
      const size_t index =
          transposed ? static_cast<size_t>(e * 3 + i) : static_cast<size_t>(i * 3 + e);
      u[static_cast<size_t>(e)] = older[index];
      v[static_cast<size_t>(e)] = newer[index];
    }
    const point3 turned = multiply(r, u);
    // A cosine of 0.985 allows about 10 degrees between the two directions. Written as a negated
    // "greater than", the test also fails for a zero-length vector (0 > 0) and for NaN.
    if (!(dot3(turned, v) > 0.985 * length3(turned) * length3(v))) return false;
  }
  return true;
}

}  // namespace

// Pairs are first corrected by the predicted motion, then a motion is fitted, recorded and judged
// for a cut, and last the pairs that miss it are repaired. The result counts the repairs of that
// last stage only; re-pairing by prediction is not in it. The returns taken before the record is
// written leave the ring, camera_cut and motion_continues as they were on entry.
int32_t frame_history::estimate_camera_motion(const logic_frame& older, const logic_frame& newer,
                                              std::vector<int32_t>& pairing,
                                              const std::vector<uint8_t>& realigned) {
  const game::presentation* presentation = board.presentation;
  const bool prediction = presentation != nullptr && presentation->camera_motion_prediction != 0;
  const auto scenery = [&](uint32_t id) {
    return presentation != nullptr && game::is_scenery(*presentation, id);
  };
  const size_t slot_count = newer.slots.size();
  const size_t older_count = older.slots.size();
  if (pairing.size() < slot_count) pairing.resize(slot_count, pairing_unpaired);
  // resize fills only the elements it adds, so entries already present keep their values. A fit of
  // -1 means that no residual is known for the slot.
  slot_fit.resize(slot_count, -1.0f);
  repaired_slots.resize(slot_count, 0);
  compensated_poses.resize(slot_count);
  // The double remainder also brings a negative index into 0 to 15: -3 becomes -3, then 13, then
  // 13.
  camera_motion_next = ((camera_motion_next % 16) + 16) % 16;

  // Folds every negative marker and every index past the older frame into -1. It reads pairing at
  // the time of the call, so it sees repairs made earlier in this function.
  const auto partner_of = [&](size_t k) -> int32_t {
    const int32_t j = pairing[k];
    return j >= 0 && static_cast<size_t>(j) < older_count ? j : -1;
  };
  const auto position = [](const logic_slot& slot) { return pose_position(slot.pose); };
  // The floor of 1.0 keeps the division in predicted_miss away from zero for points close to the
  // camera plane.
  const auto depth_scale = [](const point3& a, const point3& b) {
    return std::max({1.0, std::abs(a[2]), std::abs(b[2])});
  };
  camera_motion_working& scratch = motion_working;
  identity_slots& older_by_identity = scratch.older_by_identity;
  older_by_identity.build(older.slots);

  // The motion of the step before predicts this one.
  const camera_motion_record* previous = nullptr;
  double ratio = 1.0;
  if (prediction) {
    const int64_t last = older.frame;
    for (const camera_motion_record& record : camera_motions) {
      // Requiring from_frame < to_frame keeps the divisor of ratio, further down, above zero.
      if (!record.reliable || record.from_frame >= record.to_frame) continue;
      // The record may end at most four frames before the older frame: with last = 100, ends from
      // 96 to 100 qualify, and the latest of them wins.
      if (record.to_frame < last - 4 || record.to_frame > last) continue;
      if (previous == nullptr || record.to_frame > previous->to_frame) previous = &record;
    }
  }
  // May be called only while previous is set. The translation is scaled by the frame ratio, while
  // the rotation is applied whole.
  const auto predict = [&](const point3& p) {
    point3 q = multiply(previous->rotation, p);
    for (size_t e = 0; e < 3; ++e) q[e] += previous->translation[e] * ratio;
    return q;
  };
  if (previous != nullptr) {
    // Scales the earlier step to the length of this one: a record spanning frames 10 to 12 and a
    // step from 12 to 13 give 1 / 2 = 0.5.
    ratio = static_cast<double>(int64_t{newer.frame} - int64_t{older.frame}) /
            static_cast<double>(int64_t{previous->to_frame} - int64_t{previous->from_frame});
    const auto predicted_miss = [&](int32_t j, const point3& p) {
      const point3 q = position(older.slots[static_cast<size_t>(j)]);
      return length3(subtract(predict(q), p)) / depth_scale(q, p);
    };
    for (size_t k = 0; k < slot_count; ++k) {
      const logic_slot& slot = newer.slots[k];
      if (slot.identities.empty() || slot.special_pass) continue;
      const int32_t j = partner_of(k);
      if (j >= 0 && older.slots[static_cast<size_t>(j)].special_pass) continue;
      const point3 p = position(slot);
      // Infinity lets an unpaired slot accept any candidate within the 0.03 bound.
      double miss = std::numeric_limits<double>::infinity();
      if (j >= 0) {
        miss = predicted_miss(j, p);
        if (miss <= 0.03) continue;
      }
      int32_t best = -1;
      double best_miss = 0.03;
      for (int32_t candidate : older_by_identity.slots_of(slot.identities.front())) {
        if (older.slots[static_cast<size_t>(candidate)].special_pass) continue;
        const double d = predicted_miss(candidate, p);
        // The first candidate may lie exactly on the 0.03 bound, later ones must be strictly
        // closer, so a tie keeps the earlier slot. With a current miss of 0.08 and candidates at
        // 0.02 and 0.01, the one at 0.01 is taken.
        if (d <= best_miss && d < miss && (best < 0 || d < best_miss)) {
          best = candidate;
          best_miss = d;
        }
      }
      if (best >= 0) pairing[k] = best;
    }
  }

  // Slots the camera carries along: the prediction moves them far, yet they
  // stay where they were in the view.
  std::vector<uint8_t>& carried = scratch.carried;
  carried.assign(slot_count, 0);
  if (previous != nullptr) {
    for (size_t k = 0; k < slot_count; ++k) {
      const int32_t j = partner_of(k);
      if (j < 0) continue;
      const logic_slot& partner = older.slots[static_cast<size_t>(j)];
      if (first_identity(newer.slots[k]) != first_identity(partner)) continue;
      const point3 q = position(partner);
      const point3 p = position(newer.slots[k]);
      const double s = std::max(1.0, length3(q));
      const double moved = length_squared(subtract(predict(q), q));
      // Both sides are squares, so the factors mean 0.3 of the scale and a quarter of the
      // predicted move. At s = 100 the prediction must move the slot by more than 30; if it moves
      // it by 40, the slot must have stayed within 10 of its old position.
      carried[k] = moved > 0.09 * s * s && length_squared(subtract(p, q)) < 0.0625 * moved ? 1 : 0;
    }
  }

  // The pairs of the fit.
  fit_context& fit = scratch.fit;
  fit.clear_pairs();
  fit.older = &older;
  fit.newer = &newer;
  fit.pairing = &pairing;
  fit.scenery_ids = presentation != nullptr ? &presentation->scenery_ids : nullptr;
  fit.previous = previous;
  fit.frame_ratio = ratio;
  std::vector<uint8_t>& scenery_pair = scratch.scenery_pair;
  scenery_pair.clear();
  for (size_t k = 0; k < slot_count; ++k) {
    const logic_slot& slot = newer.slots[k];
    const int32_t j = partner_of(k);
    // Carried slots would pull the fit toward no motion, so they stay out, as do special passes.
    // Since slots without identities are skipped too, later code may call identities.front() on
    // each pair's newer slot.
    if (j < 0 || slot.identities.empty() || carried[k] != 0 || slot.special_pass) continue;
    const logic_slot& partner = older.slots[static_cast<size_t>(j)];
    if (partner.special_pass) continue;
    // old_points, new_points, pair_slots and scenery_pair grow together and share the index i
    // below; pair_slots leads from i back to the newer slot. A push to one needs a push to all.
    fit.old_points.push_back(position(partner));
    fit.new_points.push_back(position(slot));
    fit.pair_slots.push_back(static_cast<int32_t>(k));
    scenery_pair.push_back(scenery(slot.identities.front()) ? 1 : 0);
  }
  const size_t n = fit.old_points.size();
  if (n == 0) return 0;
  size_t c = static_cast<size_t>(std::count(scenery_pair.begin(), scenery_pair.end(), 1));
  // Keeps the full count, because c is set to 0 below when there are too few scenery pairs to be
  // given a say.
  const size_t scenery_pairs = c;
  fit.reset_pairs();

  // Counts from the residuals currently in fit, so compute_residuals or restore must have run
  // after any change of the motion by hand.
  const auto count_fitting = [&](bool scenery_only) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
      if ((!scenery_only || scenery_pair[i] != 0) && fit.residuals[i] <= fitting) count += 1;
    }
    return count;
  };
  const auto compute_residuals = [&] {
    for (size_t i = 0; i < n; ++i) {
      fit.residuals[i] =
          relative_residual(fit.rotation, fit.translation, fit.old_points[i], fit.new_points[i]);
    }
  };
  // One fit is kept at a time, its lists in the working storage.
  struct saved_fit {
    matrix3 rotation;
    point3 translation;
  };
  const auto save = [&] {
    scratch.saved_residuals = fit.residuals;
    scratch.saved_inliers = fit.inliers;
    return saved_fit{fit.rotation, fit.translation};
  };
  const auto restore = [&](const saved_fit& s) {
    fit.rotation = s.rotation;
    fit.translation = s.translation;
    fit.residuals = scratch.saved_residuals;
    fit.inliers = scratch.saved_inliers;
  };

  // With a motion from the reference, the robust fit, the scenery candidates and the later
  // weighted refinement are all skipped.
  const bool from_reference = reference_motion(fit);
  bool adopted = false;
  if (c < 8) c = 0;
  if (!from_reference) {
    if (n < 8 || !robust_rigid_fit(fit)) return 0;
    // Scenery stands still in the world: when most of it misses the motion of
    // all pairs, the scenery alone may tell the camera's motion better.
    if (c > 0 && !(c < 2 * count_fitting(true))) {
      const size_t before = count_fitting(true);
      const saved_fit first = save();
      for (size_t i = 0; i < n; ++i) fit.candidates[i] = scenery_pair[i];
      fit.force_quaternion = true;
      const bool refitted = robust_rigid_fit(fit);
      fit.force_quaternion = false;
      // The scenery's own fit must explain strictly more scenery pairs than the first one did; on
      // a tie the motion of all pairs comes back.
      if (!refitted || count_fitting(true) <= before) restore(first);
      // The candidate marks go back to all pairs so that the limit to scenery does not outlast
      // this step.
      std::fill(fit.candidates.begin(), fit.candidates.end(), 1);
    }
    // The scenery objects' own rotations as candidates for the motion.
    const size_t f = count_fitting(true);
    size_t matching = 0;
    size_t best_support = 0;
    matrix3 best_rotation = identity3;
    point3 best_translation{};
    for (size_t i = 0; i < n; ++i) {
      if (scenery_pair[i] == 0) continue;
      const logic_slot& slot = newer.slots[static_cast<size_t>(fit.pair_slots[i])];
      const logic_slot& partner =
          older.slots[static_cast<size_t>(pairing[static_cast<size_t>(fit.pair_slots[i])])];
      if (first_identity(slot) != first_identity(partner)) continue;
      // Counted before the matrix checks, so scenery with an unusable basis still weighs against
      // the majority asked for below when f is 0.
      matching += 1;
      const matrix3 a = basis_matrix(partner.pose);
      // A basis that is close to singular has no usable inverse; the negated comparison rejects a
      // NaN determinant as well.
      if (!(std::abs(determinant(a)) >= 1e-12)) continue;
      // The rotation that takes the older basis to the newer one: new basis times the inverse of
      // the old.
      const matrix3 r = multiply(basis_matrix(slot.pose), inverse(a));
      if (!is_proper_rotation(r)) continue;
      // This translation maps the pair's own position onto its new one, so the candidate is exact
      // for its own pair up to rounding, and the other scenery pairs decide its support.
      const point3 t = subtract(fit.new_points[i], multiply(r, fit.old_points[i]));
      size_t support = 0;
      point3 sum{};
      for (size_t m = 0; m < n; ++m) {
        if (scenery_pair[m] == 0) continue;
        // Ten times stricter than the general fitting limit. The shifts of the supporting pairs
        // are summed so that their mean, not the single object's shift, becomes the translation.
        if (relative_residual(r, t, fit.old_points[m], fit.new_points[m]) <= 0.002) {
          support += 1;
          const point3 shift = subtract(fit.new_points[m], multiply(r, fit.old_points[m]));
          for (size_t e = 0; e < 3; ++e) sum[e] += shift[e];
        }
      }
      if (support > best_support) {
        best_support = support;
        best_rotation = r;
        for (size_t e = 0; e < 3; ++e) best_translation[e] = sum[e] / static_cast<double>(support);
      }
    }
    // The candidate must support at least as many scenery pairs as already fit. When none fit, it
    // must also win more than half of the matching pairs: of 5 matching, 3 suffice (5 < 6) and 2
    // do not.
    if (best_support > 0 && best_support >= f && (f > 0 || matching < 2 * best_support)) {
      fit.rotation = best_rotation;
      fit.translation = best_translation;
      compute_residuals();
      // No scenery fitted the earlier motion, so its inliers say nothing about this one and are
      // replaced by the scenery that supports it. When f is above 0 the earlier inliers stay in
      // use for the summary.
      if (f == 0) {
        for (size_t i = 0; i < n; ++i) {
          fit.inliers[i] = scenery_pair[i] != 0 && fit.residuals[i] <= 0.002 ? 1 : 0;
        }
        adopted = true;
      }
    }
  }

  // The motion's summary.
  const double turn = turn_angle(fit.rotation);
  point3 mean_shift{};
  double moved = 0.0;
  double scales = 0.0;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (fit.inliers[i] == 0) continue;
    const point3 shift = subtract(fit.new_points[i], fit.old_points[i]);
    for (size_t e = 0; e < 3; ++e) mean_shift[e] += shift[e];
    moved += length3(shift);
    // A reference or adopted motion is measured against the full distance of the older point, a
    // robust fit against its depth alone. The floor of 1.0 keeps the sum above zero.
    scales += from_reference || adopted ? std::max(1.0, length3(fit.old_points[i]))
                                        : std::max(1.0, std::abs(fit.old_points[i][2]));
    kept += 1;
  }
  double relative_motion = 0.0;
  if (kept > 0) {
    for (double& e : mean_shift) e /= static_cast<double>(kept);
    // A ratio of sums, not a mean of ratios: shifts of 10 and 30 at scales 100 and 300 give 40 /
    // 400 = 0.1. With no inliers it stays 0.
    relative_motion = moved / scales;
  }

  // The record: the newer frame's own when it was measured before.
  int record_index = -1;
  for (int r = 0; r < 16; ++r) {
    // Measuring the same newer frame again overwrites its record instead of using up another place
    // in the ring.
    if (camera_motions[static_cast<size_t>(r)].to_frame == newer.frame) record_index = r;
  }
  if (record_index < 0) {
    record_index = camera_motion_next;
    camera_motion_next = (camera_motion_next + 1) % 16;
  }
  // The place written here may be the one previous points to, so predict must not be called below
  // this line.
  camera_motion_record& record = camera_motions[static_cast<size_t>(record_index)];
  record.from_frame = older.frame;
  record.to_frame = newer.frame;
  record.mean_shift = mean_shift;
  record.turn_degrees = turn;
  record.relative_motion = relative_motion;
  // Stays false until the cut decision and the fitting counts are known. The cleared slot_fit is
  // filled by copy_fits, which only the careful repair calls.
  record.reliable = false;
  record.slot_fit.clear();
  record.rotation = fit.rotation;
  record.translation = fit.translation;

  // Continuity with the step before.
  const camera_motion_record* before = nullptr;
  for (int r = 0; r < 16; ++r) {
    const camera_motion_record& q = camera_motions[static_cast<size_t>(r)];
    if (r == record_index) continue;
    // Unlike the search for previous, this one accepts unreliable records and runs without the
    // prediction setting, because it only asks how the picture was moving before.
    if (q.to_frame < int64_t{older.frame} - 4 || q.to_frame > older.frame ||
        q.to_frame >= newer.frame) {
      continue;
    }
    if (before == nullptr || q.to_frame > before->to_frame) before = &q;
  }
  bool similar = false;
  bool moving = false;
  if (before != nullptr) {
    // Similar means that the mean shifts differ by less than half the longer one and that the turn
    // has not grown much. Shifts of 10 and 14 along one axis differ by 4, below 7; an earlier turn
    // of 1 degree allows a turn below 5.
    similar = kept > 0 &&
              0.5 * std::max(length3(before->mean_shift), length3(mean_shift)) >
                  length3(subtract(mean_shift, before->mean_shift)) &&
              turn < 2.0 * before->turn_degrees + 3.0;
    moving = before->relative_motion > 0.03;
  }

  // The cut decision.
  const double a = relative_motion;
  bool cut = false;
  if (turn <= 5.0) {
    // A motion above 0.25 is a cut whatever came before. Between 0.085 and 0.25 it is one only if
    // the camera was not already moving and the shift does not resemble the last one.
    cut = a > 0.25 || (a > 0.085 && !moving && !similar);
  } else {
    size_t columns = 0;
    size_t rows = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(fit.pair_slots[i]);
      // Indexing by pairing[k] relies on every collected pair having a valid partner; the repairs
      // that can write negative markers come later.
      const pose_matrix& old_pose = older.slots[static_cast<size_t>(pairing[k])].pose;
      if (axes_follow(fit.rotation, old_pose, newer.slots[k].pose, false)) columns += 1;
      if (axes_follow(fit.rotation, old_pose, newer.slots[k].pose, true)) rows += 1;
    }
    // More than half of the pairs must have axes that turned with the motion, read either as
    // triples or transposed: of 9 pairs, 5 are needed.
    const bool follows = n < 2 * std::max(columns, rows);
    if (turn <= 15.0) {
      cut = a > 0.25 || (a > 0.085 && !moving && !similar && follows);
    } else {
      // Beyond 15 degrees a turn that the objects' axes confirm is a cut on its own, without
      // regard to earlier movement.
      cut = follows || a > 0.25;
    }
  }
  camera_cut = cut;
  motion_continues = before != nullptr && !cut;

  // The older slot of identity `id`, other than `current`, that the motion
  // carries nearest to `p`, with a residual below `limit`; -1 when none.
  const auto partner_by_motion = [&](uint32_t id, int32_t current, const point3& p, double limit,
                                     bool skip_special) {
    std::pair<int32_t, double> best{-1, limit};
    for (int32_t j : older_by_identity.slots_of(id)) {
      const logic_slot& candidate = older.slots[static_cast<size_t>(j)];
      if (j == current || (skip_special && candidate.special_pass)) continue;
      const double r = relative_residual(fit.rotation, fit.translation, position(candidate), p);
      // The strict comparison excludes the limit itself and lets the first of equal candidates
      // win.
      if (r < best.second) best = {j, r};
    }
    return best;
  };

  // Fit errors.
  const auto write_fits = [&] {
    for (size_t i = 0; i < n; ++i) {
      slot_fit[static_cast<size_t>(fit.pair_slots[i])] = static_cast<float>(fit.residuals[i]);
    }
  };
  write_fits();
  const auto mostly_fitting = [&] {
    // Both majorities are strict: of 10 pairs, 6 must fit. The scenery majority counts only when
    // there are at least 8 scenery pairs, as c is 0 otherwise.
    return 2 * count_fitting(false) > n || (c > 0 && 2 * count_fitting(true) > scenery_pairs);
  };
  record.reliable = !cut && mostly_fitting();
  // The record keeps this motion; the weighted refinement below changes fit alone.
  record.rotation = fit.rotation;
  record.translation = fit.translation;

  int32_t changed = 0;
  if (!(prediction && motion_continues)) {
    // Simple repair of realigned slots the motion does not explain.
    identity_slots& newer_by_identity = scratch.newer_by_identity;
    newer_by_identity.build(newer.slots);
    for (size_t i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(fit.pair_slots[i]);
      const double residual = fit.residuals[i];
      // A slot past the end of realigned counts as not realigned.
      if (!(residual > fitting) || k >= realigned.size() || realigned[k] == 0) continue;
      const uint32_t id = newer.slots[k].identities.front();
      // The new partner must cut the residual to below a quarter, and below 0.01 in any case: 0.03
      // asks for less than 0.0075, 0.06 for less than 0.01.
      const auto [best, best_residual] = partner_by_motion(id, pairing[k], fit.new_points[i],
                                                           std::min(0.01, 0.25 * residual), false);
      if (best >= 0) {
        pairing[k] = best;
        changed += 1;
      } else if (residual > 0.06 && newer_by_identity.slots_of(id).size() >= 3) {
        pairing[k] = pairing_ambiguous;
        changed += 1;
      }
    }
    return changed;
  }

  // The careful repair: the refined motion carries slots back into the
  // older view, new objects are drawn from there.
  const auto copy_fits = [&](const std::vector<float>& fits) {
    for (camera_motion_record& r : camera_motions) {
      if (r.from_frame == older.frame && r.to_frame == newer.frame) r.slot_fit = fits;
    }
  };
  if (!from_reference && !adopted) {
    std::vector<double>& weights = scratch.weights;
    weights.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
      if (!(fit.residuals[i] <= fitting)) continue;
      // Weights fall with the square of the depth, and everything nearer than 200 counts alike:
      // depths up to 200 weigh 1 / 40000, a depth of 400 a quarter of that. Pairs that miss the
      // motion keep weight 0.
      const double depth =
          std::max({200.0, std::abs(fit.old_points[i][2]), std::abs(fit.new_points[i][2])});
      weights[i] = 1.0 / (depth * depth);
    }
    const size_t before_count = count_fitting(false);
    const saved_fit first = save();
    if (weighted_rigid_fit(fit, weights)) {
      compute_residuals();
      // The refined motion is kept unless fewer pairs fit it than before; an equal count keeps it.
      if (count_fitting(false) < before_count) restore(first);
    }
    write_fits();
  }
  if (!mostly_fitting()) {
    // The fits are stored even though the repair stops here, since the next step looks them up as
    // previous_fits.
    copy_fits(slot_fit);
    return 0;
  }

  const matrix3 back = transpose(fit.rotation);
  // Inverts p = R q + t as q = transpose(R) (p - t), the transpose being the inverse of a
  // rotation. The basis vectors are only turned; the translation concerns the position alone.
  const auto compensate = [&](size_t k) {
    const pose_matrix& pose = newer.slots[k].pose;
    pose_matrix& out = compensated_poses[k];
    for (int b = 0; b < 3; ++b) {
      const point3 v = multiply(back, basis_vector(pose, b));
      for (size_t e = 0; e < 3; ++e) out[static_cast<size_t>(b * 3) + e] = static_cast<float>(v[e]);
    }
    const point3 v = multiply(back, subtract(pose_position(pose), fit.translation));
    for (size_t e = 0; e < 3; ++e) out[9 + e] = static_cast<float>(v[e]);
  };

  // The newer frame's identities marked well fitted.
  identity_slots& well_fitted = scratch.newer_by_identity;
  well_fitted.build(newer.slots);
  for (size_t k = 0; k < slot_count; ++k) {
    if (partner_of(k) >= 0 && !newer.slots[k].identities.empty() && slot_fit[k] >= 0.0f &&
        slot_fit[k] <= 0.01f) {
      well_fitted.mark(newer.slots[k].identities.front());
    }
  }
  const auto is_well_fitted = [&](uint32_t id) { return well_fitted.marked(id); };
  const std::vector<float>* previous_fits = nullptr;
  for (const camera_motion_record& r : camera_motions) {
    // The size check makes the fits indexable by older slot, which previous_fit relies on.
    if (r.to_frame == older.frame && r.slot_fit.size() == older_count) previous_fits = &r.slot_fit;
  }
  // Dereferences previous_fits unchecked: callers must have tested it, or be in nearest_untrusted
  // mode, which is chosen only when it is set.
  const auto previous_fit = [&](int32_t j) { return (*previous_fits)[static_cast<size_t>(j)]; };
  const auto trusted_within = [&](int32_t j, float limit) {
    return previous_fits != nullptr && previous_fit(j) >= 0.0f && previous_fit(j) <= limit;
  };
  std::vector<int32_t>& partner_counts = scratch.partner_counts;
  // Counts the pairs as they stand before the repair and is not updated by it. Partners claimed
  // during the loop are tracked in used instead.
  partner_counts.assign(older_count, 0);
  for (size_t k = 0; k < slot_count; ++k) {
    if (partner_of(k) >= 0) partner_counts[static_cast<size_t>(partner_of(k))] += 1;
  }
  std::vector<uint8_t>& used = scratch.used;
  used.assign(older_count, 0);
  std::vector<size_t>& remembered = scratch.remembered;
  remembered.clear();

  for (size_t k = 0; k < slot_count; ++k) {
    const logic_slot& slot = newer.slots[k];
    if (slot.identities.empty() || carried[k] != 0 || slot.special_pass) continue;
    const int32_t j = partner_of(k);
    if (j >= 0 && older.slots[static_cast<size_t>(j)].special_pass) continue;
    const uint32_t id = slot.identities.front();
    const point3 p = position(slot);
    const auto scale_with = [&](int32_t candidate) {
      return std::max(
          {1.0, length3(position(older.slots[static_cast<size_t>(candidate)])), length3(p)});
    };
    const auto distance_squared = [&](int32_t candidate) {
      return length_squared(subtract(p, position(older.slots[static_cast<size_t>(candidate)])));
    };
    const auto is_used = [&](int32_t candidate) {
      const size_t o = static_cast<size_t>(candidate);
      // The slot's own pair does not block its partner: a count of 1 on j leaves 0, a count of 2
      // means that another slot holds it too.
      return used[o] != 0 || partner_counts[o] - (candidate == j ? 1 : 0) > 0;
    };
    const auto new_object = [&] {
      compensate(k);
      pairing[k] = pairing_new_object;
      slot_fit[k] = 0.0f;
      changed += 1;
    };

    if (from_reference && j >= 0 && !scenery(id) &&
        first_identity(older.slots[static_cast<size_t>(j)]) == id) {
      // Under a reference motion, an object outside the scenery that kept its identity may move on
      // its own, so its pair stands and its residual is dropped rather than taken as an error.
      slot_fit[k] = -1.0f;
      repaired_slots[k] = 1;
      continue;
    }
    if (j >= 0 && slot_fit[k] >= 0.0f && slot_fit[k] <= fitting) {
      compensate(k);
      const pose_matrix& partner = older.slots[static_cast<size_t>(j)].pose;
      const pose_matrix& carried_back = compensated_poses[k];
      bool doubtful = false;
      for (int b = 0; b < 3 && !doubtful; ++b) {
        const point3 u = basis_vector(partner, b);
        const point3 v = basis_vector(carried_back, b);
        const double uu = length_squared(u);
        const double vv = length_squared(v);
        // A cosine below 0.996, about 5 degrees, between the partner's axis and the carried-back
        // one shows that the object turned differently from the camera, though its position fits.
        if (uu > 1e-12 && vv > 1e-12 && dot3(u, v) < 0.996 * std::sqrt(uu * vv)) doubtful = true;
      }
      const double reach = std::max(1.0, length3(p));
      const point3 q = pose_position(partner);
      // The slot stood still in the view, yet the motion would have moved it. At a reach of 1000,
      // that is a move of at most 0.1 while the carried-back position lies more than 1 away.
      if (length3(subtract(p, q)) <= 0.0001 * reach &&
          length3(subtract(pose_position(carried_back), q)) > 0.001 * reach) {
        doubtful = true;
      }
      // The pair itself stays; only its fit is declared unknown, and the slot does not count as
      // changed.
      if (doubtful) slot_fit[k] = -1.0f;
      continue;
    }

    // A partner by the motion.
    const double limit = j < 0 ? 0.01 : std::min(0.01, 0.25 * static_cast<double>(slot_fit[k]));
    const auto [best, best_residual] = partner_by_motion(id, j, p, limit, true);
    if (best >= 0) {
      pairing[k] = best;
      changed += 1;
      slot_fit[k] = static_cast<float>(best_residual);
      // The search by motion does not look at used, so it can return one older slot for several
      // newer ones; the mark only keeps the slot from the distance search.
      used[static_cast<size_t>(best)] = 1;
      compensate(k);
      continue;
    }
    if (scenery(id)) {
      new_object();
      continue;
    }

    // A partner by distance.
    enum class search { none, nearest_untrusted, nearest };
    // When other slots of the identity follow the motion closely, only older slots that missed the
    // motion a step earlier are plausible partners, hence nearest_untrusted. Without earlier fits
    // these cannot be told apart, and the slot becomes a new object.
    search mode = search::none;
    if (j < 0) {
      if (!is_well_fitted(id)) {
        mode = search::nearest;
      } else if (previous_fits != nullptr) {
        mode = search::nearest_untrusted;
      }
    } else {
      if (first_identity(older.slots[static_cast<size_t>(j)]) == id) {
        const double s = scale_with(j);
        const bool doubted = (trusted_within(j, fitting) && slot_fit[k] > 0.05f) ||
                             (slot_fit[k] > 0.05f && is_well_fitted(id));
        // A pair of one identity is left alone within 0.6 of the scale (0.36 is the square),
        // unless its large residual contradicts a good earlier fit or other slots of the identity
        // that fit well.
        if (distance_squared(j) <= 0.36 * s * s && !doubted) continue;
      }
      if (!is_well_fitted(id)) {
        mode = search::nearest;
      } else if (previous_fits != nullptr) {
        mode = search::nearest_untrusted;
      }
    }
    if (mode == search::none) {
      new_object();
      continue;
    }
    int32_t nearest = -1;
    double nearest_distance = 0.0;
    for (int32_t candidate : older_by_identity.slots_of(id)) {
      if (older.slots[static_cast<size_t>(candidate)].special_pass || is_used(candidate)) continue;
      double factor = 0.64;
      if (mode == search::nearest_untrusted) {
        if (!(previous_fit(candidate) > 0.05f)) continue;
      } else if (previous_fits != nullptr && trusted_within(candidate, 0.05f)) {
        // A candidate that followed the camera before must still roughly follow it and lie closer:
        // at a scale of 100 it may be 60 away, where others may be 80.
        if (!(relative_residual(fit.rotation, fit.translation,
                                position(older.slots[static_cast<size_t>(candidate)]), p) <= 0.2)) {
          continue;
        }
        factor = 0.36;
      }
      const double s = scale_with(candidate);
      const double d = distance_squared(candidate);
      if (d <= factor * s * s && (nearest < 0 || d < nearest_distance)) {
        nearest = candidate;
        nearest_distance = d;
      }
    }
    const auto keep_by_distance = [&](int32_t partner) {
      used[static_cast<size_t>(partner)] = 1;
      repaired_slots[k] = 1;
      // The floor of 0.05 keeps a pair found by distance above the fitting limit, so it does not
      // pass for one that the motion explains.
      slot_fit[k] = std::max(0.05f, slot_fit[k]);
    };
    if (nearest >= 0) {
      if (pairing[k] != nearest) changed += 1;
      pairing[k] = nearest;
      keep_by_distance(nearest);
      continue;
    }
    // Nothing nearer was free, so the present partner may stay if it did not follow the motion
    // before, its identity has no well-fitted slot now and it lies within 0.8 of the scale.
    if (mode == search::nearest && j >= 0) {
      const double s = scale_with(j);
      if (!trusted_within(j, 0.05f) &&
          !is_well_fitted(first_identity(older.slots[static_cast<size_t>(j)])) &&
          distance_squared(j) <= 0.64 * s * s) {
        keep_by_distance(j);
        continue;
      }
    }
    if (mode == search::nearest) remembered.push_back(k);
    new_object();
  }

  // Remembered slots move as their nearest doubtful neighbour moved.
  if (previous_fits != nullptr) {
    for (size_t k : remembered) {
      if (newer.slots[k].identities.size() != 1) continue;
      const point3 pk = position(newer.slots[k]);
      int64_t nearest = -1;
      double nearest_distance = 0.0;
      for (size_t m = 0; m < slot_count; ++m) {
        const int32_t partner = partner_of(m);
        const logic_slot& other = newer.slots[m];
        // A neighbour must have missed the motion in this step and in the one before. Remembered
        // slots cannot serve as neighbours, because new_object set their fit to 0.
        if (partner < 0 || other.identities.size() != 1 || !(slot_fit[m] > 0.05f) ||
            is_well_fitted(other.identities.front()) || !(previous_fit(partner) > 0.05f)) {
          continue;
        }
        const point3 pm = position(other);
        const double near_depth = std::min(std::abs(pk[2]), std::abs(pm[2]));
        // The depths may differ by at most half the smaller one: 100 and 140 pass, since 50 >= 40.
        if (!(0.5 * near_depth >= std::abs(pk[2] - pm[2]))) continue;
        const double d = length_squared(subtract(pk, pm));
        // The reach is 1.5 times the smaller depth, capped at 400: a depth of 100 allows 150, a
        // depth of 300 allows 400.
        if (!(d <= std::min(160000.0, 2.25 * near_depth * near_depth))) continue;
        if (nearest < 0 || d < nearest_distance) {
          nearest = static_cast<int64_t>(m);
          nearest_distance = d;
        }
      }
      if (nearest < 0) continue;
      const size_t m = static_cast<size_t>(nearest);
      // Points from the neighbour's newer position back to its older one. If the neighbour went
      // from 10 to 14 the shift is -4, and a slot now at 20 is placed at 16.
      const point3 shift = subtract(position(older.slots[static_cast<size_t>(partner_of(m))]),
                                    position(newer.slots[m]));
      pose_matrix& out = compensated_poses[k];
      const pose_matrix& own = newer.slots[k].pose;
      // Replaces the pose that new_object had carried back by the camera motion; the slot's own
      // axes are taken over unturned.
      std::copy(own.begin(), own.begin() + 9, out.begin());
      for (size_t e = 0; e < 3; ++e) out[9 + e] = static_cast<float>(pk[e] + shift[e]);
      repaired_slots[k] = 1;
    }
  }

  std::vector<float>& fits = scratch.fits;
  fits = slot_fit;
  // A remembered slot is stored as unknown, although slot_fit holds 0 for it. Stored as 0, it
  // would pass in the next step for a slot that followed the motion.
  for (size_t k : remembered) fits[k] = -1.0f;
  copy_fits(fits);
  compensated_valid = true;
  return changed;
}

}  // namespace history
