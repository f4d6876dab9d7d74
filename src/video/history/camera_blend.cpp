// The camera-based blend, for games whose logic frames carry the camera they
// were seen through: the camera itself is interpolated, objects standing in
// the world are blended in world space and seen through the interpolated
// camera, the rest in the view, with a correction by the step before and by
// the measured camera turn, and sub-objects get sources from the older frame.
#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <unordered_map>

#include "base/log/log.h"
#include "board/game/records.h"
#include "video/history/frame_history.h"
#include "video/history/unit_quaternion.h"

namespace history {

namespace {

// Computes the in-between poses of a frame pair at position x and leaves them in the per-slot
// arrays of frame_history. camera_blend first decides whether the view was cut, then has
// match_slots_by_camera find each slot's partner and source matrix, builds the camera at x and
// blends slot by slot. Slots that turn with the camera are corrected afterwards, on top of their
// blended pose. A cut clears all blended flags at the end; otherwise the sub-object sources are
// built, which relies on the flags, the pairing and the source matrices from the earlier steps.
glm::mat3 rotation_part(const std::array<float, 12>& camera) {
  glm::mat3 m;
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) m[column][row] = camera[column * 3 + row];
  }
  return m;
}

// The input holds w first, while quaternion takes x, y, z, w. A zero or NaN length yields the
// default quaternion instead of a division by it.
quaternion unit_turn(const std::array<float, 4>& wxyz) {
  quaternion q{wxyz[1], wxyz[2], wxyz[3], wxyz[0]};
  const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(l > 0.0f)) return quaternion{};
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// a + (b - a) * x for every entry: differences in single precision, the
// product and sum in double.
pose_matrix linear_blend(const pose_matrix& a, const pose_matrix& b, double x) {
  pose_matrix out{};
  for (int e = 0; e < 12; ++e) {
    const float d = b[e] - a[e];
    out[e] = static_cast<float>(a[e] + double{d} * x);
  }
  return out;
}

double length_of(const std::array<double, 3>& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A 3x3 matrix [row][column] applied to a 4x4 matrix from the left.
matrix4 left_affine_multiply(const std::array<std::array<double, 3>, 3>& m, const matrix4& pose) {
  // Starting from a copy keeps the bottom row. Column 3 is multiplied too, so the translation
  // turns along with the axes, about the origin of the view.
  matrix4 out = pose;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      out[row][column] =
          m[row][0] * pose[0][column] + m[row][1] * pose[1][column] + m[row][2] * pose[2][column];
    }
  }
  return out;
}

// Adds up all records with this id; an object without a record has weight 0 and so gets the full
// turn correction.
float camera_weight(const logic_frame& frame, int32_t object_id) {
  float sum = 0.0f;
  for (const object_motion_record& record : frame.object_motion) {
    if (record.id == object_id) sum += record.camera_weight;
  }
  return sum;
}

}  // namespace

