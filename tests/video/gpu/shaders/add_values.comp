#version 450
// result[i] = source[i] + add for the first `count` words. The word index runs
// over a grid of 64-wide groups in up to two dimensions, the way large
// dispatches are split.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) readonly buffer source_words { uint words[]; } source;
layout(set = 0, binding = 1) writeonly buffer result_words { uint words[]; } result;
layout(push_constant) uniform block {
  uint add;
  uint count;
} uniforms;

void main() {
  uint group = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
  uint i = group * 64u + gl_LocalInvocationID.x;
  if (i < uniforms.count) result.words[i] = source.words[i] + uniforms.add;
}
