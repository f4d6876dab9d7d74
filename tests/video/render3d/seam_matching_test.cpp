// The seam search as it was first written (every key of a cell weighed, the
// candidates sorted), kept as the reference the matching must agree with:
// the same quads, in the same order, from random and adversarial edge sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/render_rig.h"
#include "support/test_sample.h"
#include "video/render3d/clipping.h"
#include "video/render3d/render_state.h"

namespace seam_reference_tests {

using render3d::edge_keys;
using render3d::max_seam_cells;
using render3d::view_seam_edge;

using vec3 = std::array<float, 3>;

// Builds sets of edges from a seeded generator, runs reference_close_seams and the renderer's
// close_seams on the same set in two fresh renderers, and compares the quads left in their stores.
// The reference files edges under integer keys for the angle, offset and cells of their line,
// sorts the keys, and looks up neighbouring keys for partners. Exact geometric tests then decide
// which pairs get a quad between them. Coordinates are compared with ==, so the order of float
// operations matters, down to these small vector helpers.
vec3 add(const vec3& a, const vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
vec3 sub(const vec3& a, const vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
vec3 mul(const vec3& a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
float dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const vec3& a) {
  return std::sqrt(dot(a, a));
}
bool finite(const vec3& a) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

constexpr float seam_reach = 2.0f;

// The angle takes the top 16 bits, the offset the next 24 and the cell the lowest 24, so sorted
// keys run by angle, then offset, then cell. Negative fields wrap: angle 1, offset 2, cell -1
// gives 0x0001000002ffffff. Offsets 2^24 apart share a key, which only adds candidates for the
// geometric tests to reject.
uint64_t seam_key(int64_t angle, int64_t offset, int64_t cell) {
  return (static_cast<uint64_t>(angle) << 48) | ((static_cast<uint64_t>(offset) & 0xffffff) << 24) |
         (static_cast<uint64_t>(cell) & 0xffffff);
}

// lroundf of a value that fits the key fields; false for anything else.
bool bucket(float v, int64_t& out) {
  // The limit keeps the rounded value within a long even where that has 32 bits. NaN is caught by
  // isfinite, as a comparison with it would be false.
  if (!std::isfinite(v) || std::fabs(v) > 1e9f) return false;
  out = std::lroundf(v);
  return true;
}

// The keys of edge `e` along direction b (in the plane basis u, v).
bool keys_along(const view_seam_edge& e, const vec3& u, const vec3& v, float bx, float by,
                edge_keys& out) {
  const float t = e.tolerance;
  const float sx = dot(e.start, u), sy = dot(e.start, v);
  const float ex = dot(e.end, u), ey = dot(e.end, v);
  // Angle buckets are 0.01 radian wide: direction (1, 0) gives 0, and (0, 1) gives 157.08, rounded
  // to 157.
  if (!bucket(std::atan2(by, bx) / 0.01f, out.angle)) return false;
  // For a unit direction the cross product is the signed distance of the line from the origin.
  // Buckets are four tolerances wide, so with tolerance 2 a line at distance 17 gives 17 / 8,
  // rounded to 2. The caller has already made sure that the tolerance is above zero.
  if (!bucket((sy * bx - sx * by) / (4.0f * t), out.offset)) return false;
  const double h = 512.0 * t;
  const double along_s = static_cast<double>(sx) * bx + static_cast<double>(sy) * by;
  const double along_e = static_cast<double>(ex) * bx + static_cast<double>(ey) * by;
  // The stretch is widened by the tolerance at both ends before it is cut into cells of 512
  // tolerances. With tolerance 2 a cell is 1024 long, so an edge from -4 to 4 becomes -6 to 6 and
  // falls in cells -1 and 0.
  const double first = std::floor((std::min(along_s, along_e) - t) / h);
  const double last = std::floor((std::max(along_s, along_e) + t) / h);
  // A tiny tolerance on a long edge would ask for billions of keys, so an edge may take at most
  // max_seam_cells cells. The bound of 1e12 makes the casts below fit an int64. On false the cells
  // in out are not set, and the caller drops the edge.
  if (!std::isfinite(first) || !std::isfinite(last) || std::fabs(first) > 1e12 ||
      std::fabs(last) > 1e12 || last - first >= static_cast<double>(max_seam_cells)) {
    return false;
  }
  out.first_cell = static_cast<int64_t>(first);
  out.last_cell = static_cast<int64_t>(last);
  return true;
}

// Works in two passes: the first checks the edges and files the usable ones under their keys, the
// second takes them in index order, gathers partners and writes the quads. Every way out leaves
// the edge list empty.
void reference_close_seams(render3d::renderer_state& r) {
  using namespace render3d;
  auto& seams = r.seams;
  auto& store = r.store;
  const view_t* view = r.view.get();
  std::vector<view_seam_edge>& edges = seams.edges;
  if (edges.empty()) return;
  std::vector<std::pair<uint64_t, uint32_t>>& keys = seams.keys;
  keys.clear();
  std::vector<edge_keys>& placed = seams.placed;
  // The scratch vectors live in the renderer and still hold the previous call's contents.
  // Resetting all entries here is what keeps an edge skipped below marked as not valid in the
  // second pass.
  placed.assign(edges.size(), edge_keys{});
  for (size_t i = 0; i < edges.size(); ++i) {
    const view_seam_edge& e = edges[i];
    const vec3 step = sub(e.end, e.start);
    const float len = length(step);
    const float t = e.tolerance;
    // The comparisons are written as negations so that NaN fails them too. The tolerance must
    // exceed the edge's rise along its own normal and stay below its length: with tolerance 2, an
    // edge 1.5 long is skipped. It is therefore also above zero, which the divisions in keys_along
    // need.
    if (!finite(e.start) || !finite(e.end) || !finite(e.normal) || !std::isfinite(t) ||
        !(t > std::fabs(dot(e.normal, step))) || !(t < len)) {
      continue;
    }
    const vec3& n = e.normal;
    // This vector is perpendicular to n by construction. For n = (0, 1, 0) it gives u = (1, 0, 0)
    // and v = (0, 0, -1). When n points nearly along z it shrinks towards zero, and the second
    // choice takes over.
    vec3 u{n[1], -n[0], 0.0f};
    if (length(u) < 0.1f) u = {0.0f, n[2], -n[1]};
    const float u_length = length(u);
    if (!(u_length > 0.0f)) continue;
    u = mul(u, 1.0f / u_length);
    const vec3 v = cross(n, u);
    float bx = dot(e.end, u) - dot(e.start, u);
    float by = dot(e.end, v) - dot(e.start, v);
    const float b_length = std::sqrt(bx * bx + by * by);
    // Rejects an edge without extent in the plane, and one whose squares overflow to infinity.
    if (!(b_length > 0.0f) || !std::isfinite(b_length)) continue;
    bx /= b_length;
    by /= b_length;
    // An edge and its reverse lie on one line and must get the same key, so the direction is
    // turned to point towards positive bx, or positive by when bx is zero.
    if (bx < 0.0f || (bx == 0.0f && by < 0.0f)) {
      bx = -bx;
      by = -by;
    }
    edge_keys k;
    if (!keys_along(e, u, v, bx, by, k)) continue;
    edge_keys reversed;
    // Near bx = 0 the turning above can send two almost parallel edges opposite ways: angles 1.57
    // and -1.57 land in buckets 157 and -157, which the search does not treat as neighbours. Such
    // an edge is therefore filed under both directions, while its own search uses only the first.
    const bool twice = std::fabs(bx) < 0.02f;
    if (twice && !keys_along(e, u, v, -bx, -by, reversed)) continue;
    k.valid = true;
    // This is the direction from start to end in space, not the turned one, so positions measured
    // along it run from 0 at the start to the length at the end.
    k.direction = mul(step, 1.0f / len);
    k.length = len;
    placed[i] = k;
    const auto index = static_cast<uint32_t>(i);
    // One key for each cell touched, both ends included, so a long edge can be found from any cell
    // it shares with a partner.
    for (int64_t cell = k.first_cell; cell <= k.last_cell; ++cell) {
      keys.emplace_back(seam_key(k.angle, k.offset, cell), index);
    }
    if (twice) {
      for (int64_t cell = reversed.first_cell; cell <= reversed.last_cell; ++cell) {
        keys.emplace_back(seam_key(reversed.angle, reversed.offset, cell), index);
      }
    }
  }
  // The lookups below use lower_bound with the same pair ordering, so the keys must be sorted
  // before the second pass begins.
  std::sort(keys.begin(), keys.end());

  std::vector<seam_match>& matches = seams.matches;
  std::vector<uint32_t> candidates;
  const view_t& view_now = *view;
  clipper writer{store, view_now, r.frame()};
  for (size_t j = 0; j < edges.size(); ++j) {
    const edge_keys& k = placed[j];
    if (!k.valid) continue;
    candidates.clear();
    const auto collect = [&](uint64_t first, uint64_t last, uint64_t low_cell, uint64_t high_cell) {
      // Index 0 makes the smallest pair with this key, so the search starts at the first entry of
      // the key whatever edge it names.
      auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(first, uint32_t{0}));
      for (; it != keys.end() && it->first <= last; ++it) {
        const uint64_t cell = it->first & 0xffffff;
        // A range over three offsets also takes in cells outside the edge's own stretch at the
        // offsets between its two ends, so the cell is checked again. The edge itself is left out
        // here.
        if (cell >= low_cell && cell <= high_cell && it->second != j) {
          candidates.push_back(it->second);
        }
      }
    };
    // The keys of the three offsets and the cells follow each other unless a
    // field wraps from -1 to 0: then one search per offset and run of cells.
    const bool cells_in_order = k.first_cell >= 0 || k.last_cell < 0;
    // With offset 0 the neighbours are -1 to 1, and -1 is stored as 0xffffff. The first key would
    // then lie above the last and a single range would find nothing. Offset 1 still works as one
    // range, since its neighbours are 0 to 2.
    const bool offsets_in_order = k.offset - 1 >= 0 || k.offset + 1 < 0;
    for (int64_t dc = -1; dc <= 1; ++dc) {
      if (cells_in_order && offsets_in_order) {
        collect(seam_key(k.angle + dc, k.offset - 1, k.first_cell),
                seam_key(k.angle + dc, k.offset + 1, k.last_cell),
                static_cast<uint64_t>(k.first_cell) & 0xffffff,
                static_cast<uint64_t>(k.last_cell) & 0xffffff);
        continue;
      }
      for (int64_t dg = -1; dg <= 1; ++dg) {
        int64_t cell = k.first_cell;
        while (cell <= k.last_cell) {
          // Cells -2 to 3 are searched as -2 to -1 and then 0 to 3, so neither run crosses the
          // wrap.
          const int64_t run_end = cell < 0 ? std::min<int64_t>(k.last_cell, -1) : k.last_cell;
          collect(seam_key(k.angle + dc, k.offset + dg, cell),
                  seam_key(k.angle + dc, k.offset + dg, run_end),
                  static_cast<uint64_t>(cell) & 0xffffff,
                  static_cast<uint64_t>(run_end) & 0xffffff);
          cell = run_end + 1;
        }
      }
    }
    // One partner can turn up under several cells or under both of its directions. Sorting makes
    // the duplicates adjacent for unique and also fixes the order of the matches, and with it the
    // order of the quads.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const view_seam_edge& p = edges[j];
    const float p_length = k.length;
    const vec3& d_unit = k.direction;
    matches.clear();
    for (uint32_t s_index : candidates) {
      const view_seam_edge& s = edges[s_index];
      if (s.object_serial == p.object_serial && s.polygon_number == p.polygon_number) continue;
      // For unit normals this allows an angle of about 2.5 degrees. Normals facing opposite ways
      // fail.
      if (!(dot(p.normal, s.normal) >= 0.999f)) continue;
      const float d = dot(p.normal, sub(s.start, p.start));
      const float reach = std::max(p.tolerance, s.tolerance);
      // d is the signed height of the partner's start over this edge, along this edge's normal. A
      // gap no larger than the greater tolerance is left alone: with tolerance 2, a height of 1.5
      // needs no quad.
      if (!(std::fabs(d) > reach)) continue;
      bool near_line = true;
      std::array<float, 2> positions{};
      for (size_t end = 0; end < 2; ++end) {
        const vec3 x = sub(end == 0 ? s.start : s.end, p.start);
        // Removes the part along the normal, then splits the rest into a position along this edge
        // and a distance from its line. Both ends of the partner must lie within reach of the
        // line.
        const vec3 in_plane = sub(x, mul(p.normal, dot(p.normal, x)));
        positions[end] = dot(in_plane, d_unit);
        const vec3 off_line = sub(in_plane, mul(d_unit, positions[end]));
        if (!(length(off_line) < reach)) near_line = false;
      }
      if (!near_line) continue;
      // The overlap is cut to this edge and works for a partner running either way. With length 4
      // and partner positions 6 and 1, lo is 1 and hi is 4, an overlap of 3 that passes a reach of
      // 2.
      const float lo = std::max(0.0f, std::min(positions[0], positions[1]));
      const float hi = std::min(p_length, std::max(positions[0], positions[1]));
      if (!(hi - lo > reach)) continue;
      matches.push_back({s_index, d, lo, hi});
    }
    for (const seam_match& m : matches) {
      // Both edges of a pair may find each other, so only the one with the lower index writes the
      // quad. Matches with a lower index stay in the list, because they can still hide a farther
      // partner below.
      if (m.partner < j) continue;
      bool nearer_partner = false;
      for (const seam_match& other : matches) {
        if (&other == &m) continue;
        // In a stack only neighbouring levels are joined. With partners at heights 3 and 6 that
        // overlap, the one at 6 is dropped. Partners on opposite sides, or at equal heights, do
        // not hide one another.
        if ((other.d > 0.0f) == (m.d > 0.0f) && std::fabs(other.d) < std::fabs(m.d) &&
            other.lo < m.hi && m.lo < other.hi) {
          nearer_partner = true;
          break;
        }
      }
      if (nearer_partner) continue;
      const view_seam_edge& s = edges[m.partner];
      // The lower edge, seen along this edge's normal, gives the colour. A negative colour means
      // it has none to give; then the upper one is tried, and if that has none either, no quad is
      // made.
      const view_seam_edge* giver = m.d > 0.0f ? &p : &s;
      const view_seam_edge* other = m.d > 0.0f ? &s : &p;
      if (giver->colour < 0) std::swap(giver, other);
      if (giver->colour < 0) continue;
      const vec3 a = add(p.start, mul(d_unit, m.lo));
      const vec3 b = add(p.start, mul(d_unit, m.hi));
      const vec3 shift = mul(p.normal, m.d);
      // The quad stands on this edge's line and is raised by the full height along its normal. Its
      // far side is therefore at the height of the partner's start, but not necessarily on the
      // partner itself.
      const std::array<vec3, 4> corners{a, b, add(b, shift), add(a, shift)};
      const vec3 plane = cross(sub(corners[1], corners[0]), sub(corners[3], corners[0]));
      const float centre_side = dot(plane, sub(giver->centre, corners[0]));
      // The eye is at the origin, so its offset from the first corner is minus that corner. The
      // quad is kept only if the eye and the giver's centre lie on the same side of its plane; an
      // eye in the plane, or a NaN, gives no quad.
      const float eye_side = -dot(plane, corners[0]);
      if (!(centre_side * eye_side > 0.0f)) continue;

      // Room for the points is asked for before they are taken. A full store ends the whole
      // search, and the remaining edges are dropped rather than left for a later call.
      if (!store.check_capacity(4, 0)) {
        edges.clear();
        return;
      }
      point* first = store.take_points(4);
      uint32_t shared = 0x1f;
      for (size_t c = 0; c < 4; ++c) {
        point& pt = first[c];
        pt = point{};
        pt.x = corners[c][0];
        pt.y = corners[c][1];
        pt.z = corners[c][2];
        const uint32_t bits = (outside_left(view_now, pt) ? 1u : 0u) |
                              (outside_right(view_now, pt) ? 2u : 0u) |
                              (outside_top(view_now, pt) ? 4u : 0u) |
                              (outside_bottom(view_now, pt) ? 8u : 0u) | (pt.z <= 0.0f ? 16u : 0u);
        // A bit survives only if all four corners have it. Corner masks 1, 1, 5 and 1 leave 1, so
        // the quad is wholly beyond the left side and is dropped; masks 1 and 2 leave 0, and the
        // clipper has to decide.
        shared &= bits;
      }
      if (shared != 0) {
        // Gives the four points back. This works because they were the last ones taken.
        store.point_cursor -= 4;
        continue;
      }
      for (size_t c = 0; c < 4; ++c) {
        // A corner at or behind the eye has no usable projection and keeps the zeroed screen
        // fields from point{}.
        if (first[c].z > 0.0f) writer.screen.apply(first[c]);
      }
      quad q;
      q.p0 = first;
      q.p1 = first + 1;
      q.p2 = first + 2;
      q.p3 = first + 3;
      // The largest float depth puts the quad behind whatever else is drawn.
      q.depth = FLT_MAX;
      q.colour = static_cast<uint32_t>(giver->colour);
      q.draw_last = giver->draw_last;
      q.object_group = 0;
      q.ray_triangle = -1;
      writer.clip_quad(plane_top, q, 0);
    }
  }
  edges.clear();
}

// Holds the values of a quad rather than its pointers, since the store it came from goes away with
// its rig. The comparison is the ordinary float one, so a NaN in any corner makes two lists
// differ.
struct drawn_quad {
  uint32_t colour;
  uint8_t draw_last;
  std::vector<float> corners;
  bool operator==(const drawn_quad&) const = default;
};

// The pending quads are the last ones before the cursor, so the start is found by counting back.
// They are copied in store order, before any sorting by depth, which lets the comparison check the
// order of writing too.
std::vector<drawn_quad> drawn(render3d::renderer_state& r) {
  std::vector<drawn_quad> out;
  const render3d::quad* first = r.store.quad_cursor - r.store.pending_quads();
  for (const render3d::quad* q = first; q < r.store.quad_cursor; ++q) {
    drawn_quad d{q->colour, q->draw_last, {}};
    for (const render3d::point* p : {q->p0, q->p1, q->p2, q->p3}) {
      if (p == nullptr) continue;
      d.corners.insert(d.corners.end(), {p->x, p->y, p->z, p->sx, p->sy});
    }
    out.push_back(std::move(d));
  }
  return out;
}

struct edge_source {
  uint32_t seed;
  // The seed wraps modulo 2^32. Its upper 24 bits fit a float exactly, so the result is at least 0
  // and below 1, and a seed gives the same sequence on each run.
  float next() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  }
};

view_seam_edge make_edge(vec3 s, vec3 e, vec3 n, float t, int64_t colour, uint32_t serial,
                         uint32_t number) {
  view_seam_edge out;
  out.start = s;
  out.end = e;
  // The centre is moved off the midpoint, because a centre on the edge itself would lie in the
  // seam quad's plane and the side test would reject it.
  out.centre = {(s[0] + e[0]) * 0.5f + 1.0f, (s[1] + e[1]) * 0.5f, (s[2] + e[2]) * 0.5f + 1.0f};
  out.normal = n;
  out.tolerance = t;
  out.colour = colour;
  out.object_serial = serial;
  out.polygon_number = number;
  out.draw_last = static_cast<uint8_t>(serial % 3 == 0);
  return out;
}

// Squares of side 4 on a grid, every other one raised: many edges on one line.
std::vector<view_seam_edge> grid(edge_source& r, int size, float lift, bool jitter) {
  std::vector<view_seam_edge> edges;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const float x = static_cast<float>(column) * 4.0f - 2.0f * static_cast<float>(size);
      const float z = static_cast<float>(row) * 4.0f + 10.0f;
      float y = -5.0f + ((row + column) % 2 != 0 ? lift : 0.0f);
      if (jitter) y += r.next() * 0.01f;
      const std::array<vec3, 4> c{{{x, y, z}, {x + 4, y, z}, {x + 4, y, z + 4}, {x, y, z + 4}}};
      const auto serial = static_cast<uint32_t>(row * size + column + 1);
      for (uint32_t k = 0; k < 4; ++k) {
        // Neighbouring squares run along their common line in opposite directions, which tests the
        // turning of directions. Squares whose row and column add up to a multiple of 5 have no
        // colour, so a neighbour has to give it.
        edges.push_back(make_edge(c[k], c[(k + 1) % 4], {0, 1, 0}, 2.0f,
                                  (row + column) % 5 == 0 ? -1 : 0x808080 + k, serial, k));
      }
    }
  }
  return edges;
}

