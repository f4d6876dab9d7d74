// The per-pixel shading of a ray-traced quad: sun shadow, emissive light,
// reflection, each through its half-resolution cache when there is one.
#include "video/raytrace/quad_tracer.h"

namespace raytrace {

uint32_t quad_tracer::shade(uint32_t colour, int32_t x, int32_t y) const {
  const float sx = static_cast<float>(x) + 0.5f;
  const float sy = static_cast<float>(y) + 0.5f;
  uint32_t c = colour;
  if (mode & receiver_sun_shadow) {
    const auto query = [&]() -> uint8_t { return context.in_shadow(*hierarchy, sx, sy); };
    if (shadow_cache ? shadow_cache->get(x, y, query) : query()) c = shade_shadow(colour);
  }
  if (!lights.empty()) {
    const auto query = [&] { return context.light_sum(*hierarchy, lights, sx, sy); };
    c = shade_light(c, light_cache ? light_cache->get(x, y, query) : query());
  }
  if (mode & (receiver_reflect_strong | receiver_reflect_weak)) {
    const auto query = [&] { return context.reflection(*hierarchy, sx, sy); };
    const hit h = reflection_cache ? reflection_cache->get(x, y, query) : query();
    if (h.hit) {
      c = shade_blend(
          c, h.colour,
          (mode & receiver_reflect_strong) ? strong_reflection_weight : weak_reflection_weight);
    }
  }
  return c;
}

}  // namespace raytrace
