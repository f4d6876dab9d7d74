/*
 * Builds hand-made frames for the traced draws: polygons with their spans, receivers, triangles
 * and lights are appended one by one, finish or finish_split boxes the triangles into nodes, and
 * scene() hands out pointers to it all. Triangles must be added before the finishing call, since
 * the nodes cover only what is there by then; polygons and lights may follow it. Receivers, lights
 * and nodes all go with the batch the constructor makes.
 */
#include "video/gpu3d/traced_scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <glm/geometric.hpp>

namespace traced_test {

// Batch 0 is there from the start, since receivers name it by number; its light count of 0 leaves
// the slots unused until add_light fills them.
frame::frame() {
  raytrace::batch_constants constants{};
  for (raytrace::light& light : constants.lights) light.strength = 1.0f;
  batches.push_back(constants);
}

// Pixel bounds are inclusive while corners lie on pixel edges, hence the + 1: add_rectangle(2, 3,
// 2, 3) has corners from (2, 3) to (3, 4) and one span, on row 3 from pixel 2 to 2. Spans are not
// clipped here, so the rectangle must lie within the picture.
int frame::add_rectangle(int x0, int y0, int x1, int y1, uint32_t colour, uint32_t flags) {
  render3d::gpu_poly poly{};
  const float corners_x[4] = {float(x0), float(x1 + 1), float(x1 + 1), float(x0)};
  const float corners_y[4] = {float(y0), float(y0), float(y1 + 1), float(y1 + 1)};
  std::copy(corners_x, corners_x + 4, poly.x);
  std::copy(corners_y, corners_y + 4, poly.y);
  poly.clip_min_x = 0;
  poly.clip_max_x = width - 1;
  poly.clip_min_y = 0;
  poly.clip_max_y = height - 1;
  poly.colour = colour;
  poly.flags = flags;
  const int index = int(polys.size());
  polys.push_back(poly);
  // One entry per polygon keeps this list in step with polys.
  receiver_indices.push_back(-1);
  for (int y = y0; y <= y1; ++y) spans.push_back({uint32_t(index), y, x0, x1});
  return index;
}

void frame::add_receiver(int polygon, const std::array<glm::vec3, 4>& corners, int32_t id,
                         int32_t mode, glm::vec3 reflection_normal) {
  raytrace::receiver packed{};
  const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t) {
    raytrace::receiver_triangle& triangle = packed.triangles[t];
    const glm::vec3 p = corners[order[t][0]];
    const glm::vec3 q = corners[order[t][1]];
    const glm::vec3 r = corners[order[t][2]];
    const float s[3][2] = {
        {screen_x(p), screen_y(p)}, {screen_x(q), screen_y(q)}, {screen_x(r), screen_y(r)}};
    for (int k = 0; k < 3; ++k) {
      triangle.P[k] = p[k];
      triangle.Q[k] = q[k];
      triangle.R[k] = r[k];
    }
    // One screen corner and the two edges leaving it are enough to turn a pixel into weights of
    // the three corners. Screen corners (0, 0), (4, 0) and (4, 2) give e1 = (4, 0), e2 = (4, 2),
    // det = 8 and inv_det = 0.125. Corners on one line would make det 0, so each triangle needs
    // some area on screen.
    triangle.s0[0] = s[0][0];
    triangle.s0[1] = s[0][1];
    triangle.e1[0] = s[1][0] - s[0][0];
    triangle.e1[1] = s[1][1] - s[0][1];
    triangle.e2[0] = s[2][0] - s[0][0];
    triangle.e2[1] = s[2][1] - s[0][1];
    const float det = triangle.e1[0] * triangle.e2[1] - triangle.e1[1] * triangle.e2[0];
    glm::vec3 n = glm::normalize(glm::cross(q - p, r - p));
    // The camera is at the origin, so -p points back to it; the normal is turned to that side
    // whatever the corner order.
    if (glm::dot(n, -p) < 0.0f) n = -n;
    for (int k = 0; k < 3; ++k) triangle.n[k] = n[k];
    triangle.inv_det = 1.0f / det;
  }
  packed.id = id;
  packed.batch = 0;
  packed.mode = mode;
  for (int k = 0; k < 3; ++k) packed.normal[k] = reflection_normal[k];
  // The index is taken before the push, and at() throws for a polygon that was never added.
  receiver_indices.at(size_t(polygon)) = int32_t(receivers.size());
  receivers.push_back(packed);
}

