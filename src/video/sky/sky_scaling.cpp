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

// A channel rounded by adding 0.5 and truncating, clamped to 0..255 (the
// clamp comes first, so the conversion is a plain truncation).
inline int32_t round_channel(float v) {
  return static_cast<int32_t>(std::min(std::max(v + 0.5f, 0.0f), 255.0f));
}
inline float rounded(float v) {
  return static_cast<float>(round_channel(v));
}
inline uint32_t channel(float v) {
  return static_cast<uint32_t>(round_channel(v));
}

// Rows are kept as three planes of floats, red, green and blue, each n long.
void unpack_row(const uint32_t* row, int32_t n, float* planes) {
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    float* to = planes + static_cast<size_t>(c) * n;
    for (int32_t x = 0; x < n; ++x) to[x] = static_cast<float>((row[x] >> shift) & 0xff);
  }
}
void pack_row(const float* planes, int32_t n, uint32_t* row) {
  const float* r = planes;
  const float* g = planes + n;
  const float* b = planes + 2 * static_cast<size_t>(n);
  for (int32_t x = 0; x < n; ++x) row[x] = channel(r[x]) << 16 | channel(g[x]) << 8 | channel(b[x]);
}

// The taps of one axis with the same count for every output sample: a
// sample with fewer taps gets taps of weight 0 at its first tap's index.
struct tap_table {
  int32_t width = 1;
  std::vector<int32_t> index;  // m x width
  std::vector<float> weight;
};

tap_table padded(const sky_taps& t) {
  tap_table out;
  for (int32_t c : t.count) out.width = std::max(out.width, c);
  const size_t m = t.first.size();
  out.index.assign(m * out.width, 0);
  out.weight.assign(m * out.width, 0.0f);
  for (size_t i = 0; i < m; ++i) {
    const sky_taps::tap* tap = t.taps.data() + t.first[i];
    for (int32_t k = 0; k < out.width; ++k) {
      out.index[i * out.width + k] = tap[std::min(k, t.count[i] - 1)].index;
      if (k < t.count[i]) out.weight[i * out.width + k] = tap[k].weight;
    }
  }
  return out;
}

// The three planes of a row (n long) filtered through the table into three
// planes m long: to[i] = sum of weight x from[index], the taps read once for
// all three.
template <int K>
void filter_planes_k(const float* from, int32_t n, const tap_table& t, int32_t m, float* to) {
  const float* fr = from;
  const float* fg = from + n;
  const float* fb = from + 2 * static_cast<size_t>(n);
  float* tr = to;
  float* tg = to + m;
  float* tb = to + 2 * static_cast<size_t>(m);
  const int32_t k_count = K > 0 ? K : t.width;
  const int32_t* index = t.index.data();
  const float* weight = t.weight.data();
  for (int32_t i = 0; i < m; ++i, index += k_count, weight += k_count) {
    float r = weight[0] * fr[index[0]];
    float g = weight[0] * fg[index[0]];
    float b = weight[0] * fb[index[0]];
    for (int32_t k = 1; k < k_count; ++k) {
      r += weight[k] * fr[index[k]];
      g += weight[k] * fg[index[k]];
      b += weight[k] * fb[index[k]];
    }
    tr[i] = r;
    tg[i] = g;
    tb[i] = b;
  }
}
void filter_planes(const float* from, int32_t n, const tap_table& t, int32_t m, float* to) {
  switch (t.width) {
    case 1:
      filter_planes_k<1>(from, n, t, m, to);
      break;
    case 2:
      filter_planes_k<2>(from, n, t, m, to);
      break;
    case 4:
      filter_planes_k<4>(from, n, t, m, to);
      break;
    default:
      filter_planes_k<0>(from, n, t, m, to);
      break;
  }
}

// One output row from the K buffer rows of its taps (3 planes each, n
// long), a slice of columns at a time: one plane of the slice summed over
// the taps at once (whole rows of many planes at once would share cache
// sets), then the slice packed.
constexpr int32_t slice = 512;

