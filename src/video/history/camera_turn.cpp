// The camera's smoothed orientation and turn rate per logic frame, tracked
// across frames so that a turning camera can be blended along its turn, and
// the per-object records that tell whether an object moves with the camera or
// with the world.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "board/game/records.h"
#include "video/history/frame_history.h"
#include "video/history/matrices.h"

namespace history {

namespace {

constexpr float one_degree = 0.017453292f;
constexpr float quarter_degree = 0.004363323f;
constexpr float cos30 = 0.8660254f;
constexpr double largest_unchanged_turn = 0.43633232;  // 25 degrees

vector3 scaled(const vector3& v, float k) {
  return {v[0] * k, v[1] * k, v[2] * k};
}

vector3 sum(const vector3& a, const vector3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

// Stored orientations put w first, while quaternion takes x, y, z, w. Each write to camera_turn
// below makes the opposite swap.
quaternion from_stored(const std::array<float, 4>& wxyz) {
  return {wxyz[1], wxyz[2], wxyz[3], wxyz[0]};
}

}  // namespace

bool cameras_differ(const std::array<float, 12>& a, const std::array<float, 12>& b,
                    float tolerance) {
  if (rotation_angle(a, b) > largest_unchanged_turn) return true;
  // Negating "at most" makes a NaN distance count as a difference.
  return !(distance(camera_position(a), camera_position(b)) <= tolerance);
}

// Compares frame with the member newer, so it must run before frame takes that place. turn_mode
// ends as 0 without a valid camera, 1 when tracking starts afresh from the raw orientation with no
// rate, and 2 when a turn from the previous frame was measured.
void frame_history::compute_camera_turn(logic_frame& frame) const {
  frame.measured_turn = {};
  frame.turn_mode = 0;
  frame.turn_hold = 0;
  if (!frame.camera_valid) return;
  const logic_frame& previous = newer;
  const game::presentation* rules = board.presentation;
  // Without a presentation the tolerance is 0, so any change of camera position ends the tracking.
  const float tolerance = rules != nullptr ? rules->motion_limit : 0.0f;

  const quaternion q = rotation_quaternion(frame.camera);
  frame.turn_mode = 1;
  quaternion orientation = q;
  vector3 rate{};

  const auto finish = [&] {
    // A zero quaternion cannot be normalised and becomes the identity rotation.
    const float n = std::sqrt(orientation.x * orientation.x + orientation.y * orientation.y +
                              orientation.z * orientation.z + orientation.w * orientation.w);
    if (n > 0.0f) {
      frame.camera_turn = {orientation.w / n, orientation.x / n, orientation.y / n,
                           orientation.z / n};
    } else {
      frame.camera_turn = {1.0f, 0.0f, 0.0f, 0.0f};
    }
    frame.turn_rate = rate;
  };

  if (!previous.camera_valid || previous.turn_mode == 0) return finish();

  // The rotation vector that takes the previous camera's orientation to this one; its length is
  // the angle in radians.
  const vector3 r = log_rotation(multiply(q, inverse(rotation_quaternion(previous.camera))));
  const vector3 v = previous.measured_turn;
  bool accepted = false;
  if (rules != nullptr && rules->motion_flag != 0 && previous.turn_mode == 2) {
    const float lr = length(r), lv = length(v);
    // A fast but steady turn may pass the 25 degree limit of cameras_differ: at most twice the
    // last turn, within 30 degrees of its axis, with the camera in place. After a turn of 20
    // degrees, up to 40 are accepted.
    accepted =
        lr <= 2.0f * lv && dot(r, v) >= lv * lr * cos30 &&
        distance(camera_position(frame.camera), camera_position(previous.camera)) <= tolerance;
  }
  if (!accepted && cameras_differ(previous.camera, frame.camera, tolerance)) return finish();

  frame.turn_mode = 2;
  frame.measured_turn = r;
  // The first measured turn has no earlier rate to smooth against, so it becomes the rate itself
  // and the orientation stays raw.
  if (previous.turn_mode == 1) {
    rate = r;
    return finish();
  }

  // Both turns must exceed a small angle, so that jitter around rest is not taken for a reversal.
  if (length(r) > one_degree && length(v) > quarter_degree && dot(r, v) < 0.0f) {
    // The turn reversed: the raw camera for a while, then tracking again.
    frame.turn_hold = 8;
    frame.camera_turn = {q.w, q.x, q.y, q.z};
    frame.turn_rate = r;
    return;
  }
  frame.turn_hold = std::max(previous.turn_hold - 1, 0);
  // The reversal frame has hold 8 and the frames after it 7 down to 1, all of them raw. The frame
  // that finds a previous hold of 1 smooths again, starting from its own turn because the older
  // rate belongs to the hold.
  if (previous.turn_hold > 1) {
    frame.camera_turn = {q.w, q.x, q.y, q.z};
    frame.turn_rate = r;
    return;
  }
  const vector3 base = previous.turn_hold == 1 ? r : previous.turn_rate;
  const quaternion predicted = multiply(exp_rotation(base), from_stored(previous.camera_turn));
  const vector3 error = log_rotation(multiply(q, inverse(predicted)));
  // The prediction is moved 0.4 of the way to the measured orientation, and the rate takes up 0.1
  // of the error.
  quaternion estimate = multiply(exp_rotation(scaled(error, 0.4f)), predicted);
  rate = sum(base, scaled(error, 0.1f));
  const vector3 rest = log_rotation(multiply(q, inverse(estimate)));
  const float rest_length = length(rest);
  if (rest_length > one_degree) {
    // Limits the lag behind the camera to one degree. An error of 5 degrees leaves 3 after the
    // first correction; k = 2/3 then moves the estimate 2 more, and the rate gains 0.5 + 1 = 1.5
    // degrees in total.
    const float k = 1.0f - one_degree / rest_length;
    estimate = multiply(exp_rotation(scaled(rest, k)), estimate);
    rate = sum(rate, scaled(rest, 0.5f * k));
  }
  orientation = estimate;
  finish();
}

// Needs compute_camera_turn to have run on the same frame, and newer to be the frame before.
// Outside mode 2 the list stays empty, so the next frame finds no history and each object starts
// over.
void frame_history::compute_object_motion(logic_frame& frame) const {
  frame.object_motion.clear();
  if (frame.turn_mode != 2) return;
  // M = R(turn) * transpose(camera rotation).
  const auto turn = rotation_of(from_stored(frame.camera_turn));
  std::array<std::array<float, 3>, 3> m{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      float s = 0.0f;
      // transpose(C)[k][column] = C[column][k] = camera[k * 3 + column]
      for (int k = 0; k < 3; ++k) s += turn[row][k] * frame.camera[k * 3 + column];
      m[row][column] = s;
    }
  }

