// The screen filter: a window-sized overlay drawn over the finished picture
// that imitates an arcade monitor. "Scanlines" darkens the lines between the
// arcade's 384 rows; "CRT" adds the red, green and blue stripes of the tube
// and darker corners. The overlay is multiplied into the picture; it is made
// only when the picture's rectangle in the window or the mode changes, and
// every other picture only draws it. One per window renderer, main thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/render/renderer.h"

class row_pool;

namespace screen_filter_mode {
inline constexpr int off = 0;
inline constexpr int scanlines = 1;
inline constexpr int crt = 2;
}  // namespace screen_filter_mode

// One brightness (0..1) per overlay row of a `height`-row overlay: the dark
// lines appear above 1.5 window rows per arcade row and reach their full
// depth at 3.
std::vector<float> screen_filter_rows(int height, int mode);

// The overlay's value (0..1, before the compensation) of `channel` (0 red,
// 1 green, 2 blue) at pixel (x, y) of a width x height overlay.
float screen_filter_value(std::span<const float> rows, int width, int height, int mode, int x,
                          int y, int channel);

// What every overlay channel is multiplied by when the overlay doubles the
// product with the picture: the overlay's mean over a sparse grid (every
// 3rd row, every 7th column) is brought to one half, by at most 1.4 times.
float screen_filter_compensation(std::span<const float> rows, int width, int height, int mode);

// The overlay's pixels 0xFFRRGGBB, `width` a row, filled row by row on `pool`.
void fill_screen_filter(std::span<uint32_t> pixels, std::span<const float> rows, int width,
                        int height, int mode, float compensation, row_pool& pool);

class screen_filter {
 public:
  screen_filter() = default;
  screen_filter(const screen_filter&) = delete;
  screen_filter& operator=(const screen_filter&) = delete;

  // Draws the overlay for `mode` over the logical size's picture rectangle
  // of the window (target null), making it first when that rectangle or the
  // mode changed. True when the overlay was drawn; false when the filter is
  // off or a step failed (logged).
  bool draw(kxr::renderer& renderer, int mode);
  // The same over `area` of the target, in its pixels (a cabinet's picture
  // in a window that several share).
  bool draw_at(kxr::renderer& renderer, int mode, const SDL_FRect& area);
  // The overlay goes (before the renderer goes, or after its device was
  // reset); the next draw makes it again.
  void release();

  // The overlay kept, its size and mode, and whether it doubles the product
  // (else the renderer refused that and it only modulates).
  kxr::texture* overlay() const { return overlay_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int mode() const { return mode_; }
  bool doubled() const { return doubled_; }
  // How many times the overlay was made.
  int made() const { return made_; }

 private:
  bool make(kxr::renderer& renderer, int width, int height, int mode);

  kxr::renderer* renderer_ = nullptr;
  kxr::texture* overlay_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int mode_ = screen_filter_mode::off;
  bool doubled_ = false;
  int made_ = 0;
};
