// The sky drawn across the frame (whole rows, wrapped or stretched) or as
// strips of parts, and the side backdrop of 4:3 frames tinted to the game's
// edge colours.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "board/game/records.h"
#include "video/sky/sky.h"

namespace sky {
namespace {

// Stands for a position in backdrop_sources_ that holds no tile record; the source lambda in
// draw_sky also returns it for positions past the end of that vector.
constexpr int32_t no_source = -1;
// Sky offsets beyond this draw the sky unshifted: nothing draws them.
constexpr float offset_limit = 1048576.0f;

// The % operator keeps the sign of the dividend, so m is added before the second %. With a = -8
// and m = 2048 the result is 2040. m must be positive.
int32_t positive_mod(int64_t a, int64_t m) {
  return static_cast<int32_t>(((a % m) + m) % m);
}

}  // namespace

// Counts the pixels of one row of the front picture by colour and returns the most frequent one,
// or 0 when the row is not wholly inside the picture. The width follows shown_sky_scale, so
// sky_front must already hold the picture of that scale.
uint32_t sky_state::sky_row_colour(int32_t row) const {
  const int32_t width = 2048 * shown_sky_scale;
  if (width <= 0 || row < 0 || static_cast<size_t>(row + 1) * width > sky_front.size()) return 0;
  std::unordered_map<uint32_t, int32_t> counts;
  const uint32_t* p = sky_front.data() + static_cast<size_t>(row) * width;
  uint32_t best = p[0];
  int32_t best_count = 0;
  // Ties go to the colour that reached the count first.
  for (int32_t x = 0; x < width; ++x) {
    const int32_t n = ++counts[p[x]];
    if (n > best_count) {
      best_count = n;
      best = p[x];
    }
  }
  return best;
}

// Searches down the middle column for the first line that shows a row of the sky, and places all
// other rows of the picture relative to that one. It relies on match_sky having set frame_sky and
// sky_offset for the frame.
void sky_state::draw_sky(bitmap_rgb32& frame, float dx, float dy) {
  const game::presentation* presentation = inputs.presentation;
  if (frame_sky < 0 || presentation == nullptr) return;
  const int32_t s = inputs.render_scale;
  const int32_t art = frame_sky;
  // Scales at once, on the caller's time, when the front picture is not this art at this scale.
  if (art != shown_sky || s != shown_sky_scale) scale_sky(art);
  const int32_t rows = sky_arts[static_cast<size_t>(art)].rows;
  const int32_t big_w = 2048 * s, big_h = 8 * rows * s;
  // The row copies below use raw pointers into sky_front, so its full size is checked once here.
  if (sky_front.size() < static_cast<size_t>(big_w) * big_h) return;
  const int32_t side = inputs.side_width;
  const int32_t one_w = 496 + 2 * side;
  const size_t middle = static_cast<size_t>(side) + 248;
  const auto source = [&](int32_t line) {
    const size_t at = static_cast<size_t>(line) * one_w + middle;
    return at < backdrop_sources_.size() ? backdrop_sources_[at] : no_source;
  };
  int32_t n = -1, ys = 0;
  for (int32_t line = 0; line < 384 && n < 0; ++line) {
    const int32_t record = source(line);
    // A record holds the tilemap column in bits 0 to 8, the tilemap row in bits 9 to 17 and the
    // tilemap number above them.
    if (record == no_source ||
        (static_cast<uint32_t>(record) >> 18) != static_cast<uint32_t>(presentation->sky_tilemap))
      continue;
    // Turns the tilemap row into a row of the art: row 40 with sky_first_row 2 gives 40 - 16 = 24.
    const int64_t y = ((record >> 9) & 0x1ff) - 8 * int64_t{presentation->sky_first_row};
    if (y >= 0 && y < 8 * rows) {
      n = line;
      ys = static_cast<int32_t>(y);
    }
  }
  if (n < 0) return;
  // Offsets from the smoothed scroll and the cameras: one that is not finite
  // or lies beyond any sky is taken as none.
  if (!(std::fabs(dx) <= offset_limit)) dx = 0.0f;
  // The negated <= is also true for NaN, which a plain > would let through to the integer casts
  // below.
  if (!(std::fabs(dy) <= offset_limit)) dy = 0.0f;
  const auto sf = static_cast<float>(s);
  // The 0.001 keeps float error from moving the sky a whole pixel: 3.0004 still rounds up to 3
  // here, and 2.9996 still rounds down to 3 on the next line.
  const auto tx = static_cast<int32_t>(std::ceil(dx * sf - 0.001f));
  const auto ty = static_cast<int32_t>(std::floor(sf * dy + 0.001f));
  const bool stretch =
      presentation->sky_enlarged_only && side > 0 && inputs.wide_frame && presentation->stretch_sky;
  // A stretched sky starts at the game's own left edge; otherwise the frame starts side columns
  // further left, and so does the sky.
  const int64_t v = stretch ? sky_offset : sky_offset - side;
  const int32_t x0 = positive_mod(tx + int64_t{s} * v, big_w);
  // Added to a frame row, y0 gives the picture row. With s = 2, n = 10, ys = 24 and ty = 0 it is
  // 28, so frame row 20 reads picture row 48, which is 24 * 2.
  const int32_t y0 = s * (ys - n) + ty;
  // Must come after scale_sky, because the edge colours are read from the front picture.
  if (colours_art != art || colours_scale != s) {
    sky_top_colour = sky_row_colour(0);
    sky_bottom_colour = sky_row_colour(big_h - 1);
    colours_art = art;
    colours_scale = s;
  }
  if (inputs.parts != nullptr) {
    add_sky_parts(art, x0, y0, ty, stretch);
    return;
  }
  const int32_t fw = frame.width;
  if (stretch) {
    sky_column_map.resize(static_cast<size_t>(fw));
    for (int32_t j = 0; j < fw; ++j) {
      // Maps the centre of each frame column into 496 * s source columns. With s = 2 and fw =
      // 1280, column 0 reads source column 0 and column 1279 reads 991.
      const auto c = static_cast<int64_t>((static_cast<float>(j) + 0.5f) * 496.0f * sf /
                                          static_cast<float>(fw));
      sky_column_map[j] = positive_mod(c + x0, big_w);
    }
  }
  const int32_t frame_rows = std::min(s * 384, frame.height);
  // Each call writes only the frame rows of its own range and reads shared values, so ranges do
  // not depend on one another.
  inputs.rows(frame_rows, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const int64_t line = std::clamp<int64_t>(
          static_cast<int64_t>(std::floor(static_cast<double>(ty + int64_t{i}) / s)), 0, 383);
      if (source(static_cast<int32_t>(line)) == no_source) continue;
      uint32_t* out = frame.row(i);
      const int64_t c = int64_t{i} + y0;
      if (c < 0 || c >= big_h) {
        std::fill(out, out + fw, c < 0 ? sky_top_colour : sky_bottom_colour);
        continue;
      }
      const uint32_t* from = sky_front.data() + static_cast<size_t>(c) * big_w;
      if (stretch) {
        for (int32_t j = 0; j < fw; ++j) out[j] = from[sky_column_map[j]];
        continue;
      }
      // The first run ends at the picture's right edge and later ones start at column 0. With
      // big_w = 4096, x0 = 4000 and fw = 1000 the runs are 96 and 904 pixels.
      int32_t done = 0, d = x0;
      while (done < fw) {
        const int32_t run = std::min(big_w - d, fw - done);
        std::copy(from + d, from + d + run, out + done);
        done += run;
        d = 0;
      }
    }
  });
}

