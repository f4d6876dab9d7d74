#version 450
#extension GL_GOOGLE_include_directive : require
// The traced read-back picture: as the untraced one, four pixels a thread,
// with every pixel a receiver polygon owns given its traced colour before the
// shadow-polygon step. Codes per pixel in `kind`: 0 keep, 1 replace by `res`,
// 2 blend `res` with the picture.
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
layout(std430, set = 0, binding = 8) buffer res_buffer { uint res[]; };
layout(std430, set = 0, binding = 9) buffer kind_buffer { uint kind[]; };

layout(push_constant) uniform rt_pixels_uniforms {
  uint k_W;
  uint k_y0;
  uint k_rows;
  uint k_half;
  uint k_count;
  uint k_pad0;
  uint k_pad1;
  uint k_pad2;
};

#include "picture_step.glsl"
#include "rt_common.glsl"

void main() {
  uint gx = gl_GlobalInvocationID.x;
  uint gy = gl_GlobalInvocationID.y;
  uint groups = (k_W + 3u) / 4u;
  if (gx >= groups || gy >= k_rows) return;
  uint polygons = uint(polys.length());
  uint y = gy + k_y0;
  uint codes = 0u;
  for (uint j = 0u; j < 4u; ++j) {
    uint x = 4u * gx + j;
    if (x >= k_W) break;
    uint p = y * k_W + x;
    uint o = owner[p];
    uint s = shade[p];
    if (o > polygons) o = 0u;
    if (s != no_shade && s >= polygons) s = no_shade;
    if (o == 0u && s == no_shade) continue;
    uint colour = 0u;
    if (o != 0u)
      colour = traced_colour(o - 1u, polys[o - 1u].colour, k_count, k_W, x, y, k_half != 0u);
    uint code;
    res[gy * k_W + x] = readback_pixel(o, s, colour, code);
    codes |= code << (8u * j);
  }
  kind[gy * groups + gx] = codes;
}
