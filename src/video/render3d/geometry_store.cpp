/*
 * Sets up the point and quad stores and moves the cursors and segment starts through them. A flush
 * works on what lies between the two: fill_store_order lists those quads, and end_segment then
 * either keeps them or gives their slots back. allocate has to run first, because the cursors are
 * null until rewind sets them.
 */
#include "video/render3d/geometry_store.h"

#include <cstdio>

#include "base/log/log.h"

namespace render3d {

void geometry_store::allocate() {
  points = zeroed_array<point>(point_capacity);
  quads = zeroed_array<quad>(quad_capacity);
  order = zeroed_array<quad*>(quad_capacity);
  rewind();
  exhausted = false;
}

void geometry_store::rewind() {
  point_cursor = point_segment = points.data();
  quad_cursor = quad_segment = quads.data();
}

// The result is false on both paths, so check_capacity can return it directly. rewind does not
// lift the refusal; begin_frame and allocate do.
bool geometry_store::refuse() {
  if (exhausted) return false;
  const size_t points_used = points_in_use();
  const size_t quads_used = quads_in_use();
  // Said once a frame: the store refuses the rest of the frame quietly.
  log_event("renderer", "Karvex renderer: geometry capacity exceeded (%td points, %td quads)\n",
            static_cast<ptrdiff_t>(points_used), static_cast<ptrdiff_t>(quads_used));
  exhausted = true;
  return false;
}

size_t geometry_store::fill_store_order() {
  const size_t count = pending_quads();
  for (size_t i = 0; i < count; ++i) order[i] = quad_segment + i;
  return count;
}

void geometry_store::end_segment(bool gpu_frame_open) {
  if (gpu_frame_open) {
    point_segment = point_cursor;
    quad_segment = quad_cursor;
  } else {
    point_cursor = point_segment;
    quad_cursor = quad_segment;
  }
}

}  // namespace render3d
