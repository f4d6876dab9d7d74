#version 450
#extension GL_GOOGLE_include_directive : require
// The traced picture written straight into a render target, one pixel a
// thread: as the untraced target, with every pixel a receiver polygon owns
// given its traced colour before the shadow-polygon step. Alpha is
// transparency: 0 drawn, 1 empty, 128/255 blended half over what lies below.
#include "kernel_records.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer poly_buffer { gpu_poly polys[]; };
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

#include "picture_step.glsl"
#include "rt_common.glsl"

void main() {
  uint x = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (x >= k_W || y >= k_H) return;
  vec4 value = vec4(0.0, 0.0, 0.0, 1.0);
  if (y >= k_y0 && y <= k_y1) {
    uint polygons = uint(polys.length());
    uint p = y * k_W + x;
    uint o = owner[p];
    uint s = shade[p];
    if (o > polygons) o = 0u;
    if (s != no_shade && s >= polygons) s = no_shade;
    uint colour = 0u;
    if (o != 0u)
      colour = traced_colour(o - 1u, polys[o - 1u].colour, k_count, k_W, x, y, k_half != 0u);
    value = target_pixel(o, s, colour);
  }
  imageStore(target, ivec2(x, y), value);
}
