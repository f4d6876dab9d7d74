// The replay camera: the followed car and its matrix, the chosen view's
// matrix (a pose relative to the car or one of its recorded views, blended
// with the older logic frame), the checks, and the camera matrix with its sky
// shift.
#include "video/render3d/replay_camera.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "base/log/log.h"
#include "video/render3d/render_state.h"

namespace render3d {

namespace {

using rows3 = std::array<std::array<double, 3>, 3>;

// The rotation of a matrix in row form: row i is the image of axis i.
rows3 rotation_rows(const matrix34& m) {
  rows3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = m[3 * i + j];
  }
  return r;
}

// Points are row vectors here, so the product a.b applies a first and then b.
rows3 multiply(const rows3& a, const rows3& b) {
  rows3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    }
  }
  return r;
}

double determinant(const rows3& r) {
  return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
         r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

// Cofactors over the determinant.
rows3 inverse(const rows3& r, double det) {
  // Divides by `det` unchecked, so the caller must rule out a zero determinant first, as
  // replay_camera does.
  rows3 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The cyclic indices build in both the cofactor's sign and the transpose. For i = 0, j = 1
      // they are 2, 0, 1, 2, which gives r[2][1] * r[0][2] - r[2][2] * r[0][1], already negated.
      const int a0 = (j + 1) % 3, a1 = (j + 2) % 3, b0 = (i + 1) % 3, b1 = (i + 2) % 3;
      out[i][j] = (r[a0][b0] * r[a1][b1] - r[a0][b1] * r[a1][b0]) / det;
    }
  }
  return out;
}