// Random edges: tilted normals, lines near bucket borders, reversed and
// near-vertical directions, partners close by, some hostile values.
std::vector<view_seam_edge> scattered(edge_source& r, size_t count, float field, bool hostile) {
  std::vector<view_seam_edge> edges;
  for (size_t i = 0; i < count; ++i) {
    const float tilt = (r.next() - 0.5f) * 0.08f;
    vec3 n{tilt, 1.0f, (r.next() - 0.5f) * 0.08f};
    n = mul(n, 1.0f / length(n));
    vec3 s{(r.next() - 0.5f) * field, -5.0f + r.next() * 6.0f, 5.0f + r.next() * field};
    // About a third of the angles lie within 0.025 of a right angle. With a normal near vertical
    // these edges have bx close to zero, on both sides of the 0.02 limit for filing an edge twice.
    const float angle = r.next() < 0.3f ? 1.5707f + (r.next() - 0.5f) * 0.05f : r.next() * 6.2832f;
    const float len = 2.0f + r.next() * 12.0f;
    vec3 e = add(s, {std::cos(angle) * len, 0.0f, std::sin(angle) * len});
    if (!edges.empty() && r.next() < 0.5f) {
      // Beside an earlier edge, on a parallel plane, shifted along it.
      const view_seam_edge& o =
          edges[static_cast<size_t>(r.next() * static_cast<float>(edges.size())) % edges.size()];
      const vec3 along = sub(o.end, o.start);
      const float shift = (r.next() - 0.5f) * 1.5f;
      // Heights from 1 to 5 against tolerances from 0.5 to 3 give partners on both sides of the
      // gap test.
      const float lift = (r.next() < 0.5f ? 1.0f : -1.0f) * (1.0f + r.next() * 4.0f);
      s = add(add(o.start, mul(along, shift)), mul(o.normal, lift));
      e = add(add(o.end, mul(along, shift)), mul(o.normal, lift));
      if (r.next() < 0.5f) std::swap(s, e);
      n = o.normal;
    }
    float t = 0.5f + r.next() * 2.5f;
    if (hostile && r.next() < 0.1f) {
      // As a tolerance, NaN, infinity, 3e38 and -0.0 fail the first checks of the reference. As a
      // coordinate, 1e-7 and -0.0 are ordinary values, so not every spoilt edge is rejected.
      const float values[] = {std::nanf(""), INFINITY, 1e-7f, 3e38f, -0.0f};
      const float bad = values[static_cast<size_t>(r.next() * 5.0f) % 5];
      const int which = static_cast<int>(r.next() * 3.0f);
      if (which == 0) t = bad;
      if (which == 1) s[0] = bad;
      if (which == 2) e[2] = bad;
    }
    // Three edges in a row share a serial but differ in number, so they may still be matched with
    // one another.
    const auto serial = static_cast<uint32_t>(i / 3 + 1);
    edges.push_back(make_edge(s, e, n, t, r.next() < 0.2f ? -1 : 0x102030 + static_cast<int64_t>(i),
                              serial, static_cast<uint32_t>(i % 3)));
  }
  return edges;
}

