// Seam closing: the open outer edges of a model's near-horizontal polygons,
// their view-space copies per drawn object, and at the flush the quads that
// fill the gaps between edges of different pieces on close parallel planes.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "video/render3d/render_state.h"
#include "video/render3d/seam_index.h"
#include "video/render3d/seam_keys.h"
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
  key_seam_edges(seams, edges);
  build_seam_index(seams, edges);
  const view_t& view_now = *view;
  clipper writer{store, view_now, frame()};
  // The quads of edge j from its matches, in edge order; false when the
  // store is full for this frame, so that nothing more can be drawn.
  struct closing {
    renderer_state& r;
    const view_t& view_now;
    clipper& writer;
    const view_seam_edge* edge_data;
    bool close(uint32_t j) {
      std::vector<seam_match>& matches = r.seams.matches;
      const seam_query& k = r.seams.queries[j];
      const view_seam_edge& p = edge_data[j];
      const vec3& d_unit = k.direction;
      if (matches.size() > 1)
        std::sort(matches.begin(), matches.end(),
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

        geometry_store& store = r.store;
        if (!store.check_capacity(4, 0)) return false;
        point* first = store.take_points(4);
        uint32_t shared = 0x1f;
        for (size_t c = 0; c < 4; ++c) {
          point& pt = first[c];
          pt = point{};
          pt.x = corners[c][0];
          pt.y = corners[c][1];
          pt.z = corners[c][2];
          const uint32_t bits =
              (outside_left(view_now, pt) ? 1u : 0u) | (outside_right(view_now, pt) ? 2u : 0u) |
              (outside_top(view_now, pt) ? 4u : 0u) | (outside_bottom(view_now, pt) ? 8u : 0u) |
              (pt.z <= 0.0f ? 16u : 0u);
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
      return true;
    }
  };
  closing work{*this, view_now, writer, edges.data()};
  match_seams(
      seams, edges,
      [](void* context, uint32_t j) { return static_cast<closing*>(context)->close(j); }, &work);
  edges.clear();
}

}  // namespace render3d
