// The 3D pixel rule: opaque spans, the checkerboard of translucent quads at
// render scale 1, marker and blended pixels above it, and shadows that fall
// only on the quads that receive them.
#include <algorithm>

#include "video/render3d/raster_state.h"

namespace render3d {

namespace {

// Cuts a span to the bitmap; false when nothing is left.
bool cut_to_bitmap(const bitmap_rgb32& bitmap, int32_t& first, int32_t& last, int32_t row) {
  if (row < 0 || row >= bitmap.height) return false;
  // Both ends are inclusive and are changed in the caller's variables.
  first = std::max(first, 0);
  last = std::min(last, bitmap.width - 1);
  return last >= first;
}

// The tag makes the span writers below leave the pixel alone afterwards, so it is blended only
// once.
uint32_t blend(uint32_t below, uint32_t colour) {
  return (half_colour(below) + half_colour(colour)) | picture::pixel_blended_tag;
}

// Used where the pixel is still empty and there is no colour below to blend with.
uint32_t marker(uint32_t colour) {
  return half_colour(colour) | picture::pixel_marker_tag;
}

// A captured run is kept as the fill made it; nothing is drawn.
bool captured(draw_context& ctx, int32_t first, int32_t last, int32_t row) {
  if (ctx.span_capture == nullptr) return false;
  if (last >= first) ctx.span_capture->push_back({ctx.capture_polygon, row, first, last});
  return true;
}

}  // namespace

void write_span(draw_context& ctx, int32_t first, int32_t last, int32_t row, uint32_t colour) {
  // Comes before the cut, so a captured run keeps the parts outside the bitmap.
  if (captured(ctx, first, last, row)) return;
  if (!cut_to_bitmap(*ctx.bitmap, first, last, row)) return;
  uint32_t* pixels = ctx.bitmap->row(row);
  if (ctx.tracer != nullptr) {
    for (int32_t x = first; x <= last; ++x) pixels[x] = ctx.tracer->shade(colour, x, row);
    return;
  }
  std::fill(pixels + first, pixels + last + 1, colour);
}

void write_translucent_span(draw_context& ctx, int32_t first, int32_t last, int32_t row,
                            uint32_t colour) {
  if (captured(ctx, first, last, row)) return;
  if (!ctx.scaled_picture) {
    if (!cut_to_bitmap(*ctx.bitmap, first, last, row)) return;
    uint32_t* pixels = ctx.bitmap->row(row);
    const uint32_t value = colour & 0xffffff;
    // Starts on the first x whose parity matches the row and takes every second pixel: row 3 from
    // x = 4 writes 5, 7, 9, and row 2 writes 4, 6, 8.
    for (int32_t x = first + ((first ^ row) & 1); x <= last; x += 2) pixels[x] = value;
    return;
  }
  // Widened before the cut, so the row counts even if no pixel changes; write_shadow_span widens
  // only for pixels it writes.
  ctx.marker_rows.widen(row);
  if (!cut_to_bitmap(*ctx.bitmap, first, last, row)) return;
  uint32_t* pixels = ctx.bitmap->row(row);
  for (int32_t x = first; x <= last; ++x) {
    uint32_t& p = pixels[x];
    if (p == picture::pixel_empty) {
      p = marker(colour);
    } else if (!(p & picture::pixel_blended_tag)) {
      p = blend(p, colour);
    }
  }
}

void write_shadow_span(draw_context& ctx, int32_t first, int32_t last, int32_t row,
                       uint32_t colour) {
  if (!cut_to_bitmap(*ctx.bitmap, first, last, row)) return;
  const raster_state& shared = *ctx.shared;
  uint32_t* pixels = ctx.bitmap->row(row);
  // Stamps only count for the picture they were laid out for.
  const bool stamped =
      shared.owner_width == ctx.bitmap->width &&
      shared.owner_buffer.size() >= static_cast<size_t>(ctx.bitmap->width) * ctx.bitmap->height;
  const int32_t* stamps =
      stamped ? shared.owner_buffer.data() + static_cast<size_t>(row) * shared.owner_width
              : nullptr;
  const int64_t receivers = static_cast<int64_t>(shared.shadow_receivers.size());
  for (int32_t x = first; x <= last; ++x) {
    uint32_t& p = pixels[x];
    if (p == picture::pixel_empty) {
      ctx.marker_rows.widen(row);
      p = marker(colour);
      continue;
    }
    if (p & picture::pixel_blended_tag) continue;
    // Undoes the stamp made in dispatch_span: with base 100, position 7 is stored as 108 and comes
    // back as 7. A stamp left from below the base, say 60, gives -41 and names no quad.
    const int64_t drawn = stamps ? int64_t{stamps[x]} - shared.owner_stamp_base - 1 : -1;
    // Only a known quad whose receiver entry is 0 refuses the shadow; pixels with no usable stamp
    // take it.
    if (drawn >= 0 && drawn < receivers && shared.shadow_receivers[drawn] == 0) continue;
    ctx.marker_rows.widen(row);
    p = blend(p, colour);
  }
}

void dispatch_span(draw_context& ctx, bool float_fill, int32_t row, int32_t first, int32_t last,
                   uint32_t colour) {
  const bool translucent = (colour & colour_translucent) != 0;
  // Outside a shadow pass, or for a fill that is not float, only the translucent bit picks the
  // writer and no stamps are made.
  if (!float_fill || ctx.shared->shadow_pass == 0) {
    if (translucent) {
      write_translucent_span(ctx, first, last, row, colour);
    } else {
      write_span(ctx, first, last, row, colour);
    }
    return;
  }
  if (ctx.shadow) {
    write_shadow_span(ctx, first, last, row, colour);
  } else if (translucent) {
    // Leaves the stamps alone, so the opaque quad underneath still decides whether a later shadow
    // falls here.
    write_translucent_span(ctx, first, last, row, colour);
  } else {
    raster_state& shared = *ctx.shared;
    // The cut works on copies because write_span needs the full run for capture and does its own
    // cut.
    int32_t a = first, b = last;
    if (cut_to_bitmap(*ctx.bitmap, a, b, row) && shared.owner_width == ctx.bitmap->width &&
        shared.owner_buffer.size() >= static_cast<size_t>(ctx.bitmap->width) * ctx.bitmap->height) {
      int32_t* stamps = shared.owner_buffer.data() + static_cast<size_t>(row) * shared.owner_width;
      // Records which quad owns these pixels, for write_shadow_span to look up; the stamps must
      // therefore be written before the shadows that fall on them.
      std::fill(stamps + a, stamps + b + 1, ctx.quad_position + shared.owner_stamp_base + 1);
    }
    write_span(ctx, first, last, row, colour);
  }
}

}  // namespace render3d