void frame::add_wall_receiver(int polygon, int32_t id, int32_t mode) {
  const render3d::gpu_poly& poly = polys.at(size_t(polygon));
  std::array<glm::vec3, 4> corners;
  // At depth focal one view unit is one pixel, so the screen corners serve as view positions
  // unchanged.
  for (int k = 0; k < 4; ++k) corners[k] = glm::vec3(poly.x[k], poly.y[k], focal);
  add_receiver(polygon, corners, id, mode);
}

void frame::add_triangle(glm::vec3 p, glm::vec3 q, glm::vec3 r, int32_t id, uint32_t packed) {
  raytrace::gpu_triangle triangle{};
  for (int k = 0; k < 3; ++k) {
    triangle.P[k] = p[k];
    triangle.Q[k] = q[k];
    triangle.R[k] = r[k];
  }
  triangle.id = id;
  triangle.packed = packed;
  triangles.push_back(triangle);
}

void frame::add_panel(float x0, float y0, float x1, float y1, float z, int32_t id, uint32_t packed,
                      bool toward_camera) {
  // a, b, c has its face toward +z; swapping b and d turns it to the camera.
  glm::vec3 a(x0, y0, z), b(x1, y0, z), c(x1, y1, z), d(x0, y1, z);
  if (toward_camera) std::swap(b, d);
  add_triangle(a, b, c, id, packed);
  add_triangle(a, c, d, id, packed);
}

void frame::add_light(glm::vec3 position, int32_t id, float strength) {
  raytrace::batch_constants& constants = batch();
  // The count is also the next free slot, so it must be checked before it is used as an index.
  if (constants.light_count >= uint32_t(raytrace::max_lights))
    throw std::logic_error("too many lights");
  raytrace::light& light = constants.lights[constants.light_count++];
  for (int k = 0; k < 3; ++k) light.position[k] = position[k];
  light.id = id;
  light.strength = strength;
}

namespace {

// A node boxing triangles [first, first + count).
raytrace::node box_over(const std::vector<raytrace::gpu_triangle>& triangles, uint32_t first,
                        uint32_t count) {
  raytrace::node box{};
  // Starting inside out lets the first corner set both bounds; a range of no triangles keeps min
  // above max.
  for (int k = 0; k < 3; ++k) {
    box.min[k] = FLT_MAX;
    box.max[k] = -FLT_MAX;
  }
  for (uint32_t i = first; i < first + count; ++i) {
    const raytrace::gpu_triangle& triangle = triangles.at(i);
    for (const float* corner : {triangle.P, triangle.Q, triangle.R}) {
      for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], corner[k]);
        box.max[k] = std::max(box.max[k], corner[k]);
      }
    }
  }
  return box;
}

}  // namespace

void frame::finish() {
  if (triangles.empty()) return;
  if (triangles.size() > 8) throw std::logic_error("one leaf holds at most 8 triangles");
  raytrace::node leaf = box_over(triangles, 0, uint32_t(triangles.size()));
  leaf.first = 0;
  leaf.count = uint32_t(triangles.size());
  nodes = {leaf};
  batch().node_base = 0;
  batch().triangle_base = 0;
  batch().node_count = 1;
}

// The ranges index the triangle list and may come in either order: (2, 2, 0, 2) puts triangles 2
// and 3 in the left leaf and 0 and 1 in the right.
void frame::finish_split(uint32_t left_first, uint32_t left_count, uint32_t right_first,
                         uint32_t right_count) {
  raytrace::node left = box_over(triangles, left_first, left_count);
  left.first = left_first;
  left.count = left_count;
  raytrace::node right = box_over(triangles, right_first, right_count);
  right.first = right_first;
  right.count = right_count;
  raytrace::node root = box_over(triangles, 0, uint32_t(triangles.size()));
  // The root's count stays 0, as an inner node's does; its children are named by their places in
  // the list below.
  root.left = 1;
  root.right = 2;
  nodes = {root, left, right};
  batch().node_base = 0;
  batch().triangle_base = 0;
  batch().node_count = 3;
}

render3d::tracing_scene frame::scene() const {
  // The result borrows the frame's vectors, so it holds only until they change or the frame goes.
  // The receiver indices are passed without a count: there is one for each polygon.
  render3d::tracing_scene scene;
  scene.receiver_indices = receiver_indices.data();
  scene.receivers = receivers.data();
  scene.receiver_count = receivers.size();
  scene.batches = batches.data();
  scene.batch_count = batches.size();
  scene.nodes = nodes.data();
  scene.node_count = nodes.size();
  scene.triangles = triangles.data();
  scene.triangle_count = triangles.size();
  scene.reflections_on = reflections_on;
  scene.shadows_on = shadows_on;
  return scene;
}

}  // namespace traced_test
