/*
 * Puts tile layers into the frame at the render scale. draw_tiles picks the path for one layer:
 * straight from the tile generator when nothing needs a picture in between, through backdrop_pass
 * for the opaque layer 4, or from the cached picture. The copy functions then enlarge, shift or
 * offset the pixels, and most of them share the rows out over the pool, which works because each
 * frame row belongs to one job. Pixels carry transparency in their top byte, 0 being solid, and
 * no_pixel leaves the frame as it is.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/threads/row_pool.h"
#include "video/picture/picture_geometry.h"
#include "video/tiles/tile_layers.h"

namespace tiles {

namespace {

// Rounds down where C++ division rounds toward zero: -3 / 2 gives -1 with a remainder, so the
// result is -2. Without this, columns and rows just left of or above zero would land on index 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Copies writing fewer frame pixels than this run on the calling thread:
// waking the pool costs more.
constexpr int64_t serial_copy_pixels = 65536;

// Whole-number offsets beyond this are no picture anyone draws.
constexpr double offset_limit = 1.0e7;

// Without an entry there are no spans to consult, so the row counts as filled.
bool empty_span(const layer_cache_entry* entry, int row) {
  return entry != nullptr && entry->row_end[row] <= entry->row_start[row];
}

// Layer pixels [first, end) at twice their size into two frame rows, each a
// block of 2 x 2; what scaled_copy does at render scale 2 for pixels whose
// block lies inside the frame, without its per-scale loops.
void doubled_copy(const uint32_t* src, uint32_t* top, uint32_t* bottom, int32_t first,
                  int32_t end) {
  for (int32_t j = first; j < end; ++j) {
    const uint32_t q = src[j];
    if (q == no_pixel) continue;
    uint32_t* a = top + 2 * j;
    uint32_t* b = bottom + 2 * j;
    if ((q >> 24) == 0) {
      a[0] = a[1] = b[0] = b[1] = q;
    } else {
      // The four frame pixels may differ, so each is blended on its own.
      layer_blend(a[0], q);
      layer_blend(a[1], q);
      layer_blend(b[0], q);
      layer_blend(b[1], q);
    }
  }
}

// Layer pixels [first, end) into one frame row at their own size; what
// scaled_copy does at render scale 1. Runs of eight pixels without a
// transparency byte (most of most layers) are copied whole; layer_blend puts
// any other pixel without one as it is.
void plain_copy(const uint32_t* src, uint32_t* out, int32_t first, int32_t end) {
  int32_t j = first;
  for (; j + 8 <= end; j += 8) {
    // The eight pixels are joined by "or", so a zero top byte proves that none of them has
    // transparency.
    uint32_t tagged = 0;
    for (int k = 0; k < 8; ++k) tagged |= src[j + k];
    if ((tagged >> 24) == 0) {
      std::memcpy(out + j, src + j, 8 * sizeof(uint32_t));
      continue;
    }
    for (int32_t k = j; k < j + 8; ++k) layer_blend(out[k], src[k]);
  }
  for (; j < end; ++j) layer_blend(out[j], src[j]);
}

}  // namespace

// Lays p over d. With transparencies a for p and b for d, the weights are m for the old colour and
// k for the new, and their sum t equals 65025 - a * b. Two pixels of transparency 128 give t =
// 48641 and a result of 255 - 191 = 64.
void layer_blend(uint32_t& d, uint32_t p) {
  const uint32_t a = p >> 24;
  if (p == no_pixel || a == 0xff) return;
  // A solid pixel, or one over an empty place, is stored as it is; blending with no_pixel would
  // mix in a colour that isn't there.
  if (a == 0 || d == no_pixel) {
    d = p;
    return;
  }
  const uint32_t b = d >> 24;
  const uint32_t m = (255 - b) * a;
  const uint32_t k = 65025 - 255 * a;
  const uint32_t t = m + k;
  uint32_t out = (255 - (t + 127) / 255) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t dc = (d >> shift) & 0xff;
    const uint32_t pc = (p >> shift) & 0xff;
    // Adding t / 2 rounds to nearest. t is at least 255 because a is below 255 here, so the
    // division is defined. Over a solid pixel, a = 128 with channels 200 below and 100 above gives
    // 150.
    out |= ((m * dc + k * pc + t / 2) / t) << shift;
  }
  d = out;
}

// Draws layer n by the cheapest path that fits the current inputs. The clip bounds just the direct
// draw; the copies from layer pictures go by the frame's size.
void tile_layers::draw_tiles(bitmap_rgb32& frame, const rectangle& clip, int n, int flags) {
  n &= 7;
  const int32_t s = inputs.render_scale;
  const int32_t side = inputs.side_width;
  const bool opaque = (flags & opaque_flag) != 0;
  // With the free camera or in isolated playback only layers 4 and 6 are drawn, and the turn of
  // layer 1 is used for the side panel.
  if ((inputs.free_camera_on || inputs.isolated_playback) && n != 4 && n != 6) {
    if (n == 1 && draw_side_panel(side_panel, side_panel_key, side_panel_version))
      panel_copy(frame, side_panel, std::min(side_panel.width, frame.width / s));
    return;
  }
  if (((skipped_layers >> n) & 1) != 0) return;
  std::array<float, layer_rows> row_positions{};
  const bool rs = inputs.smoothed_row_scroll && inputs.smoothed_row_scroll(n, row_positions.data());
  const bool offset = offset_layer.active && offset_layer.layer == n;
  const bool moved_sky = n == 4 && (inputs.free_camera_on || inputs.replay_camera_active);
  // Row offsets, enlargement, side columns, smoothing and a moved sky each need a picture in
  // between; without them the layer goes straight into the frame.
  if (!offset && s == 1 && side == 0 && !rs && !moved_sky) {
    inputs.tiles->column_origin = 0;
    inputs.tiles->draw_layer_spans(frame, clip, n, flags);
    return;
  }
  if (n == 4 && opaque) {
    backdrop_pass(frame, flags);
    return;
  }
  const layer_cache_entry& e = layer_cache(n, flags);
  bool stretch = false;
  // A missing presentation counts as wanting the stretch here, while backdrop_pass needs one that
  // asks for it.
  if (opaque && side > 0 && inputs.wide_frame)
    stretch = inputs.presentation == nullptr || inputs.presentation->stretch_sky;
  const bool keep_sides = opaque || e.extended;
  if (offset) {
    row_offset_copy(frame, e.picture);
    return;
  }
  scaled_copy(frame, e.picture, &e, stretch, keep_sides);
}

// Draws from back to front: 6, the backdrop 4, the screen sides, then 2 and 0. The sides must
// follow layer 4 and precede the layers that may cover them.
void tile_layers::draw_lower_layers(bitmap_rgb32& frame, const rectangle& clip) {
  draw_tiles(frame, clip, 6, opaque_flag);
  draw_tiles(frame, clip, 4, opaque_flag);
  if (inputs.sky != nullptr && inputs.sky->side_backdrop_set())
    inputs.sky->draw_screen_sides(frame, backdrop_picture(opaque_flag));
  draw_tiles(frame, clip, 2, 0);
  draw_tiles(frame, clip, 0, 0);
}

// Returns the picture of layer 4, built at most once for a given frame number, side width, sky and
// wide state. The flags are not part of that record, so the first caller's flags hold until it
// changes.
const bitmap_rgb32& tile_layers::backdrop_picture(int flags) {
  tile_generator& g = *inputs.tiles;
  const int32_t side = inputs.side_width;
  const int32_t width = one_scale_width();
  const bool wide = inputs.wide_frame;
  const game::gameplay_callbacks* hooks = inputs.gameplay;
  const bool sky = inputs.sky != nullptr && inputs.sky->sky_wanted();
  const layer_pass_record wanted{inputs.frame_counter, side, sky, wide};
  const bool built = layer_pass_built.frame == wanted.frame && layer_pass_built.side == side &&
                     layer_pass_built.sky == sky && layer_pass_built.wide == wide &&
                     layer_pass.width == width && layer_pass.height == layer_rows;
  if (!built) {
    if (layer_pass.width != width || layer_pass.height != layer_rows)
      layer_pass.resize(width, layer_rows);
    std::fill(layer_pass.pixels.begin(), layer_pass.pixels.end(), no_pixel);
    g.column_origin = side;
    if (sky) {
      std::vector<int32_t>& sources = inputs.sky->backdrop_sources();
      // With a sky wanted, the draw also gets a source map, reset to -1 for each pixel, which must
      // be in place before match_sky is called in plan_backdrop.
      sources.assign(static_cast<size_t>(width) * layer_rows, -1);
      tile_source_map = sources.data();
    }
    bool margins = false;
    if (side > 0 && wide) {
      margins =
          hooks != nullptr && hooks->layer_extends_to_sides && hooks->layer_extends_to_sides(4);
    } else if (side > 0) {
      const bool refused = hooks != nullptr && hooks->allow_side_fill && !hooks->allow_side_fill();
      margins = !inputs.side_backdrop && !refused;
    }
    if (margins) {
      // The margin draw covers the side columns as well; the plain one leaves them to
      // fill_side_areas below.
      g.draw_layer(layer_pass, 4, flags, side, 0, nullptr, side);
    } else {
      g.draw_layer_spans(layer_pass, layer_pass.whole(), 4, flags);
    }
    tile_source_map = nullptr;
    g.column_origin = 0;
    fill_side_areas(layer_pass, 4, flags, layer_pass_fill);
    // Clearing follows filling, so rows the presentation wants clear end up clear even when the
    // fill has just coloured them.
    if (side > 0) clear_layer_sides(layer_pass, 4, flags);
    layer_pass_built = wanted;
    layer_pass_version += 1;
  }
  return layer_pass;
}

// Decides whether the sky or the layer picture is shown, and how far it is moved. The picture is
// built first, because its record tells whether a sky was wanted for it.
tile_layers::backdrop_plan tile_layers::plan_backdrop(int flags) {
  backdrop_picture(flags);
  backdrop_plan plan;
  const bool sky = layer_pass_built.sky;
  if (sky) inputs.sky->match_sky();
  const bool frame_sky = sky && inputs.sky->frame_sky_set();
  if (frame_sky && inputs.replay_camera_active && inputs.replay_sky_scroll_valid) {
    // The replay camera's own sky scroll, taken to the nearest turn.
    float x = -inputs.replay_sky_scroll[0] - static_cast<float>(inputs.sky->matched_offset());
    // Taking off whole turns leaves an offset of at most half a turn: 1500 becomes 1500 - 2048 =
    // -548.
    x -= std::roundf(x / 2048.0f) * 2048.0f;
    float y =
        inputs.replay_sky_scroll[1] - static_cast<float>(inputs.tiles->tile_ram[0x5006] & 0x3ff);
    y -= std::roundf(y / 1024.0f) * 1024.0f;
    return {true, x, y};
  }
  float x = inputs.smoothed_scroll_x;
  float y = inputs.smoothed_scroll_y;
  // The backdrop turns with the free camera: half a turn is 1024 columns.
  if (inputs.free_camera_on) x += inputs.free_camera_yaw * 325.9493f;
  if (inputs.replay_camera_active) {
    x += inputs.replay_sky_shift[0];
    y += inputs.replay_sky_shift[1];
  }
  if (frame_sky) return {true, x, y};
  // The layer picture has no pixels beyond its edges, so larger shifts are dropped altogether: x =
  // 30 with y = 2 gives 0 and 0. The negated comparisons catch a NaN as well.
  if (!(std::fabs(x) <= 24.0f) || !(std::fabs(y) <= 24.0f)) x = y = 0.0f;
  plan.x = x;
  plan.y = y;
  return plan;
}

void tile_layers::backdrop_pass(bitmap_rgb32& frame, int flags) {
  const int32_t side = inputs.side_width;
  const bool wide = inputs.wide_frame;
  const bool stretch =
      side > 0 && wide && inputs.presentation != nullptr && inputs.presentation->stretch_sky;
  if (offset_layer.active && offset_layer.layer == 4) {
    // plan_backdrop is skipped on this path, so the picture has to be brought up to date here.
    backdrop_picture(flags);
    row_offset_copy(frame, layer_pass);
    return;
  }
  const backdrop_plan plan = plan_backdrop(flags);
  if (plan.sky) {
    inputs.sky->draw_sky(frame, plan.x, plan.y);
  } else if (plan.x != 0.0f || plan.y != 0.0f) {
    shifted_copy(frame, layer_pass, nullptr, stretch, plan.x, plan.y);
  } else {
    scaled_copy(frame, layer_pass, nullptr, stretch, true);
  }
}

// Enlarges a layer picture by whole numbers, or with `stretch` spreads its middle 496 columns over
// the full frame width. The entry, if given, supplies row spans; without one each row is read from
// end to end.
void tile_layers::scaled_copy(bitmap_rgb32& frame, const bitmap_rgb32& source,
                              const layer_cache_entry* entry, bool stretch, bool keep_sides) {
  const int32_t s = inputs.render_scale;
  const int32_t side = inputs.side_width;
  const int32_t w = frame.width;
  const int rows = std::min(layer_rows, source.height);
  // A layer without pixels (common: most layers are off in most scenes) costs
  // nothing, and one with few pixels (a HUD, a sprite) is cheaper copied on
  // this thread than shared out over the pool.
  int64_t work = int64_t{rows} * source.width;
  if (entry != nullptr) {
    work = 0;
    for (int i = 0; i < rows; ++i) {
      if (empty_span(entry, i)) continue;
      // Stretched rows and rows with flags count at full width, because they write beyond their
      // span.
      work += stretch || entry->row_flags[i] != 0 ? source.width
                                                  : entry->row_end[i] - entry->row_start[i];
    }
    if (work == 0) return;
  }
  const int64_t frame_pixels = work * s * s;
  auto copy_rows = [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      if (empty_span(entry, i)) continue;
      const int32_t start = entry != nullptr ? entry->row_start[i] : 0;
      const int32_t stop = entry != nullptr ? entry->row_end[i] : source.width;
      const uint32_t* src = source.row(i);
      // The last source row may be cut by the frame's bottom: at scale 2 and height 767, row 383
      // has one frame row left.
      const int frame_rows = std::min({s, frame.height - i * s, picture::max_render_scale});
      if (frame_rows <= 0) continue;
      if (stretch) {
        uint32_t* out = frame.row(i * s);
        for (int32_t k = 0; k < w; ++k) {
          // The centre of each frame pixel is mapped back to a layer column. At w = 1984 four
          // pixels share a column: k = 0 gives 0 and k = 1983 gives 495, both before the side is
          // added.
          const int32_t column = static_cast<int32_t>(((static_cast<float>(k) + 0.5f) * 496.0f) /
                                                      static_cast<float>(w)) +
                                 side;
          if (column >= source.width) break;
          const uint32_t q = src[column];
          if (q != no_pixel) out[k] = q;
        }
        for (int r = 1; r < frame_rows; ++r)
          std::memcpy(frame.row(i * s + r), out, static_cast<size_t>(w) * sizeof(uint32_t));
      } else {
        std::array<uint32_t*, picture::max_render_scale> out{};
        for (int r = 0; r < frame_rows; ++r) out[r] = frame.row(i * s + r);
        int32_t j = start;
        if (s == 1) {
          plain_copy(src, out[0], start, std::min(stop, w));
          j = stop;
        } else if (s == 2 && frame_rows == 2) {
          // The fast copy takes blocks that lie wholly inside the frame; the general loop below
          // finishes the rest and clips it. At w = 993 column 496 is left for it, with one frame
          // column to fill.
          const int32_t inside = std::max(start, std::min(stop, w / 2));
          doubled_copy(src, out[0], out[1], start, inside);
          j = inside;
        }
        for (; j < stop; ++j) {
          const uint32_t q = src[j];
          if (q == no_pixel) continue;
          const int32_t left = std::min(j * s, w);
          const int32_t right = std::min(left + s, w);
          for (int r = 0; r < frame_rows; ++r) {
            if ((q >> 24) == 0) {
              for (int32_t c = left; c < right; ++c) out[r][c] = q;
            } else {
              for (int32_t c = left; c < right; ++c) layer_blend(out[r][c], q);
            }
          }
        }
      }
      // Rows with flags get their side areas in the colours of the outermost 4:3 columns. This
      // comes after the row's own copy so that it replaces whatever that put there.
      if (entry != nullptr && !keep_sides && entry->row_flags[i] != 0) {
        for (int r = 0; r < frame_rows; ++r) {
          uint32_t* out = frame.row(i * s + r);
          std::fill(out, out + std::min(side * s, w), src[side]);
          std::fill(out + std::min((side + layer_columns) * s, w), out + w,
                    src[side + layer_columns - 1]);
        }
      }
    }
  };
  // For example, 384 rows of 40 pixels at scale 2 make 61440 frame pixels and stay on this thread,
  // while 43 pixels a row make 66048 and go to the pool.
  if (frame_pixels < serial_copy_pixels) {
    copy_rows(0, rows);
  } else {
    pool_.run(rows, copy_rows);
  }
}

// Like scaled_copy, but moved by a fraction of a layer pixel, to the nearest step the render scale
// allows. Pixels are replaced, not blended.
void tile_layers::shifted_copy(bitmap_rgb32& frame, const bitmap_rgb32& source,
                               const layer_cache_entry* entry, bool stretch, float x, float y) {
  const int32_t s = inputs.render_scale;
  const int32_t side = inputs.side_width;
  const int32_t w = frame.width;
  // The small 0.001 here and in the column offset absorbs float error, so a product just short of
  // a whole number doesn't slip by one.
  const int64_t y0 = static_cast<int64_t>(std::floor(y * s + 0.001f));
  const int32_t first_column = stretch ? 0 : std::min(side * s, w);
  const int32_t end_column = stretch ? w : std::min((side + layer_columns) * s, w);
  const int64_t h = static_cast<int64_t>(std::ceil(x * s - 0.001f));
  // The columns are worked out once before the pool starts; the jobs only read the map.
  column_map.assign(static_cast<size_t>(w), side);
  for (int32_t c = first_column; c < end_column; ++c) {
    const int64_t column =
        stretch ? static_cast<int64_t>(std::floor(((c + 0.5) * 496.0) / w + x)) + side
                : floor_div(c + h, s);
    // Columns are held inside the 4:3 area, so a shift repeats the edge column instead of showing
    // side columns.
    column_map[c] = static_cast<int32_t>(std::clamp<int64_t>(column, side, side + 495));
  }
  const int rows = std::min(s * layer_rows, frame.height);
  pool_.run(rows, [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      // Rows beyond the picture repeat its first or last row: at scale 2 with y = -3, frame row 0
      // maps to -3 and is held at 0.
      const int row = static_cast<int>(std::clamp<int64_t>(floor_div(j + y0, s), 0, 383));
      if (empty_span(entry, row)) continue;
      const uint32_t* src = source.row(row);
      uint32_t* out = frame.row(j);
      for (int32_t c = first_column; c < end_column; ++c) {
        const uint32_t q = src[column_map[c]];
        if (q != no_pixel) out[c] = q;
      }
    }
  });
}

// Moves each layer row by its own offset, a positive one to the right. At scale 2 an offset of 3
// gives h = -6, so layer column 0 starts at frame column 6.
void tile_layers::row_offset_copy(bitmap_rgb32& frame, const bitmap_rgb32& source) {
  const int32_t s = inputs.render_scale;
  const int rows = std::min({s * layer_rows, frame.height, source.height * s});
  pool_.run(rows, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const int g = i / s;
      const double shift = std::ceil(-static_cast<double>(offset_layer.offsets[g]) * s - 0.001);
      // The limit is tested before the cast, since converting a NaN or a huge double to an integer
      // is undefined. Such a row is not drawn.
      if (!(std::fabs(shift) < offset_limit)) continue;
      const int64_t h = static_cast<int64_t>(shift);
      const uint32_t* src = source.row(g);
      uint32_t* out = frame.row(i);
      for (int32_t k = 0; k < frame.width; ++k) {
        const int64_t column = floor_div(h + k, s);
        if (column >= 0 && column < source.width) layer_blend(out[k], src[column]);
      }
    }
  });
}

// The caller must keep `columns` within the panel's width, as only the frame's edges are checked
// here. draw_tiles does so by passing the smaller of the two widths.
void tile_layers::panel_copy(bitmap_rgb32& frame, const bitmap_rgb32& panel, int columns) {
  const int32_t s = inputs.render_scale;
  for (int i = 0; i < std::min(layer_rows, panel.height); ++i) {
    const uint32_t* src = panel.row(i);
    for (int r = 0; r < s && i * s + r < frame.height; ++r) {
      uint32_t* out = frame.row(i * s + r);
      for (int j = 0; j < columns; ++j) {
        if (src[j] == no_pixel) continue;
        for (int c = j * s; c < std::min(j * s + s, frame.width); ++c) layer_blend(out[c], src[j]);
      }
    }
  }
}

}  // namespace tiles
