// The side fill of a 21:9 layer (computed, and served from the cache) and
// the annotation of a grid-scene frame with tracking on.
#include <benchmark/benchmark.h>

#include <cmath>

#include "zph_fixture.h"

namespace {

constexpr int rows = 384;
constexpr int side = 207;  // a 21:9 picture
constexpr int stride = 2 * side + 496;

std::vector<uint32_t> banded_layer() {
  std::vector<uint32_t> pixels(size_t(rows) * stride, 0xff000000);
  for (int r = 0; r < rows; ++r) {
    for (int x = 0; x < 496; ++x) {
      const int band = static_cast<int>(std::floor((r - 5.0f / 12.0f * x) / 40.0f));
      pixels[size_t(r) * stride + side + x] = ((band % 3) + 3) % 3 == 2 ? 0xff000000u
                                              : (band & 1)              ? 0x3060d0u
                                                                        : 0xe0a040u;
    }
  }
  return pixels;
}

void measure_rows_21_9(benchmark::State& state) {
  const std::vector<uint32_t> source = banded_layer();
  std::vector<uint32_t> pixels = source;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zph::measure_rows(pixels.data(), stride, rows, side));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(measure_rows_21_9)->Unit(benchmark::kMillisecond);

void side_fill_cache_hit(benchmark::State& state) {
  std::vector<uint32_t> pixels = banded_layer();
  std::array<zph::side_cache_entry, 4> cache{};
  uint64_t runs = 0;
  zph::fill_sides(cache, runs, pixels.data(), stride, rows, side);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zph::fill_sides(cache, runs, pixels.data(), stride, rows, side));
    benchmark::ClobberMemory();
  }
  if (runs != 1) state.SkipWithError("the cache missed");
}
BENCHMARK(side_fill_cache_hit)->Unit(benchmark::kMicrosecond);

// A grid scene: a 32 × 32 grid whose every cell holds a model (the zeroed
// tables read as cells of kind 0), row lists of 24 offsets per row and
// list, and the game's 64 calls of a frame through its four rows.
void grid_scene_frame(benchmark::State& state) {
  zph_test::space_board b;
  b.set_options(true, true);
  b.set_side(side);
  b.set_pc(0xeadae);
  b.set_reg(10, 0x30000);
  b.set_reg(4, 31);
  b.set_reg(7, 5);
  b.set_reg(6, 12);
  b.set_reg(0, 16 << 12);
  b.set_reg(1, 16 << 12);
  b.set_reg(13, 16);
  b.set_reg(14, 16);
  b.set_reg(18, 0x400204);
  b.set_reg(20, 0x400300);
  b.put32(0x400200, 0x40400);
  // Rows base 0x40400 - 128 r for row key r; each list of row i at 0x50000 + ...
  uint32_t list = 0x50000;
  for (uint32_t key = 0; key < 4; ++key) {
    const uint32_t base = 0x40400 - 128 * key;
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t i = 0; i < 32; ++i) {
        b.put32(base + 128 * r + 4 * i, list);
        std::vector<std::pair<int, int>> group;
        for (int n = 0; n < 24; ++n)
          group.push_back(
              {static_cast<int>((n % 6) - 2 + (i % 3)), static_cast<int>(n / 6 + r * 2)});
        b.put_cell_list(list, {group});
        list += 2 + 2 * 24;
      }
    }
  }
  uint64_t frame = 10;
  size_t records = 0;
  for (auto _ : state) {
    b.machine().set_frame_counter(frame++);
    b.state().grid_flag = 0;
    records = 0;
    for (uint32_t k = 0; k < 256; k += 4) {
      b.set_reg(28, 0x99be0 + k);
      uint32_t index = k;
      records += b.hooks().annotate_list_word(index).size();
    }
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(grid_scene_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
