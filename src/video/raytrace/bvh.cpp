// The hierarchy's build (median splits on the widest centroid axis into an
// implicit complete tree), refit, queries and GPU export.
#include "video/raytrace/bvh.h"

#include <algorithm>
#include <atomic>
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

namespace {

// The queries' inner tests, inlined into the traversal.
// One slab of the box test; false when the box is missed.
[[gnu::always_inline]] inline bool slab(float origin, float inverse, bool parallel, float low,
                                        float high, float& t_near, float& t_far) {
  if (parallel) return !(origin < low || origin > high);
  const float t0 = (low - origin) * inverse;
  const float t1 = (high - origin) * inverse;
  t_near = std::max(t_near, std::min(t0, t1));
  t_far = std::min(t_far, std::max(t0, t1));
  return !(t_near > t_far);
}

[[gnu::always_inline]] inline bool box_hit(const glm::vec3& origin, const ray& r,
                                           const float* box_min, const float* box_max,
                                           float t_max) {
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

namespace {

// What the build sorts: a kept triangle's centroid, box and number, side by
// side, so that each split reads and moves one contiguous range.
struct build_item {
  float centre[3];
  uint32_t index;
  float min[3];
  float max[3];
  uint64_t key;  // the split's order: centroid on the split axis, then number
};

// A finite float's bits as an unsigned number of the same order (both zeros
// alike), above the triangle number.
uint64_t split_key(float coordinate, uint32_t index) {
  const uint32_t bits = std::bit_cast<uint32_t>(coordinate == 0.0f ? 0.0f : coordinate);
  const uint32_t ordered = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  return uint64_t{ordered} << 32 | index;
}

struct build_task {
  uint32_t node;
  uint32_t first;
  uint32_t count;
};

// Spans are cut into this many triangles a job for the passes over them.
constexpr size_t chunk_triangles = 4096;

// Calls f(first, end) over consecutive chunks of [0, count) on the row pool.
template <typename function_type>
void for_chunks(size_t count, const function_type& f) {
  const size_t chunks = (count + chunk_triangles - 1) / chunk_triangles;
  parallel_for(static_cast<int>(chunks), [&](int c) {
    const size_t first = static_cast<size_t>(c) * chunk_triangles;
    f(first, std::min(count, first + chunk_triangles));
  });
}

// The kept triangles of each chunk: the validity of every triangle of the
// span, and where each chunk's kept triangles begin. Returns the count kept.
size_t count_valid(std::span<const triangle> source, std::vector<uint8_t>& valid,
                   std::vector<size_t>& chunk_start) {
  valid.resize(source.size());
  const size_t chunks = (source.size() + chunk_triangles - 1) / chunk_triangles;
  chunk_start.assign(chunks + 1, 0);
  for_chunks(source.size(), [&](size_t first, size_t end) {
    size_t kept = 0;
    for (size_t j = first; j < end; ++j) {
      glm::vec3 centre;
      valid[j] = triangle_valid(source[j], centre);
      kept += valid[j];
    }
    chunk_start[first / chunk_triangles + 1] = kept;
  });
  for (size_t c = 0; c < chunks; ++c) chunk_start[c + 1] += chunk_start[c];
  return chunk_start[chunks];
}

// Writes node n's box over items [first, first + count); a range of more
// than a leaf is split at its median on the widest centroid axis. True when
// it split.
bool build_node(std::vector<node>& nodes, build_item* items, uint32_t n, uint32_t first,
                uint32_t count) {
  // Twelve running bounds held in registers: the box and the centroid box.
  float x0 = FLT_MAX, y0 = FLT_MAX, z0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX, z1 = -FLT_MAX;
  float cx0 = FLT_MAX, cy0 = FLT_MAX, cz0 = FLT_MAX;
  float cx1 = -FLT_MAX, cy1 = -FLT_MAX, cz1 = -FLT_MAX;
  for (const build_item* item = items + first; item != items + first + count; ++item) {
    x0 = std::min(x0, item->min[0]);
    y0 = std::min(y0, item->min[1]);
    z0 = std::min(z0, item->min[2]);
    x1 = std::max(x1, item->max[0]);
    y1 = std::max(y1, item->max[1]);
    z1 = std::max(z1, item->max[2]);
    cx0 = std::min(cx0, item->centre[0]);
    cy0 = std::min(cy0, item->centre[1]);
    cz0 = std::min(cz0, item->centre[2]);
    cx1 = std::max(cx1, item->centre[0]);
    cy1 = std::max(cy1, item->centre[1]);
    cz1 = std::max(cz1, item->centre[2]);
  }
  node& target = nodes[n];
  target.min[0] = x0;
  target.min[1] = y0;
  target.min[2] = z0;
  target.max[0] = x1;
  target.max[1] = y1;
  target.max[2] = z1;
  target.first = target.count = target.left = target.right = 0;
  if (count <= leaf_size) {
    target.first = first;
    target.count = count;
    return false;
  }
  const float ex = cx1 - cx0;
  const float ey = cy1 - cy0;
  const float ez = cz1 - cz0;
  const int axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
  build_item* range = items + first;
  for (build_item* item = range; item != range + count; ++item) {
    item->key = split_key(item->centre[axis], item->index);
  }
  std::nth_element(range, range + count / 2, range + count,
                   [](const build_item& a, const build_item& b) { return a.key < b.key; });
  target.left = 2 * n + 1;
  target.right = 2 * n + 2;
  return true;
}

void build_subtree(std::vector<node>& nodes, build_item* items, uint32_t n, uint32_t first,
                   uint32_t count) {
  while (build_node(nodes, items, n, first, count)) {
    const uint32_t half = count / 2;
    build_subtree(nodes, items, 2 * n + 1, first, half);
    n = 2 * n + 2;
    first += half;
    count -= half;
  }
}

// The build's scratch, kept by each building thread from build to build.
struct build_scratch {
  std::vector<uint8_t> valid;
  std::vector<size_t> chunk_start;
  std::vector<build_item> items;
};
thread_local build_scratch scratch;

}  // namespace

bvh::bvh(std::span<const triangle> source) {
  rebuild(source);
}

void bvh::rebuild(std::span<const triangle> source) {
  built_count = source.size();
  build_cost = 0.0;
  const auto empty_all = [](auto&... members) { (members.clear(), ...); };
  empty_all(triangles, centroids, bounds, valid_index, order, nodes);
  std::vector<uint8_t>& valid = scratch.valid;
  std::vector<size_t>& chunk_start = scratch.chunk_start;
  const size_t kept_count = count_valid(source, valid, chunk_start);
  if (kept_count == 0) return;
  triangles.resize(kept_count);
  centroids.resize(kept_count);
  bounds.resize(kept_count);
  valid_index.resize(kept_count);
  order.resize(kept_count);
  std::vector<build_item>& items = scratch.items;
  items.resize(kept_count);
  for_chunks(source.size(), [&](size_t first, size_t end) {
    size_t m = chunk_start[first / chunk_triangles];
    for (size_t j = first; j < end; ++j) {
      if (!valid[j]) continue;
      triangles[m] = source[j];
      centroids[m] = centroid(source[j]);
      bounds[m] = triangle_box(source[j]);
      valid_index[m] = static_cast<uint32_t>(j);
      build_item& item = items[m];
      item.centre[0] = centroids[m].x;
      item.centre[1] = centroids[m].y;
      item.centre[2] = centroids[m].z;
      item.index = static_cast<uint32_t>(m);
      std::copy(bounds[m].begin(), bounds[m].begin() + 3, item.min);
      std::copy(bounds[m].begin() + 3, bounds[m].end(), item.max);
      ++m;
    }
  });
  const uint32_t kept = static_cast<uint32_t>(kept_count);
  nodes.assign(node_count(kept), node{});

  if (kept < parallel_build_from) {
    build_subtree(nodes, items.data(), 0, 0, kept);
  } else {
    // Three rounds of single nodes, each writing its children's tasks into
    // its own two slots of the next list, then one subtree per task left.
    std::vector<build_task> tasks{{0, 0, kept}};
    for (int round = 0; round < 3; ++round) {
      std::vector<build_task> next(tasks.size() * 2, build_task{0, 0, 0});
      parallel_for(static_cast<int>(tasks.size()), [&](int i) {
        const build_task task = tasks[i];
        if (!build_node(nodes, items.data(), task.node, task.first, task.count)) return;
        const uint32_t half = task.count / 2;
        next[2 * i] = {2 * task.node + 1, task.first, half};
        next[2 * i + 1] = {2 * task.node + 2, task.first + half, task.count - half};
      });
      std::erase_if(next, [](const build_task& task) { return task.count == 0; });
      tasks = std::move(next);
    }
    parallel_for(static_cast<int>(tasks.size()), [&](int i) {
      build_subtree(nodes, items.data(), tasks[i].node, tasks[i].first, tasks[i].count);
    });
  }
  for_chunks(kept_count, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) order[i] = items[i].index;
  });
  build_cost = cost();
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

bool bvh::refit(std::span<const triangle> source) {
  if (source.size() != built_count || nodes.empty()) return false;
  std::vector<uint8_t>& valid = scratch.valid;
  std::vector<size_t>& chunk_start = scratch.chunk_start;
  if (count_valid(source, valid, chunk_start) != valid_index.size()) return false;
  // Every kept triangle must sit where it sat at the build.
  std::atomic<bool> same_set{true};
  for_chunks(source.size(), [&](size_t first, size_t end) {
    size_t m = chunk_start[first / chunk_triangles];
    for (size_t j = first; j < end; ++j) {
      if (!valid[j]) continue;
      if (valid_index[m] != j) {
        same_set.store(false, std::memory_order_relaxed);
        return;
      }
      triangles[m] = source[j];
      bounds[m] = triangle_box(source[j]);
      ++m;
    }
  });
  if (!same_set.load()) return false;
  // The boxes again, level by level from the deepest: a leaf from its
  // triangles, an inner node from its two children; empty slots stay.
  const auto refit_node = [this](size_t i) {
    node& n = nodes[i];
    std::array<float, 6> box = no_box;
    if (n.count > 0) {
      for (uint32_t k = n.first; k < n.first + n.count; ++k) {
        const std::array<float, 6>& b = bounds[order[k]];
        grow(box, b.data(), b.data() + 3);
      }
    } else if (n.left != 0) {
      grow(box, nodes[n.left].min, nodes[n.left].max);
      grow(box, nodes[n.right].min, nodes[n.right].max);
    } else {
      return;
    }
    store_box(n, box);
  };
  for (size_t level_first = nodes.size() / 2;; level_first /= 2) {
    const size_t level_end = 2 * level_first + 1;
    for_chunks(level_end - level_first, [&](size_t first, size_t end) {
      for (size_t i = first; i < end; ++i) refit_node(level_first + i);
    });
    if (level_first == 0) break;
  }
  return cost() <= 2.0 * build_cost;
}

bool bvh::update(std::span<const triangle> source) {
  if (refit(source)) return true;
  rebuild(source);
  return false;
}

namespace {

// Walks the tree with a fixed stack; `limit` gives the current distance
// limit and `leaf` tests a leaf's triangles, returning true to stop.
template <typename limit_type, typename leaf_type>
[[gnu::always_inline]] inline void traverse(const std::vector<node>& nodes, const glm::vec3& origin,
                                            const ray& r, const limit_type& limit,
                                            const leaf_type& leaf) {
  uint32_t stack[stack_depth + 1];
  int position = 1;
  stack[1] = 0;
  while (position >= 1) {
    const node& n = nodes[stack[position]];
    if (!box_hit(origin, r, n.min, n.max, limit())) {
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
          if (triangle_hit(origin, r.direction, tri, t) && t < t_max) {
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
          if (!triangle_hit(origin, r.direction, tri, t)) continue;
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
