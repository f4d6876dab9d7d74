// The placements laid out once for a whole output picture. Output positions
// are whole numbers whose float values grow with them, so the columns (and
// rows) a placement's destination covers under the single-precision compares
// of the pixel rule form one run, found at its two ends; the slot column of
// each covered output column is worked out once for all rows.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "video/picture/picture_parts.h"

namespace picture {
namespace {

// The first position p in [0, limit] whose float value is at least `bound`;
// limit when there is none (a NaN bound included).
int32_t first_at_least(float bound, int32_t limit) {
  if (!(bound > 0.0f)) return bound <= 0.0f ? 0 : limit;
  if (!(bound <= static_cast<float>(limit))) return limit;
  auto p = static_cast<int32_t>(std::min<double>(std::ceil(static_cast<double>(bound)), limit));
  // Past 2^24 neighbouring positions share a float value, and one below the
  // whole number `bound` may round up to it.
  while (p > 0 && static_cast<float>(p - 1) >= bound) --p;
  return p;
}

// The positions [first, end) within [0, limit) that lie in [start, start +
// size) by the pixel rule's compares: start <= p and p < start + size.
std::pair<int32_t, int32_t> covered(float start, float size, int32_t limit) {
  const float end = start + size;
  const int32_t first = first_at_least(start, limit);
  const int32_t past = std::isnan(end) ? 0 : first_at_least(end, limit);
  return {first, std::max(first, past)};
}

}  // namespace

composition_plan::composition_plan(const gpu_parts& parts, int w, int h) : width_(std::max(w, 0)) {
  const int32_t height = std::max(h, 0);
  placements_.reserve(parts.placements.size());
  for (const part_placement& p : parts.placements) {
    laid_placement laid;
    laid.placement = &p;
    if (p.slot >= slot_count) continue;
    if (p.slot >= 0) {
      laid.slot = &parts.slots[static_cast<size_t>(p.slot)];
      if (laid.slot->pixels == nullptr) continue;
    }
    std::tie(laid.x0, laid.x1) = covered(p.dst_x, p.dst_w, width_);
    laid.x0 = std::max(laid.x0, p.clip_x0);
    laid.x1 = std::min(laid.x1, p.clip_x1);
    std::tie(laid.y0, laid.y1) = covered(p.dst_y, p.dst_h, height);
    if (laid.x0 >= laid.x1 || laid.y0 >= laid.y1) continue;
    if (laid.slot != nullptr) {
      laid.first_column = columns_.size();
      const float kx = p.src_w / p.dst_w;
      const auto slot_width = static_cast<float>(laid.slot->width);
      for (int32_t x = laid.x0; x < laid.x1; ++x) {
        const float u = source_position(static_cast<float>(x), p.dst_x, kx, p.src_x);
        // Outside the slot, NaN included.
        columns_.push_back(u >= 0.0f && u < slot_width ? static_cast<int32_t>(u) : -1);
      }
    }
    placements_.push_back(laid);
  }
}

void composition_plan::compose_row(int y, uint32_t* out) const {
  std::fill(out, out + width_, 0u);
  const auto fy = static_cast<float>(y);
  for (const laid_placement& laid : placements_) {
    if (y < laid.y0 || y >= laid.y1) continue;
    const part_placement& p = *laid.placement;
    if (laid.slot == nullptr) {
      std::fill(out + laid.x0, out + laid.x1, p.colour & 0xffffff);
      continue;
    }
    const part_slot& slot = *laid.slot;
    const float v = source_position(fy, p.dst_y, p.src_h / p.dst_h, p.src_y);
    if (!(v >= 0.0f && v < static_cast<float>(slot.height))) continue;
    const uint32_t* texels = slot.pixels + static_cast<int64_t>(v) * slot.stride;
    const int32_t* column = columns_.data() + laid.first_column;
    for (int32_t x = laid.x0; x < laid.x1; ++x, ++column) {
      if (*column < 0) continue;
      const uint32_t t = texels[*column];
      if ((t >> 24) == 0xff) continue;
      out[x] = texel_over(out[x], t) & 0xffffff;
    }
  }
}

}  // namespace picture
