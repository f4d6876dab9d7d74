// The records of a logic frame, of the display-list write tracking and of the
// scroll tracking, and the records the game's hooks hand to the history.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "video/render3d/object_records.h"

namespace game {

// A game's per-object visibility record of a frame.
struct visibility_record {
  uint32_t id = 0;
  std::array<float, 3> position{};
  uint8_t flag = 0;
};

// One object's pose as the game captures it per frame: game data, kept and
// compared only as bytes.
struct object_pose {
  std::array<uint8_t, 1316> bytes{};
};

// The game's per-frame layer scroll: two values per tilemap and a valid flag.
struct logic_record {
  std::array<float, 4> a{};
  std::array<float, 4> b{};
  uint8_t valid = 0;
};

}  // namespace game

namespace history {

// What the game attaches to a list word, and what slot building records of an
// object it draws: words texture, polygon (the object's identity), size and
// object number, then the matrix and its flag.
using object_record = game::extra_model;
using visibility_record = game::visibility_record;
using pose_record = game::object_pose;

// A row-major 3x4 pose: the nine rotation entries, then the translation x, y, z.
using pose_matrix = std::array<float, 12>;

// One object matrix of a list and what is drawn with it.
struct logic_slot {
  pose_matrix pose{};
  std::vector<uint32_t> identities;
  std::vector<object_record> annotations;
  std::vector<object_record> drawn;
  visibility_record visibility{};
  uint32_t visibility_flag = 0;
  bool has_visibility = false;
  bool carried = false;
  std::array<float, 3> light{};
  bool light_set = false;
  bool special_pass = false;
  bool centre_match = false;
  bool is_light = false;
  bool is_camera = false;
  int32_t object_id = 0;  // 0 or 1 none, 2 and up an identified object
  uint8_t kind = 0;
};

// The six viewport words and the two view-select words of a list.
using view_key = std::array<uint32_t, 8>;
struct view_centre {
  uint32_t x = 0;  // float bits
  uint32_t y = 0;
  bool unique = true;
};

// How one object moves against the camera and the world.
struct object_motion_record {
  int32_t id = 0;
  std::array<float, 3> d{};       // unit direction from the camera, camera space
  std::array<float, 3> d_prev{};  // the previous record's d
  std::array<float, 3> e{};       // d in world orientation
  std::array<float, 3> e_prev{};
  int32_t sightings = 0;  // 1 new, 2 seen before
  float camera_jitter = 0.0f;
  float world_jitter = 0.0f;
  float camera_weight = 0.0f;  // 0 follows the world, 1 the camera
};

// What one emulated frame gives for drawing.
struct logic_frame {
  std::vector<uint16_t> list;  // 0x8000 words, or empty
  uint64_t hash = 0;
  int32_t frame = 0;
  uint16_t scroll_x = 0;
  uint16_t scroll_y = 0;
  std::vector<logic_slot> slots;
  std::map<view_key, view_centre> views;
  std::vector<visibility_record> visibility;
  uint32_t object_count = 0;
  bool special_pass = false;
  double motion = -1.0;
  double steady_motion = 0.0;
  bool steady = false;
  std::array<float, 12> camera{};  // rotation columns, then the translation
  std::vector<pose_record> poses;
  bool camera_valid = false;
  std::array<float, 4> camera_turn{};  // unit quaternion w, x, y, z
  std::array<float, 3> turn_rate{};
  int32_t turn_mode = 0;  // 0 no camera, 1 camera, 2 turn measured
  int32_t turn_hold = 0;
  std::array<float, 3> measured_turn{};
  std::vector<object_motion_record> object_motion;
};

// A list word index with a found flag.
struct list_position {
  uint32_t word = 0;
  bool found = false;
};

// What the tracking keeps of one display list while the game writes it.
struct list_tracking {
  std::vector<int32_t> word_object_ids;  // 0x8000 once used
  std::vector<uint8_t> word_kinds;       // 0x8000 once used
  std::map<uint32_t, std::vector<object_record>> word_annotations;
  std::array<float, 12> captured_camera{};
  bool captured_camera_valid = false;
  list_position light_position;
  list_position camera_position;
  std::vector<visibility_record> list_visibility;
  std::vector<pose_record> list_poses;
  int64_t last_noted_frame = -1;
};

// The scroll registers and the game's scroll of one frame.
struct scroll_entry {
  int32_t frame = -1;
  uint16_t x_word = 0;
  uint16_t y_word = 0;
  float x = 0.0f;
  float y = 0.0f;
  float half_x = 0.0f;
  float half_y = 0.0f;
  uint8_t has_half = 0;
  uint8_t half_y_usable = 0;
  int32_t game_x = 0;
  int32_t game_y = 0;
  std::array<float, 4> layer_scroll{};
  std::array<float, 4> layer_scroll_half{};
  uint8_t has_layer_scroll = 0;
};

inline constexpr int row_scroll_rows = 384;

// The row-scroll table of tilemap 0 of one frame.
struct row_scroll_snapshot {
  int64_t frame = -1;
  uint8_t scene = 0;
  std::array<uint16_t, row_scroll_rows> rows{};
};

// One frame of a row-scrolled layer.
struct row_scroll_record {
  int32_t frame = 0;
  uint16_t c0 = 0;
  uint16_t c1 = 0;
  uint16_t c2 = 0;
  uint8_t scene = 0;
  uint8_t spare = 0;
  std::array<uint16_t, row_scroll_rows> rows{};
};

// The game's scroll for one phase: register words and sub-pixel positions.
struct game_scroll_value {
  uint16_t x_word = 0;
  uint16_t y_word = 0;
  float x = 0.0f;
  float y = 0.0f;
};

// A slot's first identity, or 0 without one.
inline uint32_t identity_of(const logic_slot& slot) {
  return slot.identities.empty() ? 0 : slot.identities[0];
}

// Object ids 0 and 1 are none; 2 and up name an object.
inline bool identified(int32_t object_id) {
  return static_cast<uint32_t>(object_id) >= 2;
}

// A pose's translation.
inline std::array<double, 3> position_of(const pose_matrix& pose) {
  return {pose[9], pose[10], pose[11]};
}

}  // namespace history
