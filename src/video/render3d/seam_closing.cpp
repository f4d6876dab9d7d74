// Seam closing: the open outer edges of a model's near-horizontal polygons,
// their view-space copies per drawn object, and at the flush the quads that
// fill the gaps between edges of different pieces on close parallel planes.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "video/render3d/render_state.h"
#include "video/render3d/rounding.h"
#include "video/render3d/seam_index.h"
#include "video/render3d/seam_vectors.h"

namespace render3d {

namespace {

using namespace seam_vectors;

// Ends and corners closer than this are the same; pieces must be longer.
constexpr float seam_reach = 2.0f;
// Models with more drawn polygons than this give no seam edges: the search
// compares every edge with every polygon.
constexpr size_t max_seam_polygons = 512;
// Nor do models whose records run on past this many: the decoder keeps a
// colour per polygon number of an object with seam edges.
constexpr uint32_t max_seam_records = 0x10000;

struct model_polygon {
  std::array<vec3, 4> corners;
  vec3 normal;
  uint32_t number = 0;
};

std::vector<model_polygon> read_polygons(const uint8_t* bytes, uint64_t start, uint64_t words,
                                         uint32_t size) {
  std::vector<model_polygon> polygons;
  const auto real = [bytes](uint64_t index) {
    uint32_t w;
    std::memcpy(&w, bytes + index * 4, 4);
    return std::bit_cast<float>(w);
  };
  const auto word = [bytes](uint64_t index) {
    uint32_t w;
    std::memcpy(&w, bytes + index * 4, 4);
    return w;
  };
  const auto corner = [&](uint64_t at) { return vec3{real(at), real(at + 1), real(at + 2)}; };
  if (bytes == nullptr || start > words || words - start <= 5) return polygons;
  vec3 edge_a = corner(start);
  vec3 edge_b = corner(start + 3);
  const uint32_t limit = size == 0 ? 0xffffffffu : size;
  uint64_t record = start + 6;
  for (uint32_t number = 0; number < limit; ++number, record += 10) {
    if (record >= words || words - record < 10) break;
    if (number == max_seam_records) return {};
    const uint32_t h = word(record);
    const uint32_t type = h & 3;
    if (type == 0) break;
    const vec3 a = corner(record + 4);
    const vec3 b = type == 2 ? a : corner(record + 7);
    const uint32_t link = (h >> 8) & 3;
    if (link == 0) {
      edge_a = a;
      edge_b = b;
      continue;
    }
    if (polygons.size() == max_seam_polygons) return {};
    polygons.push_back(
        {{edge_b, edge_a, a, b}, {real(record + 1), real(record + 2), real(record + 3)}, number});
    if (link == 1) {
      edge_b = a;
    } else if (link == 2) {
      edge_a = a;
      edge_b = b;
    } else {
      edge_a = b;
    }
  }
  return polygons;
}

bool ends_meet(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1) {
  const auto near = [](const vec3& p, const vec3& q) { return length(sub(p, q)) <= seam_reach; };
  return (near(a0, b0) && near(a1, b1)) || (near(a0, b1) && near(a1, b0));
}

std::vector<seam_edge> find_open_edges(const std::vector<model_polygon>& polygons) {
  std::vector<seam_edge> edges;
  std::vector<std::pair<float, float>> intervals;
  for (const model_polygon& p : polygons) {
    const float n_length = length(p.normal);
    if (!(n_length > 0.0f) || !std::isfinite(n_length) ||
        !(std::fabs(p.normal[1]) >= 0.95f * n_length)) {
      continue;
    }
    vec3 centre{};
    for (const vec3& c : p.corners) centre = add(centre, mul(c, 0.25f));
    const vec3 unit_normal = mul(p.normal, 1.0f / n_length);
    for (size_t k = 0; k < 4; ++k) {
      const vec3& start = p.corners[k];
      const vec3& end = p.corners[(k + 1) % 4];
      const float len = length(sub(end, start));
      if (!(len >= seam_reach) || !std::isfinite(len)) continue;
      bool shared = false;
      for (const model_polygon& q : polygons) {
        if (&q == &p) continue;
        for (size_t m = 0; m < 4 && !shared; ++m) {
          shared = ends_meet(start, end, q.corners[m], q.corners[(m + 1) % 4]);
        }
        if (shared) break;
      }
      if (shared) continue;
      const vec3 d = mul(sub(end, start), 1.0f / len);
      vec3 across{-d[2], 0.0f, d[0]};
      const float across_length = length(across);
      if (!(across_length > 0.0f)) continue;
      across = mul(across, 1.0f / across_length);
      intervals.clear();
      for (const model_polygon& q : polygons) {
        if (&q == &p) continue;
        bool in_plane = true;
        bool at_height = false;
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (const vec3& c : q.corners) {
          const vec3 r = sub(c, start);
          if (!(std::fabs(dot(r, across)) < seam_reach)) in_plane = false;
          if (std::fabs(c[1] - start[1]) < seam_reach) at_height = true;
          lo = std::min(lo, dot(r, d));
          hi = std::max(hi, dot(r, d));
        }
        if (!in_plane || !at_height) continue;
        const float s = std::min(len, lo), e = std::max(0.0f, hi);
        if (e > s) intervals.emplace_back(s, e);
      }
      std::sort(intervals.begin(), intervals.end());
      const auto piece = [&](float a, float b) {
        edges.push_back(
            {add(start, mul(d, a)), add(start, mul(d, b)), centre, unit_normal, p.number});
      };
      float h = 0.0f;
      for (const auto& [s, e] : intervals) {
        if (h < s && std::min(s, len) - h > seam_reach) piece(h, std::min(s, len));
        h = std::max(h, e);
      }
      if (h < len && len - h > seam_reach) piece(h, len);
    }
  }
  return edges;
}

uint64_t seam_key(int64_t angle, int64_t offset, int64_t cell) {
  return (static_cast<uint64_t>(angle) << 48) | ((static_cast<uint64_t>(offset) & 0xffffff) << 24) |
         (static_cast<uint64_t>(cell) & 0xffffff);
}

// lroundf of a value that fits the key fields; false for anything else.
[[gnu::always_inline]] inline bool bucket(float v, int64_t& out) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9f) return false;
  out = round_half_away(v);
  return true;
}

