// The hierarchy over 100,000 triangles on a row pool of eight threads: a
// build into a new hierarchy, a build into one that holds storage already
// (a cache slot or the spare), and a refit of the same triangles moved a little.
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

void pool_of_eight() {
  row_pool::start_shared(8);
}

void bvh_build(benchmark::State& state) {
  pool_of_eight();
  const std::vector<raytrace::triangle> triangles = scattered_triangles(100000);
  for (auto _ : state) {
    raytrace::bvh tree(triangles);
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  state.counters["triangles"] = 100000;
}
BENCHMARK(bvh_build)->Unit(benchmark::kMillisecond)->UseRealTime();

void bvh_rebuild(benchmark::State& state) {
  pool_of_eight();
  const std::vector<raytrace::triangle> triangles = scattered_triangles(100000);
  raytrace::bvh tree(triangles);
  for (auto _ : state) {
    tree.rebuild(triangles);
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  state.counters["triangles"] = 100000;
}
BENCHMARK(bvh_rebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void bvh_refit(benchmark::State& state) {
  pool_of_eight();
  const std::vector<raytrace::triangle> triangles = scattered_triangles(100000);
  std::vector<raytrace::triangle> moved = triangles;
  for (raytrace::triangle& t : moved) t.P[1] += 0.01f, t.Q[1] += 0.01f, t.R[1] += 0.01f;
  raytrace::bvh tree(triangles);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(tree.refit(flip ? moved : triangles));
  }
  state.counters["triangles"] = 100000;
}
BENCHMARK(bvh_refit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
