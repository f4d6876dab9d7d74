// The last step of the picture kernels, plain and traced alike: what a pixel
// becomes from its owner o (0 none, else 1 + the owning polygon), the shadow
// s that reaches it (no_shade none) and the owner's colour (its colour word,
// or its traced colour). The including kernel declares `polys` (gpu_poly,
// kernel_records.glsl) before this file.

// The read-back value for `res` and the pixel's code: 0 keep the picture's
// pixel, 1 replace it by the value, 2 blend the value with it.
uint readback_pixel(uint o, uint s, uint owner_colour, out uint code) {
  code = 1u;
  if (s == no_shade) {
    if (o == 0u) code = 0u;
    return o != 0u ? owner_colour : 0u;
  }
  if (o != 0u) return 0x01000000u | (half_colour(owner_colour) + half_colour(polys[s].colour));
  code = 2u;
  return half_colour(polys[s].colour);
}

const float one_255th = 0.0039215688593685626983642578125;

vec3 unit_channels(uint c) {
  precise vec3 v = vec3(float((c >> 16) & 0xffu), float((c >> 8) & 0xffu), float(c & 0xffu)) *
                   one_255th;
  return v;
}

// The render target's value. Alpha is transparency: 0 drawn, 1 empty,
// 128/255 blended half over what lies below.
vec4 target_pixel(uint o, uint s, uint owner_colour) {
  if (s == no_shade) return o != 0u ? vec4(unit_channels(owner_colour), 0.0) : vec4(0.0, 0.0, 0.0, 1.0);
  if (o != 0u) return vec4(unit_channels(half_colour(owner_colour) + half_colour(polys[s].colour)), 0.0);
  precise vec3 widened =
      min(unit_channels(half_colour(polys[s].colour)) * 2.007874011993408203125, vec3(1.0));
  return vec4(widened, 0.501960813999176025390625);
}