// floor(q) as a cell number; false when q is not finite or its floor lies
// beyond 1e12 either way. Below 4e15 (under 2^52) truncation is exact.
[[gnu::always_inline]] inline bool cell_floor(double q, int64_t& out) {
  if (!(std::fabs(q) < 4e15)) return false;
  auto cell = static_cast<int64_t>(q);
  if (static_cast<double>(cell) > q) cell -= 1;
  if (cell > 1000000000000 || cell < -1000000000000) return false;
  out = cell;
  return true;
}

// At least the distance of the point from the eye.
[[gnu::always_inline]] inline double reach_of(const vec3& a) {
  return double{std::max({std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2])})} * 1.7320509;
}

}  // namespace

const std::vector<seam_edge>& renderer_state::extract_seam_edges(const uint8_t* model_bytes,
                                                                 uint64_t start,
                                                                 uint64_t memory_words,
                                                                 uint32_t size,
                                                                 uint32_t polygon_address) {
  const auto found = seams.model_cache.find(polygon_address);
  if (found != seams.model_cache.end()) return found->second;
  std::vector<seam_edge> edges =
      find_open_edges(read_polygons(model_bytes, start, memory_words, size));
  return seams.model_cache.emplace(polygon_address, std::move(edges)).first->second;
}

void renderer_state::store_object_seams(const std::vector<seam_edge>& edges,
                                        const std::vector<int64_t>& polygon_colours,
                                        bool draw_last) {
  const view_transform transform(*view);
  const auto place = [&](const vec3& p) { return transform.apply(p[0], p[1], p[2]); };
  const vec3 origin = place({0.0f, 0.0f, 0.0f});
  const float scale = length(sub(place({1.0f, 0.0f, 0.0f}), origin));
  seams.object_serial += 1;
  if (!(16000.0f * scale >= length(origin))) return;
  for (const seam_edge& e : edges) {
    view_seam_edge out;
    out.start = place(e.start);
    out.end = place(e.end);
    out.centre = place(e.centre);
    const vec3 n = sub(place(e.normal), origin);
    const float n_length = length(n);
    out.normal = n_length > 0.0f ? mul(n, 1.0f / n_length) : n;
    out.tolerance = seam_reach * scale;
    out.colour = e.polygon_number < polygon_colours.size() ? polygon_colours[e.polygon_number] : -1;
    out.object_serial = seams.object_serial;
    out.polygon_number = e.polygon_number;
    out.draw_last = draw_last ? 1 : 0;
    seams.edges.push_back(out);
  }
}

