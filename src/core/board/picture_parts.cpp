// The frame as parts: slot 7 is the frame bitmap holding only the 3D, the
// layers are one-scale pictures placed over the whole frame, and the changed
// rectangles of slot 7 are worked out from the 3D's row spans of this frame
// and the last.
#include <algorithm>
#include <cmath>

#include "core/board/karvex.h"
#include "core/util/fnv1a.h"

namespace {

// Rows covered by one entry of the dirty search in parts_end. The count of groups is rounded up
// and the last one cut short: 100 rows give 4 groups, the last holding rows 96 to 99.
constexpr int group_rows = 32;

// Fields not set here, the colour among them, keep their defaults.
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

// Readies slot 7 for this frame's 3D; collecting_parts must be set. It relies on parts_end having
// left in row_spans the half-open span of each row that may hold anything but pixel_empty.
void karvex::parts_begin(bitmap_rgb32& frame) {
  picture::gpu_parts& parts = *collecting_parts;
  const int32_t w = frame.width, h = frame.height;
  // With the flag set, or spans kept for another height, the old contents cannot be located, so
  // every row is cleared across its full width.
  if (geometry.whole_picture_dirty || row_spans.size() != static_cast<size_t>(h)) {
    layers.run_rows(h, [&](int first, int end) {
      for (int y = first; y < end; ++y)
        std::fill(frame.row(y), frame.row(y) + w, picture::pixel_empty);
    });
    row_spans.assign(static_cast<size_t>(h), {0, static_cast<int16_t>(w)});
    parts.full_3d_upload = true;
  } else {
    // Only last frame's spans are cleared, since the pixels outside them are already empty. A span
    // of 100 to 200 costs 100 writes, whatever the frame's width.
    layers.run_rows(h, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        const auto [b, e] = row_spans[static_cast<size_t>(y)];
        // The second clamp starts at x0, so a reversed or outlying span becomes an empty fill
        // instead of a write outside the row.
        const int32_t x0 = std::clamp<int32_t>(b, 0, w), x1 = std::clamp<int32_t>(e, x0, w);
        std::fill(frame.row(y) + x0, frame.row(y) + x1, picture::pixel_empty);
      }
    });
    parts.full_3d_upload = false;
  }
  renderer.raster.dirty_rows = {};
  // The slot holds a bare pointer, so the frame must not be resized while the parts are in use.
  // Its version stays 0; changes are told through full_3d_upload and dirty_rects.
  parts.slots[picture::slot_3d] = {frame.pixels.data(), w, h, w, 0};
  picture::part_placement backdrop =
      whole_placement(picture::solid_slot, 0, 0, static_cast<float>(w), static_cast<float>(h));
  backdrop.src_w = backdrop.src_h = 0;
  backdrop.colour = palette_colours[0] & 0xffffff;
  parts.placements.push_back(backdrop);
}

