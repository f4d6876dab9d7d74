/*
 * Darkens a finished picture with an overlay texture that is kept between draws. draw() finds the
 * picture's rectangle and hands it to draw_at(), which rounds it to whole pixels, calls make()
 * when the kept overlay doesn't fit, and copies the overlay with the logical size switched off
 * meanwhile. make() works out row levels, then the compensation, then the packed pixels, as the
 * later steps read the earlier ones. The stripe and corner arithmetic is written out in
 * screen_filter_value, the compensation, the SSE2 row and the scalar row, which have to change
 * together.
 */
#include "host/render/screen_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/log/log.h"
#include "base/threads/row_pool.h"

namespace {

// The arcade picture's rows, which the dark lines fall between.
constexpr float arcade_rows = 384.0f;

// The levels lie within 0..255, so the cut goes through a signed integer,
// which the row loops turn into vector instructions.
uint32_t channel_byte(float value, float compensation) {
  // Adding 0.5 before the cut rounds to the nearest level: 0.85 x 255 is 216.75 and becomes 217.
  // The cap keeps a level inside its eight bits, so it can't spill into the neighbouring channel
  // of the packed pixel.
  return static_cast<uint32_t>(static_cast<int32_t>(std::min(value * compensation + 0.5f, 255.0f)));
}

}  // namespace

std::vector<float> screen_filter_rows(int height, int mode) {
  std::vector<float> rows(static_cast<size_t>(std::max(height, 0)));
  const float per_row = static_cast<float>(height) / arcade_rows;
  const long c = std::lroundf(per_row);
  // Below 192 rows the quotient rounds to 0, and without this floor the modulo in the loop would
  // divide by zero.
  const long m = std::max(c, 1L);
  // For 1080 rows per_row is 2.8125, so the ramp gives 0.875 and scanlines get a depth of 0.525.
  // At 576 rows or fewer the depth is 0 and the levels stay at 1.
  const float depth = std::clamp((per_row - 1.5f) / 1.5f, 0.0f, 1.0f) *
                      (mode == screen_filter_mode::crt ? 0.45f : 0.6f);
  for (int i = 0; i < height; ++i) {
    // With two window rows to an arcade row, centred phases would be 0.25 and 0.75, whose sines
    // are equal, so no dark line would show. Phases 0 and 0.5 make 768 scanline rows alternate
    // between 0.8 and 1. With three, the phases are 1/6, 1/2 and 5/6, and 1080 rows repeat 0.7375,
    // 1, 0.7375.
    const float phase = c == 2 ? static_cast<float>(i & 1) * 0.5f
                               : (static_cast<float>(i % m) + 0.5f) / static_cast<float>(m);
    rows[static_cast<size_t>(i)] =
        1.0f - (1.0f - std::sin(phase * std::numbers::pi_v<float>)) * depth;
  }
  return rows;
}

float screen_filter_value(std::span<const float> rows, int width, int height, int mode, int x,
                          int y, int channel) {
  float value = rows[static_cast<size_t>(y)];
  if (mode != screen_filter_mode::crt) return value;
  if (channel != x % 3) value *= 0.78f;
  // Pixel centres map to -1..1 on both axes, so k is about 1 in a corner and 0.5 at the middle of
  // an edge. Squaring it keeps the centre flat: the factor is 0.945 at that edge and about 0.78 in
  // the corner.
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2.0f - 1.0f;
  const float k = std::min((u * u + v * v) * 0.5f, 1.0f);
  return value * (1.0f - 0.22f * k * k);
}

float screen_filter_compensation(std::span<const float> rows, int width, int height, int mode) {
  // screen_filter_value over the grid, in the same operations and order,
  // with the sampled columns' squares worked out once.
  const bool crt = mode == screen_filter_mode::crt;
  std::vector<float> column_squares;
  // The step of 7 shares no factor with the stripe period of 3, so the samples fall on red, green
  // and blue columns in turn.
  for (int x = 0; x < width; x += 7) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
    column_squares.push_back(u * u);
  }
  double sum = 0.0;
  long samples = 0;
  for (int y = 0; y < height; y += 3) {
    const float row = rows[static_cast<size_t>(y)];
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2.0f - 1.0f;
    const float row_squares = v * v;
    for (size_t i = 0; i < column_squares.size(); ++i) {
      if (!crt) {
        for (int channel = 0; channel < 3; ++channel) sum += row;
      } else {
        const float k = std::min((column_squares[i] + row_squares) * 0.5f, 1.0f);
        const float corner = 1.0f - 0.22f * k * k;
        const int own = static_cast<int>(i * 7 % 3);
        for (int channel = 0; channel < 3; ++channel)
          sum += (channel == own ? row : row * 0.78f) * corner;
      }
      samples += 1;
    }
  }
  // An empty overlay has no mean to divide by and gets the plain half level, 127.5.
  if (samples == 0 || sum <= 0.0) return 255.0f * 0.5f;
  // The sum holds three channels per sample, so k / sum is one over the mean. A mean of 0.8 gives
  // 1.25 and a factor of 159.375; a mean below about 0.714 meets the cap, and the factor stays at
  // 178.5.
  const double k = 3.0 * static_cast<double>(samples);
  return static_cast<float>(255.0 * std::min(k / sum, 1.4) * 0.5);
}

