// The picture of an art from the game's tiles, and the scaler: taps per axis
// (nearest, linear, box, Catmull-Rom cubic), the softening Gaussian, and the
// two separable passes through a float buffer.
#include <algorithm>
#include <cmath>

#include "base/util/fnv1a.h"
#include "board/game/records.h"
#include "video/picture/picture_geometry.h"
#include "video/sky/sky.h"
#include "video/tiles/tile_generator.h"

namespace sky {
namespace {

int32_t wrap_index(int64_t k, int32_t n) {
  return static_cast<int32_t>(((k % n) + n) % n);
}
int32_t clamp_index(int64_t k, int32_t last) {
  return static_cast<int32_t>(std::clamp<int64_t>(k, 0, last));
}

uint32_t channel(float v) {
  return static_cast<uint32_t>(std::clamp(std::trunc(v + 0.5f), 0.0f, 255.0f));
}

}  // namespace

bool sky_state::soften_flag() const {
  if (!background_filter_) return false;
  const game::presentation* p = inputs.presentation;
  return p == nullptr || !p->sky_enlarged_only || inputs.render_scale > 1;
}

bool sky_state::build_sky_pixels(sky_art& art) {
  const uint32_t* colours = inputs.colours;
  const std::vector<uint16_t>& chars = inputs.tiles->char_ram;
  uint64_t h = util::fnv1a64_start;
  for (int32_t p : art.palettes)
    for (int32_t k = 0; k < 16; ++k) h = util::fnv1a64_step(h, colours[(p * 16 + k) % 8192]);
  for (int32_t c : art.characters)
    for (int32_t k = 0; k < 16; ++k)
      h = util::fnv1a64_step(h, chars[static_cast<size_t>((c * 16 + k) % 0x40000)]);
  if (h == art.built_hash && !art.pixels.empty()) return true;
  const bool replay = inputs.replay_camera_active;
  if (inputs.redrawing && !replay) return false;
  if (h == art.pending_hash) {
    art.pending_count += 1;
    if (art.pending_count < 6 && !replay) return false;
  } else {
    art.pending_hash = h;
    art.pending_count = 1;
    if (!replay) return false;
  }
  const uint64_t start = picture::clock_ns();
  art.width = 2048;
  art.height = 8 * art.rows;
  art.pixels.assign(static_cast<size_t>(art.width) * art.height, 0);
  for (int32_t i = 0; i < art.rows; ++i) {
    for (int32_t j = 0; j < panorama_columns; ++j) {
      const uint16_t w = tile(art, i, j);
      const size_t base = ((size_t{w} * 32) & 0x7ffe0) / 2;
      const uint32_t palette = ((w >> 7) & 0xff) * 16;
      for (int32_t y = 0; y < 8; ++y) {
        const uint32_t v = uint32_t{chars[base + 2 * y]} << 16 | chars[base + 2 * y + 1];
        uint32_t* out = art.pixels.data() + static_cast<size_t>(8 * i + y) * art.width + 8 * j;
        for (int32_t x = 0; x < 8; ++x) {
          const uint32_t nibble = (v >> (28 - 4 * x)) & 15;
          out[x] = colours[(palette + nibble) & 0xfff] & 0xffffff;
        }
      }
    }
  }
  art.built_hash = h;
  if (shown_sky >= 0 && &sky_arts[static_cast<size_t>(shown_sky)] == &art) shown_sky = -1;
  statistics.builds += 1;
  statistics.build_ns += static_cast<int64_t>(picture::clock_ns() - start);
  return true;
}

bool sky_state::sky_pixels_ready(sky_art& art) {
  return art.from_tiles ? build_sky_pixels(art) : true;
}

sky_taps make_taps(int32_t n, int32_t m, filter_type type, bool wrap) {
  sky_taps t;
  t.first.resize(static_cast<size_t>(m));
  t.count.resize(static_cast<size_t>(m));
  const double f = static_cast<double>(n) / m;
  const int32_t last = n - 1;
  const auto index = [&](int64_t k) { return wrap ? wrap_index(k, n) : clamp_index(k, last); };
  for (int32_t i = 0; i < m; ++i) {
    t.first[i] = static_cast<int32_t>(t.taps.size());
    if (type == filter_type::nearest) {
      t.taps.push_back({1.0f, index(static_cast<int64_t>(std::floor((i + 0.5) * f)))});
    } else if (f > 1.0) {
      const double lo = i * f, hi = (i + 1) * f;
      for (auto k = static_cast<int64_t>(std::trunc(lo)); k < static_cast<int64_t>(std::ceil(hi));
           ++k) {
        const double overlap = std::min<double>(k + 1, hi) - std::max<double>(k, lo);
        if (overlap > 0)
          t.taps.push_back(
              {static_cast<float>(overlap / f),
               wrap ? wrap_index(k, n) : static_cast<int32_t>(std::min<int64_t>(k, last))});
      }
    } else if (type == filter_type::linear) {
      double l = (i + 0.5) * f - 0.5;
      if (!wrap) l = std::clamp<double>(l, 0, last);
      const double k = std::floor(l);
      const auto ki = static_cast<int64_t>(k);
      t.taps.push_back({static_cast<float>(1.0 - (l - k)), index(ki)});
      t.taps.push_back({static_cast<float>(l - k), index(ki + 1)});
    } else {
      const double l = (i + 0.5) * f - 0.5;
      const double k = std::floor(l);
      const double u = l - k;
      const auto ki = static_cast<int64_t>(k);
      const double w[4] = {((-0.5 * u + 1) * u - 0.5) * u, (1.5 * u - 2.5) * u * u + 1,
                           ((2 - 1.5 * u) * u + 0.5) * u, (0.5 * u - 0.5) * u * u};
      for (int d = 0; d < 4; ++d) t.taps.push_back({static_cast<float>(w[d]), index(ki - 1 + d)});
    }
    t.count[i] = static_cast<int32_t>(t.taps.size()) - t.first[i];
  }
  return t;
}

std::array<float, 5> soften_weights() {
  std::array<float, 5> w{};
  float sum = 0.0f;
  for (int d = -2; d <= 2; ++d) {
    w[d + 2] = std::exp(-0.5f * static_cast<float>(d * d) / 0.36f);
    sum += w[d + 2];
  }
  for (float& v : w) v /= sum;
  return w;
}

std::vector<uint32_t> soften(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                             const row_runner& runner) {
  const std::array<float, 5> w = soften_weights();
  std::vector<uint32_t> across(pixels.size()), out(pixels.size());
  const auto blur = [&](const uint32_t* const* taps) {
    uint32_t v = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
      float sum = 0.0f;
      for (int d = 0; d < 5; ++d) sum += w[d] * static_cast<float>((*taps[d] >> shift) & 0xff);
      v |= channel(sum) << shift;
    }
    return v;
  };
  runner(height, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint32_t* row = pixels.data() + static_cast<size_t>(y) * width;
      uint32_t* to = across.data() + static_cast<size_t>(y) * width;
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t* taps[5];
        for (int d = 0; d < 5; ++d) taps[d] = row + wrap_index(x + d - 2, width);
        to[x] = blur(taps);
      }
    }
  });
  runner(height, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint32_t* rows[5];
      for (int d = 0; d < 5; ++d)
        rows[d] = across.data() + static_cast<size_t>(clamp_index(y + d - 2, height - 1)) * width;
      uint32_t* to = out.data() + static_cast<size_t>(y) * width;
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t* taps[5];
        for (int d = 0; d < 5; ++d) taps[d] = rows[d] + x;
        to[x] = blur(taps);
      }
    }
  });
  return out;
}

