// Speed of the 680x0 disassembler: 1 MB of fixed-seed random code walked
// instruction by instruction through the byte-buffer entry point, for the
// 68000 and the 68040. The goal is under 100 ms per megabyte on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "chips/m68k/disasm.h"

namespace {

std::vector<uint8_t> random_code() {
  std::mt19937 random(68040);
  std::vector<uint8_t> code(1 << 20);
  for (uint8_t& b : code) b = static_cast<uint8_t>(random());
  return code;
}

void disassemble_megabyte(benchmark::State& state) {
  const uint32_t cpu_type = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> code = random_code();
  const uint8_t* end = code.data() + code.size();
  char out[m68k_dasm_text_size];
  int64_t instructions = 0;
  for (auto _ : state) {
    for (size_t offset = 0; offset + 1 < code.size();) {
      offset +=
          m68k_dasm_bytes(out, static_cast<uint32_t>(offset), code.data() + offset, end, cpu_type);
      ++instructions;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(code.size()));
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(disassemble_megabyte)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);
