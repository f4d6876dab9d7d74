#version 450
// Each pixel of the picture gets red = x, green = y (both mod 256), blue from
// the uniform block and full alpha.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0, rgba8) writeonly uniform image2D picture;
layout(push_constant) uniform block {
  uint width;
  uint height;
  uint blue;
} uniforms;

void main() {
  uvec2 at = gl_GlobalInvocationID.xy;
  if (at.x >= uniforms.width || at.y >= uniforms.height) return;
  vec4 colour = vec4(float(at.x & 255u), float(at.y & 255u), float(uniforms.blue), 255.0) / 255.0;
  imageStore(picture, ivec2(at), colour);
}
