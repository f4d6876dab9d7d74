// The hierarchy over 100,000 triangles on a row pool of one thread and of
// eight: a build into a new hierarchy (its storage left by the one dropped
// before, as a flush's spare finds it), a build into one that holds storage
// already (a cache slot), and a refit of the same triangles moved a little.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/threads/row_pool.h"
#include "video/raytrace/bvh.h"

namespace {

std::vector<raytrace::triangle> scattered_triangles(size_t count) {
  std::mt19937 random(100000);
  std::uniform_real_distribution<float> place(-50.0f, 50.0f);
  std::uniform_real_distribution<float> offset(-0.5f, 0.5f);
  std::vector<raytrace::triangle> out(count);
  for (size_t i = 0; i < count; ++i) {
    raytrace::triangle& t = out[i];
    for (int a = 0; a < 3; ++a) {
      t.P[a] = place(random);
      t.Q[a] = t.P[a] + offset(random);
      t.R[a] = t.P[a] + offset(random);
    }
    t.id = static_cast<int32_t>(i / 2);
  }
  return out;
}

// The pool of the benchmark's thread count (its argument), the caller included.
row_pool& pool_of(const benchmark::State& state) {
  static row_pool one(0);
  static row_pool eight(7);
  return state.range(0) == 1 ? one : eight;
}

void bvh_build(benchmark::State& state) {
  row_pool& pool = pool_of(state);
  const std::vector<raytrace::triangle> triangles = scattered_triangles(100000);
  for (auto _ : state) {
    raytrace::bvh tree(triangles, pool);
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  state.counters["triangles"] = 100000;
}
BENCHMARK(bvh_build)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void bvh_rebuild(benchmark::State& state) {
  row_pool& pool = pool_of(state);
  const std::vector<raytrace::triangle> triangles = scattered_triangles(100000);
  raytrace::bvh tree(triangles, pool);
  for (auto _ : state) {
    tree.rebuild(triangles, pool);
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  state.counters["triangles"] = 100000;
}
BENCHMARK(bvh_rebuild)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void bvh_refit(benchmark::State& state) {
  row_pool& pool = pool_of(state);
  const std::vector<raytrace::triangle> triangles = scattered_triangles(100000);
  std::vector<raytrace::triangle> moved = triangles;
  for (raytrace::triangle& t : moved) t.P[1] += 0.01f, t.Q[1] += 0.01f, t.R[1] += 0.01f;
  raytrace::bvh tree(triangles, pool);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(tree.refit(flip ? moved : triangles, pool));
  }
  state.counters["triangles"] = 100000;
}
BENCHMARK(bvh_refit)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
