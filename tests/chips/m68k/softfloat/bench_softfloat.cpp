// Speed of the extended arithmetic the FPU runs on: add, multiply, divide and
// square root over a ring of random normal operands, under round to nearest.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "chips/m68k/softfloat/softfloat.h"

namespace {

// The fixed seed makes every run measure the same operands. Exponents run from 2^-40 to 2^39, so
// products, quotients and roots stay far from overflow and the subnormals.
std::vector<sf_extended> operands() {
  std::mt19937_64 random(0xBE4C);
  std::vector<sf_extended> values(1024);
  for (sf_extended& v : values) {
    uint16_t sign = (random() & 1) ? 0x8000 : 0;
    v.sign_exponent = static_cast<uint16_t>(sign | (0x3FFF - 40 + random() % 80));
    // Setting the top bit, the explicit integer bit, makes the value a normal number whatever the
    // generator gave.
    v.significand = random() | 0x8000000000000000;
  }
  return values;
}

template <sf_extended (*operation)(sf_state&, sf_extended, sf_extended)>
void two_operands(benchmark::State& bench) {
  const std::vector<sf_extended> values = operands();
  sf_state state;
  size_t i = 0;
  for (auto _ : bench) {
    // Masking with 1023 wraps the index only because the ring holds 1024 values, a power of two.
    // Neighbours are paired, so a value serves on the right and then on the left.
    sf_extended r = operation(state, values[i & 1023], values[(i + 1) & 1023]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()));
}

void square_root(benchmark::State& bench) {
  std::vector<sf_extended> values = operands();
  // Clearing the sign keeps the loop off the invalid path for negative radicands.
  for (sf_extended& v : values) v.sign_exponent &= 0x7FFF;
  sf_state state;
  size_t i = 0;
  for (auto _ : bench) {
    sf_extended r = sf_extended_sqrt(state, values[i & 1023]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()));
}

BENCHMARK(two_operands<sf_extended_add>)->Name("extended_add");
BENCHMARK(two_operands<sf_extended_mul>)->Name("extended_mul");
BENCHMARK(two_operands<sf_extended_div>)->Name("extended_div");
BENCHMARK(square_root)->Name("extended_sqrt");

}  // namespace
