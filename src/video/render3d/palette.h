// Palette RAM writes: the raw 15-bit entries, the 24-bit colour table the
// picture code reads, and the count of tile colour changes.
#pragma once

#include <cstdint>
#include <span>

namespace render3d {

inline constexpr uint32_t palette_entries = 0x2000;
inline constexpr uint32_t polygon_palette_base = 0x1000;

// The 24-bit colour 0x00RRGGBB of an entry: red in bits 0-4, green 5-9, blue
// 10-14, widened to 8 bits and halved unless bit 15 (full brightness) is set.
uint32_t palette_colour(uint16_t entry);

// The board's palette memories (0x2000 entries each).
struct palette_memory {
  std::span<uint16_t> entries;
  std::span<uint32_t> colours;
  uint64_t* tile_colour_changes = nullptr;
};

// Merges `data` into entry `index` (taken modulo 0x2000) under `mask`, keeps
// the colour table current and counts colour changes of the tile entries.
// Returns the new colour.
uint32_t write_palette(const palette_memory& palette, uint32_t index, uint16_t data, uint16_t mask);

}  // namespace render3d
