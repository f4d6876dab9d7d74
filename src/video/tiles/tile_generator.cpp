#include "video/tiles/tile_generator.h"

#include <algorithm>

tile_generator::tile_generator()
    : tile_ram(tile_ram_words, 0),
      char_ram(char_ram_words, 0),
      tile_dirty(tracked_tile_words, 0),
      char_dirty(char_blocks, 0) {}

bool tile_generator::restore(const std::vector<uint16_t>& char_ram_copy,
                             const std::vector<uint16_t>& tile_ram_copy) {
  if (char_ram_copy.size() != char_ram.size() || tile_ram_copy.size() != tile_ram.size())
    return false;
  char_ram = char_ram_copy;
  tile_ram = tile_ram_copy;
  std::fill(tile_dirty.begin(), tile_dirty.end(), uint8_t{1});
  std::fill(char_dirty.begin(), char_dirty.end(), uint8_t{1});
  tile_dirty_any = true;
  char_dirty_any = true;
  ++char_changes;
  ++tile_changes;
  stamps.fill(tile_changes);
  return true;
}
