// The hierarchy's build (median splits on the widest centroid axis into an
// implicit complete tree), refit, queries and GPU export.
#include "video/raytrace/bvh.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include <glm/geometric.hpp>

#include "base/threads/row_pool.h"

namespace raytrace {

namespace {

constexpr int stack_depth = 64;

bool finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

glm::vec3 corner(const float (&c)[3]) {
  return {c[0], c[1], c[2]};
}

std::array<float, 6> triangle_box(const triangle& tri) {
  std::array<float, 6> box{};
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min({tri.P[axis], tri.Q[axis], tri.R[axis]});
    box[axis + 3] = std::max({tri.P[axis], tri.Q[axis], tri.R[axis]});
  }
  return box;
}

// An empty box that any union replaces.
constexpr std::array<float, 6> no_box{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};

void grow(std::array<float, 6>& box, const float* min, const float* max) {
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min(box[axis], min[axis]);
    box[axis + 3] = std::max(box[axis + 3], max[axis]);
  }
}

void store_box(node& target, const std::array<float, 6>& box) {
  for (int axis = 0; axis < 3; ++axis) {
    target.min[axis] = box[axis];
    target.max[axis] = box[axis + 3];
  }
}

double surface_area(const node& n) {
  const double dx = static_cast<double>(n.max[0]) - n.min[0];
  const double dy = static_cast<double>(n.max[1]) - n.min[1];
  const double dz = static_cast<double>(n.max[2]) - n.min[2];
  return dx * dy + dy * dz + dx * dz;
}

size_t node_count(size_t kept) {
  if (kept == 0) return 0;
  if (kept <= leaf_size) return 1;
  const uint64_t leaves = (kept + leaf_size - 1) / leaf_size;
  const int levels = std::bit_width(leaves - 1);  // ceil(log2(leaves))
  return (size_t{1} << (levels + 1)) - 1;
}

}  // namespace

