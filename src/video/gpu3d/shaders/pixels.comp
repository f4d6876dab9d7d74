#version 450
// The read-back result: four pixels per thread, each a value and a code
// (0 keep the picture's pixel, 1 replace it, 2 blend the value over it).
#extension GL_GOOGLE_include_directive : require
#include "kernel_records.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) readonly buffer polys_buffer { gpu_poly polys[]; };
layout(set = 0, binding = 1) readonly buffer owner_buffer { uint owner[]; };
layout(set = 0, binding = 2) readonly buffer shade_buffer { uint shade[]; };
layout(set = 0, binding = 3) buffer res_buffer { uint res[]; };
layout(set = 0, binding = 4) buffer kind_buffer { uint kind[]; };

layout(push_constant) uniform pixels_block {
  uint k_W;
  uint k_y0;
  uint k_rows;
  uint k_pad0;
};

#include "picture_step.glsl"

void main() {
  uint gx = gl_GlobalInvocationID.x;
  uint gy = gl_GlobalInvocationID.y;
  uint groups = (k_W + 3u) / 4u;
  if (gx >= groups || gy >= k_rows) return;
  uint polygons = uint(polys.length());
  uint codes = 0u;
  for (uint j = 0u; j < 4u; ++j) {
    uint x = 4u * gx + j;
    if (x >= k_W) break;
    uint p = (gy + k_y0) * k_W + x;
    uint o = owner[p];
    uint s = shade[p];
    if (o > polygons) o = 0u;
    if (s != no_shade && s >= polygons) s = no_shade;
    if (o == 0u && s == no_shade) continue;
    uint code;
    uint value = readback_pixel(o, s, o != 0u ? polys[o - 1u].colour : 0u, code);
    res[gy * k_W + x] = value;
    codes |= code << (8u * j);
  }
  kind[gy * groups + gx] = codes;
}
