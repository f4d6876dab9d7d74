#include "video/render3d/scan_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace render3d {

namespace {

constexpr int32_t integer_limit = 1 << 23;

bool float_corner_ok(const point& p) {
  return std::fabs(p.sx) <= screen_limit && std::fabs(p.sy) <= screen_limit;  // false for NaN
}

bool integer_corner_ok(const point& p) {
  return p.sx_int >= -integer_limit && p.sx_int <= integer_limit && p.sy_int >= -integer_limit &&
         p.sy_int <= integer_limit;
}

// ceil(value) clamped to [lo, hi], without a library call and without
// converting anything outside the range: the exact ceiling, as values of
// magnitude 2^23 or more are integers already.
int32_t ceil_clamped(float value, int32_t lo, int32_t hi) {
  if (!(value > static_cast<float>(lo))) return lo;  // also for NaN
  if (!(value < static_cast<float>(hi))) return hi;
  int32_t i = static_cast<int32_t>(value);  // toward zero, within (lo, hi)
  if (static_cast<float>(i) < value) i += 1;
  return std::min(i, hi);
}

// x + slope * rows, saturated far beyond any picture so that it cannot wrap.
int64_t advance(int64_t x, int64_t slope, int64_t rows) {
  constexpr __int128 bound = __int128{1} << 62;
  __int128 v = static_cast<__int128>(x) + static_cast<__int128>(slope) * rows;
  v = std::clamp(v, -bound, bound);
  return static_cast<int64_t>(v);
}

// Ends in 16.16 x and integer rows; truncating toward zero.
int64_t edge_slope(int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
  return (xb - xa) / (yb - ya);
}

// Spans of one row from 16.16 x values, clipped to the context's columns.
void span_from_fixed(draw_context& ctx, uint32_t colour, int64_t row, int64_t x_left,
                     int64_t x_right) {
  const int64_t first = std::max<int64_t>(ctx.clip.min_x, x_left >> 16);
  const int64_t last = std::min<int64_t>(ctx.clip.max_x, x_right >> 16);
  if (last < first) return;
  dispatch_span(ctx, false, static_cast<int32_t>(row), static_cast<int32_t>(first),
                static_cast<int32_t>(last), colour);
}

struct chain {
  int dir = 1;
  int corner = 0;  // the corner the current edge starts at
  int next = 0;    // the corner it runs to
  int64_t x = 0;
  int64_t slope = 0;
  int64_t target = 0;
};

}  // namespace

void fill_row_fixed(draw_context& ctx, uint32_t colour, int64_t row, int64_t x_start,
                    int64_t x_end) {
  if (row < ctx.clip.min_y || row > ctx.clip.max_y) return;
  span_from_fixed(ctx, colour, row, x_start, x_end);
}

void fill_segment_fixed(draw_context& ctx, uint32_t colour, int64_t x_a, int64_t x_b,
                        int64_t slope_a, int64_t slope_b, int64_t y0, int64_t y1, int64_t& out_a,
                        int64_t& out_b) {
  if (y1 <= y0) {
    out_a = x_a;
    out_b = x_b;
    return;
  }
  // The ends at y1 and the side each edge is on come from the whole segment,
  // never from the clip's rows: a walk cut by the clip goes on as the whole
  // walk does.
  out_a = advance(x_a, slope_a, y1 - y0);
  out_b = advance(x_b, slope_b, y1 - y0);
  const bool a_right = x_a > x_b || (x_a == x_b && slope_a > slope_b);
  const rectangle& clip = ctx.clip;
  const int64_t first = std::max<int64_t>(y0, clip.min_y);
  const int64_t end = std::min<int64_t>(y1, int64_t{clip.max_y} + 1);
  if (end <= first) return;
  x_a = advance(x_a, slope_a, first - y0);
  x_b = advance(x_b, slope_b, first - y0);
  for (int64_t y = first; y < end; ++y) {
    if (a_right) {
      span_from_fixed(ctx, colour, y, x_b, x_a);
    } else {
      span_from_fixed(ctx, colour, y, x_a, x_b);
    }
    x_a = advance(x_a, slope_a, 1);
    x_b = advance(x_b, slope_b, 1);
  }
}

