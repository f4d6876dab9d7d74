// Speed of the 680x0 core on a fixed 68000 instruction mix: MOVE, ADD, Bcc,
// DBcc, MOVEM, MULU, DIVU and shifts in a loop over a buffer. Forms whose family the core
// does not have yet are left out of the mix, so the same program measures the
// whole mix once they exist. Reports emulated cycles and instructions per
// second; the goal is 10 million emulated cycles in under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "chips/m68k/m68k.h"
#include "chips/m68k/opcode_table.h"
#include "chips/m68k/test_bus.h"

namespace {

using m68k_test::bus;

constexpr uint32_t program = 0x1000;
constexpr uint32_t buffer = 0x4000;
constexpr uint32_t stack_top = 0xF000;
constexpr int32_t cycles_per_run = 10'000'000;
constexpr int32_t slice = 10'000;  // about the sound board's slice

// One instruction of the loop body.
struct mix_entry {
  const char* name;
  std::vector<uint16_t> words;
};

const std::vector<mix_entry> loop_body = {
    {"MOVE.L (A0)+,D0", {0x2018}},
    {"MOVE.W D0,(A1)+", {0x32C0}},
    {"MOVE.L D0,D1", {0x2200}},
    {"ADD.L D1,D2", {0xD481}},
    {"MULU.W D0,D3", {0xC6C0}},
    {"MOVEM.L D0-D3,-(A7)", {0x48E7, 0xF000}},
    {"MOVEM.L (A7)+,D0-D3", {0x4CDF, 0x000F}},
    {"MOVE.W (4,A0),D4", {0x3828, 0x0004}},
    {"BEQ.B +2", {0x6702}},
    {"MOVE.B D4,D5", {0x1A04}},
    {"ADD.W D4,D5", {0xDA44}},
    {"DIVU.W #7,D3", {0x86FC, 0x0007}},
    {"LSL.L #3,D1", {0xE789}},
    {"ASR.W #2,D4", {0xE444}},
    {"ROL.L #4,D2", {0xE99A}},
};

struct built_program {
  int instructions_per_pass = 0;
  uint32_t end = 0;  // address after the last instruction
};

// Writes the mix: an outer loop that resets the pointers, an inner DBF loop of
// 64 passes over the body.
built_program load_mix() {
  std::vector<uint16_t> code;
  auto emit = [&](std::initializer_list<uint16_t> words) { code.insert(code.end(), words); };
  emit({0x41F8, buffer});          // LEA (buffer).W,A0
  emit({0x43F8, buffer + 0x800});  // LEA (buffer+0x800).W,A1
  emit({0x7E3F});                  // MOVEQ #63,D7
  const size_t loop_start = code.size();
  built_program built;
  for (const mix_entry& entry : loop_body) {
    if (m68k_handler_table[entry.words[0]] == m68k_illegal_handler) continue;
    code.insert(code.end(), entry.words.begin(), entry.words.end());
    ++built.instructions_per_pass;
  }
  const size_t dbf_at = code.size();
  const int32_t displacement =
      static_cast<int32_t>(loop_start) * 2 - (static_cast<int32_t>(dbf_at) * 2 + 2);
  emit({0x51CF, static_cast<uint16_t>(displacement)});  // DBF D7,loop
  const int32_t back = -static_cast<int32_t>(code.size() * 2 + 2);
  emit({0x6000, static_cast<uint16_t>(back)});  // BRA.W start
  ++built.instructions_per_pass;                // the DBF of every pass
  for (size_t i = 0; i < code.size(); ++i) bus().poke16(program + 2 * i, code[i]);
  built.end = program + static_cast<uint32_t>(code.size() * 2);
  for (uint32_t i = 0; i < 0x800; i += 2) bus().poke16(buffer + i, i * 0x1234);
  return built;
}

// Runs the mix for 10 million cycles per iteration, through direct pages or
// through the bus functions.
void run_mix(benchmark::State& state, bool direct_pages) {
  bus().clear();
  m68k_test::start_cpu(M68000, stack_top, program);
  const built_program built = load_mix();
  static m68k_memory_pages pages{};
  uint8_t* ram = bus().memory.data();
  pages.page[0] = {ram, ram};
  m68k_set_memory_pages(direct_pages ? &pages : nullptr);

  // Instructions and cycles of one inner pass, counted by single steps.
  m68k_cpu.pc = program;
  for (int i = 0; i < 3; ++i) m68k_run(0);
  int64_t pass_cycles = 0;
  for (int i = 0; i < built.instructions_per_pass; ++i) pass_cycles += m68k_run(0);

  int64_t cycles = 0;
  for (auto _ : state) {
    for (int32_t done = 0; done < cycles_per_run;) done += m68k_run(slice);
    cycles += cycles_per_run;
  }
  m68k_set_memory_pages(nullptr);
  if (m68k_cpu.pc < program || m68k_cpu.pc >= built.end) {
    state.SkipWithError("the mix left its loop");
    return;
  }
  state.counters["emulated_cycles_per_second"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["emulated_instructions_per_second"] = benchmark::Counter(
      static_cast<double>(cycles) * built.instructions_per_pass / static_cast<double>(pass_cycles),
      benchmark::Counter::kIsRate);
  state.counters["mix_instructions"] = built.instructions_per_pass;
}

void bench_mix_direct_pages(benchmark::State& state) {
  run_mix(state, true);
}
void bench_mix_bus_functions(benchmark::State& state) {
  run_mix(state, false);
}

BENCHMARK(bench_mix_direct_pages)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_mix_bus_functions)->Unit(benchmark::kMillisecond);

}  // namespace
