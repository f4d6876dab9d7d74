// Point transforms of the decoder: 3x4 matrices, the whole-object cull, the
// hashed per-object point cache, the host's camera adjustments, the shading
// light of a flush and the specular factor of a colour entry.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "video/render3d/geometry_store.h"
#include "video/render3d/view.h"

namespace render3d {

// Twelve floats: the images of the x, y and z axes, then the translation.
using matrix34 = std::array<float, 12>;

// a * b: rotation a3x3 * b3x3, translation a3x3 * b_t + a_t.
matrix34 compose_matrix(const matrix34& a, const matrix34& b);

// An object's bounding box in object coordinates: centre and half extents.
struct object_box {
  std::array<float, 3> centre{};
  std::array<float, 3> half_extent{};
};

// True when the box lies wholly outside one of the view's five planes.
bool cull_object_box(const view_t& v, const object_box& box);

// Axis of the look-back half turn: a point and a unit direction.
struct look_back_axis_t {
  std::array<float, 3> centre{0.0f, 0.0f, 0.0f};
  std::array<float, 3> direction{0.0f, 1.0f, 0.0f};
};

// The cameras the host can lay over the game's: the replay camera, the
// look-back turn and the free camera. Matrices are three rows then the
// translation.
struct camera_state {
  bool free_camera_on = false;
  std::array<float, 12> free_camera{};
  bool replay_camera_active = false;
  std::array<float, 12> replay_camera{};
  bool look_back_view = false;
  look_back_axis_t look_back_axis;
};

// The camera adjustments of a view-space point, in place.
void transform_point(const camera_state& cameras, const view_t& v, point& p, bool look_back,
                     bool world);
// Whether transform_point changes anything for points with these flags.
inline bool cameras_move(const camera_state& cameras, bool look_back, bool world) {
  return (world && cameras.replay_camera_active) || look_back || cameras.free_camera_on;
}

// 64 entries keyed by the source bits; emptied for every object.
struct point_cache {
  struct entry {
    std::array<uint32_t, 3> source{};
    std::array<float, 3> result{};
  };
  std::array<entry, 64> entries{};
  uint64_t valid = 0;
  void clear() { valid = 0; }
};

// The slot of a source point in the cache.
inline uint32_t point_cache_slot(float x, float y, float z) {
  uint32_t h = std::rotr(std::bit_cast<uint32_t>(z), 10) ^ std::bit_cast<uint32_t>(x) ^
               std::rotl(std::bit_cast<uint32_t>(y), 11);
  h ^= h >> 16;
  return (h * 0x9E3779B1u) >> 26;
}

// The view transform of a point (matrix, view offset, vertical-axis turn)
// with the view's values copied once, so that a decoder writing points does
// not read them again for every point.
struct view_transform {
  // Columns, translation and offset side by side: lane k computes exactly the
  // single-precision sum of row k, in the same order.
  using float4 = float __attribute__((vector_size(16)));
  float4 column_x;
  float4 column_y;
  float4 column_z;
  float4 translation;
  float4 offset;
  float turn_cos;
  float turn_sin;

  explicit view_transform(const view_t& v)
      : column_x{v.matrix[0], v.matrix[1], v.matrix[2], 0.0f},
        column_y{v.matrix[3], v.matrix[4], v.matrix[5], 0.0f},
        column_z{v.matrix[6], v.matrix[7], v.matrix[8], 0.0f},
        translation{v.matrix[9], v.matrix[10], v.matrix[11], 0.0f},
        offset{v.view_offset[0], v.view_offset[1], v.view_offset[2], 0.0f},
        turn_cos(v.turn_cos),
        turn_sin(v.turn_sin) {}

  std::array<float, 3> apply(float x, float y, float z) const {
    const float4 q = column_x * x + column_y * y + column_z * z + translation + offset;
    return {turn_cos * q[0] - turn_sin * q[2], q[1], turn_sin * q[0] + turn_cos * q[2]};
  }

  // Through the cache: a point with the same source bits takes the stored
  // result.
  std::array<float, 3> apply_cached(point_cache& cache, float x, float y, float z) const {
    const uint32_t bx = std::bit_cast<uint32_t>(x);
    const uint32_t by = std::bit_cast<uint32_t>(y);
    const uint32_t bz = std::bit_cast<uint32_t>(z);
    const uint32_t slot = point_cache_slot(x, y, z);
    point_cache::entry& e = cache.entries[slot];
    if ((cache.valid >> slot) & 1u && e.source[0] == bx && e.source[1] == by && e.source[2] == bz) {
      return e.result;
    }
    const std::array<float, 3> result = apply(x, y, z);
    e.source = {bx, by, bz};
    e.result = result;
    cache.valid |= uint64_t{1} << slot;
    return result;
  }
};

// Object point (x, y, z) to view space: the view transform (through the cache
// when `cacheable`), then the camera adjustments.
void transform_point_cached(bool cacheable, point_cache& cache, const camera_state& cameras,
                            const view_t& v, point& p, bool look_back, bool world);

// The light direction a flush shades with: a unit vector, or zero.
std::array<float, 3> shading_light(const camera_state& cameras, const view_t& v);

// The specular factor in [0, 1] for unit normal n, light l and n . l.
float specular_term(const view_t& v, const std::array<float, 3>& n, const std::array<float, 3>& l,
                    float n_dot_l, const colour_entry& entry);

}  // namespace render3d