// At x = 0 the result stands at a, at 1 at b, and x above 1 carries the motion on past b. The
// per-slot arrays such as blended and blended_poses are written by index and not resized here, so
// they must already hold an entry for each slot of b. annotation_sources is only appended to, not
// emptied first.
void frame_history::camera_blend(const logic_frame& a, const logic_frame& b, double x) {
  const game::presentation* rules = board.presentation;
  const float tolerance = rules != nullptr ? rules->motion_limit : 8.0f;
  const bool turn_continuity = rules != nullptr && rules->motion_flag != 0;
  static const std::vector<uint32_t> no_pins;
  const std::vector<uint32_t>& pins = rules != nullptr ? rules->pinned_ids : no_pins;
  const auto pinned_identity = [&](const logic_slot& slot) {
    return std::find(pins.begin(), pins.end(), identity_of(slot)) != pins.end();
  };
  const size_t n_slots = b.slots.size();
  // Used for the measured turn and the camera weights, which stop at the ends of the step, while
  // the camera and the slots follow the unclamped x.
  const double c = std::clamp(x, 0.0, 1.0);

  // 1. The cut, from the two cameras.
  const double turn = rotation_angle(a.camera, b.camera);
  bool cut = cameras_differ(a.camera, b.camera, tolerance);
  // Compares addresses, not contents, so it holds only when the caller passes the history's own
  // frames and not copies.
  const bool newest_pair = (&a == &older && &b == &newer) || (&a == &oldest && &b == &older);
  if (cut && turn_continuity && b.turn_mode == 2 && newest_pair) cut = false;
  blend_cut = cut;

  // 2. Matching.
  std::vector<int32_t>& pairing = working.camera_pairing;
  std::vector<matrix4>& sources = working.sources;
  std::vector<uint8_t>& has_source = working.has_source;
  match_slots_by_camera(a, b, pairing, sources, has_source);

  // 3. The step before, for the correction of steady motion.
  bool step_before = false;
  double step_ratio = 0.0;
  const int64_t o = oldest.frame, f = a.frame, g = b.frame;
  // The step before serves as a guide only between the frames, not past b, and only if it lasted
  // at most twice as long as this one. Frames 10, 14, 16 pass with 2 * 2 >= 4; frames 10, 15, 17
  // fail with 4 < 5.
  if (x <= 1.0 && &a == &older && oldest.camera_valid && !oldest.list.empty() && o < f &&
      2 * (g - f) >= f - o) {
    // Needs vectors of its own, since pairing and sources are still in use below. These results
    // are indexed by slots of the older frame, so a slot k reaches them through its partner p.
    match_slots_by_camera(oldest, older, working.step_pairing, working.step_sources,
                          working.step_has_source);
    step_before = true;
    // Scales the earlier motion to the length of this step: frames 10, 14, 16 give 2 / 4 = 0.5.
    step_ratio = static_cast<double>(g - f) / static_cast<double>(std::max<int64_t>(1, f - o));
  }
  const matrix4 to_world_oldest = affine_inverse(to_matrix4(oldest.camera));

  // 4. The interpolated camera.
  const glm::quat qa = unit_or_identity(glm::quat_cast(rotation_part(a.camera)));
  glm::quat qb = unit_or_identity(glm::quat_cast(rotation_part(b.camera)));
  float cosine = glm::dot(qa, qb);
  // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
  if (cosine < 0.0f) {
    qb = -qb;
    cosine = -cosine;
  }
  glm::quat q;
  const auto xf = static_cast<float>(x);
  // For nearly equal rotations sin(angle) approaches zero and the division below would break down,
  // so a straight mix is used; the normalization after it restores unit length.
  if (cosine > 0.99999988f) {
    q = qa * (1.0f - xf) + qb * xf;
  } else {
    const float angle = std::acos(cosine);
    q = (qa * std::sin((1.0f - xf) * angle) + qb * std::sin(xf * angle)) / std::sin(angle);
  }
  q = unit_or_identity(q);
  const glm::mat3 orientation = glm::mat3_cast(q);
  const std::array<double, 3> pa = camera_position(a.camera);
  const std::array<double, 3> pb = camera_position(b.camera);
  std::array<double, 3> position{};
  // The position is blended in the world and the translation derived from it with the blended
  // rotation. Blending the translation entries themselves would bend the path whenever the camera
  // turns.
  for (int e = 0; e < 3; ++e) position[e] = (1.0 - x) * pa[e] + x * pb[e];
  matrix4 camera{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) camera[row][column] = orientation[column][row];
    // Chosen so that the camera position lands on the view's origin: without rotation, a camera at
    // (0, 0, 5) gets the translation (0, 0, -5).
    camera[row][3] = -(camera[row][0] * position[0] + camera[row][1] * position[1] +
                       camera[row][2] * position[2]);
  }
  camera[3][3] = 1.0;
  bool turn_correction = false;
  std::array<std::array<double, 3>, 3> correction{};
  if (!cut) {
    camera_blend_active = true;
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row) {
        blended_camera_rotation[column * 3 + row] = orientation[column][row];
      }
    }
    if (a.turn_mode > 0 && b.turn_mode == 2 && (a.turn_hold < 1 || b.turn_hold < 1)) {
      const quaternion ta = unit_turn(a.camera_turn);
      const quaternion tb = unit_turn(b.camera_turn);
      // The turn from ta to tb is scaled as a rotation vector and applied to ta, so a difference
      // of 40 degrees at c = 0.25 adds 10 degrees to ta.
      vector3 v = log_rotation(multiply(tb, inverse(ta)));
      for (float& e : v) e = static_cast<float>(e * c);
      quaternion measured = multiply(exp_rotation(v), ta);
      const float l = std::sqrt(measured.x * measured.x + measured.y * measured.y +
                                measured.z * measured.z + measured.w * measured.w);
      measured = l > 0.0f
                     ? quaternion{measured.x / l, measured.y / l, measured.z / l, measured.w / l}
                     : quaternion{};
      const std::array<std::array<float, 3>, 3> turned = rotation_of(measured);
      // X: the measured turn against the entrywise blend of the two cameras' rotations.
      glm::dmat3 mixed;
      const glm::mat3 ra = rotation_part(a.camera), rb = rotation_part(b.camera);
      for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
          mixed[column][row] = (1.0 - c) * ra[column][row] + c * rb[column][row];
        }
      }
      // An entrywise mix of two rotations is in general no rotation itself, so its transpose would
      // not undo it and a full inverse is taken.
      const glm::dmat3 undo = glm::inverse(mixed);
      for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
          double sum = 0.0;
          // glm indexes the column first, so undo[column][k] is the entry in row k and the sum is
          // the ordinary product turned * undo. Applied to a pose, it takes out the mixed camera
          // rotation and puts in the measured one.
          for (int k = 0; k < 3; ++k) sum += double{turned[row][k]} * undo[column][k];
          correction[row][column] = sum;
        }
      }
      turn_correction = true;
    }
  }

  // 5. and 6. The slots.
  const matrix4 to_world_a = affine_inverse(to_matrix4(a.camera));
  const matrix4 to_world_b = affine_inverse(to_matrix4(b.camera));
  const auto light_of = [](const logic_slot& slot) {
    return std::array<float, 4>{slot.light[0], slot.light[1], slot.light[2],
                                slot.light_set ? 1.0f : 0.0f};
  };
  // Bends the path so that it leaves the first frame at the speed of the step before. d1 is the
  // motion of this step, before that of the previous one; both must be in the same space as pose.
  const auto corrected = [&](size_t k, const std::array<double, 3>& d1,
                             const std::array<double, 3>& before, pose_matrix& pose) {
    const int32_t p = pairing[k];
    if (!step_before || p < 0 || static_cast<size_t>(p) >= working.step_has_source.size() ||
        working.step_has_source[p] == 0) {
      return;
    }
    std::array<double, 3> d0{}, gap{};
    for (int e = 0; e < 3; ++e) {
      d0[e] = before[e] * step_ratio;
      gap[e] = d0[e] - d1[e];
    }
    // Only fairly steady motion is corrected. Expected 1.0 and actual 1.2 along a line differ by
    // 0.2, within 0.5 * 1.2 + 0.02 = 0.62; an object that stops differs by 1.0, above 0.52, and is
    // left alone.
    if (!(length_of(gap) <= 0.5 * std::max(length_of(d0), length_of(d1)) + 0.02)) return;
    // The weight is zero at x = 0 and x = 1, so both end poses stay exact. Its slope is 1 at the
    // start and 0 at the end: the whole gap acts on the starting speed and nothing on the final
    // one. At x = 0.5 it is 0.125.
    const double weight = x * (1.0 - x) * (1.0 - x);
    for (int e = 0; e < 3; ++e) pose[9 + e] = static_cast<float>(pose[9 + e] + gap[e] * weight);
  };
  for (size_t k = 0; k < n_slots; ++k) {
    const logic_slot& slot = b.slots[k];
    if (slot.identities.empty() || has_source[k] == 0) continue;
    const pose_matrix s = to_pose(sources[k]);
    const pose_matrix& t = slot.pose;
    const int32_t p = pairing[k];
    // An unpaired slot with id 1 has a source that is its own pose seen through the older camera,
    // so both world poses agree and it stands still in the world. Pinned slots and identified ones
    // with a nonzero kind are blended in the view instead.
    const bool world_path =
        !slot.centre_match && !pinned_identity(slot) &&
        ((slot.object_id == 1 && p < 0) || (identified(slot.object_id) && slot.kind == 0));
    if (world_path) {
      const pose_matrix wa = to_pose(affine_multiply(to_world_a, sources[k]));
      const pose_matrix wb = to_pose(affine_multiply(to_world_b, to_matrix4(t)));
      pose_matrix blend = linear_blend(wa, wb, x);
      if (basis_turned(wa.data(), wb.data())) turn_blend(wa, wb, x, blend);
      if (step_before && p >= 0 && static_cast<size_t>(p) < working.step_sources.size()) {
        std::array<double, 3> d1{}, before{};
        // The step's source is given in the view of the oldest frame and has to go through that
        // camera to be comparable with wa.
        const std::array<double, 3> earlier =
            position_of(to_pose(affine_multiply(to_world_oldest, working.step_sources[p])));
        for (int e = 0; e < 3; ++e) {
          d1[e] = double{wb[9 + e]} - wa[9 + e];
          before[e] = wa[9 + e] - earlier[e];
        }
        corrected(k, d1, before, blend);
      }
      blended_poses[k] = to_pose(affine_multiply(camera, to_matrix4(blend)));
    } else {
      blended_poses[k] = linear_blend(s, t, x);
      if (step_before && p >= 0 && static_cast<size_t>(p) < working.step_sources.size()) {
        std::array<double, 3> d1{}, before{};
        // In the view path each position stays relative to its own frame's camera. The translation
        // is in column 3 of a matrix4 but in entries 9 to 11 of a pose.
        const matrix4& earlier = working.step_sources[p];
        for (int e = 0; e < 3; ++e) {
          d1[e] = double{t[9 + e]} - s[9 + e];
          before[e] = s[9 + e] - earlier[e][3];
        }
        corrected(k, d1, before, blended_poses[k]);
      }
    }
    source_poses[k] = s;
    target_poses[k] = t;
    partner_lights[k] = light_of(p >= 0 ? a.slots[p] : slot);
    blended[k] = 1;
  }

  // 7. Objects that follow the camera turn by their camera weight.
  if (turn_correction) {
    for (size_t k = 0; k < n_slots; ++k) {
      const logic_slot& slot = b.slots[k];
      if (slot.identities.empty() || slot.centre_match || pinned_identity(slot) ||
          !identified(slot.object_id) || slot.kind == 0) {
        continue;
      }
      // A slot without a source still has to follow the measured turn, so it starts from its own
      // unmoved pose and joins the blend.
      if (blended[k] == 0) {
        blended_poses[k] = source_poses[k] = target_poses[k] = slot.pose;
        partner_lights[k] = light_of(slot);
        blended[k] = 1;
      }
      const double s =
          (1.0 - c) * camera_weight(a, slot.object_id) + c * camera_weight(b, slot.object_id);
      std::array<std::array<double, 3>, 3> m{};
      for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
          // Mixes the correction with the identity: s = 0 applies it in full, s = 1 leaves the
          // pose as it is. Weights 0 in a and 1 in b at c = 0.5 give s = 0.5, half of each.
          m[row][column] = (1.0 - s) * correction[row][column] + (row == column ? s : 0.0);
        }
      }
      blended_poses[k] = to_pose(left_affine_multiply(m, to_matrix4(blended_poses[k])));
    }
  }

  // 8. The log and the cut.
  if (cut) {
    if (board.log_smooth && !repeat_render) {
      std::array<double, 3> moved{};
      for (int e = 0; e < 3; ++e) moved[e] = pb[e] - pa[e];
      log_event("smooth", "M cut frame %d turn %.1f move %.2f\n", b.frame, turn * 180.0 / M_PI,
                length_of(moved));
    }
    // The poses above are already written at this point; clearing the flags is what takes the
    // slots out, and smoothed_object_matrix then returns its input unchanged.
    std::fill(blended.begin(), blended.end(), 0);
  } else {
    // 9. Annotations: anchored ones pair by anchor, others take the older
    // frame's object as their source.
    std::vector<int32_t>& anchor_pairing = working.anchor_pairing;
    // Kept apart from the camera pairing, where slots with id 1 end up unpaired as soon as the
    // camera alone explains their motion, although their sub-objects may still have partners.
    anchor_pairing.assign(n_slots, pairing_unpaired);
    std::unordered_map<uint64_t, int32_t> anchors;
    for (size_t m = 0; m < a.slots.size(); ++m) {
      const logic_slot& slot = a.slots[m];
      if (slot.object_id != 1 || slot.centre_match) continue;
      for (const object_record& record : slot.annotations) {
        if (record.has_matrix != 0 && record.anchor != 0) {
          // emplace does not overwrite, so an anchor found in several slots belongs to the first
          // of them.
          anchors.emplace(record.anchor, static_cast<int32_t>(m));
        }
      }
    }
    for (size_t k = 0; k < n_slots && !anchors.empty(); ++k) {
      const logic_slot& slot = b.slots[k];
      if (slot.object_id != 1 || slot.centre_match) continue;
      for (const object_record& record : slot.annotations) {
        if (record.has_matrix == 0 || record.anchor == 0) continue;
        const auto found = anchors.find(record.anchor);
        if (found == anchors.end()) continue;
        anchor_pairing[k] = found->second;
        break;
      }
    }
    // Has to come after the slots are blended, as it skips those without the flag, and before the
    // loop below, which leaves out records already matched here.
    match_annotations(a, b, anchor_pairing);

    // Objects of the older frame by (identity, object id); -1 when two share a key.
    std::unordered_map<uint64_t, int32_t> objects;
    for (size_t m = 0; m < a.slots.size(); ++m) {
      const logic_slot& slot = a.slots[m];
      if (!identified(slot.object_id) || slot.identities.empty() || slot.centre_match ||
          pinned_identity(slot)) {
        continue;
      }
      const uint64_t key =
          uint64_t{identity_of(slot)} << 32 | static_cast<uint32_t>(slot.object_id);
      const auto [entry, added] = objects.emplace(key, static_cast<int32_t>(m));
      if (!added) entry->second = -1;
    }
    std::unordered_map<uint32_t, matrix4> group_corrections;
    std::vector<int32_t> waiting;
    for (size_t k = 0; k < n_slots && !objects.empty(); ++k) {
      const logic_slot& slot = b.slots[k];
      if (blended[k] == 0 || slot.object_id != 1 || slot.centre_match) continue;
      // Maps the older view into the slot's own space, so that an object's pose there becomes
      // comparable with a record's matrix, which is relative to its slot.
      const matrix4 undo_source = affine_inverse(sources[k]);
      group_corrections.clear();
      waiting.clear();
      const std::vector<int32_t>& matches = annotation_matches[k];
      for (size_t j = 0; j < slot.annotations.size(); ++j) {
        const object_record& record = slot.annotations[j];
        if (record.has_matrix == 0 || record.anchor == 0 || record.object_number <= 1) continue;
        if (j < matches.size() && matches[j] >= 0) continue;
        const auto found = objects.find(uint64_t{record.polygon} << 32 | record.object_number);
        // Covers an unknown object as well as a key marked -1 for being shared, where no single
        // source can be chosen.
        if (found == objects.end() || found->second < 0) {
          waiting.push_back(static_cast<int32_t>(j));
          continue;
        }
        const matrix4 y = affine_multiply(undo_source, to_matrix4(a.slots[found->second].pose));
        std::array<double, 3> gap{};
        for (int e = 0; e < 3; ++e) gap[e] = y[e][3] - record.matrix[9 + e];
        // A record whose object lies more than 20 units off gets no source at all; it does not
        // join the waiting ones either.
        if (!(length_of(gap) <= 20.0)) continue;
        annotation_sources.push_back(
            {annotation_key(static_cast<int32_t>(k), static_cast<int32_t>(j)), to_pose(y)});
        // The change from the record's matrix to its source, kept for other records with the same
        // object number; the first one found stays.
        group_corrections.emplace(record.object_number,
                                  affine_multiply(y, affine_inverse(to_matrix4(record.matrix))));
      }
      // Runs after the whole direct pass, so a waiting record can use a correction found from a
      // later one in the list.
      for (int32_t j : waiting) {
        const object_record& record = slot.annotations[j];
        const auto found = group_corrections.find(record.object_number);
        if (found == group_corrections.end()) continue;
        annotation_sources.push_back(
            {annotation_key(static_cast<int32_t>(k), j),
             to_pose(affine_multiply(found->second, to_matrix4(record.matrix)))});
      }
    }
    // smoothed_object_matrix finds its entries by binary search and depends on this order.
    std::sort(annotation_sources.begin(), annotation_sources.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
  }

  // 10. Counts.
  count_blended_slots(b);
}

}  // namespace history