void fill_quad_fixed(draw_context& ctx, const quad& q, uint32_t colour) {
  const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
  std::array<int64_t, 4> xs{}, ys{};
  for (int k = 0; k < 4; ++k) {
    xs[k] = int64_t{corners[k]->sx_int} * 65536;
    ys[k] = corners[k]->sy_int;
  }
  int top = 0;
  int64_t y_max = ys[0];
  for (int k = 1; k < 4; ++k) {
    if (ys[k] < ys[top]) top = k;
    y_max = std::max(y_max, ys[k]);
  }
  if (ys[0] == ys[1] && ys[1] == ys[2] && ys[2] == ys[3]) {
    const int64_t lo = std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]));
    const int64_t hi = std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]));
    fill_row_fixed(ctx, colour, ys[0], lo, hi);
    return;
  }
  // The walk is the same whatever the clip, which keeps only its rows: a
  // quad cut into row bands (the row jobs cut a flush where the number of
  // threads says) draws as the whole quad.
  const rectangle& clip = ctx.clip;
  if (clip.max_y < ys[top] || clip.min_y > y_max) return;

  // Starts a chain's next edge at `from`, passing over horizontal edges.
  const auto start_edge = [&](chain& c, int from) {
    int at = from;
    int to = (at + c.dir) & 3;
    for (int step = 0; step < 3 && ys[to] == ys[at]; ++step) {
      at = to;
      to = (at + c.dir) & 3;
    }
    c.corner = at;
    c.next = to;
    c.x = xs[at];
    c.target = ys[to];
    c.slope = ys[to] != ys[at] ? edge_slope(xs[at], ys[at], xs[to], ys[to]) : 0;
  };
  chain back, fore;
  back.dir = -1;
  fore.dir = 1;
  start_edge(back, top);
  start_edge(fore, top);
  int64_t y = ys[top];
  int64_t stopped_at = std::numeric_limits<int64_t>::min();
  // Every move takes a chain one corner on, so the targets meet at the
  // bottom corner within a few moves; the bound only guards the loop.
  for (int moves = 0; moves < 16; ++moves) {
    // A corner's row belongs to the edges that start there; only the bottom
    // corner's row is drawn from where the chains end.
    if (back.target != fore.target) {
      chain& reached = back.target < fore.target ? back : fore;
      const int64_t target = reached.target;
      fill_segment_fixed(ctx, colour, back.x, fore.x, back.slope, fore.slope, y, target, back.x,
                         fore.x);
      start_edge(reached, reached.next);
      y = target;
    } else {
      const int64_t target = back.target;
      fill_segment_fixed(ctx, colour, back.x, fore.x, back.slope, fore.slope, y, target, back.x,
                         fore.x);
      if (target >= y_max) {
        stopped_at = target;
        break;
      }
      start_edge(back, back.next);
      start_edge(fore, fore.next);
      y = target;
    }
  }
  if (stopped_at == y_max) fill_row_fixed(ctx, colour, y_max, back.x, fore.x);
}