template <int K>
void sum_slice(const float* const* from, const float* weight, int32_t n, float* sum) {
  const float* r[K];
  float w[K];
  for (int k = 0; k < K; ++k) {
    r[k] = from[k];
    w[k] = weight[k];
  }
  for (int32_t x = 0; x < n; ++x) {
    float v = w[0] * r[0][x];
    for (int k = 1; k < K; ++k) v += w[k] * r[k][x];
    sum[x] = v;
  }
}

void sum_slice_any(const float* const* from, const float* weight, int32_t taps, int32_t n,
                   float* sum) {
  for (int32_t x = 0; x < n; ++x) sum[x] = weight[0] * from[0][x];
  for (int32_t k = 1; k < taps; ++k)
    for (int32_t x = 0; x < n; ++x) sum[x] += weight[k] * from[k][x];
}

void down_row(const float* buffer, size_t buffer_row, const int32_t* index, const float* weight,
              int32_t taps, int32_t out_w, std::vector<const float*>& from, uint32_t* to) {
  std::array<float, 3 * slice> sums;
  from.resize(static_cast<size_t>(taps));
  for (int32_t x0 = 0; x0 < out_w; x0 += slice) {
    const int32_t n = std::min(slice, out_w - x0);
    for (int c = 0; c < 3; ++c) {
      const size_t plane = static_cast<size_t>(c) * out_w + x0;
      for (int32_t k = 0; k < taps; ++k)
        from[k] = buffer + static_cast<size_t>(index[k]) * buffer_row + plane;
      float* sum = sums.data() + static_cast<size_t>(c) * slice;
      switch (taps) {
        case 1:
          sum_slice<1>(from.data(), weight, n, sum);
          break;
        case 2:
          sum_slice<2>(from.data(), weight, n, sum);
          break;
        case 4:
          sum_slice<4>(from.data(), weight, n, sum);
          break;
        default:
          sum_slice_any(from.data(), weight, taps, n, sum);
          break;
      }
    }
    const float* r = sums.data();
    const float* g = r + slice;
    const float* b = g + slice;
    for (int32_t x = 0; x < n; ++x)
      to[x0 + x] = channel(r[x]) << 16 | channel(g[x]) << 8 | channel(b[x]);
  }
}

// Softening keeps rows as planes of rounded channel values, 3 x width floats
// a row. Across, with wrap-around at the left and right edges, into `buffer`:
const float* soften_across(const uint32_t* pixels, int32_t width, int32_t height,
                           float_buffer& buffer, const row_runner& runner) {
  const std::array<float, 5> w = soften_weights();
  const size_t row_floats = size_t{3} * width;
  float* across = buffer.get(row_floats * height);
  runner(height, [&](int first, int end) {
    // One channel of a row with two columns of wrap-around on each side.
    std::vector<float> padded_row(static_cast<size_t>(width) + 4);
    float* p = padded_row.data();
    for (int y = first; y < end; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * width;
      for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        for (int32_t x = 0; x < width; ++x) p[x + 2] = static_cast<float>((row[x] >> shift) & 0xff);
        for (int32_t x : {-2, -1, width, width + 1})
          p[x + 2] = static_cast<float>((row[wrap_index(x, width)] >> shift) & 0xff);
        float* to = across + static_cast<size_t>(y) * row_floats + static_cast<size_t>(c) * width;
        for (int32_t x = 0; x < width; ++x)
          to[x] = rounded(w[0] * p[x] + w[1] * p[x + 1] + w[2] * p[x + 2] + w[3] * p[x + 3] +
                          w[4] * p[x + 4]);
      }
    }
  });
  return across;
}

