// Traced GPU frames made by hand for the traced kernels' tests: polygons with
// their CPU spans, receivers, batch constants, a hierarchy and lights, in a
// small view where screen = 10 x view / z (a surface at depth 10 maps one view
// unit to one pixel).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "video/raytrace/records.h"
#include "video/render3d/gpu3d.h"

namespace traced_test {

inline constexpr float focal = 10.0f;

// Where a view-space point lands on the screen.
inline float screen_x(glm::vec3 p) {
  return focal * p.x / p.z;
}
inline float screen_y(glm::vec3 p) {
  return focal * p.y / p.z;
}

struct frame {
  int32_t width = 16;
  int32_t height = 8;
  std::vector<render3d::gpu_poly> polys;
  std::vector<render3d::gpu_span> spans;
  std::vector<int32_t> receiver_indices;  // one per polygon, -1 none
  std::vector<raytrace::receiver> receivers;
  std::vector<raytrace::batch_constants> batches;
  std::vector<raytrace::node> nodes;
  std::vector<raytrace::gpu_triangle> triangles;
  uint8_t shadows_on = 1;
  uint8_t reflections_on = 1;
  int32_t first_row = 0;  // the rows drawn (the backend clamps them)
  int32_t last_row = INT32_MAX;

  frame();

  // An axis-aligned polygon over columns x0..x1 and rows y0..y1 (inclusive),
  // its spans made on the CPU. Returns its index.
  int add_rectangle(int x0, int y0, int x1, int y1, uint32_t colour, uint32_t flags = 0);
  // Makes `polygon` a receiver over the view-space quad `corners` (screen
  // triangles over corners 0, 1, 2 and 0, 2, 3, normals facing the camera).
  void add_receiver(int polygon, const std::array<glm::vec3, 4>& corners, int32_t id, int32_t mode,
                    glm::vec3 reflection_normal = glm::vec3(0.0f));
  // The receiver over the surface at depth 10 behind the polygon's rectangle.
  void add_wall_receiver(int polygon, int32_t id, int32_t mode);
  // A hierarchy triangle; packed = colour | gpu_triangle_* bits.
  void add_triangle(glm::vec3 p, glm::vec3 q, glm::vec3 r, int32_t id, uint32_t packed);
  // Two triangles over the rectangle [x0, x1] x [y0, y1] at depth z, wound so
  // that their face (cross(Q - P, R - P)) points toward -z when `toward_camera`.
  void add_panel(float x0, float y0, float x1, float y1, float z, int32_t id, uint32_t packed,
                 bool toward_camera = true);
  void add_light(glm::vec3 position, int32_t id, float strength);
  // Batch 0's hierarchy: one leaf over every triangle added (at most 8).
  void finish();
  // Batch 0's hierarchy: a root over two leaves, the left holding triangles
  // [left_first, left_first + left_count), the right the others' range.
  void finish_split(uint32_t left_first, uint32_t left_count, uint32_t right_first,
                    uint32_t right_count);

  raytrace::batch_constants& batch() { return batches[0]; }
  render3d::tracing_scene scene() const;
  uint64_t row_slots() const { return 0; }
};

}  // namespace traced_test