void renderer_state::close_seams() {
  std::vector<view_seam_edge>& edges = seams.edges;
  if (edges.empty()) return;
  std::vector<std::pair<uint64_t, uint32_t>>& keys = seams.keys;
  std::vector<edge_keys>& placed = seams.placed;
  placed.resize(edges.size());
  seams.edge_first_key.resize(edges.size());
  // Keys are written in place; the store grows when an edge might not fit.
  size_t key_count = 0;
  if (keys.size() < edges.size() * 2) keys.resize(edges.size() * 2);
  std::pair<uint64_t, uint32_t>* key_store = keys.data();
  size_t key_room = keys.size();
  const view_seam_edge* edge_data = edges.data();
  edge_keys* placed_data = placed.data();
  uint32_t* first_keys = seams.edge_first_key.data();
  // The plane basis of the last normal: the edges of one polygon, and
  // often of one object, share it.
  vec3 basis_normal{};
  vec3 u{}, v{};
  bool basis_ready = false, basis_valid = false;
  // The angles of the last few directions met.
  struct recent_angle {
    uint64_t direction_bits = 0;
    long angle = 0;
    long twice_angle = 0;
  };
  std::array<recent_angle, 4> recent{};
  size_t recent_count = 0, recent_next = 0;
  const size_t edge_count = edges.size();
  for (size_t i = 0; i < edge_count; ++i) {
    placed_data[i].valid = false;
    const view_seam_edge& e = edge_data[i];
    const vec3 step = sub(e.end, e.start);
    const float len = length(step);
    const float t = e.tolerance;
    // Times zero every finite value gives a zero and every other one NaN,
    // so the sum is zero exactly when all ten are finite.
    const float zeros = (e.start[0] * 0.0f + e.start[1] * 0.0f + e.start[2] * 0.0f) +
                        (e.end[0] * 0.0f + e.end[1] * 0.0f + e.end[2] * 0.0f) +
                        (e.normal[0] * 0.0f + e.normal[1] * 0.0f + e.normal[2] * 0.0f) + t * 0.0f;
    if (!(zeros == 0.0f) || !(t > std::fabs(dot(e.normal, step))) || !(t < len)) {
      continue;
    }
    const vec3& n = e.normal;
    if (!basis_ready || std::memcmp(&n, &basis_normal, sizeof n) != 0) {
      basis_ready = true;
      basis_normal = n;
      u = {n[1], -n[0], 0.0f};
      if (length(u) < 0.1f) u = {0.0f, n[2], -n[1]};
      const float u_length = length(u);
      basis_valid = u_length > 0.0f;
      if (basis_valid) {
        u = mul(u, 1.0f / u_length);
        v = cross(n, u);
      }
    }
    if (!basis_valid) continue;
    // The edge's ends in the plane basis, and its unit direction there,
    // pointing right (or up).
    const float sx = dot(e.start, u), sy = dot(e.start, v);
    const float ex = dot(e.end, u), ey = dot(e.end, v);
    float bx = ex - sx;
    float by = ey - sy;
    const float b_length = std::sqrt(bx * bx + by * by);
    if (!(b_length > 0.0f) || !std::isfinite(b_length)) continue;
    bx /= b_length;
    by /= b_length;
    if (bx < 0.0f || (bx == 0.0f && by < 0.0f)) {
      bx = -bx;
      by = -by;
    }
    // The offset of its line and the cells it covers along it.
    edge_keys k;
    if (!bucket((sy * bx - sx * by) / (4.0f * t), k.offset)) continue;
    const double h = 512.0 * t;
    const double along_s = static_cast<double>(sx) * bx + static_cast<double>(sy) * by;
    const double along_e = static_cast<double>(ex) * bx + static_cast<double>(ey) * by;
    const double first = (std::min(along_s, along_e) - t) / h;
    const double last = (std::max(along_s, along_e) + t) / h;
    if (!cell_floor(first, k.first_cell) || !cell_floor(last, k.last_cell) ||
        k.last_cell - k.first_cell >= max_seam_cells) {
      continue;
    }
    // A near-upright direction is keyed a second time the other way round.
    // Negating the direction negates every product and sum above exactly, so
    // that line's offset is -offset and its cells run from floor(-last) to
    // floor(-first).
    const bool twice = std::fabs(bx) < 0.02f;
    int64_t twice_first = 0, twice_last = 0;
    if (twice && (!cell_floor(-last, twice_first) || !cell_floor(-first, twice_last) ||
                  twice_last - twice_first >= max_seam_cells)) {
      continue;
    }
    // The angles depend on the direction alone; ground pieces share a few.
    const uint64_t direction_bits =
        uint64_t{std::bit_cast<uint32_t>(by)} << 32 | std::bit_cast<uint32_t>(bx);
    size_t known = 0;
    while (known < recent_count && recent[known].direction_bits != direction_bits) ++known;
    if (known == recent_count) {
      recent_angle& r = recent[recent_next];
      recent_next = (recent_next + 1) % recent.size();
      recent_count = std::min(recent_count + 1, recent.size());
      r.direction_bits = direction_bits;
      r.twice_angle = 0;
      if (twice) {
        rounded_angles(by, bx, 0.01f, r.angle, r.twice_angle);
      } else {
        r.angle = rounded_angle(by, bx, 0.01f);
      }
      known = static_cast<size_t>(&r - recent.data());
    }
    k.angle = recent[known].angle;
    const long twice_angle = recent[known].twice_angle;
    k.valid = true;
    k.direction = mul(step, 1.0f / len);
    k.length = len;
    k.reach = std::max(reach_of(e.start), reach_of(e.end));
    placed_data[i] = k;
    const auto index = static_cast<uint32_t>(i);
    first_keys[i] = static_cast<uint32_t>(key_count);
    const size_t most = 2 * static_cast<size_t>(max_seam_cells);
    if (key_room < key_count + most) {
      keys.resize(std::max(key_room * 2, key_count + most));
      key_store = keys.data();
      key_room = keys.size();
    }
    std::pair<uint64_t, uint32_t>* out = key_store + key_count;
    for (int64_t cell = k.first_cell; cell <= k.last_cell; ++cell) {
      *out++ = {seam_key(k.angle, k.offset, cell), index};
    }
    if (twice) {
      for (int64_t cell = twice_first; cell <= twice_last; ++cell) {
        *out++ = {seam_key(twice_angle, -k.offset, cell), index};
      }
    }
    key_count = static_cast<size_t>(out - key_store);
  }
  keys.resize(key_count);
  build_seam_index(seams, edges);

  std::vector<seam_match>& matches = seams.matches;
  // Stamps of earlier flushes all lie below the base; it starts again at
  // zero when the table grows or the stamps would wrap.
  if (seams.weighed.size() < edges.size() ||
      seams.weighed_base > UINT32_MAX - 1 - static_cast<uint32_t>(edges.size())) {
    seams.weighed.assign(std::max(seams.weighed.size(), edges.size()), 0);
    seams.weighed_base = 0;
  }
  seams.earlier.resize(edge_count);
  const view_t& view_now = *view;
  clipper writer{store, view_now, frame()};
  // The loop stores points and quads; the edges' storage is read through
  // pointers taken once.
  const edge_keys* keyed = placed.data();
  for (size_t j = 0; j < edge_count; ++j) {
    const edge_keys& k = keyed[j];
    if (!k.valid) continue;
    const view_seam_edge& p = edge_data[j];
    const vec3& d_unit = k.direction;
    // The matches are put back in edge order.
    find_seam_matches(seams, edges, static_cast<uint32_t>(j));
    if (matches.size() > 1) std::sort(matches.begin(), matches.end(),
              [](const seam_match& a, const seam_match& b) { return a.partner < b.partner; });
    for (const seam_match& m : matches) {
      if (m.partner < j) continue;
      bool nearer_partner = false;
      for (const seam_match& other : matches) {
        if (&other == &m) continue;
        if ((other.d > 0.0f) == (m.d > 0.0f) && std::fabs(other.d) < std::fabs(m.d) &&
            other.lo < m.hi && m.lo < other.hi) {
          nearer_partner = true;
          break;
        }
      }
      if (nearer_partner) continue;
      const view_seam_edge& s = edge_data[m.partner];
      const view_seam_edge* giver = m.d > 0.0f ? &p : &s;
      const view_seam_edge* other = m.d > 0.0f ? &s : &p;
      if (giver->colour < 0) std::swap(giver, other);
      if (giver->colour < 0) continue;
      const vec3 a = add(p.start, mul(d_unit, m.lo));
      const vec3 b = add(p.start, mul(d_unit, m.hi));
      const vec3 shift = mul(p.normal, m.d);
      const std::array<vec3, 4> corners{a, b, add(b, shift), add(a, shift)};
      const vec3 plane = cross(sub(corners[1], corners[0]), sub(corners[3], corners[0]));
      const float centre_side = dot(plane, sub(giver->centre, corners[0]));
      const float eye_side = -dot(plane, corners[0]);
      if (!(centre_side * eye_side > 0.0f)) continue;

      if (!store.check_capacity(4, 0)) {
        // The store is full for this frame: nothing more can be drawn.
        seams.weighed_base += static_cast<uint32_t>(edges.size());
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
        shared &= bits;
      }
      if (shared != 0) {
        store.point_cursor -= 4;
        continue;
      }
      for (size_t c = 0; c < 4; ++c) {
        if (first[c].z > 0.0f) writer.screen.apply(first[c]);
      }
      quad q;
      q.p0 = first;
      q.p1 = first + 1;
      q.p2 = first + 2;
      q.p3 = first + 3;
      q.depth = FLT_MAX;
      q.colour = static_cast<uint32_t>(giver->colour);
      q.draw_last = giver->draw_last;
      q.object_group = 0;
      q.ray_triangle = -1;
      writer.clip_quad(plane_top, q, 0);
    }
  }
  seams.weighed_base += static_cast<uint32_t>(edges.size());
  edges.clear();
}

}  // namespace render3d
