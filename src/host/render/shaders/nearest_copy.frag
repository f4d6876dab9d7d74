#version 450
// A nearest copy of a texture rectangle: the texel under the pixel's centre
// picked as the CPU's picture parts pick it, floor((x + 0.5 - dst_x) *
// (src_w / dst_w) + src_x), in single precision without fused steps, so the
// GPU picture agrees with the CPU's wherever the CPU's rule holds.
layout(set = 0, binding = 0) uniform sampler2D pic;
layout(push_constant) uniform copy_rule {
  vec2 destination;  // dst_x, dst_y in target pixels
  vec2 step;         // src_w / dst_w, src_h / dst_h
  vec2 source;       // src_x, src_y in texels
} rule;
layout(location = 0) in vec4 vertex_colour;
layout(location = 1) in vec2 coord;
layout(location = 0) out vec4 result;

void main() {
  precise vec2 from_destination = gl_FragCoord.xy - rule.destination;
  precise vec2 scaled = from_destination * rule.step;
  precise vec2 texel = floor(scaled + rule.source);
  ivec2 size = textureSize(pic, 0);
  if (!(texel.x >= 0.0 && texel.y >= 0.0 && texel.x < float(size.x) && texel.y < float(size.y)))
    discard;
  result = texelFetch(pic, ivec2(texel), 0) * vertex_colour;
}
