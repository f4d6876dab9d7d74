// The ray tracing the traced kernels share: how the receivers, batch
// constants, nodes and triangles are read, the shading point of a receiver,
// the box and triangle tests, the any-hit and closest-hit walks, and the
// colour steps.
//
// The including kernel declares, before this file, the word arrays
// `receivers`, `batches`, `nodes`, `triangles` and `indices` (uint each).
// Every record is read as little-endian words; every index that comes from a
// record is checked against the array it reads, so a bad record gives a
// wrong picture, never a read outside a buffer.
//
// The arithmetic mirrors the CPU tracer step by step (its dot and cross
// products are written out in the same order, and `precise` keeps the
// driver from fusing or reordering them), so the two agree on nearly every
// pixel.

const float largest_float = 3.40282346638528859811704183484516925e+38;
const uint no_index = 0xffffffffu;

// Record sizes in words.
const uint receiver_words = 44u;          // 176 bytes
const uint receiver_triangle_words = 19u; // 76 bytes
const uint batch_words = 327u;            // 1308 bytes
const uint light_words = 5u;              // 20 bytes
const uint node_words = 10u;              // 40 bytes
const uint triangle_words = 11u;          // 44 bytes

// Receiver mode bits.
const uint receiver_sun_shadow = 1u;
const uint receiver_reflect_strong = 2u;
const uint receiver_reflect_weak = 4u;

// Triangle word bits.
const uint triangle_one_sided = 1u << 24;
const uint triangle_no_shadow = 1u << 25;

// Half-resolution cache word 0.
const uint cache_reflection_done = 1u << 31;
const uint cache_reflection_hit = 1u << 30;
const uint cache_shadow_done = 1u << 29;
const uint cache_shadowed = 1u << 28;
const uint cache_lights_done = 1u << 27;
const uint cache_colour = 0xffffffu;

bool is_finite(float value) {
  return (floatBitsToUint(value) & 0x7f800000u) != 0x7f800000u;
}

bool is_finite3(vec3 value) {
  return is_finite(value.x) && is_finite(value.y) && is_finite(value.z);
}

float dot3(vec3 a, vec3 b) {
  precise float result = (a.x * b.x + a.y * b.y) + a.z * b.z;
  return result;
}

vec3 cross3(vec3 a, vec3 b) {
  precise vec3 result = vec3(a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x,
                             a.x * b.y - b.x * a.y);
  return result;
}

float length3(vec3 value) {
  precise float result = sqrt(dot3(value, value));
  return result;
}

// ---- records ------------------------------------------------------------

float receiver_float(uint base, uint word) {
  return uintBitsToFloat(receivers[base + word]);
}

vec3 receiver_vec3(uint base, uint word) {
  return vec3(receiver_float(base, word), receiver_float(base, word + 1u),
              receiver_float(base, word + 2u));
}

uint receiver_count() { return uint(receivers.length()) / receiver_words; }
uint batch_count() { return uint(batches.length()) / batch_words; }

// The batch a receiver belongs to, or no_index when it names none.
uint receiver_batch(uint receiver) {
  uint batch = receivers[receiver * receiver_words + 39u];
  return batch < batch_count() ? batch : no_index;
}

uint receiver_mode(uint receiver) { return receivers[receiver * receiver_words + 40u]; }

vec3 batch_sun(uint batch) {
  uint base = batch * batch_words;
  return vec3(uintBitsToFloat(batches[base]), uintBitsToFloat(batches[base + 1u]),
              uintBitsToFloat(batches[base + 2u]));
}

uint batch_light_count(uint batch) { return min(batches[batch * batch_words + 6u], 64u); }

// A batch's hierarchy as absolute positions in the node and triangle arrays,
// with the node count cut to what the node array holds.
struct hierarchy {
  uint node_base;
  uint node_count;
  uint triangle_base;
};

hierarchy batch_hierarchy(uint batch) {
  uint base = batch * batch_words;
  hierarchy result;
  result.node_base = batches[base + 3u];
  result.triangle_base = batches[base + 4u];
  uint stored = uint(nodes.length()) / node_words;
  uint wanted = batches[base + 5u];
  result.node_count =
      result.node_base < stored ? min(wanted, stored - result.node_base) : 0u;
  return result;
}

struct node_record {
  vec3 low;
  vec3 high;
  uint first;
  uint count;
  uint left;
  uint right;
};

