// The light list, the quad context's surface lookup and ray queries, the
// colour operators and the receiver packing.
#include "video/raytrace/shading.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <glm/geometric.hpp>

namespace raytrace {

namespace {

bool finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

glm::vec3 corner(const float (&c)[3]) {
  return {c[0], c[1], c[2]};
}

// A point moved off its surface so that its rays do not hit the surface itself.
glm::vec3 offset_origin(const glm::vec3& point, const glm::vec3& normal) {
  // The step is the larger of 0.002 and a ten-thousandth of the distance from the origin, because
  // the spacing of floats grows with the coordinates. At length 50 it is 0.005. A NaN length fails
  // the comparison and gives 0.002.
  const float scaled = glm::length(point) * 1e-4f;
  const float step = scaled > 0.002f ? scaled : 0.002f;
  return point + normal * step;
}

void copy3(float (&to)[3], const glm::vec3& from) {
  to[0] = from.x;
  to[1] = from.y;
  to[2] = from.z;
}

void copy2(float (&to)[2], const glm::vec2& from) {
  to[0] = from.x;
  to[1] = from.y;
}

uint32_t channel(uint32_t colour, int shift) {
  return (colour >> shift) & 0xff;
}

}  // namespace

void collect_lights(std::vector<light>& out, std::span<const triangle> triangles) {
  out.clear();
  if (triangles.size() < 2) return;
  struct group {
    int32_t id;
    glm::vec3 centroid_sum;
    float emission_sum;
    uint32_t count;
  };
  std::vector<group> groups;
  // Holds indices, since pointers into groups would break when it grows. The map is not iterated,
  // so grouped lights come out in the order their groups were first met, after the single ones.
  std::unordered_map<int32_t, size_t> group_of;
  for (size_t k = 0; k + 1 < triangles.size(); k += 2) {
    const triangle& a = triangles[k];
    const triangle& b = triangles[k + 1];
    if (a.emission == 0.0f || b.emission == 0.0f || a.id != b.id) continue;
    const glm::vec3 p = corner(a.P), q = corner(a.Q), r = corner(a.R);
    const glm::vec3 m = glm::cross(q - p, r - p);
    const float length = glm::length(m);
    if (!std::isfinite(length) || !(length >= 1e-6f)) continue;
    if (a.light_group == -1) {
      // b is (p0, p2, p3), so b.R is the fourth corner and the first term is the mean of the
      // quad's corners. The second is m rescaled to length 0.15, which lifts the light off its
      // quad.
      const glm::vec3 position = (((p + q) + r) + corner(b.R)) * 0.25f + m * (0.15f / length);
      if (finite(position)) {
        out.push_back({{position.x, position.y, position.z}, a.id, a.emission});
      }
    } else if (a.light_group == b.light_group) {
      auto [found, added] = group_of.try_emplace(a.light_group, groups.size());
      if (added) groups.push_back({a.id, glm::vec3(0.0f), 0.0f, 0});
      group& g = groups[found->second];
      g.centroid_sum += centroid(a);
      g.emission_sum += a.emission;
      g.count += 1;
    }
  }
  for (const group& g : groups) {
    const float count = static_cast<float>(g.count);
    const glm::vec3 position = g.centroid_sum / count;
    if (finite(position)) {
      // The strength is the mean, not the sum: three quads of emission 2 make one light of
      // strength 2. A group is created together with its first quad, so count is at least 1.
      out.push_back({{position.x, position.y, position.z}, g.id, g.emission_sum / count});
    }
  }
  // Positions are in view space, so the 64 lights nearest the camera stay. The finite checks above
  // keep NaN out of the comparison, and equal distances stay in collection order. A shorter list
  // is left unsorted.
  if (out.size() > static_cast<size_t>(max_lights)) {
    const auto distance = [](const light& l) {
      const glm::vec3 p = corner(l.position);
      return glm::dot(p, p);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const light& a, const light& b) { return distance(a) < distance(b); });
    out.resize(max_lights);
  }
}

