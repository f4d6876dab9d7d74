#version 450
// The colour pass: the picture decoded to linear light (a power curve or the
// sRGB curve), mapped through the CRT mode's matrix (brightness folded in),
// and encoded with the sRGB curve.
layout(set = 0, binding = 0) uniform sampler2D pic;
layout(push_constant) uniform Colour {
  vec4 first;
  vec4 second;
  vec4 third;
} colour;
layout(location = 0) in vec4 vertex_colour;
layout(location = 1) in vec2 coord;
layout(location = 0) out vec4 result;

vec3 srgb_decode(vec3 x) {
  return mix(pow((x + 0.055) / 1.055, vec3(2.4)), x / 12.92, lessThanEqual(x, vec3(0.04045)));
}

vec3 srgb_encode(vec3 y) {
  return mix(1.055 * pow(y, vec3(1.0 / 2.4)) - 0.055, 12.92 * y, lessThanEqual(y, vec3(0.0031308)));
}

void main() {
  vec4 c = texture(pic, coord);
  vec3 x = clamp(c.rgb, 0.0, 1.0);
  float g = colour.first.w;
  vec3 lin = g > 0.0 ? pow(x, vec3(g)) : srgb_decode(x);
  vec3 y = clamp(vec3(dot(colour.first.xyz, lin), dot(colour.second.xyz, lin),
                      dot(colour.third.xyz, lin)), 0.0, 1.0);
  result = vec4(srgb_encode(y), c.a) * vertex_colour;
}