// Partners far apart along tilted normals and far from the eye, with normals
// that are not of unit length: the cases where an edge's extent along and
// across a line of keys moves furthest from where the edge lies.
std::vector<view_seam_edge> stacked(edge_source& r, size_t count, float depth, bool odd_normals) {
  std::vector<view_seam_edge> edges;
  for (size_t i = 0; i < count; ++i) {
    vec3 n{(r.next() - 0.5f) * 0.09f, 1.0f, (r.next() - 0.5f) * 0.09f};
    n = mul(n, 1.0f / length(n));
    const vec3 s{(r.next() - 0.5f) * 60.0f, -20.0f + r.next() * 10.0f,
                 depth + 10.0f + r.next() * 60.0f};
    const float angle = r.next() * 6.2832f;
    const float len = 3.0f + r.next() * 20.0f;
    // Along the plane of n, so that the edge stays valid.
    vec3 along{std::cos(angle), 0.0f, std::sin(angle)};
    // Taking away the part along n puts the direction into the plane. This shortens it, so it is
    // scaled to the wanted length afterwards.
    along = sub(along, mul(n, dot(n, along)));
    along = mul(along, len / length(along));
    const vec3 e = add(s, along);
    const float t = 0.5f + r.next() * 2.0f;
    const auto serial = static_cast<uint32_t>(i + 1);
    const int64_t colour = r.next() < 0.1f ? -1 : 0x203040 + static_cast<int64_t>(i);
    edges.push_back(make_edge(s, e, n, t, colour, serial, 0));
    // Partners above and below, some far away along the normal, shifted a
    // little along and across the edge.
    const int partners = 1 + static_cast<int>(r.next() * 3.0f);
    for (int k = 0; k < partners; ++k) {
      const float lift = (r.next() < 0.5f ? 1.0f : -1.0f) *
                         (r.next() < 0.5f ? 3.0f + r.next() * 20.0f : 100.0f + r.next() * 3000.0f);
      const vec3 shift = add(mul(along, (r.next() - 0.5f) * 0.8f),
                             mul(cross(n, mul(along, 1.0f / len)), (r.next() - 0.5f) * 3.0f));
      vec3 ps = add(add(s, mul(n, lift)), shift);
      vec3 pe = add(add(e, mul(n, lift)), shift);
      if (r.next() < 0.5f) std::swap(ps, pe);
      vec3 pn = n;
      // The normals are compared by their product without being normalised: 2.5 against a unit
      // normal passes the limit of 0.999, while 0.3 fails, even against 2.5, where the product is
      // 0.75.
      if (odd_normals && r.next() < 0.5f) pn = mul(n, r.next() < 0.5f ? 0.3f : 2.5f);
      edges.push_back(make_edge(ps, pe, pn, 0.5f + r.next() * 2.0f,
                                r.next() < 0.1f ? -1 : 0x405060 + static_cast<int64_t>(k), serial,
                                static_cast<uint32_t>(k + 1)));
    }
  }
  return edges;
}

