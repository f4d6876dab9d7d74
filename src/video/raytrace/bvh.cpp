// The hierarchy's rays, box and triangle tests, queries, area cost and GPU
// export; its build and refit are in bvh_build.cpp.
#include "video/raytrace/bvh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/geometric.hpp>

#include "base/threads/row_pool.h"

namespace raytrace {

namespace {

// The most entries the traversal stack holds at once; the array has one more because slot 0 is
// unused.
constexpr int stack_depth = 64;

bool finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

glm::vec3 corner(const float (&c)[3]) {
  return {c[0], c[1], c[2]};
}

// Half the box's surface; the missing factor of two cancels in cost(), which divides by the root's
// value.
double surface_area(const node& n) {
  const double dx = static_cast<double>(n.max[0]) - n.min[0];
  const double dy = static_cast<double>(n.max[1]) - n.min[1];
  const double dz = static_cast<double>(n.max[2]) - n.min[2];
  return dx * dy + dy * dz + dx * dz;
}

}  // namespace

// A refused direction comes back with valid at 0, which the queries test before walking the tree.
// The direction keeps its length, so distances count in multiples of it.
ray make_ray(const glm::vec3& direction) {
  ray r;
  if (!finite(direction) || glm::dot(direction, direction) < 1e-12f) return r;
  r.direction = direction;
  for (int axis = 0; axis < 3; ++axis) {
    // A near-zero component gets a flag instead of a reciprocal, which would be huge or infinite
    // and could turn the slab products into NaN.
    if (std::fabs(direction[axis]) < 1e-8f) {
      r.parallel[axis] = 1;
      r.inverse[axis] = 0.0f;
    } else {
      r.inverse[axis] = 1.0f / direction[axis];
    }
  }
  r.valid = 1;
  return r;
}

namespace {

// The queries' inner tests, inlined into the traversal.
// One slab of the box test; false when the box is missed.
[[gnu::always_inline]] inline bool slab(float origin, float inverse, bool parallel, float low,
                                        float high, float& t_near, float& t_far) {
  // A ray parallel to the slab never crosses its planes: it misses if it starts outside, and
  // otherwise leaves the interval unchanged.
  if (parallel) return !(origin < low || origin > high);
  const float t0 = (low - origin) * inverse;
  const float t1 = (high - origin) * inverse;
  // Taking the smaller and larger of the two distances makes negative directions work. From origin
  // 0 with direction 2, a slab from 4 to 6 has inverse 0.5 and distances 2 and 3.
  t_near = std::max(t_near, std::min(t0, t1));
  t_far = std::min(t_far, std::max(t0, t1));
  return !(t_near > t_far);
}

[[gnu::always_inline]] inline bool box_hit(const glm::vec3& origin, const ray& r,
                                           const float* box_min, const float* box_max,
                                           float t_max) {
  // Starting at 0 lets a ray that begins inside the box hit it, and starting the exit at t_max
  // drops boxes that lie wholly beyond the limit.
  float t_near = 0.0f;
  float t_far = t_max;
  return slab(origin.x, r.inverse.x, r.parallel[0], box_min[0], box_max[0], t_near, t_far) &&
         slab(origin.y, r.inverse.y, r.parallel[1], box_min[1], box_max[1], t_near, t_far) &&
         slab(origin.z, r.inverse.z, r.parallel[2], box_min[2], box_max[2], t_near, t_far) &&
         t_far > hit_epsilon;
}

[[gnu::always_inline]] inline bool triangle_hit(const glm::vec3& origin, const glm::vec3& direction,
                                                const triangle& tri, float& t) {
  const glm::vec3 p = corner(tri.P);
  const glm::vec3 e1 = corner(tri.Q) - p;
  const glm::vec3 e2 = corner(tri.R) - p;
  const glm::vec3 h = glm::cross(direction, e2);
  const float det = glm::dot(e1, h);
  // A determinant near zero means the ray runs almost in the triangle's plane, or the triangle is
  // tiny. Its sign is not tested, so both faces can be hit.
  if (!std::isfinite(det) || std::fabs(det) < 1e-8f) return false;
  const float inv = 1.0f / det;
  const glm::vec3 s = origin - p;
  const float u = glm::dot(s, h) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const glm::vec3 q = glm::cross(s, e1);
  const float v = glm::dot(direction, q) * inv;
  // u and v are the weights of Q and R; a sum above 1 lies beyond the edge between them.
  if (v < 0.0f || u + v > 1.0f) return false;
  const float distance = glm::dot(e2, q) * inv;
  if (distance <= hit_epsilon || !std::isfinite(distance)) return false;
  t = distance;
  return true;
}

}  // namespace

bool intersect_box(const glm::vec3& origin, const ray& r, const float* box_min,
                   const float* box_max, float t_max) {
  return box_hit(origin, r, box_min, box_max, t_max);
}

bool intersect_triangle(const glm::vec3& origin, const glm::vec3& direction, const triangle& tri,
                        float& t) {
  return triangle_hit(origin, direction, tri, t);
}

glm::vec3 centroid(const triangle& tri) {
  // Dividing before adding keeps large corners from overflowing in the sum.
  return (corner(tri.P) / 3.0f + corner(tri.Q) / 3.0f) + corner(tri.R) / 3.0f;
}

bool triangle_valid(const triangle& tri, glm::vec3& centre) {
  const glm::vec3 p = corner(tri.P), q = corner(tri.Q), r = corner(tri.R);
  if (!finite(p) || !finite(q) || !finite(r)) return false;
  const glm::vec3 normal = glm::cross(q - p, r - p);
  const float area = glm::dot(normal, normal);
  // The value is the squared length of the cross product, so 1e-12 stands for a triangle area of
  // 5e-7. The negated comparisons also reject NaN, and the upper bound rejects infinity.
  if (!(area > 1e-12f) || !(area <= FLT_MAX)) return false;
  centre = centroid(tri);
  return finite(centre);
}

void parallel_for(int n, const std::function<void(int)>& f) {
  row_pool::get().run_jobs(n, f);
}

// Leaves weigh their box area by triangle count and inner nodes count once; nodes with neither
// triangles nor children add nothing. A root leaf of 8 triangles costs 8. An empty tree or a root
// box without area gives 0.
double bvh::cost() const {
  if (nodes.empty()) return 0.0;
  double sum = 0.0;
  for (const node& n : nodes) {
    if (n.count > 0) {
      sum += surface_area(n) * n.count;
    } else if (n.left != 0) {
      sum += surface_area(n);
    }
  }
  const double root = surface_area(nodes[0]);
  return root > 0.0 ? sum / root : 0.0;
}

namespace {

// Walks the tree with a fixed stack; `limit` gives the current distance
// limit and `leaf` tests a leaf's triangles, returning true to stop.
template <typename limit_type, typename leaf_type>
[[gnu::always_inline]] inline void traverse(const std::vector<node>& nodes, const glm::vec3& origin,
                                            const ray& r, const limit_type& limit,
                                            const leaf_type& leaf) {
  // position is the index of the top entry, and the walk ends when it falls to 0.
  uint32_t stack[stack_depth + 1];
  int position = 1;
  stack[1] = 0;
  while (position >= 1) {
    const node& n = nodes[stack[position]];
    // The limit is read afresh at each node, so a hit found earlier prunes the boxes still waiting
    // on the stack.
    if (!box_hit(origin, r, n.min, n.max, limit())) {
      --position;
      continue;
    }
    // The root is node 0 and is nobody's child, so a left index of 0 marks a node without
    // children.
    if (n.left != 0) {
      if (position + 1 > stack_depth) {
        --position;
        continue;
      }
      // The left child replaces its parent and the right goes on top, so the right subtree is
      // walked first and each level down adds just one entry.
      stack[position] = n.left;
      stack[position + 1] = n.right;
      ++position;
      continue;
    }
    if (n.count > 0 && leaf(n)) return;
    --position;
  }
}

}  // namespace

bool bvh::any_hit(const glm::vec3& origin, const ray& r, int32_t ignore, float t_max) const {
  // The negated test also turns away a NaN t_max; every refused query reports nothing blocked.
  if (nodes.empty() || !finite(origin) || !r.valid || !(t_max > 0.0f)) return false;
  bool blocked = false;
  traverse(
      nodes, origin, r, [t_max] { return t_max; },
      [&](const node& n) {
        for (uint32_t i = n.first; i < n.first + n.count; ++i) {
          const triangle& tri = triangles[order[i]];
          if (tri.no_shadow || tri.id == ignore) continue;
          float t;
          if (triangle_hit(origin, r.direction, tri, t) && t < t_max) {
            blocked = true;
            // One blocker is enough, so this ends the whole walk, not just the leaf.
            return true;
          }
        }
        return false;
      });
  return blocked;
}

bool bvh::occluded(const glm::vec3& origin, const glm::vec3& direction, int32_t ignore,
                   float t_max) const {
  return any_hit(origin, make_ray(direction), ignore, t_max);
}

hit bvh::closest_hit(const glm::vec3& origin, const glm::vec3& direction, int32_t ignore) const {
  hit best;
  const ray r = make_ray(direction);
  if (nodes.empty() || !finite(origin) || !r.valid) return best;
  float limit = FLT_MAX;
  const triangle* nearest = nullptr;
  traverse(
      nodes, origin, r, [&limit] { return limit; },
      [&](const node& n) {
        for (uint32_t i = n.first; i < n.first + n.count; ++i) {
          const triangle& tri = triangles[order[i]];
          if (tri.id == ignore) continue;
          float t;
          if (!triangle_hit(origin, r.direction, tri, t)) continue;
          // The strict comparison keeps the first triangle found on equal distances, so the result
          // depends on the walk's order.
          if (nearest == nullptr || t < limit) {
            nearest = &tri;
            limit = t;
          }
        }
        // The walk goes on after a hit, because a later leaf may hold a nearer triangle.
        return false;
      });
  if (nearest == nullptr) return best;
  const glm::vec3 p = corner(nearest->P);
  // The normal's direction comes from the P, Q, R order. A positive dot product means the ray
  // travels along the normal and so meets the back.
  const glm::vec3 face = glm::cross(corner(nearest->Q) - p, corner(nearest->R) - p);
  best.t = limit;
  best.id = nearest->id;
  best.colour =
      nearest->one_sided && glm::dot(face, r.direction) > 0.0f ? back_face_colour : nearest->colour;
  best.hit = true;
  return best;
}

// Nodes are copied with their indices unchanged, so those count from this hierarchy's own first
// node and triangle even when the output vectors already hold others.
void bvh::export_gpu(std::vector<node>& out_nodes, std::vector<gpu_triangle>& out_triangles) const {
  out_nodes.insert(out_nodes.end(), nodes.begin(), nodes.end());
  out_triangles.reserve(out_triangles.size() + order.size());
  // Writing the triangles in order's sequence lets a leaf's first and count address them directly,
  // without the order array.
  for (uint32_t index : order) {
    const triangle& tri = triangles[index];
    gpu_triangle out{};
    std::copy(std::begin(tri.P), std::end(tri.P), out.P);
    std::copy(std::begin(tri.Q), std::end(tri.Q), out.Q);
    std::copy(std::begin(tri.R), std::end(tri.R), out.R);
    out.id = tri.id;
    // The colour keeps its low 24 bits; its top byte is dropped before the flags are joined in.
    out.packed = (tri.colour & 0xffffff) | (tri.one_sided ? gpu_triangle_one_sided : 0) |
                 (tri.no_shadow ? gpu_triangle_no_shadow : 0);
    out_triangles.push_back(out);
  }
}

}  // namespace raytrace
