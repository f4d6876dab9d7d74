// The replay car records captured with each frame's lists: one per racing
// car, in the layout the board's replay camera reads (render3d::car_pose),
// and the computer driver a car is, which the replay car panel names.
//
// The twelve views of a car, each a camera placed in car space (x right,
// y up, z forward) and given as the matrix from car space to that camera:
//   0  far chase camera, high behind the car
//   1  the driver's eyes, looking ahead (the in-car view)
//   2  beside the front left wheel, turned with its steering
//   3  near chase camera, low behind the car
//   4  beside the car on its right, looking at its middle
//   5  above the steering wheel, looking back at the driver's head
//   6-11  the same six cameras looking back (a half turn about y)

#include <cmath>
#include <cstring>

#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "machine/karvex.h"
#include "video/render3d/replay_camera.h"

namespace game::qd {

namespace {

constexpr uint32_t camera_matrix_address = 0x501b00;  // twelve floats
constexpr uint32_t view_angle_address = 0x50140a;     // 10-bit signed, the player's heading
constexpr uint32_t pose_wheel_positions = 0xff15ca;   // four of three floats
constexpr uint32_t scale_address = 0xff9e26;
constexpr uint32_t narrow_scale_address = 0x40dc8b;  // 1: the scale times 0.75
constexpr float units_per_radian = 10430.378f;

using vec3 = std::array<float, 3>;

// Where a view's camera sits and what it looks at, in car space.
struct view_place {
  vec3 from;
  vec3 to;
};
constexpr vec3 driver_head = {0.0f, 0.62f, 0.25f};
constexpr std::array<view_place, 6> views = {{
    {{0.0f, 2.0f, -6.5f}, {0.0f, 0.5f, 1.5f}},
    {driver_head, {0.0f, 0.57f, 10.0f}},
    {{0.0f, 0.3f, -0.6f}, {0.0f, 0.0f, 6.0f}},  // offsets from the front left wheel
    {{0.0f, 1.1f, -3.8f}, {0.0f, 0.5f, 2.5f}},
    {{3.0f, 0.9f, 0.4f}, {0.0f, 0.4f, 0.4f}},
    {{0.25f, 0.7f, 1.05f}, driver_head},
}};
constexpr int wheel_view = 2;

render3d::matrix34 to_matrix(const pose& p) {
  render3d::matrix34 m{};
  for (int row = 0; row < 3; ++row)
    for (int k = 0; k < 3; ++k) m[3 * row + k] = p.rows[row][k];
  for (int k = 0; k < 3; ++k) m[9 + k] = p.translation[k];
  return m;
}

int32_t to_angle(double radians) {
  return static_cast<int32_t>(std::lround(radians * units_per_radian));
}

// The camera at `from` looking at `to`, turned `turn` more about y.
pose camera_at(const vec3& from, const vec3& to, int32_t turn) {
  const float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
  pose camera;
  camera.translation = from;
  camera.turn(2, to_angle(std::atan2(-dx, dz)) + turn);
  camera.turn(1, to_angle(std::atan2(dy, std::hypot(dx, dz))));
  return camera;
}

// Car space to the camera's space: the inverse of the camera's placement.
render3d::matrix34 view_matrix(const pose& camera) {
  render3d::matrix34 v{};
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 0; k < 3; ++k) v[3 * axis + k] = camera.rows[k][axis];
  for (int k = 0; k < 3; ++k) {
    float dot = 0.0f;
    for (int j = 0; j < 3; ++j) dot += camera.translation[j] * camera.rows[k][j];
    v[9 + k] = -dot;
  }
  return v;
}

// The car in the game's view space: its record's angles and height, under
// the game's camera; the player's car is headed along the view angle at
// its own place.
render3d::matrix34 car_frame(const karvex& machine, uint32_t car, bool player) {
  const int32_t pitch = angle_at(machine, car + 0x4c);
  const int32_t roll = angle_at(machine, car + 0x50);
  const float height = ram_float(machine, car + 0x52);
  if (player) {
    int32_t heading = ram_half(machine, view_angle_address) & 0x3ff;
    if (heading >= 512) heading -= 1024;
    pose p;
    p.turn(2, heading * 64);
    p.turn(1, pitch);
    p.turn(0, roll);
    p.translation = {0.0f, height, 0.0f};
    return to_matrix(p);
  }
  const pose p = record_pose(machine, car, angle_at(machine, car + 0x4e), pitch, roll, height);
  render3d::matrix34 camera{};
  for (uint32_t k = 0; k < 12; ++k) camera[k] = ram_float(machine, camera_matrix_address + 4 * k);
  return render3d::compose_matrix(camera, to_matrix(p));
}

bool finite(std::span<const float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

render3d::car_pose car_record(const karvex& machine, uint32_t car, bool player,
                              const std::array<float, 2>& scale) {
  render3d::car_pose record;
  record.object_number = car;
  record.car_matrix = car_frame(machine, car, player);
  const vec3 wheel = {rom_float(machine, pose_wheel_positions),
                      rom_float(machine, pose_wheel_positions + 4),
                      rom_float(machine, pose_wheel_positions + 8)};
  const int32_t steering = -2 * angle_at(machine, car + 0x162);
  const int32_t heading = angle_at(machine, car + 0x4e);
  for (int b = 0; b < 12; ++b) {
    const int v = b % 6;
    const int32_t back = b < 6 ? 0 : 32768;
    vec3 from = views[v].from, to = views[v].to;
    int32_t turn = back;
    if (v == wheel_view) {
      for (int k = 0; k < 3; ++k) {
        from[k] += wheel[k];
        to[k] += wheel[k];
      }
      turn += steering;
    }
    const pose camera = camera_at(from, to, turn);
    record.view_matrices[b] = view_matrix(camera);
    std::memcpy(record.view_rotations[b].data(), record.view_matrices[b].data(), 9 * sizeof(float));
    // The camera's heading in 1/32 units of a turn, and its pitch as a
    // cosine scaled to the sky's 256 rows.
    const float forward_y = camera.rows[2][1];
    record.sky_scroll[b] = {
        static_cast<float>(
            ((heading + to_angle(std::atan2(-camera.rows[2][0], camera.rows[2][2]))) & 0xffff) >>
            5),
        256.0f * std::sqrt(std::max(0.0f, 1.0f - forward_y * forward_y))};
    record.projection_scale[b] = scale;
    record.view_ids[b] = b + 1;
  }
  record.rotations_valid = 1;
  if (!finite(record.car_matrix) || !finite({&record.view_matrices[0][0], 12 * 12})) {
    raise_fault("replay car pose", "QD replay camera: non-finite pose for car %06x", car);
  }
  if (!player) {
    const uint32_t descriptor = ram_word(machine, car + 0xa8);
    if (descriptor_address(descriptor) && rom_block(machine, descriptor, 8)) {
      record.valid = 1;
      record.texture_address = rom_word_unchecked(machine, descriptor + 4);
      record.polygon_address = rom_word_unchecked(machine, descriptor);
    }
  }
  return record;
}

}  // namespace

std::vector<game::object_pose> capture_object_poses(const karvex& machine) {
  std::vector<game::object_pose> out;
  std::array<float, 2> scale{};
  try {
    const float s = rom_float(machine, scale_address);
    const float a = std::isfinite(s) ? s : 0.0f;
    scale = {a, ram_byte(machine, narrow_scale_address) == 1 ? a * 0.75f : a};
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    return out;
  }
  const uint32_t player = ram_word(machine, player_car_address);
  for (int k = 0; k < car_record_count; ++k) {
    const uint32_t car = car_records_address + car_record_bytes * static_cast<uint32_t>(k);
    if (!(ram_word(machine, car) & 0x80000000u)) continue;
    try {
      game::object_pose record;
      record.bytes = render3d::car_pose_bytes(car_record(machine, car, car == player, scale));
      out.push_back(record);
    } catch (const game_data_fault& fault) {
      report_fault(fault);
    }
  }
  return out;
}

namespace {

uint32_t driver_entry(const karvex& machine, uint32_t car) {
  const uint32_t course = ram_byte(machine, course_address);
  if (course > 2) return 0;
  const uint32_t table = rom_word(machine, driver_tables + 4 * course);
  if (!rom_block(machine, table, 1)) raise_rom_fault(table);
  const uint32_t count = machine.images().maincpu[table];
  const uint16_t word = ram_half(machine, car + 0xa6);
  for (uint32_t f = 0; f < count; ++f) {
    const uint32_t entry = table + 1 + 16 * f;
    if (rom_half(machine, entry + 12) <= word && word <= rom_half(machine, entry + 14))
      return entry;
  }
  return 0;
}

}  // namespace

uint32_t computer_driver_entry(const karvex& machine, uint32_t car) {
  if (car_index(car) < 0 || car == ram_word(machine, player_car_address) ||
      car_is_racer(machine, car)) {
    return 0;
  }
  try {
    return driver_entry(machine, car);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    return 0;
  }
}

}  // namespace game::qd
