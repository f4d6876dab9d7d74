// A frame as parts: up to ten source pictures (slots) and an ordered list of
// placements, each putting a rectangle of a slot (or a solid colour) onto the
// output picture. The CPU composition and the GPU compositor share one pixel
// rule, compose_pixel.
//
// Slots: 0 a tile layer other than 4, 1 layer 4, 2 and 3 their padded copies,
// 4 layers 2 and 0, 5 layers 7, 5, 3 and 1 (or the replay side panel), 6 the
// sky art, 7 the 3D (the frame bitmap), 8 the side areas, 9 the overlays.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace picture {

struct part_slot {
  const uint32_t* pixels = nullptr;  // null: the slot is empty this frame
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;
  uint64_t version = 0;  // changes whenever the pixels change
};

inline constexpr int32_t no_right_clip = 0x40000000;
inline constexpr int32_t solid_slot = -1;
inline constexpr int slot_count = 10;
inline constexpr int slot_3d = 7;

struct part_placement {
  int32_t slot = solid_slot;
  float src_x = 0, src_y = 0, src_w = 0, src_h = 0;
  float dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
  int32_t clip_x0 = 0;
  int32_t clip_x1 = no_right_clip;
  uint32_t colour = 0;
};

// An end-exclusive rectangle of slot 7.
struct dirty_rect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const dirty_rect&) const = default;
};

struct gpu_parts {
  std::array<part_slot, slot_count> slots{};
  std::vector<part_placement> placements;
  std::vector<dirty_rect> dirty_rects;
  bool full_3d_upload = false;
  int32_t gpu_3d_texture = -1;
  bool gpu_edge_pass = false;

  // Empty: no placements or rectangles, no slot pictures.
  void clear();
};

// The output pixel (x, y) of the parts, top byte 0; with stop_slot >= 0 the
// colour the placements before the first one of that slot made.
uint32_t compose_pixel(const gpu_parts& parts, int x, int y, int stop_slot);

// Columns [x0, x1) of output row y through the pixel rule.
void compose_row(const gpu_parts& parts, int y, int x0, int x1, uint32_t* out);

}  // namespace picture
