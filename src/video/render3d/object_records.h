// Records the game's hooks hand to the 3D front end: a further model drawn
// with an object, and a polygon's surface record.
#pragma once

#include <array>
#include <cstdint>

#include "video/render3d/transforms.h"

namespace game {

// An extra object: drawn with a list object or a matrix load.
struct extra_model {
  uint32_t texture = 0;
  uint32_t polygon = 0;
  uint32_t size = 0;
  uint32_t object_number = 0;  // 0: the walk's object number
  std::array<float, 12> matrix{};
  uint8_t has_matrix = 0;
  float brightness = 1.0f;
  render3d::object_box box{};
  uint8_t has_box = 0;
  // The game object part the record belongs to, for pairing records across
  // frames; 0: not anchored.
  uint64_t anchor = 0;
  std::array<float, 3> light{};
  uint8_t has_light = 0;
};

// What a game attaches to one polygon (start values as the decoder sets them).
struct surface_effects {
  uint16_t texture_word = 0;
  uint8_t ray_trace = 1;
  uint8_t hide = 0;  // 1: the polygon is not drawn
  uint32_t reflect_kind = 0;
  float emission = 0.0f;
  uint8_t light_group = 0;
  float depth_offset = 0.0f;
  uint8_t no_shadow = 0;
  std::array<float, 3> reflect_normal{};
  uint8_t has_reflect_normal = 0;
};

}  // namespace game