// Lines whose keys meet where the key fields wrap: a tolerance of 2^-10
// puts offset buckets 1/256 apart, so lines 65,536 units apart share their
// masked offsets; lines along z through x = 0 straddle offsets -1 and 0, and
// edges along x about x = 0 cells -1 and 0. Partners lie a little across
// the line, up to 0.9 of the tolerance, so some fall in the next offset.
std::vector<view_seam_edge> wrapped(edge_source& r, size_t count) {
  constexpr float t = 1.0f / 1024.0f;
  std::vector<view_seam_edge> edges;
  for (size_t i = 0; i < count; ++i) {
    const bool along_z = i % 3 == 0;
    const float y = -5.0f + r.next() * 2.0f;
    const float len = 1.0f + r.next() * 4.0f;
    // Around 65546 floats are 1/128 apart, so the small spread leaves at most three different
    // lines there, two offset buckets from one to the next.
    const float line = along_z ? (r.next() - 0.5f) * 0.008f
                               : (i % 3 == 1 ? 10.0f : 65546.0f) + (r.next() - 0.5f) * 0.02f;
    // Cells are 512 / 1024 = 0.5 long here, so an edge of 1 to 5 units takes several of them, and
    // one that crosses x = 0 has to be searched in two runs.
    const float from = along_z ? 10.0f + r.next() * 2.0f : (r.next() - 0.5f) * 4.0f;
    // The point on the line at `along`, and the piece's centre on the eye's
    // side of the line.
    const auto at = [&](float along, float height, float across) {
      return along_z ? vec3{line + across, height, along} : vec3{along, height, line + across};
    };
    const vec3 centre = along_z ? vec3{line > 0.0f ? line - 1.0f : line + 1.0f, y, from}
                                : vec3{from, y, line - 1.0f};
    vec3 s = at(from, y, 0.0f);
    vec3 e = at(from + len, y, 0.0f);
    if (r.next() < 0.3f) std::swap(s, e);
    const auto serial = static_cast<uint32_t>(i + 1);
    edges.push_back(make_edge(s, e, {0, 1, 0}, t, 0x304050 + static_cast<int64_t>(i), serial, 0));
    edges.back().centre = centre;
    if (r.next() < 0.6f) {
      // A partner above or below, shifted a little along and across the line.
      const float lift = (r.next() < 0.5f ? 1.0f : -1.0f) * (0.5f + r.next() * 3.0f);
      const float shift = (r.next() - 0.5f) * 0.5f;
      const float across = (r.next() - 0.5f) * 1.8f * t;
      edges.push_back(make_edge(at(from + shift, y + lift, across),
                                at(from + len + shift, y + lift, across), {0, 1, 0}, t,
                                r.next() < 0.2f ? -1 : 0x506070, serial + 100000, 1));
      edges.back().centre = centre;
    }
  }
  return edges;
}