void scale_sky_px(const sky_source& art, int32_t s, bool soften_first, std::vector<uint32_t>& out,
                  const row_runner& runner, std::vector<float>* scratch) {
  const int32_t out_w = 2048 * s;
  const int32_t out_h = 8 * art.rows * s;
  const size_t out_pixels = static_cast<size_t>(out_w) * std::max(out_h, 0);
  if (out_h <= 0 || art.width <= 0 || art.height <= 0 ||
      art.pixels.size() < static_cast<size_t>(art.width) * art.height) {
    out.assign(out_pixels, 0);
    return;
  }
  // The passes below write every output pixel.
  out.resize(out_pixels);
  filter_type type = filter_type::linear;
  std::vector<uint32_t> softened;
  const std::vector<uint32_t>* source = &art.pixels;
  if (art.from_tiles) {
    type = filter_type::nearest;
    if (soften_first) {
      type = filter_type::cubic;
      softened = soften(art.pixels, art.width, art.height, runner);
      source = &softened;
    }
  }
  const sky_taps across = make_taps(art.width, out_w, type, true);
  const sky_taps down = make_taps(art.height, out_h, type, false);
  // Three floats a pixel, source rows by output columns; every one is written.
  std::vector<float> own;
  std::vector<float>& buffer = scratch != nullptr ? *scratch : own;
  buffer.resize(static_cast<size_t>(art.height) * out_w * 3);
  runner(art.height, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint32_t* row = source->data() + static_cast<size_t>(y) * art.width;
      float* to = buffer.data() + static_cast<size_t>(y) * out_w * 3;
      for (int32_t i = 0; i < out_w; ++i) {
        float r = 0, g = 0, b = 0;
        const sky_taps::tap* tap = across.taps.data() + across.first[i];
        for (int32_t k = 0; k < across.count[i]; ++k, ++tap) {
          const uint32_t p = row[tap->index];
          r += tap->weight * static_cast<float>((p >> 16) & 0xff);
          g += tap->weight * static_cast<float>((p >> 8) & 0xff);
          b += tap->weight * static_cast<float>(p & 0xff);
        }
        to[3 * i] = r;
        to[3 * i + 1] = g;
        to[3 * i + 2] = b;
      }
    }
  });
  runner(out_h, [&](int first, int end) {
    std::vector<float> sums(static_cast<size_t>(out_w) * 3);
    for (int y = first; y < end; ++y) {
      // Every output row has at least one tap; the first sets the sums.
      const sky_taps::tap* tap = down.taps.data() + down.first[y];
      for (int32_t k = 0; k < down.count[y]; ++k, ++tap) {
        const float* from = buffer.data() + static_cast<size_t>(tap->index) * out_w * 3;
        const float w = tap->weight;
        if (k == 0) {
          for (size_t c = 0; c < sums.size(); ++c) sums[c] = w * from[c];
        } else {
          for (size_t c = 0; c < sums.size(); ++c) sums[c] += w * from[c];
        }
      }
      uint32_t* to = out.data() + static_cast<size_t>(y) * out_w;
      for (int32_t i = 0; i < out_w; ++i)
        to[i] =
            channel(sums[3 * i]) << 16 | channel(sums[3 * i + 1]) << 8 | channel(sums[3 * i + 2]);
    }
  });
}

}  // namespace sky
