#include "video/render3d/geometry_store.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/log/log.h"

namespace render3d {

namespace {

template <typename T>
T* zeroed_array(size_t count) {
  void* block = std::calloc(count, sizeof(T));
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<T*>(block);
}

}  // namespace

void geometry_store::free_block::operator()(void* block) const {
  std::free(block);
}

void geometry_store::allocate() {
  static_assert(std::is_trivially_copyable_v<point> && std::is_trivially_copyable_v<quad>);
  points.reset(zeroed_array<point>(point_capacity));
  quads.reset(zeroed_array<quad>(quad_capacity));
  order.reset(zeroed_array<quad*>(quad_capacity));
  rewind();
  exhausted = false;
}

void geometry_store::rewind() {
  point_cursor = point_segment = points.get();
  quad_cursor = quad_segment = quads.get();
}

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