// Makes the same choice for each row as the loop in draw_sky, but joins neighbouring rows of one
// kind into a strip. A change to the row rules has to be made in both places.
void sky_state::add_sky_parts(int32_t art, int32_t x0, int32_t y0, int32_t row_shift,
                              bool stretch) {
  picture::gpu_parts& parts = *inputs.parts;
  const int32_t s = inputs.render_scale;
  const int32_t side = inputs.side_width;
  const int32_t big_w = 2048 * s;
  const int32_t big_h = 8 * s * sky_arts[static_cast<size_t>(art)].rows;
  const int32_t fw = 2 * s * (side + 248);
  // The slot points into sky_front without copying it, so the front picture must stay in place
  // while the parts are used.
  parts.slots[6] = {sky_front.data(), big_w, big_h, big_w, sky_front_sequence};
  const int32_t fill = stretch ? s * 496 : fw;
  // Strips are cut in source columns and widened by this ratio; it is 1 when the sky is not
  // stretched.
  const float ratio = static_cast<float>(fw) / static_cast<float>(fill);
  const int32_t one_w = 496 + 2 * side;
  // Gives 0 for a row without backdrop, 1 for a row inside the picture, 2 for one above it and 3
  // for one below it.
  const auto row_class = [&](int32_t i) {
    const int64_t r = std::clamp<int64_t>(
        static_cast<int64_t>(std::floor(static_cast<double>(int64_t{i} + row_shift) / s)), 0, 383);
    const size_t at = static_cast<size_t>(r) * one_w + side + 248;
    if (at >= backdrop_sources_.size() || backdrop_sources_[at] == no_source) return 0;
    const int64_t a = int64_t{i} + y0;
    return a < 0 ? 2 : a >= big_h ? 3 : 1;
  };
  const int32_t rows = 384 * s;
  int32_t r0 = 0;
  while (r0 < rows) {
    const int kind = row_class(r0);
    int32_t r1 = r0 + 1;
    while (r1 < rows && row_class(r1) == kind) ++r1;
    picture::part_placement p;
    p.dst_y = static_cast<float>(r0);
    p.dst_h = static_cast<float>(r1 - r0);
    if (kind == 2 || kind == 3) {
      p.dst_w = static_cast<float>(fw);
      p.colour = kind == 2 ? sky_top_colour : sky_bottom_colour;
      parts.placements.push_back(p);
    } else if (kind == 1) {
      p.slot = 6;
      p.src_y = static_cast<float>(y0 + r0);
      p.src_h = static_cast<float>(r1 - r0);
      int32_t e = 0, d = x0;
      while (e < fill) {
        const int32_t n = std::min(big_w - d, fill - e);
        p.src_x = static_cast<float>(d);
        p.src_w = static_cast<float>(n);
        p.dst_x = static_cast<float>(e) * ratio;
        p.dst_w = static_cast<float>(n) * ratio;
        parts.placements.push_back(p);
        e += n;
        d = 0;
      }
    }
    r0 = r1;
  }
}

