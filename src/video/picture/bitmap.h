// The picture types every drawing part shares: a 32-bit bitmap whose top byte
// is a tag, and an inclusive integer rectangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace picture {

// Storage blocks of every picture: aligned to 16 KB, sizes rounded up to a
// multiple of 16 KB (at least one block), so row jobs never share a page with
// another picture.
inline constexpr size_t block_bytes = 16384;

template <typename T>
struct aligned_block_allocator {
  using value_type = T;
  aligned_block_allocator() = default;
  template <typename U>
  aligned_block_allocator(const aligned_block_allocator<U>&) {}
  T* allocate(size_t count);
  void deallocate(T* block, size_t) noexcept;
  template <typename U>
  bool operator==(const aligned_block_allocator<U>&) const {
    return true;
  }
};

void* allocate_block(size_t bytes);
void free_block(void* block) noexcept;

template <typename T>
T* aligned_block_allocator<T>::allocate(size_t count) {
  if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  return static_cast<T*>(allocate_block(count * sizeof(T)));
}

template <typename T>
void aligned_block_allocator<T>::deallocate(T* block, size_t) noexcept {
  free_block(block);
}

// Pixel words: colour 0x00RRGGBB in the low 24 bits, a tag in the top byte.
inline constexpr uint32_t pixel_empty = 0xff000000;        // nothing drawn here
inline constexpr uint32_t pixel_marker_tag = 0xfd000000;   // 3D: half a translucent colour
inline constexpr uint32_t pixel_blended_tag = 0x01000000;  // 3D: translucent, already blended
inline constexpr uint32_t pixel_undrawn_bit = 0x40000000;  // 3D did not draw (edge smoothing)

// Sets the pixels [first, last) to `value`, four at a time: the compiler
// leaves a plain loop over 32-bit words one store per pixel.
inline void fill_pixels(uint32_t* first, uint32_t* last, uint32_t value) {
  using four = uint32_t __attribute__((vector_size(16)));
  const four word = {value, value, value, value};
  for (; last - first >= 8; first += 8) {
    std::memcpy(first, &word, sizeof word);
    std::memcpy(first + 4, &word, sizeof word);
  }
  for (; first < last; ++first) *first = value;
}

// The number of pixels in [first, last) equal to `value`, four at a time.
inline int64_t count_pixels(const uint32_t* first, const uint32_t* last, uint32_t value) {
  using four = uint32_t __attribute__((vector_size(16)));
  using four_counts = int32_t __attribute__((vector_size(16)));
  const four word = {value, value, value, value};
  four_counts counts = {0, 0, 0, 0};
  for (; last - first >= 4; first += 4) {
    four block;
    std::memcpy(&block, first, sizeof block);
    counts -= block == word;  // a match is all ones: -1
  }
  int64_t n = int64_t{counts[0]} + counts[1] + counts[2] + counts[3];
  for (; first < last; ++first) n += *first == value;
  return n;
}

// Inclusive bounds.
struct rectangle {
  int32_t min_x = 0;
  int32_t max_x = 0;
  int32_t min_y = 0;
  int32_t max_y = 0;
  bool operator==(const rectangle&) const = default;
};

// Rows of `width` pixels one after the other; the width is also the stride.
struct bitmap_rgb32 {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t, aligned_block_allocator<uint32_t>> pixels;

  // Makes the picture width x height with every pixel 0 (sizes below 0 count as 0).
  void resize(int32_t new_width, int32_t new_height);
  rectangle whole() const { return {0, width - 1, 0, height - 1}; }
  uint32_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint32_t* row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

}  // namespace picture

using picture::bitmap_rgb32;
using picture::rectangle;
