// The frame as parts: slot 7 is the frame bitmap holding only the 3D, the
// layers are one-scale pictures placed over the whole frame, and the changed
// rectangles of slot 7 are worked out from the 3D's row spans of this frame
// and the last.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/util/fnv1a.h"
#include "video/picture/compositor.h"
#include "video/render3d/render_state.h"
#include "video/sky/sky.h"
#include "video/tiles/tile_layers.h"

namespace picture {
namespace {

// Rows covered by one candidate rectangle in parts_end, and the unit of work of its row jobs.
constexpr int group_rows = 32;

// Takes a whole slot picture and scales it to dst_w by dst_h; fields not set here keep the
// defaults of part_placement.
picture::part_placement whole_placement(int slot, float src_w, float src_h, float dst_w,
                                        float dst_h) {
  picture::part_placement p;
  p.slot = slot;
  p.src_w = src_w;
  p.src_h = src_h;
  p.dst_w = dst_w;
  p.dst_h = dst_h;
  return p;
}

double area(const picture::dirty_rect& r) {
  return static_cast<double>(r.x1 - r.x0) * static_cast<double>(r.y1 - r.y0);
}

}  // namespace

// Must run before the 3D is drawn: it empties the old footprint and resets the dirty rows that the
// drawing then fills and parts_end reads.
void compositor::parts_begin(bitmap_rgb32& frame) {
  picture::gpu_parts& parts = *collecting_parts;
  const int32_t w = frame.width, h = frame.height;
  // The row spans describe the bitmap only while its size and contents are the ones parts_end last
  // saw; otherwise all of it is cleared and sent whole.
  if (geometry.whole_picture_dirty || row_spans.size() != static_cast<size_t>(h)) {
    board_.layers->run_rows(h, [&](int first, int end) {
      for (int y = first; y < end; ++y)
        std::fill(frame.row(y), frame.row(y) + w, picture::pixel_empty);
    });
    row_spans.assign(static_cast<size_t>(h), {0, static_cast<int16_t>(w)});
    parts.full_3d_upload = true;
  } else {
    // Outside last frame's spans the bitmap is already empty, so clearing those columns is enough.
    // This relies on parts_end having recorded the spans after the last change to the pixels.
    board_.layers->run_rows(h, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        const auto [b, e] = row_spans[static_cast<size_t>(y)];
        const int32_t x0 = std::clamp<int32_t>(b, 0, w), x1 = std::clamp<int32_t>(e, x0, w);
        std::fill(frame.row(y) + x0, frame.row(y) + x1, picture::pixel_empty);
      }
    });
    parts.full_3d_upload = false;
  }
  board_.renderer->raster.dirty_rows = {};
  // The version stays 0 here; changes of this slot are told through full_3d_upload and dirty_rects
  // instead.
  parts.slots[picture::slot_3d] = {frame.pixels.data(), w, h, w, 0};
  picture::part_placement backdrop =
      whole_placement(picture::solid_slot, 0, 0, static_cast<float>(w), static_cast<float>(h));
  backdrop.src_w = backdrop.src_h = 0;
  backdrop.colour = board_.palette_colours[0] & 0xffffff;
  // Pushed before the layer placements, as the colour beneath the whole picture.
  parts.placements.push_back(backdrop);
}