bool all_finite(std::span<const float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

struct quaternion {
  double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

// The largest-component method; a rotation of no length gives the identity.
quaternion to_quaternion(const std::array<float, 9>& m) {
  const auto r = [&m](int i, int j) { return static_cast<double>(m[3 * i + j]); };
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  quaternion q;
  // Each branch divides by four times the component it takes as the largest, which keeps the
  // divisor away from zero. A half turn about x has the diagonal 1, -1, -1 and trace -1, so the
  // second branch runs with s = 4 and gives x = 1, w = 0.
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    q = {0.25 * s, (r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s};
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0;
    q = {(r(2, 1) - r(1, 2)) / s, 0.25 * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s};
  } else if (r(1, 1) > r(2, 2)) {
    const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0;
    q = {(r(0, 2) - r(2, 0)) / s, (r(0, 1) + r(1, 0)) / s, 0.25 * s, (r(1, 2) + r(2, 1)) / s};
  } else {
    const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0;
    q = {(r(1, 0) - r(0, 1)) / s, (r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25 * s};
  }
  const double l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  // Written as a negated test so that a NaN length, which fails every comparison, also ends in the
  // identity.
  if (!(l > 0.0) || !std::isfinite(l)) return {};
  return {q.w / l, q.x / l, q.y / l, q.z / l};
}

// Expects a unit quaternion. The linear branch of slerp does not renormalise, but its inputs are
// so close that the length stays almost exactly 1.
rows3 rotation_of(const quaternion& q) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// From a towards b by t; b is negated first when they point apart, and
// nearly equal ones are mixed linearly.
quaternion slerp(const quaternion& a, quaternion b, double t) {
  double d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  // q and -q are the same rotation, so flipping one end changes nothing but the path: without it
  // the blend would go the long way round.
  if (d < 0.0) {
    b = {-b.w, -b.x, -b.y, -b.z};
    d = -d;
  }
  // For nearly equal ends sin(angle) approaches zero, and the weights below would become 0 / 0
  // when they are identical.
  if (d > 0.9999999) {
    return {a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
            a.z + (b.z - a.z) * t};
  }
  const double angle = std::acos(std::min(d, 1.0));
  const double s = std::sin(angle);
  const double ka = std::sin((1.0 - t) * angle) / s, kb = std::sin(t * angle) / s;
  return {a.w * ka + b.w * kb, a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
}

// Both a null pointer and an empty function count as "no"; calling an empty std::function would
// throw.
bool accepts(const std::function<bool(uint32_t, uint32_t)>* hook, uint32_t object, uint32_t word) {
  return hook != nullptr && *hook && (*hook)(object, word);
}

// The result points into the caller's span and lives only as long as the poses there; null when
// the car has none.
const car_pose* pose_of(std::span<const car_pose> poses, uint32_t car) {
  for (const car_pose& p : poses) {
    if (p.object_number == car) return &p;
  }
  return nullptr;
}

float lerp(float a, float b, float t) {
  return a + (b - a) * t;
}

// b + (d - period n) t with d = a - b and n = d / period rounded, halves away
// from zero: the nearer way round a scroll of that period.
float wrapped_blend(float older, float newer, float t, float period) {
  // With period 2048, older 2000 and newer 40, d is -1960 and rounds to -1 period, so the step is
  // +88 and t = 0.5 gives 2044. The result is not wrapped back: t = 1 gives 2088, not 40.
  const float d = newer - older;
  return older + (d - period * std::round(d / period)) * t;
}

}  // namespace

car_pose read_car_pose(const std::array<uint8_t, 1316>& bytes) {
  car_pose pose;
  // The copy covers the whole array because car_pose is asserted to be 1316 bytes, and it needs no
  // particular alignment of the source bytes.
  std::memcpy(&pose, bytes.data(), sizeof pose);
  return pose;
}

std::array<uint8_t, 1316> car_pose_bytes(const car_pose& pose) {
  // Member by member, so the padding bytes are zero and equal poses give
  // equal bytes.
  std::array<uint8_t, 1316> bytes{};
  const auto put = [&bytes](size_t at, const auto& member) {
    std::memcpy(bytes.data() + at, &member, sizeof member);
  };
  // A member added to car_pose needs its own line here, or its bytes stay zero and the value is
  // lost on the way through the history.
  put(offsetof(car_pose, object_number), pose.object_number);
  put(offsetof(car_pose, view_matrices), pose.view_matrices);
  put(offsetof(car_pose, view_rotations), pose.view_rotations);
  put(offsetof(car_pose, rotations_valid), pose.rotations_valid);
  put(offsetof(car_pose, sky_scroll), pose.sky_scroll);
  put(offsetof(car_pose, projection_scale), pose.projection_scale);
  put(offsetof(car_pose, view_ids), pose.view_ids);
  put(offsetof(car_pose, car_matrix), pose.car_matrix);
  put(offsetof(car_pose, valid), pose.valid);
  put(offsetof(car_pose, texture_address), pose.texture_address);
  put(offsetof(car_pose, polygon_address), pose.polygon_address);
  return bytes;
}

std::vector<uint32_t> replay_camera_cars(std::span<const replay_slot> slots,
                                         std::span<const car_pose> poses,
                                         const std::function<bool(uint32_t, uint32_t)>* hook) {
  std::vector<uint32_t> cars;
  // Without a usable hook only slots marked as cars count; the words, extra records and poses all
  // need the hook to be recognised.
  const bool has_hook = hook != nullptr && *hook;
  for (const replay_slot& slot : slots) {
    if (slot.skipped) continue;
    if (slot.is_car) {
      cars.push_back(slot.object_number);
    } else if (has_hook) {
      for (uint32_t w : slot.words) {
        if ((*hook)(slot.object_number, w)) {
          cars.push_back(slot.object_number);
          // One accepted word is enough to list the slot's object.
          break;
        }
      }
    }
    if (!has_hook) continue;
    // Extra records are checked even when the slot itself is a car, since each carries its own
    // object number and may belong to another one.
    for (const game::extra_model& record : slot.extra_records) {
      if (record.has_matrix && (*hook)(record.object_number, record.polygon)) {
        cars.push_back(record.object_number);
      }
    }
  }
  if (has_hook) {
    // Recorded poses add cars that no slot draws; replay_camera can still show those through a
    // recorded view.
    for (const car_pose& pose : poses) {
      if (pose.valid && (*hook)(pose.object_number, pose.polygon_address)) {
        cars.push_back(pose.object_number);
      }
    }
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first: 7, 3, 7 becomes
  // 3, 7, 7 and then 3, 7.
  std::sort(cars.begin(), cars.end());
  cars.erase(std::unique(cars.begin(), cars.end()), cars.end());
  return cars;
}

bool find_car_matrix(std::span<const replay_slot> slots, uint32_t car, matrix34& out, bool strict,
                     const std::function<bool(uint32_t, uint32_t)>* hook,
                     const replay_lookups* lookups) {
  // The first match in slot order wins, and a slot is tried before its own extra records. `out` is
  // written only when a match is found, so a caller's earlier matrix survives a false result.
  const bool smoothed = lookups != nullptr;
  for (size_t k = 0; k < slots.size(); ++k) {
    const replay_slot& slot = slots[k];
    if (slot.skipped) continue;
    const auto slot_index = static_cast<int32_t>(k);
    bool word_found = false;
    uint32_t word = 0;
    // The accepted word is looked for even when the car flag alone would do, because it is also
    // the key for the smoothed look-up below.
    if (slot.object_number == car) {
      for (uint32_t w : slot.words) {
        if (accepts(hook, car, w)) {
          word_found = true;
          word = w;
          break;
        }
      }
    }
    // In strict mode the car flag is not enough: one of the slot's words must be accepted by the
    // hook.
    if (slot.object_number == car && ((!strict && slot.is_car) || word_found)) {
      out = slot.matrix;
      matrix34 blended{};
      // When the history has no blended matrix, the slot's own matrix stays in `out`. Key 0 stands
      // in when the slot matched by its flag alone.
      if (smoothed && lookups->smoothed_matrix &&
          lookups->smoothed_matrix(slot_index, word_found ? word : 0, blended)) {
        out = blended;
      }
      return true;
    }
    for (size_t j = 0; j < slot.extra_records.size(); ++j) {
      const game::extra_model& record = slot.extra_records[j];
      if (record.object_number != car || !record.has_matrix ||
          !accepts(hook, car, record.polygon)) {
        continue;
      }
      matrix34 parent = slot.matrix;
      matrix34 own = record.matrix;
      // Parent and own matrix are blended separately and fall back separately, so a missing answer
      // for one still lets the other be smoothed.
      if (smoothed) {
        matrix34 blended{};
        if (lookups->smoothed_matrix &&
            lookups->smoothed_matrix(slot_index, record.polygon, blended)) {
          parent = blended;
        }
        if (lookups->smoothed_object_matrix) {
          lookups->smoothed_object_matrix(slot_index, static_cast<int32_t>(j), record.matrix, own);
        }
      }
      out = compose_matrix(parent, own);
      return true;
    }
  }
  return false;
}

replay_camera_outputs replay_camera(const replay_camera_inputs& in) {
  replay_camera_outputs out;
  const replay_camera_request& request = in.request;
  if (!in.isolated_playback || !request.valid || in.free_camera_on || in.list == nullptr) {
    return out;
  }
  // Doubles as the strict flag of find_car_matrix: a mounted or recorded view accepts only a slot
  // or record whose word the hook confirms.
  const bool follow = request.mounted || request.recorded_view;
  const replay_lookups* lookups = in.smoothed ? &in.lookups : nullptr;

  // The followed car and its matrix M.
  matrix34 m{};
  bool found = false;
  bool has_car = false;
  uint32_t car = 0;
  // The car comes from the request, else from the live list's camera object, else, when smoothing,
  // from the first car slot drawn. A named car sets `has_car` even if no slot holds it, so its
  // pose can still serve a recorded view.
  if (request.car != 0) {
    car = request.car;
    has_car = true;
    found = find_car_matrix(in.drawn_slots, car, m, follow, in.is_replay_car, lookups);
  } else if (!in.smoothed) {
    if (in.camera_seen) {
      const list_reader list{in.list};
      const uint32_t i = in.camera_word;
      // Each matrix element takes two of the list's 16-bit words, hence the step of 2; element 11
      // is read at word i + 24.
      for (uint32_t k = 0; k < 12; ++k) m[k] = list.real(i + 2 + 2 * k);
      if (i < in.object_numbers.size()) {
        car = static_cast<uint32_t>(in.object_numbers[i]);
        has_car = true;
        found = follow ? find_car_matrix(in.drawn_slots, car, m, true, in.is_replay_car, nullptr)
                       : true;
      } else {
        // With no object number for that word, an ordinary relative view can still use the matrix
        // just read, but a mounted one cannot, as its car is unknown.
        found = !follow;
      }
    }
  } else {
    for (size_t k = 0; k < in.drawn_slots.size(); ++k) {
      const replay_slot& slot = in.drawn_slots[k];
      if (!slot.is_car) continue;
      car = slot.object_number;
      has_car = true;
      m = slot.matrix;
      matrix34 blended{};
      if (in.lookups.smoothed_matrix &&
          in.lookups.smoothed_matrix(static_cast<int32_t>(k), 0, blended)) {
        m = blended;
      }
      found =
          follow ? find_car_matrix(in.drawn_slots, car, m, true, in.is_replay_car, lookups) : true;
      break;
    }
  }
  // The pose must come from the same frame as the matrix: the drawn logic frame when smoothing,
  // the live list otherwise.
  const car_pose* pose =
      has_car ? pose_of(in.smoothed ? in.drawn_poses : in.list_poses, car) : nullptr;

  // The view matrix V, in row form, and the camera rotation from the views.
  matrix34 v{};
  bool rotations_blended = false;
  quaternion turned;
  if (!request.recorded_view) {
    if (!found) return out;
    float x = request.x, y = request.y, z = request.z, yaw = request.yaw;
    if (in.look_back_view) {
      yaw += std::numbers::pi_v<float>;
      // Looking back from an unmounted camera also moves it to the opposite side of the car, so an
      // offset of z = -5 becomes 5. A mounted camera keeps its place and only turns.
      if (!request.mounted) {
        x = -x;
        z = -z;
      }
    }
    const float sp = std::sin(request.pitch), cp = std::cos(request.pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    v = {cy, -sp * sy, sy * cp, 0.0f, cp, sp, -sy, -sp * cy, cy * cp, 0.0f, 0.0f, 0.0f};
    // The translation sends the camera's position (x, y, z) to the origin of view space. With yaw
    // and pitch zero the rotation is the identity and the translation is simply -x, -y, -z.
    for (int j = 0; j < 3; ++j) v[9 + j] = -(x * v[j] + y * v[3 + j] + z * v[6 + j]);
  } else {
    if (pose == nullptr) return out;
    // No slot supplies the car, so its matrix comes from the pose, and the car is handed out as an
    // extra object to be drawn.
    if (!found) {
      if (!pose->valid) return out;
      m = pose->car_matrix;
      out.extra_object_valid = true;
      out.extra_object = game::extra_model{.texture = pose->texture_address,
                                           .polygon = pose->polygon_address,
                                           .size = 0,
                                           .object_number = car,
                                           .matrix = m,
                                           .has_matrix = 1,
                                           .brightness = 1.0f};
    }
    // Looking back uses the second half of the twelve views: view 2 becomes index 8. The clamp
    // keeps a stray request inside the arrays.
    const size_t b =
        static_cast<size_t>(std::clamp(request.view, 0, 5)) + (in.look_back_view ? 6 : 0);
    v = pose->view_matrices[b];
    std::array<float, 2> s = pose->sky_scroll[b];
    std::array<float, 2> a = pose->projection_scale[b];
    const car_pose* older =
        in.smoothed && in.frame1_drawn && !in.cut ? pose_of(in.frame0_poses, car) : nullptr;
    const float t = in.weight;
    if (older != nullptr) {
      // The extra object's matrix is replaced along with M, so the drawn car and the camera
      // following it stay in step.
      if (out.extra_object_valid && older->valid) {
        for (size_t k = 0; k < 12; ++k) m[k] = lerp(older->car_matrix[k], m[k], t);
        out.extra_object.matrix = m;
      }
      // A changed id means another view, so the newer values are kept unblended instead of
      // sweeping between the two.
      if (older->view_ids[b] == pose->view_ids[b]) {
        for (size_t k = 0; k < 12; ++k) v[k] = lerp(older->view_matrices[b][k], v[k], t);
        s[0] = wrapped_blend(older->sky_scroll[b][0], s[0], t, 2048.0f);
        s[1] = lerp(older->sky_scroll[b][1], s[1], t);
        a = {lerp(older->projection_scale[b][0], a[0], t),
             lerp(older->projection_scale[b][1], a[1], t)};
        // Mixing matrix elements linearly does not keep a rotation rigid, so the rotation is
        // blended as quaternions when all three inputs exist. The blended V still supplies the
        // translation.
        if (in.camera_rotation_valid && older->rotations_valid && pose->rotations_valid) {
          rotations_blended = true;
          turned = slerp(to_quaternion(older->view_rotations[b]),
                         to_quaternion(pose->view_rotations[b]), t);
        }
      }
    }
    if (request.car == 0 && request.view < 4 && in.previous_scroll) {
      float s1 = 0.0f, s2 = 0.0f;
      if (in.lookups.smoothed_scroll) in.lookups.smoothed_scroll(request.view, s1, s2);
      // Only 9 bits of the live scroll are known, so s[0] moves to the nearest value that agrees
      // with them modulo 512. With s[0] = 500 and a live scroll of 10, d is -490, the step is +22
      // and the result 522.
      const float d = (static_cast<float>(in.scroll_words[0] & 0x1ff) - s1) - s[0];
      s[0] += d - 512.0f * std::round(d / 512.0f);
      s[1] = static_cast<float>(in.scroll_words[1] & 0x3ff) + s2;
    }
    // Recorded poses are game data: values that are not finite are not taken.
    if (all_finite(s)) {
      out.sky_scroll = s;
      out.sky_scroll_valid = true;
    }
    if (all_finite(a) && a[0] > 0.0f && a[1] > 0.0f) {
      out.projection_scale = a;
      out.projection_scale_valid = true;
    }
  }

  const rows3 rm = rotation_rows(m);
  const double det = determinant(rm);
  // Checked before the inverse is taken, since it divides by the determinant. A car matrix scaled
  // by 0.00001 on every axis has a determinant near 1e-15 and is refused.
  if (!all_finite(m) || !all_finite(v) || !std::isfinite(det) || std::fabs(det) < 1e-12) {
    log_event("camera", "Replay camera: invalid car matrix\n");
    return out;
  }
  rows3 k{};
  if (rotations_blended) {
    const rows3 r = rotation_of(turned);
    const std::array<float, 9>& bb = in.camera_rotation;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // K is B transposed times R; for a rotation the transpose is the inverse, so neither the
        // car matrix nor its determinant enters here.
        for (int n = 0; n < 3; ++n) k[i][j] += bb[3 * n + i] * r[n][j];
      }
    }
  } else {
    // M takes car space to the game's view and V takes it to the replay view, so undoing M and
    // applying V leads from one view to the other.
    k = multiply(inverse(rm, det), rotation_rows(v));
  }
  std::array<double, 12> camera{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) camera[3 * i + j] = k[j][i];
  }
  for (int j = 0; j < 3; ++j) {
    // Chosen so that the car's origin lands where V puts it. With K the identity, the car at z =
    // 10 and V's translation at z = 5, t is -5 and the origin maps to 5.
    double t = v[9 + j];
    for (int n = 0; n < 3; ++n) t -= static_cast<double>(m[9 + n]) * k[n][j];
    camera[9 + j] = t;
  }
  // A nearly singular car matrix can still give a camera beyond floats.
  for (double c : camera) {
    // The negated test also refuses NaN, and the limit lies just below the largest float, so the
    // casts that follow cannot overflow.
    if (!(std::fabs(c) <= 3.0e38)) {
      log_event("camera", "Replay camera: invalid car matrix\n");
      return out;
    }
  }
  for (size_t n = 0; n < 12; ++n) out.matrix[n] = static_cast<float>(camera[n]);
  // The heading grows with the angle, a quarter turn giving about 512, while the pitch follows the
  // matrix element directly: k[2][1] = 0.5 gives -128. An identity K gives no shift.
  out.sky_shift = {static_cast<float>(std::atan2(-k[2][0], k[0][0]) * 325.9493),
                   static_cast<float>(-256.0 * k[2][1])};
  out.active = true;
  return out;
}

void place_replay_camera_outputs(renderer_state& r, const replay_camera_outputs& out) {
  // Values are copied even when `out` is inactive, so default outputs overwrite what the previous
  // frame left. The sky shift and sky scroll are not passed on here.
  r.cameras.replay_camera_active = out.active;
  r.cameras.replay_camera = out.matrix;
  r.replay.projection_scale_valid = out.projection_scale_valid;
  r.replay.projection_scale = out.projection_scale;
  r.replay.extra_object_valid = out.extra_object_valid;
  r.replay.extra_texture = out.extra_object.texture;
  r.replay.extra_polygon = out.extra_object.polygon;
  r.replay.extra_size = out.extra_object.size;
  r.replay.extra_object_number = out.extra_object.object_number;
  r.replay.extra_matrix = out.extra_object.matrix;
}

}  // namespace render3d
