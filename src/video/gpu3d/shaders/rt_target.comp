#version 450
#extension GL_GOOGLE_include_directive : require
// The traced picture written straight into a render target, one pixel a
// thread: as the untraced target, with every pixel a receiver polygon owns
// given its traced colour before the shadow-polygon step. Alpha is
// transparency: 0 drawn, 1 empty, 128/255 blended half over what lies below.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer poly_buffer { uint polys[]; };
layout(std430, set = 0, binding = 1) readonly buffer owner_buffer { uint owner[]; };
layout(std430, set = 0, binding = 2) readonly buffer shade_buffer { uint shade[]; };
layout(std430, set = 0, binding = 3) readonly buffer index_buffer { uint indices[]; };
layout(std430, set = 0, binding = 4) readonly buffer receiver_buffer { uint receivers[]; };
layout(std430, set = 0, binding = 5) readonly buffer batch_buffer { uint batches[]; };
layout(std430, set = 0, binding = 6) readonly buffer node_buffer { uint nodes[]; };
layout(std430, set = 0, binding = 7) readonly buffer triangle_buffer { uint triangles[]; };
layout(set = 0, binding = 8, rgba8) uniform writeonly image2D target;

layout(push_constant) uniform rt_target_uniforms {
  uint k_W;
  uint k_H;
  uint k_y0;
  uint k_y1;
  uint k_half;
  uint k_count;
  uint k_pad0;
  uint k_pad1;
};

#include "rt_common.glsl"
#include "rt_polygons.glsl"

const float one_255th = 0.0039215688593685626983642578125;

vec3 channels(uint colour) {
  precise vec3 result = vec3(float(channel(colour, 16u)), float(channel(colour, 8u)),
                             float(channel(colour, 0u))) * one_255th;
  return result;
}

void main() {
  uint x = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (x >= k_W || y >= k_H) return;
  ivec2 at = ivec2(int(x), int(y));
  if (y < k_y0 || y > k_y1) {
    imageStore(target, at, vec4(0.0, 0.0, 0.0, 1.0));
    return;
  }
  uint p = y * k_W + x;
  uint o = p < uint(owner.length()) ? owner[p] : 0u;
  uint s = p < uint(shade.length()) ? shade[p] : no_index;
  uint colour = 0u;
  if (o != 0u)
    colour = traced_colour(o - 1u, poly_colour(o - 1u), k_count, k_W, x, y, k_half != 0u);
  vec4 value;
  if (s == no_index) {
    value = o != 0u ? vec4(channels(colour), 0.0) : vec4(0.0, 0.0, 0.0, 1.0);
  } else if (o != 0u) {
    value = vec4(channels(half_colour(colour) + half_colour(poly_colour(s))), 0.0);
  } else {
    precise vec3 doubled = channels(half_colour(poly_colour(s))) * 2.007874011993408203125;
    value = vec4(min(doubled, vec3(1.0)), 0.501960813999176025390625);
  }
  imageStore(target, at, value);
}
