/*
 * Sizes and zeroes bitmaps, whose pixel vector takes and frees its storage here as whole aligned
 * blocks.
 */
#include "video/picture/bitmap.h"

#include <algorithm>
#include <cstdlib>

namespace picture {

void* allocate_block(size_t bytes) {
  const size_t rounded =
      std::max(block_bytes, (bytes + block_bytes - 1) / block_bytes * block_bytes);
  // For a request near SIZE_MAX the rounding sum wraps and comes out too small.
  if (rounded < bytes) throw std::bad_alloc();
  void* block = std::aligned_alloc(block_bytes, rounded);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void free_block(void* block) noexcept {
  std::free(block);
}

void bitmap_rgb32::resize(int32_t new_width, int32_t new_height) {
  width = std::max(new_width, 0);
  height = std::max(new_height, 0);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Old pixels are cleared even when the size is unchanged.
  pixels.assign(count, 0);
}

}  // namespace picture
