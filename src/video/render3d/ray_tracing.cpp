// The board side of ray tracing: whether shadows and reflections are wanted,
// and the hierarchy cache that keeps four flushes' hierarchies from frame to
// frame, so that a scene that moves a little is refitted, not rebuilt.
#include "board/game/records.h"
#include "video/render3d/render_state.h"

namespace render3d {

namespace {

constexpr uint64_t cached_hierarchies = 4;

bool tracing_allowed(const game::presentation* rules) {
  return rules != nullptr && rules->raytrace_allowed != 0;
}

}  // namespace

bool renderer_state::rt_shadows_on() const {
  return switches.rt_shadows_on(tracing_allowed(board.presentation));
}

bool renderer_state::rt_reflections_on() const {
  return switches.rt_reflections_on(tracing_allowed(board.presentation));
}

raytrace::bvh* renderer_state::acquire_bvh(raytrace::bvh& spare) {
  const uint64_t n = bvh_cache_next++;
  if (n < cached_hierarchies) {
    if (n < bvh_cache.size()) {
      bvh_cache[n].update(rt_triangles);
      return &bvh_cache[n];
    }
    if (n == bvh_cache.size()) {
      // The slots never move: a hierarchy handed out earlier in the frame
      // stays where it is.
      bvh_cache.reserve(cached_hierarchies);
      bvh_cache.emplace_back(rt_triangles);
      return &bvh_cache.back();
    }
  }
  spare.rebuild(rt_triangles);
  return &spare;
}

void renderer_state::begin_walk_hierarchies() {
  bvh_cache_next = 0;
  if (!rt_shadows_on() && !rt_reflections_on()) bvh_cache.clear();
}

void renderer_state::end_walk_hierarchies() {
  if (bvh_cache.size() > bvh_cache_next) {
    bvh_cache.erase(bvh_cache.begin() + static_cast<ptrdiff_t>(bvh_cache_next), bvh_cache.end());
  }
}

}  // namespace render3d