node_record read_node(hierarchy tree, uint node) {
  uint base = (tree.node_base + node) * node_words;
  node_record result;
  result.low = vec3(uintBitsToFloat(nodes[base]), uintBitsToFloat(nodes[base + 1u]),
                    uintBitsToFloat(nodes[base + 2u]));
  result.high = vec3(uintBitsToFloat(nodes[base + 3u]), uintBitsToFloat(nodes[base + 4u]),
                     uintBitsToFloat(nodes[base + 5u]));
  result.first = nodes[base + 6u];
  result.count = nodes[base + 7u];
  result.left = nodes[base + 8u];
  result.right = nodes[base + 9u];
  return result;
}

// An inner node's children are always 2n + 1 and 2n + 2 of the implicit
// tree; a node naming others (or children past the batch's nodes) is not
// walked, so no walk can revisit a node.
bool has_children(hierarchy tree, uint node, node_record record) {
  return record.count == 0u && record.left == 2u * node + 1u &&
         record.right == 2u * node + 2u && record.right < tree.node_count;
}

// The leaf's triangles that the triangle array holds: [first, end).
uvec2 leaf_range(hierarchy tree, node_record record) {
  uint stored = uint(triangles.length()) / triangle_words;
  uint first = tree.triangle_base + record.first;
  if (first < tree.triangle_base || first >= stored) return uvec2(0u, 0u);
  return uvec2(first, first + min(record.count, stored - first));
}

vec3 triangle_corner(uint triangle, uint corner) {
  uint base = triangle * triangle_words + corner * 3u;
  return vec3(uintBitsToFloat(triangles[base]), uintBitsToFloat(triangles[base + 1u]),
              uintBitsToFloat(triangles[base + 2u]));
}

int triangle_id(uint triangle) { return int(triangles[triangle * triangle_words + 9u]); }
uint triangle_word(uint triangle) { return triangles[triangle * triangle_words + 10u]; }

// ---- ray tests ------------------------------------------------------------

struct ray {
  vec3 origin;
  vec3 direction;
  vec3 inverse;  // 0 on an axis the ray runs parallel to
};

ray make_ray(vec3 origin, vec3 direction) {
  ray result;
  result.origin = origin;
  result.direction = direction;
  for (int axis = 0; axis < 3; ++axis) {
    precise float inverse = 1.0 / direction[axis];
    result.inverse[axis] = abs(direction[axis]) < 1e-8 ? 0.0 : inverse;
  }
  return result;
}

// Whether the ray enters the box before `limit`; `entry` is where.
bool enters_box(ray probe, vec3 low, vec3 high, float limit, out float entry) {
  precise float t_near = 0.0;
  precise float t_far = limit;
  for (int axis = 0; axis < 3; ++axis) {
    float origin = probe.origin[axis];
    if (abs(probe.direction[axis]) < 1e-8) {
      if (origin < low[axis] || origin > high[axis]) return false;
      continue;
    }
    precise float t0 = (low[axis] - origin) * probe.inverse[axis];
    precise float t1 = (high[axis] - origin) * probe.inverse[axis];
    t_near = max(t_near, min(t0, t1));
    t_far = min(t_far, max(t0, t1));
  }
  entry = t_near;
  return t_near <= t_far && t_far > 0.0001;
}

// Moller-Trumbore: the distance along the ray, or a negative value for a miss.
float triangle_distance(ray probe, uint triangle) {
  vec3 v0 = triangle_corner(triangle, 0u);
  precise vec3 e1 = triangle_corner(triangle, 1u) - v0;
  precise vec3 e2 = triangle_corner(triangle, 2u) - v0;
  vec3 q = cross3(probe.direction, e2);
  float det = dot3(e1, q);
  if (!is_finite(det) || abs(det) < 1e-8) return -1.0;
  precise float a = 1.0 / det;
  precise vec3 s = probe.origin - v0;
  precise float u = dot3(s, q) * a;
  if (u < 0.0 || u > 1.0) return -1.0;
  vec3 r = cross3(s, e1);
  precise float v = dot3(probe.direction, r) * a;
  if (v < 0.0 || u + v > 1.0) return -1.0;
  precise float t = dot3(e2, r) * a;
  return t > 0.0001 && is_finite(t) ? t : -1.0;
}

