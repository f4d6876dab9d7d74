#version 450
// The target road: one pixel per thread into the render target. Alpha is
// transparency: 0 drawn, 1 empty, 128/255 blended half over what lies below.
#extension GL_GOOGLE_include_directive : require
#include "kernel_records.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) readonly buffer polys_buffer { gpu_poly polys[]; };
layout(set = 0, binding = 1) readonly buffer owner_buffer { uint owner[]; };
layout(set = 0, binding = 2) readonly buffer shade_buffer { uint shade[]; };
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D target;

layout(push_constant) uniform target_block {
  uint k_W;
  uint k_H;
  uint k_y0;
  uint k_y1;
};

#include "picture_step.glsl"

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
    value = target_pixel(o, s, o != 0u ? polys[o - 1u].colour : 0u);
  }
  imageStore(target, ivec2(x, y), value);
}
