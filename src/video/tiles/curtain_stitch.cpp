/*
 * Extends the rows of a layer picture into the areas left and right of its middle columns. The
 * layer pass first finds, row by row, which rows are nearly full and which repeat at a fixed
 * distance, then groups neighbouring rows with the same period. A group that does not repeat
 * exactly goes to a search for a step and a per-row seam, run once per side on its own thread,
 * with results shared through a cache guarded by a mutex. The fill then copies pixels outward from
 * the seams, so it depends on both earlier stages.
 */
#include <algorithm>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>

#include "base/util/fnv1a.h"
#include "video/tiles/tile_layers.h"

namespace tiles {

namespace {

constexpr int longest_period = 248;
constexpr int seam_reach = 4;  // columns a seam may move between rows

// Euclidean remainder: always in [0, d) for d > 0.
int32_t wrap(int32_t a, int32_t d) {
  // The % operator keeps the sign of a, so -3 with d = 10 gives -3 here and 7 after the
  // correction.
  const int32_t r = a % d;
  return r < 0 ? r + d : r;
}

// Multiples of a period pass as well, so a caller that wants the smallest one must try candidates
// in rising order.
bool periodic(const uint8_t* ids, int q) {
  for (int x = 0; x + q < layer_columns; ++x) {
    if (ids[x] != ids[x + q]) return false;
  }
  return true;
}

}  // namespace

// The caller holds the mutex. A key may already be present when two searches of equal blocks
// overlapped, and then the first result stays. The whole table is dropped once it has grown past
// the limit.
void stitch_cache::insert(uint64_t key, const curtain_stitch& result) {
  if (results.count(key) != 0) return;
  if (results.size() > stitch_cache_limit) results.clear();
  results.emplace(key, result);
}

// Tries each step i and finds, by dynamic programming down the rows, the cheapest seam along which
// the block can be joined to itself shifted by i. Up to the seam a row shows column x + i, after
// it column x.
curtain_stitch stitch_curtain(const uint8_t* ids, int rows, int cols) {
  curtain_stitch result;
  if (rows < 1 || cols < 64) return result;
  const int n = cols;
  int band, step_max, step_min;
  // The band is the range of columns a seam may use, and step_max + band equals n, so column i + j
  // stays inside the row. With 100 columns the band is 40 and steps run from 40 to 60; with 248
  // they are 96 and 96 to 152.
  if (2 * n < 480) {
    band = 2 * n / 5;
    step_max = n - band;
    step_min = std::max(band, step_max - 60);
  } else {
    band = 96;
    step_max = n - 96;
    step_min = std::max(96, n - 156);
  }
  if (step_min > step_max) return result;
  auto at = [&](int r, int x) { return static_cast<int64_t>(ids[static_cast<size_t>(r) * n + x]); };

  // Which diagonal a seam step crosses more cheaply decides the move weights.
  int64_t forward = 0, backward = 0;
  for (int r = 1; r < rows; ++r) {
    for (int x = 0; x + 1 < n; ++x) {
      forward += std::abs(at(r - 1, x) - at(r, x + 1));
      backward += std::abs(at(r - 1, x + 1) - at(r, x));
    }
  }
  // The diagonal along which the block's own pixels differ less gets weight 4, since a mismatch
  // along it is more visible against the pattern.
  const int64_t wf = forward <= backward ? 4 : 1;
  const int64_t we = forward <= backward ? 1 : 4;

  constexpr int64_t none = std::numeric_limits<int64_t>::max();
  int64_t best_total = none;
  std::vector<int64_t> cost(band), next(band);
  std::vector<int32_t> choice(static_cast<size_t>(rows) * band), best_choice;
  for (int i = step_min; i <= step_max; ++i) {
    // Cost of a seam after column j in one row: the jump across the join counts double, then the
    // differences between the two copies in up to six columns around it.
    auto local = [&](int r, int j) {
      int64_t c = 2 * std::abs(at(r, i + j) - at(r, j + 1));
      for (int k = std::max(j - 2, 0); k < std::min(j + 4, n - i); ++k)
        c += std::abs(at(r, k) - at(r, i + k));
      return c;
    };
    // The value shown at column x of row r whose seam is at column c.
    auto shown = [&](int r, int c, int x) { return x <= c ? at(r, x + i) : at(r, x); };
    for (int j = 0; j < band; ++j) cost[j] = local(0, j);
    // Costs never fall from row to row, so a step whose cheapest partial seam already reaches the
    // best total cannot win. On a tie the smaller step stays.
    bool abandoned = *std::min_element(cost.begin(), cost.end()) >= best_total;
    for (int r = 1; r < rows && !abandoned; ++r) {
      for (int j = 0; j < band; ++j) {
        int64_t best = none;
        int32_t chosen = 0;
        for (int m = std::max(j - seam_reach, 0); m <= std::min(j + seam_reach, band - 1); ++m) {
          // A move costs at least 0, so this predecessor cannot beat the best one found.
          if (cost[m] >= best) continue;
          int64_t move = 0;
          for (int jj = std::max(std::min(j, m) - 1, 0); jj <= std::max(j, m) + 1; ++jj) {
            // Only diagonal neighbours that come from different copies are charged; a pair within
            // one copy is the picture's own content.
            if ((jj <= m) != (jj + 1 <= j))
              move += wf * std::abs(shown(r, j, jj + 1) - shown(r - 1, m, jj));
            if ((jj + 1 <= m) != (jj <= j))
              move += we * std::abs(shown(r, j, jj) - shown(r - 1, m, jj + 1));
          }
          if (cost[m] + move < best) {
            best = cost[m] + move;
            chosen = m;
          }
        }
        next[j] = local(r, j) + best;
        choice[static_cast<size_t>(r) * band + j] = chosen;
      }
      cost.swap(next);
      abandoned = *std::min_element(cost.begin(), cost.end()) >= best_total;
    }
    if (abandoned) continue;
    const auto cheapest = std::min_element(cost.begin(), cost.end());
    best_total = *cheapest;
    result.step = i;
    result.seams.assign(rows, 0);
    int32_t column = static_cast<int32_t>(cheapest - cost.begin());
    // Walks the stored choices back from the last row. A seam is saved as the number of columns it
    // replaces, hence the + 1.
    for (int r = rows - 1; r >= 0; --r) {
      result.seams[r] = static_cast<int16_t>(column + 1);
      if (r > 0) column = choice[static_cast<size_t>(r) * band + column];
    }
  }
  return result;
}

void tile_layers::analyse_layer(layer_cache_entry& e, int n, int flags) {
  // Cleared before the early returns, so no flags survive from an earlier picture.
  e.row_flags.assign(layer_rows, 0);
  const int32_t side = inputs.side_width;
  const int32_t width = e.picture.width;
  if (side <= 0 || !inputs.wide_frame || e.extended || (flags & opaque_flag) != 0) return;
  if (width < 2 * side + layer_columns || e.picture.height < layer_rows) return;
  const tile_generator& g = *inputs.tiles;
  const game::presentation* p = inputs.presentation;
  const bool has_map = e.source_map.size() == static_cast<size_t>(width) * layer_rows;
  std::vector<uint8_t> ids(has_map ? static_cast<size_t>(layer_rows) * layer_columns : 0, 0);
  std::array<int, layer_rows> periods{};
  int last = 1;
  const bool clear_rows = p != nullptr && ((p->side_clear_layers >> n) & 1) != 0 &&
                          (g.tile_ram[0x5000 + (n >> 1)] & 0x8000) != 0;
  auto pixels = [&](int y) { return e.picture.row(y) + side; };

  // 1. Per row: edge repeat for nearly full rows, the period of full ones.
  for (int y = 0; y < layer_rows; ++y) {
    if (clear_rows && y >= p->side_clear_first_row && y < p->side_clear_end_row) continue;
    const uint32_t* row = pixels(y);
    if (row[0] == no_pixel || row[layer_columns - 1] == no_pixel) continue;
    const int count = static_cast<int>(
        std::count_if(row, row + layer_columns, [](uint32_t q) { return q != no_pixel; }));
    // True from 447 opaque pixels up: 4470 passes, 4460 does not.
    if (count * 10 > 4463) {
      periods[y] = 1;
      e.row_flags[y] = 1;
    }
    if (count != layer_columns || !has_map) continue;
    uint8_t* row_ids = &ids[static_cast<size_t>(y) * layer_columns];
    const int32_t* records = &e.source_map[static_cast<size_t>(y) * width + side];
    bool complete = true;
    for (int x = 0; x < layer_columns && complete; ++x) {
      const int32_t r = records[x];
      complete = r >= 0;
      // Bits 18 and 19 of a record choose the plane and the low 18 bits the position in it. Only
      // the low four bits of the value are compared, so rows can match in period while their
      // colours differ.
      if (complete) row_ids[x] = g.planes[(r >> 18) & 3][r & 0x3ffff] & 0xf;
    }
    if (!complete) continue;
    int q = 0;
    // The previous row's period is tried first, which keeps neighbours in one group: after a row
    // of period 64, a row that repeats every 32 also counts as 64.
    if (last != 1 && periodic(row_ids, last)) {
      q = last;
    } else {
      for (int candidate = 1; candidate <= longest_period && q == 0; ++candidate) {
        if (periodic(row_ids, candidate)) q = candidate;
      }
    }
    if (q >= 2) {
      periods[y] = q;
      e.row_flags[y] = 0;
      last = q;
    }
  }

  // 2. A run of edge-repeat rows keeps its flags only while its edges are steady.
  if (p != nullptr && p->curtain_sides) {
    for (int y = 0; y < layer_rows;) {
      if (e.row_flags[y] == 0) {
        ++y;
        continue;
      }
      int end = y;
      while (end < layer_rows && e.row_flags[end] != 0) ++end;
      bool steady = true;
      for (int r = y; r < end && steady; ++r) {
        const uint32_t* row = pixels(r);
        steady = std::all_of(row, row + 8, [&](uint32_t q) { return q == row[0]; }) &&
                 std::all_of(row + layer_columns - 8, row + layer_columns,
                             [&](uint32_t q) { return q == row[layer_columns - 1]; });
      }
      // One unsteady row clears the whole run, so the sides do not switch between treatments
      // within it.
      if (!steady) std::fill(&e.row_flags[y], &e.row_flags[0] + end, uint8_t{0});
      y = end;
    }
  }

  // 3. Groups of rows with one period of 2 or more are continued into the sides.
  for (int a = 0; a < layer_rows;) {
    int b = a + 1;
    while (b < layer_rows && periods[b] == periods[a]) ++b;
    const int q = periods[a];
    const int rows = b - a;
    if (q >= 2) {
      // The periods came from four-bit values, so the final pixels are checked again before a
      // plain repeat is accepted.
      bool exact = true;
      for (int y = a; y < b && exact; ++y) {
        const uint32_t* row = pixels(y);
        for (int x = 0; x + q < layer_columns && exact; ++x) exact = row[x] == row[x + q];
      }
      std::array<curtain_stitch, 2> stitch;
      if (exact || q < 64 || rows == 1) {
        // Seam 0 replaces nothing inside the layer; the sides simply repeat with period q. The
        // search would refuse fewer than 64 columns anyway.
        stitch[0] = stitch[1] = {q, std::vector<int16_t>(rows, 0)};
      } else {
        // The tasks read blocks by reference. The futures are declared later and so destroyed
        // first, and their destructors wait for the threads, so blocks outlives its readers even
        // on an exception.
        std::array<std::vector<uint8_t>, 2> blocks;
        std::array<uint64_t, 2> keys{};
        std::array<std::optional<std::future<curtain_stitch>>, 2> tasks;
        for (int s = 0; s < 2; ++s) {
          blocks[s].resize(static_cast<size_t>(rows) * q);
          // The right side's block is mirrored from the last column, so one search that puts seams
          // near column 0 serves both sides.
          for (int y = 0; y < rows; ++y) {
            const uint8_t* row_ids = &ids[static_cast<size_t>(a + y) * layer_columns];
            for (int x = 0; x < q; ++x)
              blocks[s][static_cast<size_t>(y) * q + x] =
                  s == 0 ? row_ids[x] : row_ids[layer_columns - 1 - x];
          }
          // Period and row count go into the key because the same bytes can form blocks of
          // different shapes.
          uint64_t h = util::fnv1a64_step(util::fnv1a64_step(util::fnv1a64_start, q), rows);
          for (uint8_t v : blocks[s]) h = util::fnv1a64_step(h, v);
          keys[s] = h;
          std::lock_guard<std::mutex> lock(stitches.mutex);
          const auto found = stitches.results.find(h);
          if (found != stitches.results.end()) {
            stitch[s] = found->second;
          } else {
            tasks[s] = std::async(std::launch::async, [&blocks, s, rows, q] {
              return stitch_curtain(blocks[s].data(), rows, q);
            });
          }
        }
        for (int s = 0; s < 2; ++s) {
          if (!tasks[s]) continue;
          stitch[s] = tasks[s]->get();
          std::lock_guard<std::mutex> lock(stitches.mutex);
          stitches.insert(keys[s], stitch[s]);
        }
      }
      for (int s = 0; s < 2; ++s) {
        const int32_t d = stitch[s].step;
        // No search was possible, or its seams do not cover the group: no fill.
        if (d <= 0 || stitch[s].seams.size() < static_cast<size_t>(rows)) continue;
        for (int y = a; y < b; ++y) {
          uint32_t* row = e.picture.row(y);
          const int32_t seam = stitch[s].seams[y - a];
          if (s == 0) {
            for (int32_t c = side + seam - 1; c >= 0; --c) {
              // Sources lie in the d columns starting at the seam, which this loop never writes.
              // With seam 3 and d 10, layer column 2 reads column 12 and column -8 reads column 12
              // again.
              const int32_t from = side + seam + wrap(c - side - seam, d);
              if (from >= 0 && from < width) row[c] = row[from];
            }
            e.row_start[y] = 0;
          } else {
            for (int32_t c = side + layer_columns - seam; c < width; ++c) {
              // The left formula mirrored: distances count inward from the layer's last column,
              // matching the mirrored block.
              const int32_t from =
                  side + layer_columns - 1 - seam - wrap(side + layer_columns - 1 - c - seam, d);
              if (from >= 0 && from < width) row[c] = row[from];
            }
            e.row_end[y] = static_cast<int16_t>(width);
          }
        }
      }
    }
    a = b;
  }
}

}  // namespace tiles
