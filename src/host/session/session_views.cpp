/*
 * Works out window shapes, titles, view rectangles and picture deadlines from its arguments alone,
 * with next_ns in picture_due as the only state carried between calls.
 */
#include "host/session/session_views.h"

#include <algorithm>
#include <cmath>

#include "host/display/display_settings.h"
#include "host/session/cabinet_viewports.h"

namespace {

constexpr float widest = 3.5555556f;  // 32:9
constexpr float widest_with_monitor = 7.111111f;

}  // namespace

session_window_shape session_window_for(int layout) {
  if (layout == 1) return {1280, 480, true};
  if (layout == 2) return {800, 600, true};
  return {640, 480, false};
}

std::string session_window_title(const std::string& product, int layout, int slot) {
  if (layout != 0) return product;
  return product + " - Cabinet " + std::to_string(slot + 1) + " (P/Esc pause both, F3 reset both)";
}

view_place place_view(int layout, int width, int height, int shape, int index, int count,
                      bool monitor_shared, bool monitor_view) {
  view_place place;
  if (width <= 0 || height <= 0) return place;
  float aspect = picture_shape_ratio(shape);
  // A shape without a ratio takes the window's own, held between 4:3 and 32:9: 1920 x 1080 fills
  // the window, while 600 x 800 is fitted as 4:3.
  if (aspect <= 0.0f)
    aspect = std::min(widest, std::max(4.0f / 3.0f, static_cast<float>(width) / height));
  const SDL_FRect fitted = fit_rect_to_aspect(SDL_Rect{0, 0, width, height}, aspect);
  const int fitted_w = static_cast<int>(std::lround(fitted.w));
  const int fitted_h = static_cast<int>(std::lround(fitted.h));
  SDL_Rect rect = split_viewports(layout, fitted_w, fitted_h, index, count, monitor_shared);
  // The split is made inside the fitted picture, so its offset in the window is added back.
  rect.x += static_cast<int>(std::lround(fitted.x));
  rect.y += static_cast<int>(std::lround(fitted.y));
  if (rect.w <= 0 || rect.h <= 0) return place;
  place.rect = rect;
  const bool wide = monitor_shared && count < 3 && (monitor_view || count == 1);
  place.machine_aspect = std::min(wide ? widest_with_monitor : widest,
                                  std::max(4.0f / 3.0f, static_cast<float>(rect.w) / rect.h));
  return place;
}

bool picture_due(uint64_t& next_ns, uint64_t now_ns, int fps) {
  const uint64_t period = 1'000'000'000ull / static_cast<uint64_t>(std::max(1, fps));
  if (next_ns == 0) {
    next_ns = now_ns + period;
    return true;
  }
  if (now_ns < next_ns) return false;
  // At 100 fps the period is 10 ms. A deadline of 100 met at 125 moves by 3 periods to 130: missed
  // pictures are dropped, and the rhythm is kept.
  next_ns += period * ((now_ns - next_ns) / period + 1);
  return true;
}