namespace {

// The pixel of a column whose stripe channel (0 red, 1 green, 2 blue) has
// the level `own` and the other two `other`.
uint32_t striped_pixel(int stripe, uint32_t own, uint32_t other) {
  const uint32_t r = stripe == 0 ? own : other;
  const uint32_t g = stripe == 1 ? own : other;
  const uint32_t b = stripe == 2 ? own : other;
  return 0xff000000u | r << 16 | g << 8 | b;
}

#if defined(__SSE2__)
// Columns [0, returned) of one CRT row, twelve at a time (four stripe
// triples) in the same single-precision operations as the scalar road:
// minps and the truncating conversion agree with std::min and the cut for
// these finite, non-negative values, so the pixels are the same.
size_t fill_crt_row_sse2(uint32_t* out, const float* squares, size_t columns, float row,
                         float other_row, float row_squares, float compensation) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 dark = _mm_set1_ps(0.22f);
  const __m128 top = _mm_set1_ps(255.0f);
  const __m128 gain = _mm_set1_ps(compensation);
  const __m128 row_v = _mm_set1_ps(row);
  const __m128 other_v = _mm_set1_ps(other_row);
  const __m128 row_squares_v = _mm_set1_ps(row_squares);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  // Per vector of the twelve and per channel: the lanes whose stripe it is.
  __m128i own_lanes[3][3];
  // A block starts at a multiple of 12, so a lane's stripe depends on its place in the block alone
  // and the masks can be made once. Vector 1 holds columns 4 to 7 with stripes 1, 2, 0, 1, so its
  // red mask selects lane 2.
  for (int j = 0; j < 3; ++j) {
    for (int channel = 0; channel < 3; ++channel) {
      int lane[4];
      for (int i = 0; i < 4; ++i) lane[i] = (4 * j + i) % 3 == channel ? -1 : 0;
      own_lanes[j][channel] = _mm_setr_epi32(lane[0], lane[1], lane[2], lane[3]);
    }
  }
  size_t x = 0;
  // Twelve is the smallest count that fills whole vectors and whole stripe triples. A row of 1000
  // columns stops at 996 and leaves 4 to the caller's scalar loop.
  for (; x + 12 <= columns; x += 12) {
    for (int j = 0; j < 3; ++j) {
      const size_t at = x + 4 * static_cast<size_t>(j);
      const __m128 sum = _mm_add_ps(_mm_loadu_ps(squares + at), row_squares_v);
      const __m128 k = _mm_min_ps(_mm_mul_ps(sum, half), one);
      // The grouping is the scalar one, (0.22 x k) x k here and (row x corner) x gain below;
      // another could round differently and set the tail columns apart from the vector ones.
      const __m128 corner = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(dark, k), k));
      const __m128i own = _mm_cvttps_epi32(
          _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(row_v, corner), gain), half), top));
      const __m128i other = _mm_cvttps_epi32(
          _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(other_v, corner), gain), half), top));
      const auto pick = [&](int channel) {
        const __m128i lanes = own_lanes[j][channel];
        return _mm_or_si128(_mm_and_si128(lanes, own), _mm_andnot_si128(lanes, other));
      };
      const __m128i pixel = _mm_or_si128(_mm_or_si128(opaque, _mm_slli_epi32(pick(0), 16)),
                                         _mm_or_si128(_mm_slli_epi32(pick(1), 8), pick(2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), pixel);
    }
  }
  return x;
}
#endif

}  // namespace

void fill_screen_filter(std::span<uint32_t> pixels, std::span<const float> rows, int width,
                        int height, int mode, float compensation, row_pool& pool) {
  // The corners' term in the same operations as screen_filter_value, with
  // the columns' squares worked out once.
  const size_t columns = static_cast<size_t>(std::max(width, 0));
  std::vector<float> column_squares(columns);
  for (int x = 0; x < width; ++x) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
    column_squares[static_cast<size_t>(x)] = u * u;
  }
  pool.run(
      height,
      [&](int first, int end) {
        // A call writes the pixels of its own rows and just reads the shared lists, so bands of
        // rows don't depend on each other or on their order.
        for (int y = first; y < end; ++y) {
          uint32_t* out = pixels.data() + static_cast<size_t>(y) * columns;
          const float row = rows[static_cast<size_t>(y)];
          if (mode != screen_filter_mode::crt) {
            const uint32_t level = channel_byte(row, compensation);
            std::fill(out, out + width, 0xff000000u | level << 16 | level << 8 | level);
            continue;
          }
          const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2.0f - 1.0f;
          const float row_squares = v * v;
          const float other_row = row * 0.78f;
          size_t x = 0;
#if defined(__SSE2__)
          x = fill_crt_row_sse2(out, column_squares.data(), columns, row, other_row, row_squares,
                                compensation);
#endif
          // Goes on from the column where the vector loop stopped, or from 0 without SSE2.
          for (; x < columns; ++x) {
            const float k = std::min((column_squares[x] + row_squares) * 0.5f, 1.0f);
            const float corner = 1.0f - 0.22f * k * k;
            out[x] =
                striped_pixel(static_cast<int>(x % 3), channel_byte(row * corner, compensation),
                              channel_byte(other_row * corner, compensation));
          }
        }
      },
      4);
}

