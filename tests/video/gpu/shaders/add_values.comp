#version 450
// result[i] = source[i] + add for the first `count` words, one word per
// group (so that a grid of more than 65535 groups stays cheap to run). The
// word index runs over the grid in up to two dimensions, the way large
// dispatches are split.
layout(local_size_x = 1) in;

layout(set = 0, binding = 0) readonly buffer source_words { uint words[]; } source;
layout(set = 0, binding = 1) writeonly buffer result_words { uint words[]; } result;
layout(push_constant) uniform block {
  uint add;
  uint count;
} uniforms;

void main() {
  uint i = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
  if (i < uniforms.count) result.words[i] = source.words[i] + uniforms.add;
}
