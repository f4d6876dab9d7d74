/*
 * Keeps one ready-made picture per tile layer at one-to-one scale and rebuilds it when its inputs
 * have changed. layer_key and layer_stale decide whether the stored entry still holds; layer_cache
 * then empties the picture, draws the layer, applies the HUD shift and side work, and records the
 * row spans that let copies skip empty rows. prepare_layers runs the stale layers over the pool
 * ahead of drawing, so that later layer_cache calls mostly find them current. The tile generator's
 * column_origin is shared by these builds, which is why layer_batch decides who sets it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/threads/row_pool.h"
#include "video/tiles/tile_layers.h"

namespace tiles {

namespace {

// Layer 4 is absent because its opaque draw goes through backdrop_pass, which has a picture of its
// own.
constexpr std::array<int, 7> prepare_order{6, 2, 0, 7, 5, 3, 1};

// Whether a row holds no pixel: its first is none and every other equals the
// one before it (most rows of most layers are empty).
bool empty_row(const uint32_t* row, int32_t width) {
  // Comparing the row with itself one pixel on proves all neighbours equal, so the first pixel
  // speaks for the whole row. At width 1 the compare has length zero and the first pixel alone
  // decides.
  return width <= 0 ||
         (row[0] == no_pixel &&
          std::memcmp(row, row + 1, static_cast<size_t>(width - 1) * sizeof(uint32_t)) == 0);
}

// The first column of a row holding a pixel; `width` when there is none.
// Tested eight pixels at a time.
int32_t first_pixel(const uint32_t* row, int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint32_t any = 0;
    // The exclusive or is zero just for an empty pixel, so one nonzero bit among the eight ends
    // the block search; the loop below then finds the exact column.
    for (int i = 0; i < 8; ++i) any |= row[x + i] ^ no_pixel;
    if (any != 0) break;
  }
  while (x < width && row[x] == no_pixel) ++x;
  return x;
}

}  // namespace

tile_layers::tile_layers(row_pool& pool) : pool_(pool) {}

tile_layers::tile_layers() : pool_(row_pool::get()) {}

void tile_layers::run_rows(int rows, const std::function<void(int, int)>& job) {
  pool_.run(rows, job);
}

// Takes the largest change stamp of what the layer is drawn from, so a change stamped later than
// the rest alters the key. Layers 2t and 2t + 1 share tilemap t, and bit 2 of n picks the mask:
// layer 5 uses tilemap 2 and mask 1.
layer_cache_key tile_layers::layer_key(int n) const {
  const tile_generator& g = *inputs.tiles;
  const int t = (n >> 1) & 3;
  const bool pair = (g.tile_ram[0x5004 + (t & 2)] & 0x6000) != 0;
  uint64_t stamp =
      std::max({g.register_stamp[4 + t], g.register_stamp[t], g.register_stamp[4 + (t & 2)],
                g.tilemap_stamp[t], g.mask_stamp[(n >> 2) & 1]});
  // Row scroll and the partner tilemap count only while their mode bits are on; otherwise writes
  // to them would cause needless rebuilds.
  if ((g.tile_ram[0x5000 + t] & 0x8000) != 0) stamp = std::max(stamp, g.row_scroll_stamp[t]);
  if (pair) stamp = std::max(stamp, g.tilemap_stamp[t ^ 1]);
  const bool has_key = inputs.gameplay != nullptr && inputs.gameplay->tile_layer_key;
  return {stamp, inputs.colour_changes, inputs.scene,
          has_key ? inputs.gameplay->tile_layer_key(n) : 0};
}

// True when the stored picture can't be used. The first tests cover the shape of the picture and
// hold for every layer; the reuse callback then decides whether a picture may outlive the frame it
// was built in.
bool tile_layers::layer_stale(int n, int flags, double smooth_time,
                              const layer_cache_key& key) const {
  const layer_cache_entry& e = caches[n & 7];
  if (e.built_frame == -1 || flags != e.flags || inputs.side_width != e.side ||
      inputs.wide_frame != e.wide || e.picture.width != one_scale_width() ||
      !(smooth_time == e.smooth_time))
    return true;
  // The layer with row offsets is rebuilt on each request, whatever its key says.
  if (offset_layer.active && offset_layer.layer == n) return true;
  if (inputs.gameplay != nullptr && inputs.gameplay->tile_layer_reuse) {
    // A result of 0 allows reuse within the same frame only, 2 ignores colour changes, and other
    // values compare the full key.
    const int reuse = inputs.gameplay->tile_layer_reuse(n, inputs.wide_frame);
    if (reuse != 0) {
      if (key.stamp != e.key.stamp) return true;
      if (reuse != 2 && key.colours != e.key.colours) return true;
      return key.scene != e.key.scene || key.game_key != e.key.game_key;
    }
  }
  return e.built_frame != inputs.frame_counter;
}

const game::layer_stretch* tile_layers::stretch_for(int n) const {
  if (inputs.presentation == nullptr) return nullptr;
  for (const game::layer_stretch& s : inputs.presentation->layer_stretches) {
    // Just the low byte of the listed scene is compared, and the first match wins. The divisor
    // test keeps zero and negative divisors away from the stretch draw.
    if (s.layer == n && (s.scene & 0xff) == inputs.scene && s.divisor > 0) return &s;
  }
  return nullptr;
}

// Returns the entry for layer n, rebuilt first if stale. The reference points into caches, so a
// later rebuild of the same layer changes what the caller sees.
const layer_cache_entry& tile_layers::layer_cache(int n, int flags) {
  n &= 7;
  layer_cache_entry& e = caches[n];
  tile_generator& g = *inputs.tiles;
  std::array<float, layer_rows> row_positions{};
  const bool rs = inputs.smoothed_row_scroll && inputs.smoothed_row_scroll(n, row_positions.data());
  // Without smoothing the time is a fixed -1, so the passing of interpolation time alone doesn't
  // make the entry stale.
  const double smooth_time = rs ? inputs.interpolation_time : -1.0;
  const layer_cache_key key = layer_key(n);
  if (!layer_stale(n, flags, smooth_time, key)) return e;

  const int32_t side = inputs.side_width;
  const int32_t width = one_scale_width();
  const bool wide = inputs.wide_frame;
  const bool opaque = (flags & opaque_flag) != 0;
  const game::presentation* p = inputs.presentation;
  const game::gameplay_callbacks* hooks = inputs.gameplay;

  // 1. Empty the picture. Outside last build's row spans it holds no pixel,
  // so only the spans are emptied; without spans (none yet, or a build that
  // did not finish) the whole picture is.
  if (e.picture.width == width && e.picture.height == layer_rows) {
    if (e.row_start.size() == layer_rows && e.row_end.size() == layer_rows) {
      for (int y = 0; y < layer_rows; ++y) {
        std::fill(e.picture.row(y) + std::clamp<int32_t>(e.row_start[y], 0, width),
                  e.picture.row(y) + std::clamp<int32_t>(e.row_end[y], 0, width), no_pixel);
      }
    } else {
      std::fill(e.picture.pixels.begin(), e.picture.pixels.end(), no_pixel);
    }
  } else {
    e.picture.resize(width, layer_rows);
    std::fill(e.picture.pixels.begin(), e.picture.pixels.end(), no_pixel);
  }
  // The spans stay cleared until step 4. If a build is cut short, their sizes no longer match and
  // the next build empties the whole picture.
  e.row_start.clear();
  e.row_end.clear();
  // In a batch prepare_layers has already set the origin, and the parallel builds must not write
  // this shared value.
  if (!layer_batch) g.column_origin = side;

  // 2. Choose and run the draw.
  enum class draw_kind { stretch, extend, plain, curtain };
  const game::layer_stretch* stretch = stretch_for(n);
  const bool row_scroll = (g.tile_ram[0x5000 + (n >> 1)] & 0x8000) != 0;
  // This asks for one exact mode, while layer_key counts any nonzero value of the same two bits as
  // a pair.
  const bool pair2 = (g.tile_ram[0x5004 + ((n >> 1) & 2)] & 0x6000) == 0x4000;
  const bool has_ext = hooks != nullptr && static_cast<bool>(hooks->layer_extends_to_sides);
  auto ext = [&] { return has_ext && hooks->layer_extends_to_sides(n); };
  draw_kind kind = draw_kind::plain;
  bool extended = false;
  bool side_fill = opaque;
  // The ordinary wide case: a layer with transparency becomes a curtain if the presentation wants
  // that, and a curtain gets no side fill. An opaque layer is drawn plainly and filled afterwards.
  auto rule_w = [&] {
    side_fill = opaque;
    kind = p != nullptr && p->curtain_sides && !opaque ? draw_kind::curtain : draw_kind::plain;
    if (kind == draw_kind::curtain) side_fill = false;
  };
  // With no side columns there is nothing to extend, so the stretch draw is chosen just for
  // smoothed row scroll on a wide frame.
  if (side == 0) {
    if (rs && wide && stretch != nullptr && row_scroll && pair2) kind = draw_kind::stretch;
  } else if (wide) {
    if (stretch != nullptr && row_scroll && pair2) {
      kind = draw_kind::stretch;
    } else if (ext()) {
      kind = draw_kind::extend;
      extended = true;
    } else {
      rule_w();
    }
  } else {
    const bool allowed = hooks == nullptr || !hooks->allow_side_fill || hooks->allow_side_fill();
    if (!inputs.side_backdrop && allowed && opaque) {
      kind = draw_kind::extend;
      side_fill = true;
    }
  }
  if (kind != draw_kind::curtain) e.source_map.clear();
  switch (kind) {
    case draw_kind::stretch:
      g.draw_layer(e.picture, n, flags, side, stretch->divisor, rs ? row_positions.data() : nullptr,
                   side);
      extended = true;
      break;
    case draw_kind::extend:
      g.draw_layer(e.picture, n, flags, side, 0, nullptr, side);
      break;
    case draw_kind::plain:
      g.draw_layer_spans(e.picture, e.picture.whole(), n, flags);
      break;
    case draw_kind::curtain:
      // The map has one entry per picture pixel and starts at -1. Its pointer is set for this draw
      // alone and put back to null, so later draws don't refer to it.
      e.source_map.assign(static_cast<size_t>(width) * layer_rows, -1);
      tile_source_map = e.source_map.data();
      g.draw_layer_spans(e.picture, e.picture.whole(), n, flags);
      tile_source_map = nullptr;
      break;
  }
  if (!layer_batch) g.column_origin = 0;

  // 3. HUD shift, side fill, the game's own side drawing, side clearing;
  // `anywhere` when one of them may have put pixels in rows the draw left.
  bool anywhere = n == 1 && wide_hud_active();
  // The shift returns nothing, so its own entry test was repeated above to set `anywhere`. It runs
  // before the side work, which therefore sees the HUD in its final place.
  shift_hud_tiles(e.picture, n);
  // The call stands left of the "or" on purpose: the other way round it would be skipped whenever
  // `anywhere` was already true. The same goes for clear_layer_sides below.
  if (side_fill) anywhere = fill_side_areas(e.picture, n, flags, e.side_fill_picture) || anywhere;
  if (extended) {
    // draw_tiles reads this mark to keep the side columns as drawn instead of filling them from
    // the edge columns.
    e.extended = true;
  } else if (side > 0 && wide && !side_fill && hooks != nullptr && hooks->fill_layer_sides) {
    e.extended = hooks->fill_layer_sides(n, e.picture.pixels.data(), width, layer_rows, side);
    anywhere = true;
  } else {
    e.extended = false;
  }
  if (side > 0) anywhere = clear_layer_sides(e.picture, n, flags) || anywhere;

  // 4. Row spans (rows the draw cannot reach are empty), curtain analysis,
  // the build record.
  e.row_start.assign(layer_rows, 0);
  // Spans are half open, and 0, 0 marks an empty row. Pixels in columns 100 to 139 give a start of
  // 100 and an end of 140.
  e.row_end.assign(layer_rows, 0);
  for (int y = 0; y < layer_rows; ++y) {
    if (!anywhere && !g.row_may_draw(n, flags, y)) continue;
    const uint32_t* row = e.picture.row(y);
    if (empty_row(row, width)) continue;
    const int32_t first = first_pixel(row, width);
    // The backward search needs no lower bound, since empty_row has shown that the row holds a
    // pixel.
    int32_t last = width;
    while (row[last - 1] == no_pixel) --last;
    e.row_start[y] = static_cast<int16_t>(first);
    e.row_end[y] = static_cast<int16_t>(last);
  }
  analyse_layer(e, n, flags);
  // The record is written after the work it describes, and version rises once per rebuild, not
  // when a current entry is returned.
  e.built_frame = inputs.frame_counter;
  e.flags = flags;
  e.side = side;
  e.wide = wide;
  e.smooth_time = smooth_time;
  e.version += 1;
  e.key = key;
  return e;
}

// Empties the side columns of the chosen rows, for layers named in the presentation's bit mask and
// only while their tilemap has row scroll on.
bool tile_layers::clear_layer_sides(bitmap_rgb32& picture, int n, int flags) const {
  const game::presentation* p = inputs.presentation;
  if (p == nullptr || ((p->side_clear_layers >> (n & 7)) & 1) == 0) return false;
  if ((inputs.tiles->tile_ram[0x5000 + ((n >> 1) & 3)] & 0x8000) == 0) return false;
  const uint32_t fill = (flags & opaque_flag) != 0 ? 0u : no_pixel;
  const int32_t side = std::min(inputs.side_width, picture.width);
  const int32_t right = std::clamp(inputs.side_width + layer_columns, 0, picture.width);
  const int first = std::max(p->side_clear_first_row, 0);
  const int end = std::min({p->side_clear_end_row, layer_rows, picture.height});
  for (int y = first; y < end; ++y) {
    std::fill(picture.row(y), picture.row(y) + side, fill);
    std::fill(picture.row(y) + right, picture.row(y) + picture.width, fill);
  }
  // True only when real pixels were written. Clearing to no_pixel adds none, so the caller may
  // still skip rows the draw can't reach.
  return fill != no_pixel && first < end;
}

void tile_layers::prepare_layers() {
  // At scale 1 without sides draw_tiles normally draws straight into the frame, so prepared
  // pictures would mostly go unused.
  if (inputs.render_scale == 1 && inputs.side_width == 0) return;
  std::vector<std::pair<int, int>> listed;
  std::array<float, layer_rows> row_positions{};
  for (int n : prepare_order) {
    if (inputs.isolated_playback && n != 6) continue;
    // Flags and smoothing time must match those of the later draw_tiles call, or layer_stale would
    // reject the prepared picture. draw_lower_layers likewise draws layer 6 opaque and layers 2
    // and 0 not.
    const int flags = n == 6 ? opaque_flag : 0;
    const bool rs =
        inputs.smoothed_row_scroll && inputs.smoothed_row_scroll(n, row_positions.data());
    const double smooth_time = rs ? inputs.interpolation_time : -1.0;
    if (layer_stale(n, flags, smooth_time, layer_key(n))) listed.emplace_back(n, flags);
  }
  // A single stale layer gains nothing from the pool and is left for draw_tiles to build on
  // demand.
  if (listed.size() <= 1) return;
  rebuilt_layers += listed.size();
  layer_batch = true;
  inputs.tiles->column_origin = inputs.side_width;
  // Each list entry is a different layer, so the workers write to different cache entries. The
  // shared origin is set before the run and reset after it.
  pool_.run(
      static_cast<int>(listed.size()),
      [&](int first, int end) {
        for (int i = first; i < end; ++i) layer_cache(listed[i].first, listed[i].second);
      },
      1, true);
  layer_batch = false;
  inputs.tiles->column_origin = 0;
}

}  // namespace tiles
