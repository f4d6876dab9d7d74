// A frame as parts: up to ten source pictures (slots) and an ordered list of
// placements, each putting a rectangle of a slot (or a solid colour) onto the
// output picture. The CPU composition and the GPU compositor share one pixel
// rule, compose_pixel.
//
// Files of the parts:
//   picture_parts.h         this header: the record, the pixel rule, the plan
//   picture_parts.cpp       the record and the pixel rule, one pixel at a time
//   composition_plan.cpp    the placements laid out once for a whole picture
//
// Slots: 0 a tile layer other than 4, 1 layer 4, 2 and 3 their padded copies,
// 4 layers 2 and 0, 5 layers 7, 5, 3 and 1 (or the replay side panel), 6 the
// sky art, 7 the 3D (the frame bitmap), 8 the side areas, 9 the overlays.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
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

// --- picture_parts.cpp ---
// The output pixel (x, y) of the parts, top byte 0; with stop_slot >= 0 the
// colour the placements before the first one of that slot made.
uint32_t compose_pixel(const gpu_parts& parts, int x, int y, int stop_slot);

// The slot column (or row) that output column (or row) `at` samples: the
// source position under the pixel's centre, rounded down, in single precision.
inline float source_position(float at, float dst, float scale, float src) {
  return std::floor((at + 0.5f - dst) * scale + src);
}

// A texel whose top byte is its transparency over the colour so far; the
// caller has left out the texels that show nothing (top byte 0xff).
inline uint32_t texel_over(uint32_t colour, uint32_t texel) {
  const uint32_t a = texel >> 24;
  if (a == 0) return texel;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const uint32_t s = (texel >> shift) & 0xff;
    const uint32_t d = (colour >> shift) & 0xff;
    out |= ((s * (65025 - 255 * a) + d * 255 * a + 32512) / 65025) << shift;
  }
  return out;
}

// --- composition_plan.cpp ---
// The placements of a parts record laid out once for a w x h output picture:
// the rows and columns each one covers (its clip columns applied) and the slot
// column under each of those columns. A row is then put together by running
// along the placements that cover it, in order, instead of testing every
// placement at every pixel; the pixels are compose_pixel's. The plan reads the
// record's placements and slot pictures, which must outlive it unchanged.
class composition_plan {
 public:
  composition_plan(const gpu_parts& parts, int w, int h);

  // Output row y (0 <= y < h) into out[0, w).
  void compose_row(int y, uint32_t* out) const;

 private:
  struct laid_placement {
    const part_placement* placement = nullptr;
    const part_slot* slot = nullptr;  // null: a solid colour
    int32_t x0 = 0, x1 = 0;           // output columns [x0, x1)
    int32_t y0 = 0, y1 = 0;           // output rows [y0, y1)
    size_t first_column = 0;          // its slot columns in `columns_`
  };

  int32_t width_ = 0;
  std::vector<laid_placement> placements_;
  // Per covered output column the slot column it samples; -1 outside the slot.
  std::vector<int32_t> columns_;
};

}  // namespace picture