void quad_context::build(const glm::vec3 (&view)[4], const glm::vec2 (&screen)[4],
                         const glm::vec3& light_direction, int32_t id, const glm::vec3& normal) {
  *this = quad_context{};
  light_ray = make_ray(light_direction);
  own_id = id;
  const float normal_length = glm::length(normal);
  if (std::isfinite(normal_length) && normal_length > 1e-6f)
    surface_normal = normal / normal_length;
  static constexpr int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t) {
    screen_triangle& tri = triangles[t];
    tri.P = view[corners[t][0]];
    tri.Q = view[corners[t][1]];
    tri.R = view[corners[t][2]];
    tri.s0 = screen[corners[t][0]];
    tri.s1 = screen[corners[t][1]];
    tri.s2 = screen[corners[t][2]];
    tri.e1 = tri.s1 - tri.s0;
    tri.e2 = tri.s2 - tri.s0;
    const float det = tri.e1.x * tri.e2.y - tri.e1.y * tri.e2.x;
    const glm::vec3 m = glm::cross(tri.Q - tri.P, tri.R - tri.P);
    const float length = glm::length(m);
    // surface_at needs 1 / det and divides by each corner's z, so slivers and triangles reaching z
    // <= 0 are refused. They keep inv_det 0 and lit false from the reset above.
    const bool usable = std::isfinite(det) && std::fabs(det) >= 1e-6f && std::isfinite(length) &&
                        length >= 1e-6f && tri.P.z > 0.0f && tri.Q.z > 0.0f && tri.R.z > 0.0f;
    if (!usable) continue;
    tri.n = m / length;
    // The camera is at the origin, so -P points towards it. The flip must come before lit, which
    // depends on the normal's side.
    if (glm::dot(tri.n, -tri.P) < 0.0f) tri.n = -tri.n;
    tri.inv_det = 1.0f / det;
    tri.lit = glm::dot(tri.n, light_direction) > 1e-4f;
  }
}

surface_point quad_context::surface_at(float x, float y, bool lit_only) const {
  for (const screen_triangle& tri : triangles) {
    if (tri.inv_det == 0.0f || (lit_only && !tri.lit)) continue;
    const float dx = x - tri.s0.x;
    const float dy = y - tri.s0.y;
    // u and v solve (dx, dy) = u * e1 + v * e2: the screen weights of Q and R, with 1 - u - v left
    // for P.
    const float u = (tri.e2.y * dx - tri.e2.x * dy) * tri.inv_det;
    if (u < -0.01f) continue;
    const float v = (dy * tri.e1.x - dx * tri.e1.y) * tri.inv_det;
    if (v < -0.01f || u + v > 1.01f) continue;
    // Screen weights are not linear in view space, so each is divided by its corner's z and the
    // total is divided out again. Halfway between P.z = 1 and Q.z = 3, w0 is 0.5 and w1 is 0.167,
    // which gives z = 1 / 0.667 = 1.5, not 2.
    const float w0 = (1.0f - u - v) / tri.P.z;
    const float w1 = u / tri.Q.z;
    const float w2 = v / tri.R.z;
    const float sum = w1 + w0 + w2;
    // A slightly negative weight let through by the tolerance can outweigh the others when its
    // corner's z is small, hence the test before dividing.
    if (!std::isfinite(sum) || !(sum > 0.0f)) continue;
    surface_point found;
    found.found = true;
    found.point.x = (tri.P.x * w0 + tri.Q.x * w1 + tri.R.x * w2) / sum;
    found.point.y = (tri.P.y * w0 + tri.Q.y * w1 + tri.R.y * w2) / sum;
    found.point.z = (tri.P.z * w0 + tri.Q.z * w1 + tri.R.z * w2) / sum;
    found.normal = tri.n;
    return found;
  }
  return {};
}

bool quad_context::in_shadow(const bvh& hierarchy, float x, float y) const {
  const surface_point surface = surface_at(x, y, true);
  if (!surface.found) return false;
  return hierarchy.any_hit(offset_origin(surface.point, surface.normal), light_ray, own_id,
                           FLT_MAX);
}

hit quad_context::reflection(const bvh& hierarchy, float x, float y) const {
  const surface_point surface = surface_at(x, y, false);
  if (!surface.found) return {};
  const float distance = glm::length(surface.point);
  if (!std::isfinite(distance) || distance < 1e-6f) return {};
  const glm::vec3 d = surface.point / distance;
  const glm::vec3 k =
      glm::dot(surface_normal, surface_normal) > 0.0f ? surface_normal : surface.normal;
  // Mirrors d about the plane with normal k; the sign of k cancels out. With d = (0, 0, 1) and k =
  // (0, 0.6, -0.8) the result is (0, 0.96, -0.28), still of length 1.
  const glm::vec3 r = d - (2.0f * glm::dot(d, k)) * k;
  return hierarchy.closest_hit(offset_origin(surface.point, surface.normal), r, own_id);
}

