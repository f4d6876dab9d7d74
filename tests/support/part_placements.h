// Placements for the tests of the parts: a slot's source rectangle onto a
// destination rectangle of the output picture, and a solid colour.
#pragma once

#include <cstdint>

#include "video/picture/picture_parts.h"

namespace picture_test {

struct rect {
  float x = 0, y = 0, w = 0, h = 0;
};

inline picture::part_placement placed(int slot, rect source, rect destination) {
  picture::part_placement p;
  p.slot = slot;
  p.src_x = source.x;
  p.src_y = source.y;
  p.src_w = source.w;
  p.src_h = source.h;
  p.dst_x = destination.x;
  p.dst_y = destination.y;
  p.dst_w = destination.w;
  p.dst_h = destination.h;
  return p;
}

inline picture::part_placement solid(uint32_t colour, rect destination) {
  picture::part_placement p = placed(picture::solid_slot, {}, destination);
  p.colour = colour;
  return p;
}

}  // namespace picture_test
