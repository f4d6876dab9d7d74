#include "host/render/screen_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/log/log.h"
#include "base/threads/row_pool.h"

namespace {

// The arcade picture's rows, which the dark lines fall between.
constexpr float arcade_rows = 384.0f;

uint32_t channel_byte(float value, float compensation) {
  return static_cast<uint32_t>(std::min(value * compensation + 0.5f, 255.0f));
}

}  // namespace

std::vector<float> screen_filter_rows(int height, int mode) {
  std::vector<float> rows(static_cast<size_t>(std::max(height, 0)));
  const float per_row = static_cast<float>(height) / arcade_rows;
  const long c = std::lroundf(per_row);
  const long m = std::max(c, 1L);
  const float depth = std::clamp((per_row - 1.5f) / 1.5f, 0.0f, 1.0f) *
                      (mode == screen_filter_mode::crt ? 0.45f : 0.6f);
  for (int i = 0; i < height; ++i) {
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
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2.0f - 1.0f;
  const float k = std::min((u * u + v * v) * 0.5f, 1.0f);
  return value * (1.0f - 0.22f * k * k);
}

float screen_filter_compensation(std::span<const float> rows, int width, int height, int mode) {
  double sum = 0.0;
  long samples = 0;
  for (int y = 0; y < height; y += 3) {
    for (int x = 0; x < width; x += 7) {
      for (int channel = 0; channel < 3; ++channel)
        sum += screen_filter_value(rows, width, height, mode, x, y, channel);
      samples += 1;
    }
  }
  if (samples == 0 || sum <= 0.0) return 255.0f * 0.5f;
  const double k = 3.0 * static_cast<double>(samples);
  return static_cast<float>(255.0 * std::min(k / sum, 1.4) * 0.5);
}

void fill_screen_filter(std::span<uint32_t> pixels, std::span<const float> rows, int width,
                        int height, int mode, float compensation, row_pool& pool) {
  // The corners' term in the same operations as screen_filter_value, with
  // the columns' squares worked out once.
  std::vector<float> column_squares(static_cast<size_t>(std::max(width, 0)));
  for (int x = 0; x < width; ++x) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
    column_squares[static_cast<size_t>(x)] = u * u;
  }
  pool.run(
      height,
      [&](int first, int end) {
        for (int y = first; y < end; ++y) {
          uint32_t* out = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
          const float row = rows[static_cast<size_t>(y)];
          if (mode != screen_filter_mode::crt) {
            const uint32_t level = channel_byte(row, compensation);
            std::fill(out, out + width, 0xff000000u | level << 16 | level << 8 | level);
            continue;
          }
          const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2.0f - 1.0f;
          const float row_squares = v * v;
          const float other_row = row * 0.78f;
          int stripe = 0;
          for (int x = 0; x < width; ++x) {
            const float k =
                std::min((column_squares[static_cast<size_t>(x)] + row_squares) * 0.5f, 1.0f);
            const float corner = 1.0f - 0.22f * k * k;
            const uint32_t own = channel_byte(row * corner, compensation);
            const uint32_t other = channel_byte(other_row * corner, compensation);
            const uint32_t r = stripe == 0 ? own : other;
            const uint32_t g = stripe == 1 ? own : other;
            const uint32_t b = stripe == 2 ? own : other;
            out[x] = 0xff000000u | r << 16 | g << 8 | b;
            stripe = stripe == 2 ? 0 : stripe + 1;
          }
        }
      },
      4);
}

bool screen_filter::make(kxr::renderer& renderer, int width, int height, int mode) {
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
  const int left = static_cast<int>(std::lround(area.x));
  const int top = static_cast<int>(std::lround(area.y));
  const int right = static_cast<int>(std::lround(area.x + area.w));
  const int bottom = static_cast<int>(std::lround(area.y + area.h));
  const int width = right - left;
  const int height = bottom - top;
  if (width < 1 || height < 1) return false;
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
  if (logical_w != 0 && !renderer.set_logical_size(0, 0)) {
    log_event("display", "screen filter: window pixel coordinates: %s\n", SDL_GetError());
    return false;
  }
  const SDL_FRect to{static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                     static_cast<float>(height)};
  const bool drawn = renderer.copy(overlay_, nullptr, &to);
  if (!drawn) log_event("display", "screen filter: draw: %s\n", SDL_GetError());
  if (logical_w != 0 && !renderer.set_logical_size(logical_w, logical_h))
    log_event("display", "screen filter: restore logical presentation: %s\n", SDL_GetError());
  return drawn;
}

void screen_filter::release() {
  if (overlay_ && renderer_) renderer_->destroy_texture(overlay_);
  overlay_ = nullptr;
  renderer_ = nullptr;
  width_ = 0;
  height_ = 0;
  mode_ = screen_filter_mode::off;
}