// Finds, for each group of rows, the columns that the 3D covers now or covered in the last frame,
// then joins neighbouring groups into rectangles. The old columns count as well, because the place
// the 3D has left must be updated to empty. The new spans are kept for the next parts_begin.
void compositor::parts_end(bitmap_rgb32& frame) {
  picture::gpu_parts& parts = *collecting_parts;
  const int32_t w = frame.width, h = frame.height;
  if (row_spans.size() != static_cast<size_t>(h)) row_spans.assign(static_cast<size_t>(h), {0, 0});
  const int groups = (h + group_rows - 1) / group_rows;
  std::vector<picture::dirty_rect> found(static_cast<size_t>(groups));
  const render3d::row_range& dirty = board_.renderer->raster.dirty_rows;
  const int32_t first_dirty = std::max(dirty.first, 0);
  const int32_t last_dirty = std::min(dirty.last, h - 1);
  board_.layers->run_rows(groups, [&](int first, int end) {
    for (int g = first; g < end; ++g) {
      // Starts inverted (x0 = w, x1 = 0), so a group without any 3D keeps x0 >= x1 and is dropped
      // below.
      picture::dirty_rect r{w, g * group_rows, 0, std::min((g + 1) * group_rows, h)};
      for (int y = r.y0; y < r.y1; ++y) {
        auto& span = row_spans[static_cast<size_t>(y)];
        // Still last frame's span at this point; it has to enter the rectangle before it is reset
        // and replaced.
        if (span.first < span.second) {
          r.x0 = std::min<int32_t>(r.x0, span.first);
          r.x1 = std::max<int32_t>(r.x1, span.second);
        }
        span = {0, 0};
        // Rows the 3D did not touch were emptied by parts_begin, so they keep the empty span
        // without a scan.
        if (y < first_dirty || y > last_dirty) continue;
        const uint32_t* row = frame.row(y);
        int32_t lo = 0;
        while (lo < w && row[lo] == picture::pixel_empty) ++lo;
        if (lo == w) continue;
        // Needs no lower bound, since the scan from the left has already found a drawn pixel in
        // this row.
        int32_t hi = w - 1;
        while (row[hi] == picture::pixel_empty) --hi;
        span = {static_cast<int16_t>(lo), static_cast<int16_t>(hi + 1)};
        r.x0 = std::min(r.x0, lo);
        r.x1 = std::max(r.x1, hi + 1);
      }
      found[static_cast<size_t>(g)] = r;
    }
  });
  // With a full upload the whole slot is sent and rectangles would add nothing.
  if (!parts.full_3d_upload) {
    for (const picture::dirty_rect& r : found) {
      if (r.x0 >= r.x1) continue;
      if (!parts.dirty_rects.empty()) {
        picture::dirty_rect& last = parts.dirty_rects.back();
        // The groups come in order from top to bottom, so the last rectangle's top and this one's
        // bottom bound both, with any empty groups between them.
        const picture::dirty_rect both{std::min(last.x0, r.x0), last.y0, std::max(last.x1, r.x1),
                                       r.y1};
        // Joining is accepted while it adds at most 80000 pixels. Two 100 by 32 boxes at opposite
        // ends of a 1000-wide frame make 86400 against 64000 and are joined; at a width of 1984
        // the joint box has 126976 pixels and they stay apart.
        if (area(r) + area(last) + 80000.0 >= area(both)) {
          last = both;
          continue;
        }
      }
      parts.dirty_rects.push_back(r);
    }
  }
  // Cleared at the end and not in parts_begin, so a picture that never gets here is cleared in
  // full again next time.
  geometry.whole_picture_dirty = false;
}

void compositor::compose_cpu(const picture::gpu_parts& parts, int w, int h,
                             std::vector<unsigned>& out) {
  // A negative size becomes an empty picture instead of a huge unsigned count.
  w = std::max(w, 0);
  h = std::max(h, 0);
  out.resize(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  // Built once for the picture; the row jobs share it, and each writes its own rows of out.
  const picture::composition_plan plan(parts, w, h);
  board_.layers->run_rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) plan.compose_row(y, out.data() + static_cast<size_t>(y) * w);
  });
}

// On false both callbacks stay in place for a later picture. That happens without a hand-off, in
// the plain form, after add_lower_layer_parts has refused parts, during a redraw, or with the
// offset layer active.
bool compositor::hand_off_parts() {
  if (!parts_hand_off || collecting_parts == nullptr || board_.renderer->raster.parts_refused ||
      redrawing || board_.layers->offset_layer.active)
    return false;
  last_quads_drawn = board_.renderer->raster.quads_drawn;
  // Each callback is moved out before it runs, so that it runs once.
  if (frame_drawn_hook) {
    std::function<void()> drawn = std::move(frame_drawn_hook);
    // Set to null by hand, as a moved-from std::function may still hold a target. Doing it before
    // the call also keeps a new hook that the callback itself may install.
    frame_drawn_hook = nullptr;
    drawn();
  }
  std::function<void()> hand_off = std::move(parts_hand_off);
  parts_hand_off = nullptr;
  hand_off();
  return true;
}

