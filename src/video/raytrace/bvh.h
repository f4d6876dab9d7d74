// The bounding-volume hierarchy over one flush's triangles: its build (serial
// up to 8191 kept triangles, in parallel phases from 8192), refit, the
// any-hit and closest-hit queries, and its export for the GPU tracing path.
// All coordinates are view space. Builds and refits run on the process-wide
// row pool, or on a pool the caller names; their results never depend on the
// pool's size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "video/raytrace/records.h"

class row_pool;

namespace raytrace {

// A ray's direction (not normalised) with what the box test needs.
struct ray {
  glm::vec3 direction{0.0f};
  glm::vec3 inverse{0.0f};  // 1 / direction; 0 on a parallel axis
  uint8_t parallel[3]{};
  uint8_t valid = 0;
};

// The nearest triangle a ray reached; all zero when none.
struct hit {
  float t = 0.0f;  // in units of the direction's length
  int32_t id = 0;
  uint32_t colour = 0;
  bool hit = false;
};

// Leaves hold at most this many triangles.
inline constexpr uint32_t leaf_size = 8;
// From this many kept triangles the build runs in parallel phases.
inline constexpr uint32_t parallel_build_from = 8192;
// Hits and box exits this close to the origin do not count.
inline constexpr float hit_epsilon = 1e-4f;
// The colour a reflection shows of a one-sided triangle seen from its back.
inline constexpr uint32_t back_face_colour = 0x202020;

// Valid when all components are finite and the squared length is at least 1e-12.
ray make_ray(const glm::vec3& direction);
// The slab test between distance 0 and t_max; hit when the exit lies past 1e-4.
bool intersect_box(const glm::vec3& origin, const ray& r, const float* box_min,
                   const float* box_max, float t_max);
// Möller-Trumbore; `t` is set on a hit farther than 1e-4.
bool intersect_triangle(const glm::vec3& origin, const glm::vec3& direction, const triangle& tri,
                        float& t);
// (P/3 + Q/3) + R/3.
glm::vec3 centroid(const triangle& tri);
// Finite corners, a non-degenerate finite area and a finite centroid.
bool triangle_valid(const triangle& tri, glm::vec3& centre);
// f(i) for every i in [0, n) over the process-wide row pool; serial for fewer
// than two, without workers, or from inside a pool job.
void parallel_for(int n, const std::function<void(int)>& f);

struct bvh {
  uint64_t built_count = 0;  // the span's size, invalid triangles included
  double build_cost = 0.0;
  std::vector<triangle> triangles;           // copies of the valid triangles
  std::vector<glm::vec3> centroids;          // parallel to `triangles`
  std::vector<std::array<float, 6>> bounds;  // min x, y, z, max x, y, z
  std::vector<uint32_t> valid_index;         // each kept triangle's position in the span
  std::vector<uint32_t> order;               // leaves refer to ranges of it
  std::vector<node> nodes;                   // implicit complete tree; root 0

  bvh() = default;
  explicit bvh(std::span<const triangle> source);
  bvh(std::span<const triangle> source, row_pool& pool);
  bvh(const bvh&) = default;
  bvh(bvh&&) noexcept = default;
  bvh& operator=(const bvh&) = default;
  bvh& operator=(bvh&&) noexcept = default;
  // Leaves its storage to the next hierarchy this thread builds.
  ~bvh();

  // Builds anew from `source` in the storage this hierarchy already holds
  // (taking the storage a destroyed one left when its own is too small).
  void rebuild(std::span<const triangle> source);
  void rebuild(std::span<const triangle> source, row_pool& pool);

  // Refits, or else rebuilds from `source`; true when refitted.
  bool update(std::span<const triangle> source);
  bool update(std::span<const triangle> source, row_pool& pool);
  // Takes the moved corners of the same valid triangles; false when the set
  // changed or the area cost passed twice the build's.
  bool refit(std::span<const triangle> source);
  bool refit(std::span<const triangle> source, row_pool& pool);
  // Surface-area cost relative to the root box.
  double cost() const;

  // True at the first triangle (casting shadows, not `ignore`'s) nearer than t_max.
  bool any_hit(const glm::vec3& origin, const ray& r, int32_t ignore, float t_max) const;
  bool occluded(const glm::vec3& origin, const glm::vec3& direction, int32_t ignore,
                float t_max) const;
  // The nearest triangle that is not `ignore`'s; on equal distances the first found.
  hit closest_hit(const glm::vec3& origin, const glm::vec3& direction, int32_t ignore) const;

  // Appends every node, then the kept triangles in the order array's sequence.
  void export_gpu(std::vector<node>& out_nodes, std::vector<gpu_triangle>& out_triangles) const;
};

}  // namespace raytrace
