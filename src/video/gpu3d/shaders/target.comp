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

const float one_255th = 0.0039215688593685626983642578125;

vec3 channels(uint c) {
  precise vec3 v = vec3(float((c >> 16) & 0xffu), float((c >> 8) & 0xffu), float(c & 0xffu)) *
                   one_255th;
  return v;
}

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
    if (s == no_shade) {
      if (o != 0u) value = vec4(channels(polys[o - 1u].colour), 0.0);
    } else if (o != 0u) {
      value = vec4(channels(half_colour(polys[o - 1u].colour) + half_colour(polys[s].colour)), 0.0);
    } else {
      precise vec3 widened = min(channels(half_colour(polys[s].colour)) * 2.007874011993408203125,
                                 vec3(1.0));
      value = vec4(widened, 0.501960813999176025390625);
    }
  }
  imageStore(target, ivec2(x, y), value);
}