// Works in two stages: a key over the layers' versions skips the drawing when nothing moved, and a
// pixel comparison after drawing keeps `version` still when the result is the same. A changed
// picture is swapped in, so pointers into the target's pixels must be taken after this call.
void compositor::layer_buffer(bitmap_rgb32& target, uint64_t& key, uint64_t& version,
                              std::initializer_list<int> list) {
  update_layer_inputs();
  const int32_t w1 = geometry.one_scale_width();
  const int32_t side = geometry.side_width;
  std::array<const tiles::layer_cache_entry*, 8> entries{};
  size_t count = 0;
  // The key covers the side width, the wide flag and each layer's version in list order, since
  // each of them can alter the picture.
  uint64_t k = util::fnv1a64_step(util::fnv1a64_start, static_cast<uint64_t>(side));
  k = util::fnv1a64_step(k, geometry.wide_frame ? 1 : 0);
  for (int n : list) {
    if (count == entries.size()) break;
    const tiles::layer_cache_entry& entry = board_.layers->layer_cache(n, 0);
    entries[count++] = &entry;
    k = util::fnv1a64_step(k, entry.version);
  }
  if (k == key && target.width == w1) return;
  key = k;
  // The calling thread's scratch; the row jobs on other threads reach it by reference.
  thread_local bitmap_rgb32 thread_scratch;
  bitmap_rgb32& scratch = thread_scratch;
  if (scratch.width != w1 || scratch.height != picture::native_height)
    scratch.resize(w1, picture::native_height);
  board_.layers->run_rows(picture::native_height, [&](int first, int end) {
    for (int32_t y = first; y < end; ++y) {
      uint32_t* to = scratch.row(y);
      std::fill(to, to + w1, tiles::no_pixel);
      for (size_t i = 0; i < count; ++i) {
        const tiles::layer_cache_entry& entry = *entries[i];
        const bitmap_rgb32& source = entry.picture;
        // A cached picture of another size cannot be read with these columns, so that layer is
        // left out.
        if (source.width != w1 || source.height < picture::native_height) continue;
        int32_t x0 = 0, x1 = w1;
        // Limits the work to the columns the layer marks as drawn; without an entry for this row
        // the full width is read.
        if (static_cast<size_t>(y) < entry.row_start.size() &&
            static_cast<size_t>(y) < entry.row_end.size()) {
          x0 = std::clamp<int32_t>(entry.row_start[y], 0, w1);
          x1 = std::clamp<int32_t>(entry.row_end[y], x0, w1);
        }
        const uint32_t* from = source.row(y);
        for (int32_t x = x0; x < x1; ++x) {
          // Layers later in the list are blended over the earlier ones, so {2, 0} puts layer 0 on
          // top.
          if (from[x] != tiles::no_pixel) tiles::layer_blend(to[x], from[x]);
        }
        // Flagged rows of a layer that is not itself extended carry their outermost 4:3 pixels
        // into the side columns. With a side of 56 and w1 = 608, columns 0 to 55 take column 56
        // and columns 552 to 607 take column 551. This is a plain copy, not a blend.
        const bool repeat = static_cast<size_t>(y) < entry.row_flags.size() &&
                            entry.row_flags[y] != 0 && !entry.extended && side > 0 &&
                            side + picture::native_width <= w1;
        if (repeat) {
          std::fill(to, to + side, from[side]);
          std::fill(to + side + picture::native_width, to + w1,
                    from[side + picture::native_width - 1]);
        }
      }
    }
  });
  // The key is already stored, so an unchanged result is not drawn and compared again on the next
  // call.
  if (target.width == w1 && target.height == scratch.height && target.pixels == scratch.pixels)
    return;
  // The old target becomes this thread's scratch and saves a copy; the size check and the fill
  // above make its contents irrelevant.
  std::swap(target, scratch);
  version += 1;
}