// Whether anything that casts a shadow lies along the ray nearer than
// `limit`, the receiver's own triangles aside.
bool any_hit(hierarchy tree, ray probe, float limit, int own_id) {
  if (tree.node_count == 0u || !is_finite3(probe.origin)) return false;
  uint stack[64];
  int depth = 1;
  stack[0] = 0u;
  while (depth > 0) {
    uint node = stack[--depth];
    node_record record = read_node(tree, node);
    float entry;
    if (!enters_box(probe, record.low, record.high, limit, entry)) continue;
    if (record.count != 0u) {
      uvec2 range = leaf_range(tree, record);
      for (uint triangle = range.x; triangle < range.y; ++triangle) {
        if (triangle_id(triangle) == own_id) continue;
        if ((triangle_word(triangle) & triangle_no_shadow) != 0u) continue;
        float t = triangle_distance(probe, triangle);
        if (t >= 0.0 && t < limit) return true;
      }
    } else if (has_children(tree, node, record) && depth + 2 <= 64) {
      stack[depth++] = record.left;
      stack[depth++] = record.right;
    }
  }
  return false;
}

struct reflection_hit {
  bool hit;
  uint colour;
};

// The nearest triangle along the ray, the receiver's own aside. Of equally
// near ones the one in the leaf that comes last in the triangle order wins,
// and within a leaf the first, whatever order the walk meets them in.
reflection_hit closest_hit(hierarchy tree, ray probe, int own_id) {
  reflection_hit result;
  result.hit = false;
  result.colour = 0u;
  if (tree.node_count == 0u || !is_finite3(probe.origin)) return result;
  node_record root = read_node(tree, 0u);
  float root_entry;
  if (!enters_box(probe, root.low, root.high, largest_float, root_entry)) return result;
  uint stack_node[64];
  float stack_entry[64];
  int depth = 1;
  stack_node[0] = 0u;
  stack_entry[0] = root_entry;
  float best = largest_float;
  uint best_first = 0u;
  uint best_triangle = 0u;
  while (depth > 0) {
    --depth;
    uint node = stack_node[depth];
    if (stack_entry[depth] > best) continue;
    node_record record = read_node(tree, node);
    if (record.count != 0u) {
      uvec2 range = leaf_range(tree, record);
      for (uint triangle = range.x; triangle < range.y; ++triangle) {
        if (triangle_id(triangle) == own_id) continue;
        float t = triangle_distance(probe, triangle);
        if (t < 0.0) continue;
        bool better = !result.hit || t < best ||
                      (t == best && (record.first > best_first ||
                                     (record.first == best_first && triangle < best_triangle)));
        if (!better) continue;
        result.hit = true;
        best = t;
        best_first = record.first;
        best_triangle = triangle;
      }
      continue;
    }
    if (!has_children(tree, node, record)) continue;
    node_record left = read_node(tree, record.left);
    node_record right = read_node(tree, record.right);
    float left_entry;
    float right_entry;
    bool left_in = enters_box(probe, left.low, left.high, best, left_entry);
    bool right_in = enters_box(probe, right.low, right.high, best, right_entry);
    if (left_in && right_in) {
      if (depth + 2 > 64) continue;
      bool left_nearer = left_entry < right_entry;
      stack_node[depth] = left_nearer ? record.right : record.left;
      stack_entry[depth] = left_nearer ? right_entry : left_entry;
      stack_node[depth + 1] = left_nearer ? record.left : record.right;
      stack_entry[depth + 1] = left_nearer ? left_entry : right_entry;
      depth += 2;
    } else if (left_in || right_in) {
      stack_node[depth] = left_in ? record.left : record.right;
      stack_entry[depth] = left_in ? left_entry : right_entry;
      ++depth;
    }
  }
  if (result.hit) {
    uint word = triangle_word(best_triangle);
    result.colour = word & 0xffffffu;
    if ((word & triangle_one_sided) != 0u) {
      vec3 v0 = triangle_corner(best_triangle, 0u);
      precise vec3 e1 = triangle_corner(best_triangle, 1u) - v0;
      precise vec3 e2 = triangle_corner(best_triangle, 2u) - v0;
      if (dot3(cross3(e1, e2), probe.direction) > 0.0) result.colour = 0x202020u;
    }
  }
  return result;
}

// ---- the shading point ----------------------------------------------------

// What a receiver wants traced at a sample, and what came of it.
struct shading {
  bool want_shadow;
  bool want_lights;
  bool want_reflection;
  bool shadowed;
  float light_sum;
  bool reflection_hit;
  uint reflection_colour;
};

