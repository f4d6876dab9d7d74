// The scenery extension of a full list: 256 cells of four entries each, all
// left out by the game.
#include <benchmark/benchmark.h>

#include "ventrabe_fixture.h"

namespace {

using ventrabe_test::air_board;

void lay_out_full_tables(air_board& b) {
  // The stored addresses point to the middle of 256-entry tables: pointers + 512 is entry 128 at
  // four bytes each, counts + 128 is entry 128 at one byte. The loop below fills from the true
  // start.
  const uint32_t tables = 0x500000, pointers = 0x240000, counts = 0x241000, types = 0x242000;
  b.put32(tables + 0x734c, pointers + 512);
  b.put32(tables + 0x7350, counts + 128);
  b.put32(tables + 0x7354, types);
  b.put32(types + 4, 0x243000);
  for (uint32_t k = 0; k < 256; ++k) {
    // Four 28-byte entries a cell end the last cell at 0x257000, so the node at 0x260000 is none
    // of the 1024 entries.
    const uint32_t entries = 0x250000 + k * 4 * 28;
    b.put32(pointers + 4 * k, entries);
    b.put8(counts + k, 4);
    for (uint32_t j = 0; j < 4; ++j) b.put_float(entries + 28 * j, float(k + j));
  }
  b.put32(0x260000 - 6, 0);  // the reference node
}

void extend_full_list(benchmark::State& state) {
  air_board b;
  lay_out_full_tables(b);
  b.set_reg(14, 0x600100);
  b.set_reg(21, 0x40c200);
  b.set_reg(25, 0x500000);
  b.put32(0x40c200 - 6, 0x260000);
  for (auto _ : state) {
    // Set afresh in each pass, because the hook takes the words by reference and may rewrite them.
    // The first call arms the list that the second one uses up.
    uint32_t first = 40, end = 60;
    b.set_pc(0x2ff79);
    b.hooks().annotate_list_word(first);
    b.set_pc(0x2fdf4);
    benchmark::DoNotOptimize(b.hooks().annotate_list_word(end));
  }
}
BENCHMARK(extend_full_list)->Unit(benchmark::kMicrosecond);

// The credits fit of a frame's third sample.
void fit_credits(benchmark::State& state) {
  air_board b;
  b.set_pc(0x26d8);
  b.set_reg(31, 0x500100);
  b.put32(0x500100, 0x3afa0);
  b.set_reg(11, 0x600040);
  b.set_reg(24, 0x500200);
  const std::array<std::array<float, 3>, 3> points{{{0, 2, 0}, {1, 2, 0}, {0, 2, 1}}};
  uint64_t frame = 0;
  for (auto _ : state) {
    b.machine().set_frame_counter(++frame);
    for (const auto& p : points) {
      for (int i = 0; i < 3; ++i) b.put_float(0x500208 + 4 * i, p[i]);
      // These floats end with list word 101, at bytes 202 and 203. They hold the point turned a
      // quarter about y and moved by (5, 6, 7), so (1, 2, 0) becomes (5, 8, 6).
      b.put_float(0x600000 + 202 - 10, p[2] + 5);
      b.put_float(0x600000 + 202 - 6, p[1] + 6);
      b.put_float(0x600000 + 202 - 2, 7 - p[0]);
      uint32_t word = 101;
      b.hooks().annotate_list_word(word);
    }
    benchmark::DoNotOptimize(b.air_state().cameras[0].valid);
  }
}
BENCHMARK(fit_credits)->Unit(benchmark::kMicrosecond);

}  // namespace