// Runs after the 3D is drawn. Each row's old span is joined with its new one, so pixels that
// vanished are uploaded as well as those that appeared: 100 to 200 last frame and 150 to 260 now
// mark 100 to 260, while 150 to 260 is kept for the next clear.
void karvex::parts_end(bitmap_rgb32& frame) {
  picture::gpu_parts& parts = *collecting_parts;
  const int32_t w = frame.width, h = frame.height;
  if (row_spans.size() != static_cast<size_t>(h)) row_spans.assign(static_cast<size_t>(h), {0, 0});
  const int groups = (h + group_rows - 1) / group_rows;
  std::vector<picture::dirty_rect> found(static_cast<size_t>(groups));
  const render3d::row_range& dirty = renderer.raster.dirty_rows;
  const int32_t first_dirty = std::max(dirty.first, 0);
  const int32_t last_dirty = std::min(dirty.last, h - 1);
  // Each job writes only its own groups' entries in found and the spans of their rows, so the jobs
  // need no lock.
  layers.run_rows(groups, [&](int first, int end) {
    for (int g = first; g < end; ++g) {
      // Starts inside out, left edge at w and right edge at 0, so the first span sets both edges
      // and a group without any is recognised by x0 >= x1.
      picture::dirty_rect r{w, g * group_rows, 0, std::min((g + 1) * group_rows, h)};
      for (int y = r.y0; y < r.y1; ++y) {
        auto& span = row_spans[static_cast<size_t>(y)];
        if (span.first < span.second) {
          r.x0 = std::min<int32_t>(r.x0, span.first);
          r.x1 = std::max<int32_t>(r.x1, span.second);
        }
        // Must follow the reading of the old span above. Rows outside the drawn range keep this
        // empty span, which is right because parts_begin has cleared them.
        span = {0, 0};
        if (y < first_dirty || y > last_dirty) continue;
        const uint32_t* row = frame.row(y);
        int32_t lo = 0;
        while (lo < w && row[lo] == picture::pixel_empty) ++lo;
        if (lo == w) continue;
        // Needs no bound: the forward scan has already found a filled pixel at lo, where this one
        // stops at the latest.
        int32_t hi = w - 1;
        while (row[hi] == picture::pixel_empty) --hi;
        span = {static_cast<int16_t>(lo), static_cast<int16_t>(hi + 1)};
        r.x0 = std::min(r.x0, lo);
        r.x1 = std::max(r.x1, hi + 1);
      }
      found[static_cast<size_t>(g)] = r;
    }
  });
  if (!parts.full_3d_upload) {
    for (const picture::dirty_rect& r : found) {
      if (r.x0 >= r.x1) continue;
      // Joins two rectangles when their bounding box adds at most 80000 pixels. Two 32-row
      // neighbours at columns 0 to 100 and 900 to 1000 have 6400 pixels and a box of 64000, so
      // they join; with the second at 1900 to 2000 the box is 128000 and they stay apart.
      if (!parts.dirty_rects.empty()) {
        picture::dirty_rect& last = parts.dirty_rects.back();
        // Runs from the top of the earlier rectangle to the bottom of this one, so unchanged
        // groups skipped between them are taken in too.
        const picture::dirty_rect both{std::min(last.x0, r.x0), last.y0, std::max(last.x1, r.x1),
                                       r.y1};
        if (area(r) + area(last) + 80000.0 >= area(both)) {
          last = both;
          continue;
        }
      }
      parts.dirty_rects.push_back(r);
    }
  }
  geometry.whole_picture_dirty = false;
}

// Builds the picture in memory from the parts. The slots' pointers must still be valid, and
// negative sizes count as zero. Each job fills separate rows of out, which is sized before they
// start.
void karvex::compose_cpu(const picture::gpu_parts& parts, int w, int h,
                         std::vector<unsigned>& out) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  out.resize(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  layers.run_rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y)
      picture::compose_row(parts, y, 0, w, out.data() + static_cast<size_t>(y) * w);
  });
}

void karvex::screen_update_parts() {
  // Dropped before any drawing, so the last frame's parts cannot be taken for this one's.
  frame_parts = nullptr;
  geometry.picture_ready = false;
  picture_in_parts = false;
  bitmap_rgb32& frame = geometry.frame_bitmap;
  // The 3D is drawn on the CPU into slot 7; the plain one-scale 4:3 picture
  // gains nothing from parts.
  const bool plain = geometry.render_scale == 1 && geometry.side_width == 0;
  if (!compose_parts || plain) {
    screen_update(frame, frame.whole());
    return;
  }
  // The list is emptied and the refusal cleared before drawing, because both are filled in while
  // screen_update runs with collecting_parts set.
  own_parts.clear();
  collecting_parts = &own_parts;
  renderer.raster.parts_refused = false;
  screen_update(frame, frame.whole());
  collecting_parts = nullptr;
  // A refusal may come after some parts were collected, so they are thrown away and the frame is
  // drawn again, now with collecting_parts null.
  if (renderer.raster.parts_refused) {
    own_parts.clear();
    redrawing = true;
    screen_update(frame, frame.whole());
    redrawing = false;
    geometry.whole_picture_dirty = true;  // the next parts frame starts from a clear slot 7
    return;
  }
  // Points at a member that the next parts frame clears, so a reader must be done with it by then.
  frame_parts = &own_parts;
  geometry.picture_ready = true;
  picture_in_parts = true;
}