  // Which slots make a record: those that pass the tests, the first of each id.
  const auto qualifies = [](const logic_slot& slot) {
    if (slot.centre_match || slot.kind == 0) return false;
    // The unsigned cast lets negative ids pass; only 0 and 1 are excluded.
    if (static_cast<uint32_t>(slot.object_id) <= 1 || slot.identities.empty()) return false;
    if (!(slot.pose[11] > 0.0f)) return false;
    const vector3 t{slot.pose[9], slot.pose[10], slot.pose[11]};
    return std::isfinite(length(t));  // no direction to follow otherwise
  };
  std::vector<std::pair<int32_t, uint32_t>> candidates;  // id, slot index
  for (size_t i = 0; i < frame.slots.size(); ++i) {
    if (qualifies(frame.slots[i])) {
      candidates.emplace_back(frame.slots[i].object_id, static_cast<uint32_t>(i));
    }
  }
  // Sorting by id, then slot index, puts the lowest slot of each id first in its run: (7,4),
  // (3,9), (7,2) becomes (3,9), (7,2), (7,4), which marks slots 9 and 2. The marks let the records
  // be written in slot order.
  std::sort(candidates.begin(), candidates.end());
  std::vector<uint8_t> first_of_id(frame.slots.size(), 0);
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (k == 0 || candidates[k].first != candidates[k - 1].first) {
      first_of_id[candidates[k].second] = 1;
    }
  }
  // The previous frame's last record of each id.
  std::vector<std::pair<int32_t, uint32_t>> previous;  // id, record index
  previous.reserve(newer.object_motion.size());
  for (size_t i = 0; i < newer.object_motion.size(); ++i) {
    previous.emplace_back(newer.object_motion[i].id, static_cast<uint32_t>(i));
  }
  std::sort(previous.begin(), previous.end());
  frame.object_motion.reserve(candidates.size());

  for (size_t i = 0; i < frame.slots.size(); ++i) {
    if (first_of_id[i] == 0) continue;
    const logic_slot& slot = frame.slots[i];
    const vector3 t{slot.pose[9], slot.pose[10], slot.pose[11]};
    const float l = length(t);
    // qualifies required pose[11] > 0 and a finite length, so l is not zero here.
    const vector3 d = scaled(t, 1.0f / l);
    vector3 e = d;
    // During a hold the stored orientation is the raw camera's, so e stays equal to d.
    if (frame.turn_hold <= 0) {
      for (int row = 0; row < 3; ++row)
        e[row] = m[row][0] * d[0] + m[row][1] * d[1] + m[row][2] * d[2];
    }

    object_motion_record before{};
    // The largest index as second key lands just past the last record of the id, so the element
    // before it is that record, if the id occurs at all.
    const auto after = std::upper_bound(previous.begin(), previous.end(),
                                        std::pair<int32_t, uint32_t>{slot.object_id, UINT32_MAX});
    if (after != previous.begin() && std::prev(after)->first == slot.object_id) {
      before = newer.object_motion[std::prev(after)->second];
    }
    const int32_t n = before.sightings;
    object_motion_record record;
    record.id = slot.object_id;
    record.d = d;
    record.d_prev = before.d;
    record.e = e;
    record.e_prev = before.e;
    record.sightings = std::min(n + 1, 2);
    // A second difference needs three directions, this one and two earlier, so the jitter values
    // and the weight are carried over until two sightings exist.
    if (n < 2) {
      record.camera_jitter = before.camera_jitter;
      record.world_jitter = before.world_jitter;
      record.camera_weight = before.camera_weight;
    } else {
      const auto second_difference = [](const vector3& a, const vector3& b, const vector3& c) {
        // Zero for a steady movement: 1, 3, 5 gives 5 - 6 + 1 = 0, while 1, 3, 4 gives a length of
        // 1.
        return length({a[0] - 2 * b[0] + c[0], a[1] - 2 * b[1] + c[1], a[2] - 2 * b[2] + c[2]});
      };
      record.camera_jitter =
          0.75f * before.camera_jitter + 0.25f * second_difference(d, before.d, before.d_prev);
      record.world_jitter =
          0.75f * before.world_jitter + 0.25f * second_difference(e, before.e, before.e_prev);
      // The steadier of the two directions wins, a tie going to the camera. The weight needs four
      // steps from 0 to 1, so a single noisy frame cannot flip it.
      const float step = record.camera_jitter <= record.world_jitter ? 0.25f : -0.25f;
      record.camera_weight = std::clamp(before.camera_weight + step, 0.0f, 1.0f);
    }
    frame.object_motion.push_back(record);
  }
}

}  // namespace history
