// The cost of one row_pool::run over 1000 rows of trivial work: the hand-out
// of the chunks and the wake and wait of the workers.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/threads/row_pool.h"

namespace {

void row_pool_run(benchmark::State& state) {
  row_pool pool(static_cast<int>(state.range(0)));
  std::vector<int> rows(1000);
  row_pool::range_job job = [&rows](int first, int end) {
    for (int row = first; row < end; ++row) rows[row] += row;
  };
  for (auto _ : state) {
    pool.run(1000, job, static_cast<int>(state.range(1)));
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetLabel(std::to_string(pool.workers()) + " workers");
}
BENCHMARK(row_pool_run)
    ->ArgsProduct({{0, 1, 3, 7, 8}, {1, 4}})
    ->ArgNames({"workers", "chunks_per_unit"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Rows of about a microsecond each, as a light picture routine has them: what
// the pool gains over one thread.
void row_pool_run_busy_rows(benchmark::State& state) {
  row_pool pool(static_cast<int>(state.range(0)));
  std::vector<double> rows(1000);
  row_pool::range_job job = [&rows](int first, int end) {
    for (int row = first; row < end; ++row) {
      double value = rows[row];
      for (int i = 0; i < 300; ++i) value = value * 0.999 + i;
      rows[row] = value;
    }
  };
  for (auto _ : state) {
    pool.run(1000, job, 4);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(row_pool_run_busy_rows)
    ->Arg(0)
    ->Arg(3)
    ->Arg(7)
    ->ArgName("workers")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
