// Screen geometry of the 3D: transformed points, quads, the preallocated
// stores they live in, and the order array a flush draws from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/memory/zeroed_pages.h"

namespace render3d {

// One transformed vertex.
struct point {
  float x = 0.0f;  // view space; z > 0 in front of the eye
  float y = 0.0f;
  float z = 0.0f;
  float px = 0.0f;  // x / z, y / z (screen-space points: their 2D x, y)
  float py = 0.0f;
  int32_t sx_int = 0;  // screen position truncated toward zero
  int32_t sy_int = 0;
  float sx = 0.0f;  // screen position in frame-buffer pixels
  float sy = 0.0f;
  uint8_t near_cross = 0;
  float cross_distance = 0.0f;
};

// One screen polygon; a triangle repeats its last corner.
struct quad {
  point* p0 = nullptr;
  point* p1 = nullptr;
  point* p2 = nullptr;
  point* p3 = nullptr;
  float depth = 0.0f;            // larger is farther, drawn first
  uint32_t colour = 0;           // 0x00RRGGBB, bit 24 translucent
  uint32_t polygon_address = 0;  // the object's polygon word as the list gave it
  uint8_t draw_last = 0;
  uint16_t object_group = 0;
  int32_t ray_triangle = -1;
  int32_t reflect_kind = 0;
  std::array<float, 3> reflect_normal{};
};

inline constexpr uint32_t colour_translucent = 0x01000000;

// Screen positions past this magnitude (or not finite) cannot be drawn and are
// never converted to integers.
inline constexpr float screen_limit = 8388608.0f;

// The point and quad stores with their write cursors and segment starts, and
// the order array. Everything is allocated once; pending geometry is what lies
// between a segment start and its write cursor.
struct geometry_store {
  static constexpr size_t point_capacity = 2000000;
  static constexpr size_t quad_capacity = 1000000;

  zeroed_array<point> points;
  zeroed_array<quad> quads;
  zeroed_array<quad*> order;
  // The radix sort's work buffers: grown, never shrunk.
  std::vector<uint64_t> radix_a;
  std::vector<uint64_t> radix_b;
  point* point_cursor = nullptr;
  point* point_segment = nullptr;
  quad* quad_cursor = nullptr;
  quad* quad_segment = nullptr;
  // Set once a request did not fit: the rest of the frame adds no geometry.
  bool exhausted = false;
  // Set once a quad with a corner that cannot be drawn was dropped this frame.
  bool bad_corner_seen = false;

  // Allocates (replacing any earlier allocation) and points every cursor at
  // the start. The stores come zeroed from the system and are filled page by
  // page as geometry is written, so an idle board costs no memory.
  void allocate();
  size_t points_in_use() const { return static_cast<size_t>(point_cursor - points.data()); }
  size_t quads_in_use() const { return static_cast<size_t>(quad_cursor - quads.data()); }
  size_t pending_quads() const { return static_cast<size_t>(quad_cursor - quad_segment); }
  // True when the request fits. The first refusal of a frame writes one line
  // with the counts in use and stops the frame's geometry.
  bool check_capacity(size_t points_needed, size_t quads_needed) {
    if (!exhausted && points_in_use() + points_needed <= point_capacity &&
        quads_in_use() + quads_needed <= quad_capacity) {
      return true;
    }
    return refuse();
  }
  // A new frame may add geometry again.
  void begin_frame() {
    exhausted = false;
    bad_corner_seen = false;
  }
  // Two points from the store (the caller checked the capacity).
  point* take_points(size_t count) {
    point* first = point_cursor;
    point_cursor += count;
    return first;
  }
  // Pointers to the pending quads in store order; returns their count.
  size_t fill_store_order();
  // The tail of a flush: with a GPU frame open the segment stays and the next
  // starts after it; otherwise the segment's slots are reused.
  void end_segment(bool gpu_frame_open);
  // The refusal: one line with the counts the first time in a frame.
  bool refuse();
  // Back to the start of both stores.
  void rewind();
};

}  // namespace render3d