ray make_ray(const glm::vec3& direction) {
  ray r;
  if (!finite(direction) || glm::dot(direction, direction) < 1e-12f) return r;
  r.direction = direction;
  for (int axis = 0; axis < 3; ++axis) {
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

bool intersect_box(const glm::vec3& origin, const ray& r, const float* box_min,
                   const float* box_max, float t_max) {
  float t_near = 0.0f;
  float t_far = t_max;
  for (int axis = 0; axis < 3; ++axis) {
    if (r.parallel[axis]) {
      if (origin[axis] < box_min[axis] || origin[axis] > box_max[axis]) return false;
      continue;
    }
    const float t0 = (box_min[axis] - origin[axis]) * r.inverse[axis];
    const float t1 = (box_max[axis] - origin[axis]) * r.inverse[axis];
    t_near = std::max(t_near, std::min(t0, t1));
    t_far = std::min(t_far, std::max(t0, t1));
    if (t_near > t_far) return false;
  }
  return t_far > hit_epsilon;
}

bool intersect_triangle(const glm::vec3& origin, const glm::vec3& direction, const triangle& tri,
                        float& t) {
  const glm::vec3 p = corner(tri.P);
  const glm::vec3 e1 = corner(tri.Q) - p;
  const glm::vec3 e2 = corner(tri.R) - p;
  const glm::vec3 h = glm::cross(direction, e2);
  const float det = glm::dot(e1, h);
  if (!std::isfinite(det) || std::fabs(det) < 1e-8f) return false;
  const float inv = 1.0f / det;
  const glm::vec3 s = origin - p;
  const float u = glm::dot(s, h) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const glm::vec3 q = glm::cross(s, e1);
  const float v = glm::dot(direction, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return false;
  const float distance = glm::dot(e2, q) * inv;
  if (distance <= hit_epsilon || !std::isfinite(distance)) return false;
  t = distance;
  return true;
}

glm::vec3 centroid(const triangle& tri) {
  return (corner(tri.P) / 3.0f + corner(tri.Q) / 3.0f) + corner(tri.R) / 3.0f;
}

bool triangle_valid(const triangle& tri, glm::vec3& centre) {
  const glm::vec3 p = corner(tri.P), q = corner(tri.Q), r = corner(tri.R);
  if (!finite(p) || !finite(q) || !finite(r)) return false;
  const glm::vec3 normal = glm::cross(q - p, r - p);
  const float area = glm::dot(normal, normal);
  if (!(area > 1e-12f) || !(area <= FLT_MAX)) return false;
  centre = centroid(tri);
  return finite(centre);
}

void parallel_for(int n, const std::function<void(int)>& f) {
  row_pool::get().run_jobs(n, f);
}

bvh::bvh(std::span<const triangle> source) {
  built_count = source.size();
  triangles.reserve(source.size());
  centroids.reserve(source.size());
  bounds.reserve(source.size());
  valid_index.reserve(source.size());
  for (size_t j = 0; j < source.size(); ++j) {
    glm::vec3 centre;
    if (!triangle_valid(source[j], centre)) continue;
    triangles.push_back(source[j]);
    centroids.push_back(centre);
    bounds.push_back(triangle_box(source[j]));
    valid_index.push_back(static_cast<uint32_t>(j));
  }
  const uint32_t kept = static_cast<uint32_t>(triangles.size());
  if (kept == 0) return;
  order.resize(kept);
  for (uint32_t i = 0; i < kept; ++i) order[i] = i;
  nodes.assign(node_count(kept), node{});

  if (kept < parallel_build_from) {
    build_subtree(0, 0, kept);
  } else {
    // Three rounds of single nodes, each writing its children's tasks into
    // its own two slots of the next list, then one subtree per task left.
    std::vector<build_task> tasks{{0, 0, kept}};
    for (int round = 0; round < 3; ++round) {
      std::vector<build_task> next(tasks.size() * 2, build_task{0, 0, 0});
      parallel_for(static_cast<int>(tasks.size()), [&](int i) {
        const build_task task = tasks[i];
        if (!build_node(task.node, task.first, task.count)) return;
        const uint32_t half = task.count / 2;
        next[2 * i] = {2 * task.node + 1, task.first, half};
        next[2 * i + 1] = {2 * task.node + 2, task.first + half, task.count - half};
      });
      std::erase_if(next, [](const build_task& task) { return task.count == 0; });
      tasks = std::move(next);
    }
    parallel_for(static_cast<int>(tasks.size()),
                 [&](int i) { build_subtree(tasks[i].node, tasks[i].first, tasks[i].count); });
  }
  build_cost = cost();
}

bool bvh::build_node(uint32_t n, uint32_t first, uint32_t count) {
  std::array<float, 6> box = no_box;
  std::array<float, 6> centre_box = no_box;
  for (uint32_t i = first; i < first + count; ++i) {
    const std::array<float, 6>& b = bounds[order[i]];
    grow(box, b.data(), b.data() + 3);
    const glm::vec3& c = centroids[order[i]];
    const float point[3] = {c.x, c.y, c.z};
    grow(centre_box, point, point);
  }
  node& target = nodes[n];
  store_box(target, box);
  target.first = target.count = target.left = target.right = 0;
  if (count <= leaf_size) {
    target.first = first;
    target.count = count;
    return false;
  }
  const float ex = centre_box[3] - centre_box[0];
  const float ey = centre_box[4] - centre_box[1];
  const float ez = centre_box[5] - centre_box[2];
  const int axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
  const auto before = [this, axis](uint32_t a, uint32_t b) {
    const float ca = centroids[a][axis];
    const float cb = centroids[b][axis];
    return ca < cb || (ca == cb && a < b);
  };
  uint32_t* range = order.data() + first;
  std::nth_element(range, range + count / 2, range + count, before);
  target.left = 2 * n + 1;
  target.right = 2 * n + 2;
  return true;
}

void bvh::build_subtree(uint32_t n, uint32_t first, uint32_t count) {
  while (build_node(n, first, count)) {
    const uint32_t half = count / 2;
    build_subtree(2 * n + 1, first, half);
    n = 2 * n + 2;
    first += half;
    count -= half;
  }
}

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

void bvh::leaf_box(node& target) const {
  std::array<float, 6> box = no_box;
  for (uint32_t i = target.first; i < target.first + target.count; ++i) {
    const std::array<float, 6>& b = bounds[order[i]];
    grow(box, b.data(), b.data() + 3);
  }
  store_box(target, box);
}

bool bvh::refit(std::span<const triangle> source) {
  if (source.size() != built_count || nodes.empty()) return false;
  size_t kept = 0;
  for (size_t j = 0; j < source.size(); ++j) {
    glm::vec3 centre;
    if (!triangle_valid(source[j], centre)) continue;
    if (kept >= valid_index.size() || valid_index[kept] != j) return false;
    triangles[kept] = source[j];
    bounds[kept] = triangle_box(source[j]);
    ++kept;
  }
  if (kept != valid_index.size()) return false;
  for (size_t i = nodes.size(); i-- > 0;) {
    node& n = nodes[i];
    if (n.count > 0) {
      leaf_box(n);
    } else if (n.left != 0) {
      std::array<float, 6> box = no_box;
      grow(box, nodes[n.left].min, nodes[n.left].max);
      grow(box, nodes[n.right].min, nodes[n.right].max);
      store_box(n, box);
    }
  }
  return cost() <= 2.0 * build_cost;
}

bool bvh::update(std::span<const triangle> source) {
  if (refit(source)) return true;
  *this = bvh(source);
  return false;
}

namespace {

// Walks the tree with a fixed stack; `limit` gives the current distance
// limit and `leaf` tests a leaf's triangles, returning true to stop.
template <typename limit_type, typename leaf_type>
void traverse(const std::vector<node>& nodes, const glm::vec3& origin, const ray& r,
              const limit_type& limit, const leaf_type& leaf) {
  uint32_t stack[stack_depth + 1];
  int position = 1;
  stack[1] = 0;
  while (position >= 1) {
    const node& n = nodes[stack[position]];
    if (!intersect_box(origin, r, n.min, n.max, limit())) {
      --position;
      continue;
    }
    if (n.left != 0) {
      if (position + 1 > stack_depth) {
        --position;
        continue;
      }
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
  if (nodes.empty() || !finite(origin) || !r.valid || !(t_max > 0.0f)) return false;
  bool blocked = false;
  traverse(
      nodes, origin, r, [t_max] { return t_max; },
      [&](const node& n) {
        for (uint32_t i = n.first; i < n.first + n.count; ++i) {
          const triangle& tri = triangles[order[i]];
          if (tri.no_shadow || tri.id == ignore) continue;
          float t;
          if (intersect_triangle(origin, r.direction, tri, t) && t < t_max) {
            blocked = true;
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
          if (!intersect_triangle(origin, r.direction, tri, t)) continue;
          if (nearest == nullptr || t < limit) {
            nearest = &tri;
            limit = t;
          }
        }
        return false;
      });
  if (nearest == nullptr) return best;
  const glm::vec3 p = corner(nearest->P);
  const glm::vec3 face = glm::cross(corner(nearest->Q) - p, corner(nearest->R) - p);
  best.t = limit;
  best.id = nearest->id;
  best.colour =
      nearest->one_sided && glm::dot(face, r.direction) > 0.0f ? back_face_colour : nearest->colour;
  best.hit = true;
  return best;
}

void bvh::export_gpu(std::vector<node>& out_nodes, std::vector<gpu_triangle>& out_triangles) const {
  out_nodes.insert(out_nodes.end(), nodes.begin(), nodes.end());
  out_triangles.reserve(out_triangles.size() + order.size());
  for (uint32_t index : order) {
    const triangle& tri = triangles[index];
    gpu_triangle out{};
    std::copy(std::begin(tri.P), std::end(tri.P), out.P);
    std::copy(std::begin(tri.Q), std::end(tri.Q), out.Q);
    std::copy(std::begin(tri.R), std::end(tri.R), out.R);
    out.id = tri.id;
    out.packed = (tri.colour & 0xffffff) | (tri.one_sided ? gpu_triangle_one_sided : 0) |
                 (tri.no_shadow ? gpu_triangle_no_shadow : 0);
    out_triangles.push_back(out);
  }
}

}  // namespace raytrace
