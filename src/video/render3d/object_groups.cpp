// The group pass of the painter's order: the polygons of one grouped object
// (a car) are put in an order their planes agree with, and ungrouped quads
// that lie entirely behind a group member's near side (the road under a car)
// are moved before it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <queue>
#include <vector>

#include "board/game/records.h"
#include "video/render3d/depth_order.h"

namespace render3d {

namespace {

// Must hold before view_corners, screen_box or quads_overlap is called, since they follow the four
// corner pointers unchecked.
bool has_corners(const quad& q) {
  return q.p0 != nullptr && q.p1 != nullptr && q.p2 != nullptr && q.p3 != nullptr;
}

struct vec3 {
  float x, y, z;
};

vec3 operator-(const vec3& a, const vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3 cross(const vec3& a, const vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const vec3& a, const vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

std::array<vec3, 4> view_corners(const quad& q) {
  std::array<vec3, 4> out{};
  const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
  for (int k = 0; k < 4; ++k) out[k] = {corners[k]->x, corners[k]->y, corners[k]->z};
  return out;
}

struct box {
  float min_x, min_y, max_x, max_y;
};

box screen_box(const quad& q) {
  const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
  box b{corners[0]->sx, corners[0]->sy, corners[0]->sx, corners[0]->sy};
  for (int k = 1; k < 4; ++k) {
    b.min_x = std::min(b.min_x, corners[k]->sx);
    b.min_y = std::min(b.min_y, corners[k]->sy);
    b.max_x = std::max(b.max_x, corners[k]->sx);
    b.max_y = std::max(b.max_y, corners[k]->sy);
  }
  return b;
}

// The strict comparisons make boxes that only share an edge not overlap: one ending at x = 10 and
// one starting at 10 are apart. Callers use this as the cheap test before quads_overlap.
bool boxes_overlap(const box& a, const box& b) {
  return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

box box_union(const box& a, const box& b) {
  return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
          std::max(a.max_y, b.max_y)};
}

// Points with dot(n, point) = d. The builders flip n so that d is not negative, which puts the
// eye, at the origin, on the negative side; a positive distance from the plane therefore means
// behind it.
struct plane {
  vec3 n{0, 0, 0};
  float d = 0.0f;
  float eps = 0.0f;
};

// `planar` stays false for a collapsed or bent quad and for a plane through the eye; classify then
// returns 0 against this node.
struct member_node {
  quad* q = nullptr;
  plane p;
  box b{};
  bool planar = false;
};

member_node make_node(quad* q) {
  member_node node;
  node.q = q;
  node.b = screen_box(*q);
  const std::array<vec3, 4> c = view_corners(*q);
  vec3 n = cross(c[1] - c[0], c[2] - c[0]);
  float length = std::sqrt(dot(n, n));
  // Corners 0, 1 and 2 can lie on one line, as when two of them coincide, so the triangle 0, 1, 3
  // gets a try before the quad is left without a plane.
  if (length < 1e-6f) {
    n = cross(c[1] - c[0], c[3] - c[0]);
    length = std::sqrt(dot(n, n));
  }
  if (std::isfinite(length) && length > 1e-6f) {
    n = {n.x / length, n.y / length, n.z / length};
    float d = dot(n, c[0]);
    if (d < 0) {
      n = {-n.x, -n.y, -n.z};
      d = -d;
    }
    node.p.n = n;
    node.p.d = d;
    // A plane through the eye has no near side to compare with, and a fourth corner off the plane
    // by more than 1e-4 makes the quad bent.
    bool flat = d > 1e-6f;
    for (const vec3& corner : c) flat = flat && std::fabs(dot(n, corner) - d) <= 1e-4f;
    node.planar = flat;
  }
  return node;
}

// +1 when `q` lies behind the plane (away from the eye), -1 in front, else 0.
int classify(const quad& q, const member_node& against) {
  if (!against.planar) return 0;
  // The tolerance grows with the plane's distance: 1e-4 up to d = 1, 0.005 at d = 50.
  const float eps = std::max(1.0f, against.p.d) * 1e-4f;
  // Corners within eps of the plane fit both sides, so one corner must be clearly off it to
  // decide. With eps 1e-4, distances 0, 0, 0.2, 0.2 give 1, while -0.2 and 0.2 together, or four
  // zeros, give 0.
  bool all_behind = true, some_behind = false, all_front = true, some_front = false;
  for (const vec3& corner : view_corners(q)) {
    const float s = dot(against.p.n, corner) - against.p.d;
    all_behind = all_behind && s >= -eps;
    some_behind = some_behind || s > eps;
    all_front = all_front && s <= eps;
    some_front = some_front || s < -eps;
  }
  if (all_behind && some_behind) return 1;
  if (all_front && some_front) return -1;
  return 0;
}

// Orders one group's members (positions ascending) by their planes.
void order_group(std::span<quad*> order, const std::vector<int>& positions) {
  const size_t m = positions.size();
  std::vector<member_node> nodes(m);
  for (size_t i = 0; i < m; ++i) nodes[i] = make_node(order[positions[i]]);
  std::vector<std::vector<int>> after(m);
  std::vector<int> before_count(m, 0);
  // An edge means `first` has to be painted before `second`.
  const auto edge = [&](size_t first, size_t second) {
    after[first].push_back(static_cast<int>(second));
    before_count[second] += 1;
  };
  for (size_t i = 0; i < m; ++i) {
    for (size_t k = i + 1; k < m; ++k) {
      const member_node& a = nodes[i];
      const member_node& b = nodes[k];
      if (!boxes_overlap(a.b, b.b) || !quads_overlap(*a.q, *b.q)) continue;
      // Quads with the same polygon address keep their depth order; i is below k, so i stays
      // first.
      if (a.q->polygon_address == b.q->polygon_address) {
        edge(i, k);
        continue;
      }
      const int c = classify(*a.q, b);
      // Without a plane for a, the reverse test could only return 0, so b's plane decides alone.
      if (!a.planar) {
        if (c == 1) edge(i, k);
        if (c == -1) edge(k, i);
        continue;
      }
      const int r = classify(*b.q, a);
      if (c != 0 && c == r) continue;  // they contradict each other
      // Either test is enough: a lies behind b's plane, or b lies in front of a's, so a is painted
      // first.
      if (c == 1 || r == -1) {
        edge(i, k);
      } else if (c == -1 || r == 1) {
        edge(k, i);
      }
    }
  }
  // Kahn's sort, always taking the ready member earliest in depth order.
  std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
  for (size_t i = 0; i < m; ++i) {
    if (before_count[i] == 0) ready.push(static_cast<int>(i));
  }
  std::vector<quad*> sorted;
  sorted.reserve(m);
  while (!ready.empty()) {
    const int i = ready.top();
    ready.pop();
    sorted.push_back(nodes[i].q);
    for (int k : after[i]) {
      if (--before_count[k] == 0) ready.push(k);
    }
  }
  if (sorted.size() != m) return;  // a cycle: the depth order stays
  // The sorted members go back into the slots the group already held, so quads lying between them
  // in the list do not move. With positions 3, 7 and 9, only those three slots are rewritten.
  for (size_t i = 0; i < m; ++i) order[positions[i]] = sorted[i];
}

struct group_member {
  int position;
  box b;
};

struct group_info {
  std::vector<group_member> members;
  box all{};
};

// Up to four planes through three corners each; false when the quad has no
// usable plane or one through the eye.
bool quad_planes(const quad& q, std::vector<plane>& planes) {
  planes.clear();
  const std::array<vec3, 4> c = view_corners(q);
  // Each turn takes one corner with its two neighbours: corners 0, 1, 3, then 1, 2, 0, and so on.
  // A bent quad thus yields differing planes, and a collapsed corner is skipped without losing the
  // others.
  for (int k = 1; k <= 4; ++k) {
    const vec3& a = c[(k - 1) & 3];
    const vec3& b = c[k & 3];
    const vec3& e = c[(k + 2) & 3];
    vec3 n = cross(b - a, e - a);
    const float length = std::sqrt(dot(n, n));
    if (!std::isfinite(length) || length <= 1e-6f) continue;
    n = {n.x / length, n.y / length, n.z / length};
    float d = dot(n, a);
    if (d < 0) {
      n = {-n.x, -n.y, -n.z};
      d = -d;
    }
    if (!(d > 1e-6f)) return false;
    planes.push_back({n, d, std::max(1.0f, d) * 1e-4f});
  }
  return !planes.empty();
}

// One corner beyond one plane by more than eps is enough. A false result means the whole quad lies
// on or before all the planes, so it may be painted after their owner.
bool reaches_behind(const quad& m, const std::vector<plane>& planes) {
  for (const vec3& corner : view_corners(m)) {
    for (const plane& p : planes) {
      if (dot(p.n, corner) - p.d > p.eps) return true;
    }
  }
  return false;
}

// Collects the groups' positions and boxes, then takes each later ungrouped quad, finds the
// earliest member it should precede, and moves it there unless a quad in between has to stay ahead
// of it.
void move_ground_before_groups(std::span<quad*> order) {
  const int n = static_cast<int>(order.size());
  std::map<uint16_t, group_info> groups;
  box all_groups{};
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const quad& q = *order[i];
    if (q.object_group == 0 || q.draw_last != 0 || !has_corners(q)) continue;
    const box b = screen_box(q);
    group_info& g = groups[q.object_group];
    // The first member replaces the box instead of joining it, because the zeroed start value
    // would stretch the union to the screen origin.
    g.all = g.members.empty() ? b : box_union(g.all, b);
    all_groups = first < 0 ? b : box_union(all_groups, b);
    g.members.push_back({i, b});
    if (first < 0) first = i;
  }
  if (first < 0) return;
  std::vector<plane> planes;
  // Quads ahead of the first member already precede every group.
  for (int i = first + 1; i < n; ++i) {
    quad* const q = order[i];
    if (q->object_group != 0 || q->draw_last != 0 || !has_corners(*q)) continue;
    const box qb = screen_box(*q);
    if (!boxes_overlap(qb, all_groups)) continue;
    int target = i;
    bool planes_built = false;
    bool give_up = false;
    for (auto& [number, g] : groups) {
      if (!boxes_overlap(g.all, qb)) continue;
      for (const group_member& m : g.members) {
        // Members are held in ascending position, so from here on none could bring the target
        // further forward.
        if (m.position >= target) break;
        if (!boxes_overlap(m.b, qb)) continue;
        // The planes are built once per quad, and only when a member's box meets it. A quad
        // without usable planes is left where it is.
        if (!planes_built) {
          planes_built = true;
          if (!quad_planes(*q, planes)) {
            give_up = true;
            break;
          }
        }
        const quad& member = *order[m.position];
        if (!quads_overlap(member, *q)) continue;
        if (!reaches_behind(member, planes)) {
          target = m.position;
          break;
        }
      }
      if (give_up) break;
    }
    if (give_up || target >= i) continue;
    int to = target;
    // Walks back from the quad to the target. An overlapping quad that reaches behind it must
    // still be painted first, so the move stops just after that one: from 20 towards 12 with such
    // a quad at 15, it lands at 16.
    for (int b = i - 1; b >= target; --b) {
      const quad& between = *order[b];
      if (!has_corners(between)) continue;
      if (boxes_overlap(screen_box(between), qb) && quads_overlap(between, *q) &&
          reaches_behind(between, planes)) {
        to = b + 1;
        break;
      }
    }
    if (to >= i) continue;
    // Shifts the quads from `to` up to i - 1 one place later; this overwrites slot i, whose
    // pointer is still held in `q`.
    std::move_backward(order.begin() + to, order.begin() + i, order.begin() + i + 1);
    order[to] = q;
    // The stored positions must follow the shift, as later quads look members up through them. All
    // in the range move by one, so their ascending order survives.
    for (auto& [number, g] : groups) {
      for (group_member& m : g.members) {
        if (m.position >= to && m.position < i) m.position += 1;
      }
    }
  }
}

}  // namespace

// Separating axis test on screen coordinates: both quads are projected across each of the eight
// edges, and a gap in one projection proves them apart.
bool quads_overlap(const quad& a, const quad& b) {
  const point* corners[2][4] = {{a.p0, a.p1, a.p2, a.p3}, {b.p0, b.p1, b.p2, b.p3}};
  for (int owner = 0; owner < 2; ++owner) {
    for (int k = 1; k <= 4; ++k) {
      const point& from = *corners[owner][k - 1];
      const point& to = *corners[owner][k & 3];
      const float dx = to.sx - from.sx;
      const float dy = to.sy - from.sy;
      // An edge with no length gives no direction to test, and the negated comparison skips NaN as
      // well.
      if (!(dx * dx + dy * dy >= 1e-12f)) continue;
      float lo[2], hi[2];
      for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < 4; ++c) {
          const point& p = *corners[side][c];
          const float v = p.sy * dx - p.sx * dy;
          lo[side] = c == 0 ? v : std::min(lo[side], v);
          hi[side] = c == 0 ? v : std::max(hi[side], v);
        }
      }
      // Touching counts as apart. For an edge from (0, 0) to (10, 0), v is 10 * sy, so quads
      // spanning sy 0 to 5 and 5 to 9 project to 0..50 and 50..90.
      if (hi[0] <= lo[1] || hi[1] <= lo[0]) return false;
    }
  }
  return true;
}

void order_object_groups(std::span<quad*> order, const game::presentation* presentation) {
  if (presentation == nullptr || !presentation->object_group) return;
  // Filled in list order, which gives order_group the ascending positions it relies on.
  std::map<uint16_t, std::vector<int>> groups;
  for (size_t i = 0; i < order.size(); ++i) {
    const quad& q = *order[i];
    if (q.object_group == 0 || q.draw_last != 0 || (q.colour & colour_translucent) ||
        !has_corners(q)) {
      continue;
    }
    groups[q.object_group].push_back(static_cast<int>(i));
  }
  for (const auto& [number, positions] : groups) {
    if (positions.size() >= 2) order_group(order, positions);
  }
  // Runs after the groups are sorted because it searches the members in their final order. It
  // gathers its own members, including single ones and translucent ones skipped above.
  move_ground_before_groups(order);
}

}  // namespace render3d
