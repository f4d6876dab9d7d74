// Interpreter speed on a geometry-style inner loop: multiply-accumulate over
// two vectors, stores of the sums, a loop counter and a jump back.
#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

#include "core/mb86233/mb86233.h"

namespace {

class flat_bus : public mb86233_bus {
 public:
  std::vector<uint32_t> program = std::vector<uint32_t>(0x10000);
  std::vector<uint32_t> data = std::vector<uint32_t>(0x10000);
  std::vector<uint32_t> io = std::vector<uint32_t>(0x10000);
  uint64_t fetches = 0;

  uint32_t program_read(uint16_t address) override {
    ++fetches;
    return program[address];
  }
  uint32_t data_read(uint16_t address) override { return data[address]; }
  void data_write(uint16_t address, uint32_t value) override { data[address] = value; }
  uint32_t io_read(uint16_t address) override { return io[address]; }
  void io_write(uint16_t address, uint32_t value) override { io[address] = value; }
};

uint32_t lab(uint32_t op, uint32_t sub, uint32_t f1, uint32_t f2) {
  return (op << 21) | (sub << 18) | (f2 << 9) | f1;
}
uint32_t move(uint32_t op, uint32_t sub, uint32_t f1, uint32_t f2) {
  return (0x07u << 26) | lab(op, sub, f1, f2);
}
uint32_t set_register(uint32_t reg, uint32_t value) {
  return 0x40000000u | (reg << 24) | (value & 0xffffff);
}
uint32_t jump(uint32_t condition, uint32_t target) {
  return (0x2fu << 26) | (condition << 20) | target;
}
uint32_t operation(uint32_t op) {
  return (0x0fu << 26) | (op << 20) | (1u << 17);
}
uint32_t clear_b() {
  return (0x0fu << 26) | (1u << 3);
}

void bm_dsp_loop(benchmark::State& state) {
  flat_bus bus;
  const std::vector<uint32_t> program = {
      set_register(0x0c, 0),      // 0: loop0 = 0: 255 jumps back
      set_register(0x02, 0),      // 1: x0 = 0
      set_register(0x03, 0x100),  // 2: x1 = 0x100
      lab(9, 3, 0x181, 0x181),    // 3: a, b = data[x0++], bank B[x1++]; d += p; p = b * a
      lab(9, 3, 0x181, 0x181),    // 4
      lab(9, 3, 0x181, 0x181),    // 5
      move(12, 7, 0x1a1, 0x19),   // 6: data[x1++] = d; d = p + d
      operation(22),              // 7: d >>= shift count (0): integer flags of d
      clear_b(),                  // 8: b = 0
      jump(0x10, 3),              // 9: back while loop0 runs
      jump(0x16, 0),              // 10: start again
  };
  for (size_t n = 0; n < program.size(); ++n) bus.program[n] = program[n];
  for (unsigned n = 0; n < 0x10000; ++n) {
    bus.data[n] = std::bit_cast<uint32_t>(static_cast<float>(n % 97) * 0.01f);
  }
  mb86233_cpu cpu;
  cpu.bus = &bus;
  cpu.reset();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cpu.run(1000000));
  }
  state.counters["dsp_instructions_per_second"] =
      benchmark::Counter(static_cast<double>(bus.fetches), benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(cpu.d);
}
BENCHMARK(bm_dsp_loop)->Unit(benchmark::kMillisecond);

}  // namespace
