// Tile layer 3's side areas in pictures wider than the cabinet's: the edge
// columns are continued outward along the slope of the edges that cross
// them. Finished fills are cached, four at a time, since the layer shows the
// same picture for many frames. The layer hooks of the board's tile cache and
// the backdrop's sky rule live here too.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"

namespace game::zph {
namespace {

constexpr int picture_columns = 496;
constexpr uint32_t transparent = 0xff000000;

// An index past the end of tile RAM reads as 0 instead of going out of bounds.
uint16_t tile_word(const karvex& board, uint32_t index) {
  const std::vector<uint16_t>& ram = board.tiles().tile_ram;
  return index < ram.size() ? ram[index] : 0;
}

// A row must hold the 496 picture columns with one side area on each end, so a side of 64 needs a
// stride of 624.
bool valid_layout(int stride, int rows, int side) {
  return side > 0 && rows > 0 && stride == 2 * side + picture_columns;
}

// These are exactly the columns fill_one_side reads: each edge and the column 12 further in. Rows
// with equal signatures therefore give equal fills. If that function reads other columns, this has
// to change with it.
std::array<uint32_t, 4> row_signature(const uint32_t* row, int side) {
  return {row[side], row[side + 12], row[side + 495], row[side + 483]};
}

// floor and ceil of a span end, clamped to -1..rows + 1 first: the library's
// calls cost more than the whole span step here.
int floor_within(float v, int rows) {
  v = std::clamp(v, -1.0f, static_cast<float>(rows + 1));
  const int i = static_cast<int>(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}
int ceil_within(float v, int rows) {
  v = std::clamp(v, -1.0f, static_cast<float>(rows + 1));
  const int i = static_cast<int>(v);
  return static_cast<float>(i) < v ? i + 1 : i;
}

// Rounding to nearest, halves away from zero, of a value from 0 to 255: the
// sum in double precision is exact, so this is lround's result.
long round_byte(float v) {
  return static_cast<long>(static_cast<double>(std::clamp(v, 0.0f, 255.0f)) + 0.5);
}

struct slope_sample {
  int row;
  float slope;
};

// Continues one side's edge column outward; false when no edge gave a slope.
bool fill_one_side(uint32_t* pixels, int stride, int rows, int side, int d) {
  const int e = d < 0 ? side : side + picture_columns - 1;
  const auto pixel = [&](int row, int column) { return pixels[size_t(row) * stride + column]; };
  std::vector<uint32_t> c(rows);
  for (int k = 0; k < rows; ++k) c[k] = pixel(k, e);

  std::vector<slope_sample> samples;
  for (int k = 0; k < rows; ++k) {
    const int first = std::max(0, k - 2), last = std::min(rows - 1, k + 2);
    bool crossing = false;
    // A row can give a slope only if another colour lies within two rows of it; a flat stretch
    // would match at many shifts.
    for (int t = first; t <= last; ++t) crossing |= c[t] != c[k];
    if (!crossing) continue;
    int best = 1 << 30, reach = 0, sum = 0;
    // Slides the window of up to five rows along the column 12 pixels inward and counts mismatches
    // for each shift. Rows outside the picture count as mismatches.
    for (int m = -18; m <= 18; ++m) {
      int count = 0;
      for (int t = first; t <= last; ++t) {
        const int u = t + m;
        if (u < 0 || u >= rows || c[t] != pixel(u, e - 12 * d)) ++count;
      }
      if (count < best) {
        best = count;
        reach = 1;
        sum = m;
      } else if (count == best) {
        ++reach;
        sum += m;
      }
    }
    // Accepts a shift with at most one mismatch and at most one tie, which is averaged. Shifts 3
    // and 4 tied give 7 / 24, about 0.29 rows per column.
    if (best <= 1 && reach <= 2)
      samples.push_back({k, static_cast<float>(sum) / static_cast<float>(reach * 12)});
  }
  if (samples.empty()) return false;

  std::vector<float> slope(rows);
  size_t next = 0;
  // Rows between two samples are interpolated, and those before the first or after the last take
  // the nearest sample's slope. The row at next is at least l and the one before it is less, so
  // the divisor is not zero.
  for (int l = 0; l < rows; ++l) {
    while (next < samples.size() && samples[next].row < l) ++next;
    if (next == 0) {
      slope[l] = samples.front().slope;
    } else if (next == samples.size()) {
      slope[l] = samples.back().slope;
    } else {
      const slope_sample& a = samples[next - 1];
      const slope_sample& b = samples[next];
      const float t = static_cast<float>(l - a.row) / static_cast<float>(b.row - a.row);
      slope[l] = a.slope + (b.slope - a.slope) * t;
    }
  }

  // Four sub-positions across the output column, each weighted by a quarter, soften the edges.
  constexpr float offsets[4] = {-0.09375f, -0.03125f, 0.03125f, 0.09375f};
  std::vector<float> p(rows + 1), coverage(rows);
  std::vector<std::array<float, 3>> channels(rows);
  for (int f = 1; f <= side; ++f) {
    std::fill(coverage.begin(), coverage.end(), 0.0f);
    std::fill(channels.begin(), channels.end(), std::array<float, 3>{});
    for (float q : offsets) {
      // Slopes were measured inward, so moving outward subtracts them. With a slope of 0.5, a
      // boundary lies 5 rows higher at 10 columns out.
      for (int i = 0; i < rows; ++i)
        p[i] = static_cast<float>(i) - 0.5f - slope[i] * (q + static_cast<float>(f));
      p[rows] = p[rows - 1] + 1.0f;
      // Consecutive rows of one colour whose spans follow each other without
      // overlap cover their union exactly as they would one by one, so each
      // such run is spread as one span.
      for (int h = 0; h < rows;) {
        if (c[h] == transparent) {
          ++h;
          continue;
        }
        int end = h + 1;
        if (p[h + 1] >= p[h]) {
          while (end < rows && c[end] == c[h] && p[end + 1] >= p[end]) ++end;
        }
        // Neighbouring slopes may cross and turn a span upside down, so its ends are sorted before
        // use.
        const float low = std::min(p[h], p[end]), high = std::max(p[h], p[end]);
        const int from = std::max(0, floor_within(low + 0.5f, rows));
        const int to = std::min(rows, ceil_within(high + 0.5f, rows));
        const std::array<float, 3> colour{static_cast<float>(c[h] & 0xff),
                                          static_cast<float>((c[h] >> 8) & 0xff),
                                          static_cast<float>((c[h] >> 16) & 0xff)};
        for (int a = from; a < to; ++a) {
          // Weight is the part of row a, from a - 0.5 to a + 0.5, that the span covers. A span
          // from 2.2 to 3.1 gives row 2 a share of 0.3 and row 3 a share of 0.6, each then
          // quartered.
          const float w = std::max(0.0f, std::min(static_cast<float>(a) + 0.5f, high) -
                                             std::max(static_cast<float>(a) - 0.5f, low)) *
                          0.25f;
          coverage[a] += w;
          for (int ch = 0; ch < 3; ++ch) channels[a][ch] += w * colour[ch];
        }
        h = end;
      }
    }
    const int column = e + f * d;
    for (int a = 0; a < rows; ++a) {
      // Overlapping spans can add up to more than 1, so coverage is capped for alpha. The colour
      // below is divided by the uncapped sum, which keeps it a true average.
      const long alpha = round_byte(std::min(coverage[a], 1.0f) * 255.0f);
      uint32_t out = transparent;
      if (alpha != 0) {
        // The top byte is inverted: 0 is opaque and 255 is transparent. Testing alpha first also
        // avoids dividing by zero coverage.
        out = static_cast<uint32_t>(255 - alpha) << 24;
        for (int ch = 0; ch < 3; ++ch) {
          const long value = round_byte(channels[a][ch] / coverage[a]);
          out |= static_cast<uint32_t>(value) << (8 * ch);
        }
      }
      pixels[size_t(a) * stride + column] = out;
    }
  }
  return true;
}

}  // namespace

// Bit 0 reports the left side and bit 1 the right. A side whose bit is clear was left untouched.
uint32_t measure_rows(uint32_t* pixels, int stride, int rows, int side) {
  if (!valid_layout(stride, rows, side)) return 0;
  uint32_t flags = 0;
  if (fill_one_side(pixels, stride, rows, side, -1)) flags |= 1;
  if (fill_one_side(pixels, stride, rows, side, +1)) flags |= 2;
  return flags;
}

bool extend_rows(uint32_t* pixels, int stride, int rows, int side) {
  return measure_rows(pixels, stride, rows, side) != 0;
}

bool fill_sides(std::array<side_cache_entry, 4>& cache, uint64_t& runs, uint32_t* pixels,
                int stride, int rows, int side) {
  if (!valid_layout(stride, rows, side)) return false;
  const auto matches = [&](const side_cache_entry& entry) {
    // Comparing sizes first ensures that the stored signature has an element for each row read
    // below.
    if (entry.side != side || entry.rows != rows) return false;
    for (int r = 0; r < rows; ++r) {
      if (entry.signature[r] != row_signature(pixels + size_t(r) * stride, side)) return false;
    }
    return true;
  };
  const auto copy_out = [&](const side_cache_entry& entry) {
    for (int r = 0; r < rows; ++r) {
      uint32_t* row = pixels + size_t(r) * stride;
      if (entry.flags & 1) std::memcpy(row, &entry.left[size_t(r) * side], side * 4);
      if (entry.flags & 2)
        std::memcpy(row + side + picture_columns, &entry.right[size_t(r) * side], side * 4);
    }
  };
  for (size_t n = 0; n < cache.size(); ++n) {
    if (!matches(cache[n])) continue;
    // Moves the hit to the front and shifts the entries before it back by one, so the least
    // recently used entry is always last.
    std::rotate(cache.begin(), cache.begin() + n, cache.begin() + n + 1);
    copy_out(cache[0]);
    return cache[0].flags != 0;
  }
  // On a miss the last entry comes to the front and is overwritten.
  std::rotate(cache.begin(), cache.begin() + 3, cache.end());
  side_cache_entry& entry = cache[0];
  entry.side = side;
  entry.rows = rows;
  entry.signature.resize(rows);
  for (int r = 0; r < rows; ++r)
    entry.signature[r] = row_signature(pixels + size_t(r) * stride, side);
  // A result of 0 is stored as well, so a picture without usable edges is not measured again while
  // it stays cached.
  entry.flags = measure_rows(pixels, stride, rows, side);
  entry.left.assign((entry.flags & 1) ? size_t(rows) * side : 0, 0);
  entry.right.assign((entry.flags & 2) ? size_t(rows) * side : 0, 0);
  for (int r = 0; r < rows; ++r) {
    const uint32_t* row = pixels + size_t(r) * stride;
    if (entry.flags & 1) std::memcpy(&entry.left[size_t(r) * side], row, side * 4);
    if (entry.flags & 2)
      std::memcpy(&entry.right[size_t(r) * side], row + side + picture_columns, side * 4);
  }
  // Counts actual fills; cache hits return earlier.
  ++runs;
  return entry.flags != 0;
}

bool fill_layer_sides(const karvex& board, gameplay_state& state, int layer, uint32_t* pixels,
                      int stride, int rows, int side) {
  if (layer != 3 || !state.side_fill) return false;
  const uint16_t vertical = tile_word(board, 0x5005);
  if (vertical & 0x8000) return false;
  int left = 0, right = 0;
  // Samples 48 rows at both picture edges and counts the tiles with codes 0x2000 to 0x22ff. Fewer
  // than four on either side means no fill.
  for (int y = 12; y <= 388; y += 8) {
    uint16_t scroll = tile_word(board, 0x5001);
    // With bit 15 set, the shared scroll word gives way to a separate word for each row.
    if (scroll & 0x8000) scroll = tile_word(board, 0x41f8 + y);
    for (int x : {0, 495}) {
      // The map is 64 by 64 tiles of 8 pixels, and masking with 63 wraps it. With a scroll of 16,
      // x = 0 gives -16 >> 3 = -2, which wraps to column 62.
      const uint32_t map_row = static_cast<uint32_t>((int{vertical} - 8 + y) >> 3) & 63;
      const uint32_t map_column = static_cast<uint32_t>((x - int{scroll}) >> 3) & 63;
      const uint16_t code = tile_word(board, 0x1000 + 64 * map_row + map_column) & 0x3fff;
      if (code >= 0x2000 && code <= 0x22ff) ++(x == 0 ? left : right);
    }
  }
  if (left <= 3 || right <= 3) return false;
  return fill_sides(state.side_cache, state.side_fill_runs, pixels, stride, rows, side);
}

uint64_t tile_layer_key(const gameplay_state& state, int layer) {
  // Layer 3 is the one layer whose picture depends on side_fill, so its key alone follows that
  // setting.
  return layer == 3 ? state.side_fill : 0;
}

int tile_layer_reuse(const karvex& board, int layer) {
  if (layer != 6) return 1;
  return (tile_word(board, 0x5007) & 0x8000) ? 2 : 1;
}

bool backdrop_is_sky(const karvex& board) {
  // The third byte matters only when the first two are both 3; any other state counts as sky.
  if (mem8(board, 0x40f008) == 3 && mem8(board, 0x40f009) == 3) return mem8(board, 0x40f783) == 0;
  return true;
}

}  // namespace game::zph
