#version 450
// Every draw of the window's renderer: positions already in clip space, the
// vertex colour and the texture coordinate handed on.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 coord;
layout(location = 0) out vec4 vertex_colour;
layout(location = 1) out vec2 texture_coord;

void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  vertex_colour = colour;
  texture_coord = coord;
}
