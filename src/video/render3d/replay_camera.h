// The replay camera of an isolated playback machine: the matrix that carries
// every view-space point of the game's camera into a camera following a
// chosen car (one of its recorded views, or a pose relative to it), with the
// sky scroll, sky shift and projection scale of that view, and an extra
// object that draws the car when the list does not. The cars that can be
// followed and a car's matrix are found in a logic frame's slots.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "video/render3d/object_records.h"
#include "video/render3d/transforms.h"

namespace render3d {

struct list_reader;

// One car's recorded views and matrix, as the game captures them each frame
// (the 1316 bytes the frame history keeps, in this layout). Matrices are
// three axis images then the translation: p maps to p.R + T.
struct car_pose {
  uint32_t object_number = 0;
  std::array<matrix34, 12> view_matrices{};  // car space to view space; 6-11 look back
  std::array<std::array<float, 9>, 12> view_rotations{};
  uint8_t rotations_valid = 0;
  std::array<std::array<float, 2>, 12> sky_scroll{};
  std::array<std::array<float, 2>, 12> projection_scale{};
  std::array<int32_t, 12> view_ids{};  // views of equal id may be blended
  matrix34 car_matrix{};               // the car in the game's view space
  uint8_t valid = 0;
  uint32_t texture_address = 0;
  uint32_t polygon_address = 0;
};
static_assert(sizeof(car_pose) == 1316);

// The pose in a recorded pose record's bytes, and the bytes of a pose: the
// game writes its poses with the one and the camera reads them with the other.
car_pose read_car_pose(const std::array<uint8_t, 1316>& bytes);
std::array<uint8_t, 1316> car_pose_bytes(const car_pose& pose);

// What the camera reads of one object slot of a logic frame.
struct replay_slot {
  matrix34 matrix{};
  std::span<const uint32_t> words;
  std::span<const game::extra_model> extra_records;
  bool skipped = false;  // either of the slot's skip bytes
  bool is_car = false;
  uint32_t object_number = 0;
};

// The game module's request (valid: the override is active).
struct replay_camera_request {
  float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f, pitch = 0.0f;
  int32_t view = 0;  // 0 to 5
  bool mounted = false;
  uint32_t car = 0;  // 0: no car named
  bool recorded_view = false;
  bool valid = false;
};

// The frame history's answers while a smoothed picture is drawn; empty: none.
struct replay_lookups {
  // The blended matrix of slot `slot` for a word or polygon address.
  std::function<bool(int32_t slot, uint32_t key, matrix34& out)> smoothed_matrix;
  // Extra record `record` of slot `slot`, its own matrix blended.
  std::function<void(int32_t slot, int32_t record, const matrix34& in, matrix34& out)>
      smoothed_object_matrix;
  // The backdrop layer's sub-pixel scroll correction of view `view`.
  std::function<void(int32_t view, float& x, float& y)> smoothed_scroll;
};

struct replay_camera_inputs {
  replay_camera_request request;
  bool isolated_playback = false;
  bool free_camera_on = false;
  bool look_back_view = false;
  const std::function<bool(uint32_t object, uint32_t word)>* is_replay_car = nullptr;

  // The list read this frame (null words: no complete list, nothing placed).
  const uint16_t* list = nullptr;
  // Smoothed drawing: the camera reads the drawn logic frame; otherwise the
  // live list with its camera object, its object numbers by word and poses.
  bool smoothed = false;
  bool camera_seen = false;
  uint32_t camera_word = 0;
  std::span<const int32_t> object_numbers;
  std::span<const car_pose> list_poses;
  std::span<const replay_slot> drawn_slots;  // the drawn logic frame (logic frame 1 when live)
  std::span<const car_pose> drawn_poses;
  // Blending with logic frame 0 (smoothed drawing of frame 1, no cut).
  bool frame1_drawn = false;
  bool cut = false;
  float weight = 1.0f;
  std::span<const car_pose> frame0_poses;
  bool camera_rotation_valid = false;
  std::array<float, 9> camera_rotation{};  // the blended camera's rotation B
  // The scroll history holds the frame before the current one; tile RAM
  // words 0x5002 and 0x5006.
  bool previous_scroll = false;
  std::array<uint16_t, 2> scroll_words{};
  replay_lookups lookups;
};

struct replay_camera_outputs {
  bool active = false;               // placed: the replay camera's set flag too
  matrix34 matrix{};                 // three rows (columns of K's rotation), then K's translation
  std::array<float, 2> sky_shift{};  // heading, pitch
  bool sky_scroll_valid = false;
  std::array<float, 2> sky_scroll{};
  bool projection_scale_valid = false;
  std::array<float, 2> projection_scale{};
  bool extra_object_valid = false;
  game::extra_model extra_object{};
};

// Recomputes every output from the request and the frame; a car matrix or
// view matrix that cannot be inverted or is not finite is refused with
// "Replay camera: invalid car matrix".
replay_camera_outputs replay_camera(const replay_camera_inputs& in);

struct renderer_state;
// The camera's outputs where the walk reads them: the camera matrix, the
// projection scale and the extra object.
void place_replay_camera_outputs(renderer_state& r, const replay_camera_outputs& out);

// The object numbers of the cars in `slots` and `poses`, ascending, once each.
std::vector<uint32_t> replay_camera_cars(std::span<const replay_slot> slots,
                                         std::span<const car_pose> poses,
                                         const std::function<bool(uint32_t, uint32_t)>* hook);
// The matrix of car `car` in `slots` (with the smoothed look-ups when given).
bool find_car_matrix(std::span<const replay_slot> slots, uint32_t car, matrix34& out, bool strict,
                     const std::function<bool(uint32_t, uint32_t)>* hook,
                     const replay_lookups* lookups);

}  // namespace render3d
