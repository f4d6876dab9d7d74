// The current view of the 3D hardware: window and clip rectangle, projection,
// edge slopes, model-view matrix, light and the 256 colour entries.
#pragma once

#include <array>
#include <cstdint>

#include "video/picture/bitmap.h"

namespace render3d {

// Shading constants of one colour index (16 bytes).
struct colour_entry {
  float ambient = 0.0f;
  float diffuse = 0.0f;
  float specular = 0.0f;
  uint32_t specular_class = 0;
  bool operator==(const colour_entry&) const = default;
};

// The entry a 32-bit list item loads: diffuse in bits 0-7, ambient 8-15,
// specular 16-23, specular class 24-31.
colour_entry colour_entry_from_item(uint32_t item);

// The light-vector rule: kept as given when y > 0, else normalised. A zero
// vector stays zero.
std::array<float, 3> light_vector(float x, float y, float z);

// Edge slope indices.
enum edge : int { edge_top = 0, edge_bottom = 1, edge_left = 2, edge_right = 3 };

// Window units are pixels of the native 496 x 384 picture, y downward; pixel
// units are frame-buffer pixels (window units times the render scale, after
// the side margin on the left).
struct view_t {
  int32_t centre_x = 0;
  int32_t centre_y = 0;
  int32_t clip_min_x = 0;
  int32_t clip_min_y = 0;
  int32_t clip_max_x = 0;
  int32_t clip_max_y = 0;
  float window_x0 = 0.0f;
  float window_x1 = 0.0f;
  float window_y0 = 0.0f;
  float window_y1 = 0.0f;
  float render_scale = 1.0f;
  uint8_t hi_res_edges = 0;
  bool log_windows = false;  // each distinct window set is logged once
  float side_margin = 0.0f;
  float scale_x = 0.0f;
  float scale_y = 0.0f;
  float centre_offset_x = 0.0f;
  float centre_offset_y = 0.0f;
  std::array<float, 4> edge_slopes{};  // top, bottom, left, right
  std::array<float, 3> view_offset{};
  float turn_angle = 0.0f;
  float turn_cos = 0.0f;
  float turn_sin = 0.0f;
  std::array<float, 12> matrix{};  // 3x3 rotation by columns, then the translation
  std::array<float, 3> light{};
  std::array<colour_entry, 256> colours{};
  uint8_t specular_on = 0;

  // Recomputes the four edge slopes from window, centre, offset and scale.
  void update_projection();
  // Places the window (window units, truncating the centre), widening a
  // full-width window over both side areas, and derives the clip rectangle.
  void set_window(float cx, float cy, float x0, float x1, float y0, float y1);
  void set_scale(float a, float b);
  void set_projection_centre(float x, float y);
  void load_matrix(const std::array<float, 12>& values) { matrix = values; }
  void reset_matrix();
  void set_light(float x, float y, float z) { light = light_vector(x, y, z); }
  void set_colour_entry(uint32_t index, const colour_entry& entry);
  void set_specular_on(uint16_t word) { specular_on = word & 1; }
  // Cosine and sine of the turn angle, as the frame update does before a walk.
  void update_turn();
  // After a change of render scale or side width: undoes the old widening,
  // takes the new geometry and places the window again.
  void take_frame_geometry(float new_render_scale, bool new_hi_res_edges, float new_side_margin);
};

// Puts a view's clip rectangle back as it was when the scope ends, however it ends.
struct clip_restore {
  view_t& v;
  rectangle saved;
  explicit clip_restore(view_t& view)
      : v(view), saved{view.clip_min_x, view.clip_max_x, view.clip_min_y, view.clip_max_y} {}
  clip_restore(const clip_restore&) = delete;
  clip_restore& operator=(const clip_restore&) = delete;
  ~clip_restore() {
    v.clip_min_x = saved.min_x;
    v.clip_max_x = saved.max_x;
    v.clip_min_y = saved.min_y;
    v.clip_max_y = saved.max_y;
  }
};

}  // namespace render3d
