#version 450
// The edge pass: edge smoothing of the 3D done where the picture is put
// together. Drawn over the whole picture from the edge texture (the picture
// so far, the 3D included) with the 3D's own texture beside it: a pixel on a
// strong brightness edge of the 3D is pulled part of the way towards its
// neighbour across the edge, by integer steps as the CPU's pass takes them.
layout(set = 0, binding = 0) uniform sampler2D edge_picture;
layout(set = 0, binding = 1) uniform sampler2D picture_3d;
layout(location = 0) in vec4 vertex_colour;
layout(location = 1) in vec2 coord;
layout(location = 0) out vec4 result;

ivec3 colour_at(ivec2 p) {
  return ivec3(round(clamp(texelFetch(edge_picture, p, 0).rgb, 0.0, 1.0) * 255.0));
}

// A texel of the 3D that the 3D did not draw (its transparency byte high).
bool no_3d_at(ivec2 p) {
  return texelFetch(picture_3d, p, 0).a >= 0.5;
}

int luma(ivec3 c) {
  return 77 * c.r + 150 * c.g + 29 * c.b;
}

void main() {
  const ivec2 p = ivec2(gl_FragCoord.xy);
  const ivec2 size = textureSize(edge_picture, 0);
  const ivec3 c = colour_at(p);
  result = vec4(vec3(c) / 255.0, 1.0);
  if (p.x <= 0 || p.y <= 0 || p.x >= size.x - 1 || p.y >= size.y - 1) return;
  const ivec2 up_at = p + ivec2(0, -1);
  const ivec2 down_at = p + ivec2(0, 1);
  const ivec2 left_at = p + ivec2(-1, 0);
  const ivec2 right_at = p + ivec2(1, 0);
  if (no_3d_at(p) && no_3d_at(up_at) && no_3d_at(down_at) && no_3d_at(left_at) &&
      no_3d_at(right_at))
    return;
  const ivec3 up = colour_at(up_at);
  const ivec3 down = colour_at(down_at);
  const ivec3 left = colour_at(left_at);
  const ivec3 right = colour_at(right_at);
  const int l0 = luma(c);
  const int lu = luma(up);
  const int ld = luma(down);
  const int ll = luma(left);
  const int lr = luma(right);
  const int range = max(max(max(l0, lu), max(ld, ll)), lr) - min(min(min(l0, lu), min(ld, ll)), lr);
  if (range < 8192) return;
  const bool vertical = abs(lu + ld - 2 * l0) >= abs(ll + lr - 2 * l0);
  precise float mean = float(lu + ld + ll + lr) / 4.0;
  precise float t = min(1.0, abs(mean - float(l0)) / float(range));
  precise float s = t * t * (3.0 - 2.0 * t);
  precise float scaled = s * s * 96.0;
  const int weight = int(roundEven(scaled));
  if (weight == 0) return;
  ivec3 partner;
  if (vertical)
    partner = abs(lu - l0) >= abs(ld - l0) ? up : down;
  else
    partner = abs(ll - l0) >= abs(lr - l0) ? left : right;
  const ivec3 n = c + (((partner - c) * weight + 128) >> 8);
  result = vec4(vec3(n) / 255.0, 1.0);
}
