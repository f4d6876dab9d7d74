// Interpreter speed on a geometry-style inner loop: multiply-accumulate over
// two vectors, stores of the sums, a loop counter and a jump back. The loop
// runs on words decoded once (as the coprocessor's program RAM offers them)
// and, for comparison, with every word fetched through program_read.
#include <benchmark/benchmark.h>

#include <bit>
#include <span>
#include <vector>

#include "chips/mb86233/mb86233.h"

namespace {

class flat_bus : public mb86233_bus {
 public:
  explicit flat_bus(bool offer_program) : offer_program_(offer_program) {}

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
  std::span<const uint32_t> program_memory() override {
    if (!offer_program_) return {};
    return program;
  }

 private:
  bool offer_program_;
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

// A core reset on a bus holding the loop and its data.
struct dsp_loop {
  explicit dsp_loop(bool decoded) : bus(decoded) {
    const std::vector<uint32_t> words = {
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
    for (size_t n = 0; n < words.size(); ++n) bus.program[n] = words[n];
    for (unsigned n = 0; n < 0x10000; ++n) {
      bus.data[n] = std::bit_cast<uint32_t>(static_cast<float>(n % 97) * 0.01f);
    }
    cpu.bus = &bus;
    cpu.reset();
  }

  flat_bus bus;
  mb86233_cpu cpu;
};

constexpr int32_t slice = 1000000;

void run_dsp_loop(benchmark::State& state, bool decoded) {
  dsp_loop loop(decoded);
  int64_t slices = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop.cpu.run(slice));
    ++slices;
  }
  // The decoded core fetches nothing through program_read: count its
  // instructions on a fetching core run as far, which must also end in the
  // same registers.
  uint64_t instructions = loop.bus.fetches;
  if (decoded) {
    dsp_loop fetching(false);
    for (int64_t n = 0; n < slices; ++n) fetching.cpu.run(slice);
    mb86233_register_record timed, replayed;
    loop.cpu.save_state(timed);
    fetching.cpu.save_state(replayed);
    if (!(timed == replayed) || fetching.bus.data != loop.bus.data) {
      state.SkipWithError("decoded and fetching cores differ");
    }
    instructions = fetching.bus.fetches;
  }
  state.counters["dsp_instructions_per_second"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(loop.cpu.d);
}

void bm_dsp_loop(benchmark::State& state) {
  run_dsp_loop(state, true);
}
BENCHMARK(bm_dsp_loop)->Unit(benchmark::kMillisecond);

void bm_dsp_loop_fetched(benchmark::State& state) {
  run_dsp_loop(state, false);
}
BENCHMARK(bm_dsp_loop_fetched)->Unit(benchmark::kMillisecond);

}  // namespace