shading wanting(bool shadow, bool lights, bool reflection) {
  shading result;
  result.want_shadow = shadow;
  result.want_lights = lights;
  result.want_reflection = reflection;
  result.shadowed = false;
  result.light_sum = 0.0;
  result.reflection_hit = false;
  result.reflection_colour = 0u;
  return result;
}

// Traces what `effects` wants at sample position `at` on the receiver,
// trying its triangles 0 then 1 until every wanted effect is done. An effect
// is done (and no longer wanted) once a triangle under the sample gives it;
// the sun shadow only from a triangle that faces the sun.
void shade_point(uint receiver, vec2 at, inout shading effects) {
  uint batch = receiver_batch(receiver);
  if (batch == no_index) return;
  uint base = receiver * receiver_words;
  int own_id = int(receivers[base + 38u]);
  vec3 reflection_normal = receiver_vec3(base, 41u);
  vec3 sun = batch_sun(batch);
  hierarchy tree = batch_hierarchy(batch);
  uint light_count = batch_light_count(batch);
  for (uint slot = 0u; slot < 2u; ++slot) {
    if (!effects.want_shadow && !effects.want_lights && !effects.want_reflection) return;
    uint t = base + slot * receiver_triangle_words;
    float inv_det = receiver_float(t, 18u);
    if (inv_det == 0.0 || isnan(inv_det)) continue;
    vec3 v0 = receiver_vec3(t, 0u);
    vec3 v1 = receiver_vec3(t, 3u);
    vec3 v2 = receiver_vec3(t, 6u);
    vec2 s0 = vec2(receiver_float(t, 9u), receiver_float(t, 10u));
    vec2 e1 = vec2(receiver_float(t, 11u), receiver_float(t, 12u));
    vec2 e2 = vec2(receiver_float(t, 13u), receiver_float(t, 14u));
    vec3 normal = receiver_vec3(t, 15u);
    precise vec2 d = at - s0;
    precise float u = (e2.y * d.x - e2.x * d.y) * inv_det;
    precise float v = (d.y * e1.x - d.x * e1.y) * inv_det;
    if (!(u >= -0.01 && v >= -0.01 && u + v <= 1.01)) continue;
    precise float w0 = (1.0 - u - v) / v0.z;
    precise float w1 = u / v1.z;
    precise float w2 = v / v2.z;
    precise float weight = w1 + w0 + w2;
    if (!is_finite(weight) || !(weight > 0.0)) continue;
    precise vec3 point = (v0 * w0 + v1 * w1 + v2 * w2) / weight;
    precise float distance = length3(point);
    precise float offset = max(0.002, distance * 0.0001);
    precise vec3 origin = point + normal * offset;

    // The sun's ray and the lights' share one any-hit walk (one copy of it
    // in the compiled kernel): ray 0 is the sun's, ray k > 0 light k - 1's.
    bool sun_ray = effects.want_shadow && dot3(normal, sun) > 0.0001;
    uint rays_end = effects.want_lights ? light_count + 1u : 1u;
    precise float sum = 0.0;
    for (uint k = sun_ray ? 0u : 1u; k < rays_end; ++k) {
      vec3 direction = sun;
      float limit = largest_float;
      float share = 0.0;
      if (k != 0u) {
        uint l = batch * batch_words + 7u + (k - 1u) * light_words;
        if (int(batches[l + 3u]) == own_id) continue;
        vec3 position = vec3(uintBitsToFloat(batches[l]), uintBitsToFloat(batches[l + 1u]),
                             uintBitsToFloat(batches[l + 2u]));
        precise vec3 to_light = position - origin;
        float reach = length3(to_light);
        if (!(reach > 0.0001 && reach < 16.0)) continue;
        precise vec3 towards = to_light / reach;
        float facing = dot3(towards, normal);
        if (!(facing > 0.0)) continue;
        precise float falloff = 1.0 - reach * 0.0625;
        precise float light_share =
            uintBitsToFloat(batches[l + 4u]) * 2.0 * facing * (falloff * falloff);
        direction = towards;
        limit = reach;
        share = light_share;
      }
      bool blocked = any_hit(tree, make_ray(origin, direction), limit, own_id);
      if (k == 0u) {
        effects.shadowed = blocked;
      } else if (!blocked) {
        sum += share;
      }
    }
    if (sun_ray) effects.want_shadow = false;
    if (effects.want_lights) {
      effects.light_sum = sum;
      effects.want_lights = false;
    }
    if (effects.want_reflection) {
      if (is_finite(distance) && distance > 0.000001) {
        precise vec3 view = point / distance;
        vec3 mirror = reflection_normal == vec3(0.0) ? normal : reflection_normal;
        precise vec3 bounce = view - mirror * (2.0 * dot3(view, mirror));
        reflection_hit hit = closest_hit(tree, make_ray(origin, bounce), own_id);
        effects.reflection_hit = hit.hit;
        effects.reflection_colour = hit.colour;
      }
      effects.want_reflection = false;
    }
  }
}

