// The board's tile generator memory: tile RAM and character RAM with the
// dirty marks and change counters by which the layer caches see what changed.
// The board's memory map stores the V60's words and sets the marks itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct tile_generator {
  static constexpr size_t tile_ram_words = 32768;
  static constexpr size_t char_ram_words = 262144;
  static constexpr size_t tracked_tile_words = 16384;  // dirty marks cover these first words
  static constexpr size_t char_block_bytes = 32;
  static constexpr size_t char_blocks = char_ram_words * 2 / char_block_bytes;
  static constexpr size_t stamp_count = 14;

  // Allocates both RAMs and the two dirty tables, all zero, every mark clear.
  tile_generator();

  // Takes copies of character and tile RAM; false, changing nothing, when a
  // size differs. Otherwise marks everything dirty and moves the change
  // counters and every stamp on.
  bool restore(const std::vector<uint16_t>& char_ram_copy,
               const std::vector<uint16_t>& tile_ram_copy);

  std::vector<uint16_t> tile_ram;
  std::vector<uint16_t> char_ram;
  std::vector<uint8_t> tile_dirty;  // one byte per word of the first tracked_tile_words
  bool tile_dirty_any = false;
  std::vector<uint8_t> char_dirty;  // one byte per 32-byte block of character RAM
  bool char_dirty_any = false;
  uint64_t char_changes = 0;
  uint64_t tile_changes = 0;
  std::array<uint64_t, stamp_count> stamps{};
};
