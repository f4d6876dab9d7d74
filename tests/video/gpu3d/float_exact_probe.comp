#version 450
// The rasterising kernels' exact division and ceiling on pairs of bit
// patterns: (a / b, ceil_to_int(a)) for each pair.
#extension GL_GOOGLE_include_directive : require
#include "float_exact.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) readonly buffer pairs_buffer { uvec2 pairs[]; };
layout(set = 0, binding = 1) buffer results_buffer { uvec2 results[]; };

layout(push_constant) uniform probe_block {
  uint k_count;
  uint k_pad0;
  uint k_pad1;
  uint k_pad2;
};

void main() {
  uint id = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * 4194240u;
  if (id >= k_count) return;
  uvec2 pair = pairs[id];
  results[id] = uvec2(divide_bits(pair.x, pair.y), uint(ceil_to_int(uintBitsToFloat(pair.x))));
}