// Adds its placements in a fixed order: layer 6, then layer 4 unless the sky is drawn, the side
// backdrop, and layers 2 and 0 together. It gives up before adding anything if the frame cannot be
// expressed as parts.
void compositor::add_lower_layer_parts() {
  // Spreading applies to a wide frame with side columns; without a presentation record it counts
  // as wanted.
  const bool stretch = geometry.side_width > 0 && geometry.wide_frame &&
                       (board_.presentation == nullptr || board_.presentation->stretch_sky);
  const tiles::layer_inputs& in = board_.layers->inputs;
  // Per-row scrolls of interpolated pictures have no parts here: the frame is
  // drawn in the plain form instead.
  const auto row_scrolled = [&in] {
    if (!in.smoothed_row_scroll) return false;
    std::array<float, 384> rows{};
    for (int layer = 0; layer < 8; ++layer)
      if (in.smoothed_row_scroll(layer, rows.data())) return true;
    return false;
  };
  if (board_.layers->offset_layer.active || row_scrolled()) {
    // hand_off_parts reads this flag and then returns false.
    board_.renderer->raster.parts_refused = true;
    return;
  }
  const tiles::layer_cache_entry& back = board_.layers->layer_cache(6, tiles::opaque_flag);
  add_layer_part(6, tiles::opaque_flag, back.picture, back.version, stretch, 0.0f, 0.0f);
  bitmap_rgb32& frame = geometry.frame_bitmap;
  const tiles::tile_layers::backdrop_plan plan = board_.layers->plan_backdrop(tiles::opaque_flag);
  if (plan.sky) {
    update_sky_inputs();
    board_.sky->draw_sky(frame, plan.x, plan.y);
  } else {
    add_layer_part(4, tiles::opaque_flag, board_.layers->layer_pass,
                   board_.layers->layer_pass_version, stretch, plan.x, plan.y);
  }
  const auto fw = static_cast<float>(frame.width);
  const auto fh = static_cast<float>(frame.height);
  // The side picture already has the frame's size, so its placement does not scale it.
  if (in.side_backdrop) {
    update_sky_inputs();
    bitmap_rgb32& sides = board_.sky->side_picture(frame.width, frame.height);
    board_.sky->draw_screen_sides(sides, board_.layers->layer_pass);
    collecting_parts->slots[8] = {sides.pixels.data(), sides.width, sides.height, sides.width,
                                  board_.sky->side_version};
    collecting_parts->placements.push_back(whole_placement(8, fw, fh, fw, fh));
  }
  // Layers 2 and 0 are left out while the free camera is on and on an isolated playback machine.
  if (!board_.renderer->cameras.free_camera_on && !board_.isolated_playback) {
    layer_buffer(lower_parts, lower_key, lower_version, {2, 0});
    collecting_parts->slots[4] = {lower_parts.pixels.data(), lower_parts.width, lower_parts.height,
                                  lower_parts.width, lower_version};
    collecting_parts->placements.push_back(whole_placement(
        4, static_cast<float>(lower_parts.width), static_cast<float>(picture::native_height), fw,
        static_cast<float>(geometry.render_scale * picture::native_height)));
  }
}

// An unshifted layer goes into slot 0 or 1 straight from its picture. A shifted one goes through a
// padded copy into slot 2 or 3, so that the scroll uncovers repeated edge pixels and not a gap.
// Slots point into the pictures without copying, so those buffers must stay unchanged until the
// parts have been used.
void compositor::add_layer_part(int layer, int, const bitmap_rgb32& picture,
                                uint64_t source_version, bool stretch, float dx, float dy) {
  picture::gpu_parts& parts = *collecting_parts;
  const int32_t s = geometry.render_scale;
  const int32_t side = geometry.side_width;
  const int32_t w1 = geometry.one_scale_width();
  // The output width of the whole frame, 248 being half of the 496 native columns: scale 2 and
  // side 56 give 2 * 2 * 304 = 1216.
  const int32_t fw = 2 * s * (side + 248);
  // Layer 4 has its own slots and caches. All other layers share index 0, so a second one in the
  // same frame would replace the first.
  const int kind = layer == 4 ? 1 : 0;
  const bool offset = dx != 0.0f || dy != 0.0f || dx != dx || dy != dy;
  picture::part_placement p;
  if (!offset) {
    const int slot = kind == 1 ? 1 : 0;
    const uint64_t version = content_version(layer_contents[kind], picture, source_version);
    parts.slots[slot] = {picture.pixels.data(), w1, picture::native_height, w1, version};
    p = whole_placement(slot, static_cast<float>(w1), static_cast<float>(picture::native_height),
                        static_cast<float>(fw), static_cast<float>(s * picture::native_height));
    if (stretch) {
      const bitmap_rgb32& spread =
          stretched(kind, picture, 0, picture::native_height, 0.0f, false, version);
      parts.slots[slot] = {spread.pixels.data(), spread.width, spread.height, spread.width,
                           stretched_layers[kind].version};
      // The spread picture already has the output width, so only its rows are still scaled by the
      // placement.
      p.src_w = static_cast<float>(fw);
    }
    parts.placements.push_back(p);
    return;
  }
  const int slot = kind == 1 ? 3 : 2;
  const uint64_t version = content_version(layer_contents[kind], picture, source_version);
  const bitmap_rgb32& padded = padded_layer(picture, padded_layers[kind], version);
  const uint64_t padded_version = padded_layers[kind].version;
  parts.slots[slot] = {padded.pixels.data(), padded.width, padded.height, padded.width,
                       padded_version};
  const auto sf = static_cast<float>(s);
  // The 32 padding rows lie above the frame, and the scroll moves the picture further up by whole
  // output pixels. At scale 2, dy = 1.5 gives -3 - 64 = -67. The 0.001 keeps a product just below
  // a whole number from falling to the next lower one.
  const int32_t dst_y = -static_cast<int32_t>(std::floor(dy * sf + 0.001f)) - 32 * s;
  p.slot = slot;
  p.dst_y = static_cast<float>(dst_y);
  p.dst_h = static_cast<float>(448 * s);
  p.src_h = 448.0f;
  if (stretch) {
    // The horizontal shift goes into the column table of the spread copy, so the placement carries
    // just the vertical one.
    const bitmap_rgb32& spread = stretched(kind, padded, 0, 448, dx, true, padded_version);
    parts.slots[slot] = {spread.pixels.data(), spread.width, spread.height, spread.width,
                         stretched_layers[kind].version};
    p.src_w = static_cast<float>(fw);
    p.dst_w = static_cast<float>(fw);
  } else {
    // Horizontally the shift rounds up, where the vertical one rounds down: at scale 2 a scroll of
    // 1.25 moves 3 pixels left but 2 up. With side 56 and dx = 1.5 the left edge is 112 - 3 - 64 =
    // 45.
    const int32_t dst_x = side * s - static_cast<int32_t>(std::ceil(dx * sf - 0.001f)) - 32 * s;
    p.src_w = 560.0f;
    p.dst_x = static_cast<float>(dst_x);
    p.dst_w = static_cast<float>(560 * s);
    // Keeps the padding and the shifted picture out of the side columns; side 56 at scale 2 leaves
    // columns 112 to 1103.
    p.clip_x0 = side * s;
    p.clip_x1 = (side + picture::native_width) * s;
  }
  parts.placements.push_back(p);
}

