#version 450
// Resets the per-pixel records of the drawn rows: no owner, no depth, no shade.
#extension GL_GOOGLE_include_directive : require
#include "kernel_records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) buffer owner_buffer { uint owner[]; };
layout(set = 0, binding = 1) buffer depth_buffer { uint depth[]; };
layout(set = 0, binding = 2) buffer shade_buffer { uint shade[]; };

layout(push_constant) uniform clear_block {
  uint k_off;
  uint k_n;
  uint k_pad0;
  uint k_pad1;
};

void main() {
  uint id = linear_thread_id();
  if (id >= k_n) return;
  uint p = k_off + id;
  if (p >= uint(owner.length())) return;
  owner[p] = 0u;
  depth[p] = 0u;
  shade[p] = no_shade;
}
