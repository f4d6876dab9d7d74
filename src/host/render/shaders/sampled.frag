#version 450
// Fills, triangles and linear copies: the texture through its sampler, times
// the vertex colour.
layout(set = 0, binding = 0) uniform sampler2D pic;
layout(location = 0) in vec4 vertex_colour;
layout(location = 1) in vec2 coord;
layout(location = 0) out vec4 result;

void main() {
  result = texture(pic, coord) * vertex_colour;
}