// Runs the waiting callback at most once and tells whether it ran. A refused, plain or repeated
// drawing leaves it waiting.
bool karvex::hand_off_parts() {
  if (!parts_hand_off || collecting_parts == nullptr || renderer.raster.parts_refused ||
      redrawing || layers.offset_layer.active)
    return false;
  last_quads_drawn = renderer.raster.quads_drawn;
  // Taken out and nulled before the call, so the callback may install a successor without having
  // it erased on return. The null is explicit because a moved-from function has no specified
  // state.
  std::function<void()> hand_off = std::move(parts_hand_off);
  parts_hand_off = nullptr;
  hand_off();
  return true;
}

// Blends the listed layers at one scale into target, later ones over earlier ones. The key avoids
// drawing when no input changed; the version rises only when the pixels differ, so an unchanged
// picture keeps its number.
void karvex::layer_buffer(bitmap_rgb32& target, uint64_t& key, uint64_t& version,
                          std::initializer_list<int> list) {
  const int32_t w1 = geometry.one_scale_width();
  const int32_t side = geometry.side_width;
  std::array<const tiles::layer_cache_entry*, 8> entries{};
  size_t count = 0;
  uint64_t k = util::fnv1a64_step(util::fnv1a64_start, static_cast<uint64_t>(side));
  k = util::fnv1a64_step(k, geometry.wide_frame ? 1 : 0);
  for (int n : list) {
    // Layers beyond the eighth are left out of both the key and the picture.
    if (count == entries.size()) break;
    const tiles::layer_cache_entry& entry = layers.layer_cache(n, 0);
    entries[count++] = &entry;
    k = util::fnv1a64_step(k, entry.version);
  }
  // The width is checked as well, so a target of another size is redrawn even if the key agrees.
  if (k == key && target.width == w1) return;
  key = k;
  // The calling thread's scratch; the row jobs on other threads reach it by reference.
  thread_local bitmap_rgb32 thread_scratch;
  bitmap_rgb32& scratch = thread_scratch;
  if (scratch.width != w1 || scratch.height != picture::native_height)
    scratch.resize(w1, picture::native_height);
  layers.run_rows(picture::native_height, [&](int first, int end) {
    for (int32_t y = first; y < end; ++y) {
      uint32_t* to = scratch.row(y);
      std::fill(to, to + w1, tiles::no_pixel);
      for (size_t i = 0; i < count; ++i) {
        const tiles::layer_cache_entry& entry = *entries[i];
        const bitmap_rgb32& source = entry.picture;
        // A layer picture of another width, or with too few rows, adds nothing, which keeps the
        // reads below inside it.
        if (source.width != w1 || source.height < picture::native_height) continue;
        int32_t x0 = 0, x1 = w1;
        if (static_cast<size_t>(y) < entry.row_start.size() &&
            static_cast<size_t>(y) < entry.row_end.size()) {
          x0 = std::clamp<int32_t>(entry.row_start[y], 0, w1);
          x1 = std::clamp<int32_t>(entry.row_end[y], x0, w1);
        }
        const uint32_t* from = source.row(y);
        for (int32_t x = x0; x < x1; ++x) {
          if (from[x] != tiles::no_pixel) tiles::layer_blend(to[x], from[x]);
        }
        // Flagged rows carry the edge pixels of the native picture out to both sides. With a side
        // of 80, columns 0 to 79 take the pixel of column 80. This is a fill and not a blend, so
        // it replaces what earlier layers put there.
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
  if (target.width == w1 && target.height == scratch.height && target.pixels == scratch.pixels)
    return;
  // Swapping avoids a copy and leaves the old buffer as the next scratch. The target's pixel
  // address changes, so slots must be filled after this call.
  std::swap(target, scratch);
  version += 1;
}

void karvex::add_lower_layer_parts() {
  picture::gpu_parts& parts = *collecting_parts;
  const int32_t s = geometry.render_scale;
  const int32_t w1 = geometry.one_scale_width();
  const bitmap_rgb32& frame = geometry.frame_bitmap;
  const auto fw = static_cast<float>(frame.width);
  const auto fh = static_cast<float>(s * picture::native_height);
  const bool stretch = geometry.side_width > 0 && geometry.wide_frame && presentation != nullptr &&
                       presentation->stretch_sky;
  const tiles::layer_inputs& in = layers.inputs;
  const bool moved = in.smoothed_scroll_x != 0.0f || in.smoothed_scroll_y != 0.0f ||
                     layers.offset_layer.active || in.smoothed_row_scroll != nullptr ||
                     in.replay_camera_active;
  // Stretched and shifted layers have no parts of their own here: the frame
  // is drawn in the plain form instead.
  if (stretch || moved) {
    renderer.raster.parts_refused = true;
    return;
  }
  // Stretches a one-scale picture over the whole frame. Placements are listed in the order of the
  // calls: sky, backdrop, then the lower layers.
  const auto place = [&](int slot, const bitmap_rgb32& picture, uint64_t version) {
    parts.slots[static_cast<size_t>(slot)] = {picture.pixels.data(), picture.width, picture.height,
                                              picture.width, version};
    parts.placements.push_back(whole_placement(slot, static_cast<float>(w1),
                                               static_cast<float>(picture::native_height), fw, fh));
  };
  const tiles::layer_cache_entry& sky = layers.layer_cache(6, tiles::opaque_flag);
  place(0, sky.picture, sky.version);
  place(1, layers.backdrop_picture(tiles::opaque_flag), layers.layer_pass_version);
  if (!free_camera_on && !isolated_playback) {
    layer_buffer(lower_parts, lower_key, lower_version, {2, 0});
    place(4, lower_parts, lower_version);
  }
}

// Empties overlay pixels inside the 3D rectangle wherever an upper layer pixel is visible, then
// lists the overlay at its own size.
void karvex::add_overlay_parts(const rectangle& clip) {
  picture::gpu_parts& parts = *collecting_parts;
  const render3d::raster_state& raster = renderer.raster;
  const rectangle r{std::max(clip.min_x, raster.parts_3d_rect.min_x),
                    std::min(clip.max_x, raster.parts_3d_rect.max_x),
                    std::max(clip.min_y, raster.parts_3d_rect.min_y),
                    std::min(clip.max_y, raster.parts_3d_rect.max_y)};
  const int32_t s = std::max(geometry.render_scale, 1);
  // Both rectangles include their last row and column, so a minimum above the maximum means no
  // overlap and would give a row count of zero or less.
  if (r.min_x <= r.max_x && r.min_y <= r.max_y && upper_layers.height > 0) {
    layers.run_rows(r.max_y - r.min_y + 1, [&](int first, int end) {
      for (int y = r.min_y + first; y < r.min_y + end; ++y) {
        if (y >= overlay_picture.height || y / s >= upper_layers.height) continue;
        const uint32_t* upper = upper_layers.row(y / s);
        uint32_t* row = overlay_picture.row(y);
        for (int32_t x = r.min_x; x <= r.max_x && x < overlay_picture.width; ++x) {
          // One upper pixel covers s by s overlay pixels: at scale 2, columns 100 and 101 both
          // read column 50.
          const int32_t ux = x / s;
          if (ux < upper_layers.width && upper_visible(upper[ux])) row[x] = picture::pixel_empty;
        }
      }
    });
  }
  // Rises on every call, even when the loop above emptied nothing.
  overlay_version += 1;
  const int32_t w = overlay_picture.width, h = overlay_picture.height;
  parts.slots[9] = {overlay_picture.pixels.data(), w, h, w, overlay_version};
  parts.placements.push_back(whole_placement(9, static_cast<float>(w), static_cast<float>(h),
                                             static_cast<float>(w), static_cast<float>(h)));
}
