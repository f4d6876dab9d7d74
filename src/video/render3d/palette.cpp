/*
 * Turns 15-bit palette entries into 24-bit colours and keeps the raw and colour tables in step on
 * each masked write.
 */
#include "video/render3d/palette.h"

namespace render3d {

uint32_t palette_colour(uint16_t entry) {
  const auto widen = [entry](int shift) {
    const uint32_t c = (entry >> shift) & 0x1f;
    // The top bits refill the low ones: 31 becomes 255 and 16 becomes 132, or 127 and 66 when
    // halved.
    const uint32_t wide = (c << 3) | (c >> 2);
    return (entry & 0x8000) ? wide : wide >> 1;
  };
  return (widen(0) << 16) | (widen(5) << 8) | widen(10);
}

uint32_t write_palette(const palette_memory& palette, uint32_t index, uint16_t data,
                       uint16_t mask) {
  index &= palette_entries - 1;
  uint16_t& entry = palette.entries[index];
  entry = static_cast<uint16_t>((entry & ~mask) | (data & mask));
  const uint32_t colour = palette_colour(entry);
  // Has to run before the table is updated, as it compares with the old colour.
  if ((index & polygon_palette_base) == 0 && colour != palette.colours[index]) {
    *palette.tile_colour_changes += 1;
  }
  palette.colours[index] = colour;
  return colour;
}

}  // namespace render3d