// The same edges in a random order: every block's entries then lie in many
// runs along its line rather than one or two.
std::vector<view_seam_edge> shuffled(edge_source& r, std::vector<view_seam_edge> edges) {
  // Swaps from the end down. The loop does not run for an empty or single-element list, and the
  // remainder keeps the index below i.
  for (size_t i = edges.size(); i > 1; --i) {
    const auto other = static_cast<size_t>(r.next() * static_cast<float>(i)) % i;
    std::swap(edges[i - 1], edges[other]);
  }
  return edges;
}

// The quads of the reference search and of close_seams from one set.
std::array<std::vector<drawn_quad>, 2> drawn_both_ways(const std::vector<view_seam_edge>& edges) {
  std::array<std::vector<drawn_quad>, 2> results;
  for (int way = 0; way < 2; ++way) {
    // Each way gets its own rig with the same view and its own copy of the edges, because both
    // searches empty the list they are given.
    kx_test::render_rig rig;
    render3d::view_t& v = *rig.renderer.view;
    v.set_scale(256, 256);
    v.set_window(248, 192, 0, 495, 0, 383);
    rig.renderer.store.begin_frame();
    rig.renderer.seams.edges = edges;
    if (way == 0) {
      reference_close_seams(rig.renderer);
    } else {
      rig.renderer.close_seams();
    }
    EXPECT_TRUE(rig.renderer.seams.edges.empty());
    results[way] = drawn(rig.renderer);
  }
  return results;
}

