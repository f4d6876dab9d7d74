// Ray-traced shading of one quad: the flush's light list, the per-quad
// context with its surface lookup and three ray queries (sun shadow, light
// from emissive quads, mirror reflection), the colour operators, and the
// context's packed GPU form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "video/raytrace/bvh.h"
#include "video/raytrace/records.h"

namespace raytrace {

// Weights of the two reflection kinds.
inline constexpr int strong_reflection_weight = 96;
inline constexpr int weak_reflection_weight = 64;
// Emissive light reaches this far (view units).
inline constexpr float light_reach = 16.0f;

// One of a quad's two screen triangles: T0 over corners 0, 1, 2, T1 over 0, 2, 3.
struct screen_triangle {
  glm::vec3 P{0.0f}, Q{0.0f}, R{0.0f};     // view space
  glm::vec2 s0{0.0f}, s1{0.0f}, s2{0.0f};  // screen
  glm::vec2 e1{0.0f}, e2{0.0f};            // s1 - s0, s2 - s0
  glm::vec3 n{0.0f};                       // unit normal facing the camera
  float inv_det = 0.0f;                    // 0: the triangle is not used
  bool lit = false;                        // faces the light
};

// The view-space point and normal under a screen position.
struct surface_point {
  bool found = false;
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};
};

struct quad_context {
  screen_triangle triangles[2];
  glm::vec3 surface_normal{0.0f};  // unit length, or zero: each triangle's own
  ray light_ray;
  int32_t own_id = -1;  // the quad's triangle pair: never tested against itself

  void build(const glm::vec3 (&view)[4], const glm::vec2 (&screen)[4],
             const glm::vec3& light_direction, int32_t id, const glm::vec3& normal);
  // T0, then T1, within a tolerance of 0.01 in the barycentric weights.
  surface_point surface_at(float x, float y, bool lit_only) const;
  bool in_shadow(const bvh& hierarchy, float x, float y) const;
  hit reflection(const bvh& hierarchy, float x, float y) const;
  float light_sum(const bvh& hierarchy, std::span<const light> lights, float x, float y) const;
};

// The lights of a flush's triangles (pairs of emissive triangles), at most 64.
void collect_lights(std::vector<light>& out, std::span<const triangle> triangles);
// The context's GPU form. A triangle that faces away from the light keeps
// inv_det 0 unless `keep_all` or a reflection mode asks for every triangle.
void pack_receiver(receiver& out, const quad_context& context, int32_t batch, int32_t mode,
                   bool keep_all);

// Half of each channel, rounded to nearest (255 -> 128).
uint32_t shade_shadow(uint32_t colour);
// Adds the light's warm tint, `amount` clamped to [0, 1]; channels cap at 255.
uint32_t shade_light(uint32_t colour, float amount);
// Mixes `b` into `a` by weight / 255.
uint32_t shade_blend(uint32_t a, uint32_t b, int weight);

}  // namespace raytrace
