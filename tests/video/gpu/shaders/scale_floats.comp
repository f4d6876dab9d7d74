#version 450
// result[i] = source[i] x scale, one single-precision multiply, for the first
// `count` values.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) readonly buffer source_values { float values[]; } source;
layout(set = 0, binding = 1) writeonly buffer result_values { float values[]; } result;
layout(push_constant) uniform block {
  float scale;
  uint count;
} uniforms;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < uniforms.count) result.values[i] = source.values[i] * uniforms.scale;
}