TEST(seam_matching, gives_the_quads_of_the_reference_search_in_its_order) {
  struct set_case {
    const char* name;
    std::vector<view_seam_edge> (*make)(edge_source&);
    bool closes;  // the set has seams to close
  };
  const set_case cases[] = {
      {"grid", [](edge_source& r) { return grid(r, 20, 3.0f, false); }, true},
      {"grid with jitter", [](edge_source& r) { return grid(r, 16, 2.5f, true); }, true},
      {"flat grid", [](edge_source& r) { return grid(r, 12, 0.0f, false); }, false},
      {"close field", [](edge_source& r) { return scattered(r, 1500, 40.0f, false); }, true},
      {"wide field", [](edge_source& r) { return scattered(r, 1500, 2000.0f, false); }, true},
      {"hostile field", [](edge_source& r) { return scattered(r, 1000, 60.0f, true); }, true},
      {"stacked near", [](edge_source& r) { return stacked(r, 400, 0.0f, false); }, true},
      {"stacked far", [](edge_source& r) { return stacked(r, 400, 20000.0f, false); }, true},
      {"stacked, odd normals", [](edge_source& r) { return stacked(r, 400, 0.0f, true); }, true},
      {"wrapped key fields", [](edge_source& r) { return wrapped(r, 600); }, true},
      {"shuffled grid", [](edge_source& r) { return shuffled(r, grid(r, 24, 3.0f, false)); }, true},
  };
  size_t index = 0;
  for (const set_case& c : cases) {
    for (uint32_t seed : {1u, 77u, 4242u}) {
      // The index advances for skipped cases too, so the choice depends on a case's place in the
      // table.
      if (!kx_test::in_sample(index++)) continue;
      SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
      edge_source source{seed};
      const std::vector<view_seam_edge> edges = c.make(source);
      const std::array<std::vector<drawn_quad>, 2> results = drawn_both_ways(edges);
      // Without this check two searches that both drew nothing would count as agreeing.
      EXPECT_EQ(results[0].empty(), !c.closes);
      EXPECT_EQ(results[0].size(), results[1].size());
      EXPECT_TRUE(results[0] == results[1]);
    }
  }
}