// ---- colours --------------------------------------------------------------

uint channel(uint colour, uint shift) { return (colour >> shift) & 0xffu; }

uint shade_shadow(uint colour) {
  uint result = colour & 0xff000000u;
  for (uint shift = 0u; shift < 24u; shift += 8u)
    result |= ((channel(colour, shift) * 128u + 127u) / 255u) << shift;
  return result;
}

uint shade_light(uint colour, float sum) {
  float f = clamp(sum, 0.0, 1.0);
  precise float add_red = f * 100.0 + 0.5;
  precise float add_green = f * 82.0 + 0.5;
  precise float add_blue = f * 8.0 + 0.5;
  uint red = min(channel(colour, 16u) + uint(add_red), 255u);
  uint green = min(channel(colour, 8u) + uint(add_green), 255u);
  uint blue = min(channel(colour, 0u) + uint(add_blue), 255u);
  return (colour & 0xff000000u) | (red << 16) | (green << 8) | blue;
}

uint shade_blend(uint colour, uint other, uint weight) {
  uint result = colour & 0xff000000u;
  for (uint shift = 0u; shift < 24u; shift += 8u)
    result |= ((channel(colour, shift) * (255u - weight) + channel(other, shift) * weight + 127u) /
               255u)
              << shift;
  return result;
}

// ---- the per-pixel step of the traced picture kernels ---------------------

// The half-resolution cache slot of picture pixel (x, y) in `indices`.
uint cache_slot(uint polygon_count, uint width, uint x, uint y) {
  return polygon_count + 2u * ((y / 2u) * ((width + 1u) / 2u) + x / 2u);
}

// The traced colour of a pixel owned by polygon `polygon` whose own colour
// word is `colour`: cached effects from its block when `cache_on`, the rest
// traced at the pixel centre.
uint traced_colour(uint polygon, uint colour, uint polygon_count, uint width, uint x, uint y,
                   bool cache_on) {
  if (polygon >= uint(indices.length())) return colour;
  int receiver_index = int(indices[polygon]);
  if (receiver_index < 0 || uint(receiver_index) >= receiver_count()) return colour;
  uint receiver = uint(receiver_index);
  uint batch = receiver_batch(receiver);
  if (batch == no_index) return colour;
  uint mode = receiver_mode(receiver);
  uint cached = 0u;
  float cached_sum = 0.0;
  if (cache_on) {
    uint slot = cache_slot(polygon_count, width, x, y);
    if (slot + 1u < uint(indices.length())) {
      cached = indices[slot];
      cached_sum = uintBitsToFloat(indices[slot + 1u]);
    }
  }
  shading effects = wanting(
      (mode & receiver_sun_shadow) != 0u && (cached & cache_shadow_done) == 0u,
      batch_light_count(batch) != 0u && (cached & cache_lights_done) == 0u,
      (mode & (receiver_reflect_strong | receiver_reflect_weak)) != 0u &&
          (cached & cache_reflection_done) == 0u);
  shade_point(receiver, vec2(float(x) + 0.5, float(y) + 0.5), effects);
  if ((cached & cache_shadow_done) != 0u) effects.shadowed = (cached & cache_shadowed) != 0u;
  if ((cached & cache_lights_done) != 0u) effects.light_sum = cached_sum;
  if ((cached & cache_reflection_done) != 0u) {
    effects.reflection_hit = (cached & cache_reflection_hit) != 0u;
    effects.reflection_colour = cached & cache_colour;
  }
  if (effects.shadowed) colour = shade_shadow(colour);
  if (effects.light_sum > 0.0) colour = shade_light(colour, effects.light_sum);
  if (effects.reflection_hit)
    colour = shade_blend(colour, effects.reflection_colour,
                         (mode & receiver_reflect_strong) != 0u ? 96u : 64u);
  return colour;
}
