/*
 * Keeps the view's window and projection values and derives from them the clip rectangle in
 * frame-buffer pixels and the edge slopes that the box cull uses. Every setter of a projection
 * input ends in update_projection, so the slopes follow whichever call comes last. A change of
 * frame geometry goes back through set_window, because scale, margin and edge mode all enter the
 * derived values. The scales start at 0, so set_scale must give nonzero ones before the slopes are
 * usable.
 */
#include "video/render3d/view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <tuple>

#include "base/log/log.h"

namespace render3d {

namespace {

// Each window is logged once per process; the keys are the six values
// truncated, so windows that differ only in fractions print once.
void log_viewport(float cx, float cy, float x0, float x1, float y0, float y1) {
  using key = std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t, int64_t>;
  // Shared by all views, hence the lock, which is also held while the line is logged.
  static std::mutex guard;
  static std::set<key> seen;
  const auto whole = [](float v) {
    // The clamp keeps the cast inside int64 range; infinities and NaN all share the key value 0.
    return std::isfinite(v) ? static_cast<int64_t>(std::trunc(std::clamp(v, -9e18f, 9e18f))) : 0;
  };
  const key k{whole(cx), whole(cy), whole(x0), whole(x1), whole(y0), whole(y1)};
  std::lock_guard lock(guard);
  if (!seen.insert(k).second) return;
  log_event("renderer", "viewport c=(%g,%g) x=%g..%g y=%g..%g\n", cx, cy, x0, x1, y0, y1);
}

// Float to int32 by truncation; values the type cannot hold (list data can
// give any float) saturate, NaN gives 0.
int32_t truncate_to_int(float v) {
  if (!(v == v)) return 0;
  // This is the largest float below 2^31, so the cast below sees only values that fit.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// Item 0x02FF8040 gives ambient 128/255, diffuse 64/255, specular 1 and class 2.
colour_entry colour_entry_from_item(uint32_t item) {
  return {static_cast<float>((item >> 8) & 0xff) / 255.0f, static_cast<float>(item & 0xff) / 255.0f,
          static_cast<float>((item >> 16) & 0xff) / 255.0f, item >> 24};
}

std::array<float, 3> light_vector(float x, float y, float z) {
  if (y > 0.0f) return {x, y, z};
  const float length = std::sqrt(x * x + y * y + z * z);
  // A zero (or unusable) vector has no direction; it stays zero so that the
  // shading sees no light rather than NaN.
  if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
  return {x / length, y / length, z / length};
}

void view_t::update_projection() {
  const float e = hi_res_edges ? 1.0f : 0.0f;
  const float cx = static_cast<float>(centre_x);
  const float cy = static_cast<float>(centre_y);
  // Window y runs downward and view y upward, so the vertical slopes subtract the edge from the
  // centre. With centre 248, scale 496 and window x 0..495, the horizontal slopes are -0.5 and,
  // with hi-res edges, (496 - 248) / 496 = 0.5.
  edge_slopes[edge_top] = (cy - window_y0 - centre_offset_y) / scale_y;
  edge_slopes[edge_bottom] = (cy - (window_y1 + e) - centre_offset_y) / scale_y;
  edge_slopes[edge_left] = (window_x0 - cx - centre_offset_x) / scale_x;
  edge_slopes[edge_right] = (window_x1 + e - cx - centre_offset_x) / scale_x;
}

void view_t::set_window(float cx, float cy, float x0, float x1, float y0, float y1) {
  if (log_windows) log_viewport(cx, cy, x0, x1, y0, y1);
  centre_x = truncate_to_int(cx);
  centre_y = truncate_to_int(cy);
  window_x0 = x0;
  window_x1 = x1;
  window_y0 = y0;
  window_y1 = y1;
  // Only a window spanning nearly the whole native width is widened; narrower ones keep their
  // place.
  if (side_margin > 0.0f && x0 <= 1.0f && x1 >= 494.0f) {
    window_x0 = x0 - side_margin;
    window_x1 = x1 + side_margin;
  }
  const float m = side_margin;
  const float s = render_scale;
  // Adding the margin maps the left side area to pixel 0. With margin 88 and scale 2, window
  // 0..495 widens to -88..583 and clips to 0..1343.
  clip_min_x = truncate_to_int((window_x0 + m) * s);
  clip_max_x = truncate_to_int((window_x1 + m + 1.0f) * s);
  // The maximum is inclusive, so the end pixel is stepped back by one; a saturated minimum is left
  // alone because subtracting would overflow.
  if (clip_max_x != INT32_MIN) clip_max_x -= 1;
  clip_min_y = truncate_to_int(window_y0 * s);
  clip_max_y = truncate_to_int((window_y1 + 1.0f) * s);
  if (clip_max_y != INT32_MIN) clip_max_y -= 1;
  update_projection();
}

void view_t::set_scale(float a, float b) {
  scale_x = a;
  scale_y = b;
  update_projection();
}

void view_t::set_projection_centre(float x, float y) {
  centre_offset_x = x;
  centre_offset_y = y;
  update_projection();
}

void view_t::reset_matrix() {
  matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
}

void view_t::set_colour_entry(uint32_t index, const colour_entry& entry) {
  // An index past the table is ignored.
  if (index < colours.size()) colours[index] = entry;
}

void view_t::update_turn() {
  turn_cos = std::cos(turn_angle);
  turn_sin = std::sin(turn_angle);
}

void view_t::take_frame_geometry(float new_render_scale, bool new_hi_res_edges,
                                 float new_side_margin) {
  // A negative left edge marks a widened window. This must use the old margin, before it is
  // replaced below, or set_window would widen from the wrong edges.
  if (side_margin > 0.0f && window_x0 < 0.0f) {
    window_x0 += side_margin;
    window_x1 -= side_margin;
  }
  render_scale = new_render_scale;
  hi_res_edges = new_hi_res_edges ? 1 : 0;
  side_margin = new_side_margin;
  set_window(static_cast<float>(centre_x), static_cast<float>(centre_y), window_x0, window_x1,
             window_y0, window_y1);
}

}  // namespace render3d