// A small grid in random order: its blocks are small and in many runs,
// and the two edges of neighbouring squares on one line begin at the same
// place, so blocks are ordered with ties.
TEST(seam_matching, small_shuffled_grids_give_the_quads_of_the_reference_search) {
  for (uint32_t seed : {8u, 90u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    edge_source source{seed};
    // Without jitter grid() takes no numbers from the source, so the shuffle starts from the seed
    // itself. The set has 10 * 10 * 4 = 400 edges.
    const std::array<std::vector<drawn_quad>, 2> results =
        drawn_both_ways(shuffled(source, grid(source, 10, 3.0f, false)));
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[0].size(), results[1].size());
    EXPECT_TRUE(results[0] == results[1]);
  }
}

// The sets of scattered() moved far out by a power of two, which scales
// every float sum exactly until one overflows: at 2^60 an end's squared
// distance from the eye is no longer finite, so no edge's window is
// bounded and every entry is weighed; at 2^121 some ends' places on a
// line overflow too, and so do the quads' planes: nothing is drawn.
std::vector<view_seam_edge> far_out(edge_source& r, size_t count, float scale) {
  std::vector<view_seam_edge> edges = scattered(r, count, 60.0f, false);
  for (view_seam_edge& e : edges) {
    e.start = mul(e.start, scale);
    e.end = mul(e.end, scale);
    e.centre = mul(e.centre, scale);
    // The tolerance grows with the coordinates, so the quotients that make offsets and cells stay
    // the same. The normals are directions and are left as they are.
    e.tolerance *= scale;
  }
  return edges;
}

TEST(seam_matching, far_out_sets_give_the_quads_of_the_reference_search) {
  struct set_case {
    const char* name;
    float scale;
    bool closes;
  };
  // At 2^60 the square of an edge 14 units long is about 2^127.6 and still fits a float. At 2^121
  // even 2 units square to 2^244, so b_length is infinite, the reference skips the edges and the
  // expected result is empty.
  const set_case cases[] = {{"2^60", 0x1p60f, true}, {"2^121", 0x1p121f, false}};
  size_t index = 0;
  for (const set_case& c : cases) {
    for (uint32_t seed : {5u, 99u}) {
      if (!kx_test::in_sample(index++)) continue;
      SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
      edge_source source{seed};
      const std::vector<view_seam_edge> edges = far_out(source, 1200, c.scale);
      const std::array<std::vector<drawn_quad>, 2> results = drawn_both_ways(edges);
      EXPECT_EQ(results[0].empty(), !c.closes);
      EXPECT_EQ(results[0].size(), results[1].size());
      EXPECT_TRUE(results[0] == results[1]);
    }
  }
}

}  // namespace seam_reference_tests