float quad_context::light_sum(const bvh& hierarchy, std::span<const light> lights, float x,
                              float y) const {
  if (lights.empty()) return 0.0f;
  const surface_point surface = surface_at(x, y, false);
  if (!surface.found) return 0.0f;
  const glm::vec3 origin = offset_origin(surface.point, surface.normal);
  float sum = 0.0f;
  for (const light& l : lights) {
    if (l.id == own_id) continue;
    const glm::vec3 v = corner(l.position) - origin;
    const float distance = glm::length(v);
    if (!(distance > 1e-4f && distance < light_reach)) continue;
    const glm::vec3 direction = v / distance;
    const float cosine = glm::dot(direction, surface.normal);
    if (!(cosine > 0.0f)) continue;
    // The query ends at the light's distance, so that geometry behind the light does not block it.
    if (hierarchy.any_hit(origin, make_ray(direction), own_id, distance)) continue;
    // 0.0625 is 1 / light_reach, so the light fades to 0 where the reach test cuts it off. At
    // distance 8 with strength 1 and cosine 1 the term is 2 * 0.25 = 0.5.
    const float falloff = 1.0f - distance * 0.0625f;
    sum += l.strength * 2.0f * cosine * (falloff * falloff);
  }
  return sum;
}

void pack_receiver(receiver& out, const quad_context& context, int32_t batch, int32_t mode,
                   bool keep_all) {
  std::memset(&out, 0, sizeof out);
  // Reflections also show on faces turned away from the light, so those modes keep both triangles;
  // otherwise an unlit one retains the 0 from memset.
  const bool every_triangle =
      keep_all || (mode & (receiver_reflect_strong | receiver_reflect_weak)) != 0;
  for (int t = 0; t < 2; ++t) {
    const screen_triangle& from = context.triangles[t];
    receiver_triangle& to = out.triangles[t];
    copy3(to.P, from.P);
    copy3(to.Q, from.Q);
    copy3(to.R, from.R);
    copy2(to.s0, from.s0);
    copy2(to.e1, from.e1);
    copy2(to.e2, from.e2);
    copy3(to.n, from.n);
    if (every_triangle || from.lit) to.inv_det = from.inv_det;
  }
  out.id = context.own_id;
  out.batch = batch;
  out.mode = mode;
  copy3(out.normal, context.surface_normal);
}

uint32_t shade_shadow(uint32_t colour) {
  uint32_t out = colour & 0xff000000;
  for (int shift : {16, 8, 0}) out |= ((channel(colour, shift) * 128 + 127) / 255) << shift;
  return out;
}

uint32_t shade_light(uint32_t colour, float amount) {
  // A NaN amount fails the comparison and counts as 0. The added 0.5 rounds to nearest: amount 0.5
  // adds 50, 41 and 4.
  const float x = amount > 0.0f ? std::min(amount, 1.0f) : 0.0f;
  const uint32_t add[3] = {static_cast<uint32_t>(100.0f * x + 0.5f),
                           static_cast<uint32_t>(82.0f * x + 0.5f),
                           static_cast<uint32_t>(8.0f * x + 0.5f)};
  uint32_t out = colour & 0xff000000;
  const int shifts[3] = {16, 8, 0};
  for (int i = 0; i < 3; ++i) {
    out |= std::min<uint32_t>(channel(colour, shifts[i]) + add[i], 255) << shifts[i];
  }
  return out;
}

uint32_t shade_blend(uint32_t a, uint32_t b, int weight) {
  // The clamp keeps 255 - w from wrapping. With weight 96, channels 200 and 50 mix to (31800 +
  // 4800 + 127) / 255 = 144.
  const uint32_t w = static_cast<uint32_t>(std::clamp(weight, 0, 255));
  uint32_t out = a & 0xff000000;
  for (int shift : {16, 8, 0}) {
    out |= ((channel(a, shift) * (255 - w) + channel(b, shift) * w + 127) / 255) << shift;
  }
  return out;
}

}  // namespace raytrace