// A source version may move although the pixels stay the same. This compares against a stored copy
// and raises its own version on a real difference, which spares the padded and stretched copies
// keyed by it.
uint64_t compositor::content_version(content_copy& cache, const bitmap_rgb32& picture,
                                     uint64_t source_version) {
  if (cache.picture == &picture && cache.source_version == source_version) return cache.version;
  const bool same = cache.pixels.size() == picture.pixels.size() &&
                    std::equal(cache.pixels.begin(), cache.pixels.end(), picture.pixels.begin());
  // Recorded for equal pixels too, so that the next call with this source takes the short way out.
  cache.picture = &picture;
  cache.source_version = source_version;
  if (same) return cache.version;
  cache.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  cache.version += 1;
  return cache.version;
}

const bitmap_rgb32& compositor::padded_layer(const bitmap_rgb32& picture, padded_picture& cache,
                                             uint64_t source_version) {
  const int32_t side = geometry.side_width;
  // The low 16 bits hold the side width and the upper 48 the version, so the two cannot run into
  // each other while the side is below 65536.
  const uint64_t key = (source_version % (uint64_t{1} << 48)) * 65536 + static_cast<uint64_t>(side);
  if (key == cache.key && cache.picture.width == 560) return cache.picture;
  cache.key = key;
  padded_copies += 1;
  if (cache.picture.width != 560 || cache.picture.height != 448) cache.picture.resize(560, 448);
  // A picture too small for the 4:3 area gives an all-transparent copy instead of a read past its
  // end.
  const bool fits =
      picture.height >= picture::native_height && picture.width >= side + picture::native_width;
  for (int i = 0; i < 448; ++i) {
    uint32_t* out = cache.picture.row(i);
    if (!fits) {
      std::fill(out, out + 560, tiles::no_pixel);
      continue;
    }
    // The clamp repeats the edge rows: output rows 0 to 31 read row 0, rows 32 to 415 read rows 0
    // to 383, and rows 416 to 447 read row 383.
    const uint32_t* in = picture.row(std::clamp(i - 32, 0, picture::native_height - 1)) + side;
    std::fill(out, out + 32, in[0]);
    std::copy(in, in + picture::native_width, out + 32);
    std::fill(out + 528, out + 560, in[picture::native_width - 1]);
  }
  cache.version += 1;
  return cache.picture;
}

