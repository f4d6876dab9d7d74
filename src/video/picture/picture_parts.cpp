#include "video/picture/picture_parts.h"

#include <cmath>

namespace picture {

void gpu_parts::clear() {
  for (part_slot& slot : slots) slot = {};
  placements.clear();
  dirty_rects.clear();
  full_3d_upload = false;
  gpu_3d_texture = -1;
  gpu_edge_pass = false;
}

namespace {

// A texel whose top byte is its transparency, over the colour so far.
uint32_t over(uint32_t colour, uint32_t t) {
  const uint32_t a = t >> 24;
  if (a == 0) return t;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const uint32_t s = (t >> shift) & 0xff;
    const uint32_t d = (colour >> shift) & 0xff;
    out |= ((s * (65025 - 255 * a) + d * 255 * a + 32512) / 65025) << shift;
  }
  return out;
}

}  // namespace

uint32_t compose_pixel(const gpu_parts& parts, int x, int y, int stop_slot) {
  uint32_t colour = 0;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  for (const part_placement& p : parts.placements) {
    if (stop_slot >= 0 && p.slot == stop_slot) return colour;
    if (x < p.clip_x0 || x >= p.clip_x1) continue;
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
    const float uf = std::floor((fx + 0.5f - p.dst_x) * kx + p.src_x);
    const float vf = std::floor((fy + 0.5f - p.dst_y) * ky + p.src_y);
    // Outside the slot, NaN included.
    if (!(uf >= 0.0f && vf >= 0.0f && uf < static_cast<float>(slot.width) &&
          vf < static_cast<float>(slot.height)))
      continue;
    const auto u = static_cast<int64_t>(uf);
    const auto v = static_cast<int64_t>(vf);
    const uint32_t t = slot.pixels[v * slot.stride + u];
    if (t == 0xff000000 || (t >> 24) == 0xff) continue;
    colour = over(colour, t) & 0xffffff;
  }
  return colour & 0xffffff;
}

void compose_row(const gpu_parts& parts, int y, int x0, int x1, uint32_t* out) {
  for (int x = x0; x < x1; ++x) out[x - x0] = compose_pixel(parts, x, y, -1);
}

}  // namespace picture
