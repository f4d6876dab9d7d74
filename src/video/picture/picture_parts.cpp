/*
 * Works out single output pixels of a frame described as parts. Placements are taken in list
 * order, each one covering or blending over the colour left by those before it, so their order
 * decides the picture.
 */
#include "video/picture/picture_parts.h"

namespace picture {

void gpu_parts::clear() {
  for (part_slot& slot : slots) slot = {};
  placements.clear();
  dirty_rects.clear();
  full_3d_upload = false;
  gpu_3d_texture = -1;
  gpu_edge_pass = false;
}

uint32_t compose_pixel(const gpu_parts& parts, int x, int y, int stop_slot) {
  uint32_t colour = 0;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  for (const part_placement& p : parts.placements) {
    if (stop_slot >= 0 && p.slot == stop_slot) return colour;
    if (x < p.clip_x0 || x >= p.clip_x1) continue;
    // The right and bottom edges are exclusive, so abutting rectangles do not both claim a pixel.
    // Passing also proves both destination sizes positive, which the divisions below rely on.
    if (!(p.dst_x <= fx && fx < p.dst_x + p.dst_w && p.dst_y <= fy && fy < p.dst_y + p.dst_h))
      continue;
    if (p.slot < 0) {
      colour = p.colour & 0xffffff;
      continue;
    }
    if (p.slot >= slot_count) continue;
    const part_slot& slot = parts.slots[static_cast<size_t>(p.slot)];
    if (slot.pixels == nullptr) continue;
    const float kx = p.src_w / p.dst_w;
    const float ky = p.src_h / p.dst_h;
    const float uf = source_position(fx, p.dst_x, kx, p.src_x);
    const float vf = source_position(fy, p.dst_y, ky, p.src_y);
    // Outside the slot, NaN included.
    if (!(uf >= 0.0f && vf >= 0.0f && uf < static_cast<float>(slot.width) &&
          vf < static_cast<float>(slot.height)))
      continue;
    // Converted only after the range test, since casting NaN or an oversized float to an integer
    // is undefined.
    const auto u = static_cast<int64_t>(uf);
    const auto v = static_cast<int64_t>(vf);
    const uint32_t t = slot.pixels[v * slot.stride + u];
    if (t == 0xff000000 || (t >> 24) == 0xff) continue;
    colour = texel_over(colour, t) & 0xffffff;
  }
  return colour & 0xffffff;
}

}  // namespace picture