// Widens by picking the nearest source column; rows are copied one to one and their scaling is
// left to the placement. The source itself is not part of the cache key, so `key` must change
// whenever its pixels do.
const bitmap_rgb32& compositor::stretched(int index, const bitmap_rgb32& source, int first_row,
                                          int rows, float x, bool padded, uint64_t key) {
  stretched_picture& cache = stretched_layers[static_cast<size_t>(index & 1)];
  const int32_t fw = 2 * geometry.render_scale * (geometry.side_width + 248);
  uint32_t x_bits = 0;
  // The shift enters the key by its bits, so even the smallest change of scroll makes a new
  // picture.
  std::memcpy(&x_bits, &x, sizeof x_bits);
  uint64_t k = util::fnv1a64_step(util::fnv1a64_start, key);
  k = util::fnv1a64_step(k, static_cast<uint64_t>(fw));
  k = util::fnv1a64_step(k, x_bits);
  k = util::fnv1a64_step(k, padded ? 1 : 0);
  k = util::fnv1a64_step(k, static_cast<uint64_t>(first_row) << 20 | static_cast<uint64_t>(rows));
  if (k == cache.key && cache.picture.width == fw && cache.picture.height == rows)
    return cache.picture;
  cache.key = k;
  cache.version += 1;
  if (cache.picture.width != fw || cache.picture.height != rows) cache.picture.resize(fw, rows);
  std::vector<int32_t> column(static_cast<size_t>(fw));
  for (int32_t j = 0; j < fw; ++j) {
    // Maps the centre of an output column to a native one: at fw = 1216, column 0 gives 0.2 and
    // column 1215 gives 495.8, so the result stays within 0 to 495.
    const float q = (static_cast<float>(j) + 0.5f) * 496.0f / static_cast<float>(fw);
    column[static_cast<size_t>(j)] =
        padded ? std::clamp(static_cast<int32_t>(std::floor(q + x)), 0, 495) + 32
               : static_cast<int32_t>(q) + geometry.side_width;
  }
  board_.layers->run_rows(rows, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      uint32_t* out = cache.picture.row(i);
      const int r = first_row + i;
      if (r < 0 || r >= source.height) {
        std::fill(out, out + fw, tiles::no_pixel);
        continue;
      }
      const uint32_t* in = source.row(r);
      for (int32_t j = 0; j < fw; ++j) {
        const int32_t c = column[static_cast<size_t>(j)];
        out[j] = c < source.width ? in[c] : tiles::no_pixel;
      }
    }
  });
  return cache.picture;
}

// Cuts holes into the overlay picture where upper layers hide it, then adds it as slot 9. The
// upper layers' picture must be up to date before this call, and the overlay objects already
// drawn.
void compositor::add_overlay_parts(const rectangle& clip) {
  picture::gpu_parts& parts = *collecting_parts;
  const render3d::raster_state& raster = board_.renderer->raster;
  const rectangle r{std::max(clip.min_x, raster.parts_3d_rect.min_x),
                    std::min(clip.max_x, raster.parts_3d_rect.max_x),
                    std::max(clip.min_y, raster.parts_3d_rect.min_y),
                    std::min(clip.max_y, raster.parts_3d_rect.max_y)};
  // At least 1, because the loop below divides by it.
  const int32_t s = std::max(geometry.render_scale, 1);
  if (r.min_x <= r.max_x && r.min_y <= r.max_y && upper_layers.height > 0) {
    board_.layers->run_rows(r.max_y - r.min_y + 1, [&](int first, int end) {
      for (int y = r.min_y + first; y < r.min_y + end; ++y) {
        if (y >= overlay_picture.height || y / s >= upper_layers.height) continue;
        // The upper layers are kept at one scale and the overlay at render scale, so at scale 2
        // overlay rows 10 and 11 both read row 5; columns work the same way.
        const uint32_t* upper = upper_layers.row(y / s);
        uint32_t* row = overlay_picture.row(y);
        for (int32_t x = r.min_x; x <= r.max_x && x < overlay_picture.width; ++x) {
          const int32_t ux = x / s;
          if (ux < upper_layers.width && upper_visible(upper[ux])) row[x] = picture::pixel_empty;
        }
      }
    });
  }
  // Raised on each call without comparing pixels, so slot 9 counts as changed in each picture that
  // adds it.
  overlay_version += 1;
  const int32_t w = overlay_picture.width, h = overlay_picture.height;
  parts.slots[9] = {overlay_picture.pixels.data(), w, h, w, overlay_version};
  parts.placements.push_back(whole_placement(9, static_cast<float>(w), static_cast<float>(h),
                                             static_cast<float>(w), static_cast<float>(h)));
}

}  // namespace picture