// then down, with rows clamped to the picture: row y of the result.
void soften_down(const float* across, int32_t width, int32_t height, int32_t y, float* to) {
  const std::array<float, 5> w = soften_weights();
  const size_t row_floats = size_t{3} * width;
  const float* rows[5];
  for (int d = 0; d < 5; ++d)
    rows[d] = across + static_cast<size_t>(clamp_index(y + d - 2, height - 1)) * row_floats;
  for (size_t x = 0; x < row_floats; ++x)
    to[x] = rounded(w[0] * rows[0][x] + w[1] * rows[1][x] + w[2] * rows[2][x] + w[3] * rows[3][x] +
                    w[4] * rows[4][x]);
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
  if (h == art.built_hash && art.pixels != nullptr && !art.pixels->empty()) return true;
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
  // A new picture: a running job may still read the old one.
  auto pixels =
      std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(art.width) * art.height);
  for (int32_t i = 0; i < art.rows; ++i) {
    for (int32_t j = 0; j < panorama_columns; ++j) {
      const uint16_t w = tile(art, i, j);
      const size_t base = ((size_t{w} * 32) & 0x7ffe0) / 2;
      const uint32_t palette = ((w >> 7) & 0xff) * 16;
      for (int32_t y = 0; y < 8; ++y) {
        const uint32_t v = uint32_t{chars[base + 2 * y]} << 16 | chars[base + 2 * y + 1];
        uint32_t* out = pixels->data() + static_cast<size_t>(8 * i + y) * art.width + 8 * j;
        for (int32_t x = 0; x < 8; ++x) {
          const uint32_t nibble = (v >> (28 - 4 * x)) & 15;
          out[x] = colours[(palette + nibble) & 0xfff] & 0xffffff;
        }
      }
    }
  }
  art.pixels = std::move(pixels);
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
  std::vector<uint32_t> out(pixels.size());
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) return out;
  float_buffer buffer;
  const float* across = soften_across(pixels.data(), width, height, buffer, runner);
  runner(height, [&](int first, int end) {
    std::vector<float> planes(size_t{3} * width);
    for (int y = first; y < end; ++y) {
      soften_down(across, width, height, y, planes.data());
      pack_row(planes.data(), width, out.data() + static_cast<size_t>(y) * width);
    }
  });
  return out;
}

void scale_sky_px(const sky_source_view& art, int32_t s, bool soften_first,
                  std::vector<uint32_t>& out, const row_runner& runner, scale_buffers* scratch) {
  const int32_t out_w = 2048 * s;
  const int32_t out_h = 8 * art.rows * s;
  const size_t out_pixels = static_cast<size_t>(out_w) * std::max(out_h, 0);
  // Storage much larger than the picture goes; resizing within the capacity
  // keeps the old pixels, which the passes below overwrite.
  if (out.capacity() < out_pixels || out.capacity() / 2 > out_pixels)
    std::vector<uint32_t>().swap(out);
  if (out_h <= 0 || art.width <= 0 || art.height <= 0 ||
      art.pixels.size() < static_cast<size_t>(art.width) * art.height) {
    out.assign(out_pixels, 0);
    return;
  }
  out.resize(out_pixels);
  scale_buffers own;
  scale_buffers& buffers = scratch != nullptr ? *scratch : own;
  filter_type type = filter_type::linear;
  const size_t source_row = static_cast<size_t>(art.width);
  const float* soft_across = nullptr;  // softening's first pass, when softened
  if (art.from_tiles) {
    type = filter_type::nearest;
    if (soften_first) {
      type = filter_type::cubic;
      soft_across =
          soften_across(art.pixels.data(), art.width, art.height, buffers.soft_across, runner);
    }
  }
  const tap_table across = padded(make_taps(art.width, out_w, type, true));
  const tap_table down = padded(make_taps(art.height, out_h, type, false));
  // Three planes of floats a source row, each out_w long; every one is written.
  const size_t buffer_row = size_t{3} * out_w;
  float* buffer = buffers.across.get(static_cast<size_t>(art.height) * buffer_row);
  runner(art.height, [&](int first, int end) {
    // The source row as planes (softened: its second pass).
    std::vector<float> planes(3 * source_row);
    for (int y = first; y < end; ++y) {
      if (soft_across != nullptr)
        soften_down(soft_across, art.width, art.height, y, planes.data());
      else
        unpack_row(art.pixels.data() + static_cast<size_t>(y) * source_row, art.width,
                   planes.data());
      filter_planes(planes.data(), art.width, across, out_w,
                    buffer + static_cast<size_t>(y) * buffer_row);
    }
  });
  runner(out_h, [&](int first, int end) {
    std::vector<const float*> from;
    const int32_t taps = down.width;
    for (int y = first; y < end; ++y)
      down_row(buffer, buffer_row, down.index.data() + static_cast<size_t>(y) * taps,
               down.weight.data() + static_cast<size_t>(y) * taps, taps, out_w, from,
               out.data() + static_cast<size_t>(y) * out_w);
  });
}

}  // namespace sky