void fill_quad_float(draw_context& ctx, const quad& q, uint32_t colour) {
  const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
  float y_min = corners[0]->sy, y_max = corners[0]->sy;
  for (int k = 1; k < 4; ++k) {
    y_min = std::min(y_min, corners[k]->sy);
    y_max = std::max(y_max, corners[k]->sy);
  }
  const rectangle& clip = ctx.clip;
  // Rows ceil(y_min - 0.5) .. ceil(y_max - 0.5) - 1 within the clip.
  const int32_t first_row = ceil_clamped(y_min - 0.5f, clip.min_y, clip.max_y + 1);
  const int32_t last_row = ceil_clamped(y_max - 0.5f, clip.min_y, clip.max_y + 1) - 1;
  if (last_row < first_row) return;

  struct edge {
    float x_top, y_top, y_bottom, dx, dy;
  };
  std::array<edge, 4> edges{};
  int edge_count = 0;
  for (int k = 1; k <= 4; ++k) {
    const point& a = *corners[k - 1];
    const point& b = *corners[k & 3];
    if (a.sy == b.sy) continue;
    const point& top = a.sy < b.sy ? a : b;
    const point& bottom = a.sy < b.sy ? b : a;
    edges[edge_count++] = {top.sx, top.sy, bottom.sy, bottom.sx - top.sx, bottom.sy - top.sy};
  }
  for (int32_t y = first_row; y <= last_row; ++y) {
    const float yc = static_cast<float>(y) + 0.5f;
    std::array<float, 4> crossings{};
    int count = 0;
    for (int e = 0; e < edge_count; ++e) {
      const edge& d = edges[e];
      if (d.y_top <= yc && yc < d.y_bottom) {
        crossings[count++] = (yc - d.y_top) * d.dx / d.dy + d.x_top;
      }
    }
    if (count < 2) continue;
    for (int i = 1; i < count; ++i) {
      const float v = crossings[i];
      int j = i;
      while (j > 0 && crossings[j - 1] > v) {
        crossings[j] = crossings[j - 1];
        --j;
      }
      crossings[j] = v;
    }
    for (int pair = 0; pair + 1 < count; pair += 2) {
      const int32_t first = ceil_clamped(crossings[pair] - 0.5f, clip.min_x, clip.max_x + 1);
      const int32_t last = ceil_clamped(crossings[pair + 1] - 0.5f, clip.min_x, clip.max_x + 1) - 1;
      if (last >= first) dispatch_span(ctx, true, y, first, last, colour);
    }
  }
}

int line_end(const quad& q) {
  const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
  int distinct = 1;
  int other = 0;
  for (int k = 1; k < 4; ++k) {
    bool seen = false;
    for (int j = 0; j < k; ++j) {
      seen = seen ||
             (corners[j]->sx_int == corners[k]->sx_int && corners[j]->sy_int == corners[k]->sy_int);
    }
    if (!seen) {
      distinct += 1;
      other = k;
    }
  }
  return distinct == 2 ? other : -1;
}

bool integer_corners_ok(const quad& q) {
  for (const point* p : {q.p0, q.p1, q.p2, q.p3}) {
    if (p == nullptr || !integer_corner_ok(*p)) return false;
  }
  return true;
}

bool float_corners_ok(const quad& q) {
  for (const point* p : {q.p0, q.p1, q.p2, q.p3}) {
    if (p == nullptr || !float_corner_ok(*p)) return false;
  }
  return true;
}

void scan_quad(draw_context& ctx, const quad& q) {
  if (!integer_corners_ok(q)) return;
  const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
  const line_target base{ctx.bitmap, 0, ctx.band_first, ctx.band_last};
  const rectangle& lc = ctx.line_clip;
  const auto line = [&](const point& a, const point& b, uint32_t colour, bool checkerboard) {
    line_target target = base;
    target.colour = colour;
    draw_line_clipped(lc.min_x, lc.max_x, lc.min_y, lc.max_y, ctx.bitmap->width, ctx.bitmap->height,
                      a.sx_int, a.sy_int, b.sx_int, b.sy_int, checkerboard, target);
  };
  if (ctx.polygon_override != nullptr && *ctx.polygon_override) {
    const std::optional<uint32_t> outline = (*ctx.polygon_override)(q.polygon_address, q.colour);
    if (!outline) return;
    for (int k = 1; k <= 4; ++k) {
      const point& a = *corners[k - 1];
      const point& b = *corners[k & 3];
      if (a.sx_int == b.sx_int && a.sy_int == b.sy_int) continue;
      line(a, b, *outline, false);
    }
    return;
  }
  const uint32_t colour = prepared_colour(q.colour);
  const int other = line_end(q);
  if (other > 0) {
    line(*corners[0], *corners[other], colour & ~colour_translucent,
         (colour & colour_translucent) != 0);
    return;
  }
  if (ctx.hi_res_raster) {
    if (!float_corners_ok(q)) return;
    fill_quad_float(ctx, q, colour);
  } else {
    fill_quad_fixed(ctx, q, colour);
  }
}

}  // namespace render3d