// After a resize the remembered backdrop becomes -2, which no valid index equals, so the next
// draw_screen_sides cannot skip painting.
bitmap_rgb32& sky_state::side_picture(int32_t width, int32_t height) {
  if (side_bitmap.width != width || side_bitmap.height != height) {
    side_bitmap.resize(width, height);
    std::fill(side_bitmap.pixels.begin(), side_bitmap.pixels.end(), 0xff000000u);
    side_drawn_backdrop = -2;
  }
  return side_bitmap;
}

// Compares the game's outermost eight columns on each side with the art just beyond that edge, and
// paints each side with the resulting channel ratios.
void sky_state::draw_screen_sides(bitmap_rgb32& target, const bitmap_rgb32& layer) {
  if (side_backdrop < 0 || static_cast<size_t>(side_backdrop) >= named_backdrops.size()) return;
  const named_backdrop& picture = named_backdrops[static_cast<size_t>(side_backdrop)];
  const int32_t wp = picture.width, hp = picture.height;
  if (wp <= 0 || hp <= 0 || picture.pixels.size() < static_cast<size_t>(wp) * hp) return;
  const double k = static_cast<double>(hp) / 384.0;
  const int32_t s = inputs.render_scale;
  const int32_t w = inputs.side_width;
  const auto at = [&](double column, double row) {
    const auto x = static_cast<int32_t>(std::clamp<double>(column, 0, wp - 1));
    const auto y = static_cast<int32_t>(std::clamp<double>(row, 0, hp - 1));
    return picture.pixels[static_cast<size_t>(y) * wp + static_cast<size_t>(x)];
  };
  std::array<float, 6> tints{1, 1, 1, 1, 1, 1};
  const bool layer_fits = layer.width >= 496 + 2 * w && layer.height >= 384 && w > 0;
  for (int side = 0; side < 2 && layer_fits; ++side) {
    double game[3] = {0, 0, 0}, art[3] = {0, 0, 0};
    int64_t samples = 0;
    for (int32_t y = 0; y < 384; y += 2) {
      for (int32_t c = 0; c < 8; ++c) {
        // Game columns run inwards from the edge while u runs outwards, so the pairs mirror each
        // other about the edge.
        const int32_t column = side == 0 ? w + c : w + 495 - c;
        const double u = side == 0 ? -(c + 0.5) : 496.5 + c;
        const uint32_t g = layer.row(y)[column];
        // Opaque black game pixels are left out of both sums, so they do not darken the tint.
        if (g == 0xff000000) continue;
        const uint32_t a = at(std::trunc((u - 248) * k + wp * 0.5), std::trunc((y + 0.5) * k));
        for (int ch = 0; ch < 3; ++ch) {
          game[ch] += (g >> (16 - 8 * ch)) & 0xff;
          art[ch] += (a >> (16 - 8 * ch)) & 0xff;
        }
        samples += 1;
      }
    }
    float* ratio = tints.data() + 3 * side;
    for (int ch = 0; ch < 3; ++ch) {
      double r = 1.0;
      if (art[ch] > 0) {
        r = game[ch] / art[ch];
        // Ratios within 0.08 of 1 count as no tint: 0.9375 becomes 1, while 0.625 stays.
        if (std::fabs(r - 1.0) < 0.08) r = 1.0;
      }
      ratio[ch] = static_cast<float>(std::clamp(r, 0.0, 2.0));
    }
    if (samples > 0) {
      float lo = 2.0f, hi = 0.0f;
      for (int ch = 0; ch < 3; ++ch) {
        // A channel that is dark in the art gives an unsteady ratio, so it has no say in the
        // spread test.
        if (art[ch] / static_cast<double>(samples) < 16.0) continue;
        lo = std::min(lo, ratio[ch]);
        hi = std::max(hi, ratio[ch]);
      }
      // When the channels disagree this much, no tint fits the art to the game, and zero ratios
      // paint the side black.
      if (hi - lo > 0.5f) std::fill(ratio, ratio + 3, 0.0f);
    }
  }
  if (&target == &side_bitmap) {
    // Only side_bitmap keeps its content between calls; any other target is painted every time.
    if (side_drawn_backdrop == side_backdrop && side_drawn_tints == tints) return;
    side_drawn_backdrop = side_backdrop;
    side_drawn_tints = tints;
    side_version += 1;
  }
  const int32_t tw = target.width;
  const int32_t left_end = std::min(w * s, tw);
  const int32_t right_start = std::min((w + 496) * s, tw);
  const int32_t rows = std::min(384 * s, target.height);
  inputs.rows(rows, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const double t = std::trunc(((i + 0.5) / s) * k);
      uint32_t* out = target.row(i);
      const auto paint = [&](int32_t j, const float* ratio) {
        const uint32_t p = at(std::trunc(((j + 0.5) / s - w - 248) * k + wp * 0.5), t);
        uint32_t v = 0;
        for (int ch = 0; ch < 3; ++ch) {
          // Adds 0.5 to round, and the limit of 255 on the next line keeps a bright channel out of
          // its neighbour's bits: 200 * 1.5 + 0.5 is stored as 255.
          const float c = static_cast<float>((p >> (16 - 8 * ch)) & 0xff) * ratio[ch] + 0.5f;
          v |= static_cast<uint32_t>(std::min(c, 255.0f)) << (16 - 8 * ch);
        }
        out[j] = v;
      };
      for (int32_t j = 0; j < left_end; ++j) paint(j, tints.data());
      for (int32_t j = right_start; j < tw; ++j) paint(j, tints.data() + 3);
    }
  });
}

}  // namespace sky