bool screen_filter::make(kxr::renderer& renderer, int width, int height, int mode) {
  // The old overlay goes first, so a failed creation leaves none behind and the next draw tries
  // again.
  release();
  overlay_ = renderer.create_texture(kxr::pixel_format::argb8888, kxr::texture_access::streaming,
                                     width, height);
  if (!overlay_) return false;
  renderer_ = &renderer;
  width_ = width;
  height_ = height;
  mode_ = mode;
  made_ += 1;
  const std::vector<float> rows = screen_filter_rows(height, mode);
  // The doubled product keeps the picture's mean brightness; a renderer
  // without that blend only darkens by the overlay.
  doubled_ = renderer.set_texture_blend(overlay_, kxr::blend_mode::filter);
  // Under modulate the byte 255 leaves the picture unchanged, so levels use the full range. Under
  // the doubled product the neutral level is 127.5, which the compensation starts from.
  float compensation = 255.0f;
  if (!doubled_)
    renderer.set_texture_blend(overlay_, kxr::blend_mode::modulate);
  else
    compensation = screen_filter_compensation(rows, width, height, mode);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  fill_screen_filter(pixels, rows, width, height, mode, compensation, row_pool::get());
  renderer.update_texture(overlay_, nullptr, pixels.data(), width * 4);
  renderer.set_texture_scale(overlay_, kxr::scale_mode::nearest);
  return true;
}

bool screen_filter::draw(kxr::renderer& renderer, int mode) {
  if (mode == screen_filter_mode::off) return false;
  SDL_FRect area{};
  if (!renderer.logical_rect(area)) return false;
  return draw_at(renderer, mode, area);
}

bool screen_filter::draw_at(kxr::renderer& renderer, int mode, const SDL_FRect& area) {
  if (mode == screen_filter_mode::off) return false;
  // The edges are rounded, not the size, so areas that share an edge meet without a gap or
  // overlap. An x of 10.4 and a width of 20.3 give columns 10 to 31, which is 21 wide.
  const int left = static_cast<int>(std::lround(area.x));
  const int top = static_cast<int>(std::lround(area.y));
  const int right = static_cast<int>(std::lround(area.x + area.w));
  const int bottom = static_cast<int>(std::lround(area.y + area.h));
  const int width = right - left;
  const int height = bottom - top;
  if (width < 1 || height < 1) return false;
  // The kept texture is forgotten here and not destroyed, since release() would call through the
  // earlier renderer's pointer.
  if (renderer_ != &renderer) {
    // Whatever is kept belongs to an earlier renderer, which has gone.
    overlay_ = nullptr;
    renderer_ = nullptr;
  }
  if (!overlay_ || width != width_ || height != height_ || mode != mode_) {
    if (!make(renderer, width, height, mode)) return false;
  }
  int logical_w = 0;
  int logical_h = 0;
  renderer.logical_size(logical_w, logical_h);
  // The rectangle is in output pixels; with a logical size set, the copy would be scaled again and
  // the rows and stripes would no longer match single pixels.
  if (logical_w != 0 && !renderer.set_logical_size(0, 0)) {
    log_event("display", "screen filter: window pixel coordinates: %s\n", SDL_GetError());
    return false;
  }
  const SDL_FRect to{static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                     static_cast<float>(height)};
  const bool drawn = renderer.copy(overlay_, nullptr, &to);
  // Logged before the logical size is restored, as that call may replace SDL's error text. The
  // restore runs after a failed copy too.
  if (!drawn) log_event("display", "screen filter: draw: %s\n", SDL_GetError());
  if (logical_w != 0 && !renderer.set_logical_size(logical_w, logical_h))
    log_event("display", "screen filter: restore logical presentation: %s\n", SDL_GetError());
  return drawn;
}

// Calls into the kept renderer, which must still exist. A second call finds null pointers and does
// nothing more; made_ keeps counting across releases.
void screen_filter::release() {
  if (overlay_ && renderer_) renderer_->destroy_texture(overlay_);
  overlay_ = nullptr;
  renderer_ = nullptr;
  width_ = 0;
  height_ = 0;
  mode_ = screen_filter_mode::off;
}
