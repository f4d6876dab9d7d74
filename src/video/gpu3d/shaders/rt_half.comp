#version 450
#extension GL_GOOGLE_include_directive : require
// Traces the rays of every 2 x 2 block that one polygon owns entirely, once,
// at the block's first drawn row's left pixel centre, and caches what came of
// them for the per-pixel kernels (two words per block after the receiver
// indices in `indices`). Blocks that are split, partly outside the drawn
// rows' owner or want nothing get word 0 = 0.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer owner_buffer { uint owner[]; };
layout(std430, set = 0, binding = 1) readonly buffer receiver_buffer { uint receivers[]; };
layout(std430, set = 0, binding = 2) readonly buffer batch_buffer { uint batches[]; };
layout(std430, set = 0, binding = 3) readonly buffer node_buffer { uint nodes[]; };
layout(std430, set = 0, binding = 4) readonly buffer triangle_buffer { uint triangles[]; };
layout(std430, set = 0, binding = 5) buffer index_buffer { uint indices[]; };

layout(push_constant) uniform rt_half_uniforms {
  uint k_W;
  uint k_H;
  uint k_y0;
  uint k_y1;
  uint k_count;
  uint k_mode;
  uint k_pad0;
  uint k_pad1;
};

#include "rt_common.glsl"

// Mode bits of the frame.
const uint mode_reflections = 1u;
const uint mode_shadows = 2u;

uint owner_at(uint x, uint y) {
  uint p = y * k_W + x;
  return p < uint(owner.length()) ? owner[p] : 0u;
}

void main() {
  uint bx = gl_GlobalInvocationID.x;
  uint by = gl_GlobalInvocationID.y;
  uint half_width = (k_W + 1u) / 2u;
  if (bx >= half_width || by >= (k_H + 1u) / 2u) return;
  uint slot = k_count + 2u * (by * half_width + bx);
  if (slot + 1u >= uint(indices.length())) return;

  uint top = 2u * by;
  uint y = max(top, k_y0);
  uint x = 2u * bx;
  uint o = 0u;
  if (y < top + 2u && y <= k_y1 && y < k_H) o = owner_at(x, y);
  int receiver_index = (o != 0u && o - 1u < k_count && o - 1u < uint(indices.length()))
                           ? int(indices[o - 1u])
                           : -1;
  if (receiver_index < 0 || uint(receiver_index) >= receiver_count()) {
    indices[slot] = 0u;
    return;
  }
  uint receiver = uint(receiver_index);
  uint batch = receiver_batch(receiver);
  uint mode = receiver_mode(receiver);
  bool want_reflection = (mode & (receiver_reflect_strong | receiver_reflect_weak)) != 0u &&
                         (k_mode & mode_reflections) != 0u;
  bool want_shadow = (mode & receiver_sun_shadow) != 0u && (k_mode & mode_shadows) != 0u;
  bool want_lights = want_shadow && batch != no_index && batch_light_count(batch) != 0u;
  bool uniform_block = true;
  for (uint row = top; row < top + 2u; ++row) {
    if (row >= k_H || row < k_y0 || row > k_y1) continue;
    for (uint column = x; column < x + 2u && column < k_W; ++column)
      uniform_block = uniform_block && owner_at(column, row) == o;
  }
  if (!(want_reflection || want_shadow) || !uniform_block) {
    indices[slot] = 0u;
    return;
  }

  shading effects = wanting(want_shadow, want_lights, want_reflection);
  shade_point(receiver, vec2(float(x) + 0.5, float(y) + 0.5), effects);
  uint word = 0u;
  if (want_reflection) {
    word |= cache_reflection_done;
    if (effects.reflection_hit)
      word |= cache_reflection_hit | (effects.reflection_colour & cache_colour);
  }
  if (want_shadow) {
    word |= cache_shadow_done;
    if (effects.shadowed) word |= cache_shadowed;
  }
  if (want_lights) word |= cache_lights_done;
  indices[slot] = word;
  indices[slot + 1u] = floatBitsToUint(want_lights ? effects.light_sum : 0.0);
}
